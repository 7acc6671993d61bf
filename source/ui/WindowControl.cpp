#include "ui/WindowControl.h"

std::unique_ptr<WindowControl> WindowControl::forParameter (WindowLink& link, const juce::String& parameterID)
{
    auto* parameter = link.parameterState().getParameter (parameterID);

    if (parameter == nullptr)
        return nullptr;

    const auto operation = link.operationOf (parameterID);

    if (parameterID == quillmoor::idOf (quillmoor::Parameter::reverse) && operation)
        return std::make_unique<WindowControl> (link, *parameter, Kind::reverseFlip, operation);

    if (dynamic_cast<juce::AudioParameterChoice*> (parameter) != nullptr)
        return std::make_unique<WindowControl> (link, *parameter, Kind::choiceStep, operation);

    if (!operation)
        return nullptr;

    const auto kind =
        parameterID == quillmoor::idOf (quillmoor::Parameter::mute) ? Kind::muteFlip : Kind::momentary;
    return std::make_unique<WindowControl> (link, *parameter, kind, operation);
}

WindowControl::WindowControl (WindowLink& windowLink, juce::RangedAudioParameter& parameter, Kind kind,
                              std::optional<std::size_t> operation)
    : link (windowLink), controlled (parameter), controlKind (kind), op (operation), gesture (&parameter)
{
}

int WindowControl::choiceIndex() const
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&controlled))
        return choice->getIndex();

    return 0;
}

void WindowControl::set (bool down)
{
    const auto pressed = down && !isDown;
    isDown = down;

    switch (controlKind)
    {
        case Kind::momentary:
            // The hand-off first: once the audio thread sees the parameter at 1, it sees the press too.
            link.pressFromWindow (*op, down);
            gesture.follow (down);
            return;

        case Kind::muteFlip:
            // The flip turns over the mute being heard, a mute note's that the parameter has not
            // taken yet too, and passes it on inside the gesture.
            if (pressed)
                gesture.complete ([this] (juce::RangedAudioParameter&) { link.flipMute(); });
            return;

        case Kind::reverseFlip:
            if (pressed)
                gesture.complete ([this] (juce::RangedAudioParameter&) { link.flipReverse(); });
            return;

        case Kind::choiceStep:
            if (pressed)
            {
                auto* choice = dynamic_cast<juce::AudioParameterChoice*> (&controlled);
                const auto count = choice->choices.size();
                const auto next = (choice->getIndex() + 1) % juce::jmax (1, count);

                // A one-choice parameter has nowhere to go: the host hears nothing.
                if (next != choice->getIndex())
                    gesture.complete (
                        [choice, next] (juce::RangedAudioParameter&) {
                            choice->setValueNotifyingHost (choice->convertTo0to1 (static_cast<float> (next)));
                        });
            }
            return;
    }
}
