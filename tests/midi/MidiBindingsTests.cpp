/*
 * Tests how MIDI bindings are read from and written to a "settings" ValueTree, handed over through
 * MidiBindingTable, and how raw bytes become a MidiInputEvent. Reading starts from the defaults
 * and lets each valid attribute override its own part, so a bad value costs only itself. Writing
 * keeps the tree minimal: a value equal to its default leaves no attribute. Most tests build a
 * small tree, pass it through midiSettings and compare whole MidiBinding values, written as note,
 * controller, latching mark, with -1 for no note or no controller.
 */
#include "midi/MidiBindings.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <gtest/gtest.h>

#include <functional>

namespace
{
using quillmoor::MidiBinding;
using quillmoor::MidiBindings;
namespace midiSettings = quillmoor::midiSettings;

// Indices into MidiBindings::targets, matching the order of the rows in targetKeys. Operations 1
// to 5 have no constant here, so tests use their numbers: 4 is the one saved under the undo keys.
constexpr std::size_t record = 0, mute = 6, reset = 7, reverse = 8, speed = 9, replace = 10, substitute = 11,
                      insert = 12, capture = 13;
// Feedback and level are targets like the operations, but take a controller only: they have no
// note key and no latching key.
constexpr auto feedback = quillmoor::feedbackTarget;
constexpr auto level = quillmoor::levelTarget;

juce::ValueTree fromXml (const char* xml)
{
    // Attributes parsed from XML arrive as strings, not integers, so trees made here take the same
    // text path as a restored state. Malformed XML would give an invalid tree, which reads as the
    // defaults, so a typo in a test's XML can look like ignored settings.
    return juce::ValueTree::fromXml (xml);
}
} // namespace

TEST (MidiBindings, DefaultsAreTheNotesSixtyToSixtySevenOnEveryChannel)
{
    const auto defaults = MidiBindings::defaults();

    // The first eight operations; those added later have no note until one is learnt.
    for (std::size_t op = 0; op < 8; ++op)
        EXPECT_EQ (defaults.targets[op], (MidiBinding{ 60 + static_cast<int> (op), -1, false })) << op;

    // A default MidiBinding is bound to nothing, so a state without attributes for these
    // operations must not give them notes 68 and up.
    for (auto later : { reverse, speed, replace, substitute, insert, capture })
        EXPECT_EQ (defaults.targets[later], MidiBinding{}) << later;

    EXPECT_EQ (defaults.targets[feedback], MidiBinding{});
    EXPECT_EQ (defaults.targets[level], MidiBinding{});
    EXPECT_EQ (defaults.channel, 0);

    // An empty "settings" element, as every state saved before these settings holds.
    EXPECT_EQ (midiSettings::read (juce::ValueTree ("settings")), defaults);
    // An invalid tree, with no type at all, must read the same as an empty element.
    EXPECT_EQ (midiSettings::read (juce::ValueTree()), defaults);
}

// The attributes a saved "settings" element holds for each target, as projects keep them: a
// renamed key would lose what every saved project holds.
struct TargetKeys
{
    // Index into MidiBindings::targets. Each row carries its own, so the order of the rows does
    // not matter to the test.
    std::size_t target;
    const char* note; // null: none
    const char* controller;
    const char* latching; // null: none
};

