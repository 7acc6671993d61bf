#include <gtest/gtest.h>

#include "EditorTestSupport.h"

#include <functional>

// What a host is told while the performer uses the window: every value it hears lies inside a
// gesture begun and ended by the same control, so that automation in touch mode records it,
// and a control that changes nothing tells it nothing.
namespace
{
using quillmoor::indexOf;
using quillmoor::Parameter;
using State = juce::Button::ButtonState;

using uitest::hoverPressDragOffAndBackRelease;

juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> position, juce::Point<float> downAt)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position,
                             juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &c, &c, now, downAt, now, 1, false);
}

// A drag of the knob by dy pixels (up is negative), in eight moves.
void drag (juce::Component& knob, float dy)
{
    const juce::Point<float> start{ 40.0f, 40.0f };
    knob.mouseDown (mouseAt (knob, start, start));

    for (int step = 1; step <= 8; ++step)
        knob.mouseDrag (
            mouseAt (knob, start.translated (0.0f, dy * static_cast<float> (step) / 8.0f), start));

    knob.mouseUp (mouseAt (knob, start.translated (0.0f, dy), start));
}

struct ControlCase
{
    const char* name;
    Parameter parameter;
    std::function<void (MainPanelComponent&)> play;
    // The values the host hears, normalised; empty for a knob, which moves by the drag.
    std::vector<float> values;
};

const std::vector<float> pressedTwice{ 1.0f, 0.0f, 1.0f, 0.0f };

const ControlCase controlCases[] = {
    { "REC", Parameter::record,
      [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.recordButton); }, pressedTwice },
    { "OVER", Parameter::overdub,
      [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.overdubButton); }, pressedTwice },
    { "MULT", Parameter::multiply,
      [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.multiplyButton); }, pressedTwice },
    { "TRIG", Parameter::retrig,
      [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.retrigButton); }, pressedTwice },
    { "UNDO", Parameter::undo, [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.undoButton); },
      pressedTwice },
    { "REDO", Parameter::redo, [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.redoButton); },
      pressedTwice },
    { "RESET", Parameter::reset,
      [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.resetButton); }, pressedTwice },
    // Each entry into the down state flips mute: press, and drag off and back on.
    { "MUTE",
      Parameter::mute,
      [] (MainPanelComponent& p) { hoverPressDragOffAndBackRelease (p.muteButton); },
      { 1.0f, 0.0f } },
    { "SWITCH MODE",
      Parameter::triggerMode,
      [] (MainPanelComponent& p)
      {
          for (int i = 0; i < 2; ++i)
              uitest::click (p.triggerModeButton, { 55.0f, 40.0f });
      },
      { 1.0f, 0.0f } },
    { "MIX MODE",
      Parameter::mixMode,
      [] (MainPanelComponent& p)
      {
          for (int i = 0; i < 3; ++i)
              uitest::click (p.mixModeButton, { 55.0f, 40.0f });
      },
      { 0.5f, 1.0f, 0.0f } },
    { "FEEDBACK",
      Parameter::feedback,
      [] (MainPanelComponent& p)
      {
          // Down from 1 by a drag, back up by a double-click, down again by the wheel.
          drag (p.feedbackKnob, 40.0f);
          p.feedbackKnob.mouseDoubleClick (uitest::mouseEventAt (p.feedbackKnob, { 40.0f, 40.0f }));
          p.feedbackKnob.mouseWheelMove (uitest::mouseEventAt (p.feedbackKnob, { 40.0f, 40.0f }),
                                         juce::MouseWheelDetails{ 0.0f, -0.5f, false, false, false });
      },
      {} },
    { "LEVEL", Parameter::level, [] (MainPanelComponent& p) { drag (p.levelKnob, 60.0f); }, {} },
};
} // namespace

TEST (EditorGestures, EveryValueAControlSendsLiesInsideItsOwnGesture)
{
    for (const auto& c : controlCases)
    {
        SCOPED_TRACE (c.name);
        uitest::EditorFixture fixture;
        auto& editor = fixture.open();
        editor.setVisible (true);
        uitest::HostLog host (fixture.processor.getParameters());

        c.play (fixture.panel());

        EXPECT_EQ (host.brokenGesture(), "");
        const auto index = static_cast<int> (indexOf (c.parameter));

        for (const auto& entry : host.entries)
            EXPECT_EQ (entry.parameter, index) << "another parameter heard from " << c.name;

        if (c.values.empty())
            EXPECT_GT (host.values().size(), 1u);
        else
            EXPECT_EQ (host.values(), c.values);

        // Nothing is heard after the control is let go.
        const auto heard = host.entries.size();
        uitest::pumpMessages (20);
        EXPECT_EQ (host.entries.size(), heard);
    }
}

TEST (EditorGestures, AHoverTellsTheHostNothingUnlessItReleasesAParameterTheHostHeld)
{
    uitest::EditorFixture fixture;
    fixture.open();
    auto& rec = fixture.panel().recordButton;
    uitest::HostLog host (*fixture.processor.parameterState().getParameter ("record"));

    rec.setState (State::buttonOver);
    rec.setState (State::buttonNormal);
    EXPECT_TRUE (host.entries.empty());

    // The host left record at 1: a hover releases it, as a gesture of its own.
    fixture.setValue ("record", 1.0f);
    host.entries.clear();
    rec.setState (State::buttonOver);
    EXPECT_EQ (host.values(), std::vector<float>{ 0.0f });
    EXPECT_EQ (host.brokenGesture(), "");
    EXPECT_EQ (host.entries.size(), 3u);

    // A press on a parameter the host already holds at 1 begins a gesture and writes nothing.
    fixture.setValue ("record", 1.0f);
    host.entries.clear();
    rec.setState (State::buttonDown);
    rec.setState (State::buttonOver);
    EXPECT_EQ (host.values(), std::vector<float>{ 0.0f });
    EXPECT_EQ (host.brokenGesture(), "");
}

TEST (EditorGestures, ClosingTheWindowUnderAHeldButtonEndsItsGesture)
{
    uitest::EditorFixture fixture;
    fixture.open();
    uitest::HostLog host (*fixture.processor.parameterState().getParameter ("overdub"));

    fixture.panel().overdubButton.setState (State::buttonDown);
    fixture.editor.reset();

    EXPECT_EQ (host.brokenGesture(), "");
    EXPECT_EQ (host.values(), std::vector<float>{ 1.0f });
}

TEST (EditorGestures, ARealClickIsPressedAndReleasedInsideGestures)
{
    uitest::EditorFixture fixture;
    auto& editor = fixture.open();
    editor.setVisible (true);
    uitest::HostLog host (*fixture.processor.parameterState().getParameter ("record"));

    uitest::click (fixture.panel().recordButton, { 55.0f, 55.0f });
    // JUCE shows a click it never painted by putting the button down for a moment after it:
    // that is no second press, and no second gesture.
    uitest::pumpMessages (200);

    EXPECT_EQ (host.brokenGesture(), "");
    EXPECT_EQ (host.values(), (std::vector<float>{ 1.0f, 0.0f }));
    EXPECT_EQ (host.entries.size(), 4u);
}
