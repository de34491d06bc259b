# SPDX-License-Identifier: MIT
# Reads a result file the way the README tells users to (numpy's
# loadtxt(path, comments='#'), pandas and R with '#' as comment character):
# everything from a '#' to the end of the line is a comment, lines left blank
# are skipped, every other line is one row of whitespace-separated numbers,
# and all rows have the same number of columns, 10 or 14. Stops with a
# message on the first line that breaks these rules.
#
# vespra_check_result_table(<file> <columns>) checks that the file reads as
# <columns> columns of finite numbers, that the column-title line names
# them as the README does, and that the first frequency is 0.
#
# The labels come from the program's own table of result columns, one
# column a line: {number, "name", "label", "meaning", montecarlo, gap}.
file(STRINGS ${CMAKE_CURRENT_LIST_DIR}/../../src/output/resultcolumns.h vespra_result_rows
  REGEX "^ *\\{[0-9]+, \"[^\"]*\", \"[^\"]*\"")
set(vespra_result_labels "")
foreach(row IN LISTS vespra_result_rows)
  string(REGEX REPLACE "^ *\\{[0-9]+, \"[^\"]*\", \"([^\"]*)\".*" "\\1" label "${row}")
  list(APPEND vespra_result_labels "${label}")
endforeach()
list(LENGTH vespra_result_labels vespra_result_count)
if(NOT vespra_result_count EQUAL 14)
  message(FATAL_ERROR "read ${vespra_result_count} result columns from src/output/resultcolumns.h, not 14")
endif()

function(vespra_check_result_table file columns)
  if(NOT columns EQUAL 10 AND NOT columns EQUAL 14)
    message(FATAL_ERROR "a result has 10 or 14 columns, not ${columns}")
  endif()
  set(number "^[-+]?([0-9]+(\\.[0-9]*)?|\\.[0-9]+)([eE][-+]?[0-9]+)?$")
  file(STRINGS ${file} lines)
  set(rows 0)
  set(titles "")
  set(lineno 0)
  foreach(line IN LISTS lines)
    math(EXPR lineno "${lineno} + 1")
    string(FIND "${line}" "#" hash)
    if(hash GREATER_EQUAL 0)
      string(SUBSTRING "${line}" ${hash} -1 comment)
      if(comment MATCHES "^#  Freq ")
        string(SUBSTRING "${comment}" 1 -1 titles)
        string(REGEX MATCHALL "[^ ]+" titles "${titles}")
      endif()
      string(SUBSTRING "${line}" 0 ${hash} line)
    endif()
    string(REGEX MATCHALL "[^ \t]+" fields "${line}")
    list(LENGTH fields n)
    if(n EQUAL 0)
      continue()
    endif()
    if(NOT n EQUAL columns)
      message(FATAL_ERROR "${file}:${lineno}: ${n} columns, expected ${columns}: ${line}")
    endif()
    foreach(f IN LISTS fields)
      if(NOT f MATCHES "${number}")
        message(FATAL_ERROR "${file}:${lineno}: '${f}' is not a finite number: ${line}")
      endif()
    endforeach()
    if(rows EQUAL 0)
      list(GET fields 0 freq1)
      if(NOT freq1 MATCHES "^[-+]?0*\\.?0*([eE][-+]?[0-9]+)?$")
        message(FATAL_ERROR "${file}:${lineno}: the first frequency is ${freq1}, not 0")
      endif()
    endif()
    math(EXPR rows "${rows} + 1")
  endforeach()
  if(rows LESS 2)
    message(FATAL_ERROR "${file}: ${rows} rows")
  endif()
  list(SUBLIST vespra_result_labels 0 ${columns} expected)
  if(NOT titles STREQUAL expected)
    message(FATAL_ERROR "${file}: column titles '${titles}', expected '${expected}'")
  endif()
endfunction()
