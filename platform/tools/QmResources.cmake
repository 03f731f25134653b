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
  add_custom_command(OUTPUT ${out}
    COMMAND ${tool} ${script} -o ${out} -d ${CMAKE_CURRENT_BINARY_DIR}/${name}.d
    DEPENDS ${tool_dep} ${script}
    DEPFILE ${CMAKE_CURRENT_BINARY_DIR}/${name}.d
    COMMENT "Compiling resource library ${name}"
    VERBATIM)
endfunction()
