/*
 * Checks what a newly built processor tells a host about itself and its parameters, without
 * preparing it or running audio. The expected parameters stand in one constant table, and a test
 * walks it beside the processor's own list, matching them by position and not by id. A row's kind
 * then decides whether its choices or its continuous range are compared.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
struct ParameterRow
{
    const char* id;
    const char* name;
    bool isChoice;
    float defaultValue; // in the parameter's own range
    std::vector<const char*> choices;
    int versionHint; // hosts that order parameters by it (AU) keep each where a project has it
};

// A row's place is the index its parameter must have: counted from 0, "quantize" is expected at
// 12. A row put in the middle moves the expected index of each one below it. The version hints
// never fall from one row to the next.
const std::vector<ParameterRow> parameterTable{
    { "record", "Record", false, 0.0f, {}, 0 },
    { "overdub", "Overdub", false, 0.0f, {}, 0 },
    { "multiply", "Multiply", false, 0.0f, {}, 0 },
    { "retrig", "Trigger", false, 0.0f, {}, 0 },
    { "undo", "Undo", false, 0.0f, {}, 0 },
    { "redo", "Redo", false, 0.0f, {}, 0 },
    { "mute", "Mute", false, 0.0f, {}, 0 },
    { "reset", "Reset", false, 0.0f, {}, 0 },
    { "feedback", "Feedback", false, 1.0f, {}, 0 },
    { "level", "Level", false, 1.0f, {}, 0 },
    { "triggerMode", "Push Mode", true, 0.0f, { "Toggle", "Hold" }, 0 },
    { "mixMode", "Mix Mode", true, 0.0f, { "Mix", "Insert", "Gate" }, 0 },
    { "quantize", "Quantize", true, 0.0f, { "Off", "Beat", "Bar" }, 1 },
    { "reverse", "Reverse", true, 0.0f, { "Off", "On" }, 2 },
    { "speed", "Speed", true, 1.0f, { "Half", "Normal", "Double" }, 2 },
    { "replace", "Replace", false, 0.0f, {}, 2 },
    { "substitute", "Substitute", false, 0.0f, {}, 2 },
    { "insert", "Insert", false, 0.0f, {}, 2 },
    { "recordLength",
      "Record Length",
      true,
      0.0f,
      { "Free", "1 Beat", "2 Beats", "1 Bar", "2 Bars", "4 Bars", "8 Bars", "16 Bars" },
      2 },
    { "capture", "Capture", false, 0.0f, {}, 2 },
};
} // namespace

TEST (ProcessorIdentity, ReportsItsNameMidiAndProgramsAsAnInstrumentThatTakesMidi)
{
    LooperAudioProcessor processor;

    EXPECT_EQ (processor.getName(), "Quillmoor");
    EXPECT_TRUE (processor.acceptsMidi());
    EXPECT_FALSE (processor.producesMidi());
    EXPECT_FALSE (processor.isMidiEffect());
    EXPECT_TRUE (processor.hasEditor());
    EXPECT_FALSE (processor.supportsDoublePrecisionProcessing());
    EXPECT_EQ (processor.getTailLengthSeconds(), 0.0);
    EXPECT_EQ (processor.getNumPrograms(), 1);
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_TRUE (processor.getProgramName (0).isEmpty());
}

TEST (ProcessorIdentity, PublishesItsParametersInTableOrder)
{
    LooperAudioProcessor processor;
    const auto& parameters = processor.getParameters();
    // The loop below runs over the table alone, so a parameter past its last row would go
    // unnoticed without this count.
    ASSERT_EQ (parameters.size(), static_cast<int> (parameterTable.size()));

    for (size_t i = 0; i < parameterTable.size(); ++i)
    {
        const auto& row = parameterTable[i];
        SCOPED_TRACE (row.id);
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[static_cast<int> (i)]);
        // Fatal, because the lines below dereference the pointer; the rows after a failing one are
        // then not checked.
        ASSERT_NE (ranged, nullptr);

        EXPECT_EQ (ranged->getParameterID(), row.id);
        EXPECT_EQ (ranged->getName (100), row.name);
        EXPECT_EQ (ranged->getParameterIndex(), static_cast<int> (i));
        EXPECT_TRUE (ranged->isAutomatable());
        EXPECT_FALSE (ranged->isMetaParameter());
        EXPECT_EQ (ranged->getVersionHint(), row.versionHint);
        EXPECT_EQ (harness::get (processor, row.id), row.defaultValue);

        if (row.isChoice)
        {
            auto* choice = dynamic_cast<juce::AudioParameterChoice*> (ranged);
            ASSERT_NE (choice, nullptr);
            ASSERT_EQ (choice->choices.size(), static_cast<int> (row.choices.size()));

            for (size_t c = 0; c < row.choices.size(); ++c)
                EXPECT_EQ (choice->choices[static_cast<int> (c)], row.choices[c]);

            // The defaults of the choices are whole numbers, so the cast loses nothing.
            EXPECT_EQ (choice->getIndex(), static_cast<int> (row.defaultValue));
        }
        else
        {
            auto* floatParameter = dynamic_cast<juce::AudioParameterFloat*> (ranged);
            ASSERT_NE (floatParameter, nullptr);
            const auto& range = floatParameter->getNormalisableRange();
            EXPECT_EQ (range.start, 0.0f);
            EXPECT_EQ (range.end, 1.0f);
            // An interval of 0 means that values don't snap to steps, and the skew of 1 below
            // keeps the mapping linear.
            EXPECT_EQ (range.interval, 0.0f);
            EXPECT_EQ (range.skew, 1.0f);
            // Continuous and linear: the normalised value is the value itself.
            EXPECT_EQ (floatParameter->convertTo0to1 (0.3f), 0.3f);
            // Called through the base class because AudioParameterFloat overrides it privately. It
            // returns the normalised default, which over a range of 0 to 1 equals the row's value.
            EXPECT_EQ (static_cast<juce::AudioProcessorParameter*> (floatParameter)->getDefaultValue(),
                       row.defaultValue);
        }
    }
}
