# Installs one component of the plug-ins; included at install time by the
# install rules of src/host/InstallRules.cmake, which set:
#   qv_format     vst3 or vst2
#   qv_library    the built plug-in library
#   qv_skins      the source tree's skins folder (one folder per edition)
#   qv_user_home  the home folder of the user who configured the build last
#                 (the default prefix; src/host/InstallRules.cmake keeps them equal)
#   qv_strip      the strip program of the toolchain ("" when there is none)
#   qv_build_dir  the build folder, where the install manifest is written
# CMAKE_INSTALL_PREFIX is the prefix of this install (--prefix); file(INSTALL)
# honours DESTDIR and records every file in the install manifest (without
# DESTDIR, as CMake writes it). It records
# them in the variable CMAKE_INSTALL_MANIFEST_FILES of the scope it runs in,
# so the functions below hand that variable back to their caller: otherwise
# the manifest would stay empty and could not be used to uninstall.
# CMAKE_INSTALL_DO_STRIP is set by `cmake --install --strip`.

# CMake hands this script the prefix with its last '/' taken off, so
# `--prefix /` arrives as "": that is the root folder, as CMake's own install
# rules take it, never the current folder.
set(qv_prefix "${CMAKE_INSTALL_PREFIX}")
if(qv_prefix STREQUAL "")
  set(qv_prefix "/")
endif()

# The home folder however the prefix spells it ("~/.", "~/", a symlink to it,
# or the real folder behind a home that is itself a symlink): the real paths
# decide, not the spelling.
set(qv_prefix_is_home OFF)
if(NOT qv_user_home STREQUAL "")
  file(REAL_PATH "${qv_prefix}" qv_real_prefix)
  file(REAL_PATH "${qv_user_home}" qv_real_home)
  if(qv_real_prefix STREQUAL qv_real_home)
    set(qv_prefix_is_home ON)
  endif()
endif()
# The install manifest is a CMake list written one path a line: a ';' or a
# line end in a folder name would split every path in it, an unmatched '[' or
# ']' joins the paths of the lists that the folder record is made from, and
# file(INSTALL) takes a '\' for a separator. Such a place is refused before
# anything is written, as the uninstall could not tell what was installed.
if(qv_prefix_is_home)
  set(qv_place "$ENV{DESTDIR}${qv_user_home}")
else()
  set(qv_place "$ENV{DESTDIR}${qv_prefix}")
endif()
if(qv_place MATCHES "[][;\n\\\\]")
  message(FATAL_ERROR "Cannot install into '${qv_place}': a folder name in it holds a ';', '[', ']', "
    "'\\' or a line end, which CMake's install lists cannot hold, so the install could not record "
    "what it wrote and scripts/uninstall.sh could not remove the plug-ins. Choose a prefix (and "
    "DESTDIR) without them.")
endif()

# The folder every file of this install lies in (the root): the home folder
# for the per-user folders, else the prefix. A relative prefix or DESTDIR
# means the folder of that name in the current folder, as file(INSTALL) takes
# it; both are kept as absolute paths, so that the record of them names the
# same folders wherever scripts/uninstall.sh runs.
if(qv_prefix_is_home)
  get_filename_component(qv_root "${qv_user_home}" ABSOLUTE)
else()
  get_filename_component(qv_root "${qv_prefix}" ABSOLUTE)
endif()
set(qv_destdir "$ENV{DESTDIR}")
if(NOT qv_destdir STREQUAL "")
  get_filename_component(qv_destdir "${qv_destdir}" ABSOLUTE)
  if(qv_destdir STREQUAL "/")
    set(qv_destdir "")
  endif()
endif()
# The root as a folder name with no '/' at its end ("" for /).
string(REGEX REPLACE "/$" "" qv_root_folder "${qv_root}")
if(qv_prefix_is_home)
  # The per-user folders that hosts search.
  set(qv_vst3_dir "${qv_root_folder}/.vst3")
  set(qv_vst2_dir "${qv_root_folder}/.vst")
else()
  set(qv_vst3_dir "${qv_root_folder}/lib/vst3")
  set(qv_vst2_dir "${qv_root_folder}/lib/vst")
endif()

