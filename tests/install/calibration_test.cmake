# SPDX-License-Identifier: MIT
# Runs scripts/calibrate.py at its small setting on the built program and
# checks that it finishes and prints every rate as a number. The rates' values
# are a measurement (see the README), not something this test judges.
execute_process(COMMAND ${PYTHON} ${SCRIPT} --small --vespra ${VESPRA}
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "calibrate.py --small failed (${status}):\n${out}\n${err}")
endif()
set(number "[0-9]+\\.[0-9]+")
set(rates)
foreach(p 80 90 95 99)
  list(APPEND rates "${p} % chi-square level: share of frequencies above: ${number}"
                    "${p} % Monte-Carlo level: share of frequencies above: ${number}")
endforeach()
list(APPEND rates
  "critical level \\([0-9.]+ %\\): share of spectra with any frequency above: ${number}"
  "critical level \\([0-9.]+ %\\): mean clusters above it per spectrum: ${number}"
  "frequency-0 row: share of runs above the 95 % chi-square level: ${number}"
  "frequency-0 row: share of runs above the 99 % chi-square level: ${number}"
  "fitted tau: mean ${number}, median ${number}"
  "runs test: rejection rate on true AR\\(1\\) models: ${number}"
  "runs test: share of frequencies with Gxx_corr above Gred_th: ${number}"
  "frequency-0 row \\(iwin 0\\): share of runs above the 95 % chi-square level: ${number}"
  "frequency-0 row \\(iwin 0\\): share of runs above the 99 % chi-square level: ${number}")
foreach(h 0.5 1 2)
  list(APPEND rates "hifac ${h}: data variance ${number}; against hifac 1: Gred_th x ${number}, Gxx_corr / 95 % level x ${number}")
endforeach()
foreach(rate IN LISTS rates)
  if(NOT out MATCHES "${rate}")
    message(FATAL_ERROR "calibrate.py --small printed no line matching '${rate}':\n${out}")
  endif()
endforeach()
