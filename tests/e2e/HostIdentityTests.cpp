// The built VST3, LV2 and CLAP, hosted by quillmoor-render, sound exactly like the processor run
// in-process: the formats' wrappers and the tool's hosting add nothing and lose nothing.

#include "E2eSupport.h"
#include "PluginProcessor.h"
#include "Render.h"

#include <gtest/gtest.h>

namespace
{
using e2e::firstDifference;
using e2e::ScratchDirectory;

// Every operation, both trigger modes, every mix mode, feedback, level and the MIDI notes.
constexpr auto performance = R"(# record a loop, play with it, and take it apart again
0.02 set mixMode Insert
0.05 tap record
0.30 tap record
0.40 set feedback 0.6
0.45 press overdub
0.70 release overdub
0.72 tap overdub
0.80 note-on 64
0.81 note-off 64
0.85 note-on 65 90
0.86 note-off 65
0.90 set level 0.7
0.95 tap multiply
1.20 set mixMode Gate
1.45 tap multiply
1.50 tap retrig
1.60 set triggerMode Hold
1.62 press overdub
1.70 release overdub
1.75 press mute
1.85 release mute
1.90 tap undo
1.95 tap redo
2.00 note-on 63
2.01 note-off 63
2.05 note-on 66
2.15 set mixMode Mix
2.20 note-on 67
2.21 note-off 67
2.30 note-on 60
2.45 note-off 60
2.70 end
)";

// One way of running the comparison. The test feeds the same channel count and block size to the
// in-process render and to the tool, so a mismatch can't come from the setup.
struct Layout
{
    const char* name;
    int channels;
    int blockSize;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of Layout;
// without it a failure would print the parameter as raw bytes.
void PrintTo (const Layout& layout, std::ostream* stream)
{
    *stream << layout.name;
}

class HostIdentity : public testing::TestWithParam<Layout>
{
};

TEST_P (HostIdentity, TheBuiltFormatsRenderExactlyWhatTheProcessorRenders)
{
    const auto& layout = GetParam();
    const ScratchDirectory directory;
    // Three seconds, 144,000 samples, outlast the script's end at 2.70 s.
    const auto input = e2e::noise (layout.channels, 48000 * 3, 7);
    e2e::writeWav (directory.file ("in.wav"), input);
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText (performance));

    const auto expected = e2e::renderInProcess (performance, input, layout.blockSize);
    // The script's end sets the length, not the input's: 2.7 * 48000 = 129,600 samples. The loop
    // below relies on this to index the input within its 144,000.
    ASSERT_EQ (expected.getNumSamples(), static_cast<int> (2.7 * 48000));

    // Not vacuous: the loop was heard, so the processor did more than pass audio through.
    auto differsFromInput = false;

    // Stops at the first sample of channel 0 that is more than 0.05 away from the input.
    for (int i = 0; i < expected.getNumSamples() && !differsFromInput; ++i)
        differsFromInput = std::abs (expected.getSample (0, i) - input.getSample (0, i)) > 0.05f;

    EXPECT_TRUE (differsFromInput);

    for (const auto& [format, bundle] : e2e::builtFormats())
    {
        SCOPED_TRACE (format);
        const auto output = juce::String (format) + ".wav";
        // The relative names refer to the files written into the scratch directory above.
        const auto run =
            e2e::runTool ({ "perf.txt", "-i", "in.wav", "-o", output, "--format", format, "--plugin",
                            bundle.getFullPathName(), "--block", juce::String (layout.blockSize) },
                          directory);
        // A failed ASSERT leaves the whole test, so the remaining formats are not tried.
        ASSERT_EQ (run.exitCode, 0) << run.output;
        EXPECT_TRUE (run.assertions.isEmpty()) << run.assertions.joinIntoString ("\n");

        const auto hosted = e2e::readWav (directory.file (output));
        // Both sizes are settled before the samples are compared.
        ASSERT_EQ (hosted.getNumChannels(), expected.getNumChannels());
        ASSERT_EQ (hosted.getNumSamples(), expected.getNumSamples());
        EXPECT_EQ (firstDifference (hosted, expected), -1);
    }
}

// The names become test name suffixes, as in Stereo512, so they must be unique and hold only
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P (Layouts, HostIdentity,
                          testing::Values (Layout{ "Stereo512", 2, 512 }, Layout{ "Mono100", 1, 100 }),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
