# SPDX-License-Identifier: MIT
# Installs the build into a scratch prefix and runs the installed programs on
# the installed example; then, when dpkg-deb is there, makes the Debian
# package, runs the programs it holds on the example it holds and, when
# lintian is there, checks the package with it (required when
# VESPRA_REQUIRE_LINTIAN=1, as in CI). Both trees' man pages must name the
# documentation where that tree puts it, and every installed path the
# README names must be there.
#   -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch> -DVERSION=<project version>
#   -DRELEASE=<the package's revision> -DREADME=<README.md> -DPACKAGE=ON|OFF
include(${CMAKE_CURRENT_LIST_DIR}/resultcolumns.cmake)

include(${CMAKE_CURRENT_LIST_DIR}/checkrun.cmake)

# The text of a file installed gzipped (Debian's way for man pages and the
# changelog), or plain when the build found no gzip.
function(read_installed var file)
  if(EXISTS ${file}.gz)
    if(NOT GZIP)
      message(FATAL_ERROR "${file}.gz is installed, but there is no gzip to read it")
    endif()
    file(MAKE_DIRECTORY ${WORK_DIR})
    execute_process(COMMAND ${GZIP} -dc ${file}.gz OUTPUT_FILE ${WORK_DIR}/unzipped RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "${file}.gz does not decompress")
    endif()
    file(READ ${WORK_DIR}/unzipped text)
  elseif(EXISTS ${file} AND NOT GZIP)
    file(READ ${file} text)
  else()
    message(FATAL_ERROR "${file} is not installed gzipped")
  endif()
  set(${var} "${text}" PARENT_SCOPE)
endfunction()

