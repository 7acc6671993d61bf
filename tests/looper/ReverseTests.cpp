/*
 * Two table-driven tests of a loop that turns round while it is worked on. The first feeds one
 * input to an engine and to a tape model, sample by sample, and wants equal outputs: the model
 * takes the steps as they are, while the engine takes trigger events made from them and turns
 * through its reverse flag. The second plays scripted presses and turns at real fade times,
 * collects the whole output and searches it for clicks. Both also check whether the loop ran
 * backwards, so a turn that never came does not go unnoticed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "../support/TapeModel.h"
#include "Clicks.h"
#include "Scenario.h"

using scenario::Event;
using scenario::Signal;

// What is heard when the loop plays backwards, against the tape model (tests/support), bit for
// bit with instant fades.
namespace
{
using tape::Action;
using tape::Step;
using tape::Way;

struct Case
{
    std::string gesture;
    Way way;
    bool hold;
    long loop; // shorter or longer than half the longest loop, so that layers wrap round the store
};

// Half of this is 1500, so the loops of 700 and 1900 samples in allCases lie on either side of it.
constexpr unsigned long longest = 3000;

/** The presses and releases of the steps in the trigger mode: a second step of record, overdub
    or multiply is a second press in toggle mode and the release in hold mode. */
std::vector<Event> eventsFor (const std::vector<Step>& steps, bool hold)
{
    std::vector<Event> events;
    // One flag each for record, overdub and multiply, true between an operation's first step and
    // its second.
    bool held[3] = {};

    for (const auto& step : steps)
    {
        const auto pressOrRelease = [&] (int op, Signal press, Signal release)
        {
            // The flag is read before it is turned. Two record steps at 0 and 700 give recordPress
            // and recordRelease in hold mode, but recordPress twice in toggle mode, where the flag
            // has no say.
            events.push_back ({ step.sample, hold && held[op] ? release : press });
            held[op] = !held[op];
        };

        switch (step.action)
        {
            case Action::record:
                pressOrRelease (0, Signal::recordPress, Signal::recordRelease);
                break;
            case Action::overdub:
                pressOrRelease (1, Signal::overdubPress, Signal::overdubRelease);
                break;
            case Action::multiply:
                pressOrRelease (2, Signal::multiplyPress, Signal::multiplyRelease);
                break;
            case Action::undo:
                events.push_back ({ step.sample, Signal::undo });
                break;
            case Action::redo:
                events.push_back ({ step.sample, Signal::redo });
                break;
            case Action::retrig:
                events.push_back ({ step.sample, Signal::retrig });
                break;
            case Action::reset:
                events.push_back ({ step.sample, Signal::reset });
                break;
            // No event comes of these two. The test turns engine.reverse itself when it meets a
            // flip step, and a Signal::flip here would turn it back on the same sample.
            case Action::flip:
            case Action::mute:
                break;
        }
    }

    return events;
}

// GoogleTest accepts only letters, digits and underscores in these names, and no name twice, so
// all four fields go in and spaces become underscores: the turning, held "undo and redo" at 1900
// gives undo_and_redo_turning_hold_1900.
std::string nameOf (const ::testing::TestParamInfo<Case>& info)
{
    const auto& c = info.param;

    std::string name = c.gesture + " " +
                       (c.way == Way::forwards    ? "forwards"
                        : c.way == Way::backwards ? "backwards"
                                                  : "turning") +
                       (c.hold ? " hold " : " toggle ") + std::to_string (c.loop);

    for (auto& ch : name)
        if (ch == ' ')
            ch = '_';

    return name;
}

// The full product of 6 gestures, 3 ways, 2 trigger modes and 2 loop lengths, 72 cases; a further
// gesture adds 12.
std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (const char* gesture : { "overdub", "multiply", "undo and redo", "retrig", "reset", "record" })
        for (auto way : { Way::forwards, Way::backwards, Way::turning })
            for (bool hold : { false, true })
                for (long loop : { 700l, 1900l })
                    cases.push_back ({ gesture, way, hold, loop });

    return cases;
}

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of Case.
// The index 0 is a filler that nameOf does not read.
void PrintTo (const Case& c, std::ostream* out)
{
    *out << nameOf ({ c, 0 });
}

class ReverseTable : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (ReverseTable, WhatIsHeardIsTheTapeModels)
{
    const auto& c = GetParam();
    long end = 0;
    const auto steps = tape::gestureSteps (c.gesture, c.way, c.loop, end);
    const auto events = eventsFor (steps, c.hold);

