#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "looper/Engine.h"

// The engine's part of a loop locked to the song: a retrig to a place in the loop (the song's
// position after a jump or a restore), and a one-sample slip at the seam (a loop whose song length
// is not a whole number of samples). The spans' agreement with process() for both is part of the
// random performances in SpanTests.
namespace
{
constexpr float dt = 1.0f / 48000.0f;
constexpr std::int64_t loopLength = 1000;

// Each element of the loop holds its offset plus one, so that what plays says where the head is.
looper::Engine loopEngine (float fadeSeconds)
{
    looper::Engine engine (4000, 5);
    engine.captureFadeTimes = { fadeSeconds, fadeSeconds };
    engine.outputFadeTimes = { fadeSeconds, fadeSeconds };
    engine.retriggerFadeTimes = { fadeSeconds, fadeSeconds };
    engine.recordHold = false;
    engine.overdubHold = false;
    engine.multiplyHold = false;

    for (std::int64_t i = 0; i <= loopLength; ++i)
    {
        engine.recordTrigger = i == 0 || i == loopLength ? 1 : 0;
        engine.process (dt, i < loopLength ? static_cast<float> (i + 1) : 0.0f);
    }

    engine.recordTrigger = 0;
    return engine;
}

// The offset the engine plays on its next sample, read from what it plays (silent input).
std::int64_t offsetPlayed (looper::Engine& engine)
{
    return static_cast<std::int64_t> (engine.process (dt, 0.0f)) - 1;
}

// Plays n samples and returns what they were.
std::vector<float> play (looper::Engine& engine, int n)
{
    std::vector<float> out;

    for (int i = 0; i < n; ++i)
        out.push_back (engine.process (dt, 0.0f));

    return out;
}
} // namespace

TEST (SongPlace, ALocateGoesOnFromItsPlaceAtOnceWithoutFades)
{
    auto engine = loopEngine (0.0f);
    // The closed recording's sample after its close played offset 0.
    ASSERT_EQ (offsetPlayed (engine), 1);

    for (const std::int64_t offset :
         std::vector<std::int64_t>{ 0, 1, 437, loopLength - 1, loopLength + 5, -3 })
    {
        engine.locateTrigger = 1;
        engine.locateOffset = offset;
        const auto here = offsetPlayed (engine);
        engine.locateTrigger = 0;
        const auto expected = ((offset % loopLength) + loopLength) % loopLength;
        EXPECT_EQ (here, expected) << "offset " << offset;
        EXPECT_EQ (offsetPlayed (engine), (expected + 1) % loopLength) << "offset " << offset;
    }
}

TEST (SongPlace, ALocateCrossfadesToItsPlace)
{
    auto engine = loopEngine (0.0025f);
    play (engine, 300); // the recording's fades are over
    const auto from = offsetPlayed (engine);

    engine.locateTrigger = 1;
    engine.locateOffset = 700;
    auto out = play (engine, 1);
    engine.locateTrigger = 0;
    const auto rest = play (engine, 199);
    out.insert (out.end(), rest.begin(), rest.end());

    // The old head fades out while the new one fades in, from their sums' ends to the place's.
    EXPECT_GT (out[1], static_cast<float> (from + 2));
    EXPECT_LT (out[1], 702.0f);

    for (std::size_t k = 130; k < out.size(); ++k)
        ASSERT_EQ (out[k], static_cast<float> (700 + k + 1)) << k;
}

TEST (SongPlace, ALocateThatWaitsForACrossfadeLandsWhereItWouldHaveBeen)
{
    auto engine = loopEngine (0.0025f);
    play (engine, 300);

    engine.retrigTrigger = 1;
    play (engine, 1);
    engine.retrigTrigger = 0;
    play (engine, 9);

    // Asked for during the retrig's crossfade: it comes once that is over, as far on as the
    // samples waited.
    engine.locateTrigger = 1;
    engine.locateOffset = 500;
    engine.process (dt, 0.0f);
    engine.locateTrigger = 0;
    const auto out = play (engine, 400);

    for (std::size_t k = 300; k < out.size(); ++k)
        ASSERT_EQ (out[k], static_cast<float> (500 + 1 + k + 1)) << k;
}

TEST (SongPlace, ARetrigPressedWithALocateStartsTheLoop)
{
    auto engine = loopEngine (0.0f);
    engine.retrigTrigger = 1;
    engine.locateTrigger = 1;
    engine.locateOffset = 250;
    EXPECT_EQ (offsetPlayed (engine), 0);
}

TEST (SongPlace, ASlipAtTheSeamRepeatsOrSkipsOneSampleThere)
{
    struct Case
    {
        std::int32_t slip;
        std::vector<float> seam; // the samples from two before the seam on
    };

    const Case cases[] = { { -1, { 999.0f, 1000.0f, 1000.0f, 1.0f, 2.0f } },
                           { 1, { 999.0f, 1000.0f, 2.0f, 3.0f, 4.0f } },
                           { 0, { 999.0f, 1000.0f, 1.0f, 2.0f, 3.0f } } };

    for (const auto& c : cases)
    {
        auto engine = loopEngine (0.0f);
        play (engine, 200);
        engine.slip = c.slip;
        // Nothing moves before the seam.
        const auto before = play (engine, static_cast<int> (loopLength - 1 - 200 - 2));
        EXPECT_EQ (before.back(), 998.0f);
        EXPECT_EQ (play (engine, 5), c.seam) << "slip " << c.slip;
        EXPECT_EQ (engine.slip, 0);

        // Once: the next pass plays every element once, in order.
        const auto pass = play (engine, static_cast<int> (loopLength) + 10);

        for (std::size_t k = 1; k < pass.size(); ++k)
            ASSERT_TRUE (pass[k] == pass[k - 1] + 1.0f || (pass[k] == 1.0f && pass[k - 1] == 1000.0f))
                << "slip " << c.slip << " at " << k << ": " << pass[k - 1] << ", " << pass[k];
    }
}

TEST (SongPlace, ASlipWaitsWhileTheLoopPlaysBackwardsAndASeamThatCannotTakeItLetsItGo)
{
    // Backwards the seam is not met going forwards: nothing slips, and the slip stays asked for.
    auto backwards = loopEngine (0.0f);
    backwards.reverse = true;
    play (backwards, 5);
    backwards.slip = 1;
    const auto out = play (backwards, static_cast<int> (2 * loopLength));

    for (std::size_t k = 1; k < out.size(); ++k)
        ASSERT_TRUE (out[k] == out[k - 1] - 1.0f || (out[k] == 1000.0f && out[k - 1] == 1.0f)) << k;

    EXPECT_EQ (backwards.slip, 1);

    // An overdub's first pass copies the loop: its seam lets the slip go unmade, and the loop
    // plays on round it unbroken.
    auto overdubbed = loopEngine (0.0f);
    play (overdubbed, 100);
    overdubbed.overdubTrigger = 1;
    overdubbed.process (dt, 0.0f);
    overdubbed.overdubTrigger = 0;
    overdubbed.slip = -1;
    const auto pass = play (overdubbed, static_cast<int> (loopLength));
    EXPECT_EQ (overdubbed.slip, 0);

    for (std::size_t k = 1; k < pass.size(); ++k)
        ASSERT_TRUE (pass[k] == pass[k - 1] + 1.0f || (pass[k] == 1.0f && pass[k - 1] == 1000.0f))
            << k << ": " << pass[k - 1] << ", " << pass[k];
}
