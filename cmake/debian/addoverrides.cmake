# Run by cpack after the install into its staging directory: adds lintian's
# overrides, which belong to the Debian package alone. (file(INSTALL) would
# put cpack's DESTDIR in front of the path a second time.)
set(dir ${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}/share/lintian/overrides)
file(MAKE_DIRECTORY ${dir})
file(COPY_FILE ${CPACK_VESPRA_OVERRIDES} ${dir}/vespra)
file(CHMOD ${dir}/vespra PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
