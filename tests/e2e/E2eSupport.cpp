/*
 * Runs the built command-line tool in a throwaway folder and hands back its exit status and sorted
 * output, next to a second route that plays the same script straight through the processor, so
 * that tests can compare the two sample for sample. A test makes a ScratchDirectory, puts its
 * input files there, calls runTool on it and reads the results back before the directory goes out
 * of scope. Paths to the built artefacts come from build macros, and failures inside the helpers
 * are recorded as GoogleTest failures.
 */
#include "E2eSupport.h"

#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <unistd.h>

namespace e2e
{
namespace
{
constexpr int toolTimeoutSeconds = 60;
}

juce::File renderTool()
{
    return juce::File (QUILLMOOR_RENDER_TOOL);
}
juce::File vst3Bundle()
{
    return juce::File (QUILLMOOR_VST3_BUNDLE);
}
juce::File lv2Bundle()
{
    return juce::File (QUILLMOOR_LV2_BUNDLE);
}
juce::File standaloneApp()
{
    return juce::File (QUILLMOOR_STANDALONE_APP);
}
juce::File clapFile()
{
    return juce::File (QUILLMOOR_CLAP_FILE);
}

std::vector<BuiltFormat> builtFormats()
{
    std::vector<BuiltFormat> formats{ { "vst3", vst3Bundle() }, { "lv2", lv2Bundle() } };

    // The macro is empty in a build without a CLAP, and tests that loop over the formats then skip
    // it.
    if (juce::String (QUILLMOOR_CLAP_FILE).isNotEmpty())
        formats.push_back ({ "clap", clapFile() });

    return formats;
}

namespace
{
// "JUCE Assertion failure in clap-juce-wrapper.cpp:N" where line N of the wrapper's source is
// one of its FIXME notes.
bool isClapWrapperNote (const juce::String& line)
{
    const juce::String prefix ("JUCE Assertion failure in clap-juce-wrapper.cpp:");

    if (!line.startsWith (prefix) || juce::String (QUILLMOOR_CLAP_WRAPPER_SOURCE).isEmpty())
        return false;

    juce::StringArray source;
    source.addLines (juce::File (QUILLMOOR_CLAP_WRAPPER_SOURCE).loadFileAsString());
    // What follows the prefix is a line number counted from 1, so "...cpp:12" looks at source[11].
    // Text that is no number reads as 0 and fails the range check.
    const auto number = line.fromFirstOccurrenceOf (prefix, false, false).trim().getIntValue();
    return number >= 1 && number <= source.size() && source[number - 1].trim().startsWith ("FIXME(");
}
} // namespace

ScratchDirectory::ScratchDirectory()
    : directory (juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("quillmoor-e2e-" + juce::String (getpid()) + "-", {}, false))
{
    // CTest runs each test as its own process, side by side: the process id keeps their names apart.
    directory.createDirectory();
}

ScratchDirectory::~ScratchDirectory()
{
    directory.deleteRecursively();
}

juce::StringArray ScratchDirectory::fileNames() const
{
    juce::StringArray names;

    for (const auto& entry :
         juce::RangedDirectoryIterator (directory, true, "*", juce::File::findFilesAndDirectories))
        names.add (entry.getFile().getRelativePathFrom (directory));

    // Directory iteration promises no order; sorting lets a listing taken before a run be compared
    // with one taken after it.
    names.sort (false);
    return names;
}

ToolRun runTool (const juce::StringArray& arguments, const ScratchDirectory& directory, bool onTerminal)
{
    // ChildProcess has no working directory or environment of its own: env and sh supply them.
    juce::StringArray tool{ renderTool().getFullPathName() };
    tool.addArray (arguments);

    if (onTerminal)
    {
        // script -c takes one string that a shell splits again, so each argument goes in single
        // quotes, with a quote inside it closed, escaped and reopened: a'b becomes 'a'\''b'. The
        // -e makes script exit with the tool's own status.
        juce::StringArray quoted;

        for (const auto& argument : tool)
            quoted.add ("'" + argument.replace ("'", "'\\''") + "'");

        tool = { "script", "-qec", quoted.joinIntoString (" "), "/dev/null" };
    }

    // timeout(1) ends a run that hangs, so that a hang fails the test instead of stalling it:
    // the output is read to its end before the exit status can be waited for.
    juce::StringArray command{ "/usr/bin/env", "HOME=" + directory.get().getFullPathName(),
                               // A display no server has: the tool needs none, and must not
                               // depend on whatever runs at JUCE's default, :0.
                               "DISPLAY=:65001", "timeout", "--kill-after=5",
                               juce::String (toolTimeoutSeconds), "/bin/sh", "-c",
                               "cd \"$1\" && shift && exec \"$@\"", "sh", directory.get().getFullPathName() };
    // The "sh" before the directory fills $0 and the directory is $1; after the shift, "$@" is
    // exactly these arguments, with no quoting needed.
    command.addArray (tool);

    juce::ChildProcess process;
    ToolRun run;

    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
    {
        ADD_FAILURE() << "cannot start " << renderTool().getFullPathName();
        // exitCode is still -1 here, so a caller expecting a real status fails too.
        return run;
    }

    auto rest = process.readAllProcessOutput();

    while (rest.isNotEmpty())
    {
        // The newline stays on the line, so output keeps the tool's text exactly; a last line
        // without one is taken whole, which ends the loop.
        const auto line = rest.upToFirstOccurrenceOf ("\n", true, false);
        rest = rest.substring (line.length());

        // Tested first, because a wrapper note also starts with the general assertion prefix
        // below.
        if (isClapWrapperNote (line.trimEnd()))
            run.clapWrapperNotes.add (line.trimEnd());
        else if (line.startsWith ("JUCE Assertion failure in "))
            run.assertions.add (line.trimEnd());
        else
            run.output += line;
    }

    // Longer than timeout's own limit: 60 s plus 5 s before the kill makes 65, and this waits up
    // to 70.
    if (!process.waitForProcessToFinish (1000 * (toolTimeoutSeconds + 10)))
        process.kill();

    run.exitCode = static_cast<int> (process.getExitCode());

    // timeout(1)'s status when it had to end the run.
    if (run.exitCode == 124 || run.exitCode == 137)
        ADD_FAILURE() << "quillmoor-render did not finish within " << toolTimeoutSeconds << " s: it hangs";

    return run;
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate)
{
    juce::String error;
    ASSERT_TRUE (quillmoor::render::writeWav (file, samples, sampleRate, error)) << error;
}

juce::AudioBuffer<float> readWav (const juce::File& file)
{
    juce::String error;
    auto audio = quillmoor::render::readWav (file, error);
    // EXPECT, since ASSERT cannot be used in a function that returns a value; a failed read gives
    // an empty buffer.
    EXPECT_TRUE (audio.has_value()) << file.getFullPathName() << ": " << error;
    return audio ? audio->samples : juce::AudioBuffer<float>{};
}

juce::AudioBuffer<float> renderInProcess (const char* performance, const juce::AudioBuffer<float>& input,
                                          int blockSize, std::optional<quillmoor::render::Song> song)
{
    auto parsed = quillmoor::render::parseScript (performance, 48000.0);
    EXPECT_TRUE (std::holds_alternative<quillmoor::render::Script> (parsed));
    const auto& script = std::get<quillmoor::render::Script> (parsed);

    // A new processor for each call, so no loop or parameter carries over between renders.
    LooperAudioProcessor processor;
    // endSample is read unconditionally: the script must set it.
    auto result = quillmoor::render::renderPerformance (processor, script, input, *script.endSample,
                                                        { 48000.0, blockSize, song });
    EXPECT_FALSE (result.error.has_value());
    EXPECT_TRUE (result.failure.isEmpty()) << result.failure;
    return result.output;
}

int firstDifference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Samples outside, channels inside, so the earliest difference in any channel wins: channel 0
    // differing at 10 and channel 1 at 4 gives 4. The comparison is exact, and a's size sets the
    // bounds, so b must be at least as large.
    for (int i = 0; i < a.getNumSamples(); ++i)
        for (int channel = 0; channel < a.getNumChannels(); ++channel)
            if (a.getSample (channel, i) != b.getSample (channel, i))
                return i;

    return -1;
}

juce::AudioBuffer<float> noise (int channels, int length, juce::int64 seed, float gain)
{
    juce::AudioBuffer<float> buffer (channels, length);
    // One generator runs on through all channels, so the second continues the sequence instead of
    // copying the first. nextFloat lies in [0, 1), which a gain of 0.3 maps to -0.3 up to just
    // under 0.3.
    juce::Random random (seed);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i, gain * (2.0f * random.nextFloat() - 1.0f));

    return buffer;
}

} // namespace e2e
