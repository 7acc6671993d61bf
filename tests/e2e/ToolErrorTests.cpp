// quillmoor-render's bad-input paths: one line on stderr naming the file (and line), status 2,
// and nothing left behind in the folder.

#include "E2eSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
using e2e::ScratchDirectory;

struct BadRun
{
    const char* name;
    std::function<void (const ScratchDirectory&)> prepare;
    std::vector<std::string> arguments; // not juce types: gtest keeps its copies past JUCE's leak check
    const char* message;                // the whole line after "quillmoor-render: "
    bool frameworkAsserts = false;      // JUCE's own checks fire on this input in a checked build
};

void PrintTo (const BadRun& run, std::ostream* stream)
{
    *stream << run.name;
}

void writeText (const ScratchDirectory& directory, const char* name, const char* text)
{
    ASSERT_TRUE (directory.file (name).replaceWithText (text));
}

const auto goodScript = [] (const ScratchDirectory& directory)
{ writeText (directory, "perf.txt", "0.1 tap record\n0.2 end\n"); };

const auto goodScriptAndInput = [] (const ScratchDirectory& directory)
{
    goodScript (directory);
    e2e::writeWav (directory.file ("in.wav"), e2e::noise (2, 4800, 1));
};

std::vector<std::string> withPlugin (std::vector<std::string> arguments)
{
    arguments.insert (arguments.end(), { "--plugin", e2e::vst3Bundle().getFullPathName().toStdString() });
    return arguments;
}

juce::StringArray toStringArray (const std::vector<std::string>& arguments)
{
    juce::StringArray result;

    for (const auto& argument : arguments)
        result.add (argument);

    return result;
}

e2e::ToolRun runTool (const std::vector<std::string>& arguments, const ScratchDirectory& directory)
{
    return e2e::runTool (toStringArray (arguments), directory);
}

class ToolErrors : public testing::TestWithParam<BadRun>
{
};

TEST_P (ToolErrors, ReportOneLineExitTwoAndLeaveNothingBehind)
{
    const auto& bad = GetParam();
    const ScratchDirectory directory;
    bad.prepare (directory);
    const auto before = directory.fileNames();
    const auto inputBefore = directory.file ("in.wav").loadFileAsString();

    const auto run = runTool (bad.arguments, directory);

    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_EQ (run.assertions.isEmpty(), !bad.frameworkAsserts) << run.assertions.joinIntoString ("\n");
    // The test's HOME is its own folder.
    const auto message = juce::String (bad.message)
                             .replace ("{HOME}", directory.get().getFullPathName())
                             .replace ("{LV2}", e2e::lv2Bundle().getFullPathName());
    EXPECT_EQ (run.output, "quillmoor-render: " + message + "\n");
    EXPECT_EQ (directory.fileNames(), before);
    EXPECT_EQ (directory.file ("in.wav").loadFileAsString(), inputBefore);
}