set(qv_editions Vellumcrest VellumcrestR9 VellumcrestKT)
set(qv_program_permissions
  OWNER_READ OWNER_WRITE OWNER_EXECUTE GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

# Installs the plug-in library as dir/name. file(INSTALL) never strips, so
# --strip is done here, as CMake does for the targets it installs itself (the
# symbols the hosts look up stay in the dynamic symbol table).
function(qv_install_library dir name)
  file(INSTALL "${qv_library}" DESTINATION "${dir}" RENAME "${name}"
    FILE_PERMISSIONS ${qv_program_permissions})
  if(CMAKE_INSTALL_DO_STRIP AND NOT qv_strip STREQUAL "")
    execute_process(COMMAND "${qv_strip}" "${qv_destdir}${dir}/${name}" RESULT_VARIABLE result)
    if(NOT result EQUAL 0)
      message(FATAL_ERROR "Could not strip ${qv_destdir}${dir}/${name}: ${result}")
    endif()
  endif()
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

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
  set(CMAKE_INSTALL_MANIFEST_FILES "${CMAKE_INSTALL_MANIFEST_FILES}" PARENT_SCOPE)
endfunction()

# The root with DESTDIR, where the files of this install lie, and the two
# folders the plug-ins go into, as the install spells them.
set(qv_top "${qv_destdir}${qv_root_folder}")
set(qv_vst3_place "${qv_destdir}${qv_vst3_dir}")
set(qv_vst2_place "${qv_destdir}${qv_vst2_dir}")

# The real path a folder has, or will have once the install makes it: a link
# on its way that is there now (~/.vst3 a link to a folder on another disk,
# <prefix>/lib a link to lib64) is followed, as the install writes through it.
function(qv_real_folder folder result)
  set(tail "")
  set(at "${folder}")
  while(NOT EXISTS "${at}" AND NOT IS_SYMLINK "${at}" AND NOT at STREQUAL "/" AND NOT at STREQUAL "")
    get_filename_component(name "${at}" NAME)
    set(tail "/${name}${tail}")
    get_filename_component(at "${at}" DIRECTORY)
  endwhile()
  if(at STREQUAL "")
    set(at "/")
  endif()
  file(REAL_PATH "${at}" real)
  string(REGEX REPLACE "/$" "" real "${real}")
  set(${result} "${real}${tail}" PARENT_SCOPE)
endfunction()

# The uninstall removes the files where they really are, so the records name
# the real folders; a name CMake's lists or the line records cannot hold is
# refused there too, before anything is written.
foreach(qv_format_place IN ITEMS "${qv_vst3_place}" "${qv_vst2_place}")
  qv_real_folder("${qv_format_place}" qv_real_place)
  if(qv_real_place MATCHES "[][;\n\\\\]")
    message(FATAL_ERROR "Cannot install into '${qv_format_place}': a symbolic link on its way leads to "
      "'${qv_real_place}', where a folder name holds a ';', '[', ']', '\\' or a line end, which CMake's "
      "install lists cannot hold, so the install could not record where it wrote and "
      "scripts/uninstall.sh could not remove the plug-ins. Choose another prefix (or DESTDIR).")
  endif()
endforeach()

# A symbolic link on the way to a folder this install writes into that leads
# nowhere (~/.vst3 left leading to a disk not mounted now, or to a folder
# since removed) would stop the install with file(INSTALL)'s guess at missing
# privileges: it is named here, with where it leads, before anything is
# written. An install of every component checks both folders in its first
# part: a refusal in the second would leave the first's files written and
# recorded nowhere. A chain of links is followed to its end for the message.
if(CMAKE_INSTALL_COMPONENT)
  if(qv_format STREQUAL "vst2")
    set(qv_install_places "${qv_vst2_place}")
  else()
    set(qv_install_places "${qv_vst3_place}")
  endif()
else()
  set(qv_install_places "${qv_vst3_place}" "${qv_vst2_place}")
endif()
foreach(qv_format_place IN LISTS qv_install_places)
  set(qv_at "${qv_format_place}")
  while(NOT qv_at STREQUAL "/" AND NOT qv_at STREQUAL "")
    if(IS_SYMLINK "${qv_at}" AND NOT EXISTS "${qv_at}")
      set(qv_end "${qv_at}")
      set(qv_hops "")
      foreach(qv_hop RANGE 40)
        if(NOT IS_SYMLINK "${qv_end}")
          break()
        endif()
        file(READ_SYMLINK "${qv_end}" qv_next)
        if(NOT IS_ABSOLUTE "${qv_next}")
          get_filename_component(qv_end_folder "${qv_end}" DIRECTORY)
          set(qv_next "${qv_end_folder}/${qv_next}")
        endif()
        get_filename_component(qv_end "${qv_next}" ABSOLUTE)
        list(APPEND qv_hops "${qv_end}")
      endforeach()
      file(READ_SYMLINK "${qv_at}" qv_link_target)
      list(GET qv_hops 0 qv_first)
      set(qv_why "'${qv_at}' is a symbolic link to '${qv_link_target}'")
      if(NOT qv_first STREQUAL qv_link_target)
        string(APPEND qv_why " ('${qv_first}')")
      endif()
      if(IS_SYMLINK "${qv_end}")
        string(APPEND qv_why ", a loop of symbolic links")
      elseif(qv_end STREQUAL qv_first)
        string(APPEND qv_why ", which does not exist")
      else()
        string(APPEND qv_why ", which leads on to '${qv_end}', which does not exist")
      endif()
      message(FATAL_ERROR "Cannot install into '${qv_format_place}': ${qv_why}. Make the folder it leads "
        "to (or remove the link), then install again.")
    endif()
    get_filename_component(qv_at "${qv_at}" DIRECTORY)
  endwhile()
endforeach()

# The folders an install makes, for scripts/uninstall.sh, which removes them
# (each once it is empty) after the files of the manifest: listed beside the
# manifest in install_folders.txt (install_folders_<component>.txt for one
# component) by their real paths at install time. A folder that was there
# before is left out (~/.vst3 with other plug-ins, or empty), except the
# plug-ins' own folders (the bundle, Vellumcrest.resources and every folder in
# them), which an earlier install of these plug-ins made. The folders the
# record of an earlier install from this build folder lists stay listed while
# they are still there, no link on their way, so an install over an earlier
# one leaves them to the uninstall. (A build folder whose install rules
# predate the record passes no build folder: then none is written.)
if(qv_build_dir STREQUAL "")
  set(qv_folder_record "")
elseif(CMAKE_INSTALL_COMPONENT)
  set(qv_folder_record "${qv_build_dir}/install_folders_${CMAKE_INSTALL_COMPONENT}.txt")
else()
  set(qv_folder_record "${qv_build_dir}/install_folders.txt")
endif()
# One install runs this file once per component; the first run of it takes
# the earlier record.
get_property(qv_folders_begun GLOBAL PROPERTY qv_install_folders_begun)
if(NOT qv_folders_begun)
  set_property(GLOBAL PROPERTY qv_install_folders_begun ON)
  if(NOT qv_folder_record STREQUAL "" AND EXISTS "${qv_folder_record}")
    file(STRINGS "${qv_folder_record}" qv_earlier_folders)
    set_property(GLOBAL PROPERTY qv_earlier_folders ${qv_earlier_folders})
  endif()
endif()

# Whether path is folder or lies in it (by its spelling).
function(qv_in_folder path folder result)
  string(REGEX REPLACE "/$" "" folder "${folder}")
  string(LENGTH "${folder}/" length)
  string(SUBSTRING "${path}/" 0 ${length} head)
  if(head STREQUAL "${folder}/")
    set(${result} ON PARENT_SCOPE)
  else()
    set(${result} OFF PARENT_SCOPE)
  endif()
endfunction()

# Notes the folders from dir up to the root that do not exist yet (the
# install makes them). Folders made above the root are not noted: the
# uninstall removes nothing outside it.
function(qv_note_folders_to_make dir)
  set(folder "${dir}")
  qv_in_folder("${folder}" "${qv_top}" in_top)
  while(in_top AND NOT folder STREQUAL "" AND NOT folder STREQUAL "/" AND NOT EXISTS "${folder}" AND NOT IS_SYMLINK "${folder}")
    set_property(GLOBAL APPEND PROPERTY qv_install_folders "${folder}")
    get_filename_component(folder "${folder}" DIRECTORY)
    qv_in_folder("${folder}" "${qv_top}" in_top)
  endwhile()
endfunction()

# After a format is installed: notes the real folder it went into (format is
# VST3 or VST2) and the plug-ins' own folder there (own: Vellumcrest.vst3 or
# Vellumcrest.resources) with every folder in it, and writes the records.
# install_root.txt (install_root_<component>.txt) names DESTDIR, the root, and
# for each format the folder as the install spelled it (VST3=, with DESTDIR,
# as the manifest lists the files without it) and its real path (VST3_REAL=):
# the uninstall finds each file of the manifest there.
function(qv_write_records format place own)
  if(qv_folder_record STREQUAL "")
    return()
  endif()
  file(REAL_PATH "${place}" real)
  set_property(GLOBAL PROPERTY qv_real_${format} "${real}")
  set_property(GLOBAL PROPERTY qv_place_${format} "${place}")
  set(text "DESTDIR=${qv_destdir}\nROOT=${qv_root}\n")
  set(real_places "")
  foreach(f VST3 VST2)
    get_property(f_real GLOBAL PROPERTY qv_real_${f})
    get_property(f_place GLOBAL PROPERTY qv_place_${f})
    if(NOT "${f_real}" STREQUAL "")
      string(APPEND text "${f}=${f_place}\n${f}_REAL=${f_real}\n")
      list(APPEND real_places "${f_real}")
    endif()
  endforeach()
  string(REPLACE "install_folders" "install_root" root_record "${qv_folder_record}")
  file(WRITE "${root_record}" "${text}")

  # A link in the place of the plug-ins' own folder (to a folder of the
  # user's) is not ours, nor is a folder a link in it leads to.
  if(IS_DIRECTORY "${real}/${own}" AND NOT IS_SYMLINK "${real}/${own}")
    set_property(GLOBAL APPEND PROPERTY qv_own_folders "${real}/${own}")
    cmake_policy(PUSH)
    cmake_policy(SET CMP0009 NEW)
    file(GLOB_RECURSE inside LIST_DIRECTORIES true "${real}/${own}/*")
    cmake_policy(POP)
    foreach(entry IN LISTS inside)
      if(IS_DIRECTORY "${entry}" AND NOT IS_SYMLINK "${entry}")
        set_property(GLOBAL APPEND PROPERTY qv_own_folders "${entry}")
      endif()
    endforeach()
  endif()

  # The folders this install made, by their real paths now that they exist.
  get_property(made GLOBAL PROPERTY qv_install_folders)
  set(candidates "")
  foreach(folder IN LISTS made)
    if(IS_DIRECTORY "${folder}" AND NOT IS_SYMLINK "${folder}")
      file(REAL_PATH "${folder}" folder)
      list(APPEND candidates "${folder}")
    endif()
  endforeach()
  get_property(own_folders GLOBAL PROPERTY qv_own_folders)
  list(APPEND candidates ${own_folders})
  # An earlier install's folder is taken as it is named: one a link now leads
  # through is not the folder that install made.
  get_property(earlier GLOBAL PROPERTY qv_earlier_folders)
  foreach(folder IN LISTS earlier)
    if(IS_DIRECTORY "${folder}")
      file(REAL_PATH "${folder}" folder_real)
      if(folder_real STREQUAL folder)
        list(APPEND candidates "${folder}")
      endif()
    endif()
  endforeach()

  # Kept: a folder in a folder the plug-ins went into, or one on the way to it
  # within the root.
  set(real_top "/")
  if(EXISTS "${qv_top}/")
    file(REAL_PATH "${qv_top}/" real_top)
  endif()
  set(folders "")
  foreach(folder IN LISTS candidates)
    foreach(real_place IN LISTS real_places)
      qv_in_folder("${folder}" "${real_place}" in_place)
      qv_in_folder("${real_place}" "${folder}" on_way)
      qv_in_folder("${folder}" "${real_top}" in_top)
      if(in_place OR (on_way AND in_top))
        list(APPEND folders "${folder}")
        break()
      endif()
    endforeach()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  list(SORT folders)
  list(JOIN folders "\n" text)
  if(NOT text STREQUAL "")
    string(APPEND text "\n")
  endif()
  file(WRITE "${qv_folder_record}" "${text}")
endfunction()

if(qv_format STREQUAL "vst3")
  qv_note_folders_to_make("${qv_vst3_place}")
  set(qv_contents "${qv_vst3_dir}/Vellumcrest.vst3/Contents")
  qv_install_library("${qv_contents}/x86_64-linux" Vellumcrest.so)
  qv_install_skins("${qv_contents}/Resources/Data")
  # Earlier installations made one bundle per edition, each listing all three
  # editions: left in place, hosts would show every edition three times.
  foreach(edition VellumcrestR9 VellumcrestKT)
    set(old "${qv_vst3_place}/${edition}.vst3")
    if(EXISTS "${old}/Contents/x86_64-linux/${edition}.so")
      message(STATUS "Removing the earlier bundle: ${old}")
      file(REMOVE_RECURSE "${old}")
    endif()
  endforeach()
  qv_write_records(VST3 "${qv_vst3_place}" Vellumcrest.vst3)
elseif(qv_format STREQUAL "vst2")
  qv_note_folders_to_make("${qv_vst2_place}")
  foreach(edition IN LISTS qv_editions)
    qv_install_library("${qv_vst2_dir}" "${edition}.so")
  endforeach()
  qv_install_skins("${qv_vst2_dir}/Vellumcrest.resources/Data")
  qv_write_records(VST2 "${qv_vst2_place}" Vellumcrest.resources)
else()
  message(FATAL_ERROR "InstallPlugins.cmake: unknown format '${qv_format}'")
endif()
