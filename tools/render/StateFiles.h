#pragma once

#include <juce_core/juce_core.h>

namespace quillmoor::render
{

// A plug-in's saved state as a file: the block the hosted plug-in hands its host, byte for byte
// (for a VST3, its component state as JUCE's hosting wraps it).
bool readState (const juce::File& file, juce::MemoryBlock& state, juce::String& error);

// The format whose host made a saved state: "vst3" (JUCE's hosting keeps the VST3's component
// state in an XML document of its own), "lv2" (the Turtle text of JUCE's LV2 hosting, a preset), "clap"
// (the plug-in's own block, as the CLAP hands it over), or empty when it is none of these.
juce::String formatOfState (const juce::MemoryBlock& state);

// Writes the state into a file (the temporary file of an OutputFile, moved over its target
// only once every output is whole).
bool writeState (const juce::File& file, const juce::MemoryBlock& state, juce::String& error);

} // namespace quillmoor::render
