// The same performance, notes or automation at fixed samples, sounds the same to the sample at
// every block size, through the processor in-process and through the built VST3, LV2 and CLAP
// hosted by quillmoor-render: where a host's blocks happen to fall no longer moves a press. The
// tool splits its blocks where a parameter changes for the VST3 and the LV2, and hands the CLAP
// its parameter events on their samples inside whole blocks.

#include "E2eSupport.h"
#include "PluginProcessor.h"
#include "Render.h"

#include <gtest/gtest.h>

namespace
{
using e2e::firstDifference;
using e2e::renderInProcess;
using e2e::ScratchDirectory;

// Notes at odd samples, on the last sample of a 4,096 block and of a 64 block, taps with both
// edges on one sample, in both trigger modes; the loop turned backwards and forwards again, once
// while a multiplication holds the turn back; presses at Half and at Double; replace, substitute
// and insert by their parameters (they have no notes), a replacement and an insertion at Half, a
// replacement played backwards, under mute, which lets them run, and an insertion pressed while
// the loop plays backwards, which refuses it.
constexpr auto notePerformance = R"(# every operation from its note, off every block boundary
1000smp note-on 60
24003smp note-off 60
40961smp note-on 60
40961smp note-off 60
52000smp note-on 61
52000smp note-off 61
60000smp note-on 61
60000smp note-off 61
61439smp note-on 63
61439smp note-off 63
65000smp set speed Half
70001smp note-on 62
70001smp note-off 62
75000smp set reverse On
81919smp note-on 62
81919smp note-off 62
90000smp note-on 64
90000smp note-off 64
90100smp note-on 65
90100smp note-off 65
91000smp note-on 66
92000smp press replace
92001smp release replace
94207smp press replace
94208smp release replace
95000smp set reverse Off
95003smp tap insert 1smp
97001smp tap insert 1smp
98303smp tap substitute 1smp
99000smp note-on 66
99711smp tap substitute 1smp
100000smp set triggerMode Hold
100500smp set speed Double
102399smp note-on 61
106000smp note-off 61
110000smp note-on 60
110000smp note-off 60
112000smp set reverse On
115000smp note-on 60
120000smp note-off 60
126975smp note-on 63
126975smp note-off 63
127001smp press insert
128000smp set reverse Off
128999smp release insert
129000smp set speed Normal
129100smp press replace
129500smp release replace
130000smp note-on 67
130000smp note-off 67
140000smp end
)";

// Presses that wait for the bar of a song at 123 BPM: a two-bar loop, an overdub on the beat, the
// loop turned on a bar line and back on a beat, half speed from a bar line and back on a beat.
constexpr auto quantizedPerformance = R"(# quantized to a song at 123 BPM
0 set quantize Bar
4000smp note-on 60
4000smp note-off 60
100000smp set reverse On
150000smp set speed Half
180000smp note-on 60
180100smp note-off 60
200000smp set quantize Beat
201000smp note-on 61
201001smp note-off 61
230000smp set reverse Off
235000smp set speed Normal
240000smp note-on 61
240000smp note-off 61
280000smp end
)";

// A bar recorded on the lines of a song at 123 BPM, which then jumps and cycles: the loop follows
// it from the sample the transport moves on, and slips at its seam.
constexpr auto lockedPerformance = R"(# a loop locked to a song that jumps
0 set quantize Bar
4000smp note-on 60
4000smp note-off 60
100000smp note-on 60
100000smp note-off 60
200001smp locate 5.3
230003smp locate 2
250000smp locate 1.2
279000smp end
)";

// A bar recorded from a press 641 samples after bar 1's line, closed by its Record Length on bar
// 2; reset, captured from the input (the bar up to the latest line), and overdubbed on the beat
// by presses a little after their lines.
constexpr auto barPerformance = R"(# record length, a late press, a capture
0 set quantize Bar
0 set recordLength "1 Bar"
94300smp note-on 60
94300smp note-off 60
190000smp note-on 67
190000smp note-off 67
195000smp tap capture 0.01
200000smp set quantize Beat
211000smp note-on 61
211000smp note-off 61
257861smp note-on 61
257861smp note-off 61
280000smp end
)";

