# The warnings every target of ours is built with (also by the Windows cross-build of protocol/).
if(MSVC)
    # The sources are UTF-8 (Chinese texts): without /utf-8 MSVC reads them in the system's code page.
    add_compile_options(/W4 /utf-8)
else()
    add_compile_options(-Wall -Wextra)
endif()
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13)
    # GCC 12 at -O3 reports -Wrestrict inside std::string concatenation where no overlap exists
    # (GCC bug 105329); with -Werror that would fail Release builds of correct code.
    add_compile_options(-Wno-restrict)
endif()
if(MV61Q_WERROR)
    add_compile_options($<IF:$<CXX_COMPILER_ID:MSVC>,/WX,-Werror>)
endif()
