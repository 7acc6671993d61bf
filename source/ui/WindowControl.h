#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ui/ButtonGesture.h"
#include "ui/WindowLink.h"

#include <memory>
#include <optional>

/** What one of the window's operation buttons (or the Standalone's key for it) does to its
    parameter, decided by the parameter:

    - an operation's 0-to-1 control is momentary: held at 1 while down, each press and release
      handed to the audio thread before the parameter moves, so that none is lost;
    - "mute" flips the mute being heard on each press (WindowLink::flipMute), and "reverse" the
      direction asked (WindowLink::flipReverse), a note's not yet passed to the parameter among
      them;
    - any other choice parameter steps to its next choice on each press, wrapping round, as one
      complete gesture.

    Every value lies inside a gesture (ButtonGesture). A parameter of none of these shapes gets
    no control, and so no button. */
class WindowControl final
{
public:
    enum class Kind
    {
        momentary,
        muteFlip,
        reverseFlip,
        choiceStep
    };

    /** The control of the parameter with this ID, or null when the window has none for it. */
    static std::unique_ptr<WindowControl> forParameter (WindowLink& link, const juce::String& parameterID);

    WindowControl (WindowLink& link, juce::RangedAudioParameter& parameter, Kind kind,
                   std::optional<std::size_t> operation);

    /** The button's (or key's) state: down while held. Called on every change of the button's
        state, hovering too: a momentary control follows each, the others act when it goes down. */
    void set (bool down);

    Kind kind() const noexcept { return controlKind; }
    std::optional<std::size_t> operation() const noexcept { return op; }
    juce::RangedAudioParameter& parameter() const noexcept { return controlled; }

    /** A choice's index now, from 0. */
    int choiceIndex() const;

private:
    WindowLink& link;
    juce::RangedAudioParameter& controlled;
    const Kind controlKind;
    const std::optional<std::size_t> op;
    ButtonGesture gesture;
    bool isDown = false;

    JUCE_DECLARE_NON_COPYABLE (WindowControl)
};
