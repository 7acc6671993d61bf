/*
 * Paints a button in one of two layouts, chosen by whether a value text is set: the caption alone
 * in the centre, or a smaller caption with the value below it. setValueText stores the text and
 * asks for a repaint only when it differs; paintButton fills the body first, since it would cover
 * the text and ring.
 */
#include "ui/SmallStatusLightButton.h"

SmallStatusLightButton::~SmallStatusLightButton() = default;

void SmallStatusLightButton::setValueText (const juce::String& newText)
{
    if (newText == valueText)
        return;

    valueText = newText;
    repaint();
}

void SmallStatusLightButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    paintBody (g, shape, shouldDrawButtonAsDown);

    // The look-and-feel's face at the strip's sizes: it hands every text button 18 pixels.
    const auto font = getLookAndFeel().getTextButtonFont (*this, getHeight());
    const auto body = bodyOf (shape);
    g.setColour (textColour());

    if (valueText.isEmpty())
    {
        g.setFont (font.withHeight (captionHeight));
        g.drawFittedText (getButtonText(), body.reduced (shape.ringInset + 2, 0),
                          juce::Justification::centred, 1);
    }
    else
    {
        // The 65 x 44 body less 4 + 2 on each side is 53 x 32, so caption and value get 16 pixels
        // of height each.
        auto lines = body.reduced (shape.ringInset + 2, shape.ringInset + 2);
        g.setFont (font.withHeight (smallCaptionHeight));
        g.drawFittedText (getButtonText(), lines.removeFromTop (lines.getHeight() / 2),
                          juce::Justification::centredBottom, 1);
        g.setFont (font.withHeight (captionHeight));
        g.drawFittedText (valueText, lines, juce::Justification::centredTop, 1);
    }

    paintRing (g, shape);
}
