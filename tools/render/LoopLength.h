#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace quillmoor::render
{

struct LoopLength
{
    juce::int64 samples = 0;
    double sampleRate = 0.0;
};

// The length of the loop the plug-in plays, read from the state it hands its host: the block of
// docs/state-format.md, as it is or as JUCE's hosting carries it (JUCE's base64 text, for the
// VST3 and the LV2), and in it the loop chunk's heard layer. Nothing when the state keeps no
// loop (nothing recorded, or "Keep loop with project" off) or nothing is heard.
std::optional<LoopLength> loopLengthIn (const juce::MemoryBlock& hostState);

} // namespace quillmoor::render
