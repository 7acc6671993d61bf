/*
 * Checks the fonts and colours that FenwaterLookAndFeel hands to buttons and labels, first by
 * asking it directly and then by rendering a label. Typeface pointers are compared to tell whether
 * fonts share one face or only have the same name. The rendering test draws the same text
 * separately as a reference and compares the extent of the ink. The last test makes the
 * framework's own check fire on purpose, and so needs a build that logs assertions.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"

#include "ui/FenwaterLookAndFeel.h"
#include "ui/Palette.h"
#include <BinaryData.h>

TEST (FenwaterLookAndFeel, TextButtonsGetTheEmbeddedFaceAt18WhateverTheirHeight)
{
    FenwaterLookAndFeel lookAndFeel;
    juce::TextButton button ("REC");

    // The second argument is the button height; 20 and 200 are far enough apart that a font scaled
    // to the button could not give 18 for both.
    const auto small = lookAndFeel.getTextButtonFont (button, 20);
    const auto large = lookAndFeel.getTextButtonFont (button, 200);

    EXPECT_EQ (small.getHeight(), 18.0f);
    EXPECT_EQ (large.getHeight(), 18.0f);
    EXPECT_EQ (small.getTypefaceName(), "Inter");
    // Every font shares the one typeface made from the embedded data.
    EXPECT_EQ (small.getTypefacePtr().get(), large.getTypefacePtr().get());
}

TEST (FenwaterLookAndFeel, LabelsGetTheEmbeddedFaceAt16EvenWithAFontOfTheirOwn)
{
    FenwaterLookAndFeel lookAndFeel;
    juce::TextButton button;
    juce::Label label;
    // Size and style both differ from what is expected below, so returning the label's own font,
    // as the stock look-and-feel does, would fail on both.
    label.setFont (compat::font (40.0f, juce::Font::italic));

    const auto font = lookAndFeel.getLabelFont (label);

    EXPECT_EQ (font.getHeight(), 16.0f);
    EXPECT_EQ (font.getTypefaceName(), "Inter");
    EXPECT_FALSE (font.isItalic());
    EXPECT_EQ (font.getTypefacePtr().get(),
               lookAndFeel.getTextButtonFont (button, 30).getTypefacePtr().get());
}

TEST (FenwaterLookAndFeel, FontDataWithoutATypefaceFallsBackToTheDefaultFace)
{
    // Where the framework cannot make a typeface from font data it returns null. (JUCE 7's
    // FreeType path crashes on such data instead, so the null is given here directly.)
    const juce::ReferenceCountedObjectPtr<juce::Typeface> face;

    for (const auto height : { 16.0f, 18.0f })
    {
        // makeFont is called without an instance, which lets the test pass in a null face that no
        // constructor has to produce.
        const auto font = FenwaterLookAndFeel::makeFont (face, height);
        EXPECT_EQ (font.getHeight(), height);
        EXPECT_EQ (font.getTypefaceName(), juce::Font::getDefaultSansSerifFontName());
        // Even in the fallback the font must resolve to a real typeface, or text using it could
        // not be drawn.
        EXPECT_NE (font.getTypefacePtr(), nullptr);
    }
}

TEST (FenwaterLookAndFeel, EachInstanceMakesItsOwnTypeface)
{
    FenwaterLookAndFeel first, second;
    juce::TextButton button;

    // Both objects are alive during the comparison, so different addresses do mean two typefaces
    // and not one address used twice.
    EXPECT_NE (first.getTextButtonFont (button, 30).getTypefacePtr().get(),
               second.getTextButtonFont (button, 30).getTypefacePtr().get());
}

TEST (FenwaterLookAndFeel, OnlyTheLabelTextColourDiffersFromTheBase)
{
    FenwaterLookAndFeel lookAndFeel;
    // The expected values come from a stock instance rather than from written-out colours, so the
    // test keeps to the defaults of whichever JUCE it is built with.
    juce::LookAndFeel_V4 base;

    EXPECT_EQ (lookAndFeel.findColour (juce::Label::textColourId), Palette::gray20);

    const int others[] = {
        juce::Label::backgroundColourId,
        juce::Label::outlineColourId,
        juce::TextButton::buttonColourId,
        juce::TextButton::buttonOnColourId,
        juce::TextButton::textColourOffId,
        juce::TextButton::textColourOnId,
        juce::Slider::thumbColourId,
        juce::Slider::rotarySliderFillColourId,
        juce::Slider::rotarySliderOutlineColourId,
        juce::Slider::textBoxTextColourId,
        juce::ResizableWindow::backgroundColourId,
        juce::PopupMenu::backgroundColourId,
        juce::TooltipWindow::textColourId,
    };

    // The list is a sample of colour ids. A colour newly overridden in the look-and-feel is
    // noticed here only if its id is listed.
    for (const auto id : others)
    {
        SCOPED_TRACE (id);
        EXPECT_EQ (lookAndFeel.findColour (id), base.findColour (id));
    }
}

namespace
{
struct LabelCase
{
    const char* name;
    bool ownColour;
    juce::Colour expected;
};
} // namespace

TEST (FenwaterLookAndFeel, LabelIsDrawnInTheEmbeddedFaceAt16AndInItsColour)
{
    const LabelCase cases[] = {
        { "look-and-feel colour", false, Palette::gray20 },
        { "label's own colour", true, Palette::gray30 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FenwaterLookAndFeel lookAndFeel;
        juce::Label label ({}, "LEVEL");
        label.setFont (compat::font (40.0f));
        label.setLookAndFeel (&lookAndFeel);
        label.setBounds (0, 0, 200, 60);

        // A colour set on the component itself is found before the look-and-feel is asked, so the
        // second case must show gray30 although the look-and-feel still says gray20.
        if (c.ownColour)
            label.setColour (juce::Label::textColourId, c.expected);

        const auto image = uitest::render (label);
        const auto ink = uitest::boundsWhere (image, [] (juce::Colour p) { return p.getAlpha() > 0; });

        // The same text drawn directly in the embedded face at 16.
        juce::Image reference (juce::Image::ARGB, 200, 60, true);
        {
            // The inner block ends the life of the Graphics object before the reference pixels are
            // read.
            juce::Graphics g (reference);
            g.setColour (juce::Colours::white);
            g.setFont (compat::font (juce::Typeface::createSystemTypefaceFor (
                                         BinaryData::SFProTextBold_otf, BinaryData::SFProTextBold_otfSize),
                                     16.0f));
            g.drawText ("LEVEL", reference.getBounds(), juce::Justification::centredLeft);
        }
        const auto expectedInk =
            uitest::boundsWhere (reference, [] (juce::Colour p) { return p.getAlpha() > 0; });

        ASSERT_FALSE (ink.isEmpty());
        // Only the size of the ink is compared, because the label may place its text differently
        // from a plain drawText. One pixel of tolerance allows for edge smoothing at another
        // offset. The label's own 40-point font would make the ink far larger.
        EXPECT_NEAR (ink.getWidth(), expectedInk.getWidth(), 1);
        EXPECT_NEAR (ink.getHeight(), expectedInk.getHeight(), 1);

        // Smoothed edge pixels are partly transparent, so the colour is read where the ink is most
        // solid. The alpha check confirms that this pixel is fully covered and shows the pure text
        // colour.
        const auto solidAt = uitest::mostOpaquePixel (image, ink);
        const auto solid = image.getPixelAt (solidAt.x, solidAt.y);
        EXPECT_EQ (solid.getAlpha(), 255);
        EXPECT_EQ (solid.getRed(), c.expected.getRed());

        label.setLookAndFeel (nullptr);
    }
}

TEST (FenwaterLookAndFeel, DeletingALookAndFeelStillInUseIsLogged)
{
#if JUCE_LOG_ASSERTIONS
    // Proves that the capturing logger sees the framework's look-and-feel check, which the
    // editor tests rely on staying silent.
    uitest::CapturingLogger logger;
    // Declared outside the block below so that it still refers to the look-and-feel when that is
    // destroyed, which is what sets off the check.
    juce::Label label;
    {
        FenwaterLookAndFeel lookAndFeel;
        label.setLookAndFeel (&lookAndFeel);
    }
    EXPECT_FALSE (logger.messages.isEmpty());
#else
    GTEST_SKIP() << "assertions are not logged in this build";
#endif
}
