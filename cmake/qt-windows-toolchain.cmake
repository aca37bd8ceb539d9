# Toolchain file of the `windows` preset: 64-bit Windows programs cross-built on Linux with MinGW-w64
# (mingw-w64-x86_64.cmake) against a Qt for Windows (scripts/build-qt-windows.sh makes one). The Qt
# prefix is MV61Q_QT_WINDOWS (a cache variable, else the environment variable of that name, else
# /opt/qt-6.4.2-mingw64); it may sit anywhere, Qt's own toolchain file finds its prefix from its place.
if(NOT MV61Q_QT_WINDOWS)
    if(DEFINED ENV{MV61Q_QT_WINDOWS} AND NOT "$ENV{MV61Q_QT_WINDOWS}" STREQUAL "")
        set(MV61Q_QT_WINDOWS "$ENV{MV61Q_QT_WINDOWS}")
    else()
        set(MV61Q_QT_WINDOWS /opt/qt-6.4.2-mingw64)
    endif()
endif()
set(MV61Q_QT_WINDOWS "${MV61Q_QT_WINDOWS}" CACHE PATH "Qt for Windows (MinGW-w64) prefix")
set(qt_toolchain "${MV61Q_QT_WINDOWS}/lib/cmake/Qt6/qt.toolchain.cmake")
if(NOT EXISTS "${qt_toolchain}")
    message(FATAL_ERROR "No Qt for Windows at ${MV61Q_QT_WINDOWS} (no ${qt_toolchain}): run "
                        "scripts/build-qt-windows.sh, or set MV61Q_QT_WINDOWS to its prefix")
endif()
# try_compile projects read this file again and see only the variables listed here.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES MV61Q_QT_WINDOWS)
set(QT_CHAINLOAD_TOOLCHAIN_FILE "${CMAKE_CURRENT_LIST_DIR}/mingw-w64-x86_64.cmake")
include("${qt_toolchain}")
