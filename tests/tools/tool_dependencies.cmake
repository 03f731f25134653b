# The programs of tools/ reach the plug-ins only as an application does:
# through the stand-in's calls, with the plug-ins loaded by their Windows
# names, and the headers of pcl6/intrface/.  Fails when a file of tools/
# includes a header of ui/ or of pcl6/ outside pcl6/intrface/, or when a
# CMake file of tools/ names a plug-in's objects or sources (anything under
# ui/ or pcl6/) other than to build the plug-ins first (add_dependencies).
#
#   cmake -DTOOLS_DIR=<source>/tools -P tool_dependencies.cmake
if(NOT TOOLS_DIR OR NOT IS_DIRECTORY "${TOOLS_DIR}")
  message(FATAL_ERROR "give -DTOOLS_DIR=<the tools folder>")
endif()

set(found "")

file(GLOB_RECURSE sources "${TOOLS_DIR}/*.cpp" "${TOOLS_DIR}/*.cc" "${TOOLS_DIR}/*.h" "${TOOLS_DIR}/*.hpp"
     "${TOOLS_DIR}/*.inc")
foreach(source IN LISTS sources)
  file(STRINGS "${source}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      set(header "${CMAKE_MATCH_1}")
      if(header MATCHES "(^|/)ui/" OR (header MATCHES "(^|/)pcl6/" AND NOT header MATCHES "(^|/)pcl6/intrface/[^/]+$"))
        file(RELATIVE_PATH shown "${TOOLS_DIR}/.." "${source}")
        string(APPEND found "  ${shown}: #include \"${header}\"\n")
      endif()
    endif()
  endforeach()
endforeach()

set(plugin_targets qmui_objs qmdr_objs QM-L740ui QM-L740dr)
file(GLOB_RECURSE cmake_files "${TOOLS_DIR}/CMakeLists.txt" "${TOOLS_DIR}/*.cmake")
foreach(cmake_file IN LISTS cmake_files)
  file(READ "${cmake_file}" text)
  # Comments out; then one command at a time (no command of these files
  # holds a parenthesis inside its arguments).
  string(REGEX REPLACE "#[^\n]*" "" text "${text}")
  string(REGEX MATCHALL "[A-Za-z_]+[ \t]*\\([^)]*\\)" commands "${text}")
  file(RELATIVE_PATH shown "${TOOLS_DIR}/.." "${cmake_file}")
  foreach(command IN LISTS commands)
    if(command MATCHES "^add_dependencies")
      continue()
    endif()
    string(REGEX REPLACE "[ \t\n]+" " " one_line "${command}")
    set(bad FALSE)
    foreach(target IN LISTS plugin_targets)
      if(one_line MATCHES "(^|[^A-Za-z0-9_.-])${target}([^A-Za-z0-9_.-]|$)")
        set(bad TRUE)
      endif()
    endforeach()
    if(one_line MATCHES "(^|[/ ])(ui|pcl6)/" OR one_line MATCHES "TARGET_OBJECTS")
      set(bad TRUE)
    endif()
    if(bad)
      string(APPEND found "  ${shown}: ${one_line}\n")
    endif()
  endforeach()
endforeach()

if(found)
  message(FATAL_ERROR "tools/ reaches into a plug-in (include pcl6/intrface/ headers and load the plug-ins by "
                      "name instead):\n${found}")
endif()
message(STATUS "tools/ depends on the plug-ins by name only")
