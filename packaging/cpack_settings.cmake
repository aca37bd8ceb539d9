# CPack: a .deb on Linux, a .zip on Windows, both from the install rules.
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

if(WIN32)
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