// The keys are spelled out here rather than taken from keysOf, so that a key renamed in the code
// fails the comparison.
const TargetKeys targetKeys[] = {
    { 0, "recordMidiNote", "recordMidiCc", "recordMidiCcLatching" },
    { 1, "overdubMidiNote", "overdubMidiCc", "overdubMidiCcLatching" },
    { 2, "multiplyMidiNote", "multiplyMidiCc", "multiplyMidiCcLatching" },
    { 3, "retrigMidiNote", "retrigMidiCc", "retrigMidiCcLatching" },
    { 4, "undoMidiNote", "undoMidiCc", "undoMidiCcLatching" },
    { 5, "redoMidiNote", "redoMidiCc", "redoMidiCcLatching" },
    { 6, "muteMidiNote", "muteMidiCc", "muteMidiCcLatching" },
    { 7, "resetMidiNote", "resetMidiCc", "resetMidiCcLatching" },
    { reverse, "reverseMidiNote", "reverseMidiCc", "reverseMidiCcLatching" },
    { speed, "speedMidiNote", "speedMidiCc", "speedMidiCcLatching" },
    { replace, "replaceMidiNote", "replaceMidiCc", "replaceMidiCcLatching" },
    { substitute, "substituteMidiNote", "substituteMidiCc", "substituteMidiCcLatching" },
    { insert, "insertMidiNote", "insertMidiCc", "insertMidiCcLatching" },
    { capture, "captureMidiNote", "captureMidiCc", "captureMidiCcLatching" },
    { feedback, nullptr, "feedbackMidiCc", nullptr },
    { level, nullptr, "levelMidiCc", nullptr },
};

TEST (MidiBindings, EachTargetReadsAndWritesTheAttributesSavedStatesHold)
{
    // Stops a target from being added without a row here. The count alone doesn't show that each
    // row names a different target.
    ASSERT_EQ (std::size (targetKeys), quillmoor::numMidiTargets);

    for (const auto& keys : targetKeys)
    {
        SCOPED_TRACE (keys.controller);
        const auto t = keys.target;

        // The binding a "settings" element holding just the attribute reads as.
        const auto readWith = [t] (const char* attribute, int value)
        {
            // A fresh tree for each call, so that no attribute from an earlier check can affect
            // the result. The whole binding comes back and the caller picks the field it tests.
            auto settings = juce::ValueTree ("settings");
            settings.setProperty (attribute, value, nullptr);
            return midiSettings::read (settings).targets[t];
        };

        // Whether writing left just the attribute, at the value.
        const auto written =
            [] (const std::function<void (juce::ValueTree&)>& write, const char* attribute, int value)
        {
            auto settings = juce::ValueTree ("settings");
            write (settings);
            // The count of 1 catches a write that leaves a second attribute behind, such as a note
            // stored next to the controller.
            return settings.getNumProperties() == 1 && settings[attribute] == juce::var (value);
        };

        EXPECT_EQ (midiSettings::keysOf (t).controller.toString(), keys.controller);
        // No target has a default controller, so 21 can only have come from the attribute.
        EXPECT_EQ (readWith (keys.controller, 21).controller, 21);
        EXPECT_TRUE (
            written ([t] (auto& s) { midiSettings::bindController (s, t, 22); }, keys.controller, 22));

        if (keys.note != nullptr)
        {
            EXPECT_EQ (midiSettings::keysOf (t).note.toString(), keys.note);
            // Both 70 here and 71 below lie outside the default notes 60 to 67. A default note
            // would prove nothing when read, and when written would leave no attribute to find.
            EXPECT_EQ (readWith (keys.note, 70).note, 70);
            EXPECT_TRUE (written ([t] (auto& s) { midiSettings::bindNote (s, t, 71); }, keys.note, 71));
        }
        else
        {
            // A target without a note has an invalid Identifier as its key, which is how code can
            // tell that there is nothing to read or write.
            EXPECT_FALSE (midiSettings::keysOf (t).note.isValid());
        }

        if (keys.latching != nullptr)
        {
            EXPECT_TRUE (readWith (keys.latching, 1).latching);
            EXPECT_TRUE (
                written ([t] (auto& s) { midiSettings::setLatching (s, t, true); }, keys.latching, 1));
        }
        else
        {
            EXPECT_FALSE (midiSettings::keysOf (t).latching.isValid());
        }
    }

    EXPECT_EQ (midiSettings::channelKey().toString(), "midiChannel");
}

// One attribute as text, with what the record target and the channel must then read as. A rejected
// value gives back the default, note 60 or channel 0. An accepted controller displaces the default
// note: "64" for recordMidiCc gives { -1, 64, false }, while "-1" is out of range and leaves { 60,
// -1, false }, so -1 can't be stored to unbind a target.
struct SettingCase
{
    const char* attribute;
    const char* text; // as XML brings it back
    MidiBinding record;
    int channel;
};

