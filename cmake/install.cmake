# What `cmake --install` puts in place, and the Debian package made of it
# (`cpack -G DEB` in the build directory).
include(GNUInstallDirs)

install(TARGETS vespra vespra-plot RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

foreach(page vespra vespra-plot)
  configure_file(${PROJECT_SOURCE_DIR}/docs/man/${page}.1.in ${PROJECT_BINARY_DIR}/man/${page}.1 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/man/${page}.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()

# The README with the picture it shows, at the same relative place.
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(FILES docs/example.svg DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)
install(FILES examples/example.cfg examples/example.dat DESTINATION ${CMAKE_INSTALL_DOCDIR}/example)

set(CPACK_PACKAGE_NAME vespra)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "VESPRA developers")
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
include(CPack)
