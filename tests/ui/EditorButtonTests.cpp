#include <gtest/gtest.h>

#include "EditorTestSupport.h"

namespace
{
using State = juce::Button::ButtonState;

struct Step
{
    const char* gesture;
    State state;
    float expected;
};

// What the mouse does to a momentary button, as the button's states, and the value it leaves.
const Step momentarySteps[] = {
    { "hover", State::buttonOver, 0.0f },      { "press", State::buttonDown, 1.0f },
    { "drag off", State::buttonNormal, 0.0f }, { "drag back on", State::buttonDown, 1.0f },
    { "release", State::buttonOver, 0.0f },    { "leave", State::buttonNormal, 0.0f },
};

const char* const operationIDs[] = { "record", "overdub", "multiply", "retrig",
                                     "undo",   "redo",    "mute",     "reset" };

TextButtonWithStatusLight& buttonFor (MainPanelComponent& panel, const juce::String& id)
{
    TextButtonWithStatusLight* const buttons[] = {
        &panel.recordButton, &panel.overdubButton, &panel.multiplyButton, &panel.retrigButton,
        &panel.undoButton,   &panel.redoButton,    &panel.muteButton,     &panel.resetButton,
    };

    for (size_t i = 0; i < std::size (operationIDs); ++i)
        if (id == operationIDs[i])
            return *buttons[i];

    throw std::logic_error ("no such operation");
}

// An open window on a processor that plays silent blocks of 512 and has played one.
struct PlayingWindow
{
    PlayingWindow()
    {
        fixture.open();
        fixture.processor.prepareToPlay (48000.0, 512);
        buffer.clear();
        playBlock();
    }

    void playBlock() { fixture.processor.processBlock (buffer, midi); }

    uitest::EditorFixture fixture;
    juce::AudioBuffer<float> buffer{ 2, 512 };
    juce::MidiBuffer midi;
};
} // namespace

TEST (EditorButtons, MomentaryButtonsHoldTheirParameterAtOneOnlyWhileDown)
{
    for (const auto* id : { "record", "overdub", "multiply", "retrig", "undo", "redo", "reset" })
    {
        SCOPED_TRACE (id);
        uitest::EditorFixture fixture;
        fixture.open();
        auto& button = buttonFor (fixture.panel(), id);

        // Even a mere hover sets the parameter, so start from a value the host left at 1.
        fixture.setValue (id, 1.0f);

        for (const auto& step : momentarySteps)
        {
            SCOPED_TRACE (step.gesture);
            button.setState (step.state);
            EXPECT_EQ (fixture.value (id), step.expected);

            for (const auto* other : operationIDs)
                if (juce::String (other) != id)
                {
                    EXPECT_EQ (fixture.value (other), 0.0f) << other;
                }
        }
    }
}

TEST (EditorButtons, MuteFlipsOnEachPressAndIgnoresEverythingElse)
{
    uitest::EditorFixture fixture;
    fixture.open();
    auto& mute = fixture.panel().muteButton;

    const Step steps[] = {
        { "hover", State::buttonOver, 0.0f },   { "press", State::buttonDown, 1.0f },
        { "release", State::buttonOver, 1.0f }, { "leave", State::buttonNormal, 1.0f },
        { "press", State::buttonDown, 0.0f },   { "drag off", State::buttonNormal, 0.0f },
        { "drag on", State::buttonDown, 1.0f }, { "release", State::buttonOver, 1.0f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.gesture);
        mute.setState (step.state);
        EXPECT_EQ (fixture.value ("mute"), step.expected);
    }

    // The flip starts from whatever the parameter holds, here a value the host set.
    fixture.setValue ("mute", 0.25f);
    mute.setState (State::buttonDown);
    EXPECT_EQ (fixture.value ("mute"), 0.75f);
}

