#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <vector>

/** The window's settings menu: the settings that have no control on the panel. Each entry is
    one call when the menu is made (see the editor), and the menu is built afresh each time it
    opens, so that it always shows the settings as they are. */
class SettingsMenu final
{
public:
    explicit SettingsMenu (juce::AudioProcessorValueTreeState& state);

    /** A submenu listing a choice parameter's items, the current one ticked; choosing an item
        sets the parameter as a host's automation would see a user set it. An ID that the state
        does not hold adds nothing. */
    void addChoice (const juce::String& title, const juce::String& parameterID);

    /** The same, with what each item says (given its index and the parameter's own text) and a
        note above the items, greyed, asked afresh each time the menu opens; an empty note is
        left out. */
    void addChoice (const juce::String& title, const juce::String& parameterID,
                    std::function<juce::String (int, const juce::String&)> itemText,
                    std::function<juce::String()> note);

    /** A submenu of choices that are not a parameter (a setting of the state's "settings"):
        `current`, asked when the menu opens, says which is ticked, and choosing one calls
        `choose` with its index. */
    void addSettingChoice (const juce::String& title, const juce::StringArray& items,
                           std::function<int()> current, std::function<void (int)> choose);

    /** A plain entry that calls `action` when chosen; `isEnabled`, asked when the menu opens,
        may grey it out. */
    void addAction (const juce::String& title, std::function<void()> action,
                    std::function<bool()> isEnabled = {});

    /** Entries that `addTo` appends to the menu each time it is built, after a separator: a
        group of submenus that show settings of their own. */
    void addEntries (std::function<void (juce::PopupMenu&)> addTo);

    /** The menu as it stands now, its items carrying their actions. */
    juce::PopupMenu build() const;

private:
    juce::AudioProcessorValueTreeState& parameters;
    // Each entry appends itself to the menu being built.
    std::vector<std::function<void (juce::PopupMenu&)>> entries;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsMenu)
};