    looper::Engine engine (longest, 5);
    scenario::setTriggerMode (engine, c.hold);
    scenario::setFadeTimes (engine, 0.0f);
    // This must equal the model's feedback below, or the two would scale their layers differently.
    engine.feedback = 0.5f;
    tape::TapeModel model (0.5f);

    // Every input sample distinct, so that the output shows which one is played where.
    const auto input = [] (long sample) { return static_cast<float> (sample % 100003 + 1); };
    // Counts samples, not turns: those on which the engine ran backwards and was heard. The input
    // runs from 1 to 100003 and is never zero, so a recorded sample is not mistaken for silence.
    long turnsHeard = 0;

    for (long sample = 0; sample < end; ++sample)
    {
        scenario::clearTriggers (engine);
        std::vector<Action> actions;

        for (const auto& step : steps)
            if (step.sample == sample)
            {
                actions.push_back (step.action);

                // The flag stays set between samples and clearTriggers does not touch it, so it is
                // turned just once per flip step.
                if (step.action == Action::flip)
                    engine.reverse = !engine.reverse;
            }

        for (const auto& event : events)
            if (event.sample == sample)
                scenario::apply (engine, event.signal);

        const float expected = model.process (input (sample), actions);
        const float actual = engine.process (scenario::dt, input (sample));
        // Ends the case at the first sample that differs, rather than reporting each one after it.
        ASSERT_EQ (actual, expected) << "sample " << sample;
        turnsHeard += engine.reversed && actual != 0.0f ? 1 : 0;
    }

    // The loop was heard backwards where it was turned; a multiplication backwards is refused,
    // every press of it.
    EXPECT_EQ (turnsHeard > 0, c.way != Way::forwards);
    // In toggle mode both multiply steps are presses, so 2 are refused; in hold mode the second is
    // a release, which leaves 1. With the loop forwards or turning, none may be refused.
    const auto refusals = c.gesture == "multiply" && c.way == Way::backwards ? (c.hold ? 1u : 2u) : 0u;
    EXPECT_EQ (engine.refusedMultiplies, refusals);
}

INSTANTIATE_TEST_SUITE_P (DirectionByOperation, ReverseTable, ::testing::ValuesIn (allCases()), nameOf);

namespace
{
struct TurnGesture
{
    // Used unchanged as the end of the test's name, so it needs letters and digits only and must
    // differ from row to row.
    const char* name;
    std::vector<Event> presses; // after the loop recorded with presses at 1013 and 47744
    float feedback = 1.0f;
};

class ClickFreeTurn : public ::testing::TestWithParam<TurnGesture>
{
};
} // namespace

// Every turn is heard through the 2.5 ms crossfade, whatever the layers are doing, and what an
// overdub lays down across a turn meets without a step when the loop comes round to it again.
TEST_P (ClickFreeTurn, PlaysWithoutAClickAtEveryPhase)
{
    const auto& gesture = GetParam();
    std::vector<Event> events{ { 1013, Signal::recordPress }, { 47744, Signal::recordPress } };
    events.insert (events.end(), gesture.presses.begin(), gesture.presses.end());
    // Starts at the close, so the order of a row's presses does not matter. The run goes on 100000
    // samples past the last one, a little over two passes of the 46731-sample loop.
    long last = 47744;

    for (const auto& event : gesture.presses)
        last = std::max (last, event.sample);

    // Another phase puts the turns at other points of the wave, where a step hidden at one phase
    // can show.
    for (double phase : { 0.0, 1.1, 2.3 })
    {
        looper::Engine engine (1440000, 5);
        scenario::setTriggerMode (engine, false);
        scenario::setFadeTimes (engine, scenario::fadeSeconds);
        engine.feedback = gesture.feedback;
        // Counts chunks of 16 samples that end with the loop backwards, so a backwards stretch of
        // 16 samples or more is bound to be seen.
        long backwards = 0;
        std::vector<float> output;

        // Long enough to hear twice over what was written across the turns.
        for (long from = 0; from < last + 100000; from += 16)
        {
            // The ranges are half open, so an event on a boundary is applied once: the press at
            // 47744, which is 2984 * 16, belongs to the chunk it begins. The output keeps sample n
            // at index n.
            scenario::play (engine, events, from, from + 16, clicks::sineInput (phase), output);
            backwards += engine.reversed ? 1 : 0;
        }

        const auto click = clicks::firstClick (output);
        EXPECT_EQ (click.sample, -1) << "phase " << phase << ": a step of " << click.step << " (at most "
                                     << click.bound << " is smooth)";
        // Without this a gesture whose turn never took hold would pass as free of clicks.
        EXPECT_GT (backwards, 0) << "the loop never played backwards";
    }
}

