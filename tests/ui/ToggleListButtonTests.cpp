/*
 * Checks ToggleListButton on its own, with no parameter attached: where its labels and dots sit,
 * how its background follows the button state, and how it treats a selection outside its items.
 * Items and selection are set directly; the tile is then rendered and single pixels, or the bounds
 * of matching pixels, are compared with expected grey levels. Label positions are also read from
 * the child components.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/FenwaterLookAndFeel.h"
#include "ui/ToggleListButton.h"

#include <vector>

namespace
{
constexpr int background = 27; // gray3
constexpr int pressed = 0;     // gray1
constexpr int unlit = 58;      // gray7
constexpr int lit = 180;       // gray23

struct LayoutCase
{
    int width, height;
    juce::StringArray items;
    int labelX;
    std::vector<int> labelYs; // each label 80 x 20
};

// The labels form a stack centred on the tile: three at height 80 start at 40 - 30 = 10, two at 40
// - 20 = 20. Across, the 80-wide box begins at (110 - 80) / 2 = 15 and the labels 19 further in,
// at 34. At width 60 the box begins at -10, which puts the labels at 9.
const LayoutCase layoutCases[] = {
    { 110, 80, { "Mix", "Insert", "Gate" }, 34, { 10, 30, 50 } },
    { 110, 80, { "Toggle", "Hold" }, 34, { 20, 40 } },
    { 300, 200, { "Mix", "Insert", "Gate" }, 129, { 70, 90, 110 } },
    // Too small for the box: its corner goes negative and nothing is clamped.
    { 60, 60, { "Mix", "Insert", "Gate" }, 9, { 0, 20, 40 } },
};

// Keeps the order of the child components, which the tests take as the order of the rows. The
// labels still belong to the tile.
std::vector<juce::Label*> labelsOf (ToggleListButton& tile)
{
    std::vector<juce::Label*> labels;

    for (auto* child : tile.getChildren())
        if (auto* label = dynamic_cast<juce::Label*> (child))
            labels.push_back (label);

    return labels;
}
} // namespace

TEST (ToggleListButton, LabelsAndDotsAreLaidOutInTheCentredBox)
{
    for (const auto& c : layoutCases)
    {
        SCOPED_TRACE (std::to_string (c.width) + " x " + std::to_string (c.height) + ", " +
                      std::to_string (c.items.size()) + " items");
        ToggleListButton tile;
        tile.setBounds (0, 0, c.width, c.height);
        tile.setItems (c.items);
        // Row 1 exists in each case, as the shortest list has two items.
        tile.setSelectedIndex (1);

        const auto labels = labelsOf (tile);
        // Must hold before the loop, which uses the same index for the labels and the expected
        // positions.
        ASSERT_EQ (labels.size(), c.labelYs.size());

        const auto image = uitest::render (tile);

        for (size_t i = 0; i < labels.size(); ++i)
        {
            SCOPED_TRACE (i);
            EXPECT_EQ (labels[i]->getText(), c.items[static_cast<int> (i)]);
            EXPECT_EQ (labels[i]->getBounds(), juce::Rectangle<int> (c.labelX, c.labelYs[i], 80, 20));
            EXPECT_EQ (labels[i]->getJustificationType(), juce::Justification::centredLeft);

            // The 8 x 8 dot ends where the label begins, centred on the label's height.
            const auto dotCentre = juce::Point<int> (c.labelX - 4, c.labelYs[i] + 10);
            const auto expected = i == 1 ? lit : unlit;
            if (tile.getLocalBounds().contains (dotCentre))
            {
                EXPECT_EQ (image.getPixelAt (dotCentre.x, dotCentre.y).getRed(), expected);
                // A second pixel, diagonally off the centre, shows that the dot is filled and not
                // a single point.
                EXPECT_EQ (image.getPixelAt (dotCentre.x - 1, dotCentre.y - 1).getRed(), expected);
                // Just clear of the dot: the tile's background.
                if (dotCentre.x >= 6)
                {
                    // Skipped for the 60 x 60 tile: its dots are centred at x 5, and six pixels to
                    // the left would be outside the image.
                    EXPECT_EQ (image.getPixelAt (dotCentre.x - 6, dotCentre.y).getRed(), background);
                }
            }
        }
    }
}

TEST (ToggleListButton, BackgroundIsDarkOnlyWhileHeldDown)
{
    struct Case
    {
        juce::Button::ButtonState state;
        int grey;
    };

    const Case cases[] = {
        { juce::Button::buttonNormal, background },
        { juce::Button::buttonOver, background },
        { juce::Button::buttonDown, pressed },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (static_cast<int> (c.state));
        ToggleListButton tile;
        tile.setBounds (0, 0, 110, 80);
        tile.setItems ({ "Toggle", "Hold" });
        // Sets the state directly, so no mouse event is involved.
        tile.setState (c.state);

        const auto image = uitest::render (tile);
        // The box's top edge is at y 3 and the first of two labels starts at y 20, so this pixel
        // shows nothing but background.
        EXPECT_EQ (image.getPixelAt (55, 5).getRed(), c.grey);
        EXPECT_EQ (image.getPixelAt (55, 5).getAlpha(), 255);
        // The 80 x 75 box at (15, 3) with rounded corners, the rest clear.
        EXPECT_EQ (uitest::boundsWhere (image, [] (juce::Colour p) { return p.getAlpha() > 0; }),
                   juce::Rectangle<int> (15, 3, 80, 75));
        // The box's own corner pixel is transparent because the corner is rounded.
        EXPECT_EQ (image.getPixelAt (15, 3).getAlpha(), 0);
    }
}

TEST (ToggleListButton, AnEmptyTileDrawsOnlyItsBackground)
{
    ToggleListButton tile;
    tile.setBounds (0, 0, 110, 80);

    const auto image = uitest::render (tile);
    EXPECT_EQ (tile.getNumChildComponents(), 0);
    // Only opaque pixels count, because the blended pixels along the rounded corners may differ in
    // level. An empty rectangle means that no pixel matched.
    EXPECT_EQ (uitest::boundsWhere (image, [] (juce::Colour p)
                                    { return p.getRed() != background && p.getAlpha() == 255; }),
               juce::Rectangle<int>());
}

TEST (ToggleListButton, SelectionOutsideTheItemsLightsNoDot)
{
    // One index below the range, the first one past three items, and one well beyond.
    for (const auto index : { -1, 3, 7 })
    {
        SCOPED_TRACE (index);
        ToggleListButton tile;
        tile.setBounds (0, 0, 110, 80);
        tile.setItems ({ "Mix", "Insert", "Gate" });
        tile.setSelectedIndex (index);

        const auto image = uitest::render (tile);
        EXPECT_EQ (uitest::boundsWhere (image, [] (juce::Colour p) { return p.getRed() == lit; }),
                   juce::Rectangle<int>());
    }
}

TEST (ToggleListButton, SettingItemsAgainRebuildsTheLabels)
{
    ToggleListButton tile;
    tile.setBounds (0, 0, 110, 80);
    tile.setItems ({ "Mix", "Insert", "Gate" });
    tile.setItems ({ "Toggle", "Hold" });

    const auto labels = labelsOf (tile);
    // Two and not five: the second call replaces the first set of labels.
    ASSERT_EQ (labels.size(), 2u);
    EXPECT_EQ (labels[0]->getText(), "Toggle");
    EXPECT_EQ (labels[1]->getText(), "Hold");
    // The second of two rows starts at y 40; in the three-item layout it would start at 30.
    EXPECT_EQ (labels[1]->getBounds(), juce::Rectangle<int> (34, 40, 80, 20));
}

TEST (ToggleListButton, ClicksOnALabelLandOnTheTile)
{
    ToggleListButton tile;
    tile.setBounds (0, 0, 110, 80);
    tile.setItems ({ "Mix", "Insert", "Gate" });
    // getComponentAt finds nothing on an invisible component, so the tile must be visible first.
    tile.setVisible (true);

    // The hit at each label's centre must be the tile itself, so that a press on the text reaches
    // the button.
    for (auto* label : labelsOf (tile))
        EXPECT_EQ (tile.getComponentAt (label->getBounds().getCentre()), &tile);

    // A click must not flip the button's toggle state by itself.
    EXPECT_FALSE (tile.getClickingTogglesState());
}
