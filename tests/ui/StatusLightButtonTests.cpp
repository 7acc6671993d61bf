#include <gtest/gtest.h>

#include "LitButton.h"
#include "ui/Palette.h"
#include "ui/TextButtonWithStatusLight.h"

namespace
{
struct ButtonFixture : uitest::LitButton<TextButtonWithStatusLight>
{
    explicit ButtonFixture (int width = 100, int height = 100, const juce::String& text = "REC")
        : LitButton (width, height, text)
    {
    }
};

struct LightCase
{
    float light;
    bool down;
    int body, ring, text;
};

// Grey levels; the blends at 0.5 may land on either side of the exact midpoint.
const LightCase lightCases[] = {
    { 0.0f, false, 27, 79, 145 },   // at rest: gray3, gray10, gray19
    { 1.0f, false, 36, 180, 180 },  // fully lit: gray4, gray23, gray23
    { 0.5f, false, 31, 129, 137 },  // halfway on every blend
    { 1.35f, false, 36, 180, 180 }, // above 1 saturates
    { -0.4f, false, 27, 79, 145 },  // below 0 saturates
    { 0.0f, true, 0, 79, 145 },     // pressed: only the body turns gray1
    { 1.0f, true, 0, 180, 180 },
};
} // namespace

TEST (TextButtonWithStatusLight, BodyRingAndTextFollowTheLight)
{
    for (const auto& c : lightCases)
    {
        SCOPED_TRACE ("light " + std::to_string (c.light) + (c.down ? " pressed" : ""));
        ButtonFixture fixture;
        const auto image = fixture.paint (c.light, c.down);

        // Outside the ring, at the middle of the top edge; and inside the ring, left of the text.
        EXPECT_NEAR (image.getPixelAt (50, 1).getRed(), c.body, 1);
        EXPECT_NEAR (image.getPixelAt (12, 50).getRed(), c.body, 1);
        // The ring is a 3-pixel stroke centred 5 pixels inside the square.
        EXPECT_NEAR (image.getPixelAt (50, 5).getRed(), c.ring, 1);
        EXPECT_NEAR (image.getPixelAt (5, 50).getRed(), c.ring, 1);
        EXPECT_NEAR (image.getPixelAt (94, 50).getRed(), c.ring, 1);
        EXPECT_EQ (image.getPixelAt (50, 5).getAlpha(), 255);

        // The text's fully covered pixels: the extreme away from the body inside the ring.
        const juce::Rectangle<int> inside (15, 15, 70, 70);
        const auto textAt = uitest::brightestPixel (image, inside);
        EXPECT_NEAR (image.getPixelAt (textAt.x, textAt.y).getRed(), c.text, 1);
    }
}

TEST (TextButtonWithStatusLight, SquareIsCentredWithTransparentMargins)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> square;
    };

    const Case cases[] = {
        { 100, 100, { 0, 0, 100, 100 } },
        { 300, 120, { 100, 10, 100, 100 } },
        { 101, 101, { 0, 0, 100, 100 } }, // odd sizes round the centre down
        { 110, 110, { 5, 5, 100, 100 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height));
        ButtonFixture fixture (c.width, c.height);
        const auto image = fixture.paint (0.0f);

        const auto painted = uitest::boundsWhere (image, [] (juce::Colour p) { return p.getAlpha() > 0; });
        EXPECT_EQ (painted, c.square);

        // Fully covered along the middle of each edge: the body fills the square exactly.
        const auto mid = c.square.getCentre();
        // (The rasteriser's coverage at an exact pixel edge can fall a little short of 255.)
        EXPECT_GE (image.getPixelAt (c.square.getX(), mid.y).getAlpha(), 250);
        EXPECT_GE (image.getPixelAt (c.square.getRight() - 1, mid.y).getAlpha(), 250);
        EXPECT_GE (image.getPixelAt (mid.x, c.square.getY()).getAlpha(), 250);
        EXPECT_GE (image.getPixelAt (mid.x, c.square.getBottom() - 1).getAlpha(), 250);
        // Rounded corners leave the corner pixel clear.
        EXPECT_EQ (image.getPixelAt (c.square.getX(), c.square.getY()).getAlpha(), 0);
    }
}

TEST (TextButtonWithStatusLight, HoverAndToggleStateDoNotChangeTheDrawing)
{
    ButtonFixture fixture;
    const auto normal = fixture.paint (0.3f);

    fixture.button.setState (juce::Button::buttonOver);
    fixture.button.setToggleState (true, juce::dontSendNotification);
    fixture.button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);
    const auto other = uitest::render (fixture.button);

    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 100; ++x)
            ASSERT_EQ (normal.getPixelAt (x, y), other.getPixelAt (x, y)) << x << ", " << y;
}

TEST (TextButtonWithStatusLight, TextWiderThanTheSquareStaysOnOneLineInsideIt)
{
    ButtonFixture fixture (300, 120, "OVERDUB AND MULTIPLY TOGETHER");
    const auto image = fixture.paint (1.0f);

    // Text pixels are the ones brighter than the body, inside the ring.
    const auto text = uitest::boundsWhere (image, [] (juce::Colour p) { return p.getRed() > 60; });
    const juce::Rectangle<int> square (100, 10, 100, 100);
    EXPECT_TRUE (square.contains (text));

    // A band of the middle columns, clear of the ring and its rounded corners.
    const juce::Rectangle<int> interior (125, 20, 50, 80);
    juce::Image inner = image.getClippedImage (interior);
    const auto ink = uitest::boundsWhere (inner, [] (juce::Colour p) { return p.getRed() > 60; });
    ASSERT_FALSE (ink.isEmpty());
    // One line of an 18-pixel face, centred vertically.
    EXPECT_LT (ink.getHeight(), 18);
    EXPECT_NEAR (ink.getCentreY() + interior.getY(), square.getCentreY(), 3);
}
