# CPack: a .deb on Linux; on Windows a .zip, and where cross-built here also an installer (NSIS); all
# from the install rules.
set(CPACK_PACKAGE_NAME mv61q)
set(CPACK_PACKAGE_VENDOR mv61q)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "configuration and test tool for MV61Q thermocouple transmitters")
# The long description, in lines short enough for package tools.
string(JOIN "\n" CPACK_PACKAGE_DESCRIPTION
    "The MV61Q is an eight-channel thermocouple temperature transmitter that answers"
    "Modbus RTU on a serial line. mv61q opens the port, reads and sets the module's"
    "temperatures, thermocouple types, offsets, station address and line settings,"
    "and shows every frame as hex. mv61q-sim is a simulated module on a virtual"
    "serial port, for learning and testing without hardware. mv61q-gateway is a"
    "service that polls the modules of a plant and publishes them to MQTT (with"
    "Home Assistant discovery) and as Prometheus metrics.")
# No real address exists for the package yet; the reserved .invalid domain says so.
set(CPACK_PACKAGE_CONTACT "mv61q maintainers <maintainers@mv61q.invalid>")
set(CPACK_STRIP_FILES ON)
# Never pack build folders or the repository into a source package.
set(CPACK_SOURCE_IGNORE_FILES "/[.]git/" "/build[^/]*/" "/out/")

if(WIN32 AND CMAKE_CROSSCOMPILING)
    # An installer (NSIS) and the same folder as a plain .zip: mv61q-1.00-win64.exe and .zip.
    set(CPACK_GENERATOR NSIS ZIP)
    set(CPACK_PACKAGE_INSTALL_DIRECTORY mv61q)
    set(CPACK_NSIS_PACKAGE_NAME "mv61q ${PROJECT_VERSION}")
    set(CPACK_NSIS_DISPLAY_NAME "mv61q ${PROJECT_VERSION}")
    set(CPACK_NSIS_INSTALLED_ICON_NAME "bin\\\\mv61q.exe")
    set(CPACK_NSIS_MUI_ICON "${PROJECT_SOURCE_DIR}/resources/mv61q.ico")
    set(CPACK_NSIS_MUI_UNIICON "${PROJECT_SOURCE_DIR}/resources/mv61q.ico")
    # A 64-bit installer (it runs where the programs run, without 32-bit Windows parts) that is Unicode, for
    # the Chinese Start menu texts; CPack's template has no switch of its own for either.
    set(CPACK_NSIS_COMPRESSOR "/SOLID lzma\n  Target amd64-unicode")
    set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
    set(CPACK_NSIS_MANIFEST_DPI_AWARE ON)
    # The window (its Start menu entry), and a console with mv61q-cli on its PATH beside it.
    set(CPACK_PACKAGE_EXECUTABLES mv61q "MV61Q调试软件")
    # (CPack writes these texts into its configuration as they are: each backslash doubled for that.)
    # The uninstaller names the Start menu folder $MUI_TEMP.
    set(prompt_link "\\\\mv61q-cli 命令提示符.lnk")
    set(CPACK_NSIS_CREATE_ICONS_EXTRA
        "CreateShortCut '$SMPROGRAMS\\\\$STARTMENU_FOLDER${prompt_link}' '$INSTDIR\\\\bin\\\\mv61q-prompt.cmd'")
    set(CPACK_NSIS_DELETE_ICONS_EXTRA "Delete '$SMPROGRAMS\\\\$MUI_TEMP${prompt_link}'")
elseif(WIN32)
    set(CPACK_GENERATOR ZIP)
else()
    set(CPACK_GENERATOR DEB)
    set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
    set(CPACK_DEBIAN_PACKAGE_RELEASE 1)
    set(CPACK_DEBIAN_PACKAGE_SECTION electronics)
    # The Depends line comes from the libraries the programs link (dpkg-shlibdeps): Qt's libraries as
    # Debian packages them, with the versions the build used.
    set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
    # The window's texts are Chinese: without a CJK font they show as boxes.
    set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-arphic-uming | fonts-noto-cjk | fonts-wqy-microhei")
endif()

include(CPack)
