#include "ui/ToggleListButtonAttachment.h"

ToggleListButtonAttachment::ToggleListButtonAttachment (juce::AudioProcessorValueTreeState& state,
                                                        const juce::String& parameterID,
                                                        ToggleListButton& buttonToControl)
    : button (buttonToControl)
{
    parameter = state.getParameter (parameterID);

    if (parameter == nullptr)
        return;

    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
    {
        button.setItems (choice->choices);
        button.setSelectedIndex (choice->getIndex());
    }

    // The value handed over is ignored: the index is read back from the parameter itself.
    attachment = std::make_unique<juce::ParameterAttachment> (
        *parameter,
        [this] (float)
        {
            if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter))
                button.setSelectedIndex (choice->getIndex());
        },
        state.undoManager);

    button.addListener (this);
}

ToggleListButtonAttachment::~ToggleListButtonAttachment()
{
    button.removeListener (this);
    attachment.reset();
}

void ToggleListButtonAttachment::buttonClicked (juce::Button* clicked)
{
    if (parameter == nullptr || clicked != &button)
        return;

    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameter);

    if (choice == nullptr)
        return;

    const auto count = choice->choices.size();

    if (count <= 0)
        return;

    const auto next =
        count == 1 ? 0.0f
                   : static_cast<float> ((choice->getIndex() + 1) % count) / static_cast<float> (count - 1);

    // One complete gesture, written only if it changes the choice (a one-choice tile's click
    // does not); the attachment hears about it afterwards and moves the dot.
    attachment->setValueAsCompleteGesture (parameter->convertFrom0to1 (next));
}
