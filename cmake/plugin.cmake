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

# Debian's JUCE does not carry the LV2URI argument into the manifest; the macro does.
target_compile_definitions(Quillmoor PUBLIC
    JucePlugin_LV2URI="${QUILLMOOR_LV2_URI}")

target_sources(Quillmoor PRIVATE
    source/PluginProcessor.cpp
    source/StateTextScan.cpp
    source/looper/PulseMeter.cpp)

target_include_directories(Quillmoor PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/source)

target_link_libraries(Quillmoor
    PUBLIC
        quillmoor_engine
        quillmoor_juce
    PRIVATE
        quillmoor_warnings)
