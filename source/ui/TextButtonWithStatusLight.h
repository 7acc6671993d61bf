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

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextButtonWithStatusLight)
};
