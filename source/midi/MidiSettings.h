#pragma once

#include <juce_events/juce_events.h>

#include "midi/MidiBindings.h"
#include "midi/MidiLearn.h"
#include "state/SettingsTree.h"

#include <optional>

namespace quillmoor
{

/** The MIDI settings on the message thread: they live in the state's "settings" tree, which is
    saved and restored with it, and every change of the tree, and its rebinding to a restored
    one, is resolved into the table that the audio thread reads. What MIDI learn reports is
    written into the tree from a timer. */
class MidiSettings final : private juce::ValueTree::Listener, private juce::Timer
{
public:
    /** Follows `settings` from now on, whatever tree it is bound to, which must outlive this. */
    MidiSettings (MidiBindingTable& table, MidiLearn& learn, SettingsTree& settings);
    ~MidiSettings() override;

    /** The bindings in force, as the table holds them. */
    MidiBindings bindings() const noexcept { return table.read(); }

    /** Waits for the next note-on or controller value of 64 or more to bind the target to. */
    void learn (std::size_t target);
    void cancelLearning();
    std::optional<std::size_t> learning() const noexcept { return learner.armedTarget(); }

    void forget (std::size_t target);
    void reset();
    void setLatching (std::size_t target, bool latching);
    void setChannel (int channel);

    /** Writes what the audio thread learned, if it did; the timer calls it. */
    void takeLearned();

private:
    void valueTreePropertyChanged (juce::ValueTree&, const juce::Identifier&) override;
    void valueTreeRedirected (juce::ValueTree&) override;
    void timerCallback() override;
    void publish();

    MidiBindingTable& table;
    MidiLearn& learner;
    SettingsTree& settings;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiSettings)
};

} // namespace quillmoor
