/*
 * Checks the main panel on its own, without an editor: its layout at 480 x 480, its texts, and the
 * link between its widgets and the parameters. PanelFixture builds the panel on the state of a
 * small test processor, so a parameter can be changed on one side and read on the other. The last
 * test repeatedly creates and destroys panels while a second thread keeps changing parameters, and
 * it pumps messages so that queued updates get their chance to arrive.
 */
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "ui/MainPanelComponent.h"

#include <atomic>
#include <thread>

namespace
{
// The processor is declared before the panel because the panel is built from its state. Members
// are destroyed in reverse order, so the panel is gone before the state it is attached to.
struct PanelFixture
{
    PanelFixture()
    {
        panel.setBounds (0, 0, 480, 480);
        panel.setVisible (true);
    }

    uitest::ParameterProcessor processor;
    MainPanelComponent panel{ processor.state };
};

} // namespace

TEST (MainPanelComponent, WidgetBoundsAt480)
{
    PanelFixture fixture;
    auto& p = fixture.panel;

    // The widgets sit in four columns of 110 pixels with 20 at each side: 20 + 4 * 110 + 20 = 480.
    // The columns therefore start at 20, 130, 240 and 350.
    const struct
    {
        const char* name;
        juce::Component* widget;
        juce::Rectangle<int> bounds;
    } cases[] = {
        { "REC", &p.recordButton, { 20, 65, 110, 110 } },
        { "OVER", &p.overdubButton, { 130, 65, 110, 110 } },
        { "MULT", &p.multiplyButton, { 240, 65, 110, 110 } },
        { "TRIG", &p.retrigButton, { 350, 65, 110, 110 } },
        { "MUTE", &p.muteButton, { 20, 175, 110, 110 } },
        { "RESET", &p.resetButton, { 130, 175, 110, 110 } },
        { "UNDO", &p.undoButton, { 240, 175, 110, 110 } },
        { "REDO", &p.redoButton, { 350, 175, 110, 110 } },
        { "SWITCH MODE", &p.triggerModeLabel, { 20, 315, 110, 10 } },
        { "MIX MODE", &p.mixModeLabel, { 130, 315, 110, 10 } },
        { "FEEDBACK", &p.feedbackLabel, { 240, 315, 110, 10 } },
        { "LEVEL", &p.levelLabel, { 350, 315, 110, 10 } },
        { "trigger-mode tile", &p.triggerModeButton, { 20, 335, 110, 80 } },
        { "mix-mode tile", &p.mixModeButton, { 130, 335, 110, 80 } },
        { "feedback knob", &p.feedbackKnob, { 240, 325, 110, 90 } },
        { "level knob", &p.levelKnob, { 350, 325, 110, 90 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (c.widget->getBounds(), c.bounds);
        EXPECT_TRUE (c.widget->isVisible());
        EXPECT_EQ (c.widget->getParentComponent(), &p);
    }

    // Equals the number of rows in the table, so a widget added to the panel without a row fails
    // here.
    EXPECT_EQ (p.getNumChildComponents(), 16);
}

TEST (MainPanelComponent, TextsAndTheSecondRowOrder)
{
    PanelFixture fixture;
    auto& p = fixture.panel;

    const std::pair<juce::Button*, const char*> buttons[] = {
        { &p.recordButton, "REC" },  { &p.overdubButton, "OVER" }, { &p.multiplyButton, "MULT" },
        { &p.retrigButton, "TRIG" }, { &p.undoButton, "UNDO" },    { &p.redoButton, "REDO" },
        { &p.muteButton, "MUTE" },   { &p.resetButton, "RESET" },
    };

    for (const auto& [button, text] : buttons)
    {
        EXPECT_EQ (button->getButtonText(), text);
        // The buttons must not keep an on state of their own when clicked.
        EXPECT_FALSE (button->getClickingTogglesState()) << text;
    }

    // Read left to right off the screen, the second row differs from the members' order.
    juce::StringArray secondRow;
    // x takes the values 75, 185, 295 and 405, the column centres, and 230 is the middle of the
    // row that starts at 175. A place without a button adds nothing, so it shows up as a shorter
    // list.
    for (int x = 75; x < 480; x += 110)
        if (auto* b = dynamic_cast<juce::Button*> (p.getComponentAt (x, 230)))
            secondRow.add (b->getButtonText());

    EXPECT_EQ (secondRow, juce::StringArray ({ "MUTE", "RESET", "UNDO", "REDO" }));

    const std::pair<juce::Label*, const char*> captions[] = {
        { &p.triggerModeLabel, "SWITCH MODE" },
        { &p.mixModeLabel, "MIX MODE" },
        { &p.feedbackLabel, "FEEDBACK" },
        { &p.levelLabel, "LEVEL" },
    };

    for (const auto& [label, text] : captions)
    {
        EXPECT_EQ (label->getText(), text);
        EXPECT_EQ (label->getJustificationType(), juce::Justification::centred);
    }
}

TEST (MainPanelComponent, LayingOutAgainGivesTheSameBounds)
{
    PanelFixture fixture;
    auto& p = fixture.panel;

    std::vector<juce::Rectangle<int>> first;
    for (auto* child : p.getChildren())
        first.push_back (child->getBounds());

    // Called directly because setting the same bounds again would not trigger a layout. Positions
    // that build on the previous ones would drift here.
    p.resized();

    for (int i = 0; i < p.getNumChildComponents(); ++i)
        EXPECT_EQ (p.getChildComponent (i)->getBounds(), first[static_cast<size_t> (i)]);
}

TEST (MainPanelComponent, PaintsNothingOfItsOwn)
{
    PanelFixture fixture;

    // With the children hidden, a painted pixel could only come from the panel itself.
    for (auto* child : fixture.panel.getChildren())
        child->setVisible (false);

    const auto image = uitest::render (fixture.panel);
    EXPECT_EQ (uitest::boundsWhere (image, [] (juce::Colour c) { return c.getAlpha() > 0; }),
               juce::Rectangle<int>());
    EXPECT_FALSE (fixture.panel.isOpaque());
}

TEST (MainPanelComponent, KnobsAndTilesAreBoundToTheirParameters)
{
    PanelFixture fixture;
    auto& p = fixture.panel;
    auto& state = fixture.processor.state;

    EXPECT_EQ (p.feedbackKnob.getValue(), 1.0);
    EXPECT_EQ (p.triggerModeButton.getNumChildComponents(), 2);
    EXPECT_EQ (p.mixModeButton.getNumChildComponents(), 3);

    // Parameter values here are normalised to 0 to 1. The knobs are read straight afterwards with
    // no messages pumped, so on this thread the change has to arrive within the call.
    state.getParameter ("feedback")->setValueNotifyingHost (0.25f);
    state.getParameter ("level")->setValueNotifyingHost (0.75f);
    EXPECT_DOUBLE_EQ (p.feedbackKnob.getValue(), 0.25);
    EXPECT_DOUBLE_EQ (p.levelKnob.getValue(), 0.75);

    // The synchronous notification runs the knob's listeners before the call returns, so the
    // parameter can be checked on the next line.
    p.levelKnob.setValue (0.5, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (state.getParameter ("level")->getValue(), 0.5f);

    // (55, 40) is the centre of a 110 x 80 tile. With three modes the normalised steps are 0, 0.5
    // and 1, so 0.5 is the second mode; with two modes the second is 1.
    uitest::click (p.mixModeButton, { 55.0f, 40.0f });
    EXPECT_EQ (state.getParameter ("mixMode")->getValue(), 0.5f);
    uitest::click (p.triggerModeButton, { 55.0f, 40.0f });
    EXPECT_EQ (state.getParameter ("triggerMode")->getValue(), 1.0f);
}

TEST (MainPanelComponent, SurvivesParameterChangesFromAnotherThreadWhileItIsDestroyed)
{
    uitest::ParameterProcessor processor;
    // Collects logged messages while the panels come and go, so an assertion raised on the way can
    // fail the test at the end.
    uitest::CapturingLogger logger;
    std::atomic<bool> running{ true };

    // The host's automation keeps moving a knob's and a tile's parameters throughout.
    std::thread automation (
        [&]
        {
            for (int i = 0; running.load(); ++i)
            {
                // Alternates between 0 and 1, while the mix mode below cycles through 0, 0.5 and
                // 1. Each round differs from the last, so there is a real change to pass on.
                processor.state.getParameter ("feedback")->setValueNotifyingHost (static_cast<float> (i % 2));
                processor.state.getParameter ("mixMode")->setValueNotifyingHost (static_cast<float> (i % 3) /
                                                                                 2.0f);
            }
        });

    // The outcome depends on how the two threads happen to interleave, so the panel's lifetime is
    // repeated to catch more of the possible orders.
    for (int i = 0; i < 40; ++i)
    {
        auto panel = std::make_unique<MainPanelComponent> (processor.state);
        panel->setBounds (0, 0, 480, 480);
        // Lets updates reach the living panel first, so that it is destroyed in the middle of
        // traffic and not before any has begun.
        uitest::pumpMessages (2);
        panel.reset();
        // Whatever the attachments had queued must not reach the destroyed widgets.
        uitest::pumpMessages (1);
    }

    // Must come before the join, as the thread's loop ends only on this flag. The join in turn
    // must come before the processor goes out of scope, because the thread uses its state.
    running = false;
    automation.join();
    EXPECT_TRUE (logger.messages.isEmpty()) << logger.messages.joinIntoString ("\n");
}
