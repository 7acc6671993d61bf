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

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Knob)
};
