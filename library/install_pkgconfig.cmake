# Part of the install: writes nqx.pc for the prefix being installed into and
# installs it into <libdir>/pkgconfig. Set before: nqx_pc_libdir,
# nqx_pc_includedir (relative to the prefix), nqx_pc_version,
# nqx_pc_template, nqx_pc_scratch (a folder of the build tree).
set(prefix "${CMAKE_INSTALL_PREFIX}")
configure_file("${nqx_pc_template}" "${nqx_pc_scratch}/nqx.pc" @ONLY)
file(INSTALL "${nqx_pc_scratch}/nqx.pc" DESTINATION "${CMAKE_INSTALL_PREFIX}/${nqx_pc_libdir}/pkgconfig")
