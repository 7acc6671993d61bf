#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

namespace quillmoor
{

/** Passes the mute value that the mute note toggles on the audio thread to the "mute" parameter.
    Setting a parameter takes the framework's listener locks, which the audio thread must not, so
    the audio thread posts the value and the message thread sets the parameter, from a timer or
    from whoever needs it up to date at once. */
class MuteNoteHandOff final : private juce::Timer
{
public:
    /** Message thread; starts the timer. */
    explicit MuteNoteHandOff (juce::RangedAudioParameter* muteParameter);
    ~MuteNoteHandOff() override;

    /** Audio thread: the mute a block starts from. A posted value stands for the parameter until
        the parameter has taken it; reading the post first never sees the parameter behind it. */
    float blockMute (const std::atomic<float>& parameterValue) const noexcept;

    /** Audio thread. */
    void post (float mute) noexcept;

    /** Message thread: sets the parameter to the posted value, if any. */
    void forward();

    /** Message thread: drops a posted value, as a restored state wins over it. */
    void cancel() noexcept;

private:
    void timerCallback() override;

    juce::RangedAudioParameter* parameter;

    // Below 0 while nothing is pending.
    std::atomic<float> pending{ -1.0f };

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MuteNoteHandOff)
};

} // namespace quillmoor
