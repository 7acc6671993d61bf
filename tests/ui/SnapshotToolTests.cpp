/*
 * Runs the snapshot tool as a separate process and judges it by its exit code, its printed text
 * and the PNG it writes. A test passes its options with a temporary path as the last argument,
 * waits for the tool to end and loads the picture. Some tests sample single pixels, others compare
 * whole areas with stored references and allow no difference. The build must define the macros
 * that hold the tool's path and the folder of the references.
 */
#include <gtest/gtest.h>

#include <juce_gui_basics/juce_gui_basics.h>

namespace
{
struct Run
{
    int exitCode;
    juce::String output;
};

// Returns -1 with no output when the process cannot be started. Error output is captured together
// with standard output, because the tests look for the tool's messages in it.
Run runTool (const juce::StringArray& args)
{
    juce::StringArray command{ QUILLMOOR_SNAPSHOT_TOOL };
    command.addArray (args);

    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, {} };

    // Reading comes before waiting: it goes on until the tool closes its output, so a long output
    // cannot fill the pipe and leave the tool stuck.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

// Reserves an unused file name and deletes the file at the end of the scope. The file does not
// exist until the tool writes it, so its absence shows that nothing was written.
struct Picture
{
    juce::TemporaryFile file{ ".png" };

    juce::Image load() const { return juce::ImageFileFormat::loadFrom (file.getFile()); }
};
} // namespace

TEST (SnapshotTool, RendersTheRealWindowAtTheRequestedSize)
{
    struct Case
    {
        const char* name;
        juce::StringArray options;
        int width, height;
        juce::Point<int> recRing; // where REC's ring is in the picture
        int recRingGrey;
    };

    // The ring is at 75 in a 480 picture and at 150 in a 960 one, whether the window or the scale
    // was doubled. Its grey is 79 unlit and 180 lit; the pulse case gives 79 + 0.35 * (180 - 79),
    // about 114.
    const Case cases[] = {
        { "defaults", {}, 480, 480, { 75, 75 }, 79 },
        { "lit record", { "--lit", "record,mute" }, 480, 480, { 75, 75 }, 180 },
        { "stored size, not square", { "--size", "600x480" }, 600, 480, { 75, 75 }, 79 },
        { "window at 960", { "--size=960x960" }, 960, 960, { 150, 150 }, 79 },
        { "picture at twice the pixels", { "--scale", "2" }, 960, 960, { 150, 150 }, 79 },
        { "pulse only", { "--pulse", "1" }, 480, 480, { 75, 75 }, 114 }, // 0.35 of the way to gray23
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Picture picture;
        auto args = c.options;
        args.add (picture.file.getFile().getFullPathName());

        const auto run = runTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto image = picture.load();
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), c.width);
        EXPECT_EQ (image.getHeight(), c.height);
        // The corner shows the plain background and must match exactly, while the ring below may
        // be off by one level.
        EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff101010));
        EXPECT_NEAR (image.getPixelAt (c.recRing.x, c.recRing.y).getRed(), c.recRingGrey, 1);
    }
}

TEST (SnapshotTool, RefusesBadArgumentsAndWritesNothing)
{
    // Some rows are close to accepted ones: a pulse of 1 and a size of 600x480 work above, but a
    // pulse of 2 is refused, and so is that size together with the strips.
    const juce::StringArray badOptions[] = {
        { "--size", "480" },
        { "--size", "0x480" },
        { "--scale", "0" },
        { "--pulse", "2" },
        { "--lit", "loop" },
        { "--bogus" },
        { "--state", "/nonexistent/state.bin" },
        { "--show", "nowhere" },
        { "--strips", "--size", "600x480" },
    };

    for (const auto& options : badOptions)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        Picture picture;
        auto args = options;
        args.add (picture.file.getFile().getFullPathName());

        const auto run = runTool (args);
        EXPECT_NE (run.exitCode, 0);
        // The prefix shows that the tool itself refused. A tool that did not start would also give
        // a nonzero code, but no text.
        EXPECT_TRUE (run.output.contains ("quillmoor-snapshot:")) << run.output;
        EXPECT_FALSE (picture.file.getFile().existsAsFile());
    }

    // With no arguments at all there is not even a path to write to.
    EXPECT_NE (runTool ({}).exitCode, 0);
}

