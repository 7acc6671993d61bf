#include <gtest/gtest.h>

#include "../support/ProcessorHarness.h"
#include "../support/SameEngineState.h"

#include <cmath>
#include <limits>
#include <string>
#include <vector>

// Infinities and NaN in the host's input, as a broken instrument or effect before the looper
// sends them: one processor gets them, another the same input with 0 in their place. Both must
// play the same bits and end with the same loops, and no loop may hold anything that is not
// finite, while recording, playing, overdubbing and multiplying.
namespace
{
constexpr int loopLength = 3000;

const float oddValues[] = { std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                            sameState::floatOf (0x7f800001u), // a signalling NaN
                            std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity() };

// Noise with odd values now and then, and a run of them; `odd` false gives 0 in their place.
std::vector<float> input (size_t length, unsigned seed, bool odd)
{
    auto samples = harness::noise (length, seed);

    for (size_t i = seed % 89; i < length; i += 89)
        samples[i] = odd ? oddValues[(i / 89) % std::size (oddValues)] : 0.0f;

    for (size_t i = length / 2; i < std::min (length, length / 2 + 40); ++i)
        samples[i] = odd ? oddValues[i % std::size (oddValues)] : 0.0f;

    return samples;
}

std::string firstNonFinite (const looper::Engine& engine)
{
    for (size_t i = 0; i < engine.buffer.size(); ++i)
        if (!std::isfinite (engine.buffer[i]))
            return "element " + std::to_string (i) + " holds " + std::to_string (engine.buffer[i]);

    return {};
}
} // namespace

TEST (NonFiniteInput, ReachesTheLoopsAsZeroWhileRecordingPlayingOverdubbingAndMultiplying)
{
    struct Stage
    {
        const char* name;
        std::vector<harness::Cue> cues;
    };

    // Each stage is a stretch of loopLength + 500 samples; its cues fall on its samples.
    const std::vector<Stage> stages{
        { "recording", harness::join ({ { { 0, "record", 0.0f } }, harness::tap (1, "record") }) },
        { "playing", harness::tap (loopLength - 499, "record") },
        { "overdubbing", harness::tap (100, "overdub") },
        { "playing the overdub", harness::tap (loopLength + 200, "overdub") },
        { "multiplying", harness::tap (10, "multiply") },
    };

    for (const auto channels : { 1, 2 })
        for (const auto oneByOne : { false, true })
        {
            SCOPED_TRACE (testing::Message()
                          << channels << " channel(s)" << (oneByOne ? ", one by one" : ", in spans"));
            auto withOdd = harness::makeProcessor (channels);
            auto withZeros = harness::makeProcessor (channels);
            ProcessorProbe (*withOdd).usePerSampleReference (oneByOne);
            ProcessorProbe (*withZeros).usePerSampleReference (oneByOne);
            unsigned seed = 1;

            for (const auto& stage : stages)
            {
                SCOPED_TRACE (stage.name);
                constexpr auto length = static_cast<size_t> (loopLength + 500);
                std::vector<std::vector<float>> odd, zeros;

                for (int c = 0; c < channels; ++c, ++seed)
                {
                    odd.push_back (input (length, seed, true));
                    zeros.push_back (input (length, seed, false));
                }

                const auto expected = harness::run (*withZeros, zeros, 256, stage.cues);
                const auto actual = harness::run (*withOdd, odd, 256, stage.cues);

                for (size_t c = 0; c < expected.size(); ++c)
                    for (size_t i = 0; i < length; ++i)
                        ASSERT_EQ (sameState::bitsOf (actual[c][i]), sameState::bitsOf (expected[c][i]))
                            << "channel " << c << " sample " << i << ": " << actual[c][i];

                for (size_t e = 0; e < static_cast<size_t> (channels); ++e)
                {
                    EXPECT_EQ (firstNonFinite (ProcessorProbe (*withOdd).engines()[e]), "") << "engine " << e;
                    EXPECT_EQ (sameState::difference (ProcessorProbe (*withOdd).engines()[e],
                                                      ProcessorProbe (*withZeros).engines()[e]),
                               "")
                        << "engine " << e;
                }
            }

            // The performance went where it was meant to go.
            const auto& engine = ProcessorProbe (*withOdd).engines()[0];
            EXPECT_EQ (engine.operations[engine.current].type, looper::LayerType::Multiply);
            EXPECT_TRUE (engine.operations[engine.current].isCapturing());

            // A restored loop takes over with a crossfade, through which the loop it replaces
            // still plays, and takes, the input. (Each restores the other's loop, the same
            // material: a looper given back its own loop as it was keeps playing it.)
            juce::MemoryBlock savedWithOdd, savedWithZeros;
            withOdd->getStateInformation (savedWithOdd);
            withZeros->getStateInformation (savedWithZeros);
            withOdd->setStateInformation (savedWithZeros.getData(),
                                          static_cast<int> (savedWithZeros.getSize()));
            withZeros->setStateInformation (savedWithOdd.getData(),
                                            static_cast<int> (savedWithOdd.getSize()));

            std::vector<std::vector<float>> odd, zeros;

            for (int c = 0; c < channels; ++c, ++seed)
            {
                odd.push_back (input (2000, seed, true));
                zeros.push_back (input (2000, seed, false));
            }

            const auto expected = harness::run (*withZeros, zeros, 256, {});
            const auto actual = harness::run (*withOdd, odd, 256, {});

            for (size_t c = 0; c < expected.size(); ++c)
                for (size_t i = 0; i < expected[c].size(); ++i)
                    ASSERT_EQ (sameState::bitsOf (actual[c][i]), sameState::bitsOf (expected[c][i]))
                        << "after the restore, channel " << c << " sample " << i << ": " << actual[c][i];
        }
}
