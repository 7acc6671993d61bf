// What a good run of quillmoor-render leaves: a 32-bit float WAV, a picture, no temporary
// files, and a progress bar only on a terminal.

#include "E2eSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

namespace
{
using e2e::ScratchDirectory;

juce::StringArray withPlugin (juce::StringArray arguments)
{
    arguments.addArray ({ "--plugin", e2e::vst3Bundle().getFullPathName() });
    return arguments;
}

TEST (Tool, WritesFloatWavAndPlotAndNoTemporaryFiles)
{
    const ScratchDirectory directory;
    ASSERT_TRUE (directory.file ("perf.txt").replaceWithText ("0.05 tap record\n0.15 tap record\n0.3 end\n"));

    const auto run = e2e::runTool (
        withPlugin ({ "perf.txt", "-o", "out.wav", "--plot", "out.png", "--channels", "1" }), directory);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.assertions.isEmpty()) << run.assertions.joinIntoString ("\n");
    EXPECT_EQ (run.output, ""); // no progress bar when stderr is not a terminal
    EXPECT_EQ (directory.fileNames(), (juce::StringArray{ "out.png", "out.wav", "perf.txt" }));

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
