# Installs one component of the plug-ins; included at install time by the
# install rules of src/host/CMakeLists.txt, which set:
#   qv_format     vst3 or vst2
#   qv_library    the built plug-in library
#   qv_skins      the source tree's skins folder (one folder per edition)
#   qv_user_home  the home folder of the user who configured the build last
#                 (the default prefix; src/host/CMakeLists.txt keeps them equal)
# CMAKE_INSTALL_PREFIX is the prefix of this install (--prefix); file(INSTALL)
# honours DESTDIR and records every file in the install manifest.

if(NOT qv_user_home STREQUAL "" AND CMAKE_INSTALL_PREFIX STREQUAL qv_user_home)
  # The per-user folders that hosts search.
  set(qv_vst3_dir "${qv_user_home}/.vst3")
  set(qv_vst2_dir "${qv_user_home}/.vst")
else()
  set(qv_vst3_dir "${CMAKE_INSTALL_PREFIX}/lib/vst3")
  set(qv_vst2_dir "${CMAKE_INSTALL_PREFIX}/lib/vst")
endif()

set(qv_editions Vellumcrest VellumcrestR9 VellumcrestKT)
set(qv_program_permissions
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# The built-in skins in the layout of the maker's Data folder:
#   Data/Scripts/<edition>.txt               one setup per edition
#   Data/Scripts/EditorSetup.txt             the skin editor's panels, for every edition
#   Data/Scripts/PreferencesMenu.txt         the preferences page, for every edition (placed to
#                                            fit the smallest editor)
#   Data/Images/Skins/<edition>/*.png        each edition's images
function(qv_install_skins data)
  file(INSTALL "${qv_skins}/EditorSetup.txt" DESTINATION "${data}/Scripts")
  file(INSTALL "${qv_skins}/VellumcrestR9/Scripts/PreferencesMenu.txt" DESTINATION "${data}/Scripts")
  foreach(edition IN LISTS qv_editions)
    file(INSTALL "${qv_skins}/${edition}/Scripts/${edition}.txt" DESTINATION "${data}/Scripts")
    file(INSTALL "${qv_skins}/${edition}/Images/" DESTINATION "${data}/Images/Skins/${edition}"
      FILES_MATCHING PATTERN "*.png")
  endforeach()
endfunction()

if(qv_format STREQUAL "vst3")
  set(qv_contents "${qv_vst3_dir}/Vellumcrest.vst3/Contents")
  file(INSTALL "${qv_library}" DESTINATION "${qv_contents}/x86_64-linux"
    FILE_PERMISSIONS ${qv_program_permissions})
  qv_install_skins("${qv_contents}/Resources/Data")
  # Earlier installations made one bundle per edition, each listing all three
  # editions: left in place, hosts would show every edition three times.
  foreach(edition VellumcrestR9 VellumcrestKT)
    set(old "$ENV{DESTDIR}${qv_vst3_dir}/${edition}.vst3")
    if(EXISTS "${old}/Contents/x86_64-linux/${edition}.so")
      message(STATUS "Removing the earlier bundle: ${old}")
      file(REMOVE_RECURSE "${old}")
    endif()
  endforeach()
elseif(qv_format STREQUAL "vst2")
  foreach(edition IN LISTS qv_editions)
    file(INSTALL "${qv_library}" DESTINATION "${qv_vst2_dir}" RENAME "${edition}.so"
      FILE_PERMISSIONS ${qv_program_permissions})
  endforeach()
  qv_install_skins("${qv_vst2_dir}/Vellumcrest.resources/Data")
else()
  message(FATAL_ERROR "InstallPlugins.cmake: unknown format '${qv_format}'")
endif()
