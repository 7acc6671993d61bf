#include "looper/PulseMeter.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if JUCE_USE_SSE_INTRINSICS
#include <xmmintrin.h>
#endif

// pushRepeated (0, n), a release fall, against n pushSample (0) calls: the level, what the block
// publishes and what the filter's state gives the next sample, bit for bit, from any level and in
// every floating-point mode a host may leave the audio thread in.
namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof bits);
    return bits;
}

enum class Mode
{
    denormalsKept,
    flushToZero,
    denormalsAreZero,
    both
};

const char* nameOf (Mode mode)
{
    switch (mode)
    {
        case Mode::denormalsKept:
            return "denormals kept";
        case Mode::flushToZero:
            return "flush to zero";
        case Mode::denormalsAreZero:
            return "denormals are zero";
        case Mode::both:
            return "flush to zero and denormals are zero";
    }

    return "";
}

std::vector<Mode> modes()
{
#if JUCE_USE_SSE_INTRINSICS
    return { Mode::denormalsKept, Mode::flushToZero, Mode::denormalsAreZero, Mode::both };
#else
    return { Mode::denormalsKept, Mode::flushToZero, Mode::both };
#endif
}

// Sets the mode for its lifetime, then keeps denormals again (the test thread's own mode).
class ScopedMode final
{
public:
    explicit ScopedMode (Mode mode)
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);

        if (mode == Mode::flushToZero)
            juce::FloatVectorOperations::enableFlushToZeroMode (true);
        else if (mode == Mode::both)
            juce::FloatVectorOperations::disableDenormalisedNumberSupport (true);
#if JUCE_USE_SSE_INTRINSICS
        else if (mode == Mode::denormalsAreZero)
            _mm_setcsr (_mm_getcsr() | 0x0040u);
#endif
    }

    ~ScopedMode()
    {
        juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
    }

    ScopedMode (const ScopedMode&) = delete;
    ScopedMode& operator= (const ScopedMode&) = delete;
};

// Two meters taken through the same inputs, one by runs and one sample by sample.
struct Pair
{
    Pair (double sampleRate, float releaseMs)
    {
        for (auto* meter : { &runs, &samples })
            meter->prepare ({ sampleRate, 512, 1 }, 0.0f, releaseMs);
    }

    // With no attack time a rise is taken at once, so one sample sets any level; denormals are
    // kept while it is set, so that denormal levels can be had too.
    void startAt (float level)
    {
        const ScopedMode keep (Mode::denormalsKept);

        for (auto* meter : { &runs, &samples })
        {
            meter->beginBlock();
            meter->pushSample (level);
            meter->endBlock();
        }
    }

    void fall (int count)
    {
        runs.beginBlock();
        samples.beginBlock();
        runs.pushRepeated (0.0f, count);

        for (int i = 0; i < count; ++i)
            samples.pushSample (0.0f);
    }

    // Ends the block, then one more block of one sample, from the filter's state alone.
    ::testing::AssertionResult endAlike()
    {
        const auto publish = [this] (const char* what) -> ::testing::AssertionResult
        {
            // Marked, so that a block that publishes nothing is told from one that publishes.
            for (auto* meter : { &runs, &samples })
            {
                meter->value.store (-1.0f);
                meter->endBlock();
            }

            if (bitsOf (runs.getLevel()) != bitsOf (samples.getLevel()))
                return ::testing::AssertionFailure() << what << ": level " << runs.getLevel() << " by runs, "
                                                     << samples.getLevel() << " sample by sample";

            if (bitsOf (runs.value.load()) != bitsOf (samples.value.load()))
                return ::testing::AssertionFailure()
                       << what << ": published " << runs.value.load() << " by runs, " << samples.value.load()
                       << " sample by sample";

            return ::testing::AssertionSuccess();
        };

        if (auto result = publish ("after the run"); !result)
            return result;

        for (auto* meter : { &runs, &samples })
        {
            meter->beginBlock();
            meter->pushSample (0.0f);
        }

        return publish ("the sample after");
    }

    PulseMeter runs, samples;
};

float nextUp (float x)
{
    return std::nextafter (x, 2.0f);
}

float nextDown (float x)
{
    return std::nextafter (x, 0.0f);
}

