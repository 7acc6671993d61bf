/*
 * Carries a plug-in's saved state between a file and a memory block unchanged, and reports each
 * failure as false with a short phrase in error, which stays untouched on success.
 */
#include "StateFiles.h"

namespace quillmoor::render
{

bool readState (const juce::File& file, juce::MemoryBlock& state, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "no such file";
        return false;
    }

    if (!file.loadFileAsData (state))
    {
        error = "cannot be read";
        return false;
    }

    // An empty file loads without failure, so it needs a test of its own.
    if (state.isEmpty())
    {
        error = "is empty, not a saved state";
        return false;
    }

    return true;
}

bool writeState (const juce::File& file, const juce::MemoryBlock& state, juce::String& error)
{
    if (!file.replaceWithData (state.getData(), state.getSize()))
    {
        error = "cannot be written";
        return false;
    }

    return true;
}

} // namespace quillmoor::render
