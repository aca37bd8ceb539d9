# Linux desktop integration of the installed programs, and the tests that check the install and the
# .deb built from it.

# The icon in the hicolor theme, drawn at each size by the program that draws the Windows icon, so the
# two never differ. Generated at build time: nothing to keep in step by hand.
set(icon_folder ${CMAKE_CURRENT_BINARY_DIR}/icons/hicolor)
set(icon_files "")
foreach(size IN LISTS MV61Q_ICON_SIZES)
    list(APPEND icon_files ${icon_folder}/${size}x${size}/apps/${MV61Q_APP_ID}.png)
endforeach()
add_custom_command(
    OUTPUT ${icon_files}
    # In the sanitizer build the drawing program is instrumented too; what Qt's start-up keeps until
    # exit is no fault of the icons.
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0
            $<TARGET_FILE:mv61q_make_images> --icons ${icon_folder} ${MV61Q_APP_ID} ${MV61Q_ICON_SIZES}
    DEPENDS mv61q_make_images
    COMMENT "Drawing the theme icons"
    VERBATIM)

# A manual page for each installed program, compressed as Debian installs them.
set(man_files "")
foreach(page IN LISTS MV61Q_INSTALLED_PROGRAMS)
    set(source ${CMAKE_CURRENT_SOURCE_DIR}/man/${page}.1)
    set(compressed ${CMAKE_CURRENT_BINARY_DIR}/man/${page}.1.gz)
    add_custom_command(
        OUTPUT ${compressed}
        COMMAND ${CMAKE_COMMAND} -E make_directory ${CMAKE_CURRENT_BINARY_DIR}/man
        COMMAND gzip -9nc ${source} > ${compressed}
        DEPENDS ${source}
        VERBATIM)
    list(APPEND man_files ${compressed})
endforeach()

add_custom_target(mv61q_desktop_files ALL DEPENDS ${icon_files} ${man_files})

set(MV61Q_METAINFO_BINARIES "")
foreach(program IN LISTS MV61Q_INSTALLED_PROGRAMS)
    string(APPEND MV61Q_METAINFO_BINARIES "    <binary>${program}</binary>\n")
endforeach()
configure_file(mv61q.desktop.in ${MV61Q_APP_ID}.desktop @ONLY)
configure_file(mv61q.metainfo.xml.in ${MV61Q_APP_ID}.metainfo.xml @ONLY)

install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${MV61Q_APP_ID}.desktop
        DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES ${CMAKE_CURRENT_BINARY_DIR}/${MV61Q_APP_ID}.metainfo.xml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/metainfo)
install(DIRECTORY ${icon_folder}/ DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor)
install(FILES ${man_files} DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

if(MV61Q_BUILD_TESTS)
    # Tests. Every option that a program's --help lists is in its manual page.
    if(TARGET mv61q-sim)
        add_test(NAME man_page_mv61q_sim
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-man-page.sh
                         ${CMAKE_CURRENT_SOURCE_DIR}/man/mv61q-sim.1 $<TARGET_FILE:mv61q-sim>)
        set_tests_properties(man_page_mv61q_sim PROPERTIES LABELS package)
    endif()
    if(TARGET mv61q-gateway)
        add_test(NAME man_page_mv61q_gateway
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-man-page.sh
                         ${CMAKE_CURRENT_SOURCE_DIR}/man/mv61q-gateway.1 $<TARGET_FILE:mv61q-gateway>)
        set_tests_properties(man_page_mv61q_gateway PROPERTIES LABELS package)
    endif()
    if(TARGET mv61q-cli)
        # The commands whose own --help is checked as well.
        add_test(NAME man_page_mv61q_cli
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-man-page.sh
                         ${CMAKE_CURRENT_SOURCE_DIR}/man/mv61q-cli.1 $<TARGET_FILE:mv61q-cli>
                         ports read write restart reset-comm watch scan profile sniff "records writes" "records due"
                         "records add-reference" "records export")
    else()
        add_test(NAME man_page_mv61q_cli
                 COMMAND sh -c "echo 'mv61q-cli is not built in this tree: its manual page is not checked'; exit 77")
        set_tests_properties(man_page_mv61q_cli PROPERTIES SKIP_RETURN_CODE 77)
    endif()
    set_tests_properties(man_page_mv61q_cli PROPERTIES LABELS package)

    # The install and the .deb are checked from the plain build only; the sanitizer build would package
    # the sanitizer runtime as a dependency.
    if(NOT MV61Q_SANITIZE)
        add_test(NAME install_tree
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-install.sh
                         --app-id ${MV61Q_APP_ID} --build ${CMAKE_BINARY_DIR} ${MV61Q_INSTALLED_PROGRAMS})
        add_test(NAME debian_package
                 COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/check-deb.sh
                         --app-id ${MV61Q_APP_ID} --build ${CMAKE_BINARY_DIR} ${MV61Q_INSTALLED_PROGRAMS})
        set_tests_properties(install_tree debian_package PROPERTIES LABELS package TIMEOUT 600)
    endif()
endif()
