# SPDX-License-Identifier: MIT
# What `cmake --install` puts in place, and the Debian package made of it
# (`cpack -G DEB` in the build directory).
include(GNUInstallDirs)
# The programs and their documents; the Python module is component python.
set(CMAKE_INSTALL_DEFAULT_COMPONENT_NAME programs)

# The package's maintainer, and the contact of its copyright file and
# changelog: the project's address.
set(VESPRA_CONTACT "VESPRA developers <vespra-developers@users.noreply.github.com>")
# The package's revision of the version: the package is made apart from the
# sources (by cpack), so it is not a Debian-native one.
set(VESPRA_DEBIAN_RELEASE 1)

install(TARGETS vespra vespra-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# The man pages (naming the installed documentation under the prefix being
# installed to), the copyright file and the changelog are made at install
# time by cmake/installdocs.cmake; gzip compresses pages and changelog.
find_program(VESPRA_GZIP gzip)
mark_as_advanced(VESPRA_GZIP)
install(CODE "
  set(vespra_version [[${PROJECT_VERSION}]])
  set(vespra_source [[${PROJECT_SOURCE_DIR}]])
  set(vespra_work [[${PROJECT_BINARY_DIR}/install-docs]])
  set(vespra_gzip [[${VESPRA_GZIP}]])
  set(vespra_docdir [[${CMAKE_INSTALL_DOCDIR}]])
  set(vespra_mandir [[${CMAKE_INSTALL_MANDIR}]])
  set(vespra_contact [[${VESPRA_CONTACT}]])
  set(vespra_release [[${VESPRA_DEBIAN_RELEASE}]])
  include([[${PROJECT_SOURCE_DIR}/cmake/installdocs.cmake]])")

# The README with the picture it shows, at the same relative place.
install(FILES README.md NEWS.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/example.svg DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES examples/example.cfg examples/example.dat DESTINATION ${CMAKE_INSTALL_DOCDIR}/example)

set(CPACK_PACKAGE_NAME vespra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "${VESPRA_CONTACT}")
# The install runs with the package's prefix (/usr) and a staging DESTDIR,
# so the man pages name the paths the package installs.
set(CPACK_SET_DESTDIR ON)
set(CPACK_INSTALL_PREFIX /usr)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "spectra of unevenly spaced time series, tested against red noise")
# Lines of the control file's description, each shorter than 80 characters.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
  "vespra estimates a segment-averaged, tapered Lomb-Scargle spectrum of an"
  "unevenly spaced time series, fits an AR(1) red-noise model, corrects the"
  "spectrum's bias with a Monte-Carlo ensemble of surrogates on the data's own"
  "times, and writes chi-square and Monte-Carlo false-alarm levels."
  "vespra-plot draws a result as SVG.")
set(CPACK_GENERATOR DEB)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_RELEASE ${VESPRA_DEBIAN_RELEASE})
# The libraries the programs link (the C++ runtime, and whatever the build
# adds, such as a thread or vector-math library) become the package's
# dependencies; without dpkg-shlibdeps, the C and C++ runtimes are named.
find_program(VESPRA_DPKG_SHLIBDEPS dpkg-shlibdeps)
mark_as_advanced(VESPRA_DPKG_SHLIBDEPS)
if(VESPRA_DPKG_SHLIBDEPS)
  set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
else()
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libstdc++6, libgcc-s1")
endif()
# vespra-plot --png has rsvg-convert draw the PNG; nothing else needs it.
set(CPACK_DEBIAN_PACKAGE_SUGGESTS librsvg2-bin)
# lintian's overrides go into the package only, not into `cmake --install`.
set(CPACK_VESPRA_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/debian/lintian-overrides)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian/addoverrides.cmake)
if(VESPRA_PYTHON_MODULE)
  # Two packages: vespra with the programs, python3-vespra with the module
  # (which holds the whole analysis and needs no program).
  set(CPACK_DEB_COMPONENT_INSTALL ON)
  set(CPACK_COMPONENTS_ALL programs python)
  set(CPACK_DEBIAN_PROGRAMS_PACKAGE_NAME vespra)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_NAME python3-vespra)
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SECTION python)
  set(CPACK_COMPONENT_PROGRAMS_DESCRIPTION "${CPACK_PACKAGE_DESCRIPTION}")
  string(JOIN "\n" CPACK_COMPONENT_PYTHON_DESCRIPTION
    "vespra.analyse runs the analysis of the program vespra on numpy arrays and"
    "returns its spectra, levels and header quantities; vespra.read reads a"
    "result file. The numbers are the program's, bit for bit.")
  # The compiled part is built for one Python version.
  string(REGEX MATCH "^([0-9]+)\\.([0-9]+)" version "${VESPRA_PYTHON_VERSION}")
  math(EXPR next_minor "${CMAKE_MATCH_2} + 1")
  set(CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS
    "python3 (>= ${version}), python3 (<< ${CMAKE_MATCH_1}.${next_minor}), python3-numpy")
  if(NOT VESPRA_DPKG_SHLIBDEPS)
    string(APPEND CPACK_DEBIAN_PYTHON_PACKAGE_DEPENDS ", ${CPACK_DEBIAN_PACKAGE_DEPENDS}")
  endif()
  set(CPACK_DEBIAN_PYTHON_PACKAGE_SUGGESTS "python3-pandas, python3-matplotlib")
  set(CPACK_VESPRA_PYTHON_OVERRIDES ${PROJECT_SOURCE_DIR}/cmake/debian/python3-vespra.lintian-overrides)
  # Its own copyright file and changelog, as Debian wants them in every package.
  install(CODE "
    include([[${PROJECT_SOURCE_DIR}/cmake/debianfiles.cmake]])
    set(work [[${PROJECT_BINARY_DIR}/install-docs-python]])
    file(REMOVE_RECURSE \${work})
    file(MAKE_DIRECTORY \${work})
    vespra_copyright([[${PROJECT_SOURCE_DIR}/LICENSE]] \${work}/copyright [[${VESPRA_CONTACT}]])
    vespra_changelog([[${PROJECT_SOURCE_DIR}/NEWS.md]] \${work}/changelog.Debian [[${PROJECT_VERSION}]]
      [[${VESPRA_DEBIAN_RELEASE}]] [[${VESPRA_CONTACT}]])
    set(files \${work}/copyright \${work}/changelog.Debian)
    set(gzip [[${VESPRA_GZIP}]])
    if(gzip)
      execute_process(COMMAND \${gzip} -9nf \${work}/changelog.Debian COMMAND_ERROR_IS_FATAL ANY)
      set(files \${work}/copyright \${work}/changelog.Debian.gz)
    endif()
    file(INSTALL \${files} DESTINATION \${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATAROOTDIR}/doc/python3-vespra
      PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)" COMPONENT python)
endif()
include(CPack)
