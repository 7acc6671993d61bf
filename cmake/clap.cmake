# The CLAP: the plug-in's shared code wrapped by the CLAP extensions for JUCE
# (free-audio/clap-juce-extensions at commit 51a9359, with the CLAP headers 1.2.7 and the CLAP
# helpers it pins). They come only from a local tarball or folder; nothing is downloaded. A
# checkout with ../shared/vendor/ beside it finds the project's shared tarball by itself.
set(QUILLMOOR_CLAP_EXTENSIONS "" CACHE PATH
    "The CLAP extensions for JUCE: a folder, or a tarball holding one folder (default: ../shared/vendor/clap-juce-extensions-51a9359.tar.gz)")

set(QUILLMOOR_CLAP_ID "org.fenwater.quillmoor")
set(QUILLMOOR_CLAP_BUILT 0 CACHE INTERNAL "Whether this tree builds the CLAP (read by the scripts)")

set(quillmoor_clap_source "${QUILLMOOR_CLAP_EXTENSIONS}")
if(NOT quillmoor_clap_source)
    set(quillmoor_clap_shared "${PROJECT_SOURCE_DIR}/../shared/vendor/clap-juce-extensions-51a9359.tar.gz")
    if(EXISTS "${quillmoor_clap_shared}")
        get_filename_component(quillmoor_clap_source "${quillmoor_clap_shared}" REALPATH)
    endif()
endif()

# Finds the extensions' folder (the one with their CMakeLists.txt and the CLAP headers in
# clap-libs/) in a folder or an unpacked tarball; sets quillmoor_clap_tree or why it failed.
function(quillmoor_find_clap_tree from)
    foreach(candidate "${from}" "${from}/clap-juce-extensions")
        if(EXISTS "${candidate}/include/clap-juce-extensions/clap-juce-extensions.h")
            if(NOT EXISTS "${candidate}/clap-libs/clap/include/clap/clap.h" OR
               NOT EXISTS "${candidate}/clap-libs/clap-helpers/include/clap/helpers/plugin.hh")
                set(quillmoor_clap_why "${candidate} lacks its submodules clap-libs/clap and clap-libs/clap-helpers" PARENT_SCOPE)
                return()
            endif()
            set(quillmoor_clap_tree "${candidate}" PARENT_SCOPE)
            return()
        endif()
    endforeach()
    set(quillmoor_clap_why "${from} holds no clap-juce-extensions folder" PARENT_SCOPE)
endfunction()

set(quillmoor_clap_tree "")
set(quillmoor_clap_why "")

if(NOT quillmoor_clap_source)
    set(quillmoor_clap_why "no clap-juce-extensions (set QUILLMOOR_CLAP_EXTENSIONS to its folder or tarball, see docs/building.md)")
elseif(NOT EXISTS "${quillmoor_clap_source}")
    set(quillmoor_clap_why "QUILLMOOR_CLAP_EXTENSIONS names ${quillmoor_clap_source}, which does not exist")
elseif(IS_DIRECTORY "${quillmoor_clap_source}")
    quillmoor_find_clap_tree("${quillmoor_clap_source}")
else()
    # Unpacked once into the build tree, and again only when the tarball changes.
    set(unpacked "${CMAKE_BINARY_DIR}/clap-juce-extensions-source")
    file(SHA256 "${quillmoor_clap_source}" tarball_hash)
    if(NOT EXISTS "${unpacked}/.unpacked-from" OR NOT EXISTS "${unpacked}/tree")
        set(stamp "")
    else()
        file(READ "${unpacked}/.unpacked-from" stamp)
    endif()
    if(NOT stamp STREQUAL tarball_hash)
        file(REMOVE_RECURSE "${unpacked}")
        file(ARCHIVE_EXTRACT INPUT "${quillmoor_clap_source}" DESTINATION "${unpacked}/tree")
        file(WRITE "${unpacked}/.unpacked-from" "${tarball_hash}")
    endif()
    quillmoor_find_clap_tree("${unpacked}/tree")
endif()

if(NOT quillmoor_clap_tree)
    message(STATUS "CLAP skipped: ${quillmoor_clap_why}")
    return()
endif()

message(STATUS "CLAP from ${quillmoor_clap_source}")
add_subdirectory("${quillmoor_clap_tree}" "${CMAKE_BINARY_DIR}/clap-juce-extensions" EXCLUDE_FROM_ALL)

# A looper is an audio effect that takes notes: hosts offer an "audio-effect" on an audio track,
# and hand it the track's notes through its note port. "delay" is the category hosts file
# loopers under; the ports are stereo.
clap_juce_extensions_plugin(TARGET Quillmoor
    CLAP_ID "${QUILLMOOR_CLAP_ID}"
    CLAP_FEATURES audio-effect delay stereo
    # A choice parameter's value in the host is its item's index, as in the LV2, so that saved
    # automation keeps its meaning when a choice gains items.
    CLAP_USE_JUCE_PARAMETER_RANGES DISCRETE)

# The CLAP's processor takes the CLAP's own events; the other formats make the plain one.
target_sources(Quillmoor_CLAP PRIVATE source/clap/ClapLooperProcessor.cpp source/clap/HeardParameters.cpp)
set_source_files_properties(source/clap/ClapLooperProcessor.cpp source/clap/HeardParameters.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-Wall;-Wextra;-Wshadow;-Wconversion;-Wsign-conversion>")

set(QUILLMOOR_CLAP_BUILT 1 CACHE INTERNAL "Whether this tree builds the CLAP (read by the scripts)")
