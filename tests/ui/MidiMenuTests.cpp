/*
 * Builds the MIDI entries of the settings menu from a processor, runs their actions as a user's
 * choice would, and checks the result in the processor's settings and in the next menu. A menu
 * holds captions, ticks and enabled flags as they were when it was built, so a new one is built
 * after each change before anything is read from it. The last test takes the menu from an editor
 * window instead and checks that the same entries stand at its end.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "ui/MidiMenu.h"

#include <vector>

namespace
{
// The titles end in a character outside ASCII, so its bytes must be decoded as UTF-8. The lookups
// below compare the whole text, and a title without that character would not be found.
const auto learnTitle = juce::String::fromUTF8 ("Learn MIDI for\xe2\x80\xa6");
const auto forgetTitle = juce::String::fromUTF8 ("Forget MIDI for\xe2\x80\xa6");
const auto latchingTitle = juce::String::fromUTF8 ("Latching foot switch for\xe2\x80\xa6");

struct Item
{
    juce::String text;
    bool enabled;
    bool ticked;
};

juce::PopupMenu menuFor (LooperAudioProcessor& processor)
{
    juce::PopupMenu menu;
    MidiMenu::addTo (menu, processor.getMidiSettings());
    return menu;
}

// Looks through one level only and returns the first item with exactly this text, or null. The
// pointer leads into the menu itself, so the menu must outlive its use.
const juce::PopupMenu::Item* find (const juce::PopupMenu& menu, const juce::String& text)
{
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (it.getItem().text == text)
            return &it.getItem();

    return nullptr;
}

// Copies what the tests need, so the result stays valid when the menu was a temporary from
// menuFor. A title that is missing or has no submenu gives an empty list.
std::vector<Item> itemsOf (const juce::PopupMenu& menu, const juce::String& title)
{
    std::vector<Item> items;

    if (const auto* sub = find (menu, title); sub != nullptr && sub->subMenu != nullptr)
        for (juce::PopupMenu::MenuItemIterator it (*sub->subMenu); it.next();)
            items.push_back ({ it.getItem().text, it.getItem().isEnabled, it.getItem().isTicked });

    return items;
}

// Chooses an item as a user does: its action runs.
void choose (const juce::PopupMenu& menu, const juce::String& title, const juce::String& text)
{
    // An empty title picks from the top level, as for the reset entry, which stands in no submenu.
    const auto* sub = title.isEmpty() ? &menu : find (menu, title)->subMenu.get();
    const auto* item = find (*sub, text);
    // A failed ASSERT leaves only this helper, which must return void for it; the calling test
    // goes on.
    ASSERT_NE (item, nullptr) << text;
    ASSERT_TRUE (item->isEnabled) << text;
    item->action();
}

juce::ValueTree settingsOf (LooperAudioProcessor& processor)
{
    return processor.parameterState().state.getChildWithName ("settings");
}
} // namespace

TEST (MidiMenu, ShowsEveryBindingInEachEntry)
{
    LooperAudioProcessor processor;
    auto settings = settingsOf (processor);
    // Trigger gets a latching controller, Undo a plain one, and Level a controller where it had
    // nothing. The other lines must keep their defaults.
    settings.setProperty ("retrigMidiCc", 64, nullptr);
    settings.setProperty ("retrigMidiCcLatching", 1, nullptr);
    settings.setProperty ("undoMidiCc", 20, nullptr);
    settings.setProperty ("levelMidiCc", 11, nullptr);

    const auto menu = menuFor (processor);

    // The order matters, because a line's position is also its target's index: the next test finds
    // Overdub as 1 in learning() and Reset as 7 in the bindings.
    const std::vector<juce::String> lines{
        "Record: note 60",  "Overdub: note 61", "Multiply: note 62", "Trigger: CC 64, latching",
        "Undo: CC 20",      "Redo: note 65",    "Mute: note 66",     "Reset: note 67",
        "Reverse: nothing", "Speed: nothing",   "Replace: nothing",  "Substitute: nothing",
        "Insert: nothing",  "Capture: nothing", "Feedback: nothing", "Level: CC 11"
    };

    const auto learn = itemsOf (menu, learnTitle);
    const auto forget = itemsOf (menu, forgetTitle);
    // The sizes are asserted, since the loop indexes both lists by the positions in lines.
    ASSERT_EQ (learn.size(), lines.size());
    ASSERT_EQ (forget.size(), lines.size());

    for (size_t i = 0; i < lines.size(); ++i)
    {
        EXPECT_EQ (learn[i].text, lines[i]);
        EXPECT_TRUE (learn[i].enabled);
        EXPECT_EQ (forget[i].text, lines[i]);
        // Only what is not the default can be forgotten.
        EXPECT_EQ (forget[i].enabled, i == 3 || i == 4 || i == lines.size() - 1) << lines[i];
    }

    // The latching mark, for the operations bound to a controller.
    const auto latching = itemsOf (menu, latchingTitle);
    ASSERT_EQ (latching.size(), quillmoor::numOperations);
    // Trigger and Undo both have a controller and can be chosen, but only Trigger is ticked.
    // Record is bound to a note, so its entry is disabled.
    EXPECT_TRUE (latching[3].enabled && latching[3].ticked);
    EXPECT_TRUE (latching[4].enabled && !latching[4].ticked);
    EXPECT_FALSE (latching[0].enabled);

    const auto channels = itemsOf (menu, "MIDI channel");
    // "Every channel" comes first and the 16 channels follow, so an item's index equals its
    // channel number.
    ASSERT_EQ (channels.size(), 17u);
    EXPECT_EQ (channels[0].text, "Every channel");
    EXPECT_TRUE (channels[0].ticked);
    EXPECT_EQ (channels[16].text, "Channel 16");
    EXPECT_TRUE (find (menu, "Reset MIDI to defaults")->isEnabled);
}

TEST (MidiMenu, EachEntryChangesTheSettingsAndTheNextMenuShowsIt)
{
    LooperAudioProcessor processor;
    auto& midi = processor.getMidiSettings();

    // Learning waits, shows that it does, and a second choice stops it.
    choose (menuFor (processor), learnTitle, "Overdub: note 61");
    EXPECT_EQ (midi.learning(), std::optional<std::size_t> (1));
    const auto waiting = itemsOf (menuFor (processor), learnTitle)[1];
    EXPECT_EQ (waiting.text, "Overdub: waiting for a note or a controller");
    EXPECT_TRUE (waiting.ticked);
    // While it waits, the entry has another caption, so the second choice must ask for the new
    // text.
    choose (menuFor (processor), learnTitle, "Overdub: waiting for a note or a controller");
    EXPECT_FALSE (midi.learning());

    choose (menuFor (processor), "MIDI channel", "Channel 9");
    EXPECT_EQ (settingsOf (processor)["midiChannel"], juce::var (9));
    EXPECT_TRUE (itemsOf (menuFor (processor), "MIDI channel")[9].ticked);

    // Reset starts on note 67. With a controller its latching entry can be chosen, and each choice
    // flips the mark and with it the caption: "CC 70", then "CC 70, latching", then "CC 70" again.
    settingsOf (processor).setProperty ("resetMidiCc", 70, nullptr);
    choose (menuFor (processor), latchingTitle, "Reset: CC 70");
    EXPECT_TRUE (midi.bindings().targets[7].latching);
    choose (menuFor (processor), latchingTitle, "Reset: CC 70, latching");
    EXPECT_FALSE (midi.bindings().targets[7].latching);

    choose (menuFor (processor), forgetTitle, "Reset: CC 70");
    // Forgetting brings back the default note and does not leave the target unbound.
    EXPECT_EQ (midi.bindings().targets[7].note, 67);

    choose (menuFor (processor), {}, "Reset MIDI to defaults");
    // Defaults are stored as absent properties, so the channel set to 9 above must be gone as
    // well.
    EXPECT_EQ (settingsOf (processor).getNumProperties(), 0);
    EXPECT_FALSE (find (menuFor (processor), "Reset MIDI to defaults")->isEnabled);
}

TEST (MidiMenu, TheWindowsSettingsMenuEndsWithTheMidiEntries)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    const auto menu = editor.buildSettingsMenu();

    juce::StringArray titles;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isSeparator)
            titles.add (it.getItem().text);

    // Last, after the other settings.
    const juce::StringArray expected{ learnTitle, forgetTitle, latchingTitle, juce::String ("MIDI channel"),
                                      juce::String ("Reset MIDI to defaults") };
    // Strictly greater: at least one other entry must come before the MIDI ones, and the range
    // removed below is then never empty.
    ASSERT_GT (titles.size(), expected.size());
    EXPECT_EQ (titles[0], "Quantize");
    titles.removeRange (0, titles.size() - expected.size());
    EXPECT_EQ (titles, expected);

    // Chosen there, learning waits in the processor the window belongs to.
    choose (menu, learnTitle, "Level: nothing");
    EXPECT_EQ (fixture.processor.getMidiSettings().learning(),
               std::optional<std::size_t> (quillmoor::levelTarget));
}
