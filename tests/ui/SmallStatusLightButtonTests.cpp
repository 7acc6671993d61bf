#include <gtest/gtest.h>

#include "LitButton.h"
#include "ui/SmallStatusLightButton.h"

namespace
{
struct SmallFixture : uitest::LitButton<SmallStatusLightButton>
{
    explicit SmallFixture (int width = 65, int height = 44) : LitButton (width, height, "SUBST") {}
};

struct SmallLightCase
{
    float light;
    bool down;
    int body, ring, text;
};

// As the panel's buttons: gray3 to gray4, gray10 to gray23, gray19 to gray23.
const SmallLightCase smallLightCases[] = {
    { 0.0f, false, 27, 79, 145 },  { 1.0f, false, 36, 180, 180 }, { 1.35f, false, 36, 180, 180 },
    { -0.4f, false, 27, 79, 145 }, { 0.0f, true, 0, 79, 145 },    { 1.0f, true, 0, 180, 180 },
};

bool hasInk (const juce::Image& image, juce::Rectangle<int> area, int above)
{
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getRed() > above)
                return true;

    return false;
}
} // namespace

TEST (SmallStatusLightButton, BodyRingAndTextFollowTheLightAsThePanelsButtonsDo)
{
    for (const auto& c : smallLightCases)
    {
        SCOPED_TRACE ("light " + std::to_string (c.light) + (c.down ? " pressed" : ""));
        SmallFixture fixture;
        const auto image = fixture.paint (c.light, c.down);

        // Outside the ring at the top edge's middle, and inside it left of the text.
        EXPECT_NEAR (image.getPixelAt (32, 1).getRed(), c.body, 1);
        EXPECT_NEAR (image.getPixelAt (7, 22).getRed(), c.body, 1);
        // The ring: a 2-pixel stroke centred 4 pixels inside the body.
        EXPECT_NEAR (image.getPixelAt (32, 4).getRed(), c.ring, 1);
        EXPECT_NEAR (image.getPixelAt (4, 22).getRed(), c.ring, 1);
        EXPECT_NEAR (image.getPixelAt (60, 22).getRed(), c.ring, 1);

        const auto textAt = uitest::brightestPixel (image, { 9, 9, 47, 26 });
        EXPECT_NEAR (image.getPixelAt (textAt.x, textAt.y).getRed(), c.text, 1);
    }
}

TEST (SmallStatusLightButton, TheBodyIsCentredWithTransparentMarginsAndFitsTheStrip)
{
    SmallFixture fixture (101, 64);
    const auto image = fixture.paint (0.0f);
    const auto body = uitest::boundsWhere (image, [] (juce::Colour p) { return p.getAlpha() > 0; });

    // Centred on the integer half, rounding down, as the panel's buttons are.
    EXPECT_EQ (body, juce::Rectangle<int> (50 - 32, 32 - 22, 65, 44));
    EXPECT_LE (SmallStatusLightButton::shape.height, 65 - 2 * 8) << "the strip is 65 high";
}

// A choice's button shows its caption small over the choice.
TEST (SmallStatusLightButton, AValueTextGoesUnderTheCaption)
{
    SmallFixture fixture;
    const auto plain = fixture.paint (0.0f);
    EXPECT_TRUE (hasInk (plain, { 9, 14, 47, 16 }, 100)) << "the caption alone, in the middle";
    EXPECT_FALSE (hasInk (plain, { 9, 31, 47, 6 }, 100));

    fixture.button.setValueText (juce::String (juce::CharPointer_UTF8 ("\xc2\xbd\xc3\x97")));
    const auto withValue = fixture.paint (0.0f);
    EXPECT_TRUE (hasInk (withValue, { 9, 8, 47, 12 }, 100)) << "the caption, above";
    EXPECT_TRUE (hasInk (withValue, { 9, 24, 47, 12 }, 100)) << "the value, below";
    EXPECT_FALSE (hasInk (withValue, { 9, 20, 47, 3 }, 100)) << "with a gap between";
}
