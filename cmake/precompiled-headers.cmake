# The framework's headers are most of what each of the project's JUCE files compiles. They are
# parsed once per build tree into precompiled headers: one for the plug-in's shared code, and one
# that every test binary linking quillmoor_juce_test_main reuses, wherever its folder is (the
# binaries are found once the whole tree is configured, so new tests get it too). A test binary
# whose flags could differ from the header's (options or definitions of its own, or a library
# that brings some) compiles as before, without it.
#
# The headers hold only JUCE's modules and GoogleTest, never the project's own headers: editing
# those rebuilds what includes them and no more. Each compiled file sees the framework's headers
# first; JUCE's own sources, which may set options before their includes, never use them.
option(QUILLMOOR_PRECOMPILED_HEADERS "Compile the framework's headers once for the plug-in's code and once for the tests" ON)

if(NOT QUILLMOOR_PRECOMPILED_HEADERS OR NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
    return()
endif()

set(QUILLMOOR_JUCE_HEADERS
    <juce_audio_processors/juce_audio_processors.h>
    <juce_audio_formats/juce_audio_formats.h>
    <juce_audio_devices/juce_audio_devices.h>
    <juce_dsp/juce_dsp.h>)

# Clang writes the times of the headers into a precompiled header, so a copy that ccache kept
# would not match the headers of a new tree: ccache caches one only without them.
set(QUILLMOOR_PCH_OPTIONS "")
if(CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    set(QUILLMOOR_PCH_OPTIONS "SHELL:-Xclang -fno-pch-timestamp")
endif()

# The plug-in's shared code, but for the sources that are not the project's.
target_precompile_headers(Quillmoor PRIVATE ${QUILLMOOR_JUCE_HEADERS})
target_compile_options(Quillmoor PRIVATE ${QUILLMOOR_PCH_OPTIONS})

function(quillmoor_keep_framework_sources_plain)
    get_target_property(sources Quillmoor SOURCES)
    if(TARGET juce::juce_audio_plugin_client_utils)
        get_target_property(utils juce::juce_audio_plugin_client_utils INTERFACE_SOURCES)
        list(APPEND sources ${utils})
    endif()
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${PROJECT_SOURCE_DIR}")
        string(FIND "${path}" "${PROJECT_SOURCE_DIR}/source/" at)
        if(NOT at EQUAL 0)
            set_source_files_properties("${source}" PROPERTIES SKIP_PRECOMPILE_HEADERS ON)
        endif()
    endforeach()
endfunction()

# The targets a target links, and theirs in turn (through what each passes on to its users).
function(quillmoor_link_closure target out)
    set(seen "")
    set(queue "${target}")
    set(first TRUE)
    while(queue)
        list(POP_FRONT queue current)
        if(first)
            get_target_property(links ${current} LINK_LIBRARIES)
            set(first FALSE)
        else()
            get_target_property(links ${current} INTERFACE_LINK_LIBRARIES)
        endif()
        if(NOT links)
            continue()
        endif()
        foreach(link IN LISTS links)
            string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" link "${link}")
            if(TARGET "${link}")
                get_target_property(aliased "${link}" ALIASED_TARGET)
                if(aliased)
                    set(link "${aliased}")
                endif()
                if(NOT link IN_LIST seen)
                    list(APPEND seen "${link}")
                    list(APPEND queue "${link}")
                endif()
            endif()
        endforeach()
    endwhile()
    set(${out} "${seen}" PARENT_SCOPE)
endfunction()

# Whether a test binary compiles with exactly the header's flags, but for definitions of the
# project's own (QUILLMOOR_...), which no framework header reads.
function(quillmoor_can_share_test_headers target owner_closure out)
    set(${out} FALSE PARENT_SCOPE)
    get_target_property(headers ${target} PRECOMPILE_HEADERS)
    get_target_property(reused ${target} PRECOMPILE_HEADERS_REUSE_FROM)
    if(headers OR reused)
        return()
    endif()
    foreach(property COMPILE_OPTIONS CXX_STANDARD CXX_EXTENSIONS)
        get_target_property(mine ${target} ${property})
        get_target_property(theirs quillmoor_juce_test_headers ${property})
        foreach(value mine theirs)
            if(NOT ${value})
                set(${value} "")
            endif()
        endforeach()
        if(property STREQUAL "COMPILE_OPTIONS")
            list(REMOVE_ITEM theirs ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${QUILLMOOR_PCH_OPTIONS})
        endif()
        if(NOT "${mine}" STREQUAL "${theirs}")
            return()
        endif()
    endforeach()
    get_target_property(definitions ${target} COMPILE_DEFINITIONS)
    if(definitions)
        foreach(definition IN LISTS definitions)
            if(NOT definition MATCHES "^QUILLMOOR_[A-Za-z0-9_]*(=.*)?$")
                return()
            endif()
        endforeach()
    endif()
    quillmoor_link_closure(${target} closure)
    if(NOT quillmoor_juce_test_main IN_LIST closure)
        return()
    endif()
    foreach(link IN LISTS closure)
        if(link IN_LIST owner_closure)
            continue()
        endif()
        foreach(property INTERFACE_COMPILE_OPTIONS INTERFACE_COMPILE_DEFINITIONS INTERFACE_COMPILE_FEATURES
                INTERFACE_POSITION_INDEPENDENT_CODE)
            get_target_property(value ${link} ${property})
            if(value)
                return()
            endif()
        endforeach()
    endforeach()
    set(${out} TRUE PARENT_SCOPE)
endfunction()

# Such a binary's test files are compiled together, a few to a file (a unity build): most of what
# each costs is the header's load and the code of the framework's inline functions it uses, paid
# once per batch instead of once per file. The helpers in a test file's anonymous namespace must
# therefore have names that the binary's other test files don't use. The tests' support sources
# (the real-time guard replaces the allocation functions) stay files of their own.
option(QUILLMOOR_UNITY_TESTS "Compile the test files of each JUCE test binary together, a few to a file" ON)

function(quillmoor_compile_test_files_together target)
    if(NOT QUILLMOOR_UNITY_TESTS)
        return()
    endif()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
    get_target_property(dir ${target} SOURCE_DIR)
    get_target_property(sources ${target} SOURCES)
    foreach(source IN LISTS sources)
        get_filename_component(path "${source}" ABSOLUTE BASE_DIR "${dir}")
        string(FIND "${path}" "${PROJECT_SOURCE_DIR}/tests/support/" at)
        if(at EQUAL 0)
            set_source_files_properties("${path}" TARGET_DIRECTORY ${target} PROPERTIES SKIP_UNITY_BUILD_INCLUSION ON)
        endif()
    endforeach()
endfunction()

function(quillmoor_share_test_headers dir owner_closure)
    get_property(targets DIRECTORY ${dir} PROPERTY BUILDSYSTEM_TARGETS)
    foreach(target IN LISTS targets)
        get_target_property(type ${target} TYPE)
        if(type STREQUAL "EXECUTABLE")
            quillmoor_can_share_test_headers(${target} "${owner_closure}" shares)
            if(shares)
                target_precompile_headers(${target} REUSE_FROM quillmoor_juce_test_headers)
                quillmoor_compile_test_files_together(${target})
            endif()
        endif()
    endforeach()
    get_property(subdirs DIRECTORY ${dir} PROPERTY SUBDIRECTORIES)
    foreach(subdir IN LISTS subdirs)
        quillmoor_share_test_headers(${subdir} "${owner_closure}")
    endforeach()
endfunction()

# The tests' header has a target of its own: an object library (no link step for the tests to
# wait on), compiled with what the test binaries compile with. Executables compile with the PIE
# flag and a library takes the PIC one, which a compiler won't mix in one precompiled header, so
# the PIE flag comes last and wins.
function(quillmoor_precompile_test_headers)
    if(NOT TARGET quillmoor_juce_test_main)
        return()
    endif()
    set(anchor "${PROJECT_BINARY_DIR}/quillmoor_juce_test_headers.cpp")
    file(CONFIGURE OUTPUT "${anchor}" CONTENT "// Compiled only to make the tests' precompiled header.\n")
    add_library(quillmoor_juce_test_headers OBJECT "${anchor}")
    target_link_libraries(quillmoor_juce_test_headers PRIVATE quillmoor_juce_test_main quillmoor_warnings)
    target_compile_options(quillmoor_juce_test_headers PRIVATE ${CMAKE_CXX_COMPILE_OPTIONS_PIE} ${QUILLMOOR_PCH_OPTIONS})
    target_precompile_headers(quillmoor_juce_test_headers PRIVATE ${QUILLMOOR_JUCE_HEADERS} <gtest/gtest.h>)

    quillmoor_link_closure(quillmoor_juce_test_headers owner_closure)
    quillmoor_share_test_headers(${PROJECT_SOURCE_DIR}/tests "${owner_closure}")
endfunction()

cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quillmoor_keep_framework_sources_plain)
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quillmoor_precompile_test_headers)
