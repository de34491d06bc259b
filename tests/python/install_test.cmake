# SPDX-License-Identifier: MIT
# Installs the Python module where the interpreter finds it, and imports
# and runs it from there: under a --prefix (here ~/.local of a scratch home,
# which Python reads without PYTHONPATH), under the default prefix /usr/local
# (into a DESTDIR), and from the Debian package python3-vespra when dpkg-deb
# is there.
#   -DBUILD_DIR=<build tree> -DWORK_DIR=<scratch> -DPYTHON=<interpreter>
#   -DVERSION=<project version> -DPACKAGE=ON|OFF -DVESPRA=<program>
#   -DEXAMPLE_DIR=<examples/>

include(${CMAKE_CURRENT_LIST_DIR}/../install/checkrun.cmake)

# Imports vespra in a clean environment (plus the given variables), checks
# its version and reads a result with it; the module must come from under
# `root`.
# (No semicolons: the command goes through CMake lists.)
set(probe "import sys, vespra\nassert len(vespra.read(sys.argv[1]).freq) > 1\nassert vespra.__version__ == sys.argv[2], vespra.__version__\nprint(vespra.__file__)")
function(check_import what root)
  check_run("${what}: import vespra" ${CMAKE_COMMAND} -E env --unset=PYTHONPATH --unset=PYTHONHOME
    --unset=PYTHONNOUSERSITE ${ARGN} ${PYTHON} -c "${probe}" ${RESULT} ${VERSION})
  string(STRIP "${out}" file)
  string(FIND "${file}" "${root}/" at)
  if(NOT at EQUAL 0)
    message(FATAL_ERROR "${what}: vespra was imported from ${file}, not from under ${root}")
  endif()
endfunction()

# The one directory of the interpreter's own path under `prefix` that holds
# the package inside `root` (a DESTDIR or an unpacked package).
function(site_dir what root prefix result)
  check_run("${what}: sys.path" ${PYTHON} -c "import sys\nprint('\\n'.join(sys.path))")
  string(STRIP "${out}" entries)
  string(REPLACE "\n" ";" entries "${entries}")
  set(found "")
  foreach(entry IN LISTS entries)
    if(entry MATCHES "^${prefix}/" AND EXISTS ${root}${entry}/vespra/__init__.py)
      list(APPEND found ${entry})
    endif()
  endforeach()
  list(LENGTH found n)
  if(NOT n EQUAL 1)
    message(FATAL_ERROR "${what}: the module is in ${n} directories of the interpreter's path under ${prefix}: ${found}")
  endif()
  set(${result} ${root}${found} PARENT_SCOPE)
endfunction()

file(REMOVE_RECURSE ${WORK_DIR})
# The example's result, for the installed module to read.
file(MAKE_DIRECTORY ${WORK_DIR}/run)
file(COPY ${EXAMPLE_DIR}/example.cfg ${EXAMPLE_DIR}/example.dat DESTINATION ${WORK_DIR}/run)
execute_process(COMMAND ${CMAKE_COMMAND} -E env VESPRA_SEED=5 ${VESPRA} example.cfg WORKING_DIRECTORY ${WORK_DIR}/run
  RESULT_VARIABLE status OUTPUT_QUIET ERROR_VARIABLE err)
if(NOT status EQUAL 0)
  message(FATAL_ERROR "vespra on the example ended with ${status}: ${err}")
endif()
set(RESULT ${WORK_DIR}/run/example.out)

set(home ${WORK_DIR}/home)
check_run("cmake --install --prefix" ${CMAKE_COMMAND} --install ${BUILD_DIR} --component python --prefix ${home}/.local)
check_import("--prefix ~/.local" ${home}/.local HOME=${home})

check_run("cmake --install into a DESTDIR" ${CMAKE_COMMAND} -E env DESTDIR=${WORK_DIR}/destdir
  ${CMAKE_COMMAND} --install ${BUILD_DIR} --component python --prefix /usr/local)
site_dir("the default prefix" ${WORK_DIR}/destdir /usr/local dir)
check_import("the default prefix" ${dir} PYTHONPATH=${dir})

find_program(DPKG_DEB dpkg-deb)
if(PACKAGE AND DPKG_DEB)
  get_filename_component(cmakebin ${CMAKE_COMMAND} DIRECTORY)
  find_program(CPACK cpack HINTS ${cmakebin} NO_DEFAULT_PATH)
  check_run("cpack -G DEB" ${CPACK} -G DEB --config ${BUILD_DIR}/CPackConfig.cmake -B ${WORK_DIR}/package)
  file(GLOB deb ${WORK_DIR}/package/python3-vespra_${VERSION}-*_*.deb)
  if(NOT deb)
    message(FATAL_ERROR "cpack made no python3-vespra_${VERSION} package:\n${out}")
  endif()
  check_run("dpkg-deb -x" ${DPKG_DEB} -x ${deb} ${WORK_DIR}/unpacked)
  site_dir("the package" ${WORK_DIR}/unpacked /usr dir)
  check_import("the package" ${dir} PYTHONPATH=${dir})
  check_run("dpkg-deb -f" ${DPKG_DEB} -f ${deb} Package Version Depends)
  if(NOT out MATCHES "Package: python3-vespra\nVersion: ${VERSION}-[0-9]+\nDepends: python3 [^\n]*python3-numpy[^\n]*libstdc\\+\\+")
    message(FATAL_ERROR "the python3-vespra package's control fields are wrong:\n${out}")
  endif()
  find_program(LINTIAN lintian)
  if(LINTIAN)
    execute_process(COMMAND ${LINTIAN} --fail-on error,warning ${deb} RESULT_VARIABLE status OUTPUT_VARIABLE out)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "lintian finds fault with the package python3-vespra (${status}):\n${out}")
    endif()
  endif()
endif()
file(REMOVE_RECURSE ${WORK_DIR})
