# roqdic serve as a systemd socket unit: roqdic.socket and roqdic.service, and the dictionaries
# they serve in /etc/default/roqdic, in the roqdic package only (component tools; a plain
# install into a prefix leaves them out). Nothing is enabled on install.
install(FILES ${CMAKE_CURRENT_LIST_DIR}/roqdic.service ${CMAKE_CURRENT_LIST_DIR}/roqdic.socket
        DESTINATION /lib/systemd/system COMPONENT tools EXCLUDE_FROM_ALL)
install(FILES ${CMAKE_CURRENT_LIST_DIR}/default DESTINATION /etc/default RENAME roqdic
        COMPONENT tools EXCLUDE_FROM_ALL)
set(CPACK_DEBIAN_TOOLS_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_LIST_DIR}/conffiles)
