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

    // Straight to the parameter: no gesture, and the attachment only hears about it afterwards.
    parameter->setValueNotifyingHost (next);
}
