# SPDX-License-Identifier: MIT
# The Debian package's copyright file and changelog, made from the files
# they must agree with (LICENSE, NEWS.md), so neither can drift from them.

# vespra_copyright(<LICENSE> <out> <contact>): the machine-readable copyright
# file, with the licence text of LICENSE as its Expat licence.
function(vespra_copyright license out contact)
  file(STRINGS ${license} lines)
  set(holder "")
  set(text "")
  set(started OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^Copyright \\(c\\) (.+)$")
      set(holder "${CMAKE_MATCH_1}")
      set(started ON)
    elseif(started AND NOT (text STREQUAL "" AND line STREQUAL ""))
      if(line STREQUAL "")
        string(APPEND text " .\n")
      else()
        string(APPEND text " ${line}\n")
      endif()
    endif()
  endforeach()
  if(holder STREQUAL "" OR NOT text MATCHES "Permission is hereby granted")
    message(FATAL_ERROR "${license} holds no 'Copyright (c)' line followed by the MIT licence")
  endif()
  file(WRITE ${out}
    "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
    "Upstream-Name: vespra\n"
    "Upstream-Contact: ${contact}\n"
    "\n"
    "Files: *\n"
    "Copyright: ${holder}\n"
    "License: Expat\n"
    "${text}")
endfunction()

# The day YYYY-MM-DD as Debian's changelog writes it (RFC 5322, at noon UTC).
function(vespra_changelog_date var date)
  if(NOT date MATCHES "^([0-9][0-9][0-9][0-9])-([0-9][0-9])-([0-9][0-9])$")
    message(FATAL_ERROR "'${date}' is not a date YYYY-MM-DD")
  endif()
  math(EXPR y "${CMAKE_MATCH_1}")
  math(EXPR m "1${CMAKE_MATCH_2} - 100")
  math(EXPR d "1${CMAKE_MATCH_3} - 100")
  # Days since 1970-01-01 in the proleptic Gregorian calendar, counted in
  # years that start on 1 March so that the leap day comes last.
  if(m LESS_EQUAL 2)
    math(EXPR y "${y} - 1")
    math(EXPR m "${m} + 9")
  else()
    math(EXPR m "${m} - 3")
  endif()
  math(EXPR era "${y} / 400")
  math(EXPR yoe "${y} - ${era} * 400")
  math(EXPR doy "(153 * ${m} + 2) / 5 + ${d} - 1")
  math(EXPR days "${era} * 146097 + ${yoe} * 365 + ${yoe} / 4 - ${yoe} / 100 + ${doy} - 719468")
  math(EXPR epoch "${days} * 86400 + 43200")
  set(saved "$ENV{SOURCE_DATE_EPOCH}")
  set(ENV{SOURCE_DATE_EPOCH} ${epoch})
  string(TIMESTAMP stamp "%a, %d %b %Y %H:%M:%S +0000" UTC)
  set(ENV{SOURCE_DATE_EPOCH} "${saved}")
  set(${var} "${stamp}" PARENT_SCOPE)
endfunction()

# vespra_changelog(<NEWS.md> <out> <version> <release> <contact>): Debian's
# changelog of the versions that NEWS.md lists under "## VERSION
# (YYYY-MM-DD)" headings, each item "- ..." with its indented continuation
# lines, as the package's revision <release> of each. The newest version
# must be the project's.
function(vespra_changelog news out version release contact)
  file(STRINGS ${news} lines)
  set(text "")
  set(first "")
  set(open OFF)
  foreach(line IN LISTS lines)
    if(line MATCHES "^## ([^ ]+) \\(([0-9-]+)\\)$")
      if(open)
        string(APPEND text "\n -- ${contact}  ${stamp}\n\n")
      endif()
      if(first STREQUAL "")
        set(first "${CMAKE_MATCH_1}")
      endif()
      vespra_changelog_date(stamp "${CMAKE_MATCH_2}")
      string(APPEND text "vespra (${CMAKE_MATCH_1}-${release}) unstable; urgency=medium\n\n")
      set(open ON)
    elseif(open AND line MATCHES "^- (.+)$")
      string(APPEND text "  * ${CMAKE_MATCH_1}\n")
    elseif(open AND line MATCHES "^  +(.+)$")
      string(APPEND text "    ${CMAKE_MATCH_1}\n")
    elseif(open AND NOT line STREQUAL "")
      message(FATAL_ERROR "${news}: '${line}' is neither a heading, an item nor its continuation")
    endif()
  endforeach()
  if(NOT first STREQUAL version)
    message(FATAL_ERROR "${news} names ${first} as the newest version, the project is ${version}")
  endif()
  string(APPEND text "\n -- ${contact}  ${stamp}\n")
  file(WRITE ${out} "${text}")
endfunction()
