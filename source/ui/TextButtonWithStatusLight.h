#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SettingsClick.h"

// An operation button: a dark rounded square with its text inside a ring. The ring, the text
// and the body brighten with statusLight, which the owner sets and then repaints.
class TextButtonWithStatusLight final : public IgnoringSettingsClicks<juce::TextButton>
{
public:
    TextButtonWithStatusLight() = default;
    ~TextButtonWithStatusLight() override;

    // 0 is dark, 1 fully lit; values outside that range draw as the nearer end.
    float statusLight = 0.0f;

    /** Down because the mouse holds it. JUCE also shows a click that was never painted down (a
        quick one) by putting the button down again for 100 ms after its release; that flash is
        no press. */
    bool isHeldDown() const noexcept { return getState() == juce::Button::buttonDown && !flashing; }

    void mouseUp (const juce::MouseEvent& e) override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    void buttonStateChanged() override;

    bool releasing = false;
    bool flashing = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextButtonWithStatusLight)
};
