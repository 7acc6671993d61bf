// The Standalone's keys: one per operation, each a press of its button while the window has the
// focus; in a host the keys stay the host's.

#include <gtest/gtest.h>

#include "EditorTestSupport.h"
#include "LaterOperations.h"

#include <set>

namespace
{
// Processors made meanwhile believe they run in the Standalone, as its wrapper makes them.
class AsTheStandalone
{
public:
    AsTheStandalone()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    }
    ~AsTheStandalone()
    {
        juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    }

    AsTheStandalone (const AsTheStandalone&) = delete;
    AsTheStandalone& operator= (const AsTheStandalone&) = delete;
};

// A window in the Standalone on a processor that has played a block of silence; the keyboard
// says which keys are down.
struct StandaloneWindow
{
    StandaloneWindow()
    {
        fixture.processor.prepareToPlay (48000.0, 512);
        playBlock();
        fixture.open();
        fixture.editor->getStandaloneKeys().isKeyDown = [this] (int code) { return down.count (code) != 0; };
    }

    void playBlock()
    {
        buffer.clear();
        fixture.processor.processBlock (buffer, midi);
    }

    bool press (int code, juce::ModifierKeys mods = {})
    {
        down.insert (code);
        return fixture.editor->keyPressed (juce::KeyPress (code, mods, 0));
    }

    bool release (int code)
    {
        down.erase (code);
        return fixture.editor->keyStateChanged (false);
    }

    const looper::Engine& engine() { return ProcessorProbe (fixture.processor).engines()[0]; }

    AsTheStandalone standalone;
    uitest::EditorFixture fixture;
    juce::AudioBuffer<float> buffer{ 2, 512 };
    juce::MidiBuffer midi;
    std::set<int> down;
};
} // namespace

TEST (StandaloneKeys, EachOperationsKeyActsAsAPressOfItsButton)
{
    struct Case
    {
        int key;
        const char* id;
    };

    const Case cases[] = {
        { ' ', "record" },
        { 'o', "overdub" },
        { 'm', "multiply" },
        { 't', "retrig" },
        { 'u', "undo" },
        { 'r', "redo" },
        { juce::KeyPress::backspaceKey, "reset" },
        { 'p', "replace" },
        { 'b', "substitute" },
        { 'i', "insert" },
        { 'c', "capture" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.id);
        StandaloneWindow window;
        uitest::HostLog host (*window.fixture.processor.parameterState().getParameter (c.id));

        EXPECT_TRUE (window.press (c.key));
        EXPECT_EQ (window.fixture.value (c.id), 1.0f) << "held while the key is down";
        EXPECT_TRUE (window.release (c.key));
        EXPECT_EQ (window.fixture.value (c.id), 0.0f);
        EXPECT_EQ (host.values(), (std::vector<float>{ 1.0f, 0.0f }));
        EXPECT_EQ (host.brokenGesture(), "");
    }

    // A key pressed and let go between two blocks still presses: space records.
    StandaloneWindow window;
    window.press (' ');
    window.release (' ');
    window.playBlock();
    ASSERT_FALSE (window.engine().empty) << "the key's press was lost";
    EXPECT_TRUE (window.engine().operations[window.engine().current].isCapturing());
}

TEST (StandaloneKeys, TheMuteKeyFlipsTheMuteOnEachPressAsItsButtonDoes)
{
    StandaloneWindow window;

    EXPECT_TRUE (window.press ('x'));
    EXPECT_EQ (window.fixture.value ("mute"), 1.0f);
    window.release ('x');
    EXPECT_EQ (window.fixture.value ("mute"), 1.0f) << "letting go changes nothing";

    // Upper case is the same key: shift or caps lock does not matter.
    EXPECT_TRUE (window.press ('X'));
    EXPECT_EQ (window.fixture.value ("mute"), 0.0f);
    window.release ('X');
}

