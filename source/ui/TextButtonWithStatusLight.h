#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/StatusLightButton.h"

// An operation button of the panel: a 100 x 100 dark rounded square with its text inside a
// ring. The ring, the text and the body brighten with statusLight, which the owner sets and then
// repaints.
class TextButtonWithStatusLight final : public StatusLightButton
{
public:
    TextButtonWithStatusLight() = default;
    ~TextButtonWithStatusLight() override;

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TextButtonWithStatusLight)
};
