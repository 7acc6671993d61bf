// What a good run of quillmoor-render leaves: a 32-bit float WAV with the extensible header, a
// picture with every channel, no temporary files, and a progress bar only on a terminal.

#include "E2eSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
using e2e::ScratchDirectory;

using e2e::withPlugin;

TEST (Tool, WritesFloatWavAndPlotAndNoTemporaryFiles)
{
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText ("0.05 tap record\n0.15 tap record\n0.3 end\n"));

    const auto run = e2e::runTool (
        withPlugin ({ "perf.txt", "-o", "out.wav", "--plot", "out.png", "--channels", "1" }), directory);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.assertions.isEmpty()) << run.assertions.joinIntoString ("\n");
    // One line of what was written, and no progress bar when stderr is not a terminal.
    EXPECT_EQ (run.output, "quillmoor-render: wrote out.wav (0.300 s, mono, 48000 Hz), out.png; the loop is "
                           "0.100 s (4800 samples)\n");
    EXPECT_EQ (directory.fileNames(), (juce::StringArray{ "out.png", "out.wav", "perf.txt" }));

    // WAVE_FORMAT_EXTENSIBLE, as 32-bit float needs, with the IEEE float sub-format.
    juce::MemoryBlock bytes;
    ASSERT_TRUE (directory.file ("out.wav").loadFileAsData (bytes));
    ASSERT_GT (bytes.getSize(), 80u);
    const auto* header = static_cast<const unsigned char*> (bytes.getData());
    EXPECT_EQ (header[20] | header[21] << 8, 0xfffe);
    EXPECT_GE (header[36], 22) << "the extension's size";
    EXPECT_EQ (header[44], 3) << "the float sub-format";
    EXPECT_EQ (std::string (reinterpret_cast<const char*> (header) + 62, 4), "fact");

    // sox reads the header without a word.
    juce::ChildProcess soxi;
    ASSERT_TRUE (soxi.start (juce::StringArray{ "soxi", directory.file ("out.wav").getFullPathName() }));
    const auto soxiOutput = soxi.readAllProcessOutput();
    EXPECT_TRUE (soxiOutput.contains ("32-bit Floating Point PCM")) << soxiOutput;
    EXPECT_FALSE (soxiOutput.contains ("WARN")) << soxiOutput;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (
        wav.createReaderFor (directory.file ("out.wav").createInputStream().release(), true));
    ASSERT_NE (reader, nullptr);
    EXPECT_TRUE (reader->usesFloatingPointData);
    EXPECT_EQ (reader->bitsPerSample, 32u);
    EXPECT_EQ (reader->numChannels, 1u);
    EXPECT_EQ (reader->sampleRate, 48000.0);
    EXPECT_EQ (reader->lengthInSamples, 14400);

    const auto plot = juce::ImageFileFormat::loadFrom (directory.file ("out.png"));
    EXPECT_TRUE (plot.isValid());
    EXPECT_GT (plot.getWidth(), 1000);
}

TEST (Tool, SaysWhatItWroteUnlessQuiet)
{
    // The loop's length comes from the plug-in's state, whichever format carries it; with no
    // loop closed there is none to tell.
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("loop.txt").replaceWithText ("0.1 tap record\n0.35sec tap record\n1 end\n"));
    ASSERT_TRUE (directory.file ("open.txt").replaceWithText ("0.1 tap record\n0.5 end\n"));
    const auto withLv2 = [] (juce::StringArray arguments)
    {
        arguments.addArray ({ "--plugin", e2e::lv2Bundle().getFullPathName() });
        return arguments;
    };

    struct Case
    {
        juce::StringArray arguments;
        juce::String said;
    };

    const Case cases[] = {
        { withPlugin ({ "loop.txt", "-o", "out.wav", "--state-out", "song.state" }),
          "quillmoor-render: wrote out.wav (1.000 s, stereo, 48000 Hz), song.state; the loop is 0.250 s "
          "(12000 "
          "samples)\n" },
        { withLv2 ({ "loop.txt", "-o", "out.wav", "--rate", "44100" }),
          "quillmoor-render: wrote out.wav (1.000 s, stereo, 44100 Hz); the loop is 0.250 s (11025 "
          "samples)\n" },
        { withPlugin ({ "open.txt", "-o", "out.wav" }),
          "quillmoor-render: wrote out.wav (0.500 s, stereo, 48000 Hz)\n" },
        { withPlugin ({ "loop.txt", "-o", "out.wav", "--quiet" }), "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments.joinIntoString (" "));
        const auto run = e2e::runTool (c.arguments, directory);
        EXPECT_EQ (run.exitCode, 0);
        EXPECT_EQ (run.output, c.said);
    }
}

