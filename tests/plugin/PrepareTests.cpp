/*
 * Checks what prepareToPlay sets up and what a second call leaves alone. Both tests share two
 * helpers: one compares the stored period, fade times and parameter pointers, the other runs audio
 * and compares the mute meter with a reference. The second helper changes the processor's state,
 * so it comes last in each test.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
void expectPrepared (LooperAudioProcessor& processor, double sampleRate)
{
    // The same double quotient is narrowed to float as the expected value, so exact equality can
    // be asked for.
    EXPECT_EQ (ProcessorProbe (processor).samplePeriod(), static_cast<float> (1.0 / sampleRate));

    for (const auto& engine : ProcessorProbe (processor).engines())
        for (const auto& times :
             { engine.captureFadeTimes, engine.outputFadeTimes, engine.retriggerFadeTimes })
        {
            // Expected alike at 48000 and 96000, so the times must not scale with the sample rate.
            EXPECT_EQ (times.rise, 0.0025f);
            EXPECT_EQ (times.fall, 0.0025f);
        }

    // The order matters: each id's place is the slot whose pointer is compared with it.
    const char* ids[] = { "record", "overdub", "multiply", "retrig", "undo",        "redo",
                          "mute",   "reset",   "feedback", "level",  "triggerMode", "mixMode" };

    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ (ProcessorProbe (processor).parameterValues()[i],
                   processor.parameterState().getRawParameterValue (ids[i]))
            << ids[i];
}

// The meters fall as meters made for the prepared rate and block size: the mute meter, fed the
// block's mute, against one prepared by hand, over a block of mute and the start of its release.
void expectMetersPreparedFor (LooperAudioProcessor& processor, double sampleRate, int blockSize)
{
    PulseMeter reference;
    reference.prepare ({ sampleRate, static_cast<juce::uint32> (blockSize), 1 }, 0.0f, 250.0f);
    // Slot 6 is the place of "mute" in the ids above, counted from 0.
    auto& meter = ProcessorProbe (processor).operationMeters()[6];
    // Clears a level published earlier, which could otherwise sway the first comparison.
    meter.value.store (0.0f);
    std::vector<std::vector<float>> channels (2, std::vector<float> (static_cast<size_t> (blockSize)));

    for (int block = 0; block < 6; ++block)
    {
        // One muted block, then five of release: 64 ms in all with 512 samples at 48000, but 4 ms
        // with 64 at 96000.
        const auto mute = block == 0 ? 1.0f : 0.0f;
        harness::set (processor, "mute", mute);
        harness::processBlock (processor, channels, 0, blockSize);

        reference.beginBlock();

        for (int i = 0; i < blockSize; ++i)
            reference.pushSample (mute);

        reference.endBlock();

        // Taking the level leaves 0 behind in both meters, so each block is compared on its own.
        const auto expected = reference.value.exchange (0.0f);
        // Without this, two meters that both stayed at 0 would pass as equal.
        ASSERT_GT (expected, 0.0f);
        EXPECT_EQ (meter.value.exchange (0.0f), expected) << "block " << block;
    }
}
} // namespace

TEST (ProcessorPrepare, SetsPeriodFadeTimesParameterPointersAndMeters)
{
    LooperAudioProcessor processor;

    // Must come before prepareToPlay, which fills these pointers.
    for (auto* pointer : ProcessorProbe (processor).parameterValues())
        EXPECT_EQ (pointer, nullptr);

    processor.prepareToPlay (48000.0, 512);
    expectPrepared (processor, 48000.0);
    EXPECT_EQ (ProcessorProbe (processor).samplePeriod(), 1.0f / 48000.0f);
    expectMetersPreparedFor (processor, 48000.0, 512);
}

TEST (ProcessorPrepare, ASecondCallReplacesEverythingButKeepsLatchesNotesAndMeterValues)
{
    auto processor = harness::makeProcessor (2, 512);

    // Leave some state behind: a held note, determined latches, a recording (an overdub press on
    // an empty looper records) and a published meter level.
    harness::processSample (*processor);
    // No note-off follows, so the note is still held when the second prepare comes.
    harness::processSample (*processor, { harness::noteOn (61) });
    ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
    // No block runs between this store and the load below, so a different value there could only
    // come from prepareToPlay.
    ProcessorProbe (*processor).operationMeters()[3].value.store (0.75f);
    ASSERT_EQ (ProcessorProbe (*processor).heldStates()[1], 1.0f);
    const auto latches = ProcessorProbe (*processor).triggerStates();

    // Both the rate and the block size change, so values kept from the first call would show.
    processor->prepareToPlay (96000.0, 64);
    expectPrepared (*processor, 96000.0);

    EXPECT_EQ (ProcessorProbe (*processor).heldStates()[1], 1.0f);
    EXPECT_EQ (ProcessorProbe (*processor).triggerStates(), latches);
    EXPECT_EQ (ProcessorProbe (*processor).operationMeters()[3].value.load(), 0.75f);

    for (const auto& engine : ProcessorProbe (*processor).engines())
    {
        EXPECT_FALSE (engine.empty);
        EXPECT_EQ (engine.operations[engine.current].type, looper::Operation::Type::Record);
    }

    expectMetersPreparedFor (*processor, 96000.0, 64);
}
