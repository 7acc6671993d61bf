#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "callback/FlipHandOff.h"

#include <atomic>

namespace quillmoor
{

/** The way the loop is asked to play: the "reverse" parameter as a block finds it (a MIDI press
    posted and not taken by the parameter yet included), turned over by each press of reverse's
    note or controller from its own sample. The press timing turns the engines to it, on the
    song's grid when quantize asks (see PressTiming).

    The presses of a block are posted for the parameter when the block ends, through the flip's
    hand-off, as the mute note's are. */
class ReverseFlip final
{
public:
    /** Message thread. */
    explicit ReverseFlip (juce::RangedAudioParameter* reverseParameter);

    /** Message thread, in prepareToPlay: the parameter's live value. */
    void prepare (const std::atomic<float>* parameterValue) noexcept { value = parameterValue; }

    /** Audio thread, at a block's start, after prepare. */
    void beginBlock() noexcept;

    /** Audio thread: a press of reverse's note or controller arrived. */
    void press() noexcept;

    /** Audio thread: the host moved the "reverse" parameter on this sample, which is taken as a
        block's start takes it: the presses so far are posted, and the direction comes afresh from
        what the parameter (or a post it has not taken yet) says. */
    void restart() noexcept;

    /** Whether the loop is asked to play backwards, as far as the presses arrived go. */
    bool asked() const noexcept { return backwards; }

    /** Audio thread, after the block: posts the direction for the parameter if the presses
        turned it over. */
    void endBlock() noexcept;

    /** The hand-off to the parameter, for the window's flip, a save and a restore. */
    FlipHandOff& handOff() noexcept { return parameterHandOff; }

private:
    FlipHandOff parameterHandOff;
    const std::atomic<float>* value = nullptr;
    bool backwards = false;
    bool turnedOver = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReverseFlip)
};

} // namespace quillmoor
