#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ToggleListButton.h"

#include <memory>

// Binds a ToggleListButton to a choice parameter both ways: a click advances the parameter to
// its next choice, and any change of the parameter moves the lit dot. An ID that the state does
// not hold leaves the attachment inert.
class ToggleListButtonAttachment final : private juce::Button::Listener
{
public:
    ToggleListButtonAttachment (juce::AudioProcessorValueTreeState& state, const juce::String& parameterID,
                                ToggleListButton& buttonToControl);
    ~ToggleListButtonAttachment() override;

private:
    void buttonClicked (juce::Button* clicked) override;

    ToggleListButton& button;
    juce::RangedAudioParameter* parameter = nullptr;
    std::unique_ptr<juce::ParameterAttachment> attachment;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleListButtonAttachment)
};
