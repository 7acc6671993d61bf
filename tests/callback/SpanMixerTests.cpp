#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int mixerLength = 9600;
constexpr int mixerBlock = 64;

// A two-block loop recorded from 640 and closed at 1920, then played on.
const auto recordAndClose = harness::join ({ harness::tap (640, "record"), harness::tap (1920, "record") });

float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    auto largest = 0.0f;

    for (size_t i = from; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}

// Every gain the mix moves crosses the whole 0..1 range in 2.5 ms, 120 samples at 48 kHz, taking
// its first step on the sample of the move. Summed in float, the steps may land one sample late.
constexpr float rampSamples = 120.0f;

struct Gain
{
    float value;
    bool settled; // at its target beyond any rounding: the output must be exact
};

Gain rampedFrom (float from, float to, int samplesSinceMove)
{
    const auto moved = static_cast<float> (samplesSinceMove + 1) / rampSamples;
    const auto value = to > from ? std::min (to, from + moved) : std::max (to, from - moved);
    return { value, moved > std::abs (to - from) };
}

// A gain of 0 that ramps up to 1 at `on` and back down at `off`, more than a ramp later.
Gain onOffGain (int i, int on, int off)
{
    return i < on ? Gain{ 0.0f, true }
                  : (i < off ? rampedFrom (0.0f, 1.0f, i - on) : rampedFrom (1.0f, 0.0f, i - off));
}

std::vector<float> runMono (const std::vector<float>& input, const std::vector<harness::Cue>& cues,
                            const std::vector<harness::Cue>& setup = {})
{
    auto processor = harness::makeProcessor (1, mixerBlock);

    for (const auto& cue : setup)
        harness::set (*processor, cue.id, cue.value);

    return harness::run (*processor, input, mixerBlock, cues).front();
}
} // namespace

TEST (ProcessorMix, WithNothingRecordedMixPassesTheInputAndGateAndInsertAreSilent)
{
    const auto input = harness::noise (mixerLength, 1);

    EXPECT_EQ (runMono (input, {}), input);

    for (auto mode : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode);
        EXPECT_EQ (runMono (input, {}, { { 0, "mixMode", mode } }), std::vector<float> (mixerLength, 0.0f));
    }
}

TEST (ProcessorMix, GateLetsOnlyTheLoopThrough)
{
    const auto input = harness::noise (mixerLength, 2);
    const auto mixed = runMono (input, recordAndClose);
    const auto gated = runMono (input, recordAndClose, { { 0, "mixMode", 2.0f } });

    ASSERT_GT (largestDifference (mixed, input), 0.1f) << "the loop must be audible";

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (gated[i], mixed[i] - input[i], 1.0e-6f) << i;
}

TEST (ProcessorMix, InsertRampsTheInputInFromTheSampleWritingStartsAndOutFromTheSampleItStops)
{
    // Level 0 leaves only the dry path, so the output shows the dry gain sample by sample.
    const auto input = harness::noise (mixerLength, 3);
    // Toggle mode ignores the releases.
    const auto cues = harness::join (
        { harness::tap (640, "record", mixerBlock), harness::tap (1280, "record", mixerBlock),
          harness::tap (2560, "overdub", mixerBlock), harness::tap (3200, "overdub", mixerBlock) });
    const auto output = runMono (input, cues, { { 0, "mixMode", 1.0f }, { 0, "level", 0.0f } });

    for (int i = 0; i < mixerLength; ++i)
    {
        const auto dry = i < 2560 ? onOffGain (i, 640, 1280) : onOffGain (i, 2560, 3200);
        const auto x = input[static_cast<size_t> (i)];

        if (dry.settled)
            ASSERT_EQ (output[static_cast<size_t> (i)], x * dry.value) << i;
        else
            ASSERT_NEAR (output[static_cast<size_t> (i)], x * dry.value, 1.0e-5f) << i;
    }
}

TEST (ProcessorMix, LevelScalesOnlyTheLoopRampingFromTheSampleItMoves)
{
    const auto input = harness::noise (mixerLength, 4);
    const auto full = runMono (input, recordAndClose);
    const auto cues =
        harness::join ({ recordAndClose, { { 4000, "level", 0.5f }, { 6001, "level", 0.0f } } });
    const auto scaled = runMono (input, cues);

    ASSERT_GT (largestDifference (full, input, 2000), 0.1f) << "the loop must be audible";

    for (int i = 0; i < mixerLength; ++i)
    {
        const auto gain =
            i < 4000 ? Gain{ 1.0f, true }
                     : (i < 6001 ? rampedFrom (1.0f, 0.5f, i - 4000) : rampedFrom (0.5f, 0.0f, i - 6001));
        const auto n = static_cast<size_t> (i);
        ASSERT_NEAR (scaled[n] - input[n], gain.value * (full[n] - input[n]), 1.0e-5f) << i;
    }
}

