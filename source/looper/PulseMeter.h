#pragma once

#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <memory>
#include <vector>

/** A status-light level: follows its input at once and falls back over the release time, so a
    one-sample pulse still shows as a flash. The audio thread feeds it and publishes each block's
    peak into `value`; the window takes that with an exchange against 0. */
class PulseMeter final
{
public:
    PulseMeter() = default;

    /** Message thread, while no block runs. May allocate (the filter's channel state). */
    void prepare (const juce::dsp::ProcessSpec& spec, float attackTimeMs, float releaseTimeMs);

    void beginBlock() noexcept;
    void pushSample (float x) noexcept;

    /** The same as count pushSample (x) calls, bit for bit, in any floating-point mode. A fall to
        0 from a pulse is looked up, any other is taken in runs checked at once rather than one
        dependent step per sample, and a fall stops costing once the level no longer moves. */
    void pushRepeated (float x, int count) noexcept;
    void endBlock() noexcept;

    /** The filter's last output. Audio thread. */
    float getLevel() const noexcept { return level; }

    std::atomic<float> value{ 0.0f };

    /** The levels of a fall from 1 to 0, step by step, while they are normal numbers: what every
        pulse falls through. Made once for each release coefficient and shared by the meters. */
    struct Fall
    {
        float coefficient;
        std::vector<float> levels;
    };

private:
    int fallStepOfLevel() const noexcept;

    float blockPeak = 0.0f;
    float level = 0.0f; // the filter's last output
    float releaseCoefficient = 0.0f;
    juce::dsp::BallisticsFilter<float> filter;
    std::shared_ptr<const Fall> fall; // set by prepare; the audio thread only reads it
    int fallStep = -1;                // where the level stands in the fall, if it may

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PulseMeter)
};
