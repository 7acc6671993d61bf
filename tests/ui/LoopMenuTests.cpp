/*
 * Exercises the settings menu's loop entries, the import of a dropped file and the export messages
 * by calling them directly, with no menu or chooser on screen. The menu test copies the built
 * items and runs their actions. The drop test has to keep processing blocks after the drop, since
 * the loop is written in while audio runs. The export test first plays a loop in with MIDI notes,
 * then compares the messages and the files written.
 */
#include "EditorTestSupport.h"

#include "../support/JuceWavWriter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

// The settings menu's entries for keeping the loop, and a file dropped on the window, without a
// display: the menu as built, its choices, and the messages the window shows.
namespace
{
using KeepLoop = LooperAudioProcessor::KeepLoop;

// Owns a copy of its submenu, which makes the item movable but not copyable.
struct LoopItem
{
    juce::String text;
    bool ticked;
    std::function<void()> action;
    std::unique_ptr<juce::PopupMenu> subMenu;
};

// Copies what the tests need, because callers pass the menu as a temporary that is gone once the
// call's statement ends. Only the top level is walked; a submenu is listed by a second call.
std::vector<LoopItem> loopItemsOf (const juce::PopupMenu& menu)
{
    std::vector<LoopItem> items;

    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.push_back (
            { item.text, item.isTicked, item.action,
              item.subMenu != nullptr ? std::make_unique<juce::PopupMenu> (*item.subMenu) : nullptr });
    }

    return items;
}
} // namespace

TEST (LoopMenu, TheSettingsMenuShowsTheSettingAndChoosesIt)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();

    for (const auto keep : { KeepLoop::loop, KeepLoop::off, KeepLoop::loopAndHistory })
    {
        fixture.processor.setKeepLoop (keep);
        const auto items = loopItemsOf (editor.buildSettingsMenu());

        // After Quantize, the five of timing and the song lock's two, the loop's three entries
        // (the MIDI ones follow them).
        constexpr std::size_t first = 8;
        // An assertion that stops the test, as the lines below index up to first + 2.
        ASSERT_GE (items.size(), first + 3);
        EXPECT_EQ (items[0].text, "Quantize");
        EXPECT_EQ (items[first].text, "Keep loop with project");
        EXPECT_EQ (items[first + 1].text, juce::String::fromUTF8 ("Export loop as WAV\u2026"));
        EXPECT_EQ (items[first + 2].text, juce::String::fromUTF8 ("Import WAV as loop\u2026"));
        ASSERT_NE (items[first].subMenu, nullptr);

        const auto choices = loopItemsOf (*items[first].subMenu);
        ASSERT_EQ (choices.size(), 3u);
        EXPECT_EQ (choices[0].text, "Off");
        EXPECT_EQ (choices[1].text, "Loop");
        EXPECT_EQ (choices[2].text, "Loop and undo history");

        // The entries stand in the order of KeepLoop's values, off 0, loop 1 and loopAndHistory 2,
        // so exactly one is ticked.
        for (std::size_t i = 0; i < 3; ++i)
            EXPECT_EQ (choices[i].ticked, static_cast<int> (keep) == static_cast<int> (i)) << choices[i].text;

        // Choosing the next one sets it.
        const auto next = (static_cast<std::size_t> (keep) + 1) % 3;
        // From loop this picks 2, from off 1, and from loopAndHistory it wraps to 0: over the
        // three rounds each action runs once, and never for the setting already in force.
        choices[next].action();
        EXPECT_EQ (static_cast<std::size_t> (fixture.processor.getKeepLoop()), next);
    }
}

TEST (LoopMenu, AFileDroppedOnTheWindowComesInOrSaysWhyNot)
{
    uitest::EditorFixture fixture;
    fixture.processor.prepareToPlay (48000.0, 256);
    auto& editor = fixture.open();
    editor.setSize (480, 480);
    EXPECT_FALSE (editor.getMessageBanner().isVisible());

    const juce::TemporaryFile text (".wav");
    text.getFile().replaceWithText ("not audio");
    // The name is enough for the drag to be accepted; that the content is no audio only shows at
    // the drop.
    EXPECT_TRUE (editor.isInterestedInFileDrag ({ text.getFile().getFullPathName() }));
    editor.filesDropped ({ text.getFile().getFullPathName() }, 10, 10);
    EXPECT_TRUE (editor.getMessageBanner().isVisible());
    EXPECT_EQ (editor.getMessageBanner().getMessage(),
               "\"" + text.getFile().getFileName() + "\" could not be read as a WAV file.");

    // A loop: it is written in as a new layer over the next blocks.
    const juce::TemporaryFile wav (".wav");
    // With no loop yet the export returns its reason; the same call returns an empty string at the
    // end of the test, once there is one.
    const auto exported = fixture.processor.exportLoop (wav.getFile());
    EXPECT_EQ (exported, "There is no loop to export.");

    {
        juce::AudioBuffer<float> loop (1, 4800);

        for (int i = 0; i < 4800; ++i)
            loop.setSample (0, i, 0.25f * std::sin (0.05f * static_cast<float> (i)));

        // The writer lives in this inner scope because a JUCE writer completes the file when it is
        // destroyed, and the file must be complete before it is dropped.
        auto writer = testsupport::juceWavWriter (wav.getFile(), 48000.0, 1, 24);
        ASSERT_NE (writer, nullptr);
        writer->writeFromAudioSampleBuffer (loop, 0, 4800);
    }

    editor.filesDropped ({ wav.getFile().getFullPathName() }, 10, 10);
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;

    // The pause gives other threads time between blocks. The limit of 2000 rounds makes an import
    // that never settles fail the checks below instead of hanging the test.
    for (int i = 0; i < 2000 && !ProcessorProbe (fixture.processor).keeper().isSettled(); ++i)
    {
        // processBlock works in place, so without this the output of one block would be the input
        // of the next.
        buffer.clear();
        fixture.processor.processBlock (buffer, midi);
        std::this_thread::sleep_for (std::chrono::microseconds (200));
    }

    const auto& engine = ProcessorProbe (fixture.processor).engines()[0];
    ASSERT_FALSE (engine.empty);
    // The end is the last sample of the loop, not one past it, hence the + 1.
    EXPECT_EQ (engine.operations[engine.current].end - engine.operations[engine.current].start + 1, 4800);
    EXPECT_EQ (fixture.processor.exportLoop (wav.getFile()), "");
}

