#include <gtest/gtest.h>

#include "ui/Palette.h"

namespace
{
struct Grey
{
    // Held by reference, so the colour is read when the test body runs and not while this table is
    // being initialised.
    const juce::Colour& colour;
    int level;
};

const Grey ramp[] = {
    { Palette::gray1, 0 },    { Palette::gray2, 16 },   { Palette::gray3, 27 },   { Palette::gray4, 36 },
    { Palette::gray5, 44 },   { Palette::gray6, 51 },   { Palette::gray7, 58 },   { Palette::gray8, 65 },
    { Palette::gray9, 72 },   { Palette::gray10, 79 },  { Palette::gray11, 86 },  { Palette::gray12, 93 },
    { Palette::gray13, 100 }, { Palette::gray14, 107 }, { Palette::gray15, 114 }, { Palette::gray16, 121 },
    { Palette::gray17, 129 }, { Palette::gray18, 137 }, { Palette::gray19, 145 }, { Palette::gray20, 153 },
    { Palette::gray21, 162 }, { Palette::gray22, 171 }, { Palette::gray23, 180 }, { Palette::gray24, 190 },
    { Palette::gray25, 200 }, { Palette::gray26, 210 }, { Palette::gray27, 221 }, { Palette::gray28, 232 },
    { Palette::gray29, 243 }, { Palette::gray30, 255 },
};
} // namespace

TEST (Palette, EveryGreyIsOpaqueNeutralAndAtItsLevel)
{
    for (size_t i = 0; i < std::size (ramp); ++i)
    {
        // The names count from 1, so index 0 is reported as gray1.
        SCOPED_TRACE ("gray" + std::to_string (i + 1));
        const auto c = ramp[i].colour;
        EXPECT_EQ (c.getAlpha(), 255);
        EXPECT_EQ (c.getRed(), ramp[i].level);
        EXPECT_EQ (c.getGreen(), ramp[i].level);
        EXPECT_EQ (c.getBlue(), ramp[i].level);
    }
}

TEST (Palette, EndsAreBlackAndWhite)
{
    EXPECT_EQ (Palette::gray1.getARGB(), 0xff000000u);
    // 0x99 is 153, the level the ramp gives for gray20.
    EXPECT_EQ (Palette::gray20.getARGB(), 0xff999999u);
    EXPECT_EQ (Palette::gray30.getARGB(), 0xffffffffu);
}

// The one colour beyond the greys: opaque, and told apart from every grey even by its
// brightness alone, so that the bar it fills reads as written on any screen.
TEST (Palette, TheRecordingColourIsNoGreyAndStandsApartFromTheBarsGreys)
{
    const auto r = Palette::recording;
    EXPECT_EQ (r.getAlpha(), 255);
    EXPECT_GT (r.getRed() - std::max (r.getGreen(), r.getBlue()), 100) << "clearly a colour";

    // The track under it and the fill of a loop that only plays.
    for (const auto& grey : { Palette::gray4, Palette::gray9 })
        EXPECT_GT (std::abs (r.getPerceivedBrightness() - grey.getPerceivedBrightness()), 0.15f);
}
