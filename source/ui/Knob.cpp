#include "ui/Knob.h"

#include "ui/Palette.h"

Knob::Knob()
{
    setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
    setSliderStyle (juce::Slider::RotaryVerticalDrag);
}

Knob::~Knob() = default;

void Knob::mouseEnter (const juce::MouseEvent& e)
{
    hovered = true;
    IgnoringSettingsClicks::mouseEnter (e);
}

void Knob::mouseExit (const juce::MouseEvent& e)
{
    hovered = false;
    IgnoringSettingsClicks::mouseExit (e);
}

void Knob::mouseDown (const juce::MouseEvent& e)
{
    // A drag that leaves the knob still shows its value until the button comes up.
    dragged = !isSettingsClick (e);
    IgnoringSettingsClicks::mouseDown (e);
}

void Knob::mouseUp (const juce::MouseEvent& e)
{
    IgnoringSettingsClicks::mouseUp (e);
    dragged = false;
}

void Knob::paint (juce::Graphics& g)
{
    const auto centre = getLocalBounds().toFloat().getCentre();
    const juce::Rectangle<float> disc (centre.x - 25.0f, centre.y - 25.0f, 50.0f, 50.0f);

    // Linear in the value between 1.25 pi and 2.75 pi, clockwise from straight up, whatever the
    // range's skew.
    constexpr auto startAngle = 1.25f * juce::MathConstants<float>::pi;
    constexpr auto sweep = 2.75f * juce::MathConstants<float>::pi - startAngle;
    const auto value = static_cast<float> (getValue());
    const auto lo = static_cast<float> (getMinimum());
    const auto hi = static_cast<float> (getMaximum());
    // With a range of 0 to 1, the value 0.5 gives 1.25 pi + 0.5 * 1.5 pi = 2 pi, which points
    // straight up.
    const auto angle = startAngle + (value - lo) * sweep / (hi - lo);

    g.setColour (Palette::gray4);
    g.fillEllipse (disc);

    g.setColour (Palette::gray23);
    g.drawLine (disc.getCentreX(), disc.getCentreY(), centre.x + 22.5f * std::sin (angle),
                centre.y - 22.5f * std::cos (angle), 4.0f);
}
