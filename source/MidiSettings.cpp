/*
 * Keeps the binding table in step with a settings tree. Edits change only the tree, and the
 * listener callback then reads it whole and publishes the result to the table. Learning arms the
 * learner and polls it by timer until it yields a binding, which is written to the tree the same
 * way.
 */
#include "MidiSettings.h"

namespace quillmoor
{
namespace
{
constexpr int learnPollMs = 20;
} // namespace

MidiSettings::MidiSettings (MidiBindingTable& bindingTable, MidiLearn& midiLearn)
    : table (bindingTable), learner (midiLearn)
{
}

MidiSettings::~MidiSettings()
{
    stopTimer();
    settings.removeListener (this);
}

void MidiSettings::bind (juce::ValueTree settingsTree)
{
    // The listener leaves the old tree before the new one takes its place. Publishing at once is
    // needed because attaching a listener reports nothing about values already there.
    settings.removeListener (this);
    settings = std::move (settingsTree);
    settings.addListener (this);
    publish();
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
    midiSettings::forget (settings, target);
}

void MidiSettings::reset()
{
    midiSettings::reset (settings);
}

void MidiSettings::setLatching (std::size_t target, bool latching)
{
    midiSettings::setLatching (settings, target, latching);
}

void MidiSettings::setChannel (int channel)
{
    midiSettings::setChannel (settings, channel);
}

void MidiSettings::takeLearned()
{
    const auto learned = learner.take();

    if (!learned)
        return;

    stopTimer();

    if (learned->controller)
        midiSettings::bindController (settings, learned->target, learned->number);
    else
        midiSettings::bindNote (settings, learned->target, learned->number);

    // Learning the binding a target already has changes no attribute: publish all the same.
    publish();
}

void MidiSettings::valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier&)
{
    // A tree's listener also hears changes in its children; those are ignored.
    if (tree == settings)
        publish();
}

void MidiSettings::timerCallback()
{
    takeLearned();
}

void MidiSettings::publish()
{
    table.publish (midiSettings::read (settings));
}

} // namespace quillmoor
