# Run at install time (install(SCRIPT)): writes roqdic.pc for the prefix being installed to,
# which cmake --install --prefix and cpack choose only then. Each prefix gets its own copy in
# the build tree, so that installs to several prefixes at once do not meet.
set(ROQ_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
string(MD5 roq_pc_key "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}")
set(roq_pc_file "${ROQ_PC_BINARY_DIR}/pkgconfig/${roq_pc_key}/roqdic.pc")
configure_file("${ROQ_PC_TEMPLATE}" "${roq_pc_file}" @ONLY)
file(INSTALL DESTINATION "${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_LIBDIR}/pkgconfig" TYPE FILE
     FILES "${roq_pc_file}")
