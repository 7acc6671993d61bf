/*
 * Checks what a processor holds before any host state reaches it: the layout of its parameter
 * tree, the saved XML, and the starting values of its latches and engines. The first and last
 * tests look at a bare processor that was never prepared; the middle one plays notes through a
 * prepared one and then saves it. Internals are read through ProcessorProbe.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

TEST (ProcessorConstruction, StateTreeHoldsAParamForEachParameterThenAnEmptySettingsChild)
{
    LooperAudioProcessor processor;
    const auto& state = processor.parameterState().state;

    EXPECT_EQ (state.getType().toString(), "parameters");
    EXPECT_EQ (state.getNumProperties(), 0);
    // Twenty PARAM children at 0 to 19 plus the settings child at 20.
    ASSERT_EQ (state.getNumChildren(), 21);

    for (int i = 0; i < 20; ++i)
        EXPECT_EQ (state.getChild (i).getType().toString(), "PARAM") << i;

    const auto last = state.getChild (20);
    EXPECT_EQ (last.getType().toString(), "settings");
    EXPECT_EQ (last.getNumProperties(), 0);
    EXPECT_EQ (last.getNumChildren(), 0);
}

TEST (ProcessorConstruction, NoteSettingsWriteNothingIntoTheTree)
{
    // Binding the note settings, preparing and playing every operation's note write nothing:
    // the settings child stays empty, and so does the saved element.
    auto processor = harness::makeProcessor();
    std::vector<juce::MidiMessage> notes;

    for (int note = 60; note <= 67; ++note)
        notes.push_back (harness::noteOn (note));

    harness::processSample (*processor, notes);

    const auto settings = processor->parameterState().state.getChildWithName ("settings");
    // An invalid ValueTree also reports no properties, so without this a missing child would pass
    // the next check.
    ASSERT_TRUE (settings.isValid());
    EXPECT_EQ (settings.getNumProperties(), 0);

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    // The XML follows 8 bytes of magic and length; the 9 taken off are those and the terminating
    // zero.
    EXPECT_TRUE (juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                         static_cast<int> (saved.getSize()) - 9)
                     .contains ("<settings/>"));
}

TEST (ProcessorConstruction, StartsWithTheDefaultWindowSizeAndUndeterminedLatches)
{
    LooperAudioProcessor processor;
    EXPECT_EQ (processor.getEditorSize().width, 480);
    EXPECT_EQ (processor.getEditorSize().height, 480);
    EXPECT_EQ (ProcessorProbe (processor).samplePeriod(), 1.0f);

    // 2 means not yet known: a latch learns its control's position from the first sample, so a
    // control already held doesn't fire.
    for (auto state : ProcessorProbe (processor).triggerStates())
        EXPECT_EQ (state, 2);

    for (auto held : ProcessorProbe (processor).heldStates())
        EXPECT_EQ (held, 0.0f);

    // Both engines are made for 30-second loops at 48 kHz with five layer slots.
    const looper::Engine reference (1440000, 5);

    for (const auto& engine : ProcessorProbe (processor).engines())
    {
        EXPECT_EQ (engine.buffer.size(), reference.buffer.size());
        EXPECT_EQ (engine.operations.size(), 5u);
        EXPECT_TRUE (engine.empty);
    }
}
