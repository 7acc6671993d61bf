/*
 * Keeps the table that the audio thread reads in step with the settings tree. The setters only
 * edit the tree under its lock; the listener callback that follows a change reads the whole tree
 * again and publishes it. Learning arms a word shared with the audio thread and polls it from a
 * timer until a report arrives, which is then written to the tree in the same way.
 */
#include "midi/MidiSettings.h"

namespace quillmoor
{
namespace
{
constexpr int learnPollMs = 20;
} // namespace

MidiSettings::MidiSettings (MidiBindingTable& bindingTable, MidiLearn& midiLearn, SettingsTree& settingsTree)
    : table (bindingTable), learner (midiLearn), settings (settingsTree)
{
    // The listener goes on before the first publish, so a change made between the two steps
    // triggers its own publish.
    settings.use ([this] (juce::ValueTree& tree) { tree.addListener (this); });
    publish();
}

MidiSettings::~MidiSettings()
{
    stopTimer();
    settings.use ([this] (juce::ValueTree& tree) { tree.removeListener (this); });
}

void MidiSettings::learn (std::size_t target)
{
    learner.arm (target);
    startTimer (learnPollMs);
}

void MidiSettings::cancelLearning()
{
    learner.cancel();
    stopTimer();
}

void MidiSettings::forget (std::size_t target)
{
    settings.use ([&] (juce::ValueTree& tree) { midiSettings::forget (tree, target); });
}

void MidiSettings::reset()
{
    settings.use ([&] (juce::ValueTree& tree) { midiSettings::reset (tree); });
}

void MidiSettings::setLatching (std::size_t target, bool latching)
{
    settings.use ([&] (juce::ValueTree& tree) { midiSettings::setLatching (tree, target, latching); });
}

void MidiSettings::setChannel (int channel)
{
    settings.use ([&] (juce::ValueTree& tree) { midiSettings::setChannel (tree, channel); });
}

void MidiSettings::takeLearned()
{
    const auto learned = learner.take();

    if (!learned)
        return;

    // The word is idle once its report is taken, so polling can rest until the next learn().
    stopTimer();

    settings.use (
        [&learned] (juce::ValueTree& tree)
        {
            if (learned->controller)
                midiSettings::bindController (tree, learned->target, learned->number);
            else
                midiSettings::bindNote (tree, learned->target, learned->number);
        });

    // Learning the binding a target already has changes no attribute: publish all the same.
    publish();
}

void MidiSettings::valueTreePropertyChanged (juce::ValueTree& changed, const juce::Identifier&)
{
    // Listeners also hear changes in child trees, which are ignored here. The writer already holds
    // the lock, so this nested use() relies on the lock being re-entrant.
    if (settings.use ([&changed] (const juce::ValueTree& tree) { return changed == tree; }))
        publish();
}

void MidiSettings::valueTreeRedirected (juce::ValueTree&)
{
    publish();
}

void MidiSettings::timerCallback()
{
    takeLearned();
}

void MidiSettings::publish()
{
    // Under the lock, so that of two threads' publishes the later tree's is the one that stays.
    settings.use ([this] (const juce::ValueTree& tree) { table.publish (midiSettings::read (tree)); });
}

} // namespace quillmoor
