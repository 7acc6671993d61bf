# The window: palette, look-and-feel, widgets and editor, with the embedded face.

# The face is taken from Debian's fonts-inter and staged under the resource name the code uses,
# next to the placeholder that lies in resources/.
set(QUILLMOOR_FONT_FILE "/usr/share/fonts/opentype/inter/Inter-Bold.otf"
    CACHE FILEPATH "Bold OpenType face embedded in the window (installed by fonts-inter)")

if(NOT EXISTS "${QUILLMOOR_FONT_FILE}")
    message(FATAL_ERROR "The window's face ${QUILLMOOR_FONT_FILE} is missing: install fonts-inter")
endif()

set(QUILLMOOR_RESOURCE_DIR "${CMAKE_CURRENT_BINARY_DIR}/resources")
configure_file("${QUILLMOOR_FONT_FILE}" "${QUILLMOOR_RESOURCE_DIR}/SF-Pro-Text-Bold.otf" COPYONLY)
configure_file("${CMAKE_CURRENT_SOURCE_DIR}/resources/.gitkeep" "${QUILLMOOR_RESOURCE_DIR}/.gitkeep" COPYONLY)

juce_add_binary_data(quillmoor_binary_data
    NAMESPACE BinaryData
    HEADER_NAME BinaryData.h
    SOURCES
        "${QUILLMOOR_RESOURCE_DIR}/SF-Pro-Text-Bold.otf"
        "${QUILLMOOR_RESOURCE_DIR}/.gitkeep")

# Linked into the shared plug-in modules as well.
set_target_properties(quillmoor_binary_data PROPERTIES POSITION_INDEPENDENT_CODE ON)

target_sources(Quillmoor PRIVATE
    source/PluginEditor.cpp
    source/ui/ButtonGesture.cpp
    source/ui/MidiMenu.cpp
    source/ui/FenwaterLookAndFeel.cpp
    source/ui/StatusLightButton.cpp
    source/ui/TextButtonWithStatusLight.cpp
    source/ui/SmallStatusLightButton.cpp
    source/ui/Knob.cpp
    source/ui/ToggleListButton.cpp
    source/ui/ToggleListButtonAttachment.cpp
    source/ui/MainPanelComponent.cpp
    source/ui/SettingsMenu.cpp
    source/ui/TimingMenu.cpp
    source/ui/LoopMenuEntries.cpp
    source/ui/MessageBanner.cpp
    source/ui/LoopDescription.cpp
    source/ui/LoopDisplay.cpp
    source/ui/LevelMeter.cpp
    source/ui/TopStrip.cpp
    source/ui/BottomStrip.cpp
    source/ui/WindowControl.cpp
    source/ui/StandaloneKeys.cpp)

target_link_libraries(Quillmoor PUBLIC quillmoor_binary_data)