TEST (EditorButtons, MuteFlipsWhatIsHeardWhileAMuteNoteIsNotYetPassedOn)
{
    uitest::EditorFixture fixture;
    fixture.processor.prepareToPlay (48000.0, 512);
    fixture.open();

    // The mute note mutes on the audio thread; the parameter has not caught up yet.
    juce::AudioBuffer<float> buffer (2, 1);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 66, 0.8f), 0);
    fixture.processor.processBlock (buffer, midi);
    ASSERT_EQ (fixture.value ("mute"), 0.0f);

    // The performer hears the loop muted and clicks to unmute; the note's hand-off must not
    // mute it again afterwards.
    fixture.panel().muteButton.setState (State::buttonDown);
    EXPECT_EQ (fixture.value ("mute"), 0.0f);
    ProcessorProbe (fixture.processor).forwardMuteNote();
    EXPECT_EQ (fixture.value ("mute"), 0.0f);

    fixture.panel().muteButton.setState (State::buttonNormal);
    fixture.panel().muteButton.setState (State::buttonDown);
    EXPECT_EQ (fixture.value ("mute"), 1.0f);
}

TEST (EditorButtons, RealMousePressAndReleaseDriveTheParameterWithoutAClick)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    editor.setVisible (true);
    auto& rec = fixture.panel().recordButton;
    juce::Component& mouseTarget = rec;

    mouseTarget.mouseDown (uitest::mouseEventAt (rec, { 55.0f, 55.0f }));
    EXPECT_EQ (fixture.value ("record"), 1.0f);

    mouseTarget.mouseUp (uitest::mouseEventAt (rec, { 55.0f, 55.0f }));
    EXPECT_EQ (fixture.value ("record"), 0.0f);
    EXPECT_FALSE (rec.getToggleState());
}

TEST (EditorButtons, AClickThatComesAndGoesBetweenTwoAudioBlocksStillFires)
{
    PlayingWindow window;
    auto& fixture = window.fixture;
    auto& processor = fixture.processor;

    // Down and up again before the audio thread looks: the parameter is back at 0 by then.
    auto& rec = fixture.panel().recordButton;
    rec.setState (juce::Button::buttonDown);
    rec.setState (juce::Button::buttonOver);
    EXPECT_EQ (fixture.value ("record"), 0.0f);

    window.playBlock();
    EXPECT_FALSE (ProcessorProbe (processor).engines()[0].empty) << "the click was lost";

    const auto& engine = ProcessorProbe (processor).engines()[0];
    EXPECT_TRUE (engine.operations[engine.current].isCapturing()) << "it pressed once: Toggle records";

    // Hovering and leaving again are no presses.
    rec.setState (juce::Button::buttonNormal);
    rec.setState (juce::Button::buttonOver);
    window.playBlock();
    EXPECT_TRUE (engine.operations[engine.current].isCapturing());
}

TEST (EditorButtons, AQuickClickPressesOnceThoughJuceFlashesTheButtonDownAgain)
{
    for (const auto* id : { "record", "mute" })
    {
        SCOPED_TRACE (id);
        PlayingWindow window;
        auto& fixture = window.fixture;
        auto& processor = fixture.processor;

        // Never painted down, the button goes down again on its release, to be seen.
        auto& button = buttonFor (fixture.panel(), id);
        std::vector<juce::Button::ButtonState> states;
        button.onStateChange = [&states, &button, previous = button.onStateChange]
        {
            states.push_back (button.getState());
            previous();
        };
        uitest::click (button, { 50.0f, 50.0f });
        EXPECT_EQ (std::count (states.begin(), states.end(), juce::Button::buttonDown), 2)
            << "JUCE flashes it";
        window.playBlock();
        uitest::pumpMessages (250);
        window.playBlock();

        if (juce::String (id) == "mute")
        {
            EXPECT_EQ (fixture.value ("mute"), 1.0f) << "flipped once";
        }
        else
        {
            const auto& engine = ProcessorProbe (processor).engines()[0];
            ASSERT_FALSE (engine.empty);
            EXPECT_TRUE (engine.operations[engine.current].isCapturing()) << "one press: recording";
            EXPECT_EQ (fixture.value ("record"), 0.0f);
        }
    }
}
