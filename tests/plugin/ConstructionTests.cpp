#include "ProcessorHarness.h"

#include <gtest/gtest.h>

TEST (ProcessorConstruction, StateTreeHoldsAParamForEachParameterThenAnEmptySettingsChild)
{
    LooperAudioProcessor processor;
    const auto& state = processor.parameters.state;

    EXPECT_EQ (state.getType().toString(), "parameters");
    EXPECT_EQ (state.getNumProperties(), 0);
    ASSERT_EQ (state.getNumChildren(), 14);

    for (int i = 0; i < 13; ++i)
        EXPECT_EQ (state.getChild (i).getType().toString(), "PARAM") << i;

    const auto last = state.getChild (13);
    EXPECT_EQ (last.getType().toString(), "settings");
    EXPECT_EQ (last.getNumProperties(), 0);
    EXPECT_EQ (last.getNumChildren(), 0);
    EXPECT_EQ (processor.settings, last);
}

TEST (ProcessorConstruction, CachedNoteSettingsReadTheirDefaultsWithoutWritingThem)
{
    LooperAudioProcessor processor;
    const std::vector<std::pair<juce::CachedValue<int>*, int>> notes{
        { &processor.recordMidiNote, 60 },   { &processor.overdubMidiNote, 61 },
        { &processor.multiplyMidiNote, 62 }, { &processor.retrigMidiNote, 63 },
        { &processor.undoMidiNote, 64 },     { &processor.redoMidiNote, 65 },
        { &processor.muteMidiNote, 66 },     { &processor.resetMidiNote, 67 },
    };

    for (const auto& [cached, expected] : notes)
    {
        EXPECT_EQ (cached->get(), expected);
        EXPECT_TRUE (cached->isUsingDefault());
    }

    EXPECT_EQ (processor.recordMidiNote.getPropertyID().toString(), "recordMidiNote");
    EXPECT_EQ (processor.resetMidiNote.getPropertyID().toString(), "resetMidiNote");
    EXPECT_EQ (processor.settings.getNumProperties(), 0);
}

TEST (ProcessorConstruction, StartsWithTheDefaultWindowSizeAndUndeterminedLatches)
{
    LooperAudioProcessor processor;
    EXPECT_EQ (processor.editorWidth.load(), 480);
    EXPECT_EQ (processor.editorHeight.load(), 480);
    EXPECT_EQ (processor.samplePeriod, 1.0f);

    for (auto state : processor.triggerStates)
        EXPECT_EQ (state, 2);

    for (auto held : processor.midiNoteStates)
        EXPECT_EQ (held, 0.0f);

    // Both engines are made for 30-second loops at 48 kHz with five layer slots.
    const looper::Engine reference (1440000, 5);

    for (const auto& engine : processor.engines)
    {
        EXPECT_EQ (engine.buffer.size(), reference.buffer.size());
        EXPECT_EQ (engine.operations.size(), 5u);
        EXPECT_TRUE (engine.empty);
    }
}
