/*
 * The tests read the editor's settings menu as data, without showing it. timingItemsOf copies one
 * level of a juce::PopupMenu into a list, findItem picks an entry by its text, and a choice is
 * made by calling that entry's action. The outcome is checked in the processor's settings, its
 * saved state and a freshly built menu, since ticks and texts are fixed when a menu is built. For
 * the record lengths, playABlock first runs the processor under a SongHead, because those texts
 * depend on the sample rate, tempo and time signature heard last.
 */
#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "ui/TimingMenu.h"

#include <vector>

namespace
{
using quillmoor::TimingSetting;

// The text, flags and action are copies and outlive the menu they came from. subMenu is borrowed
// from the menu's item, so it may be followed only while that menu is alive; it is null for an
// entry without a submenu.
struct TimingItem
{
    juce::String text;
    bool enabled;
    bool ticked;
    const juce::PopupMenu* subMenu;
    std::function<void()> action;
};

std::vector<TimingItem> timingItemsOf (const juce::PopupMenu& menu)
{
    std::vector<TimingItem> items;

    // The iterator stays on this level and does not enter submenus, which callers list separately
    // through subMenu. Leaving separators out keeps the indexes in the tests a count of real
    // entries.
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
        if (!it.getItem().isSeparator)
            items.push_back ({ it.getItem().text, it.getItem().isEnabled, it.getItem().isTicked,
                               it.getItem().subMenu.get(), it.getItem().action });

    return items;
}

// Returns the first exact match, or nullptr when there is none. The pointer leads into the
// caller's vector, so the vector has to be kept in a named variable while the result is used.
const TimingItem* findItem (const std::vector<TimingItem>& items, const juce::String& text)
{
    for (const auto& item : items)
        if (item.text == text)
            return &item;

    return nullptr;
}

// A host's song, played through one block so that the window hears of it.
class SongHead final : public juce::AudioPlayHead
{
public:
    double bpm = 120.0;
    int numerator = 4, denominator = 4;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (bpm);
        // The block starts at quarter note 0, which is the start of a bar in any time signature.
        info.setPpqPosition (0.0);
        info.setTimeSignature (TimeSignature{ numerator, denominator });
        return info;
    }
};

// A null head stands for a host without a song. Preparing on each call lets one processor be tried
// at several sample rates.
void playABlock (LooperAudioProcessor& processor, SongHead* head, double rate)
{
    processor.setPlayHead (head);
    processor.prepareToPlay (rate, 512);
    juce::AudioBuffer<float> buffer (2, 512);
    // A new AudioBuffer holds uninitialised samples, so it is cleared to give the processor
    // silence.
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    // The head is a local of the caller, so the processor must not keep a pointer to it after the
    // block.
    processor.setPlayHead (nullptr);
}
} // namespace

TEST (TimingMenu, FollowsQuantizeWithTheLengthAndTheTimingSettings)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    const auto menu = editor.buildSettingsMenu();
    const auto items = timingItemsOf (menu);

    const char* const titles[] = { "Quantize",        "Record Length",          "After a set length",
                                   "Late presses",    "Record waits for sound", "Capture length",
                                   "Follow the song", "When the song stops" };
    // Guards the indexing below. It is a minimum, as other entries may follow these eight.
    ASSERT_GE (items.size(), std::size (titles));

    for (std::size_t i = 0; i < std::size (titles); ++i)
        EXPECT_EQ (items[i].text, titles[i]);

    const std::vector<std::pair<const char*, std::vector<const char*>>> settings{
        { "After a set length", { "Play", "Overdub" } },
        { "Late presses", { "Off", "25 ms", "50 ms", "100 ms", "150 ms" } },
        { "Record waits for sound", { "Off", "-60 dBFS", "-48 dBFS", "-36 dBFS", "-24 dBFS" } },
        { "Capture length", { "2 s", "4 s", "8 s", "16 s" } },
        { "Follow the song", { "Off", "On" } },
        { "When the song stops", { "Keep playing", "Stop and wait" } },
    };

    // Each shows its default ticked.
    const std::vector<int> defaults{ 0, 2, 0, 1, 1, 0 };

    // defaults runs parallel to settings and holds the index of the ticked choice. For "Late
    // presses" it is 2, so "50 ms" must be ticked and the other four must not be.
    for (std::size_t s = 0; s < settings.size(); ++s)
    {
        const auto& [title, texts] = settings[s];
        SCOPED_TRACE (title);
        const auto* entry = findItem (items, title);
        ASSERT_NE (entry, nullptr);
        ASSERT_NE (entry->subMenu, nullptr);
        const auto choices = timingItemsOf (*entry->subMenu);
        ASSERT_EQ (choices.size(), texts.size());

        for (std::size_t i = 0; i < texts.size(); ++i)
        {
            EXPECT_EQ (choices[i].text, texts[i]);
            EXPECT_EQ (choices[i].ticked, static_cast<int> (i) == defaults[s]);
        }
    }
}

