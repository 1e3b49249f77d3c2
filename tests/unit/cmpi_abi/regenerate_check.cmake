# Regenerates the ABI checks from the checklist and fails when they differ from
# the committed ones.
file(MAKE_DIRECTORY ${OUT})
execute_process(COMMAND ${PYTHON} ${GENERATOR} ${CHECKLIST} ${OUT} RESULT_VARIABLE rc OUTPUT_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the generator failed on ${CHECKLIST}")
endif()
foreach(name cmpi_abi_layout.gen.cpp cmpi_abi_layout.gen.c)
  execute_process(COMMAND ${CMAKE_COMMAND} -E compare_files ${OUT}/${name} ${COMMITTED}/${name}
                  RESULT_VARIABLE diff)
  if(NOT diff EQUAL 0)
    message(FATAL_ERROR "${name} is not what ${CHECKLIST} gives: run tools/gen_cmpi_abi_checks.py and commit")
  endif()
endforeach()
