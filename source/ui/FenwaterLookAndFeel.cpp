#include "ui/FenwaterLookAndFeel.h"

#include <BinaryData.h>

#include "ui/Palette.h"

FenwaterLookAndFeel::FenwaterLookAndFeel()
{
    typeface = juce::Typeface::createSystemTypefaceFor (
        BinaryData::SFProTextBold_otf, static_cast<size_t> (BinaryData::SFProTextBold_otfSize));
    setColour (juce::Label::textColourId, Palette::gray20);
}

FenwaterLookAndFeel::~FenwaterLookAndFeel() = default;

juce::Font FenwaterLookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return makeFont (18.0f);
}

juce::Font FenwaterLookAndFeel::getLabelFont (juce::Label&)
{
    return makeFont (16.0f);
}

juce::Font FenwaterLookAndFeel::makeFont (float height) const
{
    // Font data that no typeface can be made from leaves the framework's default face.
    if (typeface == nullptr)
        return juce::Font (height);

    juce::Font font (typeface);
    font.setHeight (height);
    return font;
}
