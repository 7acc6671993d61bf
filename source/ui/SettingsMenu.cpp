/*
 * Collects menu entries as functions and runs them to make a fresh popup menu on each build(). The
 * add methods only store such functions, in the order in which they will appear. Ticks, notes and
 * enabled states are therefore read when the menu is built, not when an entry is added.
 */
#include "ui/SettingsMenu.h"

SettingsMenu::SettingsMenu (juce::AudioProcessorValueTreeState& state) : parameters (state) {}

void SettingsMenu::addChoice (const juce::String& title, const juce::String& parameterID)
{
    addChoice (
        title, parameterID, [] (int, const juce::String& text) { return text; },
        [] { return juce::String(); });
}

void SettingsMenu::addChoice (const juce::String& title, const juce::String& parameterID,
                              std::function<juce::String (int, const juce::String&)> itemText,
                              std::function<juce::String()> note)
{
    // An unknown ID, or a parameter that is not a choice, adds no entry and gives no error.
    auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (parameterID));

    if (choice == nullptr)
        return;

    // The entry keeps a bare pointer to the parameter, so it must not be run after the parameter
    // is gone.
    entries.push_back (
        [title, choice, itemText = std::move (itemText), note = std::move (note)] (juce::PopupMenu& menu)
        {
            juce::PopupMenu items;

            // A note becomes a disabled first item; an empty one leaves no gap.
            if (const auto text = note(); text.isNotEmpty())
                items.addItem (text, false, false, [] {});

            for (int i = 0; i < choice->choices.size(); ++i)
            {
                items.addItem (itemText (i, choice->choices[i]), true, choice->getIndex() == i,
                               [choice, i]
                               {
                                   // The gesture calls let the host treat the change as one user
                                   // edit. The host takes values from 0 to 1: of three choices,
                                   // index 1 is sent as 0.5.
                                   choice->beginChangeGesture();
                                   choice->setValueNotifyingHost (
                                       choice->convertTo0to1 (static_cast<float> (i)));
                                   choice->endChangeGesture();
                               });
            }

            menu.addSubMenu (title, items);
        });
}

void SettingsMenu::addSettingChoice (const juce::String& title, const juce::StringArray& items,
                                     std::function<int()> current, std::function<void (int)> choose)
{
    entries.push_back (
        [title, items, current = std::move (current), choose = std::move (choose)] (juce::PopupMenu& menu)
        {
            juce::PopupMenu submenu;
            const auto ticked = current();

            for (int i = 0; i < items.size(); ++i)
                submenu.addItem (items[i], true, ticked == i, [choose, i] { choose (i); });

            menu.addSubMenu (title, submenu);
        });
}

void SettingsMenu::addAction (const juce::String& title, std::function<void()> action,
                              std::function<bool()> isEnabled)
{
    // Without an isEnabled function the action is always enabled; the test for an empty function
    // must come first, as calling one throws.
    entries.push_back (
        [title, action = std::move (action), isEnabled = std::move (isEnabled)] (juce::PopupMenu& menu)
        { menu.addItem (title, !isEnabled || isEnabled(), false, action); });
}

void SettingsMenu::addEntries (std::function<void (juce::PopupMenu&)> addTo)
{
    entries.push_back (
        [addTo = std::move (addTo)] (juce::PopupMenu& menu)
        {
            menu.addSeparator();
            addTo (menu);
        });
}

juce::PopupMenu SettingsMenu::build() const
{
    juce::PopupMenu menu;

    for (const auto& addEntry : entries)
        addEntry (menu);

    return menu;
}
