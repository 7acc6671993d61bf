/*
 * Plays short gestures over a recorded loop and looks for steps in the output too large for a
 * smooth ramp. Each gesture is performed on two engine types with the same events, feedback and
 * sine input: looper::Engine has to be free of clicks at all three phases, while LiteralEngine has
 * to click at one or more of them. The second demand shows that the gesture and the detector can
 * expose a click at all.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "Clicks.h"

using scenario::Event;
using scenario::Signal;

// Every change of what is heard is a 2.5 ms ramp. The gestures below clicked under the rules
// as first designed (the engine without its click-free mends shows it); the mended engine
// plays them without a click at every phase of the input.
namespace
{
using LiteralEngine = looper::BasicEngine<std::int32_t, false>;

// Phases of the sine in radians. The size of a step depends on where in the wave it falls, so a
// click can be hidden at one phase and plain at another.
constexpr double phases[] = { 0.0, 1.1, 2.3 };

struct Gesture
{
    // Becomes part of the test's name, so it must be unique in the table and hold only letters,
    // digits and underscores.
    const char* name;
    std::vector<Event> presses; // after the loop recorded with presses at 1013 and 47744
    float feedback;
    long feedbackStepAt = -1; // the feedback control jumps to 0.25 here
};

template <typename EngineType>
std::vector<float> perform (EngineType& engine, const Gesture& gesture, double phase)
{
    scenario::setTriggerMode (engine, false);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
    engine.feedback = gesture.feedback;

    std::vector<Event> events{ { 1013, Signal::recordPress }, { 47744, Signal::recordPress } };
    events.insert (events.end(), gesture.presses.begin(), gesture.presses.end());
    long last = 47744;

    for (const auto& event : gesture.presses)
        last = std::max (last, event.sample);

    const long length = last + 60000; // long enough to hear what was written on the next pass
    const auto input = clicks::sineInput (phase);
    std::vector<float> output;

    if (gesture.feedbackStepAt < 0)
    {
        scenario::play (engine, events, 0, length, input, output);
    }
    else
    {
        // Feedback is a field of the engine and not an event, so the play is split where it
        // changes. Both calls get the whole event list and append to one output, so a click at the
        // join is seen too.
        scenario::play (engine, events, 0, gesture.feedbackStepAt, input, output);
        engine.feedback = 0.25f;
        scenario::play (engine, events, gesture.feedbackStepAt, length, input, output);
    }

    return output;
}

class ClickFreeGesture : public ::testing::TestWithParam<Gesture>
{
};
} // namespace

TEST_P (ClickFreeGesture, PlaysWithoutAClickAtEveryPhaseWhereTheOriginalRulesClicked)
{
    bool literalClicked = false;

    for (double phase : phases)
    {
        // A new engine for each phase carries no history over. The longest run in the table ends
        // at 150011 + 60000 = 210011 samples, far below 1440000, so no layer meets the length
        // limit.
        looper::Engine engine (1440000, 5);
        const auto click = clicks::firstClick (perform (engine, GetParam(), phase));
        EXPECT_EQ (click.sample, -1) << "phase " << phase << ": a step of " << click.step << " (at most "
                                     << click.bound << " is smooth)";

        LiteralEngine literal (1440000, 5);
        // One click at any phase is enough; once it is found, the short circuit skips the
        // performances at later phases.
        literalClicked =
            literalClicked || clicks::firstClick (perform (literal, GetParam(), phase)).sample >= 0;
    }

    EXPECT_TRUE (literalClicked) << "the gesture should click without the mends, or the detector misses it";
}

// Some presses land inside a ramp still running: 2.5 ms is 120 samples at 48 kHz, so an undo 10
// samples after an overdub press comes a twelfth of the way through. The loop is 47744 - 1013 =
// 46731 samples long, so a retrig at 130037 comes after the first pass of an overdub from 60013,
// and one at 70037 within it. Events that share a sample are listed in their intended order.
INSTANTIATE_TEST_SUITE_P (
    Table, ClickFreeGesture,
    ::testing::Values (
        Gesture{ "OverdubThenRetrig", { { 60013, Signal::overdubPress }, { 70037, Signal::retrig } }, 1.0f },
        Gesture{
            "MultiplyThenRetrig", { { 60013, Signal::multiplyPress }, { 70037, Signal::retrig } }, 1.0f },
        Gesture{ "OverdubThenUndo", { { 60013, Signal::overdubPress }, { 70037, Signal::undo } }, 1.0f },
        Gesture{ "OverdubThenReset", { { 60013, Signal::overdubPress }, { 70037, Signal::reset } }, 1.0f },
        Gesture{ "OverdubUndoRedo",
                 { { 60013, Signal::overdubPress }, { 70037, Signal::undo }, { 80051, Signal::redo } },
                 1.0f },
        Gesture{ "OverdubResetRedo",
                 { { 60013, Signal::overdubPress }, { 70037, Signal::reset }, { 80051, Signal::redo } },
                 1.0f },
        Gesture{ "OverdubThenRetrigAfterTheFirstPass",
                 { { 60013, Signal::overdubPress }, { 130037, Signal::retrig } },
                 1.0f },
        Gesture{ "OverdubThenRetrigAfterTheFirstPassAtFeedbackOneHalf",
                 { { 60013, Signal::overdubPress }, { 130037, Signal::retrig } },
                 0.5f },
        Gesture{ "MultiplyOverdubMultiplyAtFeedbackOneHalf",
                 { { 60013, Signal::multiplyPress },
                   { 70019, Signal::overdubPress },
                   { 150011, Signal::multiplyPress } },
                 0.5f },
        Gesture{ "ResetThenRedoOneSampleLater", { { 60013, Signal::reset }, { 60014, Signal::redo } }, 1.0f },
        Gesture{ "OverdubThenUndoTenSamplesLater",
                 { { 60013, Signal::overdubPress }, { 60023, Signal::undo } },
                 1.0f },
        Gesture{
            "UndoThenRedoThirtySamplesLater", { { 60013, Signal::undo }, { 60043, Signal::redo } }, 1.0f },
        Gesture{
            "UndoAndRecordOnOneSample", { { 60013, Signal::undo }, { 60013, Signal::recordPress } }, 1.0f },
        Gesture{
            "ResetAndRecordOnOneSample", { { 60013, Signal::reset }, { 60013, Signal::recordPress } }, 1.0f },
        Gesture{
            "OverdubAndUndoThenRecordOnOneSample",
            { { 60013, Signal::overdubPress }, { 110000, Signal::undo }, { 110000, Signal::recordPress } },
            1.0f },
        Gesture{ "FeedbackStepWhileOverdubbing", { { 60013, Signal::overdubPress } }, 1.0f, 70000 },
        Gesture{
            "RetrigWithinARetrigsCrossfade", { { 60013, Signal::retrig }, { 60060, Signal::retrig } }, 1.0f },
        Gesture{ "RetrigWithinTheCrossfadeOfARetrigThatEndedAnOverdub",
                 { { 50011, Signal::overdubPress }, { 100000, Signal::retrig }, { 100050, Signal::retrig } },
                 1.0f }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
