#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

/** What the host is told while a window button moves its parameter: every value written lies
    inside a change gesture, so that a host recording automation in touch mode records the
    press, and nothing is written that would not change the value. */
class ButtonGesture final
{
public:
    explicit ButtonGesture (juce::RangedAudioParameter* parameterToMove) noexcept;

    /** Ends a gesture still open, as when the window closes under a held button. */
    ~ButtonGesture();

    /** False when the state holds no such parameter: then the button does nothing. */
    bool hasParameter() const noexcept { return parameter != nullptr; }

    /** A momentary button: down holds the parameter at 1 inside a gesture begun when it went
        down and ended when it came up. A 0 written while no gesture is open (the button
        hovered while the host held the parameter at 1) is a gesture of its own. */
    void follow (bool down);

    /** A change the button makes at once, such as mute's flip, as one complete gesture. */
    template <typename Change>
    void complete (Change&& change)
    {
        if (parameter == nullptr)
            return;

        parameter->beginChangeGesture();
        change (*parameter);
        parameter->endChangeGesture();
    }

private:
    juce::RangedAudioParameter* parameter;
    bool open = false;

    JUCE_DECLARE_NON_COPYABLE (ButtonGesture)
};
