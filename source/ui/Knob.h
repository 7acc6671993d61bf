#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SettingsClick.h"

// A rotary control dragged vertically, drawn as a disc with a pointer and no value text.
class Knob final : public IgnoringSettingsClicks<juce::Slider>
{
public:
    Knob();
    ~Knob() override;

    void paint (juce::Graphics& g) override;

    /** Hovered by the mouse or dragged by it: the window then shows its value. */
    bool isBeingUsed() const noexcept { return hovered || dragged; }

    void mouseEnter (const juce::MouseEvent& e) override;
    void mouseExit (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;

private:
    bool hovered = false;
    bool dragged = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
