#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "callback/FlipHandOff.h"

#include <atomic>

namespace quillmoor
{

/** The speed the loop is asked to play at: the "speed" parameter's item (0 "Half", 1 "Normal",
    2 "Double") as a block finds it (a MIDI press posted and not taken by the parameter yet
    included), turned by each press of speed's note or controller from its own sample: from
    Normal to Half, and from Half or Double back to Normal, as a half-speed switch does. The
    press timing hands the engines the speed asked, on the song's grid when quantize asks (see
    PressTiming).

    The presses of a block are posted for the parameter when the block ends, through the flip's
    hand-off, as the mute note's are. */
class SpeedFlip final
{
public:
    static constexpr int half = 0;
    static constexpr int normal = 1;
    static constexpr int twice = 2;

    /** Message thread. */
    explicit SpeedFlip (juce::RangedAudioParameter* speedParameter);

    /** Message thread, in prepareToPlay: the parameter's live value. */
    void prepare (const std::atomic<float>* parameterValue) noexcept { value = parameterValue; }

    /** Audio thread, at a block's start, after prepare. */
    void beginBlock() noexcept;

    /** Audio thread: a press of speed's note or controller arrived. */
    void press() noexcept;

    /** Audio thread: the host moved the "speed" parameter on this sample, which is taken as a
        block's start takes it: the presses so far are posted, and the speed comes afresh from
        what the parameter (or a post it has not taken yet) says. */
    void restart() noexcept;

    /** The item asked for, as far as the presses arrived go. */
    int asked() const noexcept { return item; }

    /** Audio thread, after the block: posts the speed for the parameter if the presses changed
        it. */
    void endBlock() noexcept;

    /** The hand-off to the parameter, for a save and a restore. */
    FlipHandOff& handOff() noexcept { return parameterHandOff; }

    /** What a press turns an item into. */
    static float turned (float item) noexcept;

private:
    FlipHandOff parameterHandOff;
    const std::atomic<float>* value = nullptr;
    int item = normal;
    int startItem = normal;
    int presses = 0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SpeedFlip)
};

} // namespace quillmoor