// Each attribute on its own, as a restored state brings it: only an integer in range acts.
const SettingCase settingCases[] = {
    { "recordMidiNote", "70", { 70, -1, false }, 0 },
    { "recordMidiNote", "0", { 0, -1, false }, 0 },
    { "recordMidiNote", "127", { 127, -1, false }, 0 },
    { "recordMidiNote", "060", { 60, -1, false }, 0 },
    { "recordMidiNote", "128", { 60, -1, false }, 0 },
    { "recordMidiNote", "-1", { 60, -1, false }, 0 },
    { "recordMidiNote", "70.0", { 60, -1, false }, 0 },
    { "recordMidiNote", "7e1", { 60, -1, false }, 0 },
    { "recordMidiNote", "+70", { 60, -1, false }, 0 },
    { "recordMidiNote", " 70", { 60, -1, false }, 0 },
    { "recordMidiNote", "0x46", { 60, -1, false }, 0 },
    { "recordMidiNote", "seventy", { 60, -1, false }, 0 },
    { "recordMidiNote", "", { 60, -1, false }, 0 },
    { "recordMidiNote", "99999999999999999999", { 60, -1, false }, 0 },
    { "recordMidiNote", "-", { 60, -1, false }, 0 },
    { "recordMidiCc", "64", { -1, 64, false }, 0 },
    { "recordMidiCc", "0", { -1, 0, false }, 0 },
    { "recordMidiCc", "-1", { 60, -1, false }, 0 },
    { "recordMidiCc", "-2", { 60, -1, false }, 0 },
    { "recordMidiCc", "128", { 60, -1, false }, 0 },
    { "recordMidiCcLatching", "1", { 60, -1, true }, 0 },
    { "recordMidiCcLatching", "0", { 60, -1, false }, 0 },
    { "recordMidiCcLatching", "2", { 60, -1, false }, 0 },
    { "recordMidiCcLatching", "true", { 60, -1, false }, 0 },
    { "midiChannel", "16", { 60, -1, false }, 16 },
    { "midiChannel", "1", { 60, -1, false }, 1 },
    { "midiChannel", "0", { 60, -1, false }, 0 },
    { "midiChannel", "17", { 60, -1, false }, 0 },
    { "midiChannel", "-1", { 60, -1, false }, 0 },
};

TEST (MidiBindings, ASettingThatIsNotAnIntegerInRangeIsIgnoredAndItsDefaultActs)
{
    for (const auto& c : settingCases)
    {
        SCOPED_TRACE (juce::String (c.attribute) + "=\"" + c.text + "\"");
        auto settings = juce::ValueTree ("settings");
        // Stored as a String on purpose: an integer property would bypass the parsing of text that
        // these cases are about.
        settings.setProperty (c.attribute, juce::String (c.text), nullptr);
        // A deep copy is needed, since a plain ValueTree copy shares its data with the original
        // and would change along with it.
        const auto before = settings.createCopy();

        const auto bindings = midiSettings::read (settings);
        EXPECT_EQ (bindings.targets[record], c.record);
        EXPECT_EQ (bindings.channel, c.channel);

        // Nothing else moves, and the attribute stays as it came.
        for (std::size_t t = 1; t < quillmoor::numMidiTargets; ++t)
            EXPECT_EQ (bindings.targets[t], MidiBindings::defaults().targets[t]) << t;

        EXPECT_TRUE (settings.isEquivalentTo (before));
    }
}

