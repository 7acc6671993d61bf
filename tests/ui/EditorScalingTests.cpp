/*
 * Checks how the editor window fits a 480 x 480 canvas to its own size and how that size travels
 * between window and processor. The tests open a window through the fixture, resize it, then read
 * the panel's transform, the drawn pixels or the size the processor holds. Two ways of resizing
 * are kept apart: setSize goes straight to the component, while setBoundsConstrained passes
 * through the editor's constrainer first. Resetting fixture.editor and opening again on the same
 * fixture shows what outlives the window, since the processor stays.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace
{
// Points of the 480 x 480 canvas and the grey drawn there with the default parameter values.
struct Sample
{
    const char* what;
    juce::Point<float> canvas;
    // One channel is enough for a grey; the test compares it with red, give or take 1.
    int grey;
};

const Sample samples[] = {
    { "background", { 10.0f, 10.0f }, 16 }, // gray2
    { "REC body", { 75.0f, 71.0f }, 27 },   // gray3, outside the ring
    { "REC ring", { 75.0f, 75.0f }, 79 },   // gray10
    { "REDO body", { 405.0f, 181.0f }, 27 },
    { "feedback disc", { 283.0f, 370.0f }, 36 },          // gray4
    { "feedback pointer at 1", { 305.0f, 380.0f }, 180 }, // gray23, towards lower right
    { "trigger tile", { 100.0f, 405.0f }, 27 },           // gray3
    { "lit dot of Toggle", { 50.0f, 365.0f }, 180 },      // gray23
    { "dot of Hold", { 50.0f, 385.0f }, 58 },             // gray7
    { "below the panel's content, between two places of the bottom strip", { 240.0f, 450.0f }, 16 },
};

struct SizeCase
{
    int storedWidth, storedHeight;
    // Not simply width / 480: the 600 x 480 row would then give 1.25, but the canvas must still
    // fit the height, so it stays at 1.
    float scale;
};

const SizeCase sizeCases[] = {
    { 480, 480, 1.0f },
    { 960, 960, 2.0f },
    { 600, 480, 1.0f }, // stored sizes are applied as they are, square or not
    { 240, 240, 0.5f },
};
} // namespace

TEST (EditorScaling, PanelIsDrawnScaledFromTheTopLeftOverTheBackground)
{
    for (const auto& c : sizeCases)
    {
        SCOPED_TRACE (std::to_string (c.storedWidth) + " x " + std::to_string (c.storedHeight));
        uitest::EditorFixture fixture (c.storedWidth, c.storedHeight);
        auto& editor = fixture.open();

        EXPECT_EQ (editor.getWidth(), c.storedWidth);
        EXPECT_EQ (editor.getHeight(), c.storedHeight);
        // Bounds stay in canvas units at any window size; the scaling sits in the transform alone.
        EXPECT_EQ (fixture.panel().getBounds(), juce::Rectangle<int> (0, 0, 480, 480));
        EXPECT_EQ (fixture.panel().getTransform(), juce::AffineTransform::scale (c.scale));
        // The strips lie on the panel's canvas, above its buttons and below its control row.
        EXPECT_EQ (editor.getTopStrip().getBounds(), juce::Rectangle<int> (0, 0, 480, 65));
        EXPECT_EQ (editor.getBottomStrip().getBounds(), juce::Rectangle<int> (0, 415, 480, 65));
        EXPECT_EQ (editor.getTopStrip().getTransform(), juce::AffineTransform::scale (c.scale));
        EXPECT_EQ (editor.getBottomStrip().getTransform(), juce::AffineTransform::scale (c.scale));

        // A snapshot scale of 1 makes image pixels equal window pixels, so the scaled sample
        // points can index the image directly.
        const auto image = editor.createComponentSnapshot (editor.getLocalBounds(), true, 1.0f);

        for (const auto& s : samples)
        {
            SCOPED_TRACE (s.what);
            // Canvas point to window pixel, fractions cut off: the REC body at (75, 71) is read at
            // (150, 142) at scale 2 and at (37, 35) at scale 0.5.
            const auto at = (s.canvas * c.scale).toInt();
            EXPECT_NEAR (image.getPixelAt (at.x, at.y).getRed(), s.grey, 1);
            EXPECT_EQ (image.getPixelAt (at.x, at.y).getAlpha(), 255);
        }

        // Whatever the panel does not cover shows the background, such as the strip on the right.
        const auto covered = juce::roundToInt (480.0f * c.scale);
        // Runs for the 600 x 480 case alone, from x = 480 to the right edge; in the square cases
        // covered equals the width. The assertion ends the test at the first wrong pixel instead
        // of reporting hundreds.
        for (int x = covered; x < editor.getWidth(); x += 7)
            for (int y = 0; y < editor.getHeight(); y += 7)
                ASSERT_EQ (image.getPixelAt (x, y), juce::Colour (0xff101010)) << x << ", " << y;
    }
}

TEST (EditorScaling, HostResizeRescalesAndIsWrittenBack)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    EXPECT_EQ (editor.getWidth(), 480);
    EXPECT_EQ (fixture.panel().getTransform(), juce::AffineTransform());

    editor.setSize (960, 960);

    EXPECT_EQ (fixture.processor.getEditorSize().width, 960);
    EXPECT_EQ (fixture.processor.getEditorSize().height, 960);
    EXPECT_EQ (fixture.panel().getTransform(), juce::AffineTransform::scale (2.0f));
    // The panel keeps its own coordinates: it never reflows.
    EXPECT_EQ (fixture.panel().recordButton.getBounds(), juce::Rectangle<int> (20, 65, 110, 110));
}

TEST (EditorScaling, LaterResizesStaySquare)
{
    // One request is too wide, one too tall and one a single pixel off square. The test asks for
    // equal sides, not for which side gives way.
    const juce::Rectangle<int> requests[] = { { 0, 0, 800, 600 }, { 0, 0, 300, 900 }, { 0, 0, 1200, 1201 } };

    for (const auto& request : requests)
    {
        SCOPED_TRACE (request.toString());
        // Opened from a stored size that is not square, so the old shape must not survive the
        // resize either.
        uitest::EditorFixture fixture (600, 480);
        auto& editor = fixture.open();

        editor.setBoundsConstrained (request);

        EXPECT_EQ (editor.getWidth(), editor.getHeight());
        EXPECT_EQ (fixture.processor.getEditorSize().width, editor.getWidth());
        EXPECT_EQ (fixture.processor.getEditorSize().height, editor.getHeight());
        EXPECT_EQ (fixture.panel().getTransform(),
                   juce::AffineTransform::scale (static_cast<float> (editor.getWidth()) / 480.0f));
    }
}

TEST (EditorScaling, ReopensAtTheLastSize)
{
    uitest::EditorFixture fixture;
    fixture.open().setSize (720, 720);
    // Destroys the window; the 720 can now come from the processor only.
    fixture.editor.reset();

    auto& reopened = fixture.open();
    EXPECT_EQ (reopened.getWidth(), 720);
    EXPECT_EQ (reopened.getHeight(), 720);
    EXPECT_EQ (fixture.panel().getTransform(), juce::AffineTransform::scale (1.5f));
}

TEST (EditorScaling, IsResizableByTheHostWithoutACorner)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();

    EXPECT_TRUE (editor.isResizable());

    // The panel and the two strips over it are all the window holds, and nothing among them is
    // a corner to drag.
    std::vector<juce::Component*> visible;

    for (auto* child : editor.getChildren())
    {
        if (child->isVisible())
            visible.push_back (child);

        // Checked for hidden children too, which the list of visible ones leaves out.
        EXPECT_EQ (dynamic_cast<juce::ResizableCornerComponent*> (child), nullptr);
    }

    // The order counts as well: JUCE lists children from back to front, so both strips lie over
    // the panel.
    EXPECT_EQ (visible, (std::vector<juce::Component*>{ &fixture.panel(), &editor.getBottomStrip(),
                                                        &editor.getTopStrip() }));
    ASSERT_NE (editor.getConstrainer(), nullptr);
    EXPECT_EQ (editor.getConstrainer()->getFixedAspectRatio(), 1.0);
}

TEST (EditorScaling, StoresOnlySizesAWindowCanHaveAndReopensAtTheLastOfThem)
{
    struct SizeCase
    {
        int width, height;
        // Whether the processor takes the size; if not, it must keep the 600 set before.
        bool stored;
    };

    // Both sides must lie within 1 to 16384: 16385 is just past the end, and 20000 x 480 fails by
    // its width alone.
    const SizeCase cases[] = {
        { 0, 0, false },         { 0, 480, false },     { 480, 0, false }, { -5, -5, false },
        { 16385, 16385, false }, { 20000, 480, false }, { 1, 1, true },    { 16384, 16384, true },
        { 100, 300, true }, // a host may set any size a window can have, square or not
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        uitest::EditorFixture fixture;
        // A valid size other than the default 480, so that keeping the last good size can be told
        // from falling back to the default.
        fixture.open().setSize (600, 600);

        uitest::CapturingLogger logger;
        // Set directly, because the constrainer would turn sizes such as 1 x 1 or 100 x 300 into
        // others before they reached the check.
        fixture.editor->setSize (c.width, c.height);

        // Not even the framework's check of a transform without an inverse may fire.
        EXPECT_TRUE (logger.messages.isEmpty()) << logger.messages.joinIntoString ("\n");
        EXPECT_EQ (fixture.processor.getEditorSize().width, c.stored ? c.width : 600);
        EXPECT_EQ (fixture.processor.getEditorSize().height, c.stored ? c.height : 600);

        fixture.editor.reset();
        auto& reopened = fixture.open();
        EXPECT_EQ (reopened.getWidth(), c.stored ? c.width : 600);
        EXPECT_EQ (reopened.getHeight(), c.stored ? c.height : 600);
    }
}

TEST (EditorScaling, AnEmptyWindowKeepsThePanelDrawableAndAResizeAfterItScalesAgain)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    // A plain size / 480 would give a scale of 0 here, a transform that has no inverse.
    editor.setSize (0, 0);

    EXPECT_FALSE (fixture.panel().getTransform().isSingularity());

    editor.setSize (960, 960);
    EXPECT_EQ (fixture.panel().getTransform(), juce::AffineTransform::scale (2.0f));
    EXPECT_EQ (fixture.processor.getEditorSize().width, 960);
}

TEST (EditorScaling, ResizesStayBetweenAUsableMinimumAndTheLargestStoredSize)
{
    struct ResizeCase
    {
        juce::Rectangle<int> request;
        // One number serves for both sides, as the requests are square and must stay so.
        int expected;
    };

    // Both limits are met exactly and overstepped: 239 rises to 240, half the canvas size, and
    // 40000 drops to 16384, the largest size the processor stores.
    const ResizeCase cases[] = {
        { { 0, 0, 0, 0 }, 240 },     { { 0, 0, 100, 100 }, 240 },       { { 0, 0, 239, 239 }, 240 },
        { { 0, 0, 240, 240 }, 240 }, { { 0, 0, 16384, 16384 }, 16384 }, { { 0, 0, 40000, 40000 }, 16384 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.request.toString());
        uitest::EditorFixture fixture;
        auto& editor = fixture.open();

        editor.setBoundsConstrained (c.request);

        EXPECT_EQ (editor.getWidth(), c.expected);
        EXPECT_EQ (editor.getHeight(), c.expected);
        // The processor must hold the size after limiting, not the one requested.
        EXPECT_EQ (fixture.processor.getEditorSize().width, c.expected);
        EXPECT_EQ (fixture.processor.getEditorSize().height, c.expected);
    }
}
