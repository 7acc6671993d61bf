/*
 * Makes the typeface once from font data embedded in the binary, then hands it out at fixed
 * heights for text buttons and labels, or at any height through fontFor.
 */
#include "ui/FenwaterLookAndFeel.h"

#include <BinaryData.h>

#include "JuceCompat.h"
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
    return makeFont (typeface, 18.0f);
}

juce::Font FenwaterLookAndFeel::getLabelFont (juce::Label&)
{
    return makeFont (typeface, 16.0f);
}

juce::Font FenwaterLookAndFeel::makeFont (const juce::ReferenceCountedObjectPtr<juce::Typeface>& face,
                                          float height)
{
    if (face == nullptr)
        return compat::font (height);

    return compat::font (face, height);
}

juce::Font FenwaterLookAndFeel::fontFor (juce::Component& component, float height)
{
    // JUCE looks for the look-and-feel up the component's parents, so the answer depends on where
    // the component sits; under another look-and-feel the cast gives null.
    if (auto* window = dynamic_cast<FenwaterLookAndFeel*> (&component.getLookAndFeel()))
        return makeFont (window->typeface, height);

    return compat::font (height);
}