// JUCE 8 rasterises glyph and curve edges a little differently: the same window, drawn by it.
juce::Image reference (const juce::String& name)
{
#if JUCE_MAJOR_VERSION >= 8
    const auto file = juce::File (QUILLMOOR_REFERENCES).getChildFile (name + "-juce8.png");
#else
    const auto file = juce::File (QUILLMOOR_REFERENCES).getChildFile (name + ".png");
#endif
    return juce::ImageFileFormat::loadFrom (file);
}

// Counts the pixels whose colours are not exactly equal. Callers first assert that both pictures
// have the same bounds, so that the area means the same in each.
int differingPixels (const juce::Image& a, const juce::Image& b, juce::Rectangle<int> area)
{
    int differing = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

    return differing;
}

// The panel's widgets keep their pixels: between the strips the window draws exactly what it drew
// before anything went into them. The reference is that window, whose strips are bare.
TEST (SnapshotTool, BetweenTheStripsThePanelDrawsPixelForPixelAsItsReference)
{
    Picture picture;
    const auto run = runTool ({ "--lit", "record", picture.file.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto drawn = picture.load();
    const auto panel = reference ("panel");
    ASSERT_TRUE (drawn.isValid());
    ASSERT_TRUE (panel.isValid());
    ASSERT_EQ (drawn.getBounds(), panel.getBounds());

    // The window's 480 rows divide into 65 for the top strip, 350 between and 65 for the bottom
    // strip, so the compared area runs from 65 to 415.
    const juce::Rectangle<int> topStrip (0, 0, 480, 65), bottomStrip (0, 415, 480, 65);
    EXPECT_EQ (differingPixels (drawn, panel, { 0, 65, 480, 350 }), 0);

    // The reference's strips hold nothing but the background.
    for (const auto strip : { topStrip, bottomStrip })
        for (int y = strip.getY(); y < strip.getBottom(); ++y)
            for (int x = 0; x < 480; ++x)
                ASSERT_EQ (panel.getPixelAt (x, y), juce::Colour (0xff101010)) << x << ", " << y;
}

// Every state the tool lists, drawn by the tool, against the reference of its strips. After a
// change of the drawing, look at the new pictures, then write them with the command in
// docs/window.md.
TEST (SnapshotTool, DrawsTheStripsOfEveryStateItListsAsTheirReferences)
{
    // The names come from the tool itself, so a state added there is drawn here without a change
    // to this test and fails until it has a reference.
    const auto listed = runTool ({ "--states" });
    ASSERT_EQ (listed.exitCode, 0) << listed.output;
    juce::StringArray lines;
    lines.addLines (listed.output.trim());
    // An empty or short list would let the loop below pass with little or nothing compared.
    ASSERT_GE (lines.size(), 12) << listed.output;

    for (const auto& line : lines)
    {
        // The state's name is what stands before the first colon of its line.
        const auto name = line.upToFirstOccurrenceOf (":", false, false);
        SCOPED_TRACE (name);
        Picture picture;
        const auto run = runTool ({ "--show", name, "--strips", picture.file.getFile().getFullPathName() });
        ASSERT_EQ (run.exitCode, 0) << run.output;

        const auto drawn = picture.load();
        const auto expected = reference ("strips/" + name);
        ASSERT_TRUE (expected.isValid()) << "no reference for " << name;
        // The picture holds only the two strips, 2 * 65 = 130 rows, without the panel between
        // them.
        ASSERT_EQ (drawn.getBounds(), juce::Rectangle<int> (0, 0, 480, 130));
        ASSERT_EQ (expected.getBounds(), drawn.getBounds());
        EXPECT_EQ (differingPixels (drawn, expected, drawn.getBounds()), 0);
    }
}
