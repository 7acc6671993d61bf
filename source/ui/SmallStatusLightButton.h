#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/StatusLightButton.h"

/** An operation button of the window's bottom strip: the panel's button made small enough for
    the strip (a 65 x 44 body, its caption at 13 pixels), lit and pressed the same way. A button
    whose parameter is a choice may show the choice under its caption. */
class SmallStatusLightButton final : public StatusLightButton
{
public:
    static constexpr Shape shape{ 65, 44, 10.0f, 4, 7.0f, 2.0f };
    static constexpr float captionHeight = 13.0f;
    static constexpr float smallCaptionHeight = 10.0f;

    SmallStatusLightButton() = default;
    ~SmallStatusLightButton() override;

    /** The value shown under the caption (SPEED's "2×"), or nothing; repaints. */
    void setValueText (const juce::String& newText);
    const juce::String& getValueText() const noexcept { return valueText; }

    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    juce::String valueText;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SmallStatusLightButton)
};