TEST (TimingMenu, ChoosingASettingKeepsItInTheStateOnlyAwayFromItsDefault)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    const auto settingsTree = [&]
    { return fixture.processor.parameterState().state.getChildWithName ("settings"); };
    // Builds a new menu for each choice, as a user opening it would. The menu stays in a local
    // because entry points on into its submenu. A failed ASSERT leaves just this lambda, not the
    // test.
    const auto choose = [&] (const char* title, const char* text)
    {
        const auto menu = editor.buildSettingsMenu();
        const auto items = timingItemsOf (menu);
        const auto* entry = findItem (items, title);
        ASSERT_NE (entry, nullptr);
        const auto choices = timingItemsOf (*entry->subMenu);
        const auto* choice = findItem (choices, text);
        ASSERT_NE (choice, nullptr);
        choice->action();
    };

    struct Case
    {
        const char* title;
        const char* text;
        TimingSetting setting;
        int value;
        const char* key;
    };

    // Some values are the number in the text, such as -36 for "-36 dBFS", and others are 0 or 1.
    // "Late presses" comes twice to show that 0 is a stored value there: its default is 50, so
    // "Off" must be written and not dropped.
    const Case cases[] = {
        { "After a set length", "Overdub", TimingSetting::afterSetLength, 1, "afterSetLength" },
        { "Late presses", "150 ms", TimingSetting::latePressMs, 150, "latePressMs" },
        { "Late presses", "Off", TimingSetting::latePressMs, 0, "latePressMs" },
        { "Record waits for sound", "-36 dBFS", TimingSetting::recordThresholdDb, -36, "recordThresholdDb" },
        { "Capture length", "16 s", TimingSetting::captureSeconds, 16, "captureSeconds" },
        { "Follow the song", "Off", TimingSetting::followSong, 0, "followSong" },
        { "When the song stops", "Stop and wait", TimingSetting::songStops, 1, "songStops" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.title << ": " << c.text);
        choose (c.title, c.text);
        EXPECT_EQ (fixture.processor.getTimingSetting (c.setting), c.value);
        EXPECT_EQ (settingsTree()[c.key], juce::var (c.value));

        // The next menu shows it.
        const auto menu = editor.buildSettingsMenu();
        const auto items = timingItemsOf (menu);
        const auto choices = timingItemsOf (*findItem (items, c.title)->subMenu);
        EXPECT_TRUE (findItem (choices, c.text)->ticked);
    }

    // Back at the defaults, the attributes are gone: the state is as a fresh one saves it.
    choose ("After a set length", "Play");
    choose ("Late presses", "50 ms");
    choose ("Record waits for sound", "Off");
    choose ("Capture length", "4 s");
    choose ("Follow the song", "On");
    choose ("When the song stops", "Keep playing");
    // An invalid tree also reports 0 properties, so this holds whether the settings child remains
    // empty or is gone.
    EXPECT_EQ (settingsTree().getNumProperties(), 0);
}

