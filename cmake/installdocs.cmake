# SPDX-License-Identifier: MIT
# Run by `cmake --install` and by cpack, at install time: the pages and
# files whose text depends on where they are installed or that Debian wants
# compressed. The man pages name the installed documentation under the
# prefix being installed to (`--prefix`, or the package's /usr), which is
# known only now. Set by the caller: vespra_version, vespra_source,
# vespra_work (a scratch directory), vespra_gzip (empty without gzip),
# vespra_docdir, vespra_mandir (GNUInstallDirs' relative or absolute
# directories) and vespra_contact.
include(${CMAKE_CURRENT_LIST_DIR}/debianfiles.cmake)

function(vespra_full var dir)
  if(IS_ABSOLUTE "${dir}")
    set(${var} "${dir}" PARENT_SCOPE)
  else()
    set(${var} "${CMAKE_INSTALL_PREFIX}/${dir}" PARENT_SCOPE)
  endif()
endfunction()

# gzip -9n: the best compression, and neither name nor time stamp in the
# header, so the same text always gives the same bytes.
function(vespra_gzip file var)
  if(vespra_gzip)
    execute_process(COMMAND ${vespra_gzip} -9nf ${file} RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
      message(FATAL_ERROR "gzip ${file} ended with ${status}")
    endif()
    set(${var} ${file}.gz PARENT_SCOPE)
  else()
    set(${var} ${file} PARENT_SCOPE)
  endif()
endfunction()

vespra_full(docdir "${vespra_docdir}")
vespra_full(mandir "${vespra_mandir}")
file(REMOVE_RECURSE ${vespra_work})
file(MAKE_DIRECTORY ${vespra_work})
set(readable OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)

set(PROJECT_VERSION ${vespra_version})
set(VESPRA_DOCDIR ${docdir})
set(pages "")
foreach(page vespra vespra-plot)
  configure_file(${vespra_source}/docs/man/${page}.1.in ${vespra_work}/${page}.1 @ONLY)
  vespra_gzip(${vespra_work}/${page}.1 installed)
  list(APPEND pages ${installed})
endforeach()
file(INSTALL ${pages} DESTINATION ${mandir}/man1 PERMISSIONS ${readable})

vespra_copyright(${vespra_source}/LICENSE ${vespra_work}/copyright "${vespra_contact}")
vespra_changelog(${vespra_source}/NEWS.md ${vespra_work}/changelog.Debian "${vespra_version}" "${vespra_release}" "${vespra_contact}")
vespra_gzip(${vespra_work}/changelog.Debian changelog)
file(INSTALL ${vespra_work}/copyright ${changelog} DESTINATION ${docdir} PERMISSIONS ${readable})