// Where a fall is hardest to take in runs: level 1 after a pulse, the edges of binades (where the
// step's size halves), the smallest normals, denormals, and levels anywhere.
std::vector<float> startingLevels()
{
    std::vector<float> levels{ 1.0f, nextDown (1.0f), 0.5f, nextUp (0.5f), nextDown (0.5f) };

    for (int exponent = -1; exponent >= -126; exponent -= 5)
    {
        const auto edge = std::ldexp (1.0f, exponent);
        levels.insert (levels.end(), { edge, nextUp (edge), nextDown (edge), edge * 1.0005f });
    }

    for (const auto multiple : { 1.0f, 1.5f, 2.0f, 3.0f, 4.0f, 4.1f, 8.0f, 1000.0f, 3000.0f })
        levels.push_back (FLT_MIN * multiple);

    for (const auto denormal : { FLT_MIN / 2.0f, FLT_MIN / 1000.0f, FLT_TRUE_MIN * 2000.0f,
                                 FLT_TRUE_MIN * 900.0f, FLT_TRUE_MIN * 3.0f, FLT_TRUE_MIN })
        levels.push_back (denormal);

    std::mt19937 random (20261218);
    std::uniform_real_distribution<float> mantissa (0.5f, 1.0f);
    std::uniform_int_distribution<int> exponent (-125, 0);

    for (int i = 0; i < 60; ++i)
        levels.push_back (std::ldexp (mantissa (random), exponent (random)));

    return levels;
}
} // namespace

TEST (PulseMeterFall, MatchesOneSampleAtATimeFromAnyLevelInEveryMode)
{
    // Around the lengths of the runs the fall takes at once, and random ones up to a few blocks.
    std::vector<int> counts{ 1,  2,   15,  16,  17,  31,  32,  33,  63,  64,
                             65, 127, 128, 129, 255, 256, 257, 511, 512, 1000 };
    std::mt19937 random (8);

    for (int i = 0; i < 12; ++i)
        counts.push_back (std::uniform_int_distribution<int> (1, 6000) (random));

    for (const auto mode : modes())
    {
        for (const auto level : startingLevels())
        {
            for (const auto count : counts)
            {
                Pair pair (48000.0, 250.0f);
                pair.startAt (level);
                const ScopedMode scopedMode (mode);
                pair.fall (count);
                ASSERT_TRUE (pair.endAlike()) << nameOf (mode) << ", from " << level << " (" << std::hexfloat
                                              << level << std::defaultfloat << "), " << count << " samples";
            }
        }
    }
}

TEST (PulseMeterFall, RunsBlockByBlockFromAPulseToTheEnd)
{
    struct Case
    {
        double sampleRate;
        float releaseMs;
    };

    // The callback's meters at the two usual rates, and a much shorter and a longer release.
    // Down to releases so short that a run of steps would fall into the denormals.
    for (const auto c : { Case{ 48000.0, 250.0f }, Case{ 44100.0, 250.0f }, Case{ 96000.0, 40.0f },
                          Case{ 48000.0, 1000.0f }, Case{ 48000.0, 1.0f }, Case{ 48000.0, 5.0f } })
    {
        for (const auto mode : modes())
        {
            Pair pair (c.sampleRate, c.releaseMs);
            pair.startAt (1.0f);
            const ScopedMode scopedMode (mode);
            const auto where = [&] (int block)
            {
                return std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.releaseMs) + " ms, " +
                       nameOf (mode) + ", block " + std::to_string (block);
            };

            // Blocks of varied lengths, as the callback's spans are, until the level stops moving
            // and well beyond.
            std::mt19937 random (3);
            auto before = pair.samples.getLevel();
            auto stillBlocks = 0;
            auto block = 0;

            for (; stillBlocks < 20; ++block)
            {
                pair.fall (std::uniform_int_distribution<int> (1, 4096) (random));
                ASSERT_TRUE (pair.endAlike()) << where (block);

                const auto level = pair.samples.getLevel();
                stillBlocks = bitsOf (level) == bitsOf (before) ? stillBlocks + 1 : 0;
                before = level;
                ASSERT_LT (block, 100000) << where (block) << ": the level never settles";
            }

            // Where denormals are flushed the fall ends at 0; where they are kept it ends on a
            // denormal that the release no longer moves.
            if (mode == Mode::denormalsKept)
            {
                EXPECT_GT (before, 0.0f) << where (block);
                EXPECT_LT (before, FLT_MIN) << where (block);
            }
            else
            {
                EXPECT_EQ (bitsOf (before), bitsOf (0.0f)) << where (block);
            }
        }
    }
}

TEST (PulseMeterFall, ALevelThatNoLongerMovesStaysThroughLongRuns)
{
    // Denormals kept: the fall from 1 settles a little over 180000 samples later; a run far longer
    // than that, and runs that start on the settled level, match the filter step by step.
    for (const auto count : { 200000, 1000000 })
    {
        Pair pair (48000.0, 250.0f);
        pair.startAt (1.0f);
        pair.fall (count);
        ASSERT_TRUE (pair.endAlike()) << count << " samples";
        EXPECT_GT (pair.runs.getLevel(), 0.0f);

        pair.fall (300000);
        ASSERT_TRUE (pair.endAlike()) << "then 300000 samples more";
    }
}
