/*
 * Shows one label per choice in a fixed box centred on the tile and paints the box with a dot
 * beside each label. setItems builds the labels and runs resized, which places them and derives
 * the dot rectangles from where they landed; paintButton only reads those rectangles and
 * selectedIndex. A click changes nothing here: the lit dot moves through setSelectedIndex.
 */
#include "ui/ToggleListButton.h"

#include "ui/Palette.h"

namespace
{
constexpr float boxWidth = 80.0f;
constexpr float boxHeight = 75.0f;
} // namespace

ToggleListButton::ToggleListButton()
{
    setClickingTogglesState (false);
    // The labels ignore the mouse, so a click on a choice's text is a click on the tile.
    setInterceptsMouseClicks (true, false);
}

ToggleListButton::~ToggleListButton() = default;

void ToggleListButton::setItems (const juce::StringArray& newItems)
{
    if (&newItems != &items)
        items = newItems;

    for (auto* label : itemLabels)
        removeChildComponent (label);

    itemLabels.clear();

    for (const auto& item : items)
    {
        auto label = std::make_unique<juce::Label>();
        label->setText (item, juce::dontSendNotification);
        label->setJustificationType (juce::Justification::centredLeft);
        label->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*label);
        itemLabels.add (std::move (label));
    }

    // New labels have no bounds yet, and JUCE calls resized by itself only when the tile's size
    // changes.
    resized();
    repaint();
}

void ToggleListButton::setSelectedIndex (int newIndex)
{
    selectedIndex = newIndex;
    repaint();
}

juce::Point<float> ToggleListButton::boxOrigin() const
{
    // Integer halves keep the corner on whole pixels: a 101 x 90 tile gives (50 - 40, 45 - 37) =
    // (10, 8).
    return juce::Point<int> (getWidth() / 2 - 40, getHeight() / 2 - 37).toFloat();
}

void ToggleListButton::resized()
{
    const auto origin = boxOrigin();

    juce::FlexBox box;
    box.flexDirection = juce::FlexBox::Direction::column;
    box.flexWrap = juce::FlexBox::Wrap::noWrap;
    box.alignContent = juce::FlexBox::AlignContent::stretch;
    box.alignItems = juce::FlexBox::AlignItems::flexStart;
    box.justifyContent = juce::FlexBox::JustifyContent::center;

    // Three rows take 60 of the 75 pixels and are centred; four would need 80, so FlexBox shrinks
    // them to fit.
    for (auto* label : itemLabels)
        box.items.add (juce::FlexItem (*label).withWidth (80.0f).withHeight (20.0f).withMargin (
            juce::FlexItem::Margin (0.0f, 0.0f, 0.0f, 19.0f)));

    box.performLayout (juce::Rectangle<float> (origin.x, origin.y, boxWidth, boxHeight));

    indicatorBounds.clear();

    // Needs the layout above: a label at y 30 and 20 high gets its dot from y 36 to 44.
    for (const auto* label : itemLabels)
    {
        const auto y = static_cast<float> (label->getY());
        const auto h = static_cast<float> (label->getHeight());
        indicatorBounds.emplace_back (origin.x + 11.0f, y + h * 0.5f - 4.0f, 8.0f, 8.0f);
    }
}

void ToggleListButton::paintButton (juce::Graphics& g, bool, bool shouldDrawButtonAsDown)
{
    const auto origin = boxOrigin();

    g.setColour (shouldDrawButtonAsDown ? Palette::gray1 : Palette::gray3);
    g.fillRoundedRectangle (origin.x, origin.y, boxWidth, boxHeight, 8.0f);

    // An index outside the list lights no dot.
    for (size_t i = 0; i < indicatorBounds.size(); ++i)
    {
        g.setColour (static_cast<int> (i) == selectedIndex ? Palette::gray23 : Palette::gray7);
        g.fillEllipse (indicatorBounds[i]);
    }
}
