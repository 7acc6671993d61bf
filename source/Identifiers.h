#pragma once

#include <juce_core/juce_core.h>

/** The names the saved state's "settings" element keeps its values under. A renamed key would
    lose what every saved project holds, so none ever changes. */
namespace IDs
{
inline const juce::Identifier settings{ "settings" };
// The MIDI notes of the first eight operations (see midiSettings::keysOf).
inline const juce::Identifier record1MidiNote{ "recordMidiNote" };
inline const juce::Identifier overdubMidiNote{ "overdubMidiNote" };
inline const juce::Identifier multiplyMidiNote{ "multiplyMidiNote" };
inline const juce::Identifier retrigMidiNote{ "retrigMidiNote" };
inline const juce::Identifier undoMidiNote{ "undoMidiNote" };
inline const juce::Identifier redoMidiNote{ "redoMidiNote" };
inline const juce::Identifier muteMidiNote{ "muteMidiNote" };
inline const juce::Identifier resetMidiNote{ "resetMidiNote" };
inline const juce::Identifier keepLoop{ "keepLoop" };
} // namespace IDs
