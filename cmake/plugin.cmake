# The plug-in: one shared-code library (the processor, the editor and the window's widgets)
# linked by every format.
set(QUILLMOOR_FORMATS VST3 LV2 Standalone)
if(APPLE)
    list(APPEND QUILLMOOR_FORMATS AU)
endif()

set(QUILLMOOR_LV2_URI "https://fenwater.example/plugins/quillmoor")

juce_add_plugin(Quillmoor
    PRODUCT_NAME "Quillmoor"
    COMPANY_NAME "Fenwater"
    COMPANY_WEBSITE "https://fenwater.example"
    BUNDLE_ID "org.fenwater.quillmoor"
    DESCRIPTION "Live audio looper"
    PLUGIN_MANUFACTURER_CODE Fnwt
    PLUGIN_CODE Qlmr
    IS_SYNTH TRUE
    NEEDS_MIDI_INPUT TRUE
    NEEDS_MIDI_OUTPUT FALSE
    IS_MIDI_EFFECT FALSE
    EDITOR_WANTS_KEYBOARD_FOCUS FALSE
    COPY_PLUGIN_AFTER_BUILD FALSE
    AU_MAIN_TYPE kAudioUnitType_MusicDevice
    AU_EXPORT_PREFIX Fenwater_QuillmoorAU
    VST3_CATEGORIES Instrument Sampler
    LV2URI "${QUILLMOOR_LV2_URI}"
    FORMATS ${QUILLMOOR_FORMATS})

# JUCE 8 links the whole plug-in client module into the shared code, and with it every module's
# sources, which would compile JUCE a second time there, with the plug-in's definitions, next to
# quillmoor_juce's copy (JUCE 7 links only the client's utilities). The modules come from
# quillmoor_juce alone, as on JUCE 7.
foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
    get_target_property(quillmoor_shared_links Quillmoor ${property})
    if(quillmoor_shared_links)
        list(REMOVE_ITEM quillmoor_shared_links juce::juce_audio_plugin_client "$<LINK_ONLY:juce::juce_audio_plugin_client>")
        set_property(TARGET Quillmoor PROPERTY ${property} "${quillmoor_shared_links}")
    endif()
endforeach()

# Debian's JUCE does not carry the LV2URI argument into the manifest; the macro does.
target_compile_definitions(Quillmoor PUBLIC
    JucePlugin_LV2URI="${QUILLMOOR_LV2_URI}")

target_sources(Quillmoor PRIVATE
    source/PluginProcessor.cpp
    source/callback/NoteInput.cpp
    source/callback/Timeline.cpp
    source/callback/ParameterInput.cpp
    source/midi/MidiBindings.cpp
    source/midi/ControllerInput.cpp
    source/midi/MidiLearn.cpp
    source/midi/MidiSettings.cpp
    source/midi/ControllerGains.cpp
    source/callback/FlipHandOff.cpp
    source/callback/ReverseFlip.cpp
    source/callback/SpeedFlip.cpp
    source/callback/ControlLatches.cpp
    source/callback/PressTiming.cpp
    source/callback/InputHistory.cpp
    source/callback/LoopCapture.cpp
    source/callback/InputGuard.cpp
    source/callback/SpanMixer.cpp
    source/callback/SongLock.cpp
    source/callback/MeterFeed.cpp
    source/callback/DisplayFeed.cpp
    source/state/StateBlock.cpp
    source/state/StateTextScan.cpp
    source/keeper/LoopAudioFile.cpp
    source/state/LoopChunk.cpp
    source/state/SongChunk.cpp
    source/keeper/LoopKeeper.cpp
    source/keeper/LoopResampler.cpp
    source/looper/PulseMeter.cpp
    source/standalone/DeviceChoice.cpp
    source/standalone/QuietJack.cpp)

# Loops brought to another sample rate go through libsamplerate's best sinc converter; a build
# without the library (other systems) falls back to JUCE's windowed-sinc interpolator.
find_package(PkgConfig REQUIRED)
pkg_check_modules(QUILLMOOR_SAMPLERATE IMPORTED_TARGET samplerate)
if(QUILLMOOR_SAMPLERATE_FOUND)
    target_link_libraries(Quillmoor PRIVATE PkgConfig::QUILLMOOR_SAMPLERATE)
    target_compile_definitions(Quillmoor PRIVATE QUILLMOOR_HAS_LIBSAMPLERATE=1)
else()
    message(STATUS "libsamplerate not found: loops are resampled with JUCE's windowed-sinc interpolator")
endif()

target_include_directories(Quillmoor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/source)

# The parameter table alone (source/Parameters.h, plain C++), for tools that host the built
# plug-in without linking its code.
add_library(quillmoor_parameters INTERFACE)
target_include_directories(quillmoor_parameters INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/source)

# The state block's chunks carry a CRC-32: Debian's zlib computes it.
pkg_check_modules(QUILLMOOR_ZLIB REQUIRED IMPORTED_TARGET zlib)

target_link_libraries(Quillmoor
    PUBLIC
        quillmoor_engine
        quillmoor_timing
        quillmoor_juce
        quillmoor_wav
    PRIVATE
        quillmoor_warnings
        PkgConfig::QUILLMOOR_ZLIB)

# Each format but the CLAP (cmake/clap.cmake) makes the plain processor.
foreach(format IN LISTS QUILLMOOR_FORMATS)
    target_sources(Quillmoor_${format} PRIVATE source/PluginFactory.cpp)
endforeach()

# The Standalone is an application of the project's own: it hears the input and opens the MIDI
# inputs from the first start.
target_sources(Quillmoor_Standalone PRIVATE source/StandaloneApp.cpp)
target_compile_definitions(Quillmoor_Standalone PRIVATE JUCE_USE_CUSTOM_PLUGIN_STANDALONE_APP=1)
set_source_files_properties(source/StandaloneApp.cpp PROPERTIES
    COMPILE_OPTIONS "$<$<CXX_COMPILER_ID:GNU,Clang>:-Wall;-Wextra;-Wshadow;-Wconversion;-Wsign-conversion>")