// The rows depend on the record presses in the test body and on the 120-sample crossfade. The loop
// is 47744 - 1013 = 46731 samples long, so AtTheLoopsSeam turns at 47744 + 46731 = 94475 and again
// a loop later at 141206. ThenARetrigWithinItsCrossfade presses 47 samples after its turn, inside
// the 120. Moving the record presses means moving these too.
INSTANTIATE_TEST_SUITE_P (
    Table, ClickFreeTurn,
    ::testing::Values (
        TurnGesture{ "WhilePlaying", { { 60013, Signal::flip }, { 80029, Signal::flip } } },
        TurnGesture{ "AtTheLoopsSeam", { { 94475, Signal::flip }, { 141206, Signal::flip } } },
        TurnGesture{
            "WhileOverdubbing",
            { { 50011, Signal::overdubPress }, { 100037, Signal::flip }, { 120000, Signal::flip } } },
        TurnGesture{ "WhileOverdubbingAtFeedbackOneHalf",
                     { { 50011, Signal::overdubPress }, { 100037, Signal::flip }, { 120000, Signal::flip } },
                     0.5f },
        TurnGesture{ "DuringAnOverdubsFirstPass",
                     { { 60013, Signal::overdubPress }, { 70037, Signal::flip }, { 80051, Signal::flip } } },
        TurnGesture{ "DuringAFirstPassWhileItIsNotOverdubbed",
                     { { 60013, Signal::overdubPress },
                       { 65000, Signal::overdubPress },
                       { 70037, Signal::flip },
                       { 80051, Signal::flip } } },
        TurnGesture{
            "DuringARecordingThatClosesBackwards",
            { { 60013, Signal::recordPress }, { 70000, Signal::flip }, { 90000, Signal::recordPress } } },
        TurnGesture{
            "WithinTheCaptureFadeOfAClose",
            { { 60013, Signal::recordPress }, { 90000, Signal::recordPress }, { 90050, Signal::flip } } },
        TurnGesture{ "RightAfterARetrig", { { 60013, Signal::retrig }, { 60060, Signal::flip } } },
        TurnGesture{ "AndARetrigOnOneSample", { { 60013, Signal::retrig }, { 60013, Signal::flip } } },
        TurnGesture{ "TwiceWithinOneMillisecond", { { 60013, Signal::flip }, { 60061, Signal::flip } } },
        TurnGesture{ "ThenARetrigWithinItsCrossfade",
                     { { 60013, Signal::flip }, { 60060, Signal::retrig } } },
        TurnGesture{
            "ThenARetrigWithinItsCrossfadeWhileOverdubbing",
            { { 50011, Signal::overdubPress }, { 100037, Signal::flip }, { 100080, Signal::retrig } } },
        TurnGesture{
            "DuringAnUndo",
            { { 50011, Signal::overdubPress }, { 100000, Signal::undo }, { 100050, Signal::flip } } },
        TurnGesture{
            "DuringAnOverdubsFadeOut",
            { { 50011, Signal::overdubPress }, { 100000, Signal::overdubPress }, { 100050, Signal::flip } } },
        TurnGesture{ "WhileMultiplyingWaitsForTheClose",
                     { { 60013, Signal::multiplyPress },
                       { 70000, Signal::flip },
                       { 100000, Signal::multiplyPress } } },
        TurnGesture{ "ThenARetrigBackwards", { { 60013, Signal::flip }, { 80000, Signal::retrig } } },
        TurnGesture{ "ThenAnOverdubBackwardsAcrossTheSeamThenForwards",
                     { { 60013, Signal::flip },
                       { 80000, Signal::overdubPress },
                       { 140000, Signal::overdubPress },
                       { 150000, Signal::flip } } },
        TurnGesture{ "ThenUndoAndRedoBackwards",
                     { { 50011, Signal::overdubPress },
                       { 100000, Signal::overdubPress },
                       { 110000, Signal::flip },
                       { 120000, Signal::undo },
                       { 130000, Signal::redo } } },
        TurnGesture{ "ThenAResetAndANewLoopBackwards",
                     { { 60013, Signal::flip },
                       { 70000, Signal::reset },
                       { 80000, Signal::recordPress },
                       { 110000, Signal::recordPress } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
