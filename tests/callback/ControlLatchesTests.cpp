/*
 * Checks how the processor turns its parameters and MIDI notes into the signals its two engines
 * act on: 1 for a press, -1 for a release and 0 for no change. Most tests run blocks of one sample
 * and read the engines' triggers after each, so every change can be seen by itself. Tables hold
 * the sequences, and each case starts with a new processor because the result of a step depends on
 * the steps before it. A first block with the controls at rest comes before a press, since a
 * control found held in the first block fires nothing.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

namespace
{
// Lies outside the 0 to 1 that the table's steps set, so it can't be mistaken for a value. It is
// compared exactly, which works because the same constant is copied into the steps.
constexpr float leave = -1.0f;

// What goes into one block and what must come out of it. The parameter is set before the block
// runs, so it and the notes act together in that block.
struct LatchStep
{
    float recordParameter; // `leave` keeps the previous value
    std::vector<juce::MidiMessage> midi;
    std::int32_t expectedSignal;
};

struct LatchCase
{
    const char* name;
    std::vector<LatchStep> steps;
};

// These must stay above latchCases: objects in one source file are initialised in the order they
// are defined, and the table copies both messages.
const auto noteOn60 = harness::noteOn (60);
const auto noteOff60 = harness::noteOff (60);

// Every step is one one-sample block; the record signal that reached the engines is checked.
const std::vector<LatchCase> latchCases{
    { "parameter press and release fire once each",
      { { 0.0f, {}, 0 }, { 1.0f, {}, 1 }, { leave, {}, 0 }, { 0.0f, {}, -1 }, { leave, {}, 0 } } },
    { "a parameter already held at the start fires no press",
      { { 1.0f, {}, 0 }, { leave, {}, 0 }, { 0.0f, {}, -1 }, { 1.0f, {}, 1 } } },
    { "a parameter already released at the start fires no release",
      { { 0.0f, {}, 0 }, { 0.0f, {}, 0 }, { 1.0f, {}, 1 } } },
    { "values between 0 and 1 change nothing",
      { { 0.5f, {}, 0 },
        { 0.0f, {}, 0 },
        { 0.5f, {}, 0 },
        { 0.999f, {}, 0 },
        { 1.0f, {}, 1 },
        { 0.5f, {}, 0 },
        { 0.001f, {}, 0 },
        { 0.0f, {}, -1 } } },
    { "a note on presses and stays held across blocks until its note off",
      { { 0.0f, {}, 0 },
        { leave, { noteOn60 }, 1 },
        { leave, {}, 0 },
        { leave, {}, 0 },
        { leave, { noteOff60 }, -1 } } },
    { "a note on and its note off on one sample press on it and release on the next",
      { { 0.0f, {}, 0 }, { leave, { noteOn60, noteOff60 }, 1 }, { leave, {}, -1 }, { leave, {}, 0 } } },
    { "taps piled on one sample are one tap",
      { { 0.0f, {}, 0 },
        { leave, { noteOn60, noteOff60, noteOn60, noteOff60, noteOn60, noteOff60 }, 1 },
        { leave, {}, -1 },
        { leave, {}, 0 } } },
    { "a held note let go and struck again on one sample releases, then presses on the next",
      { { 0.0f, {}, 0 },
        { leave, { noteOn60 }, 1 },
        { leave, { noteOff60, noteOn60 }, -1 },
        { leave, {}, 1 },
        { leave, { noteOff60 }, -1 } } },
    { "a note off then a note on in one block press",
      { { 0.0f, {}, 0 }, { leave, { noteOff60, noteOn60 }, 1 } } },
    { "a note on with velocity 0 releases",
      { { 0.0f, {}, 0 }, { leave, { noteOn60 }, 1 }, { leave, { harness::noteOn (60, 1, 0) }, -1 } } },
    { "the MIDI channel is ignored",
      { { 0.0f, {}, 0 },
        { leave, { harness::noteOn (60, 16) }, 1 },
        { leave, { harness::noteOff (60, 9) }, -1 } } },
    { "a held parameter hides the note; releasing both fires one release",
      { { 0.0f, {}, 0 },
        { 1.0f, {}, 1 },
        { leave, { noteOn60 }, 0 },
        { leave, { noteOff60 }, 0 },
        { 0.0f, {}, -1 } } },
    { "a held note hides the parameter's release",
      { { 0.0f, {}, 0 },
        { leave, { noteOn60 }, 1 },
        { 1.0f, {}, 0 },
        { 0.0f, {}, 0 },
        { leave, { noteOff60 }, -1 } } },
    { "parameter and note add up: 0.5 plus a held note presses",
      { { 0.5f, {}, 0 },
        { 0.0f, {}, 0 },
        { 0.5f, { noteOn60 }, 1 },
        { leave, { noteOff60 }, 0 },
        { 0.0f, {}, -1 } } },
    { "other notes and other messages do nothing",
      { { 0.0f, {}, 0 },
        { leave,
          { harness::noteOn (59), harness::noteOn (68), harness::noteOn (72),
            juce::MidiMessage::controllerEvent (1, 60, 127), juce::MidiMessage::aftertouchChange (1, 60, 127),
            juce::MidiMessage::programChange (1, 60) },
          0 } } },
};

using TriggerMember = std::int32_t looper::Engine::*;

// Ties a parameter's id and its note to the engine field that both must drive. The pointer to
// member lets one loop read a different field for each row.
struct OperationWiring
{
    const char* id;
    int note;
    TriggerMember trigger;
};

// A row's place here is its index in signalsOf and onlyAt, so a new row extends both. Note 66 is
// left out; the mute test below sends it.
const std::vector<OperationWiring> wiring{
    { "record", 60, &looper::Engine::recordTrigger },     { "overdub", 61, &looper::Engine::overdubTrigger },
    { "multiply", 62, &looper::Engine::multiplyTrigger }, { "retrig", 63, &looper::Engine::retrigTrigger },
    { "undo", 64, &looper::Engine::undoTrigger },         { "redo", 65, &looper::Engine::redoTrigger },
    { "reset", 67, &looper::Engine::resetTrigger },
};

// The signal each engine trigger carried on the last sample, in wiring order.
std::vector<std::int32_t> signalsOf (const looper::Engine& engine)
{
    std::vector<std::int32_t> signals;

    for (const auto& w : wiring)
        signals.push_back (engine.*(w.trigger));

    return signals;
}

// With a signal of 0 the result is all zeros, which stands for a block where nothing fires. The
// index must be below wiring.size().
std::vector<std::int32_t> onlyAt (size_t index, std::int32_t signal)
{
    std::vector<std::int32_t> signals (wiring.size(), 0);
    signals[index] = signal;
    return signals;
}
} // namespace

TEST (ProcessorLatches, RecordLatchFollowsParameterAndNoteSequences)
{
    for (const auto& c : latchCases)
    {
        SCOPED_TRACE (c.name);
        auto processor = harness::makeProcessor();

        for (size_t i = 0; i < c.steps.size(); ++i)
        {
            const auto& step = c.steps[i];

            // When nothing is set, the parameter keeps its value from the earlier step, so a press
            // can be seen to fire once and then hold.
            if (step.recordParameter != leave)
                harness::set (*processor, "record", step.recordParameter);

            harness::processSample (*processor, step.midi);
            // EXPECT lets the remaining steps run after a mismatch, and the step number tells
            // where the sequence first went wrong.
            EXPECT_EQ (ProcessorProbe (*processor).engines()[0].recordTrigger, step.expectedSignal)
                << "step " << i;
            EXPECT_EQ (ProcessorProbe (*processor).engines()[1].recordTrigger, step.expectedSignal)
                << "step " << i;
        }
    }
}

TEST (ProcessorLatches, EachOperationReachesOnlyItsOwnTriggerInBothEngines)
{
    for (size_t k = 0; k < wiring.size(); ++k)
    {
        SCOPED_TRACE (wiring[k].id);
        auto processor = harness::makeProcessor();
        // Comparing the whole list catches a signal that also reaches another operation's trigger,
        // not just one that fails to arrive at its own.
        const auto expectBoth = [&] (const std::vector<std::int32_t>& expected)
        {
            EXPECT_EQ (signalsOf (ProcessorProbe (*processor).engines()[0]), expected);
            EXPECT_EQ (signalsOf (ProcessorProbe (*processor).engines()[1]), expected);
        };

        // This block shows the latch that the control is up. Without it the press below would
        // count as already held and give 0 in place of 1.
        harness::processSample (*processor);
        expectBoth (onlyAt (k, 0));

        harness::set (*processor, wiring[k].id, 1.0f);
        harness::processSample (*processor);
        expectBoth (onlyAt (k, 1));

        // The parameter has to be released before the note is tried, because a held parameter
        // hides the note and its press would give 0.
        harness::set (*processor, wiring[k].id, 0.0f);
        harness::processSample (*processor);
        expectBoth (onlyAt (k, -1));

        harness::processSample (*processor, { harness::noteOn (wiring[k].note, 3) });
        expectBoth (onlyAt (k, 1));

        harness::processSample (*processor, { harness::noteOff (wiring[k].note, 3) });
        expectBoth (onlyAt (k, -1));
    }
}

TEST (ProcessorLatches, ANoteActsFromItsOwnSampleInItsBlock)
{
    // The block's first two samples, one well inside it and its last, where the recording has just
    // one sample.
    for (auto at : { 0, 1, 40, 63 })
    {
        SCOPED_TRACE (at);
        auto processor = harness::makeProcessor();
        // Without this block the note would arrive before the latch has seen the control at rest,
        // as in the table's first steps.
        harness::processSample (*processor); // the latch learns that record is up

        constexpr int length = 64;
        const auto input = harness::noise (length, 7);

        juce::AudioBuffer<float> buffer (2, length);

        for (int channel = 0; channel < 2; ++channel)
            buffer.copyFrom (channel, 0, input.data(), length);

        // The recording begins on the note's sample, not at the block's start.
        juce::MidiBuffer midi;
        midi.addEvent (harness::noteOn (60), at);
        processor->processBlock (buffer, midi);

        const auto& engine = ProcessorProbe (*processor).engines()[0];
        const auto& layer = engine.operations[engine.current];
        // ASSERT ends the test here, so the positions below are compared only for a layer that is
        // a recording.
        ASSERT_EQ (layer.type, looper::Operation::Type::Record);
        // The end is the layer's last sample, not one past it. For a note at 40 the difference is
        // 64 - 1 - 40 = 23, covering the 24 samples from 40 to 63; at 63 it is 0, a single sample.
        EXPECT_EQ (layer.end - layer.start, length - 1 - at);

        for (int i = at; i < length; ++i)
            EXPECT_EQ (engine.buffer[static_cast<size_t> (layer.start + i - at)],
                       input[static_cast<size_t> (i)])
                << i;
    }
}

// Presses and releases mute by its parameter and by note 66 in the same blocks, then looks only at
// the latch's final state.
TEST (ProcessorLatches, MuteLatchIsNeverDriven)
{
    auto processor = harness::makeProcessor();
    harness::set (*processor, "mute", 1.0f);
    harness::processSample (*processor, { harness::noteOn (66) });
    harness::set (*processor, "mute", 0.0f);
    harness::processSample (*processor, { harness::noteOff (66) });
    EXPECT_EQ (ProcessorProbe (*processor).triggerStates()[6], 2);
}

// Values no host sends through the parameter, stored straight into its live value as a damaged
// state or a bad automation point might leave them.
TEST (ProcessorLatches, TakeValuesBeyondTheRangeAtItsEndsAndIgnoreValuesThatAreNotFinite)
{
    // Like LatchStep, but with an optional value: negative numbers are real input here, so a
    // marker such as `leave` could not be told from them.
    struct Step
    {
        std::optional<float> record;
        std::vector<juce::MidiMessage> midi;
        std::int32_t expectedSignal;
    };

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();

    // The steps near 3e38 are huge but still finite, so they must press and release where infinity
    // is ignored. In the third case 0.5 stands in for the NaN: with the note it reaches 1 and
    // presses, and after the note off 0.5 remains, which fires nothing. Had 0 stood in, that step
    // would give -1.
    const std::vector<std::pair<const char*, std::vector<Step>>> cases{
        { "above 1 presses and below 0 releases",
          { { 0.0f, {}, 0 },
            { 5.0f, {}, 1 },
            { 0.5f, {}, 0 },
            { -5.0f, {}, -1 },
            { 3.0e38f, {}, 1 },
            { -3.0e38f, {}, -1 } } },
        { "a value that is not finite changes nothing",
          { { 0.0f, {}, 0 },
            { nan, {}, 0 },
            { inf, {}, 0 },
            { 1.0f, {}, 1 },
            { -inf, {}, 0 },
            { nan, {}, 0 },
            { 0.0f, {}, -1 } } },
        { "the last good value stands in for it, with the note added",
          { { 0.5f, {}, 0 },
            { 0.0f, {}, 0 },
            { 0.5f, {}, 0 },
            { nan, { noteOn60 }, 1 },
            { {}, { noteOff60 }, 0 },
            { 0.0f, {}, -1 } } },
        { "the note still presses and releases",
          { { 0.0f, {}, 0 },
            { nan, {}, 0 },
            { {}, { noteOn60 }, 1 },
            { inf, {}, 0 },
            { {}, { noteOff60 }, -1 } } },
    };

    for (const auto& [name, steps] : cases)
    {
        SCOPED_TRACE (name);
        auto processor = harness::makeProcessor();
        // The reference points at the atomic value inside the processor's parameter state, so it
        // must not outlive this case's processor. Storing there goes around the parameter's own
        // conversion and range.
        auto& record = *processor->parameterState().getRawParameterValue ("record");

        for (size_t i = 0; i < steps.size(); ++i)
        {
            // An empty value stores nothing, so a NaN from an earlier step is still there while
            // the note changes.
            if (steps[i].record)
                record.store (*steps[i].record);

            harness::processSample (*processor, steps[i].midi);
            EXPECT_EQ (ProcessorProbe (*processor).engines()[0].recordTrigger, steps[i].expectedSignal)
                << "step " << i;
            EXPECT_EQ (ProcessorProbe (*processor).engines()[1].recordTrigger, steps[i].expectedSignal)
                << "step " << i;
        }
    }
}