// Every parameter moved by automation off every block boundary: the operations pressed and
// released, a tap inside one block, the gains and the choices moved while the loop plays (the
// speed among them).
constexpr auto automatedPerformance = R"(# every parameter by its automation
1003smp press record
1010smp release record
20607smp tap record 1smp
30001smp set feedback 0.5
33333smp tap overdub 3smp
40961smp set level 0.25
45000smp tap overdub 1smp
50001smp set speed Double
50003smp press mute
52001smp release mute
55555smp set "Mix Mode" Gate
61439smp set "Mix Mode" Insert
62000smp tap undo 2smp
65537smp tap redo 1smp
70001smp set "Push Mode" Hold
72000smp press overdub
79999smp release overdub
81919smp set level 1
90000smp set "Push Mode" Toggle
90100smp tap retrig 1smp
95000smp set feedback 0
95500smp set speed Normal
96001smp tap multiply 1smp
99999smp tap multiply 1smp
110000smp tap reset 1smp
120000smp end
)";

struct BlockPerformance
{
    const char* name;
    const char* script;
    std::optional<quillmoor::render::Song> song;
};

const BlockPerformance blockPerformances[] = {
    { "notes", notePerformance, std::nullopt },
    { "quantized", quantizedPerformance, quillmoor::render::Song{ 123.0, 4, 4 } },
    { "bars", barPerformance, quillmoor::render::Song{ 123.0, 4, 4 } },
    { "automated", automatedPerformance, std::nullopt },
    { "locked", lockedPerformance, quillmoor::render::Song{ 123.0, 4, 4 } },
};

const int blockSizes[] = { 1, 64, 512, 1024, 4096 };
} // namespace

TEST (BlockSizes, ThePerformanceSoundsTheSameAtEveryBlockSizeInProcess)
{
    const auto input = e2e::noise (2, 280000, 11);

    for (const auto& performance : blockPerformances)
    {
        SCOPED_TRACE (performance.name);
        const auto expected = renderInProcess (performance.script, input, 1, performance.song);

        // Not vacuous: the loop was heard.
        auto differsFromInput = false;

        for (int i = 0; i < expected.getNumSamples() && !differsFromInput; ++i)
            differsFromInput = std::abs (expected.getSample (0, i) - input.getSample (0, i)) > 0.05f;

        EXPECT_TRUE (differsFromInput);

        for (auto blockSize : blockSizes)
            EXPECT_EQ (
                firstDifference (renderInProcess (performance.script, input, blockSize, performance.song),
                                 expected),
                -1)
                << "blocks of " << blockSize;
    }
}

TEST (BlockSizes, TheBuiltFormatsSoundTheSameAtEveryBlockSizeAsTheProcessor)
{
    const ScratchDirectory directory;
    const auto input = e2e::noise (2, 280000, 11);
    e2e::writeWav (directory.file ("in.wav"), input);

    for (const auto& performance : blockPerformances)
    {
        SCOPED_TRACE (performance.name);
        ASSERT_TRUE (directory.file ("perf.txt").replaceWithText (performance.script));
        const auto expected = renderInProcess (performance.script, input, 1, performance.song);

        for (const auto& [format, bundle] : e2e::builtFormats())
        {
            for (auto blockSize : blockSizes)
            {
                SCOPED_TRACE (juce::String (format) + " in blocks of " + juce::String (blockSize));
                juce::StringArray arguments{ "perf.txt",
                                             "-i",
                                             "in.wav",
                                             "-o",
                                             "out.wav",
                                             "--format",
                                             format,
                                             "--plugin",
                                             bundle.getFullPathName(),
                                             "--block",
                                             juce::String (blockSize) };

                if (performance.song)
                    arguments.addArray ({ "--tempo", juce::String (performance.song->quartersPerMinute) });

                const auto run = e2e::runTool (arguments, directory);
                ASSERT_EQ (run.exitCode, 0) << run.output;
                EXPECT_TRUE (run.assertions.isEmpty()) << run.assertions.joinIntoString ("\n");

                const auto hosted = e2e::readWav (directory.file ("out.wav"));
                ASSERT_EQ (hosted.getNumSamples(), expected.getNumSamples());
                EXPECT_EQ (firstDifference (hosted, expected), -1);
            }
        }
    }
}
