// quillmoor-render and the CLAP: told from a .clap path, played as the other formats are, and
// its own bad-input paths (a file that is no CLAP, a state another format saved), each one line
// on stderr with status 2 and the folder as it was.

#include "E2eSupport.h"

#include <gtest/gtest.h>

namespace
{
using e2e::ScratchDirectory;

void writeFile (const ScratchDirectory& directory, const char* name, const juce::String& text)
{
    ASSERT_TRUE (directory.file (name).replaceWithText (text));
}

const auto goodClapScript = [] (const ScratchDirectory& directory)
{ writeFile (directory, "perf.txt", "0.1 tap record\n0.2 end\n"); };

// A song saved through the built format, as a host of that format keeps it.
const auto goodScriptAndStateFrom = [] (const char* format)
{
    return [format] (const ScratchDirectory& directory)
    {
        goodClapScript (directory);
        const auto file = juce::String (format) == "clap"   ? e2e::clapFile()
                          : juce::String (format) == "vst3" ? e2e::vst3Bundle()
                                                            : e2e::lv2Bundle();
        const auto saved = e2e::runTool ({ "perf.txt", "-o", "saved.wav", "--format", format, "--plugin",
                                           file.getFullPathName(), "--state-out", "song.state" },
                                         directory);
        ASSERT_EQ (saved.exitCode, 0) << saved.output;
        ASSERT_TRUE (directory.file ("saved.wav").deleteFile());
    };
};

struct BadClapRun
{
    const char* name;
    std::function<void (const ScratchDirectory&)> prepare;
    std::vector<std::string> arguments; // {CLAP} and {VST3} stand for the built ones
    const char* message;                // the whole line after "quillmoor-render: "
};

void PrintTo (const BadClapRun& run, std::ostream* stream)
{
    *stream << run.name;
}

juce::String expanded (const juce::String& text, const ScratchDirectory& directory)
{
    return text.replace ("{HOME}", directory.get().getFullPathName())
        .replace ("{CLAP}", e2e::clapFile().getFullPathName())
        .replace ("{VST3}", e2e::vst3Bundle().getFullPathName())
        .replace ("{LV2}", e2e::lv2Bundle().getFullPathName());
}

const std::vector<BadClapRun> badClapRuns{
    { "ClapNotFound",
      goodClapScript,
      { "perf.txt", "-o", "out.wav", "--plugin", "nowhere/Quillmoor.clap" },
      "nowhere/Quillmoor.clap: plug-in not found" },
    // The default CLAP is the installed one, and the test's HOME has none.
    { "DefaultClapNotInstalled",
      goodClapScript,
      { "perf.txt", "-o", "out.wav", "--format", "clap" },
      "{HOME}/.clap/Quillmoor.clap: plug-in not found" },
    { "ClapIsADirectory",
      [] (const auto& d)
      {
          goodClapScript (d);
          ASSERT_TRUE (d.file ("Dir.clap").createDirectory());
      },
      { "perf.txt", "-o", "out.wav", "--plugin", "Dir.clap" },
      "Dir.clap: is a directory, not a CLAP" },
    { "ClapIsNoSharedLibrary",
      [] (const auto& d)
      {
          goodClapScript (d);
          writeFile (d, "Broken.clap", juce::String::repeatedString ("not a shared library, ", 8));
      },
      { "perf.txt", "-o", "out.wav", "--plugin", "Broken.clap" },
      "Broken.clap: cannot be loaded: invalid ELF header" },
    { "SharedLibraryWithoutAClapEntry",
      [] (const auto& d)
      {
          goodClapScript (d);
          ASSERT_TRUE (juce::File ("/usr/lib/x86_64-linux-gnu/libz.so.1").copyFileTo (d.file ("Plain.clap")));
      },
      { "perf.txt", "-o", "out.wav", "--plugin", "Plain.clap" },
      "Plain.clap: is not a CLAP (it has no clap_entry)" },
    { "FormatDisagreesWithTheClap",
      goodClapScript,
      { "perf.txt", "-o", "out.wav", "--format", "vst3", "--plugin", "{CLAP}" },
      "{CLAP}: is a CLAP plug-in, not a VST3 one (--format vst3)" },
    { "ClapFormatForAVst3",
      goodClapScript,
      { "perf.txt", "-o", "out.wav", "--format", "clap", "--plugin", "{VST3}" },
      "{VST3}: is a VST3 plug-in, not a CLAP one (--format clap)" },
    { "UnknownFormat",
      goodClapScript,
      { "perf.txt", "-o", "out.wav", "--format", "au" },
      "unknown format 'au' (vst3, lv2 or clap)" },
    // Each format's host keeps a state in a form of its own: JUCE's VST3 hosting wraps the
    // plug-in's block, the CLAP hands it over as it is, JUCE's LV2 hosting writes Turtle.
    { "Vst3StateIntoTheClap",
      goodScriptAndStateFrom ("vst3"),
      { "perf.txt", "-o", "out.wav", "--plugin", "{CLAP}", "--state-in", "song.state" },
      "song.state: was saved through a VST3, and a state restores only into the format that saved it "
      "(--format "
      "vst3)" },
    { "ClapStateIntoTheVst3",
      goodScriptAndStateFrom ("clap"),
      { "perf.txt", "-o", "out.wav", "--plugin", "{VST3}", "--state-in", "song.state" },
      "song.state: was saved through a CLAP, and a state restores only into the format that saved it "
      "(--format "
      "clap)" },
    { "Lv2StateIntoTheClap",
      goodScriptAndStateFrom ("lv2"),
      { "perf.txt", "-o", "out.wav", "--plugin", "{CLAP}", "--state-in", "song.state" },
      "song.state: was saved through an LV2, and a state restores only into the format that saved it "
      "(--format "
      "lv2)" },
    { "ClapStateIntoTheLv2",
      goodScriptAndStateFrom ("clap"),
      { "perf.txt", "-o", "out.wav", "--format", "lv2", "--plugin", "{LV2}", "--state-in", "song.state" },
      "song.state: was saved through a CLAP, and a state restores only into the format that saved it "
      "(--format "
      "clap)" },
};

class ClapToolErrors : public testing::TestWithParam<BadClapRun>
{
};

TEST_P (ClapToolErrors, ReportOneLineExitTwoAndLeaveNothingBehind)
{
    const auto& bad = GetParam();
    const ScratchDirectory directory;
    bad.prepare (directory);
    const auto before = directory.fileNames();

    juce::StringArray arguments;

    for (const auto& argument : bad.arguments)
        arguments.add (expanded (argument, directory));

    const auto run = e2e::runTool (arguments, directory);
    EXPECT_EQ (run.exitCode, 2) << run.output;
    EXPECT_TRUE (run.assertions.isEmpty()) << run.assertions.joinIntoString ("\n");
    EXPECT_EQ (run.output, "quillmoor-render: " + expanded (bad.message, directory) + "\n");
    EXPECT_EQ (directory.fileNames(), before);
}

INSTANTIATE_TEST_SUITE_P (Tool, ClapToolErrors, testing::ValuesIn (badClapRuns),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// A .clap path alone picks the CLAP; the demo sounds as it does through the VST3, and the CLAP's
// saved state restores into it again.
TEST (ClapTool, TheFormatIsToldFromTheClapPathAndPlaysAsTheVst3)
{
    const ScratchDirectory directory;
    const auto demo = juce::File (QUILLMOOR_DEMO_SCRIPT).getFullPathName();
    const auto clap = e2e::runTool ({ demo, "-o", "clap.wav", "--plugin", e2e::clapFile().getFullPathName(),
                                      "--state-out", "clap.state" },
                                    directory);
    ASSERT_EQ (clap.exitCode, 0) << clap.output;
    EXPECT_TRUE (clap.assertions.isEmpty()) << clap.assertions.joinIntoString ("\n");
    // Nothing but the line saying what was written.
    EXPECT_TRUE (clap.output.startsWith ("quillmoor-render: wrote clap.wav (") &&
                 clap.output.trimEnd().containsChar ('\n') == false && clap.output.contains ("clap.state"))
        << clap.output;

    const auto vst3 =
        e2e::runTool ({ demo, "-o", "vst3.wav", "--plugin", e2e::vst3Bundle().getFullPathName() }, directory);
    ASSERT_EQ (vst3.exitCode, 0) << vst3.output;
    EXPECT_EQ (e2e::firstDifference (e2e::readWav (directory.file ("clap.wav")),
                                     e2e::readWav (directory.file ("vst3.wav"))),
               -1);

    const auto again = e2e::runTool ({ demo, "-o", "again.wav", "--plugin", e2e::clapFile().getFullPathName(),
                                       "--state-in", "clap.state" },
                                     directory);
    EXPECT_EQ (again.exitCode, 0) << again.output;
}

} // namespace
