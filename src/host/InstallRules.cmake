# The install rules of the plug-in library, the target vellumcrest_plugin;
# included by src/host/CMakeLists.txt and by the install tests' small project
# (tests/fixtures/install).
#
# Installation (src/host/InstallPlugins.cmake, run at install time). Each
# component is complete on its own, skins included:
#   vst3  one bundle, Vellumcrest.vst3/Contents/x86_64-linux/Vellumcrest.so,
#         whose factory lists the three editions, and Contents/Resources/Data
#   vst2  three copies of the library, Vellumcrest.so, VellumcrestR9.so and
#         VellumcrestKT.so (one identity per file, chosen by the file name),
#         and Vellumcrest.resources/Data beside them
# The plug-in finds the data relative to its own file. `cmake --install build
# --prefix DIR` (or -DCMAKE_INSTALL_PREFIX=DIR) installs into DIR/lib/vst3 and
# DIR/lib/vst. The default prefix is the home folder of the user who
# configured the build last, and that prefix means the per-user folders
# ~/.vst3 and ~/.vst, however it is spelled (the real paths are compared).
# The libraries are installed as built (a debug build stays debuggable in a
# host); `cmake --install build --strip` strips every installed copy.
#
# A default prefix kept in the cache must follow a configure with another
# HOME: kept as it was, it would no longer be the home folder the install
# rules compare it with, and the plug-ins would land in <the first
# HOME>/lib/vst3, where no host looks. The cache entry is ours while it still
# carries our help text (a -D on the command line replaces that) and the
# value we set last (QV_DEFAULT_INSTALL_PREFIX; an edit in a cache editor
# changes it). A build folder configured before that record existed has only
# the help text to tell.
set(qv_user_home "$ENV{HOME}")
string(REGEX REPLACE "/+$" "" qv_user_home "${qv_user_home}")
set(qv_prefix_help
  "Install prefix (your home folder means ~/.vst3 and ~/.vst; any other DIR means DIR/lib/vst3 and DIR/lib/vst)")
get_property(qv_prefix_doc CACHE CMAKE_INSTALL_PREFIX PROPERTY HELPSTRING)
set(qv_default_prefix OFF)
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT)
  set(qv_default_prefix ON)
elseif(qv_prefix_doc STREQUAL qv_prefix_help)
  if(NOT DEFINED QV_DEFAULT_INSTALL_PREFIX OR CMAKE_INSTALL_PREFIX STREQUAL QV_DEFAULT_INSTALL_PREFIX)
    set(qv_default_prefix ON)
  endif()
endif()
if(qv_default_prefix)
  set(qv_prefix "${CMAKE_INSTALL_PREFIX}")
  if(NOT qv_user_home STREQUAL "")
    set(qv_prefix "${qv_user_home}")
  endif()
  set(CMAKE_INSTALL_PREFIX "${qv_prefix}" CACHE PATH "${qv_prefix_help}" FORCE)
  set(QV_DEFAULT_INSTALL_PREFIX "${qv_prefix}" CACHE INTERNAL "The install prefix this build chose by itself")
else()
  unset(QV_DEFAULT_INSTALL_PREFIX CACHE)
endif()
get_filename_component(qv_skins_dir "${CMAKE_CURRENT_LIST_DIR}/../../skins" ABSOLUTE)
foreach(component vst3 vst2)
  install(CODE "
    set(qv_format ${component})
    set(qv_library \"$<TARGET_FILE:vellumcrest_plugin>\")
    set(qv_skins \"${qv_skins_dir}\")
    set(qv_user_home \"${qv_user_home}\")
    set(qv_strip \"${CMAKE_STRIP}\")
    set(qv_build_dir \"${CMAKE_BINARY_DIR}\")
    include(\"${CMAKE_CURRENT_LIST_DIR}/InstallPlugins.cmake\")"
    COMPONENT ${component})
endforeach()
