/*
 * Checks the knob by rendering it into an image and sampling pixels, and by sending it hand-made
 * mouse events. The drawing tests compare grey levels at computed points and the bounds of all
 * painted pixels, so they depend on the knob being centred in its component. The drag test runs on
 * one knob whose value carries over from gesture to gesture.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/Knob.h"

#include <cmath>

namespace
{
constexpr int pointerGrey = 180; // gray23
constexpr int discGrey = 36;     // gray4

struct PointerCase
{
    const char* name;
    double skew;
    double value;     // as a proportion of the range
    float clockAngle; // expected direction, radians clockwise from straight up
};

const float pi = juce::MathConstants<float>::pi;

// The angles follow 1.25 pi + 1.5 pi * value. A quarter of the range therefore gives 1.25 pi +
// 0.375 pi = 1.625 pi, and the middle gives 2 pi, which is straight up.
const PointerCase pointerCases[] = {
    { "minimum", 1.0, 0.0, 1.25f * pi },
    { "middle", 1.0, 0.5, 2.0f * pi },
    { "maximum", 1.0, 1.0, 2.75f * pi },
    { "quarter", 1.0, 0.25, 1.625f * pi },
    // The skew changes how a drag maps to the value, never the angle of a value.
    { "middle, skewed", 0.3, 0.5, 2.0f * pi },
    { "maximum, skewed", 0.3, 1.0, 2.75f * pi },
};

// Sine goes to x and the cosine is subtracted from y, because angles run clockwise from the top
// and image y grows downwards. Flooring selects the pixel that contains the point: from (55, 45),
// an angle of 2 pi and a radius of 8 give pixel (55, 37).
juce::Point<int> along (juce::Point<float> centre, float angle, float radius)
{
    return { static_cast<int> (std::floor (centre.x + radius * std::sin (angle))),
             static_cast<int> (std::floor (centre.y - radius * std::cos (angle))) };
}
} // namespace

TEST (Knob, PointerAngleIsLinearInTheValue)
{
    for (const auto& c : pointerCases)
    {
        SCOPED_TRACE (c.name);
        Knob knob;
        knob.setRange (-2.0, 6.0);
        knob.setSkewFactor (c.skew);
        // Maps the proportion onto the range of -2 to 6, which is 8 wide: 0.25 becomes a value of
        // 0. The range must be set first, since a slider limits its value to the current range.
        knob.setValue (-2.0 + 8.0 * c.value, juce::dontSendNotification);
        knob.setBounds (0, 0, 110, 90);

        const auto image = uitest::render (knob);
        const juce::Point<float> centre (55.0f, 45.0f);

        // Three points on one ray fix the direction of the pointer; a single one could also be hit
        // by a pointer at a slightly different angle.
        for (const auto radius : { 8.0f, 14.0f, 20.0f })
        {
            const auto on = along (centre, c.clockAngle, radius);
            EXPECT_NEAR (image.getPixelAt (on.x, on.y).getRed(), pointerGrey, 2) << "radius " << radius;
        }

        // A quarter turn away on either side, and straight behind: only the disc.
        for (const auto offset : { 0.5f * pi, pi, 1.5f * pi })
        {
            const auto off = along (centre, c.clockAngle + offset, 16.0f);
            EXPECT_EQ (image.getPixelAt (off.x, off.y).getRed(), discGrey) << "offset " << offset;
        }
    }
}

TEST (Knob, DiscIsCentredWithTransparentMarginsAndNoText)
{
    // The first size leaves no margin around the 50-pixel disc, and the other two are wider than
    // high, so a disc scaled to its component would fail.
    const juce::Point<int> sizes[] = { { 50, 50 }, { 110, 90 }, { 300, 120 } };

    for (const auto size : sizes)
    {
        SCOPED_TRACE (std::to_string (size.x) + " x " + std::to_string (size.y));
        Knob knob;
        knob.setRange (0.0, 1.0);
        knob.setValue (0.5, juce::dontSendNotification);
        knob.setBounds (0, 0, size.x, size.y);

        EXPECT_EQ (knob.getTextBoxPosition(), juce::Slider::NoTextBox);
        EXPECT_EQ (knob.getNumChildComponents(), 0);

        const auto image = uitest::render (knob);
        const auto painted = uitest::boundsWhere (image, [] (juce::Colour p) { return p.getAlpha() > 0; });
        const auto centre =
            juce::Point<float> (0.5f * static_cast<float> (size.x), 0.5f * static_cast<float> (size.y));

        // For 110 x 90 the centre is (55, 45), so the painted area must run from (30, 20) to (80,
        // 70).
        EXPECT_EQ (painted, juce::Rectangle<float> (centre.x - 25.0f, centre.y - 25.0f, 50.0f, 50.0f)
                                .getSmallestIntegerContainer());
    }
}

TEST (Knob, OnlyVerticalDragsChangeTheValue)
{
    Knob knob;
    knob.setRange (0.0, 1.0);
    knob.setValue (0.5, juce::dontSendNotification);
    knob.setBounds (0, 0, 110, 90);
    knob.setVisible (true);

    EXPECT_EQ (knob.getSliderStyle(), juce::Slider::RotaryVerticalDrag);

    // Plays a whole gesture of press, drag and release, starting at the knob's centre each time.
    // The release ends the gesture, so the next one starts from the value this one left behind.
    const auto drag = [&knob] (juce::Point<float> to)
    {
        const juce::Point<float> from (55.0f, 45.0f);
        const auto now = juce::Time::getCurrentTime();
        const auto event = [&] (juce::Point<float> position, bool dragged)
        {
            return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                                     juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f,
                                     0.0f, 0.0f, 0.0f, &knob, &knob, now, from, now, 1, dragged);
        };
        knob.mouseDown (event (from, false));
        knob.mouseDrag (event (to, true));
        knob.mouseUp (event (to, true));
    };

    // A move of 100 pixels to the right with no change in y must leave the value exactly as it
    // was.
    drag ({ 155.0f, 45.0f });
    EXPECT_EQ (knob.getValue(), 0.5);

    drag ({ 55.0f, 5.0f });
    EXPECT_GT (knob.getValue(), 0.5);

    const auto afterUp = knob.getValue();
    // Compared with the value after the upward drag rather than with 0.5, since that is where this
    // gesture starts.
    drag ({ 55.0f, 85.0f });
    EXPECT_LT (knob.getValue(), afterUp);
}
