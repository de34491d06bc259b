# SPDX-License-Identifier: MIT
# Runs the program on the shipped example and reads its result with the
# rules the README documents for numpy, pandas and R.
#   -DVESPRA=<program> -DEXAMPLE_DIR=<examples/> -DWORK_DIR=<scratch>
include(${CMAKE_CURRENT_LIST_DIR}/resultcolumns.cmake)

function(analyse cfg)
  execute_process(COMMAND ${VESPRA} ${cfg} WORKING_DIRECTORY ${WORK_DIR}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "vespra ${cfg} ended with ${status}: ${err}")
  endif()
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})
file(COPY ${EXAMPLE_DIR}/example.cfg ${EXAMPLE_DIR}/example.dat DESTINATION ${WORK_DIR})
# The example sets mctest, so its result has the Monte-Carlo columns.
analyse(example.cfg)
vespra_check_result_table(${WORK_DIR}/example.out 14)

# Without mctest the same reading gives the ten columns.
file(READ ${WORK_DIR}/example.cfg cfg)
string(REPLACE "mctest = .true." "mctest = .false." cfg "${cfg}")
string(REPLACE "nsim = 1000" "nsim = 20" cfg "${cfg}")
file(WRITE ${WORK_DIR}/short.cfg "${cfg}")
analyse(short.cfg)
vespra_check_result_table(${WORK_DIR}/example.out 10)
file(REMOVE_RECURSE ${WORK_DIR})
