#pragma once

#include "AudioFiles.h"
#include "Render.h"

#include <juce_core/juce_core.h>

#include <ostream>
#include <vector>

namespace e2e
{

// Built artefacts, passed in by the build.
juce::File renderTool();
juce::File vst3Bundle();
juce::File lv2Bundle();
juce::File standaloneApp();
// The built .clap, or a file that does not exist when the build makes no CLAP.
juce::File clapFile();

// A tool's arguments with the built VST3 to play through.
inline juce::StringArray withPlugin (juce::StringArray arguments)
{
    arguments.addArray ({ "--plugin", vst3Bundle().getFullPathName() });
    return arguments;
}

// Every format the build makes that quillmoor-render plays: its --format name and its file.
struct BuiltFormat
{
    const char* name;
    juce::File file;
};
std::vector<BuiltFormat> builtFormats();

inline void PrintTo (const BuiltFormat& format, std::ostream* stream)
{
    *stream << format.name;
}

// A fresh directory, removed with everything in it when the test ends.
class ScratchDirectory
{
public:
    ScratchDirectory();
    ~ScratchDirectory();

    const juce::File& get() const { return directory; }
    juce::File file (const juce::String& name) const { return directory.getChildFile (name); }
    juce::StringArray fileNames() const;

private:
    juce::File directory;
};

struct ToolRun
{
    int exitCode = -1;
    juce::String output;          // stdout and stderr together, without the lines below
    juce::StringArray assertions; // "JUCE Assertion failure in ..." lines of a checked build
    // Those of the CLAP extensions' wrapper on a line of its source that notes a feature it
    // has not finished (FIXME): it asserts once per process, on the first block, by design.
    juce::StringArray clapWrapperNotes;
};

// Runs quillmoor-render with the arguments, in the directory, with HOME pointing at it so that
// nothing installed in the user's plug-in folders takes part, and with no X display. A run
// that has not ended after a minute is ended, and fails the test.
// With onTerminal, stdout and stderr are a terminal (through script(1)).
ToolRun runTool (const juce::StringArray& arguments, const ScratchDirectory& directory,
                 bool onTerminal = false);

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate = 48000.0);
juce::AudioBuffer<float> readWav (const juce::File& file);

// The performance played by the processor in-process, at 48 kHz in blocks of blockSize, as
// quillmoor-render plays it to a hosted plug-in; expects the script to parse and to render.
juce::AudioBuffer<float> renderInProcess (const char* performance, const juce::AudioBuffer<float>& input,
                                          int blockSize, std::optional<quillmoor::render::Song> song = {});

// The index of the first sample that differs, or -1.
int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b);

// Deterministic noise, different for every seed: no stretch of it repeats another.
juce::AudioBuffer<float> noise (int channels, int length, juce::int64 seed, float gain = 0.3f);

} // namespace e2e
