/*
 * Runs the snapshot tool as a child process and judges it by its exit code, its printed output and
 * the PNG it writes. Each run gets its own temporary path, passed as the last argument after the
 * options. The tests cover picture size and ring brightness for valid options, refusal of bad
 * ones, and a pixel-by-pixel match with a stored reference picture.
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

// Returns exit code -1 and no output when the process cannot be started.
Run runTool (const juce::StringArray& args)
{
    juce::StringArray command{ QUILLMOOR_SNAPSHOT_TOOL };
    command.addArray (args);

    juce::ChildProcess process;
    if (!process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return { -1, {} };

    // Output is read to its end before waiting. Waiting first could hang, because a child that
    // fills the pipe blocks until someone reads it.
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return { static_cast<int> (process.getExitCode()), output };
}

// TemporaryFile picks an unused name without creating the file, and deletes whatever is there when
// it goes out of scope.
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

    // The ring's point follows the scale: (75, 75) at 480 pixels becomes (150, 150) at 960, while
    // the wider 600 x 480 window leaves it in place. For the pulse, 79 + 0.35 * (180 - 79) is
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
        // Close to the corner, the window background shows: 0x10 is 16, the level of gray2.
        EXPECT_EQ (image.getPixelAt (2, 2), juce::Colour (0xff101010));
        EXPECT_NEAR (image.getPixelAt (c.recRing.x, c.recRing.y).getRed(), c.recRingGrey, 1);
    }
}

TEST (SnapshotTool, RefusesBadArgumentsAndWritesNothing)
{
    const juce::StringArray badOptions[] = {
        { "--size", "480" },
        { "--size", "0x480" },
        { "--scale", "0" },
        { "--pulse", "2" },
        { "--lit", "loop" },
        { "--bogus" },
        { "--state", "/nonexistent/state.bin" },
    };

    // The output path is valid in each case, so a refusal comes from the option under test.
    for (const auto& options : badOptions)
    {
        SCOPED_TRACE (options.joinIntoString (" "));
        Picture picture;
        auto args = options;
        args.add (picture.file.getFile().getFullPathName());

        const auto run = runTool (args);
        EXPECT_NE (run.exitCode, 0);
        // The tool's own name in the message shows that it ran and refused, since a failed start
        // gives no output.
        EXPECT_TRUE (run.output.contains ("quillmoor-snapshot:")) << run.output;
        EXPECT_FALSE (picture.file.getFile().existsAsFile());
    }

    EXPECT_NE (runTool ({}).exitCode, 0);
}

TEST (SnapshotTool, TheWindowDrawsPixelForPixelAsTheManualShowsIt)
{
    Picture picture;
    const auto run = runTool ({ "--lit", "record", picture.file.getFile().getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;

    const auto drawn = picture.load();
#if JUCE_MAJOR_VERSION >= 8
    // JUCE 8 rasterises glyph and curve edges a little differently: the same window, drawn by it.
    const juce::File reference (QUILLMOOR_WINDOW_PICTURE_JUCE8);
#else
    const juce::File reference (QUILLMOOR_WINDOW_PICTURE);
#endif
    const auto manual = juce::ImageFileFormat::loadFrom (reference);
    ASSERT_TRUE (drawn.isValid());
    ASSERT_TRUE (manual.isValid());
    // The loops below use the reference's size for both pictures, so the sizes must match first.
    ASSERT_EQ (drawn.getBounds(), manual.getBounds());
    // Counts the differing pixels without stopping, so a failure tells how far apart the pictures
    // are.
    int differing = 0;

    for (int y = 0; y < manual.getHeight(); ++y)
        for (int x = 0; x < manual.getWidth(); ++x)
            differing += drawn.getPixelAt (x, y) != manual.getPixelAt (x, y) ? 1 : 0;

    EXPECT_EQ (differing, 0);
}