// The keyboard repeats a held key: the operation stays held, once, until the key comes up. In
// "Hold" mode that is a recording as long as the key is held.
TEST (StandaloneKeys, AHeldKeyHoldsItsOperationAndItsRepeatsAreNoPresses)
{
    StandaloneWindow window;
    auto* triggerMode = window.fixture.processor.parameterState().getParameter ("triggerMode");
    triggerMode->setValueNotifyingHost (1.0f); // Hold
    window.playBlock();

    window.press (' ');

    for (int block = 0; block < 8; ++block)
    {
        window.fixture.editor->keyPressed (juce::KeyPress (' ')); // the repeat
        window.fixture.editor->keyStateChanged (true);            // another key, not this one
        window.playBlock();
    }

    ASSERT_FALSE (window.engine().empty);
    const auto& layer = window.engine().operations[window.engine().current];
    EXPECT_TRUE (layer.isCapturing()) << "still recording while held";
    EXPECT_EQ (window.fixture.value ("record"), 1.0f);

    window.release (' ');
    window.playBlock();
    EXPECT_FALSE (window.engine().operations[window.engine().current].isCapturing())
        << "closed on the release";
}

TEST (StandaloneKeys, KeysWithCtrlOrAltAndKeysOfNoOperationAreLeftToTheApplication)
{
    StandaloneWindow window;

    EXPECT_FALSE (window.press (' ', juce::ModifierKeys::ctrlModifier));
    EXPECT_FALSE (window.press ('o', juce::ModifierKeys::altModifier));
    EXPECT_FALSE (window.press ('q'));
    EXPECT_EQ (window.fixture.value ("record"), 0.0f);
    EXPECT_EQ (window.fixture.value ("overdub"), 0.0f);
}

TEST (StandaloneKeys, LosingTheFocusLetsGoOfEveryHeldKey)
{
    StandaloneWindow window;
    window.press ('o');
    window.press ('m');
    ASSERT_EQ (window.fixture.value ("overdub"), 1.0f);

    // Another window takes the focus: the keys' releases will never come here.
    juce::Component elsewhere;
    window.fixture.editor->globalFocusChanged (&elsewhere);
    EXPECT_EQ (window.fixture.value ("overdub"), 0.0f);
    EXPECT_EQ (window.fixture.value ("multiply"), 0.0f);

    // Nothing is let go twice when the keys come up after all.
    uitest::HostLog host (*window.fixture.processor.parameterState().getParameter ("overdub"));
    window.release ('o');
    EXPECT_TRUE (host.entries.empty());

    // The focus moving inside the window, or the application losing it, as JUCE tells it.
    window.press ('o');
    window.fixture.editor->globalFocusChanged (&window.fixture.panel().recordButton);
    EXPECT_EQ (window.fixture.value ("overdub"), 1.0f) << "still in the window";
    window.fixture.editor->globalFocusChanged (nullptr);
    EXPECT_EQ (window.fixture.value ("overdub"), 0.0f);
}

TEST (StandaloneKeys, InAHostTheKeysStayTheHosts)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();

    EXPECT_FALSE (editor.getWantsKeyboardFocus());
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress (' ')));
    EXPECT_FALSE (editor.keyPressed (juce::KeyPress ('o')));
    EXPECT_EQ (fixture.value ("record"), 0.0f);
    EXPECT_EQ (fixture.value ("overdub"), 0.0f);

    AsTheStandalone standalone;
    uitest::EditorFixture inStandalone;
    EXPECT_TRUE (inStandalone.open().getWantsKeyboardFocus());
}

// A later operation's key works as soon as its parameter is there.
TEST (StandaloneKeys, ALaterOperationsKeyComesWithItsParameter)
{
    AsTheStandalone standalone;
    uitest::LaterOperations link;
    LooperAudioProcessorEditor editor (link);
    editor.getStandaloneKeys().isKeyDown = [] (int) { return false; };

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('c')));
    EXPECT_EQ (link.value ("capture"), 1.0f);
    editor.keyStateChanged (false);
    EXPECT_EQ (link.value ("capture"), 0.0f);

    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('s')));
    EXPECT_FLOAT_EQ (link.value ("speed"), 1.0f) << "Normal to Double";
    editor.keyStateChanged (false);

    // V turns the direction over through the processor's flip, as REV does.
    EXPECT_TRUE (editor.keyPressed (juce::KeyPress ('v')));
    EXPECT_EQ (link.reverseFlips, 1);
    EXPECT_EQ (link.value ("reverse"), 1.0f);
    editor.keyStateChanged (false);

    // Every operation's key is a key of its own.
    std::set<int> codes;

    for (const auto& b : StandaloneKeys::bindings)
        EXPECT_TRUE (codes.insert (b.keyCode).second) << b.keyName;
}
