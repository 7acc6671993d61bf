#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "handoff/SharedValue.h"

#include <atomic>
#include <cstdint>
#include <optional>

namespace quillmoor
{

/** Passes the mute value that the mute note toggles on the audio thread to the "mute" parameter.
    Setting a parameter takes the framework's listener locks, which the audio thread must not, so
    the audio thread posts the value and the message thread sets the parameter from a timer. A
    thread that needs the mute being heard before then (a save) reads the post.

    The post counts its changes and the restores that ended, so that a toggle of the audio
    thread lands only on the post it read: after a change by the message thread it turns over
    what is there now, and after the end of a restore it is dropped, as it was made from a value
    that the restore replaced. */
class MuteNoteHandOff final : private juce::Timer
{
public:
    /** Message thread; starts the timer. */
    explicit MuteNoteHandOff (juce::RangedAudioParameter* muteParameter);
    ~MuteNoteHandOff() override;

    /** Audio thread: the mute a block starts from. A posted value stands for the parameter until
        the parameter has taken it; reading the post first never sees the parameter behind it.
        A parameter value that is not finite is ignored and one outside 0 to 1 clamped. */
    float blockMute (const std::atomic<float>& parameterValue) noexcept;

    /** The mute that a press of the mute note turns `mute` into. */
    static float turnedOver (float mute) noexcept { return mute < 0.5f ? 1.0f : 0.0f; }

    /** Audio thread, after blockMute in the same block: posts the block's mute turned over, as a
        mute note turns it. A post or a click that came after blockMute is turned over instead, and
        a restore that came after it drops the toggle. */
    void postToggle (const std::atomic<float>& parameterValue) noexcept;

    /** Message thread: sets the parameter to the posted value, if any. A timer calls it. */
    void forward();

    /** Any thread: the mute posted and not yet passed on, which the audio thread is hearing in
        place of the parameter's value; nothing while none is pending. */
    std::optional<float> posted() const noexcept;

    /** Message thread: the window's mute button sets the parameter to 1 minus the mute being
        heard, which is a posted value while there is one, and passes it on at once. */
    void flipFromWindow();

    /** Any thread but the audio thread: runs replaceState, which sets the parameter from a saved
        state, so that its value wins over every toggle not yet passed on and every toggle made
        from a mute the audio thread read before replaceState returned. Nothing is passed on
        while it runs. */
    template <typename ReplaceState>
    void restore (ReplaceState&& replaceState)
    {
        beginRestore();
        replaceState();
        endRestore();
    }

private:
    // A posted mute, below 0 while nothing is pending. Each count wraps round; it would take
    // 65,536 changes between the audio thread's read and its post to fool it.
    struct alignas (8) Post
    {
        std::uint16_t restores;
        std::uint16_t changes;
        float mute;
    };

    static constexpr float nothingPosted = -1.0f;

    // The mute a block hears after reading `seen`: the post, else the parameter as taken.
    float heardFrom (const Post& seen, const std::atomic<float>& parameterValue) const noexcept;
    void beginRestore() noexcept;
    void endRestore() noexcept;
    void timerCallback() override;

    juce::RangedAudioParameter* parameter;

    SharedValue<Post> post{ Post{ 0, 0, nothingPosted } };
    SharedValue<int> restoresRunning{ 0 };

    // The audio thread's own: what blockMute saw, and the mute the last block started from.
    Post seenByBlock{ 0, 0, nothingPosted };
    float lastBlockMute = 0.0f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteNoteHandOff)
};

} // namespace quillmoor
