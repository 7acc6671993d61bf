/*
 * Draws the panel's large button, filling the body first because it would cover the text and the
 * ring.
 */
#include "ui/TextButtonWithStatusLight.h"

namespace
{
constexpr StatusLightButton::Shape square{ 100, 100, 16.0f, 5, 11.0f, 3.0f };
} // namespace

TextButtonWithStatusLight::~TextButtonWithStatusLight() = default;

void TextButtonWithStatusLight::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    paintBody (g, square, shouldDrawButtonAsDown);

    g.setColour (textColour());
    g.setFont (getLookAndFeel().getTextButtonFont (*this, getHeight()));
    // The text may take the whole 100 x 100 body; the ring's inset is not subtracted.
    g.drawFittedText (getButtonText(), bodyOf (square), juce::Justification::centred, 1);

    paintRing (g, square);
}
