#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"
#include "ui/ButtonGesture.h"
#include "ui/FenwaterLookAndFeel.h"
#include "ui/MainPanelComponent.h"

// The plug-in's window: the main panel on its fixed 480 x 480 canvas, scaled to a square window
// whose size the processor remembers. Buttons drive the operation parameters; the status lights
// follow the processor's meters at every vertical blank.
class LooperAudioProcessorEditor final : public juce::AudioProcessorEditor
{
public:
    explicit LooperAudioProcessorEditor (LooperAudioProcessor& p);
    ~LooperAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One frame of the status lights: each meter's level is taken (and cleared) exactly once.
    // The vertical blank calls it; public so that it can be driven without a display.
    void refreshStatusLights();

private:
    void setOperationParameter (size_t operation, const juce::Button& button);
    void flipMuteParameter (const juce::Button& button);

    LooperAudioProcessor& processorRef;
    juce::ComponentBoundsConstrainer boundsConstrainer;
    FenwaterLookAndFeel editorLookAndFeel;
    juce::VBlankAttachment vBlankAttachment;
    // What the host is told of each operation button, in operation order; they outlive the
    // buttons.
    std::array<ButtonGesture, quillmoor::numOperations> buttonGestures;
    MainPanelComponent mainPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessorEditor)
};