// The choosers start in a folder that is there, and an export says where it went or why not, in
// the system's words.
TEST (LoopMenu, TheChoosersStartInAFolderThatIsThere)
{
    const auto* home = std::getenv ("HOME");
    // Copied into a string, since the pointer from getenv may no longer hold the old value after
    // setenv.
    const std::string savedHome = home != nullptr ? home : "";
    // createTempFile only picks an unused name, so the folder still has to be made.
    const juce::File scratch (juce::File::createTempFile ("home"));
    ASSERT_TRUE (scratch.createDirectory());
    setenv ("HOME", scratch.getFullPathName().toRawUTF8(), 1);

    const auto without = LoopMenuEntries::startingFolder();
    ASSERT_TRUE (scratch.getChildFile ("Music").createDirectory());
    const auto with = LoopMenuEntries::startingFolder();

    // HOME belongs to the whole process, so it is put back before the results are compared. They
    // are plain paths and can be compared after the folder is gone.
    setenv ("HOME", savedHome.c_str(), 1);
    scratch.deleteRecursively();
    EXPECT_EQ (without, scratch);
    EXPECT_EQ (with, scratch.getChildFile ("Music"));
}

TEST (LoopMenu, AnExportSaysWhereItWentOrWhyItCouldNotBeWritten)
{
    uitest::EditorFixture fixture;
    fixture.processor.prepareToPlay (48000.0, 256);
    LoopMenuEntries entries (fixture.processor, [] (const juce::String&) {});

    // A loop to export.
    juce::AudioBuffer<float> buffer (2, 256);
    juce::MidiBuffer midi;
    // Runs one block: a positive press starts it with a note-on, a negative one with the note-off,
    // and zero sends nothing.
    const auto block = [&] (int press)
    {
        buffer.clear();
        midi.clear();

        if (press > 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, 60, juce::uint8{ 100 }), 0);
        else if (press < 0)
            midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);

        fixture.processor.processBlock (buffer, midi);
    };

    // Two presses of the same note, four blocks or 4 * 256 = 1024 samples apart, each released a
    // block later, leave a loop to export.
    for (const auto press : { 0, 0, 1, -1, 0, 0, 1, -1, 0, 0 })
        block (press);

    const juce::File folder (juce::File::createTempFile ("exports"));
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("not a folder"));
    ASSERT_TRUE (folder.getChildFile ("taken.wav").createDirectory());

    struct Case
    {
        juce::File file;
        juce::String message;
    };

    // In turn: a name without an extension gets .wav; a missing folder is reported, not created; a
    // file standing where a folder should be gives the system's own error text; a folder of the
    // same name is refused and, as checked below, still there afterwards.
    const Case cases[] = {
        { folder.getChildFile ("loop"),
          "The loop is in " + folder.getChildFile ("loop.wav").getFullPathName() + "." },
        { folder.getChildFile ("Music/loop.wav"), "\"loop.wav\" could not be written: there is no folder " +
                                                      folder.getChildFile ("Music").getFullPathName() + "." },
        { folder.getChildFile ("notes.txt/loop.wav"), "\"loop.wav\" could not be written: Not a directory." },
        // An empty folder too, which JUCE's temporary file would replace.
        { folder.getChildFile ("taken.wav"), "\"taken.wav\" could not be written: it is a folder." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file.getFullPathName());
        EXPECT_EQ (entries.exportTo (c.file), c.message);
    }

    EXPECT_GT (folder.getChildFile ("loop.wav").getSize(), 1000);
    EXPECT_TRUE (folder.getChildFile ("taken.wav").isDirectory());

    // Played backwards, the loop is still written as it is kept, and the message says so.
    auto* reverse = fixture.processor.parameterState().getParameter ("reverse");
    reverse->setValueNotifyingHost (1.0f);
    // A block runs after the change so that the processor has taken up the new direction before
    // the export asks about it.
    block (0);
    EXPECT_EQ (entries.exportTo (folder.getChildFile ("back")),
               "The loop is in " + folder.getChildFile ("back.wav").getFullPathName() +
                   ". It is written as it is kept, forwards, not as it plays now.");
    juce::MemoryBlock back, forwards;
    ASSERT_TRUE (folder.getChildFile ("back.wav").loadFileAsData (back));
    ASSERT_TRUE (folder.getChildFile ("loop.wav").loadFileAsData (forwards));
    // Compared byte for byte, so the direction of play may leave no trace in the file, header
    // included.
    EXPECT_EQ (back, forwards);
    folder.deleteRecursively();
}
