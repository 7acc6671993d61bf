/*
 * Checks what the window's settings menu holds, what choosing an item does to the quantize
 * parameter, and which clicks open the menu. The menu tests copy a built menu into plain entries
 * or run an item's action directly. The click tests put their own function in openSettingsMenu, so
 * no popup appears, then hand mouse events to the components and to the window's click listener.
 * They compare the controls' state, or the rendered pixels, from before and after.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"

#include <vector>

namespace
{
// A menu copied into a tree of plain values that no longer needs the menu. A vector of the still
// incomplete type is allowed here since C++17.
struct MenuEntry
{
    juce::String text;
    bool ticked;
    std::vector<MenuEntry> items;
};

// The iterator stays on one level, so submenus are reached by recursion. Separators are copied too
// and count as entries.
std::vector<MenuEntry> entriesOf (const juce::PopupMenu& menu)
{
    std::vector<MenuEntry> entries;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        entries.push_back ({ item.text, item.isTicked,
                             item.subMenu ? entriesOf (*item.subMenu) : std::vector<MenuEntry>{} });
    }

    return entries;
}

// Chooses the item with the given text in the submenu with the given title, as a user would.
bool chooseSetting (const juce::PopupMenu& menu, const juce::String& title, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        if (it.getItem().text != title || it.getItem().subMenu == nullptr)
            continue;

        for (juce::PopupMenu::MenuItemIterator sub (*it.getItem().subMenu); sub.next();)
        {
            // Items without an action are passed over, so a result of false means that nothing was
            // run.
            if (sub.getItem().text == text && sub.getItem().action)
            {
                sub.getItem().action();
                return true;
            }
        }
    }

    return false;
}

// Makes a single click at the component's centre. The press position and time equal the current
// ones, so the event does not count as a drag. It keeps a pointer to the component, which must
// outlive it.
juce::MouseEvent eventOn (juce::Component& component, juce::ModifierKeys mods)
{
    const auto now = juce::Time::getCurrentTime();
    const auto centre = component.getLocalBounds().getCentre().toFloat();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), centre, mods, 1.0f, 0.0f,
                             0.0f, 0.0f, 0.0f, &component, &component, now, centre, now, 1, false);
}

// What every control of the window shows and sets, to see that a settings click changed none.
struct Snapshot
{
    std::vector<float> values;
    std::vector<int> states;

    bool operator== (const Snapshot& other) const { return values == other.values && states == other.states; }
};

// Takes every parameter of the processor, then the state of each button and tile and the position
// of both knobs. The buttons are named one by one, so a control added to the panel has to be added
// here to be watched.
Snapshot snapshotOf (uitest::EditorFixture& fixture)
{
    Snapshot s;

    for (auto* parameter : fixture.processor.getParameters())
        s.values.push_back (parameter->getValue());

    auto& panel = fixture.panel();

    // A button's state is normal, over or down, so one left pressed or highlighted shows up even
    // when no parameter moved.
    for (auto* button : std::initializer_list<juce::Button*>{
             &panel.recordButton, &panel.overdubButton, &panel.multiplyButton, &panel.retrigButton,
             &panel.undoButton, &panel.redoButton, &panel.muteButton, &panel.resetButton,
             &panel.triggerModeButton, &panel.mixModeButton })
        s.states.push_back (button->getState());

    s.values.push_back (static_cast<float> (panel.feedbackKnob.getValue()));
    s.values.push_back (static_cast<float> (panel.levelKnob.getValue()));
    return s;
}
} // namespace

TEST (SettingsMenu, ItsFirstEntryIsQuantizeWithTheParametersChoicesTickedAtItsValue)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();

    auto entries = entriesOf (editor.buildSettingsMenu());
    ASSERT_FALSE (entries.empty());
    EXPECT_EQ (entries[0].text, "Quantize");
    ASSERT_EQ (entries[0].items.size(), 3u);

    const char* const choices[] = { "Off", "Beat", "Bar" };

    for (size_t i = 0; i < 3; ++i)
    {
        EXPECT_EQ (entries[0].items[i].text, choices[i]);
        EXPECT_EQ (entries[0].items[i].ticked, i == 0) << choices[i];
    }

    // Moved by the host, the menu shows it the next time it opens.
    fixture.processor.parameterState().getParameter ("quantize")->setValueNotifyingHost (0.5f);
    // The three choices have the indices 0 to 2, so the normalised value 0.5 is index 0.5 * 2 = 1,
    // "Beat". The entries copied earlier cannot follow the change, hence the new menu.
    entries = entriesOf (editor.buildSettingsMenu());
    EXPECT_FALSE (entries[0].items[0].ticked);
    EXPECT_TRUE (entries[0].items[1].ticked);
}

TEST (SettingsMenu, ChoosingAnItemSetsTheParameterInOneGesture)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();

    struct GestureCounter final : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override { ++changes; }
        // The conditional picks one of the two counters, and the increment applies to the one
        // picked.
        void parameterGestureChanged (int, bool starting) override { (starting ? begun : ended)++; }
        int changes = 0, begun = 0, ended = 0;
    } counter;

    auto* quantize = fixture.processor.parameterState().getParameter ("quantize");
    quantize->addListener (&counter);

    // The parameter starts at "Off", so beginning with "Bar" makes each of the three choices a
    // real change. The raw value compared below is the choice's index, not the normalised value.
    for (const auto& [text, index] :
         { std::pair{ "Bar", 2.0f }, std::pair{ "Beat", 1.0f }, std::pair{ "Off", 0.0f } })
    {
        SCOPED_TRACE (text);
        ASSERT_TRUE (chooseSetting (editor.buildSettingsMenu(), "Quantize", text));
        EXPECT_EQ (fixture.processor.parameterState().getRawParameterValue ("quantize")->load(), index);
    }

    // The counter is destroyed before the fixture, so the parameter must not keep a pointer to it.
    quantize->removeListener (&counter);
    EXPECT_EQ (counter.changes, 3);
    EXPECT_EQ (counter.begun, 3);
    EXPECT_EQ (counter.ended, 3);
}

TEST (SettingsMenu, ARightClickOrCtrlClickAnywhereOpensTheMenuAndPressesNothing)
{
    const juce::ModifierKeys settingsClicks[] = {
        juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier),
        juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier),
    };

    for (const auto& mods : settingsClicks)
    {
        // Each kind of click gets a fresh window, because the plain click at the end of the round
        // changes a tile.
        uitest::EditorFixture fixture;
        auto& editor = fixture.open();
        auto& panel = fixture.panel();
        int opened = 0;
        editor.openSettingsMenu = [&opened] (juce::PopupMenu menu)
        {
            EXPECT_GT (menu.getNumItems(), 0);
            ++opened;
        };

        std::vector<juce::Component*> targets{ &editor, &panel };

        for (auto* child : panel.getChildren())
            targets.push_back (child);

        // The editor and the panel plus 8 + 2 + 2 + 4 children make 18. A control added to the
        // panel fails here first, a reminder that snapshotOf may need it too.
        ASSERT_EQ (targets.size(), 18u)
            << "the editor, the panel, eight buttons, two tiles, two knobs, four labels";
        const auto before = snapshotOf (fixture);

        for (auto* target : targets)
        {
            SCOPED_TRACE (target->getName() + " " + typeid (*target).name());
            const auto e = eventOn (*target, mods);

            // As JUCE delivers a press: to the component under the mouse, then to the listeners of
            // the window; then a drag and the release.
            const auto count = opened;
            target->mouseDown (e);
            editor.getSettingsClickListener().mouseDown (e);
            // Both the component and the listener have seen the press, yet the menu must open
            // exactly once.
            EXPECT_EQ (opened, count + 1);

            // The rest of the gesture goes to the component as well: a control that had taken the
            // press could now move, fire or react to the double click.
            target->mouseDrag (e.withNewPosition (e.position + juce::Point<float> (0.0f, -40.0f)));
            target->mouseUp (e);
            target->mouseDoubleClick (e);
            // Lets queued messages run, so that a change made asynchronously is seen by the
            // comparison.
            uitest::pumpMessages (5);
            EXPECT_TRUE (snapshotOf (fixture) == before);
        }

        // A plain click still presses.
        uitest::click (panel.triggerModeButton, { 10.0f, 10.0f });
        // This also proves that the snapshot can notice a change; without it the equal comparisons
        // above would say little. The count below then shows that the plain click opened no menu.
        EXPECT_FALSE (snapshotOf (fixture) == before) << "a left click advances the tile";
        EXPECT_EQ (opened, static_cast<int> (targets.size()));
    }
}

TEST (SettingsMenu, ARightClickedWindowDrawsAsItDidBefore)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    editor.openSettingsMenu = [] (juce::PopupMenu) {};
    const auto before = uitest::render (editor);

    // The window is drawn again only after every child has been pressed and released, so a
    // highlight left on any of them would show in the picture.
    for (auto* child : fixture.panel().getChildren())
    {
        const auto e = eventOn (*child, juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
        child->mouseDown (e);
        editor.getSettingsClickListener().mouseDown (e);
        child->mouseUp (e);
    }

    const auto after = uitest::render (editor);

    // The first differing pixel ends the test and is reported by its position.
    for (int y = 0; y < before.getHeight(); ++y)
        for (int x = 0; x < before.getWidth(); ++x)
            ASSERT_EQ (after.getPixelAt (x, y), before.getPixelAt (x, y)) << x << ", " << y;
}
