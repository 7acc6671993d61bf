#include "ui/StatusLightButton.h"

#include "ui/Palette.h"

StatusLightButton::~StatusLightButton() = default;

void StatusLightButton::mouseUp (const juce::MouseEvent& e)
{
    releasing = true;
    IgnoringSettingsClicks::mouseUp (e);
    releasing = false;
}

void StatusLightButton::buttonStateChanged()
{
    // Only a release puts the button down: that is the flash.
    flashing = getState() == juce::Button::buttonDown && (releasing || flashing);
}

juce::Rectangle<int> StatusLightButton::bodyOf (const Shape& shape) const noexcept
{
    // The shapes keep their pixel size; the editor scales the whole window instead.
    const juce::Point<int> centre (getWidth() / 2, getHeight() / 2);
    return { centre.x - shape.width / 2, centre.y - shape.height / 2, shape.width, shape.height };
}

juce::Colour StatusLightButton::lightColour() const noexcept
{
    // interpolatedWith clamps the proportion, so lights above 1 or below 0 saturate.
    return Palette::gray10.interpolatedWith (Palette::gray23, statusLight);
}

juce::Colour StatusLightButton::textColour() const noexcept
{
    return Palette::gray19.interpolatedWith (lightColour(), statusLight);
}

void StatusLightButton::paintBody (juce::Graphics& g, const Shape& shape, bool down) const
{
    g.setColour (down ? Palette::gray1 : Palette::gray3.interpolatedWith (Palette::gray4, statusLight));
    g.fillRoundedRectangle (bodyOf (shape).toFloat(), shape.corner);
}

void StatusLightButton::paintRing (juce::Graphics& g, const Shape& shape) const
{
    g.setColour (lightColour());
    g.drawRoundedRectangle (bodyOf (shape).reduced (shape.ringInset).toFloat(), shape.ringCorner,
                            shape.ringThickness);
}
