# Installs the build into a scratch prefix and runs the installed programs on
# the installed example; then, when dpkg-deb is there, makes the Debian
# package and runs the programs it holds on the example it holds.
#   -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch> -DVERSION=<project version>
#   -DPACKAGE=ON|OFF
include(${CMAKE_CURRENT_LIST_DIR}/resultcolumns.cmake)

function(check_run what)
  execute_process(COMMAND ${ARGN} RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "${what} ended with ${status}:\n${out}${err}")
  endif()
  set(out "${out}" PARENT_SCOPE)
endfunction()

# An installed tree under <root>: the programs, their man pages, the
# documentation, and the example analysed and drawn by the installed programs.
function(check_tree root)
  foreach(f bin/vespra bin/vespra-plot share/man/man1/vespra.1 share/man/man1/vespra-plot.1
            share/doc/vespra/README.md share/doc/vespra/docs/example.svg
            share/doc/vespra/example/example.cfg share/doc/vespra/example/example.dat)
    if(NOT EXISTS ${root}/${f})
      message(FATAL_ERROR "${root}/${f} is not installed")
    endif()
  endforeach()
  foreach(page vespra vespra-plot)
    file(READ ${root}/share/man/man1/${page}.1 text)
    if(NOT text MATCHES "^\\.TH [^\n]*\"vespra ${VERSION}\"" OR text MATCHES "@[A-Z_]+@")
      message(FATAL_ERROR "${page}.1 does not carry the version ${VERSION} or was not configured")
    endif()
    # A broken request or macro shows as a warning of the formatter.
    if(GROFF)
      execute_process(COMMAND ${GROFF} -man -ww -z -Tutf8 ${root}/share/man/man1/${page}.1
        RESULT_VARIABLE status ERROR_VARIABLE warnings)
      if(NOT status EQUAL 0 OR NOT warnings STREQUAL "")
        message(FATAL_ERROR "${page}.1 does not format cleanly:\n${warnings}")
      endif()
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
file(REMOVE_RECURSE ${WORK_DIR})
check_run("cmake --install" ${CMAKE_COMMAND} --install ${BUILD_DIR} --prefix ${WORK_DIR}/prefix)
check_tree(${WORK_DIR}/prefix)

find_program(DPKG_DEB dpkg-deb)
if(PACKAGE AND DPKG_DEB)
  get_filename_component(cmakebin ${CMAKE_COMMAND} DIRECTORY)
  find_program(CPACK cpack HINTS ${cmakebin} NO_DEFAULT_PATH)
  check_run("cpack -G DEB" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package)
  file(GLOB deb ${WORK_DIR}/package/vespra_${VERSION}_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "cpack made no vespra_${VERSION} package:\n${out}")
  endif()
  check_run("dpkg-deb -x" ${DPKG_DEB} -x ${deb} ${WORK_DIR}/unpacked)
  check_tree(${WORK_DIR}/unpacked/usr)
  check_run("dpkg-deb -f" ${DPKG_DEB} -f ${deb} Package Version Depends Suggests)
  if(NOT out MATCHES "Package: vespra\nVersion: ${VERSION}\nDepends: [^\n]*libstdc\\+\\+[^\n]*\nSuggests: librsvg2-bin\n")
    message(FATAL_ERROR "the package's control fields are wrong:\n${out}")
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
