#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/SettingsClick.h"

#include <vector>

// A tile that lists the choices of a parameter in a column, each with a dot on its left; the
// selected choice's dot is lit. It draws no button text of its own.
class ToggleListButton final : public IgnoringSettingsClicks<juce::TextButton>
{
public:
    ToggleListButton();
    ~ToggleListButton() override;

    void setItems (const juce::StringArray& newItems);
    void setSelectedIndex (int newIndex);

    void resized() override;
    void paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                      bool shouldDrawButtonAsDown) override;

private:
    // Top-left corner of the fixed 80 x 75 list box, centred on the tile.
    juce::Point<float> boxOrigin() const;

    juce::StringArray items;
    int selectedIndex = 0;
    juce::OwnedArray<juce::Label> itemLabels;
    std::vector<juce::Rectangle<float>> indicatorBounds;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ToggleListButton)
};
