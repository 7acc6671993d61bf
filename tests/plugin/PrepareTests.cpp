#include "ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
void expectPrepared (LooperAudioProcessor& processor, double sampleRate, int blockSize)
{
    EXPECT_EQ (processor.samplePeriod, static_cast<float> (1.0 / sampleRate));
    EXPECT_EQ (processor.spec.sampleRate, sampleRate);
    EXPECT_EQ (processor.spec.maximumBlockSize, static_cast<juce::uint32> (blockSize));
    EXPECT_EQ (processor.spec.numChannels, 1u);

    for (const auto& engine : processor.engines)
        for (const auto& times :
             { engine.captureFadeTimes, engine.outputFadeTimes, engine.retriggerFadeTimes })
        {
            EXPECT_EQ (times.rise, 0.0025f);
            EXPECT_EQ (times.fall, 0.0025f);
        }

    const char* ids[] = { "record", "overdub", "multiply", "retrig", "undo",        "redo",
                          "mute",   "reset",   "feedback", "level",  "triggerMode", "mixMode" };

    for (size_t i = 0; i < 12; ++i)
        EXPECT_EQ (processor.parameterValues[i], processor.parameters.getRawParameterValue (ids[i]))
            << ids[i];
}
} // namespace

TEST (ProcessorPrepare, SetsPeriodSpecFadeTimesAndParameterPointers)
{
    LooperAudioProcessor processor;

    for (auto* pointer : processor.parameterValues)
        EXPECT_EQ (pointer, nullptr);

    processor.prepareToPlay (48000.0, 512);
    expectPrepared (processor, 48000.0, 512);
    EXPECT_EQ (processor.samplePeriod, 1.0f / 48000.0f);
}

TEST (ProcessorPrepare, ASecondCallReplacesEverythingButKeepsLatchesNotesAndMeterValues)
{
    auto processor = harness::makeProcessor (2, 512);

    // Leave some state behind: a held note, a determined latch and a published meter level.
    harness::processSample (*processor, { harness::noteOn (61) });
    processor->operationMeters[3].value.store (0.75f);
    ASSERT_EQ (processor->midiNoteStates[61], 1.0f);
    const auto latches = processor->triggerStates;

    processor->prepareToPlay (96000.0, 64);
    expectPrepared (*processor, 96000.0, 64);

    EXPECT_EQ (processor->midiNoteStates[61], 1.0f);
    EXPECT_EQ (processor->triggerStates, latches);
    EXPECT_EQ (processor->operationMeters[3].value.load(), 0.75f);
}
