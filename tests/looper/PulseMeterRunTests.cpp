#include "looper/PulseMeter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>

// pushRepeated (x, n) against n pushSample (x) calls: published values bit for bit, block after
// block, through rises, falls to 0, falls to a level above 0 and runs that outlast a fall.
namespace
{
std::uint32_t bitPattern (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

void prepareWith (PulseMeter& meter, float attackMs, float releaseMs)
{
    meter.prepare ({ 48000.0, 512, 1 }, attackMs, releaseMs);
}
} // namespace

TEST (PulseMeterRuns, MatchOneSampleAtATimeBitForBit)
{
    // The audio callback runs with denormals flushed; so does this.
    const juce::ScopedNoDenormals noDenormals;

    struct Case
    {
        float attackMs;
        float releaseMs;
    };

    // The callback's meters, a short release that reaches 0 within a run, and an attack, whose
    // rises take many samples.
    for (const auto c : { Case{ 0.0f, 250.0f }, Case{ 0.0f, 0.5f }, Case{ 5.0f, 250.0f } })
    {
        PulseMeter runs, samples;
        prepareWith (runs, c.attackMs, c.releaseMs);
        prepareWith (samples, c.attackMs, c.releaseMs);
        std::mt19937 random (7);

        for (int block = 0; block < 3000; ++block)
        {
            runs.beginBlock();
            samples.beginBlock();

            for (int run = std::uniform_int_distribution<int> (0, 4) (random); run > 0; --run)
            {
                constexpr float inputs[] = { 0.0f, 1.0f, 0.25f, -0.5f, 0.7f };
                const auto x = inputs[std::uniform_int_distribution<int> (0, 4) (random)];
                const auto count = std::uniform_int_distribution<int> (0, 3) (random) == 0
                                       ? std::uniform_int_distribution<int> (0, 3) (random)
                                       : std::uniform_int_distribution<int> (1, 20000) (random);

                runs.pushRepeated (x, count);

                for (int i = 0; i < count; ++i)
                    samples.pushSample (x);
            }

            runs.endBlock();
            samples.endBlock();
            ASSERT_EQ (bitPattern (runs.value.load()), bitPattern (samples.value.load()))
                << "attack " << c.attackMs << " ms, release " << c.releaseMs << " ms, block " << block;
        }
    }
}

// pushSample against JUCE's ballistics filter itself, which it calls only for rises: every level
// bit for bit, through pulses, partial levels, negative inputs and long falls, with denormals
// kept and flushed.
TEST (PulseMeterRuns, OneSampleAtATimeIsTheBallisticsFiltersOwnLevel)
{
    for (const auto flush : { false, true })
        for (const auto attackMs : { 0.0f, 5.0f })
            for (const auto releaseMs : { 250.0f, 0.5f })
            {
                SCOPED_TRACE (testing::Message() << (flush ? "flushed" : "kept") << ", attack " << attackMs
                                                 << " ms, release " << releaseMs << " ms");
                juce::FloatVectorOperations::disableDenormalisedNumberSupport (flush);
                PulseMeter meter;
                prepareWith (meter, attackMs, releaseMs);
                juce::dsp::BallisticsFilter<float> filter;
                filter.prepare ({ 48000.0, 512, 1 });
                filter.setAttackTime (attackMs);
                filter.setReleaseTime (releaseMs);
                std::mt19937 random (11);

                for (int run = 0; run < 400; ++run)
                {
                    constexpr float inputs[] = { 0.0f, 1.0f, 0.25f, -0.5f, 0.7f, 1.0e-3f };
                    const auto x = inputs[std::uniform_int_distribution<int> (0, 5) (random)];
                    const auto count = std::uniform_int_distribution<int> (1, 3000) (random);

                    for (int i = 0; i < count; ++i)
                    {
                        meter.pushSample (x);
                        const auto expected = filter.processSample (0, x);
                        ASSERT_EQ (bitsOf (meter.getLevel()), bitsOf (expected))
                            << "run " << run << ", sample " << i;
                    }
                }
            }

    juce::FloatVectorOperations::disableDenormalisedNumberSupport (false);
}
