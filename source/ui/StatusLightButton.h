#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SettingsClick.h"

/** What every operation button shares: a status light that the owner sets and then repaints,
    knowing a press held by the mouse from JUCE's flash of a quick click, and the drawing of a
    dark rounded body with the text inside a ring, all of which brighten with the light. The
    buttons of each size say their shape. */
class StatusLightButton : public IgnoringSettingsClicks<juce::TextButton>
{
public:
    StatusLightButton() = default;
    ~StatusLightButton() override;

    // 0 is dark, 1 fully lit; values outside that range draw as the nearer end.
    float statusLight = 0.0f;

    /** Down because the mouse holds it. JUCE also shows a click that was never painted down (a
        quick one) by putting the button down again for 100 ms after its release; that flash is
        no press. */
    bool isHeldDown() const noexcept { return getState() == juce::Button::buttonDown && !flashing; }

    void mouseUp (const juce::MouseEvent& e) override;

    /** A button's body and ring, in pixels. */
    struct Shape
    {
        int width;
        int height;
        float corner;
        int ringInset;
        float ringCorner;
        float ringThickness;
    };

protected:
    /** The body centred on the button (the centre rounded down), in whole pixels. */
    juce::Rectangle<int> bodyOf (const Shape& shape) const noexcept;

    /** The body, then the caller's text in textColour(), then the ring over it. Nothing is drawn
        outside the body. */
    void paintBody (juce::Graphics& g, const Shape& shape, bool down) const;
    juce::Colour textColour() const noexcept;
    void paintRing (juce::Graphics& g, const Shape& shape) const;

private:
    juce::Colour lightColour() const noexcept;
    void buttonStateChanged() override;

    bool releasing = false;
    bool flashing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (StatusLightButton)
};
