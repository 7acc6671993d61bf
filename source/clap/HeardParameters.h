#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Parameters.h"

#include <array>
#include <atomic>
#include <functional>

namespace quillmoor
{

/** What the callback hears of the parameters where the host's parameter events reach it on their
    samples (the CLAP's): each parameter's own value, or the value of a host's event from the
    sample it arrived on, whichever came last.

    The audio thread takes a host's value at once, by setting it here, and the message thread
    hands it to the parameter from a timer, through the setter, which sets the parameter and
    tells its listeners without telling the host, which sent the value: setting a parameter takes
    the framework's listener locks, which the audio thread must not. A value the parameter takes
    from elsewhere (the window, a restore, the mute note's hand-off, a host's flush) is newer,
    and is heard from then on; the change the hand-off itself makes is no news, as what is heard
    may have moved on since. */
class HeardParameters final : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    /** Sets the parameter of that index to a plain value without telling the host. */
    using Setter = std::function<void (int parameterIndex, float value)>;

    /** Message thread: the parameters in parameter-table order, null for one not heard here;
        starts the timer. */
    explicit HeardParameters (const std::array<juce::RangedAudioParameter*, numParameters>& parameters);
    ~HeardParameters() override;

    /** The values the audio thread reads and sets, in parameter-table order: null for a parameter
        not heard here. Each holds a value in the parameter's own range, as the parameter would. */
    std::array<std::atomic<float>*, numParameters> values() noexcept;

    /** Message thread, before the audio thread runs. */
    void useSetter (Setter setter) { setParameter = std::move (setter); }

    /** Message thread: hands each value heard that its parameter does not hold to it; the timer
        calls it. */
    void forward();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

    std::array<juce::RangedAudioParameter*, numParameters> parameters;
    std::array<std::atomic<float>, numParameters> heard;
    // The parameter being handed its value, or -1, and that value.
    std::atomic<int> forwarding{ -1 };
    std::atomic<float> forwardedValue{ 0.0f };
    Setter setParameter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HeardParameters)
};

} // namespace quillmoor