const BadRun badRuns[] = {
    { "UnknownAction", [] (const auto& d) { writeText (d, "perf.txt", "0 tap record\n# then\n1 jump\n"); },
      withPlugin ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:3: unknown action 'jump' (press, release, tap, note-on, note-off, set or end)" },
    { "UnknownOperation", [] (const auto& d) { writeText (d, "perf.txt", "0.5 press loop\n"); },
      withPlugin ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: unknown operation 'loop' (one of record, overdub, multiply, retrig, undo, redo, mute, "
      "reset)" },
    { "TimeGoesBackwards",
      [] (const auto& d) { writeText (d, "perf.txt", "1 tap record\n2 tap record\n1.5 tap undo\n"); },
      withPlugin ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:3: time 1.5 goes backwards (the previous event is at sample 96000)" },
    { "MalformedNumber",
      [] (const auto& d) { writeText (d, "perf.txt", "0 tap record\n1 set feedback 0,5\n"); },
      withPlugin ({ "perf.txt", "-o", "out.wav" }), "perf.txt:2: malformed feedback value '0,5' (0 to 1)" },
    { "MalformedTime", [] (const auto& d) { writeText (d, "perf.txt", "1e tap record\n"); },
      withPlugin ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: malformed time '1e' (seconds like 1.5, or samples like 72000s)" },
    { "EmptyPerformance", [] (const auto& d) { writeText (d, "perf.txt", "# nothing yet\n0 end\n"); },
      withPlugin ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt: the performance is empty (no input audio and no 'end')" },
    { "PerformanceTooLong", [] (const auto& d) { writeText (d, "perf.txt", "1 tap record\n601 end\n"); },
      withPlugin ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt: the performance lasts 601.0 s; at most 28800000 samples (10 minutes at 48 kHz) are "
      "rendered" },
    { "MissingScript", [] (const auto&) {}, withPlugin ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt: no such file" },
    { "MissingWav", goodScript, withPlugin ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: no such file" },
    { "UnreadableWav",
      [] (const auto& d)
      {
          goodScript (d);
          writeText (d, "take.wav", "RIFF, but not really");
      },
      withPlugin ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }), "take.wav: not a readable WAV file" },
    { "ThreeChannelWav",
      [] (const auto& d)
      {
          goodScript (d);
          e2e::writeWav (d.file ("take.wav"), e2e::noise (3, 100, 2));
      },
      withPlugin ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: has 3 channels; 1 or 2 are needed" },
    { "MissingState", goodScript, withPlugin ({ "perf.txt", "-o", "out.wav", "--state-in", "song.state" }),
      "song.state: no such file" },
    { "EmptyState",
      [] (const auto& d)
      {
          goodScript (d);
          writeText (d, "song.state", "");
      },
      withPlugin ({ "perf.txt", "-o", "out.wav", "--state-in", "song.state" }),
      "song.state: is empty, not a saved state" },
    { "StateWouldOverwriteTheScript", goodScript,
      withPlugin ({ "perf.txt", "-o", "out.wav", "--state-out", "perf.txt" }),
      "perf.txt: is the script; it is never overwritten" },
    { "StateWouldOverwriteTheOutput", goodScript,
      withPlugin ({ "perf.txt", "-o", "out.wav", "--state-out", "out.wav" }),
      "out.wav: is also the output or the plot" },
    { "OutputWouldOverwriteTheInput", goodScriptAndInput,
      withPlugin ({ "perf.txt", "-i", "in.wav", "-o", "./in.wav" }),
      "./in.wav: is the input; the input is never overwritten" },
    { "PlotWouldOverwriteTheInput", goodScriptAndInput,
      withPlugin ({ "perf.txt", "-i", "in.wav", "-o", "out.wav", "--plot", "in.wav" }),
      "in.wav: is the input; the input is never overwritten" },
    { "RateDiffersFromTheInput", goodScriptAndInput,
      withPlugin ({ "perf.txt", "-i", "in.wav", "-o", "out.wav", "--rate", "44100" }),
      "in.wav: its sample rate 48000 differs from --rate 44100" },
    { "PluginNotFound",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--plugin", "nowhere/Quillmoor.vst3" },
      "nowhere/Quillmoor.vst3: plug-in not found" },
    // The default plug-in is the installed one, and the test's HOME has none.
    { "DefaultPluginNotInstalled",
      goodScript,
      { "perf.txt", "-o", "out.wav" },
      "{HOME}/.vst3/Quillmoor.vst3: plug-in not found" },
    { "PluginDoesNotLoad",
      [] (const auto& d)
      {
          goodScript (d);
          d.file ("Broken.vst3/Contents/x86_64-linux").createDirectory();
          writeText (d, "Broken.vst3/Contents/x86_64-linux/Broken.so", "not a shared object");
      },
      { "perf.txt", "-o", "out.wav", "--plugin", "Broken.vst3" },
      "Broken.vst3: does not load as a VST3 plug-in",
      true },
    { "NotAnLv2Bundle",
      [] (const auto& d)
      {
          goodScript (d);
          d.file ("Empty.lv2").createDirectory();
      },
      { "perf.txt", "-o", "out.wav", "--format", "lv2", "--plugin", "Empty.lv2" },
      "Empty.lv2: not an LV2 bundle (no plug-in in its manifest.ttl)" },
    { "Lv2BundleHiddenByAnInstalledCopy",
      [] (const auto& d)
      {
          goodScript (d);
          d.file (".lv2/Older.lv2").createDirectory();
          writeText (
              d, ".lv2/Older.lv2/manifest.ttl",
              "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n"
              "<https://fenwater.example/plugins/quillmoor>\n\ta lv2:Plugin ;\n\tlv2:binary <old.so> .\n");
      },
      { "perf.txt", "-o", "out.wav", "--format", "lv2", "--plugin",
        e2e::lv2Bundle().getFullPathName().toStdString() },
      "{LV2}: hidden by {HOME}/.lv2/Older.lv2, which declares the same URI" },
    { "UnknownLv2Uri",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--format", "lv2", "--plugin", "https://fenwater.example/plugins/none" },
      "https://fenwater.example/plugins/none: plug-in not found" },
    { "UnknownOption",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--speed", "2" },
      "unknown option --speed (see --help)" },
    { "NoOutput", goodScript, { "perf.txt" }, "no output given: -o FILE.wav" },
    { "BadBlockSize",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--block", "0" },
      "--block takes a size from 1 to 65536, not '0'" },
};

INSTANTIATE_TEST_SUITE_P (Tool, ToolErrors, testing::ValuesIn (badRuns),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST (Tool, AFailedRunKeepsAnEarlierOutputAsItWas)
{
    const ScratchDirectory directory;
    writeText (directory, "perf.txt", "0 tap record\n1 tap retrig\n2 tap reord\n");
    writeText (directory, "out.wav", "an earlier render");

    const auto run = runTool (
        toStringArray (withPlugin ({ "perf.txt", "-o", "out.wav", "--plot", "out.png" })), directory);

    EXPECT_EQ (run.exitCode, 2);
    EXPECT_TRUE (run.output.startsWith ("quillmoor-render: perf.txt:3: unknown operation 'reord'"))
        << run.output;
    EXPECT_EQ (directory.file ("out.wav").loadFileAsString(), "an earlier render");
    EXPECT_EQ (directory.fileNames(), (juce::StringArray{ "out.wav", "perf.txt" }));
}

} // namespace
