/*
 * Follows a settings tree, the learning of a control and the published table as MidiSettings
 * connects them. A change to the tree currently in use shows in the table at once, with no message
 * loop run in between. A learned control goes the long way round: learn arms, offer catches the
 * event, and takeLearned writes it to the tree, which publishes it.
 */
#include "midi/MidiLearn.h"
#include "midi/MidiSettings.h"

#include <gtest/gtest.h>

namespace
{
constexpr std::size_t recordSlot = 0, undoSlot = 4;

quillmoor::MidiInputEvent controllerEvent (int number, int value, int channel = 1)
{
    return { quillmoor::MidiInputEvent::Kind::controller, channel, number, value };
}
} // namespace

TEST (MidiSettings, PublishesEveryChangeOfTheSettingsTreeAndWritesWhatWasLearned)
{
    quillmoor::MidiBindingTable table;
    quillmoor::MidiLearn learn;
    quillmoor::SettingsTree shared;
    // Declared after the three objects it is given, so it is destroyed before them.
    quillmoor::MidiSettings settings (table, learn, shared);
    juce::ValueTree tree ("settings");
    tree.setProperty ("undoMidiNote", 70, nullptr);
    shared.use ([&tree] (juce::ValueTree& bound) { bound = tree; });

    EXPECT_EQ (table.read().targets[undoSlot].note, 70);

    tree.setProperty ("midiChannel", 5, nullptr);
    EXPECT_EQ (table.read().channel, 5);

    settings.learn (recordSlot);
    EXPECT_EQ (settings.learning(), recordSlot);
    // The event is on channel 1 although the bindings now listen on 5: learning doesn't filter by
    // channel.
    ASSERT_TRUE (learn.offer (controllerEvent (64, 127)));
    settings.takeLearned();

    EXPECT_FALSE (settings.learning());
    EXPECT_EQ (tree["recordMidiCc"], juce::var (64));
    EXPECT_EQ (table.read().targets[recordSlot], (quillmoor::MidiBinding{ -1, 64, false }));

    settings.forget (undoSlot);
    // The learned 70 is gone and undo is back at its default, 60 + 4.
    EXPECT_EQ (table.read().targets[undoSlot].note, 64);

    settings.reset();
    EXPECT_EQ (tree.getNumProperties(), 0);
    EXPECT_EQ (table.read(), quillmoor::MidiBindings::defaults());

    // Another tree, as after a restore: the old one no longer counts.
    juce::ValueTree restored ("settings");
    restored.setProperty ("levelMidiCc", 11, nullptr);
    shared.use ([&restored] (juce::ValueTree& bound) { bound = restored; });
    EXPECT_EQ (table.read().targets[quillmoor::levelTarget].controller, 11);
    tree.setProperty ("levelMidiCc", 12, nullptr);
    EXPECT_EQ (table.read().targets[quillmoor::levelTarget].controller, 11);
}