TEST (TimingMenu, TheRecordLengthsSayWhatTheyRecordAtTheSongHeardLast)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    // Uses EXPECT since ASSERT cannot return from a lambda that yields a value; a missing entry
    // gives an empty list, which the size checks then report. The menu ends with the call, so
    // callers may use the texts, flags and actions but not subMenu.
    const auto lengths = [&]
    {
        const auto menu = editor.buildSettingsMenu();
        const auto items = timingItemsOf (menu);
        const auto* entry = findItem (items, "Record Length");
        EXPECT_NE (entry, nullptr);
        return entry != nullptr ? timingItemsOf (*entry->subMenu) : std::vector<TimingItem>{};
    };

    // No song: a greyed note says a length needs one, above the eight lengths as they are named.
    auto items = lengths();
    // The note takes index 0 and shifts the lengths by one: "Free" is at 1 and "16 Bars" at 8.
    ASSERT_EQ (items.size(), 9u);
    EXPECT_FALSE (items[0].enabled);
    EXPECT_TRUE (items[0].text.contains ("needs a playing song"));
    EXPECT_EQ (items[8].text, "16 Bars");
    EXPECT_TRUE (items[1].ticked) << "Free";

    struct Case
    {
        double rate, bpm;
        int numerator, denominator;
        std::vector<const char*> texts; // the eight items
    };

    // The store's 30 s at 48 kHz and 15 s at 96 kHz are the same 1,440,000 samples. A length that
    // does not fit is cut to the whole bars that do: at 96 kHz a 4/4 bar at 120 BPM lasts 2 s, and
    // 15 / 2 gives 7; a 6/8 bar lasts 1.5 s, and 15 / 1.5 gives 10, so there 8 bars (12 s) keep
    // their plain name. When not even one bar fits, the text says the length records as Free.
    const Case cases[] = {
        // 16 bars at 120 BPM are 32 s; the store holds 30 s at 48 kHz: 15 bars.
        { 48000.0,
          120.0,
          4,
          4,
          { "Free", "1 Beat", "2 Beats", "1 Bar", "2 Bars", "4 Bars", "8 Bars",
            "16 Bars: 15 bars at 120 BPM, the longest loop there is" } },
        // At 96 kHz the store holds 15 s: 7 bars of 4/4 at 120, and 10 of 6/8 (three quarters).
        { 96000.0,
          120.0,
          4,
          4,
          { "Free", "1 Beat", "2 Beats", "1 Bar", "2 Bars", "4 Bars",
            "8 Bars: 7 bars at 120 BPM, the longest loop there is",
            "16 Bars: 7 bars at 120 BPM, the longest loop there is" } },
        { 96000.0,
          120.0,
          6,
          8,
          { "Free", "1 Beat", "2 Beats", "1 Bar", "2 Bars", "4 Bars", "8 Bars",
            "16 Bars: 10 bars at 120 BPM, the longest loop there is" } },
        // A bar of 4/4 at 6 BPM is 40 s; two beats are 20 s.
        { 48000.0,
          6.0,
          4,
          4,
          { "Free", "1 Beat", "2 Beats", "1 Bar: longer than the loop can be at 6 BPM; records as Free",
            "2 Bars: longer than the loop can be at 6 BPM; records as Free",
            "4 Bars: longer than the loop can be at 6 BPM; records as Free",
            "8 Bars: longer than the loop can be at 6 BPM; records as Free",
            "16 Bars: longer than the loop can be at 6 BPM; records as Free" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.rate << " Hz, " << c.bpm << " BPM");
        SongHead head;
        head.bpm = c.bpm;
        head.numerator = c.numerator;
        head.denominator = c.denominator;
        // Has to come before lengths(), since the menu words its entries from what the processor
        // heard in this block.
        playABlock (fixture.processor, &head, c.rate);

        items = lengths();
        ASSERT_EQ (items.size(), c.texts.size()) << "no note while a song plays";

        for (std::size_t i = 0; i < items.size(); ++i)
            EXPECT_EQ (items[i].text, c.texts[i]);
    }

    // Chosen there, the parameter moves.
    items[4].action();
    // With no note above, index 4 is "2 Bars", the fifth choice, whose raw parameter value is 4.
    // The choice is kept although its text says that it records as Free at 6 BPM.
    EXPECT_EQ (fixture.processor.parameterState().getRawParameterValue ("recordLength")->load(), 4.0f);

    // The song stopped: the note is back.
    playABlock (fixture.processor, nullptr, 48000.0);
    EXPECT_EQ (lengths().size(), 9u);
}
