#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <ostream>
#include <string>

namespace quillmoor::render
{

// Where a run's output goes, decided when it is created:
// - a regular file, or a name not taken yet, is written under a temporary name beside it and
//   renamed over it only when committed: a failed or stopped run leaves neither a half-written
//   file nor a replaced one, and a rename never replaces a directory;
// - a symbolic link stays a link: the file it leads to is written the same way;
// - a character device or a FIFO that is there already is written straight into (it is where
//   the user wants the bytes: -o /dev/null discards them); a FIFO is opened without waiting
//   for a reader, so one with none is an error;
// - any other kind of file is refused.
class OutputFile
{
public:
    explicit OutputFile (juce::File target);
    ~OutputFile(); // removes the temporary file unless it was committed

    // Checks the target and opens what the output is written into. A name for a file must end
    // with the extension, when one is given ("wav"); a device or a FIFO may have any name. On
    // failure sets error to why, as the user named the target.
    bool create (const juce::String& givenPath, const juce::String& extension, juce::String& error);

    // Whether the output goes straight into a device or a FIFO.
    bool isStream() const { return stream; }

    // Writes the whole output with writeTo; false, with error set, if it fails or the bytes do
    // not all go out.
    bool write (const std::function<bool (std::ostream&)>& writeTo, juce::String& error);

    // Moves the written file over the target; nothing to do for a stream.
    bool commit (juce::String& error);

    // Once, before any other thread starts: on SIGINT, SIGTERM and SIGHUP every temporary file
    // of a run is removed and the tool exits with 128 plus the signal's number (130, 143, 129),
    // leaving earlier outputs as they were. SIGPIPE is ignored, so that a FIFO whose reader
    // goes away is a write error instead.
    static void removeTemporariesOnSignals();

private:
    void forgetTemporary();

    juce::File target;
    std::string temporaryPath; // empty for a stream
    int descriptor = -1;
    bool stream = false;
    bool committed = false;

    JUCE_DECLARE_NON_COPYABLE (OutputFile)
};

} // namespace quillmoor::render
