#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "midi/MidiSettings.h"

/** The MIDI entries of the window's settings menu, made afresh each time the menu opens, so that
    they show every binding as it is: learn, forget, the latching mark of a foot switch, the
    channel listened to, and a reset to the defaults. */
namespace MidiMenu
{
/** What a target answers to, as the menu says it: "note 60", "CC 64", "CC 64, latching",
    "nothing". */
juce::String describe (const quillmoor::MidiBinding& binding);

/** The name the menu gives a target: the parameter's. */
juce::String nameOf (std::size_t target);

/** Appends the entries to `menu`; choosing one acts on `settings`, which must outlive the menu. */
void addTo (juce::PopupMenu& menu, quillmoor::MidiSettings& settings);
} // namespace MidiMenu
