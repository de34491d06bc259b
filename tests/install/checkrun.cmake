# SPDX-License-Identifier: MIT
# check_run(<what> <command...>): runs the command and stops naming `what`,
# its status and its output unless it ends with 0; its standard output is
# left in `out`.
function(check_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} ended with ${status}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()
