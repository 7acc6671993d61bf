/*
 * The tests join a ToggleListButton to a parameter through a ToggleListButtonAttachment and follow
 * changes both ways: a click on the tile has to reach the parameter and its host, and a change of
 * the parameter has to move the lit dot. The dot is found by rendering the tile and looking for
 * its grey level, so the tests see what a user would. Changes made on another thread need the
 * message queue pumped before the dot is read; those made on the message thread do not.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/ToggleListButton.h"
#include "ui/ToggleListButtonAttachment.h"

#include <thread>
#include <vector>

namespace
{
constexpr int litLevel = 180; // gray23

struct TileFixture
{
    explicit TileFixture (const juce::String& parameterID, bool withSingleChoice = false)
        : processor (withSingleChoice), attachment (processor.state, parameterID, tile)
    {
        tile.setBounds (0, 0, 110, 80);
        tile.setVisible (true);
    }

    float normalised (const juce::String& id) { return processor.state.getParameter (id)->getValue(); }

    // Row of the lit dot, or -1 when none is lit.
    int litRow()
    {
        const auto image = uitest::render (tile);
        // The match is exact, so the dimmer unlit dots, at level 58, stay out of the bounds.
        const auto dots = uitest::boundsWhere (image, [] (juce::Colour p) { return p.getRed() == litLevel; });

        if (dots.isEmpty())
            return -1;

        // The row is the child whose height contains the centre of the lit area. The bottom edge
        // is excluded, so labels that touch cannot both claim it.
        for (int i = 0; i < tile.getNumChildComponents(); ++i)
            if (const auto bounds = tile.getChildComponent (i)->getBounds();
                dots.getCentreY() >= bounds.getY() && dots.getCentreY() < bounds.getBottom())
                return i;

        // Something is lit but beside no label; a value apart from -1 keeps the two failures
        // distinct.
        return -2;
    }

    // The order matters: the attachment refers to the processor's state and to the tile, so it is
    // built last and destroyed first.
    uitest::ParameterProcessor processor;
    ToggleListButton tile;
    ToggleListButtonAttachment attachment;
};

int childLabelCount (ToggleListButton& tile)
{
    return tile.getNumChildComponents();
}
} // namespace

TEST (ToggleListButtonAttachment, FillsTheTileWithTheChoicesAndLightsTheCurrentOne)
{
    uitest::ParameterProcessor processor;
    // Set before the attachment exists, so the dot can be right only if the attachment reads the
    // current value when it is made. Of three choices, 1.0 is the last, "Gate".
    processor.state.getParameter ("mixMode")->setValueNotifyingHost (1.0f);

    ToggleListButton tile;
    tile.setBounds (0, 0, 110, 80);
    ToggleListButtonAttachment attachment (processor.state, "mixMode", tile);

    // Stops the test before the loop would index a label that is not there.
    ASSERT_EQ (childLabelCount (tile), 3);
    const char* const texts[] = { "Mix", "Insert", "Gate" };

    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (dynamic_cast<juce::Label*> (tile.getChildComponent (i))->getText(), texts[i]);

    // The labels sit in a centred 80 x 75 box; the lit dot beside "Gate".
    const auto image = uitest::render (tile);
    EXPECT_EQ (image.getPixelAt (30, 60).getRed(), litLevel);
    EXPECT_EQ (image.getPixelAt (30, 20).getRed(), 58);
    EXPECT_EQ (image.getPixelAt (30, 40).getRed(), 58);
}

TEST (ToggleListButtonAttachment, ClicksAdvanceAndWrapThroughTheChoices)
{
    struct Case
    {
        const char* id;
        std::vector<float> valuesSent;
        std::vector<int> litRows;
    };

    // Choices are spread evenly over 0 to 1: three lie at 0, 0.5 and 1, two at 0 and 1. Starting
    // from the first, the last click in each of these lists wraps to 0.0 and row 0.
    const Case cases[] = {
        { "mixMode", { 0.5f, 1.0f, 0.0f }, { 1, 2, 0 } },
        { "triggerMode", { 1.0f, 0.0f }, { 1, 0 } },
        // A click that changes nothing tells the host nothing.
        { "single", {}, { 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        TileFixture fixture (c.id, juce::String (c.id) == "single");
        // Declared after the fixture, so it is destroyed before the parameter it was given.
        uitest::HostLog host (*fixture.processor.state.getParameter (c.id));

        for (size_t i = 0; i < c.valuesSent.size(); ++i)
        {
            SCOPED_TRACE (i);
            // A click anywhere on the tile, here on the first label's text.
            uitest::click (fixture.tile, { 50.0f, 20.0f });
            EXPECT_EQ (fixture.litRow(), c.litRows[i]);
        }

        // Each click is one complete gesture.
        EXPECT_EQ (host.values(), c.valuesSent);
        EXPECT_EQ (host.brokenGesture(), "");
        // Three entries per click leave room for one value between the start and end of its
        // gesture; the three clicks on mixMode make 9.
        EXPECT_EQ (host.entries.size(), 3 * c.valuesSent.size());
    }
}

TEST (ToggleListButtonAttachment, ChangeByTheHostOnAnotherThreadMovesTheDot)
{
    TileFixture fixture ("mixMode");
    // Establishes the starting row, so that row 2 at the end proves a move.
    ASSERT_EQ (fixture.litRow(), 0);

    std::thread host ([&]
                      { fixture.processor.state.getParameter ("mixMode")->setValueNotifyingHost (1.0f); });
    // Joining first makes sure the change is complete before messages are pumped, and that the
    // thread is done with the fixture it captured by reference.
    host.join();

    // Delivered asynchronously on the message thread.
    uitest::pumpMessages();
    EXPECT_EQ (fixture.litRow(), 2);
}

TEST (ToggleListButtonAttachment, ChangeOnTheMessageThreadMovesTheDotAtOnce)
{
    TileFixture fixture ("triggerMode");
    fixture.processor.state.getParameter ("triggerMode")->setValueNotifyingHost (1.0f);
    // Read without pumping messages, which would hide a late update. Of two choices, 1.0 is row 1.
    EXPECT_EQ (fixture.litRow(), 1);
}

TEST (ToggleListButtonAttachment, UnknownOrNonChoiceParametersLeaveAnEmptyTileThatIgnoresClicks)
{
    // The first ID matches no parameter; the second names a real one that is not a choice.
    for (const auto* id : { "noSuchParameter", "feedback" })
    {
        SCOPED_TRACE (id);
        TileFixture fixture (id);
        EXPECT_EQ (childLabelCount (fixture.tile), 0);

        uitest::click (fixture.tile, { 55.0f, 40.0f });
        // Gives a change delivered late the time to arrive before the values are checked.
        uitest::pumpMessages (10);

        // 1.0 is where feedback starts, so these three checks show that the click moved none of
        // the parameters.
        EXPECT_EQ (fixture.normalised ("feedback"), 1.0f);
        EXPECT_EQ (fixture.normalised ("mixMode"), 0.0f);
        EXPECT_EQ (fixture.normalised ("triggerMode"), 0.0f);
        EXPECT_EQ (fixture.litRow(), -1);
    }
}

TEST (ToggleListButtonAttachment, DestroyedAttachmentNoLongerListens)
{
    uitest::ParameterProcessor processor;
    ToggleListButton tile;
    tile.setBounds (0, 0, 110, 80);
    tile.setVisible (true);

    {
        // The inner scope ends the attachment while the processor and the tile live on, still
        // filled with its labels.
        ToggleListButtonAttachment attachment (processor.state, "mixMode", tile);
    }

    uitest::click (tile, { 55.0f, 40.0f });
    EXPECT_EQ (processor.state.getParameter ("mixMode")->getValue(), 0.0f);

    // Neither does the parameter reach the tile any more: the dot stays where it was.
    processor.state.getParameter ("mixMode")->setValueNotifyingHost (1.0f);
    const auto image = uitest::render (tile);
    // This is the dot of row 0, where the attachment left it. No pumping is needed, as a change on
    // this thread would have moved it at once.
    EXPECT_EQ (image.getPixelAt (30, 20).getRed(), litLevel);
}
