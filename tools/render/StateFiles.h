#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace quillmoor::render
{

// A plug-in's saved state as a file: the block the hosted plug-in hands its host, byte for byte
// (for a VST3, its component state as JUCE's hosting wraps it).
bool readState (const juce::File& file, juce::MemoryBlock& state, juce::String& error);

// The format whose host made a saved state: "vst3" (JUCE's hosting keeps the VST3's component
// state in an XML document of its own), "lv2" (the Turtle text of JUCE's LV2 hosting, a preset), "clap"
// (the plug-in's own block, as the CLAP hands it over), or empty when it is none of these.
juce::String formatOfState (const juce::MemoryBlock& state);

// Writes the state, byte for byte; false if it does not all go out.
bool writeState (std::ostream& stream, const juce::MemoryBlock& state);

} // namespace quillmoor::render
