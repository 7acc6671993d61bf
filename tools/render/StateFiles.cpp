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

    if (state.isEmpty())
    {
        error = "is empty, not a saved state";
        return false;
    }

    return true;
}

bool writeState (std::ostream& stream, const juce::MemoryBlock& state)
{
    return stream
        .write (static_cast<const char*> (state.getData()), static_cast<std::streamsize> (state.getSize()))
        .good();
}

} // namespace quillmoor::render
