#include "../support/ClickDetector.h"
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int length = 48000;
constexpr int blockSize = 256;

// The input's phase moves what is under each switch; at most one of these puts it near a zero
// crossing of both the input and the loop.
constexpr double phases[] = { 0.3, 1.1, 1.9, 2.7 };

// A loop of 9731 samples, recorded in toggle mode.
const auto recordLoop =
    harness::join ({ harness::tap (1013, "record", 64), harness::tap (10744, "record", 64) });

struct Gesture
{
    const char* name;
    std::vector<harness::Cue> performance;
    // What the gesture adds to the performance; the two runs must sound different.
    std::vector<harness::Cue> gesture;
    // The summed amplitude of everything that may sound at once: dry input and loop layers.
    double amplitude;
};

std::vector<Gesture> gestures()
{
    const auto overdub = harness::join (
        { recordLoop, harness::tap (20011, "overdub", 64), harness::tap (26017, "overdub", 64) });
    const auto longOverdub = harness::join (
        { recordLoop, harness::tap (15000, "overdub", 64), harness::tap (25231, "overdub", 64) });
    const auto punch = [] (const char* id) {
        return harness::join ({ recordLoop, harness::tap (20011, id, 64), harness::tap (26017, id, 64) });
    };
    return {
        { "mute on and off", recordLoop, { { 20011, "mute", 1.0f }, { 26017, "mute", 0.0f } }, 1.0 },
        { "level stepped by automation",
          recordLoop,
          { { 20011, "level", 0.2f }, { 23003, "level", 1.0f }, { 26017, "level", 0.6f } },
          1.0 },
        { "mix mode switched to Gate and back",
          recordLoop,
          { { 20011, "mixMode", 2.0f }, { 26017, "mixMode", 0.0f } },
          1.0 },
        { "Insert at record start and stop", recordLoop, { { 0, "mixMode", 1.0f } }, 1.0 },
        // Overdubbing with feedback 1 adds a second layer of the input onto the loop.
        { "Insert at overdub start and stop", overdub, { { 0, "mixMode", 1.0f } }, 1.5 },
        { "feedback stepped while overdubbing",
          longOverdub,
          { { 17011, "feedback", 0.25f }, { 21013, "feedback", 1.0f } },
          1.5 },
        // The input takes the loop's place where it is punched in and heard: the two crossfade.
        { "Insert at a replacement's punch-in and punch-out",
          punch ("replace"),
          { { 0, "mixMode", 1.0f } },
          1.0 },
        // Substituting, the input is heard over the loop.
        { "Insert at a substitution's punch-in and punch-out",
          punch ("substitute"),
          { { 0, "mixMode", 1.0f } },
          2.0 },
        { "Insert at an insertion's start and end", punch ("insert"), { { 0, "mixMode", 1.0f } }, 1.0 },
    };
}

std::vector<float> playAt (double phase, const std::vector<harness::Cue>& cues)
{
    auto processor = harness::makeProcessor (1, blockSize);
    return harness::run (*processor, clicks::sine (length, phase), blockSize, cues).front();
}

float largestDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    auto largest = 0.0f;

    for (size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}
} // namespace

TEST (ClickDetector, FlagsAStepAndASteepRampButNotA2point5MsRamp)
{
    struct Case
    {
        int rampSamples; // a gain falling from 1 to 0 over this many samples
        bool isClick;
    };

    // 120 samples is 2.5 ms at 48 kHz; the fall starts where the sine is near its crest.
    for (const auto& c : { Case{ 1, true }, Case{ 5, true }, Case{ 120, false } })
    {
        SCOPED_TRACE (c.rampSamples);
        auto signal = clicks::sine (4000, 0.0);
        constexpr int start = 1037;

        for (size_t i = start; i < signal.size(); ++i)
            signal[i] *= std::max (0.0f, 1.0f - static_cast<float> (i - start + 1) /
                                                    static_cast<float> (c.rampSamples));

        const auto click = clicks::findClick (signal, clicks::amplitude);
        EXPECT_EQ (click.has_value(), c.isClick);

        if (click)
        {
            EXPECT_EQ (click->sample, static_cast<size_t> (start));
        }
    }
}

TEST (ProcessorClicks, EveryGestureOnTheMixIsClickFreeOnA220HzSine)
{
    for (const auto& g : gestures())
    {
        for (const auto phase : phases)
        {
            SCOPED_TRACE (testing::Message() << g.name << ", phase " << phase);
            const auto without = playAt (phase, g.performance);
            const auto with = playAt (phase, harness::join ({ g.performance, g.gesture }));

            ASSERT_GT (largestDifference (with, without), 0.1f) << "the gesture must be heard";

            const auto click = clicks::findClick (with, g.amplitude);
            EXPECT_FALSE (click.has_value())
                << "a step of " << click->step << " at sample " << click->sample << " (limit "
                << 3.0 * clicks::smoothStepLimit (g.amplitude) << ")";
        }
    }
}
