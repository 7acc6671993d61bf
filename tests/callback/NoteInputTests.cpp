/*
 * Feeds blocks of MIDI to the note input and checks which events it lays into the timeline, and
 * then the held states and gains that result. One helper owns the note input with all it is built
 * from and takes a block through its whole course: open the timeline, lay the events, note them as
 * text, apply them, end the block. A change that finds no room in its block waits for the next, so
 * successive blocks on one helper continue each other, while a new helper starts from nothing.
 */
#include "callback/NoteInput.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace
{
using quillmoor::TimelineEvent;
using Kind = TimelineEvent::Kind;

// Operation numbers, used to index the held states and the binding targets.
constexpr int record = 0, overdub = 1;

// The note input with everything it reads, the MIDI learn and the settings' table at their
// defaults unless a test changes them.
struct Input
{
    quillmoor::Timeline timeline;
    quillmoor::FlipHandOff muteNote{ nullptr };
    quillmoor::MidiBindingTable table;
    quillmoor::MidiLearn learn;
    quillmoor::ControllerGains gains{ nullptr, nullptr };
    // Members are initialised in the order of their declaration, so this must stay below the five
    // objects it is built from.
    quillmoor::NoteInput notes{ timeline, muteNote, table, learn, gains };
    std::atomic<float> muteParameter{ 0.0f };

    // Lays down one block's MIDI and returns what it laid, as "sample kind target value".
    std::vector<std::string> block (int length, const std::vector<std::pair<int, juce::MidiMessage>>& midi)
    {
        juce::MidiBuffer buffer;

        // Events added at the same sample keep the order they were added in, which the cases with
        // several messages on one sample rely on.
        for (const auto& [sample, message] : midi)
            buffer.addEvent (message, sample);

        // The timeline has to be open for this block's length before the notes lay anything into
        // it.
        timeline.beginBlock (length);
        notes.beginBlock (buffer.cbegin(), buffer.cend(), muteParameter);
        std::vector<std::string> laid;

        for (const auto& e : timeline.upcoming())
        {
            // A whole float prints without a decimal point, so a value of 1.0f reads "1" in the
            // expected texts.
            std::ostringstream text;
            text << e.sample << " " << kindOf (e.kind) << " " << int{ e.target } << " " << e.value;
            laid.push_back (text.str());
        }

        // The events are noted above before they are taken here. The tests read held states and
        // gains only after these have been applied and the block has ended.
        for (const auto& e : timeline.takeRest())
            notes.apply (e);

        notes.endBlock();
        return laid;
    }

    static const char* kindOf (Kind kind)
    {
        switch (kind)
        {
            case Kind::noteHeld:
                return "held";
            case Kind::windowHeld:
                return "window";
            case Kind::flip:
                return "flip";
            case Kind::gain:
                return "gain";
            case Kind::parameter:
                return "parameter";
        }

        return "?";
    }
};

// The velocity must not be zero, since MIDI treats a note-on of velocity 0 as a note-off.
juce::MidiMessage on (int note, int channel = 1)
{
    return juce::MidiMessage::noteOn (channel, note, juce::uint8{ 100 });
}

juce::MidiMessage off (int note)
{
    return juce::MidiMessage::noteOff (1, note);
}

using Laid = std::vector<std::string>;
} // namespace

// What one block's MIDI lays into the timeline: each held state changes once a sample.
TEST (NoteInput, LaysEachChangeOnItsSampleAndOneChangeASample)
{
    struct Case
    {
        const char* name;
        std::vector<std::pair<int, juce::MidiMessage>> midi;
        Laid laid;
    };

    // Note 60 is operation 0, 61 is 1 and so on, so 66 is mute's. A second change of one operation
    // on a sample moves to the next sample, unless a third takes it back first. With 61 on and off
    // at 5 and on at 6, the release moves to 6 and pushes the new press to 7.
    const Case cases[] = {
        { "a note-on on its sample", { { 5, on (60) } }, { "5 held 0 1" } },
        { "a tap on one sample: the release on the next",
          { { 5, on (60) }, { 5, off (60) } },
          { "5 held 0 1", "6 held 0 0" } },
        { "on, off and on again on one sample: held, nothing put off",
          { { 5, on (60) }, { 5, off (60) }, { 5, on (60) } },
          { "5 held 0 1" } },
        { "a change put off meets the next sample's own event, which waits in turn",
          { { 5, on (61) }, { 5, off (61) }, { 6, on (61) } },
          { "5 held 1 1", "6 held 1 0", "7 held 1 1" } },
        { "two operations on one sample, each on its own",
          { { 9, on (60) }, { 9, on (62) }, { 9, off (60) } },
          { "9 held 0 1", "9 held 2 1", "10 held 0 0" } },
        { "outside the block: on its nearest sample",
          { { -3, on (60) }, { 90, off (60) } },
          { "0 held 0 1", "63 held 0 0" } },
        { "mute's note holds and turns the mute over",
          { { 2, on (66) }, { 4, off (66) } },
          { "2 held 6 1", "2 flip 6 0", "4 held 6 0" } },
        { "a note of no operation, a controller bound to none",
          { { 1, on (59) }, { 1, juce::MidiMessage::controllerEvent (1, 7, 90) } },
          {} },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Input input;
        EXPECT_EQ (input.block (64, c.midi), c.laid);
    }
}