TEST (ProcessorMix, MuteRampsTheLoopOutAndBackInButNotTheInputWhileOperationsGoOn)
{
    const auto input = harness::noise (mixerLength, 5);

    // Both runs overdub a second layer and undo back to the first; one of them is muted
    // across the undo and unmuted after it.
    const auto performance = harness::join ({ recordAndClose, harness::tap (2600, "overdub"),
                                              harness::tap (3900, "overdub"), harness::tap (5000, "undo") });
    const auto reference = runMono (input, performance);
    const auto muted =
        runMono (input, harness::join ({ performance, { { 2304, "mute", 1.0f }, { 6400, "mute", 0.0f } } }));

    ASSERT_GT (largestDifference (reference, input, 2304), 0.1f) << "the loop must be audible";

    for (int i = 0; i < mixerLength; ++i)
    {
        const auto n = static_cast<size_t> (i);
        const auto mute = onOffGain (i, 2304, 6400);

        // Once the mute has arrived the output is exactly the input, or exactly the unmuted mix.
        if (mute.settled)
            ASSERT_EQ (muted[n], mute.value == 1.0f ? input[n] : reference[n]) << i;
        else
            ASSERT_NEAR (muted[n] - input[n], (1.0f - mute.value) * (reference[n] - input[n]), 1.0e-5f) << i;
    }
}

TEST (ProcessorMix, HalfMuteHalvesTheLoop)
{
    const auto input = harness::noise (mixerLength, 6);
    const auto reference = runMono (input, recordAndClose);
    const auto halved = runMono (input, recordAndClose, { { 0, "mute", 0.5f } });

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (halved[i] - input[i], 0.5f * (reference[i] - input[i]), 1.0e-6f) << i;
}

TEST (ProcessorMix, AMuteRampTakes2point5MsAtEverySampleRate)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        SCOPED_TRACE (rate);
        auto processor = harness::makeProcessor (1, mixerBlock);
        processor->prepareToPlay (rate, mixerBlock);

        const auto input = harness::noise (mixerLength, 8);
        const auto output = harness::run (*processor, input, mixerBlock,
                                          harness::join ({ recordAndClose, { { 4032, "mute", 1.0f } } }))
                                .front();

        ASSERT_NE (output[4031], input[4031]) << "the loop must be audible";

        size_t arrived = 4032;

        while (arrived < output.size() && output[arrived] != input[arrived])
            ++arrived;

        // The ramp's last step lands on sample ceil(rate * 2.5 ms) - 1, or one later by rounding.
        const auto last = static_cast<size_t> (std::ceil (rate * 0.0025)) - 1;
        EXPECT_GE (arrived - 4032, last);
        EXPECT_LE (arrived - 4032, last + 1);

        for (auto i = arrived; i < output.size(); ++i)
            ASSERT_EQ (output[i], input[i]) << i;
    }
}

TEST (ProcessorMix, AfterPrepareToPlayTheFirstBlockStartsAtTheCurrentGains)
{
    // Gate and mute, both set while the host is stopped: the first block is silent from its
    // first sample, where without the restart the loop would still be fading out.
    for (const auto restarted : { false, true })
    {
        SCOPED_TRACE (restarted);
        auto processor = harness::makeProcessor (1, mixerBlock);
        const auto input = harness::noise (mixerLength, 9);
        auto channels = std::vector<std::vector<float>>{ input };
        harness::run (*processor, input, mixerBlock, recordAndClose);

        harness::set (*processor, "mixMode", 2.0f);
        harness::set (*processor, "mute", 1.0f);

        if (restarted)
            processor->prepareToPlay (harness::sampleRate, mixerBlock);

        harness::processBlock (*processor, channels, 0, mixerBlock);
        const auto silent = std::all_of (channels[0].begin(), channels[0].begin() + mixerBlock,
                                         [] (float sample) { return sample == 0.0f; });
        EXPECT_EQ (silent, restarted);
    }
}
