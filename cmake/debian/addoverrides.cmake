# SPDX-License-Identifier: MIT
# Run by cpack after the install into its staging directory: adds lintian's
# overrides, which belong to the Debian packages alone. (file(INSTALL) would
# put cpack's DESTDIR in front of the path a second time.) With the Python
# module there is one package per component, each staged in the
# component's own directory.
function(vespra_add_overrides staging package overrides)
  set(dir ${staging}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
  file(MAKE_DIRECTORY ${dir})
  file(COPY_FILE ${overrides} ${dir}/${package})
  file(CHMOD ${dir}/${package} PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
endfunction()

if(CPACK_VESPRA_PYTHON_OVERRIDES)
  vespra_add_overrides(${CPACK_TEMPORARY_INSTALL_DIRECTORY}/programs vespra ${CPACK_VESPRA_OVERRIDES})
  vespra_add_overrides(${CPACK_TEMPORARY_INSTALL_DIRECTORY}/python python3-vespra ${CPACK_VESPRA_PYTHON_OVERRIDES})
else()
  vespra_add_overrides(${CPACK_TEMPORARY_INSTALL_DIRECTORY} vespra ${CPACK_VESPRA_OVERRIDES})
endif()
