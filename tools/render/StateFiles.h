#pragma once

#include <juce_core/juce_core.h>

#include <ostream>

namespace quillmoor::render
{

// A plug-in's saved state as a file: the block the hosted plug-in hands its host, byte for byte
// (for a VST3, its component state as JUCE's hosting wraps it).
bool readState (const juce::File& file, juce::MemoryBlock& state, juce::String& error);

// Writes the state, byte for byte; false if it does not all go out.
bool writeState (std::ostream& stream, const juce::MemoryBlock& state);

} // namespace quillmoor::render
