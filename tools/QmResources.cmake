# Resource libraries: a resource script compiled into a resource-only library
# at build time.  The library is rebuilt when the script, or any file it
# includes or names (pictures, manifest), changes.
#
#   qm_resource_library(<output library> <script>)
#
# Uses the qm-rescomp target of this build, or the program named by
# QM_RESCOMP when there is no such target.
function(qm_resource_library out script)
  if(TARGET qm-rescomp)
    set(tool $<TARGET_FILE:qm-rescomp>)
    set(tool_dep qm-rescomp)
  else()
    set(tool ${QM_RESCOMP})
    set(tool_dep ${QM_RESCOMP})
  endif()
  get_filename_component(name ${out} NAME)
  # The dependency file is named after the library's whole path below the
  # build folder: libraries of one name in two folders (Lang/x64/SetupENU.dll,
  # Lang/x32/SetupENU.dll) must not share one, or each build redoes both.
  file(RELATIVE_PATH depname ${CMAKE_BINARY_DIR} ${out})
  string(MAKE_C_IDENTIFIER "${depname}" depname)
  set(depfile ${CMAKE_CURRENT_BINARY_DIR}/${depname}.d)
  add_custom_command(OUTPUT ${out}
    COMMAND ${tool} ${script} -o ${out} -d ${depfile}
    DEPENDS ${tool_dep} ${script}
    DEPFILE ${depfile}
    COMMENT "Compiling resource library ${name}"
    VERBATIM)
endfunction()
