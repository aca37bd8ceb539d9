# The deployable folder of a Windows build cross-built on Linux (windeployqt runs on Windows only): beside
# the programs in bin/ the Qt DLLs and the compiler's runtime DLLs they load (found by reading the programs'
# and plugins' import tables), and the Qt plugins the window loads (platform, style, the image formats of
# its splash picture and icon; the minimal platform on which mv61q-cli draws a PDF report). The copies
# are stripped; nothing else of the build is installed.
set(MV61Q_QT_PLUGINS
    platforms/qwindows
    platforms/qminimal
    styles/qwindowsvistastyle
    imageformats/qjpeg
    imageformats/qico
)

set(plugin_files "")
foreach(plugin IN LISTS MV61Q_QT_PLUGINS)
    set(file "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_PLUGINS}/${plugin}.dll")
    if(NOT EXISTS "${file}")
        message(FATAL_ERROR "The Qt plugin ${plugin} is not in ${QT6_INSTALL_PREFIX}")
    endif()
    get_filename_component(folder "${plugin}" DIRECTORY)
    install(FILES "${file}" DESTINATION ${CMAKE_INSTALL_BINDIR}/${folder})
    list(APPEND plugin_files "${file}")
endforeach()

# Where the DLLs come from: Qt's bin/, and the cross compiler's runtime (libstdc++, libgcc_s, winpthread).
set(dll_folders "${QT6_INSTALL_PREFIX}/${QT6_INSTALL_BINS}")
foreach(runtime libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll)
    execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=${runtime}
                    OUTPUT_VARIABLE found OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT IS_ABSOLUTE "${found}" OR NOT EXISTS "${found}")
        message(FATAL_ERROR "The compiler's ${runtime} was not found (${CMAKE_CXX_COMPILER} -print-file-name)")
    endif()
    get_filename_component(folder "${found}" DIRECTORY)
    list(APPEND dll_folders "${folder}")
endforeach()
list(REMOVE_DUPLICATES dll_folders)
# Windows' names are case-blind and the import tables name "Qt6Core.dll" as it comes; CMake looks the
# names up in lower case. A folder of lower-case links to every DLL of those folders lets it find them.
set(dll_names "${CMAKE_CURRENT_BINARY_DIR}/dll-names")
file(REMOVE_RECURSE "${dll_names}")
file(MAKE_DIRECTORY "${dll_names}")
foreach(folder IN LISTS dll_folders)
    file(GLOB dlls "${folder}/*.dll")
    foreach(dll IN LISTS dlls)
        get_filename_component(name "${dll}" NAME)
        string(TOLOWER "${name}" lower)
        file(CREATE_LINK "${dll}" "${dll_names}/${lower}" SYMBOLIC)
    endforeach()
endforeach()

set(deployed_programs "")
foreach(program IN LISTS MV61Q_INSTALLED_PROGRAMS)
    list(APPEND deployed_programs "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/${program}.exe")
endforeach()
# mv61q-cli's plugins (installed beside it) load Qt Gui and Qt Network: their DLLs come along as well.
set(deployed_modules ${plugin_files})
foreach(plugin IN LISTS MV61Q_CLI_PLUGINS)
    list(APPEND deployed_modules "\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${MV61Q_PLUGIN_DIR}/$<TARGET_FILE_NAME:${plugin}>")
endforeach()

install(CODE "
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_PLATFORM windows+pe)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_TOOL objdump)
    set(CMAKE_GET_RUNTIME_DEPENDENCIES_COMMAND \"${CMAKE_OBJDUMP}\")
    file(GET_RUNTIME_DEPENDENCIES
        EXECUTABLES ${deployed_programs}
        MODULES ${deployed_modules}
        DIRECTORIES \"${dll_names}\"
        RESOLVED_DEPENDENCIES_VAR resolved
        UNRESOLVED_DEPENDENCIES_VAR from_windows)
    # What is not found in those folders is Windows' own (kernel32.dll, ws2_32.dll, ...).
    message(STATUS \"Windows' own DLLs the programs load: \${from_windows}\")
    foreach(link IN LISTS resolved)
        get_filename_component(dll \"\${link}\" REALPATH)
        file(INSTALL \"\${dll}\" DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
        get_filename_component(name \"\${dll}\" NAME)
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${name}\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
    foreach(plugin ${MV61Q_QT_PLUGINS})
        execute_process(COMMAND \"${CMAKE_STRIP}\" --strip-unneeded
                                \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/\${plugin}.dll\"
                        COMMAND_ERROR_IS_FATAL ANY)
    endforeach()
")
