#pragma once

#include <juce_core/juce_core.h>

namespace quillmoor::render
{

// A file written under a temporary name beside its target and renamed over the target only when
// committed: a failed run leaves neither a half-written file nor a replaced one, and a rename
// never replaces a directory.
class OutputFile
{
public:
    explicit OutputFile (juce::File target);
    ~OutputFile(); // removes the temporary file unless it was committed

    // Checks the target and makes the temporary file, empty. On failure sets error to why, as
    // the user named the target.
    bool create (const juce::String& givenPath, juce::String& error);

    const juce::File& temporary() const { return temporaryFile; }

    bool commit (juce::String& error);

private:
    juce::File target, temporaryFile;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

} // namespace quillmoor::render
