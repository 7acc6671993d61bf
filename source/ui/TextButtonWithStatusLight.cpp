#include "ui/TextButtonWithStatusLight.h"

#include "ui/Palette.h"

TextButtonWithStatusLight::~TextButtonWithStatusLight() = default;

void TextButtonWithStatusLight::mouseUp (const juce::MouseEvent& e)
{
    releasing = true;
    IgnoringSettingsClicks::mouseUp (e);
    releasing = false;
}

void TextButtonWithStatusLight::buttonStateChanged()
{
    // Only a release puts the button down: that is the flash.
    flashing = getState() == juce::Button::buttonDown && (releasing || flashing);
}

void TextButtonWithStatusLight::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    // The shapes keep their pixel size; the editor scales the whole window instead.
    const juce::Point<int> centre (getWidth() / 2, getHeight() / 2);
    const juce::Rectangle<int> square (centre.x - 50, centre.y - 50, 100, 100);

    // interpolatedWith clamps the proportion, so lights above 1 or below 0 saturate.
    const auto body = shouldDrawButtonAsDown ? Palette::gray1
                                             : Palette::gray3.interpolatedWith (Palette::gray4, statusLight);
    g.setColour (body);
    g.fillRoundedRectangle (square.toFloat(), 16.0f);

    const auto light = Palette::gray10.interpolatedWith (Palette::gray23, statusLight);

    g.setColour (Palette::gray19.interpolatedWith (light, statusLight));
    g.setFont (getLookAndFeel().getTextButtonFont (*this, getHeight()));
    g.drawFittedText (getButtonText(), square, juce::Justification::centred, 1);

    g.setColour (light);
    g.drawRoundedRectangle (square.reduced (5).toFloat(), 11.0f, 3.0f);
}
