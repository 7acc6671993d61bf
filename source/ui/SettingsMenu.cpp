#include "ui/SettingsMenu.h"

SettingsMenu::SettingsMenu (juce::AudioProcessorValueTreeState& state) : parameters (state) {}

void SettingsMenu::addChoice (const juce::String& title, const juce::String& parameterID)
{
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*> (parameters.getParameter (parameterID)))
    {
        Entry entry;
        entry.title = title;
        entry.choice = choice;
        entries.push_back (std::move (entry));
    }
}

void SettingsMenu::addSettingChoice (const juce::String& title, const juce::StringArray& items,
                                     std::function<int()> current, std::function<void (int)> choose)
{
    Entry entry;
    entry.title = title;
    entry.settingItems = items;
    entry.currentSetting = std::move (current);
    entry.chooseSetting = std::move (choose);
    entries.push_back (std::move (entry));
}

void SettingsMenu::addAction (const juce::String& title, std::function<void()> action,
                              std::function<bool()> isEnabled)
{
    Entry entry;
    entry.title = title;
    entry.action = std::move (action);
    entry.isEnabled = std::move (isEnabled);
    entries.push_back (std::move (entry));
}

void SettingsMenu::addEntries (std::function<void (juce::PopupMenu&)> addTo)
{
    Entry entry;
    entry.addTo = std::move (addTo);
    entries.push_back (std::move (entry));
}

juce::PopupMenu SettingsMenu::build() const
{
    juce::PopupMenu menu;

    for (const auto& entry : entries)
    {
        if (entry.addTo)
        {
            menu.addSeparator();
            entry.addTo (menu);
            continue;
        }

        if (entry.chooseSetting)
        {
            juce::PopupMenu items;
            const auto current = entry.currentSetting();

            for (int i = 0; i < entry.settingItems.size(); ++i)
                items.addItem (entry.settingItems[i], true, current == i,
                               [choose = entry.chooseSetting, i] { choose (i); });

            menu.addSubMenu (entry.title, items);
            continue;
        }

        if (entry.choice == nullptr)
        {
            menu.addItem (entry.title, !entry.isEnabled || entry.isEnabled(), false, entry.action);
            continue;
        }

        juce::PopupMenu items;
        auto* choice = entry.choice;

        for (int i = 0; i < choice->choices.size(); ++i)
        {
            items.addItem (choice->choices[i], true, choice->getIndex() == i,
                           [choice, i]
                           {
                               choice->beginChangeGesture();
                               choice->setValueNotifyingHost (choice->convertTo0to1 (static_cast<float> (i)));
                               choice->endChangeGesture();
                           });
        }

        menu.addSubMenu (entry.title, items);
    }

    return menu;
}
