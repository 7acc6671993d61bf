# All JUCE modules are compiled exactly once, into this static library. The plug-in's shared
# code, every plug-in format, the tests and the tools link it instead of compiling JUCE again.
add_library(quillmoor_juce STATIC)

target_link_libraries(quillmoor_juce
    PRIVATE
        juce::juce_audio_utils
        juce::juce_dsp
    PUBLIC
        juce::juce_recommended_config_flags)

target_compile_definitions(quillmoor_juce
    PUBLIC
        JUCE_DISPLAY_SPLASH_SCREEN=0
        JUCE_USE_CURL=0
        JUCE_WEB_BROWSER=0
        # Debian ships JUCE without its bundled FLAC and Ogg Vorbis.
        JUCE_USE_FLAC=0
        JUCE_USE_OGGVORBIS=0
        JUCE_VST3_CAN_REPLACE_VST2=0
        # VST3 hands a plug-in MIDI controllers only as parameters that its MIDI mapping names:
        # JUCE's emulation adds them after the plug-in's own, not automatable, and turns their
        # changes back into controller events at their sample offsets.
        JUCE_VST3_EMULATE_MIDI_CC_WITH_PARAMETERS=1
        # The tools and host tests load the built plug-in through JUCE's own hosting.
        JUCE_PLUGINHOST_VST3=1
        JUCE_PLUGINHOST_LV2=1
        JUCE_JACK=1
        # JUCE names its JACK client after the plug-in only where the plug-in's defines are seen.
        JUCE_JACK_CLIENT_NAME="Quillmoor"
        JUCE_STRICT_REFCOUNTEDPOINTER=1
        $<$<BOOL:${QUILLMOOR_CHECKS}>:JUCE_LOG_ASSERTIONS=1>
        $<$<BOOL:${QUILLMOOR_CHECKS}>:JUCE_CHECK_MEMORY_LEAKS=1>
    INTERFACE
        $<TARGET_PROPERTY:quillmoor_juce,COMPILE_DEFINITIONS>)

# Re-export the modules' include paths and definitions without their sources.
target_include_directories(quillmoor_juce
    INTERFACE
        $<TARGET_PROPERTY:quillmoor_juce,INCLUDE_DIRECTORIES>)

set_target_properties(quillmoor_juce PROPERTIES
    POSITION_INDEPENDENT_CODE ON
    VISIBILITY_INLINES_HIDDEN ON
    C_VISIBILITY_PRESET hidden
    CXX_VISIBILITY_PRESET hidden)

# Debian's JUCE links the system's libpng and libjpeg, which targets that are not plug-in formats
# (tests, tools) need as well; JUCE 8 compiles its own copies into juce_graphics.
if(TARGET juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
    target_link_libraries(quillmoor_juce INTERFACE juce::pkgconfig_JUCE_IMG_LINUX_DEPS)
endif()

# A check tree may compile the framework at another optimisation level than its build type's,
# the project's own code keeping the build type's: the JUCE 8 stage takes -O1, where JUCE 8's
# modules are the largest part of the tree's compile time (scripts/stages.sh). The option is set
# on the modules' sources, whose options come after the -O3 of JUCE's recommended flags.
set(QUILLMOOR_JUCE_OPTIMISATION "" CACHE STRING "Optimisation option for JUCE's modules alone (empty: the build type's)")

function(quillmoor_optimise_juce_modules)
    set(seen "")
    get_target_property(queue quillmoor_juce LINK_LIBRARIES)
    while(queue)
        list(POP_FRONT queue link)
        if(NOT TARGET "${link}" OR link IN_LIST seen)
            continue()
        endif()
        list(APPEND seen "${link}")
        get_target_property(sources "${link}" INTERFACE_SOURCES)
        if(sources)
            set_source_files_properties(${sources} PROPERTIES COMPILE_OPTIONS "${QUILLMOOR_JUCE_OPTIMISATION}")
        endif()
        get_target_property(links "${link}" INTERFACE_LINK_LIBRARIES)
        if(links)
            list(APPEND queue ${links})
        endif()
    endwhile()
endfunction()

if(QUILLMOOR_JUCE_OPTIMISATION)
    cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL quillmoor_optimise_juce_modules)
endif()