TEST (MidiBindings, BadSettingsAreIgnoredOneByOne)
{
    // Good and bad attributes mixed in one element. 300 is above 127, so record keeps 60; "x" is
    // no number, so multiply keeps its default 60 + 2 = 62; retrig takes controller 20 with its
    // mark; "1.5" leaves feedback unbound; 99 is above 16, so the channel stays 0.
    const auto bindings = midiSettings::read (fromXml (R"(<settings recordMidiNote="300" overdubMidiNote="72"
        multiplyMidiCc="x" retrigMidiCc="20" retrigMidiCcLatching="1" feedbackMidiCc="1.5" levelMidiCc="11"
        midiChannel="99"/>)"));

    EXPECT_EQ (bindings.targets[record], (MidiBinding{ 60, -1, false }));
    EXPECT_EQ (bindings.targets[1], (MidiBinding{ 72, -1, false }));
    EXPECT_EQ (bindings.targets[2], (MidiBinding{ 62, -1, false }));
    EXPECT_EQ (bindings.targets[3], (MidiBinding{ -1, 20, true }));
    EXPECT_EQ (bindings.targets[feedback], MidiBinding{});
    EXPECT_EQ (bindings.targets[level], (MidiBinding{ -1, 11, false }));
    EXPECT_EQ (bindings.channel, 0);
}

TEST (MidiBindings, TwoTargetsMayShareANoteOrAController)
{
    // Record holds note 60 by default and undo is given the same note in place of its own 64.
    // Reading resolves no conflicts: both keep it.
    const auto bindings =
        midiSettings::read (fromXml (R"(<settings undoMidiNote="60" feedbackMidiCc="7" levelMidiCc="7"/>)"));

    EXPECT_EQ (bindings.targets[record].note, 60);
    EXPECT_EQ (bindings.targets[4].note, 60);
    EXPECT_EQ (bindings.targets[feedback].controller, 7);
    EXPECT_EQ (bindings.targets[level].controller, 7);
}

TEST (MidiBindings, WritesOnlyWhatDiffersFromTheDefault)
{
    auto settings = juce::ValueTree ("settings");

    midiSettings::bindNote (settings, record, 70);
    EXPECT_EQ (settings["recordMidiNote"], juce::var (70));

    // Record still has the note 70 from above. Binding a controller must drop it, as the note of
    // -1 in the binding read back shows.
    midiSettings::bindController (settings, record, 64);
    midiSettings::setLatching (settings, record, true);
    EXPECT_EQ (midiSettings::read (settings).targets[record], (MidiBinding{ -1, 64, true }));

    // A note takes a controller's place, and the mark goes with the controller.
    midiSettings::bindNote (settings, record, 60);
    EXPECT_EQ (midiSettings::read (settings).targets[record], (MidiBinding{ 60, -1, false }));
    // Note 60 is record's default, so binding it has to clear the note, controller and latching
    // attributes and store nothing new.
    EXPECT_EQ (settings.getNumProperties(), 0);

    // Feedback and level have no note and no mark.
    midiSettings::bindNote (settings, feedback, 70);
    midiSettings::setLatching (settings, level, true);
    EXPECT_EQ (settings.getNumProperties(), 0);

    midiSettings::setChannel (settings, 3);
    EXPECT_EQ (settings["midiChannel"], juce::var (3));
    // Channel 0 means every channel and is the default, so setting it removes the attribute
    // instead of storing 0.
    midiSettings::setChannel (settings, 0);
    EXPECT_FALSE (settings.hasProperty ("midiChannel"));
}

TEST (MidiBindings, ForgetAndResetRemoveTheBindingAttributesAndNothingElse)
{
    // Record has all three of its attributes, one of them unreadable: "abc" has no effect when
    // read but must still be removed. keepLoop stands for settings that have nothing to do with
    // MIDI.
    auto settings = fromXml (R"(<settings keepLoop="2" recordMidiNote="abc" recordMidiCc="64"
        recordMidiCcLatching="1" muteMidiNote="70" reverseMidiNote="72" levelMidiCc="11" midiChannel="4"/>)");

    midiSettings::forget (settings, record);
    EXPECT_TRUE (settings.isEquivalentTo (fromXml (
        R"(<settings keepLoop="2" muteMidiNote="70" reverseMidiNote="72" levelMidiCc="11" midiChannel="4"/>)")));
    // Forgetting brings back the default, here note 60; it does not leave the target unbound.
    EXPECT_EQ (midiSettings::read (settings).targets[record], MidiBindings::defaults().targets[record]);

    midiSettings::reset (settings);
    // Reset covers the channel as well as the bindings of every target.
    EXPECT_TRUE (settings.isEquivalentTo (fromXml (R"(<settings keepLoop="2"/>)")));
    EXPECT_EQ (midiSettings::read (settings), MidiBindings::defaults());

    // Reverse has no default: reset leaves it bound to nothing.
    EXPECT_EQ (midiSettings::read (settings).targets[reverse], MidiBinding{});
}

TEST (MidiBindingTable, GivesTheAudioThreadEveryBindingAsPublished)
{
    quillmoor::MidiBindingTable table;
    // A table can be read before anything is published and then gives the defaults, not empty
    // bindings.
    EXPECT_EQ (table.read(), MidiBindings::defaults());

    auto bindings = MidiBindings::defaults();
    // The values sit at the ends of their ranges: 0 and 127 for notes and controllers, 16 for the
    // channel. A table that mixed up 0 with "none", or had too little room for the largest value,
    // would fail here.
    bindings.targets[record] = { -1, 127, true };
    bindings.targets[mute] = { 0, -1, false };
    bindings.targets[reset] = { 127, -1, false };
    bindings.targets[feedback] = { -1, 0, false };
    bindings.channel = 16;
    table.publish (bindings);
    EXPECT_EQ (table.read(), bindings);

    // Publishing replaces everything: the latching mark, the controllers and the channel set above
    // must not linger.
    table.publish (MidiBindings::defaults());
    EXPECT_EQ (table.read(), MidiBindings::defaults());
}

TEST (MidiInputEvent, ReadsNotesAndControllersOnTheirChannels)
{
    using Kind = quillmoor::MidiInputEvent::Kind;

    struct Case
    {
        juce::MidiMessage message;
        Kind kind;
        // The number and value are the message's two data bytes, and channels count from 1 to 16.
        int channel, number, value;
    };

    // By the MIDI convention a note-on with velocity 0 is a note-off. Messages of another kind
    // still have their bytes filled in: the pitch wheel's 8192 is 64 * 128 + 0, sent low part
    // first, so its number is 0 and its value 64.
    const Case cases[] = {
        { juce::MidiMessage::noteOn (1, 60, juce::uint8{ 100 }), Kind::noteOn, 1, 60, 100 },
        { juce::MidiMessage::noteOn (16, 127, juce::uint8{ 1 }), Kind::noteOn, 16, 127, 1 },
        { juce::MidiMessage::noteOn (3, 61, juce::uint8{ 0 }), Kind::noteOff, 3, 61, 0 },
        { juce::MidiMessage::noteOff (2, 0, juce::uint8{ 64 }), Kind::noteOff, 2, 0, 64 },
        { juce::MidiMessage::controllerEvent (1, 64, 127), Kind::controller, 1, 64, 127 },
        { juce::MidiMessage::controllerEvent (10, 0, 0), Kind::controller, 10, 0, 0 },
        { juce::MidiMessage::pitchWheel (1, 8192), Kind::other, 1, 0, 64 },
        { juce::MidiMessage::aftertouchChange (1, 60, 100), Kind::other, 1, 60, 100 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message.getDescription().toStdString());
        const auto event =
            quillmoor::MidiInputEvent::read (c.message.getRawData(), c.message.getRawDataSize());
        EXPECT_EQ (event.kind, c.kind);
        EXPECT_EQ (event.channel, c.channel);
        EXPECT_EQ (event.number, c.number);
        EXPECT_EQ (event.value, c.value);
    }

    // Program changes and SysEx are no channel messages of three bytes.
    const auto program = juce::MidiMessage::programChange (1, 5);
    EXPECT_EQ (quillmoor::MidiInputEvent::read (program.getRawData(), program.getRawDataSize()).kind,
               Kind::other);
    const std::uint8_t sysex[] = { 0xf0, 0x7e, 0x7f, 0x06, 0x01, 0xf7 };
    EXPECT_EQ (quillmoor::MidiInputEvent::read (sysex, 6).kind, Kind::other);
}
