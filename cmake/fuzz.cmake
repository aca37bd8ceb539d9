# Fuzz targets. Each is a source file that defines LLVMFuzzerTestOneInput, with a seed corpus in
# tests/fuzz/corpus/<name>/ (kept in the repository, one input per file).
#
# With MV61Q_FUZZ (clang++ only) everything is compiled with coverage for libFuzzer and with
# AddressSanitizer and UndefinedBehaviorSanitizer, and each target links libFuzzer's own main: the
# executable fuzz-<name> is a fuzzer (scripts/fuzz.sh configures such a build in build-fuzz/ and runs it).
# Without it, fuzz-<name> links a small main that feeds it every input of its seed corpus, and the test
# fuzz.<name>.corpus runs that in every ordinary build: the corpus stays a regression test.
#
#   mv61q_add_fuzz_target(<name> SOURCES <files...> LINK <libraries...>)

option(MV61Q_FUZZ "Build the fuzz targets as libFuzzer fuzzers (clang++ only)" OFF)

set(MV61Q_FUZZ_CORPUS_DIR ${PROJECT_SOURCE_DIR}/tests/fuzz/corpus)
set(MV61Q_FUZZ_REPLAY_MAIN ${PROJECT_SOURCE_DIR}/tests/fuzz/replay_main.cpp)

if(MV61Q_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "MV61Q_FUZZ needs clang++ (libFuzzer): configure with -DCMAKE_CXX_COMPILER=clang++")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                        -fno-omit-frame-pointer)
    add_link_options(-fsanitize=address,undefined)
endif()

# Every fuzz target, built by `cmake --build <dir> --target fuzz-targets`.
add_custom_target(fuzz-targets)

function(mv61q_add_fuzz_target name)
    cmake_parse_arguments(PARSE_ARGV 1 FUZZ "" "" "SOURCES;LINK")
    set(target fuzz-${name})
    set(corpus ${MV61Q_FUZZ_CORPUS_DIR}/${name})
    if(NOT IS_DIRECTORY ${corpus})
        message(FATAL_ERROR "fuzz target ${name}: no seed corpus at ${corpus}")
    endif()
    if(MV61Q_FUZZ)
        add_executable(${target} ${FUZZ_SOURCES})
        target_link_options(${target} PRIVATE -fsanitize=fuzzer)
    else()
        add_executable(${target} ${FUZZ_SOURCES} ${MV61Q_FUZZ_REPLAY_MAIN})
        add_test(NAME fuzz.${name}.corpus COMMAND ${target} ${corpus})
    endif()
    target_link_libraries(${target} PRIVATE ${FUZZ_LINK})
    set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/fuzz)
    add_dependencies(fuzz-targets ${target})
    # scripts/fuzz.sh reads the targets from this list: name, executable, seed corpus.
    set_property(GLOBAL APPEND PROPERTY MV61Q_FUZZ_LIST "${name} $<TARGET_FILE:${target}> ${corpus}")
endfunction()

# Writes <build>/fuzz/targets.txt; called once at the end of the top-level CMakeLists.txt.
function(mv61q_write_fuzz_list)
    get_property(entries GLOBAL PROPERTY MV61Q_FUZZ_LIST)
    list(JOIN entries "\n" text)
    file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/fuzz/targets.txt CONTENT "${text}\n")
endfunction()
