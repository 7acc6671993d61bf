#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SettingsMenu.h"
#include "ui/WindowLink.h"

/** The settings menu's entries for how recordings are timed, after Quantize: "Record Length" (the
    parameter: what a length the store cannot hold at the song's tempo records instead, and that
    a length needs a playing song), then "After a set length", "Late presses", "Record waits for
    sound" and "Capture length", settings of the state's "settings". Each shows what is set as
    the menu opens. */
namespace TimingMenu
{
/** What the "Record Length" entry says of a choice, given how many of its units fit at the song
    the window last heard of (nothing: there is no song). */
juce::String describeLength (int choice, const juce::String& name, std::optional<int> unitsThatFit,
                             float quartersPerMinute);

/** The note above the lengths: that they need a song, when there is none. */
juce::String lengthNote (bool songPlays);

/** Adds the entries to the menu; they act on `processor`, which must outlive the menu. */
void addTo (SettingsMenu& menu, WindowLink& processor);
} // namespace TimingMenu
