# mv61q-gateway as a service: the systemd unit, the user it runs as (sysusers.d), and a sample
# configuration in /etc/mv61q (for a prefix of /usr, as the .deb has; else PREFIX/etc/mv61q).
set(gateway_dir ${CMAKE_CURRENT_SOURCE_DIR}/gateway)
install(FILES ${gateway_dir}/mv61q-gateway.service DESTINATION lib/systemd/system)
install(FILES ${gateway_dir}/mv61q-gateway.sysusers DESTINATION lib/sysusers.d RENAME mv61q-gateway.conf)
# The destination is worked out when installing: CPack stages the .deb under a prefix ending in /usr.
install(CODE "
    if(CMAKE_INSTALL_PREFIX MATCHES \"/usr/?\$\")
        get_filename_component(etc \"\${CMAKE_INSTALL_PREFIX}/../etc\" ABSOLUTE)
    else()
        set(etc \"\${CMAKE_INSTALL_PREFIX}/etc\")
    endif()
    # file(INSTALL) puts DESTDIR in front of the destination itself.
    file(INSTALL \"${gateway_dir}/gateway.yaml\" DESTINATION \"\${etc}/mv61q\"
         PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
")
# In the .deb: the sample configuration is the administrator's to change (a conffile); after an
# install the user exists and systemd knows the unit (nothing is started or enabled).
configure_file(${gateway_dir}/conffiles ${CMAKE_CURRENT_BINARY_DIR}/deb/conffiles COPYONLY)
configure_file(${gateway_dir}/postinst ${CMAKE_CURRENT_BINARY_DIR}/deb/postinst COPYONLY)
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CMAKE_CURRENT_BINARY_DIR}/deb/conffiles ${CMAKE_CURRENT_BINARY_DIR}/deb/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
