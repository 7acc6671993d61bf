/*
 * Plays one fixed performance of taps on noise through stereo and mono processors and compares
 * both the sound and the engines' state afterwards. A stereo run must match two separate mono runs
 * sample for sample, and its two engines must end with equal histories. A mono run must leave the
 * second engine untouched.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
constexpr int stereoLength = 24000;

// The record taps are 2,400 samples apart and the multiply taps 5,100, so the multiply does not
// span a whole number of those lengths. The last tap, at 22,000, has to stay below stereoLength.
const auto performance = harness::join ({
    harness::tap (100, "record"),
    harness::tap (2500, "record"),
    harness::tap (4000, "overdub"),
    harness::tap (7000, "overdub"),
    harness::tap (8000, "multiply"),
    harness::tap (13100, "multiply"),
    harness::tap (15000, "undo"),
    harness::tap (16000, "redo"),
    harness::tap (17000, "retrig"),
    harness::tap (19000, "undo"),
    harness::tap (21000, "reset"),
    harness::tap (22000, "redo"),
});

void expectSameHistory (const looper::Engine& a, const looper::Engine& b)
{
    EXPECT_EQ (a.empty, b.empty);
    EXPECT_EQ (a.oldest, b.oldest);
    EXPECT_EQ (a.current, b.current);
    EXPECT_EQ (a.newest, b.newest);
    EXPECT_EQ (a.writeLevel, b.writeLevel);

    // Every slot is compared, not just those from oldest to newest, so a stray write to an unused
    // slot shows too.
    for (size_t slot = 0; slot < a.operations.size(); ++slot)
    {
        EXPECT_EQ (a.operations[slot].type, b.operations[slot].type) << slot;
        EXPECT_EQ (a.operations[slot].start, b.operations[slot].start) << slot;
        EXPECT_EQ (a.operations[slot].end, b.operations[slot].end) << slot;
        EXPECT_EQ (a.operations[slot].position, b.operations[slot].position) << slot;
        EXPECT_EQ (a.operations[slot].outputFade.gain, b.operations[slot].outputFade.gain) << slot;
    }
}
} // namespace

TEST (ProcessorStereo, BothChannelsRunTheSameOperationsAsTwoMonoLoopers)
{
    // Different seeds, so that swapped or mixed channels cannot pass.
    const auto left = harness::noise (stereoLength, 11);
    const auto right = harness::noise (stereoLength, 12);

    // At 1 every tap starts a block; at 37 the tap at 100 falls 26 samples into the third.
    for (auto blockSize : { 1, 37, 512 })
    {
        SCOPED_TRACE (blockSize);
        auto stereo = harness::makeProcessor (2, blockSize);
        auto monoLeft = harness::makeProcessor (1, blockSize);
        auto monoRight = harness::makeProcessor (1, blockSize);

        const auto both = harness::run (*stereo, { left, right }, blockSize, performance);

        EXPECT_EQ (both[0], harness::run (*monoLeft, left, blockSize, performance).front());
        EXPECT_EQ (both[1], harness::run (*monoRight, right, blockSize, performance).front());
        // Without this, a processor that merely passed its input through would satisfy both
        // comparisons above.
        EXPECT_NE (both[0], left);

        expectSameHistory (ProcessorProbe (*stereo).engines()[0], ProcessorProbe (*stereo).engines()[1]);
        // With the line above, this ties the right engine to the mono run as well.
        expectSameHistory (ProcessorProbe (*stereo).engines()[0], ProcessorProbe (*monoLeft).engines()[0]);
    }
}

TEST (ProcessorStereo, MonoRunsOnlyTheFirstEngine)
{
    auto processor = harness::makeProcessor (1, 256);
    const auto output = harness::run (*processor, harness::noise (stereoLength, 13), 256, performance);

    // Shows that the performance reached the first engine, without which an idle second one would
    // prove nothing.
    EXPECT_NE (ProcessorProbe (*processor).engines()[0].operations[0].type, looper::Operation::Type::None);

    for (const auto& operation : ProcessorProbe (*processor).engines()[1].operations)
    {
        EXPECT_EQ (operation.type, looper::Operation::Type::None);
        EXPECT_FALSE (operation.started);
    }

    // ASSERT stops at the first sample that is not zero, instead of reporting each one.
    for (auto sample : ProcessorProbe (*processor).engines()[1].buffer)
        ASSERT_EQ (sample, 0.0f);
}
