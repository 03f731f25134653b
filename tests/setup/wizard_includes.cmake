# The wizards' frames make their pages, and the pages meet their frame only
# through InstallNav.h or UninstallNav.h.  Fails when a page's file
# (Install/wizard/*Page*, UninstallDoing.*) includes a frame's header or
# another page's header (the progress page may use the uninstall pages' bitmap
# loader, UninstallPages.h), or when one frame's header includes the other's
# (what both share is in FrameHelpers.h).
#
#   cmake -DWIZARD_DIR=<source>/Install/wizard -P wizard_includes.cmake
cmake_minimum_required(VERSION 3.16)
if(NOT WIZARD_DIR OR NOT IS_DIRECTORY "${WIZARD_DIR}")
  message(FATAL_ERROR "give -DWIZARD_DIR=<the wizard folder>")
endif()

file(GLOB pages "${WIZARD_DIR}/*Page*.h" "${WIZARD_DIR}/*Page*.cpp" "${WIZARD_DIR}/UninstallDoing.h"
     "${WIZARD_DIR}/UninstallDoing.cpp")
# PageHandlers is the pages' base, beneath them all, not a page.
list(FILTER pages EXCLUDE REGEX "/PageHandlers\\.")
if(NOT pages)
  message(FATAL_ERROR "no page files under ${WIZARD_DIR}")
endif()
set(page_headers "")
foreach(page IN LISTS pages)
  if(page MATCHES "\\.h$")
    get_filename_component(name "${page}" NAME)
    list(APPEND page_headers "${name}")
  endif()
endforeach()

set(found "")
function(wizard_includes file out)
  set(headers "")
  file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include")
  foreach(line IN LISTS lines)
    if(line MATCHES "#[ \t]*include[ \t]*[\"<]([^\">]+)[\">]")
      get_filename_component(name "${CMAKE_MATCH_1}" NAME)
      list(APPEND headers "${name}")
    endif()
  endforeach()
  set(${out} "${headers}" PARENT_SCOPE)
endfunction()

foreach(page IN LISTS pages)
  get_filename_component(own "${page}" NAME_WE)
  get_filename_component(shown "${page}" NAME)
  wizard_includes("${page}" headers)
  foreach(header IN LISTS headers)
    get_filename_component(base "${header}" NAME_WE)
    if(header MATCHES "Frame\\.h$")
      string(APPEND found "  ${shown} includes the frame's ${header}\n")
    elseif(header IN_LIST page_headers AND NOT base STREQUAL own
           AND NOT (own STREQUAL "UninstallDoing" AND header STREQUAL "UninstallPages.h"))
      string(APPEND found "  ${shown} includes another page's ${header}\n")
    endif()
  endforeach()
endforeach()

foreach(pair "InstallFrame;UninstallFrame" "UninstallFrame;InstallFrame")
  list(GET pair 0 frame)
  list(GET pair 1 other)
  if(NOT EXISTS "${WIZARD_DIR}/${frame}.h")
    message(FATAL_ERROR "no ${frame}.h under ${WIZARD_DIR}")
  endif()
  wizard_includes("${WIZARD_DIR}/${frame}.h" headers)
  if("${other}.h" IN_LIST headers)
    string(APPEND found "  ${frame}.h includes ${other}.h\n")
  endif()
endforeach()

if(found)
  message(FATAL_ERROR "the wizard's pages and frames reach each other the wrong way:\n${found}")
endif()
message(STATUS "every page meets its frame through its Nav header; neither frame includes the other")
