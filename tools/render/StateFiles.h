#pragma once

#include <juce_core/juce_core.h>

namespace quillmoor::render
{

// A plug-in's saved state as a file: the block the hosted plug-in hands its host, byte for byte
// (for a VST3, its component state as JUCE's hosting wraps it).
bool readState (const juce::File& file, juce::MemoryBlock& state, juce::String& error);

// Writes the state into a file (the temporary file of an OutputFile, moved over its target
// only once every output is whole).
bool writeState (const juce::File& file, const juce::MemoryBlock& state, juce::String& error);

} // namespace quillmoor::render