TEST (NoteInput, AChangePutOffPastTheBlockComesOnTheNextBlocksFirstSample)
{
    Input input;

    EXPECT_EQ (input.block (8, { { 7, on (60) }, { 7, off (60) } }), Laid{ "7 held 0 1" });
    // The result is the value still waiting: 0 for a release, 1 for a press, -1 for nothing. The
    // release belongs on sample 8, past this block's end, so the operation is still held.
    EXPECT_EQ (input.notes.changeAfterBlock (record), 0);
    EXPECT_EQ (input.notes.heldStates()[record], 1.0f);

    // ... before that block's own events, which then wait a sample.
    EXPECT_EQ (input.block (8, { { 0, on (60) } }), (Laid{ "0 held 0 0", "1 held 0 1" }));
    EXPECT_EQ (input.notes.changeAfterBlock (record), -1);
    EXPECT_EQ (input.notes.heldStates()[record], 1.0f);

    // A block of no samples puts everything after its first change off.
    EXPECT_EQ (input.block (0, { { 0, off (60) }, { 0, on (60) } }), Laid{ "0 held 0 0" });
    EXPECT_EQ (input.notes.changeAfterBlock (record), 1);
    // The waiting press arrives although this block brings no MIDI of its own.
    EXPECT_EQ (input.block (4, {}), Laid{ "0 held 0 1" });
}

TEST (NoteInput, ControllersMoveGainsAndPressAsTheBindingsSay)
{
    Input input;
    auto bindings = quillmoor::MidiBindings::defaults();
    bindings.targets[quillmoor::feedbackTarget].controller = 7;
    bindings.targets[overdub] = { -1, 20, true }; // a latching foot switch
    bindings.channel = 2;
    // Editing the local copy changes nothing by itself; the note input reads what the table was
    // given.
    input.table.publish (bindings);

    const auto cc = [] (int number, int value, int channel = 2)
    { return juce::MidiMessage::controllerEvent (channel, number, value); };

    // Each move of the latching switch, down at 4 and up at 10, gives a whole tap, with its
    // release one sample later. The messages at 12 and 13 are on channel 1 and lay nothing.
    EXPECT_EQ (
        input.block (32, { { 3, cc (7, 127) },
                           { 4, cc (20, 127) },
                           { 10, cc (20, 0) },
                           { 12, cc (7, 0, 1) },
                           { 13, on (60, 1) },
                           { 14, on (60, 2) } }),
        (Laid{ "3 gain 0 1", "4 held 1 1", "5 held 1 0", "10 held 1 1", "11 held 1 0", "14 held 0 1" }));

    // Learning takes the first press and nothing acts on it.
    input.learn.arm (record);
    // Only one message is learned: controller 21 lays nothing, and the note after it acts as
    // usual.
    EXPECT_EQ (input.block (32, { { 1, cc (21, 100) }, { 2, on (64, 2) } }), Laid{ "2 held 4 1" });
    EXPECT_EQ (input.learn.take()->number, 21);
}

// A host may send any number of events in a block: a flood lays what fits, and the last note-off
// still releases, as the last value of a controller still arrives.
TEST (NoteInput, AFloodOfEventsNeverLosesTheLastReleaseOrTheLastValue)
{
    Input input;
    auto bindings = quillmoor::MidiBindings::defaults();
    bindings.targets[quillmoor::levelTarget].controller = 11;
    input.table.publish (bindings);

    std::vector<std::pair<int, juce::MidiMessage>> midi;

    // This makes 6,000 messages. Notes 60 to 67 take turns, each released a sample after its
    // press, so by sample 3,999 nothing should be held.
    for (int s = 0; s < 4000; s += 2)
    {
        midi.push_back ({ s, on (60 + s / 2 % 8) });
        midi.push_back ({ s + 1, off (60 + s / 2 % 8) });
        midi.push_back ({ s, juce::MidiMessage::controllerEvent (1, 11, s / 2 % 128) });
    }

    // The loop's last controller value is 79, so a final 33 that got lost would show.
    midi.push_back ({ 4090, juce::MidiMessage::controllerEvent (1, 11, 33) });
    const auto laid = input.block (4096, midi);

    EXPECT_LE (laid.size(), quillmoor::Timeline::capacity);

    for (std::size_t op = 0; op < quillmoor::numOperations; ++op)
        EXPECT_EQ (input.notes.heldStates()[op], 0.0f) << op;

    // Controller values from 0 to 127 map to gains from 0 to 1.
    EXPECT_EQ (input.gains.value (1).load(), 33.0f / 127.0f);
}
