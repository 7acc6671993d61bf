#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "handoff/SharedValue.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmoor
{

/** Passes the value of a flip ("mute", "reverse", "speed") that its MIDI note turns over on the
    audio thread to its parameter. Setting a parameter takes the framework's listener locks, which
    the audio thread must not, so the audio thread posts the value and the message thread sets the
    parameter from a timer. A thread that needs the value in use before then (a save) reads the
    post. The value goes from 0 to 1 (mute's) or is a choice's index (reverse's, speed's); a press
    turns it by the flip's rule: by default a value below the middle into 1, any other into 0.

    The post counts its changes and the restores that ended, so that a toggle of the audio
    thread lands only on the post it read: after a change by the message thread it turns over
    what is there now, and after the end of a restore it is dropped, as it was made from a value
    that the restore replaced. */
class FlipHandOff final : private juce::Timer
{
public:
    /** How a press turns the value. */
    using Turn = float (*) (float value) noexcept;

    /** Message thread; starts the timer. `highest`: the value's top (a choice's last index). */
    explicit FlipHandOff (juce::RangedAudioParameter* flipParameter, Turn turnRule = &FlipHandOff::turnedOver,
                          float highest = 1.0f);
    ~FlipHandOff() override;

    /** Audio thread: the value a block starts from. A posted value stands for the parameter until
        the parameter has taken it; reading the post first never sees the parameter behind it.
        A parameter value that is not finite is ignored and one outside 0 to the highest
        clamped. */
    float blockValue (const std::atomic<float>& parameterValue) noexcept;

    /** The value that a press of the flip's note turns `value` into. */
    static float turnedOver (float value) noexcept { return value < 0.5f ? 1.0f : 0.0f; }

    /** Audio thread, after blockValue in the same block: posts the block's value turned over, as
        the flip's note turns it. A post or a click that came after blockValue is turned over instead, and
        a restore that came after it drops the toggle. */
    void postToggle (const std::atomic<float>& parameterValue) noexcept { postTurns (parameterValue, 1); }

    /** As postToggle, for `turns` presses, each turning the value by the flip's rule. */
    void postTurns (const std::atomic<float>& parameterValue, int turns) noexcept;

    /** Message thread: sets the parameter to the posted value, if any. A timer calls it. */
    void forward();

    /** Any thread: the value posted and not yet passed on, which the audio thread is using in
        place of the parameter's; nothing while none is pending. */
    std::optional<float> posted() const noexcept;

    /** Message thread: the window's button sets the parameter to 1 minus the value in use, which
        is a posted value while there is one, and passes it on at once. */
    void flipFromWindow();

    /** Any thread but the audio thread: runs replaceState, which sets the parameter from a saved
        state, so that its value wins over every toggle not yet passed on and every toggle made
        from a value the audio thread read before replaceState returned. Nothing is passed on
        while it runs. */
    template <typename ReplaceState>
    void restore (ReplaceState&& replaceState)
    {
        beginRestore();
        replaceState();
        endRestore();
    }

private:
    // A posted value, below 0 while nothing is pending. Each count wraps round; it would take
    // 65,536 changes between the audio thread's read and its post to fool it.
    struct alignas (8) Post
    {
        std::uint16_t restores;
        std::uint16_t changes;
        float value;
    };

    static constexpr float nothingPosted = -1.0f;

    // The value a block uses after reading `seen`: the post, else the parameter as taken.
    float heardFrom (const Post& seen, const std::atomic<float>& parameterValue) const noexcept;
    void beginRestore() noexcept;
    void endRestore() noexcept;
    void timerCallback() override;
    float turned (float value, int turns) const noexcept;

    juce::RangedAudioParameter* parameter;
    Turn turn;
    float top;

    SharedValue<Post> post{ Post{ 0, 0, nothingPosted } };
    SharedValue<int> restoresRunning{ 0 };

    // The audio thread's own: what blockValue saw, and the value the last block started from.
    Post seenByBlock{ 0, 0, nothingPosted };
    float lastBlockValue = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FlipHandOff)
};

} // namespace quillmoor