TEST (Tool, ASongsPlotMarksItsBarLines)
{
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText ("0 set quantize Bar\n0.1 tap record\n8 end\n"));

    const auto plotOf = [&] (const juce::StringArray& song)
    {
        auto arguments = withPlugin ({ "perf.txt", "-o", "out.wav", "--plot", "out.png" });
        arguments.addArray (song);
        const auto run = e2e::runTool (arguments, directory);
        EXPECT_EQ (run.exitCode, 0) << run.output;
        return juce::ImageFileFormat::loadFrom (directory.file ("out.png"));
    };

    // At 120 BPM in 4/4 a bar is two seconds: four bars in eight, their lines a quarter of the plot
    // apart. Without a song there are none.
    const auto withSong = plotOf ({ "--tempo", "120" });
    const auto without = plotOf ({});
    ASSERT_TRUE (withSong.isValid() && without.isValid());

    const auto isBarLine = [] (juce::Colour c)
    { return c.getGreen() > c.getRed() + 20 && c.getGreen() > c.getBlue() + 20; };
    const auto plotLeft = 48, plotWidth = withSong.getWidth() - 96, y = withSong.getHeight() / 2;

    for (int bar = 1; bar < 4; ++bar)
    {
        const auto x = plotLeft + plotWidth * bar / 4;
        EXPECT_TRUE (isBarLine (withSong.getPixelAt (x, y)) || isBarLine (withSong.getPixelAt (x, y + 40)))
            << bar;
        EXPECT_FALSE (isBarLine (without.getPixelAt (x, y))) << bar;
    }
}

TEST (Tool, PlotsEachChannelInARowOfItsOwn)
{
    // A stereo input silent on the left: the left row shows a flat line, the right one the noise.
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText ("0.1 tap record\n0.2 end\n"));
    auto input = e2e::noise (2, 9600, 4, 0.5f);
    input.clear (0, 0, input.getNumSamples());
    e2e::writeWav (directory.file ("in.wav"), input);

    const auto run = e2e::runTool (
        withPlugin ({ "perf.txt", "-i", "in.wav", "-o", "out.wav", "--plot", "out.png" }), directory);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto plot = juce::ImageFileFormat::loadFrom (directory.file ("out.png"));
    ASSERT_TRUE (plot.isValid());
    const auto inputColour = juce::Colour (0xff6fa8dc);
    int inRow[2] = {};

    for (int y = 0; y < plot.getHeight(); ++y)
        for (int x = 0; x < plot.getWidth(); ++x)
            if (plot.getPixelAt (x, y) == inputColour)
                ++inRow[y < 112 + 130 ? 0 : 1]; // the input lane's rows, left above right

    EXPECT_GT (inRow[0], 1000) << "the left row's flat line";
    EXPECT_GT (inRow[1], 20 * inRow[0]) << "the right row's noise";
}

TEST (Tool, EventsAfterTheInputsEndPlayOnInSilence)
{
    // A loop of 0.4 s recorded from a 1 s input, overdubbed at 2.5 s: the render goes on to two
    // seconds past the last event, and the loop plays after the input has ended.
    const ScratchDirectory directory;
    ASSERT_TRUE (
        directory.file ("perf.txt").replaceWithText ("0.1 tap record\n0.5 tap record\n2.5 tap overdub\n"));
    e2e::writeWav (directory.file ("in.wav"), e2e::noise (1, 48000, 6));

    const auto run = e2e::runTool (withPlugin ({ "perf.txt", "-i", "in.wav", "-o", "out.wav" }), directory);
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto output = e2e::readWav (directory.file ("out.wav"));
    EXPECT_EQ (output.getNumSamples(), 2 * 48000 + 120480);
    EXPECT_GT (output.getMagnitude (0, 3 * 48000, 48000), 0.1f) << "the loop plays on";
}

TEST (Tool, TellsAnLv2BundleByItsContentsAndPlaysTheOneNamed)
{
    // A broken copy with the same URI in ~/.lv2, as an older install would leave: it must not
    // stand in for the bundle named.
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText ("0.05 tap record\n0.15 tap record\n0.3 end\n"));
    ASSERT_TRUE (directory.file (".lv2/Older.lv2").createDirectory());
    ASSERT_TRUE (directory.file (".lv2/Older.lv2/manifest.ttl")
                     .replaceWithText ("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n\n"
                                       "<https://fenwater.example/plugins/quillmoor>\n\ta lv2:Plugin ;\n"
                                       "\tlv2:binary <old.so> .\n"));

    const auto run = e2e::runTool (
        { "perf.txt", "-o", "out.wav", "--plugin", e2e::lv2Bundle().getFullPathName() }, directory);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_EQ (e2e::readWav (directory.file ("out.wav")).getNumSamples(), 14400);
}

TEST (Tool, PrintsItsVersion)
{
    const ScratchDirectory directory;
    const auto run = e2e::runTool ({ "--version" }, directory);
    EXPECT_EQ (run.exitCode, 0);
    EXPECT_EQ (run.output, "quillmoor-render " QUILLMOOR_VERSION "\n");
}

TEST (Tool, DrawsAProgressBarOnATerminal)
{
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText ("0.1 tap record\n0.5 tap record\n2 end\n"));

    const auto run = e2e::runTool (withPlugin ({ "perf.txt", "-o", "out.wav" }), directory, true);

    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.output.contains ("rendering [")) << run.output;
    EXPECT_TRUE (run.output.contains ("] 100%")) << run.output;
    EXPECT_TRUE (directory.file ("out.wav").existsAsFile());
}

} // namespace
