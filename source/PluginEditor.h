#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "PluginProcessor.h"
#include "ui/FenwaterLookAndFeel.h"
#include "ui/LoopMenuEntries.h"
#include "ui/MainPanelComponent.h"
#include "ui/MessageBanner.h"

// The plug-in's window: the main panel on its fixed 480 x 480 canvas, scaled to a square window
// whose size the processor remembers. Buttons drive the operation parameters; the status lights
// follow the processor's meters at every vertical blank.
class LooperAudioProcessorEditor final : public juce::AudioProcessorEditor, public juce::FileDragAndDropTarget
{
public:
    explicit LooperAudioProcessorEditor (LooperAudioProcessor& p);
    ~LooperAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    // One frame of the status lights: each meter's level is taken (and cleared) exactly once.
    // The vertical blank calls it; public so that it can be driven without a display.
    void refreshStatusLights();

    // A WAV file dropped on the window comes in as a new layer; what goes wrong is shown.
    bool isInterestedInFileDrag (const juce::StringArray& files) override;
    void filesDropped (const juce::StringArray& files, int x, int y) override;

    // The settings menu's entries for keeping the loop (export, import and the setting).
    LoopMenuEntries loopMenuEntries;
    MessageBanner messageBanner;

private:
    void setOperationParameter (const juce::String& parameterID, const juce::Button& button);
    void flipMuteParameter (const juce::Button& button);

    LooperAudioProcessor& processorRef;
    juce::ComponentBoundsConstrainer boundsConstrainer;
    FenwaterLookAndFeel editorLookAndFeel;
    juce::VBlankAttachment vBlankAttachment;
    MainPanelComponent mainPanel;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessorEditor)
};