# An installed tree under <root>, which will be found at <prefix> once
# installed (the package's files are unpacked elsewhere): the programs, their
# man pages, the documentation, and the example analysed and drawn by the
# installed programs.
function(check_tree root prefix)
  foreach(f bin/vespra bin/vespra-plot
            share/doc/vespra/README.md share/doc/vespra/NEWS.md share/doc/vespra/copyright
            share/doc/vespra/docs/example.svg
            share/doc/vespra/example/example.cfg share/doc/vespra/example/example.dat)
    if(NOT EXISTS ${root}/${f})
      message(FATAL_ERROR "${root}/${f} is not installed")
    endif()
  endforeach()
  foreach(page vespra vespra-plot)
    read_installed(text ${root}/share/man/man1/${page}.1)
    if(NOT text MATCHES "(^|\n)\\.TH [^\n]*\"vespra ${VERSION}\"" OR text MATCHES "@[A-Z_]+@")
      message(FATAL_ERROR "${page}.1 does not carry the version ${VERSION} or was not configured")
    endif()
    # Every place of the documentation the page names is under the prefix,
    # where the tree has it.
    string(REGEX MATCHALL "[^ \n]*share/doc/vespra[^ \n,)]*" named "${text}")
    foreach(path IN LISTS named)
      string(REGEX REPLACE "\\*$" "cfg" path "${path}")
      if(NOT path MATCHES "^${prefix}/share/doc/vespra/")
        message(FATAL_ERROR "${page}.1 names ${path}, which is not under ${prefix}")
      endif()
      string(REPLACE "${prefix}/" "${root}/" there "${path}")
      if(NOT EXISTS ${there})
        message(FATAL_ERROR "${page}.1 names ${path}, which the install did not make")
      endif()
    endforeach()
    if(page STREQUAL vespra AND NOT "${named}" MATCHES "share/doc/vespra/example/example")
      message(FATAL_ERROR "vespra.1 does not name the installed example: ${named}")
    endif()
    # A broken request or macro shows as a warning of the formatter. Line
    # breaking is not judged: it follows the length of the prefix the page
    # names, which is the test's own.
    if(GROFF)
      file(WRITE ${WORK_DIR}/page.1 "${text}")
      execute_process(COMMAND ${GROFF} -man -ww -Wbreak -z -Tutf8 ${WORK_DIR}/page.1
        RESULT_VARIABLE status ERROR_VARIABLE warnings)
      if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "${page}.1 does not format cleanly:\n${warnings}")
      endif()
    endif()
  endforeach()
  read_installed(changelog ${root}/share/doc/vespra/changelog.Debian)
  if(NOT changelog MATCHES "^vespra \\(${VERSION}-${RELEASE}\\) ")
    message(FATAL_ERROR "the changelog does not begin with version ${VERSION}-${RELEASE}:\n${changelog}")
  endif()
  file(READ ${root}/share/doc/vespra/copyright copyright)
  if(NOT copyright MATCHES "^Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n"
     OR NOT copyright MATCHES "\nLicense: Expat\n Permission is hereby granted")
    message(FATAL_ERROR "the copyright file is not in Debian's format with the licence:\n${copyright}")
  endif()

  # The paths the README's section on installing names (under the prefix).
  string(REGEX MATCHALL "`(bin|share)/[^`]*`" named "${installing}")
  foreach(path IN LISTS named)
    string(REPLACE "`" "" path "${path}")
    if(NOT EXISTS ${root}/${path})
      message(FATAL_ERROR "the README names ${path} in the installed tree, which the install did not make")
    endif()
  endforeach()

  foreach(program vespra vespra-plot)
    check_run("${program} --version" ${root}/bin/${program} --version)
    if(NOT out STREQUAL "${program} ${VERSION}\n")
      message(FATAL_ERROR "installed ${program} --version printed '${out}'")
    endif()
  endforeach()

  set(run ${root}/../example-run)
  file(REMOVE_RECURSE ${run})
  file(MAKE_DIRECTORY ${run})
  file(GLOB example ${root}/share/doc/vespra/example/*)
  file(COPY ${example} DESTINATION ${run})
  execute_process(COMMAND ${root}/bin/vespra example.cfg WORKING_DIRECTORY ${run}
    RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT status EQUAL 0 OR EXISTS ${run}/vespra.log)
    message(FATAL_ERROR "installed vespra on the example ended with ${status}: ${err}")
  endif()
  vespra_check_result_table(${run}/example.out 14)
  execute_process(COMMAND ${root}/bin/vespra-plot example.out WORKING_DIRECTORY ${run}
    RESULT_VARIABLE status ERROR_VARIABLE err)
  file(READ ${run}/example.svg svg LIMIT 4096)
  if(NOT status EQUAL 0 OR NOT svg MATCHES "<svg")
    message(FATAL_ERROR "installed vespra-plot on the example ended with ${status}: ${err}")
  endif()
endfunction()

find_program(GROFF groff)
find_program(GZIP gzip)
file(READ ${README} readme)
string(REGEX MATCH "\n## Installing\n.*" installing "${readme}")
string(REGEX REPLACE "(.)\n## .*" "\\1" installing "${installing}")
if(NOT installing MATCHES "`share/doc/vespra/example/`")
  message(FATAL_ERROR "the README's section on installing does not say where the example goes")
endif()
file(REMOVE_RECURSE ${WORK_DIR})
check_run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
check_tree(${WORK_DIR}/prefix ${WORK_DIR}/prefix)

find_program(DPKG_DEB dpkg-deb)
if(PACKAGE AND DPKG_DEB)
  get_filename_component(cmakebin ${CMAKE_COMMAND} DIRECTORY)
  find_program(CPACK cpack HINTS ${cmakebin} NO_DEFAULT_PATH)
  check_run("cpack -G DEB" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package)
  file(GLOB deb ${WORK_DIR}/package/vespra_${VERSION}-${RELEASE}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "cpack made no vespra_${VERSION}-${RELEASE} package:\n${out}")
  endif()
  check_run("dpkg-deb -x" ${DPKG_DEB} -x ${deb} ${WORK_DIR}/unpacked)
  check_tree(${WORK_DIR}/unpacked/usr /usr)
  check_run("dpkg-deb -f" ${DPKG_DEB} -f ${deb} Package Version Maintainer Depends Suggests)
  if(NOT out MATCHES "Package: vespra\nVersion: ${VERSION}-${RELEASE}\nMaintainer: [^\n<]+ <[^@\n ]+@[^@\n ]+>\nDepends: [^\n]*libstdc\\+\\+[^\n]*\nSuggests: librsvg2-bin\n")
    message(FATAL_ERROR "the package's control fields are wrong:\n${out}")
  endif()

  # lintian: no error and no warning that the package's overrides do not
  # explain.
  find_program(LINTIAN lintian)
  if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${deb} RESULT_VARIABLE status OUTPUT_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "lintian finds fault with the package (${status}):\n${out}")
    endif()
  elseif("$ENV{VESPRA_REQUIRE_LINTIAN}" STREQUAL 1)
    message(FATAL_ERROR "lintian is not installed (scripts/setup.sh installs it), and VESPRA_REQUIRE_LINTIAN=1")
  else()
    message(STATUS "lintian is not installed: the package was not checked with it")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
