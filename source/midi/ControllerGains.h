#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <functional>

namespace quillmoor
{

/** Feedback and level as the callback hears them: each parameter's value, or a controller's
    value from the sample it arrives on, whichever came last. The audio thread reads these in
    place of the parameters' own values.

    A controller's value is taken by the audio thread at once and handed to its parameter by the
    message thread, so that the window, the host and the saved state follow; setting a parameter
    takes the framework's locks, which the audio thread must not. A value the parameter received
    meanwhile (automation, the knob, a restore) is newer, and the hand-off then gives way.

    Where the host's automation reaches the audio thread as events on their samples (the
    CLAP's), its values are heard the same way and handed to the parameter by the host setter,
    which sets it without telling the host, so that the host never hears its own automation
    back as a change made by the plug-in. */
class ControllerGains final : private juce::AudioProcessorParameter::Listener, private juce::Timer
{
public:
    static constexpr std::size_t numGains = 2;

    /** Sets the parameter of that index to a plain value without telling the host. */
    using HostSetter = std::function<void (int parameterIndex, float value)>;

    /** Message thread: the feedback and level parameters, in that order; starts the timer. */
    ControllerGains (juce::RangedAudioParameter* feedback, juce::RangedAudioParameter* level);
    ~ControllerGains() override;

    /** The value the audio thread reads for a gain. */
    std::atomic<float>& value (std::size_t gain) noexcept { return heard[gain]; }

    /** Audio thread: a controller moved the gain to `v`, 0 to 1. */
    void set (std::size_t gain, float v) noexcept;

    /** Audio thread: the host moved the gain to `v`, 0 to 1, on this sample. Only with a host
        setter. */
    void setFromHost (std::size_t gain, float v) noexcept { heard[gain].store (v); }

    /** Message thread, before the audio thread runs: how the host's values reach the parameters. */
    void useHostSetter (HostSetter setter) { hostSetter = std::move (setter); }

    /** Message thread: hands the controllers' values, and the host's, to the parameters; the
        timer calls it. */
    void forward();

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    void timerCallback() override;

    std::array<juce::RangedAudioParameter*, numGains> parameters;
    std::array<std::atomic<float>, numGains> heard;
    // Below 0 while nothing waits to be handed over.
    std::array<std::atomic<float>, numGains> pending;
    // The gain being handed over, or -1, and its value: the parameter's change that the hand-off
    // makes is no news to what is heard, which may have moved on since.
    std::atomic<int> forwarding{ -1 };
    std::atomic<float> forwardedValue{ 0.0f };
    HostSetter hostSetter;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ControllerGains)
};

} // namespace quillmoor
