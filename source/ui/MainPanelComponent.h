#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Operations.h"
#include "ui/Knob.h"
#include "ui/TextButtonWithStatusLight.h"
#include "ui/ToggleListButton.h"
#include "ui/ToggleListButtonAttachment.h"

#include <array>
#include <memory>

// Every control of the window on a fixed 480 x 480 canvas: two rows of four operation buttons
// over four captioned columns (two mode tiles, two knobs). The editor scales it to the window
// and reaches the buttons directly.
class MainPanelComponent final : public juce::Component
{
public:
    explicit MainPanelComponent (juce::AudioProcessorValueTreeState& state);
    ~MainPanelComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    TextButtonWithStatusLight recordButton;
    TextButtonWithStatusLight overdubButton;
    TextButtonWithStatusLight multiplyButton;
    TextButtonWithStatusLight retrigButton;
    TextButtonWithStatusLight undoButton;
    TextButtonWithStatusLight redoButton;
    TextButtonWithStatusLight muteButton;
    TextButtonWithStatusLight resetButton;

    // The eight above in operation order, the order of the meters; null for an operation that
    // has no button on this panel.
    std::array<TextButtonWithStatusLight*, quillmoor::numOperations> operationButtons() noexcept;

    juce::Label feedbackLabel;
    Knob feedbackKnob;
    juce::Label levelLabel;
    Knob levelKnob;
    juce::Label triggerModeLabel;
    ToggleListButton triggerModeButton;
    juce::Label mixModeLabel;
    ToggleListButton mixModeButton;

    // Declared after the widgets so that they are destroyed first.
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> feedbackAttachment;
    std::unique_ptr<juce::AudioProcessorValueTreeState::SliderAttachment> levelAttachment;
    std::unique_ptr<ToggleListButtonAttachment> triggerModeAttachment;
    std::unique_ptr<ToggleListButtonAttachment> mixModeAttachment;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MainPanelComponent)
};
