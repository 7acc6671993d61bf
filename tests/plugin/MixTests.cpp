/*
 * Checks how the input and the loop are combined at the output, by running the same noise through
 * fresh mono processors that differ in one setting and comparing the results sample by sample. In
 * the default mode the output is input plus loop, so subtracting the input leaves the loop alone
 * to be measured. Mode 1 passes the input only in certain blocks, mode 2 passes the loop only, and
 * level and mute act on the loop but leave the input as it is.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>

namespace
{
constexpr int length = 9600;
constexpr int blockSize = 64;

// A two-block loop recorded from 640 and closed at 1920, then played on.
const auto recordAndClose = harness::join ({ harness::tap (640, "record"), harness::tap (1920, "record") });

// Reads b at each index of a, so b must be at least as long; a from at or past the end gives 0.
float largestDifference (const std::vector<float>& a, const std::vector<float>& b, size_t from = 0)
{
    auto largest = 0.0f;

    for (size_t i = from; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}

// The setup values are set before the first sample, so the times in those cues are ignored; only
// the times in cues count. A new processor for each call keeps one run's loop out of the next.
std::vector<float> runMono (const std::vector<float>& input, const std::vector<harness::Cue>& cues,
                            const std::vector<harness::Cue>& setup = {})
{
    auto processor = harness::makeProcessor (1, blockSize);

    for (const auto& cue : setup)
        harness::set (*processor, cue.id, cue.value);

    return harness::run (*processor, input, blockSize, cues).front();
}
} // namespace

TEST (ProcessorMix, WithNothingRecordedMixPassesTheInputAndGateAndInsertAreSilent)
{
    const auto input = harness::noise (length, 1);

    EXPECT_EQ (runMono (input, {}), input);

    for (auto mode : { 1.0f, 2.0f })
    {
        SCOPED_TRACE (mode);
        EXPECT_EQ (runMono (input, {}, { { 0, "mixMode", mode } }), std::vector<float> (length, 0.0f));
    }
}

TEST (ProcessorMix, GateLetsOnlyTheLoopThrough)
{
    const auto input = harness::noise (length, 2);
    const auto mixed = runMono (input, recordAndClose);
    const auto gated = runMono (input, recordAndClose, { { 0, "mixMode", 2.0f } });

    // With a silent loop the comparison below would pass without proving anything.
    ASSERT_GT (largestDifference (mixed, input), 0.1f) << "the loop must be audible";

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (gated[i], mixed[i] - input[i], 1.0e-6f) << i;
}

TEST (ProcessorMix, InsertPassesTheInputInBlocksThatBeginWhileWriting)
{
    // Level 0 leaves only the dry path, so the output shows the dry gain block by block.
    const auto input = harness::noise (length, 3);
    // Releases on block boundaries keep every block whole (toggle mode ignores them).
    const auto cues = harness::join (
        { harness::tap (640, "record", blockSize), harness::tap (1280, "record", blockSize),
          harness::tap (2560, "overdub", blockSize), harness::tap (3200, "overdub", blockSize) });
    const auto output = runMono (input, cues, { { 0, "mixMode", 1.0f }, { 0, "level", 0.0f } });

    // Whether the input passes is settled by the state at a block's start. The record tap at 640
    // falls at the start of block 10 (640 / 64), yet that block stays silent and 11 is the first
    // to pass; the tap at 1280 ends recording in block 20, which still passes. Overdub does the
    // same with 40 and 50.
    for (int block = 0; block < length / blockSize; ++block)
    {
        // Recording starts in block 10 and ends in block 20; overdub starts in 40, ends in 50.
        const auto passes = (block > 10 && block <= 20) || (block > 40 && block <= 50);

        for (int i = block * blockSize; i < (block + 1) * blockSize; ++i)
            ASSERT_EQ (output[static_cast<size_t> (i)], passes ? input[static_cast<size_t> (i)] : 0.0f)
                << "block " << block << " sample " << i;
    }
}

TEST (ProcessorMix, LevelScalesOnlyTheLoopSampleBySample)
{
    const auto input = harness::noise (length, 4);
    const auto full = runMono (input, recordAndClose);
    // Neither 4000 nor 6001 is a multiple of 64, so each change falls inside a block and must take
    // effect at its exact sample: 3999 still has gain 1, 4000 has 0.5, 6000 has 0.5 and 6001 has
    // 0.
    const auto cues =
        harness::join ({ recordAndClose, { { 4000, "level", 0.5f }, { 6001, "level", 0.0f } } });
    const auto scaled = runMono (input, cues);

    ASSERT_GT (largestDifference (full, input, 2000), 0.1f) << "the loop must be audible";

    for (size_t i = 0; i < input.size(); ++i)
    {
        const auto gain = i < 4000 ? 1.0f : (i < 6001 ? 0.5f : 0.0f);
        ASSERT_NEAR (scaled[i] - input[i], gain * (full[i] - input[i]), 1.0e-6f) << i;
    }
}

TEST (ProcessorMix, MuteSilencesTheLoopNotTheInputWhileOperationsGoOn)
{
    const auto input = harness::noise (length, 5);

    // Both runs overdub a second layer and undo back to the first; one of them is muted
    // across the undo and unmuted after it.
    const auto performance = harness::join ({ recordAndClose, harness::tap (2600, "overdub"),
                                              harness::tap (3900, "overdub"), harness::tap (5000, "undo") });
    const auto reference = runMono (input, performance);
    // The mute spans samples 2304 to 6399, whole blocks 36 to 99, and so covers the overdub as
    // well as the undo. Matching the reference exactly from 6400 on shows that the loop kept its
    // position and its layers while unheard.
    const auto muted =
        runMono (input, harness::join ({ performance, { { 2304, "mute", 1.0f }, { 6400, "mute", 0.0f } } }));

    ASSERT_GT (largestDifference (reference, input, 2304), 0.1f) << "the loop must be audible";

    for (size_t i = 0; i < input.size(); ++i)
    {
        if (i >= 2304 && i < 6400)
            ASSERT_EQ (muted[i], input[i]) << i;
        else
            ASSERT_EQ (muted[i], reference[i]) << i;
    }
}

TEST (ProcessorMix, HalfMuteHalvesTheLoop)
{
    const auto input = harness::noise (length, 6);
    const auto reference = runMono (input, recordAndClose);
    const auto halved = runMono (input, recordAndClose, { { 0, "mute", 0.5f } });

    for (size_t i = 0; i < input.size(); ++i)
        ASSERT_NEAR (halved[i] - input[i], 0.5f * (reference[i] - input[i]), 1.0e-6f) << i;
}
