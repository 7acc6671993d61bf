# Instrumented builds for the reliability stages. Each lives in its own build tree (the normal
# build stays uninstrumented) and compiles JUCE once for itself, so the flags are applied to
# every target of the tree, JUCE's modules included.
#
#   QUILLMOOR_SANITIZERS   clang's -fsanitize list, e.g. "address,undefined" or "thread"
#   QUILLMOOR_FUZZING      add libFuzzer coverage to everything and build the fuzz targets

set(QUILLMOOR_SANITIZERS "" CACHE STRING "Sanitizers for an instrumented build tree (clang)")
option(QUILLMOOR_FUZZING "Build the libFuzzer targets (clang only)" OFF)

if(QUILLMOOR_SANITIZERS OR QUILLMOOR_FUZZING)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "Sanitizer and fuzzer trees need clang: configure with CMAKE_CXX_COMPILER=clang++")
    endif()

    # Frame pointers and line tables make reports readable; -O1 keeps the instrumented JUCE
    # build affordable on two cores while leaving the reports precise.
    add_compile_options(-O1 -gline-tables-only -fno-omit-frame-pointer)
    # GNU ld takes minutes over each instrumented plug-in format; lld takes seconds.
    add_link_options(-fuse-ld=lld)
endif()

if(QUILLMOOR_SANITIZERS)
    # A finding must fail the test that caused it, not scroll past in a log.
    add_compile_options(-fsanitize=${QUILLMOOR_SANITIZERS} -fno-sanitize-recover=all)
    add_link_options(-fsanitize=${QUILLMOOR_SANITIZERS})
endif()

if(QUILLMOOR_FUZZING)
    add_compile_options(-fsanitize=fuzzer-no-link)

    # A fuzz target links libFuzzer's main; everything else only carries the coverage hooks.
    function(quillmoor_add_fuzzer name)
        add_executable(${name} ${ARGN})
        target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    endfunction()
endif()

# Instrumented plug-in modules can't link with the formats' --no-undefined (the sanitizer runtime
# lives in the executable that loads them), so an instrumented tree builds the test programs
# and fuzzers only: `quillmoor_instrumented` gathers every executable under tests/ except the
# host tests, which load the built formats, and the real-time guard's binaries, whose
# replacement of malloc and free fights the sanitizers' own.
# The end-to-end programs load the built formats too (through the render tool and the
# Standalone), and the CLAP tests load the built CLAP, so they run in the optimised tree as well,
# and so does the window test's host of its own, which only that test runs. The soak runs only in
# the optimised tree (it lays down hours of material), so its binary is not built here either.
set(QUILLMOOR_UNINSTRUMENTED_TESTS quillmoor_host_tests quillmoor_lv2_position_tests quillmoor_realtime_tests
    quillmoor_keeper_realtime_tests quillmoor_state_scan_tests quillmoor_audio_thread_abuse_tests
    quillmoor_e2e_tests quillmoor_window_tests quillmoor_gesture_probe quillmoor_clap_tests
    quillmoor_clap_realtime_tests quillmoor_soak_tests)

function(quillmoor_gather_instrumented dir)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE" AND NOT target IN_LIST QUILLMOOR_UNINSTRUMENTED_TESTS)
            add_dependencies(quillmoor_instrumented ${target})
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        quillmoor_gather_instrumented(${subdir})
    endforeach()
endfunction()

# JUCE's modules are the bulk of an instrumented tree's compile time; unoptimised they build in
# about half of it, and the project's own code keeps -O1.
function(quillmoor_compile_juce_unoptimised)
    target_compile_options(quillmoor_juce PRIVATE -O0)
endfunction()

if(QUILLMOOR_SANITIZERS OR QUILLMOOR_FUZZING)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quillmoor_compile_juce_unoptimised)
    add_custom_target(quillmoor_instrumented)
    cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL quillmoor_gather_instrumented ${CMAKE_SOURCE_DIR}/tests)
endif()
