#include "looper/PulseMeter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 480; // 10 ms

void prepare (PulseMeter& meter)
{
    meter.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 1 }, 0.0f, 250.0f);
}

// One block of the given input; the first `pulseLength` samples are `pulse`, the rest 0.
void runBlock (PulseMeter& meter, float pulse = 0.0f, int pulseLength = 0, int length = blockSize)
{
    meter.beginBlock();

    for (int i = 0; i < length; ++i)
        meter.pushSample (i < pulseLength ? pulse : 0.0f);

    meter.endBlock();
}
} // namespace

TEST (PulseMeter, AOneSamplePulsePublishesFullLevelThenDecaysToZero)
{
    // The audio callback runs with denormals flushed; so does this.
    const juce::ScopedNoDenormals noDenormals;
    PulseMeter meter;
    prepare (meter);

    runBlock (meter, 1.0f, 1);
    EXPECT_EQ (meter.value.exchange (0.0f), 1.0f);

    // Read as the window does, once per block: strictly falling, then 0 for good.
    auto previous = 1.0f;
    auto blocks = 0;

    for (; blocks < 1000; ++blocks)
    {
        runBlock (meter);
        const auto level = meter.value.exchange (0.0f);

        if (level == 0.0f)
            break;

        EXPECT_LT (level, previous);
        previous = level;
    }

    EXPECT_GT (blocks, 10);
    EXPECT_LT (blocks, 1000);

    for (int i = 0; i < 10; ++i)
    {
        runBlock (meter);
        EXPECT_EQ (meter.value.exchange (0.0f), 0.0f);
    }
}

TEST (PulseMeter, ReleasesOverTwoHundredFiftyMilliseconds)
{
    PulseMeter meter;
    prepare (meter);
    runBlock (meter, 1.0f, 1, 1);

    // The framework's ballistics: a 250 ms release falls as e^(-2 pi t / 250 ms). Each check
    // publishes a one-sample block at t, so the published peak is the level at t.
    auto elapsed = 1;

    for (auto t : { 0.010, 0.050, 0.125, 0.250 })
    {
        const auto n = static_cast<int> (std::lround (t * sampleRate));
        runBlock (meter, 0.0f, 0, n - elapsed);
        runBlock (meter, 0.0f, 0, 1);
        elapsed = n + 1;

        const auto expected = std::exp (-2.0 * juce::MathConstants<double>::pi * t / 0.25);
        EXPECT_NEAR (meter.value.load(), expected, 0.005 * expected) << t;
    }
}

TEST (PulseMeter, FollowsTheLargestFilteredValueOfTheBlockAtOnce)
{
    PulseMeter meter;
    prepare (meter);

    // Instant attack: a pulse late in the block shows at its full height; negative input counts
    // by its magnitude.
    meter.beginBlock();

    for (int i = 0; i < blockSize; ++i)
        meter.pushSample (i == blockSize - 1 ? -0.6f : (i == 10 ? 0.3f : 0.0f));

    meter.endBlock();
    EXPECT_FLOAT_EQ (meter.value.load(), 0.6f);
}

TEST (PulseMeter, SilentAndEmptyBlocksPublishNothing)
{
    PulseMeter meter;
    prepare (meter);

    runBlock (meter);
    EXPECT_EQ (meter.value.load(), 0.0f);

    runBlock (meter, 0.5f, 1);
    ASSERT_EQ (meter.value.load(), 0.5f);

    // The window has not read: an empty block leaves the last peak where it is.
    runBlock (meter, 0.0f, 0, 0);
    EXPECT_EQ (meter.value.load(), 0.5f);

    // The window read and cleared it; a block of silence after the decay publishes nothing.
    meter.value.store (0.0f);
    prepare (meter);
    runBlock (meter);
    EXPECT_EQ (meter.value.load(), 0.0f);
}

TEST (PulseMeter, AnUnreadValueIsTheLastBlocksPeakNotTheLargest)
{
    PulseMeter meter;
    prepare (meter);

    runBlock (meter, 1.0f, 1);
    runBlock (meter, 0.0f);
    runBlock (meter, 0.0f);
    const auto afterThreeBlocks = meter.value.load();

    EXPECT_LT (afterThreeBlocks, 1.0f);
    EXPECT_GT (afterThreeBlocks, 0.0f);
}

TEST (PulseMeter, PrepareKeepsThePublishedValueButClearsTheFilter)
{
    PulseMeter meter;
    prepare (meter);
    runBlock (meter, 0.8f, 1);
    ASSERT_EQ (meter.value.load(), 0.8f);

    prepare (meter);
    EXPECT_EQ (meter.value.load(), 0.8f);

    // A cleared filter has nothing left to decay: the next silent block publishes nothing.
    meter.value.store (0.0f);
    runBlock (meter);
    EXPECT_EQ (meter.value.load(), 0.0f);
}
