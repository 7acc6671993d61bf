#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Clicks.h"
#include "Scenario.h"

using scenario::Event;
using scenario::Signal;

// What is heard when the loop plays backwards, against a model of a tape loop: layers of
// samples in the order the loop plays them forwards, each with a head that steps one way or the
// other on every sample. With instant fades every change is exact, so the engine must give the
// model's samples bit for bit.
namespace
{
/** The performer's actions; the test turns them into presses and releases for the trigger mode. */
enum class Action
{
    record,   // start a recording, or close one
    overdub,  // start an overdub layer, or stop overdubbing
    multiply, // start a multiplication, or close one
    undo,
    redo,
    retrig,
    reset,
    flip // the owner flips the direction
};

struct Step
{
    long sample;
    Action action;
};

class TapeModel
{
public:
    explicit TapeModel (float feedbackToUse) : feedback (feedbackToUse) {}

    float process (float x, const std::vector<Action>& actions)
    {
        for (auto action : actions)
            if (action == Action::flip)
                wanted = !wanted;

        // A turn waits for a multiplication to close.
        if (wanted != reversed && mode != Mode::multiplying)
            reversed = wanted;

        for (auto action : actions)
            act (action);

        float heard = 0.0f;

        for (std::size_t k = 0; k < layers.size(); ++k)
        {
            auto& layer = layers[k];
            const auto sample = stepAndPlay (layer, k, x);

            if (!empty && static_cast<int> (k) == current && mode != Mode::recording)
                heard = sample;
        }

        if (mode == Mode::recording)
            capture.push_back (x);

        return heard;
    }

private:
    enum class Mode
    {
        playing,
        recording,
        overdubbing,
        multiplying
    };

    struct Layer
    {
        std::vector<float> samples; // in the order the loop plays them forwards from its start
        long head = 0;              // the sample played last
        std::vector<bool> copied;   // an overdub's first pass: what its head has reached
        bool copying = false;
        long source = -1; // a multiplication's
    };

    long length (const Layer& layer) const { return static_cast<long> (layer.samples.size()); }

    /** Stands the head where its next step reaches the loop's start, or backwards its end. */
    void standBeforeStart (Layer& layer) const { layer.head = reversed ? 0 : length (layer) - 1; }

    float stepAndPlay (Layer& layer, std::size_t k, float x)
    {
        const bool multiplying = mode == Mode::multiplying && static_cast<int> (k) == current;

        if (multiplying)
        {
            // It lays down the source as the source plays it, after the source's own step.
            const auto& source = layers[static_cast<std::size_t> (layer.source)];
            layer.samples.push_back (source.samples[static_cast<std::size_t> (source.head)]);
            layer.head = length (layer) - 1;
            return layer.samples.back();
        }

        const auto n = length (layer);
        layer.head = reversed ? (layer.head + n - 1) % n : (layer.head + 1) % n;

        if (layer.copying)
        {
            if (std::all_of (layer.copied.begin(), layer.copied.end(), [] (bool c) { return c; }))
                layer.copying = false;
            else
                layer.copied[static_cast<std::size_t> (layer.head)] = true;
        }

        auto& sample = layer.samples[static_cast<std::size_t> (layer.head)];
        const float played = sample;

        if (mode == Mode::overdubbing && static_cast<int> (k) == current)
        {
            const float g = 1.0f - (1.0f - feedback * 1.0f);
            sample = g * played + 1.0f * x;
        }

        return played;
    }

    void closeRecording()
    {
        newLayer();
        layers.back().samples = capture;
        standBeforeStart (layers.back());
        capture.clear();
        mode = Mode::playing;
    }

    void newLayer()
    {
        // A new layer discards what redo could bring back.
        if (!layers.empty())
            layers.resize (static_cast<std::size_t> (current) + 1);

        layers.emplace_back();
        current = static_cast<int> (layers.size()) - 1;
        empty = false;
    }

    void act (Action action)
    {
        switch (action)
        {
            case Action::record:
                if (mode == Mode::recording)
                    closeRecording();
                else
                    mode = Mode::recording;
                break;

            case Action::overdub:
                if (mode == Mode::overdubbing)
                {
                    mode = Mode::playing;
                }
                else
                {
                    if (mode == Mode::recording)
                        closeRecording();

                    // A copy of the heard layer, whose head it keeps; the engine's first pass
                    // copies it element by element, which comes to the same while the source
                    // plays on unchanged.
                    auto copy = layers[static_cast<std::size_t> (current)];
                    copy.copied.assign (copy.samples.size(), false);
                    copy.copying = true;
                    newLayer();
                    layers.back() = copy;
                    mode = Mode::overdubbing;
                }
                break;

            case Action::multiply:
                if (mode == Mode::multiplying)
                {
                    // It closes forwards: the next sample plays its start.
                    mode = Mode::playing;
                    auto& layer = layers[static_cast<std::size_t> (current)];
                    layer.head = length (layer) - 1;
                }
                else if (!reversed && !wanted)
                {
                    const auto source = current;
                    newLayer();
                    layers.back().source = source;
                    mode = Mode::multiplying;
                }
                break;

            case Action::undo:
                if (mode == Mode::overdubbing)
                    mode = Mode::playing;

                if (!empty && current == 0)
                    empty = true;
                else if (!empty)
                    --current;
                break;

            case Action::redo:
                if (empty)
                    empty = false;
                else if (current + 1 < static_cast<int> (layers.size()))
                    ++current;
                break;

            case Action::retrig:
                if (mode == Mode::overdubbing)
                    mode = Mode::playing;

                // A first pass still copying is not restarted.
                for (auto& layer : layers)
                    if (!layer.copying)
                        standBeforeStart (layer);
                break;

            case Action::reset:
                if (mode == Mode::overdubbing)
                    mode = Mode::playing;

                empty = true;
                break;

            case Action::flip:
                break;
        }
    }

    std::vector<Layer> layers;
    std::vector<float> capture;
    int current = -1;
    bool empty = true;
    bool reversed = false;
    bool wanted = false;
    Mode mode = Mode::playing;
    float feedback;
};
} // namespace

namespace
{
enum class Way
{
    forwards,  // the loop plays forwards throughout
    backwards, // it turns before the gesture and stays so
    turning    // it turns in the middle of the gesture and back again later
};

struct Case
{
    std::string gesture;
    Way way;
    bool hold;
    long loop; // shorter or longer than half the longest loop, so that layers wrap round the store
};

constexpr unsigned long longest = 3000;

/** The gesture's steps, begun shortly before the loop comes round to its seam. */
std::vector<Step> stepsFor (const Case& c, long& end)
{
    const long n = c.loop;
    std::vector<Step> steps{ { 0, Action::record }, { n, Action::record } };
    long t = 2 * n - 37; // 37 samples before the seam forwards

    if (c.way == Way::backwards)
    {
        // Turned a third into the loop, the head reaches the loop's start (the seam backwards)
        // a third of a loop later.
        steps.push_back ({ n + n / 3, Action::flip });
        t = n + 2 * (n / 3) - 40;
    }

    const auto at = [&] (long offset, Action action) { steps.push_back ({ t + offset, action }); };

    if (c.gesture == "overdub")
    {
        at (0, Action::overdub);
        at (3 * n / 2, Action::overdub);
    }
    else if (c.gesture == "multiply")
    {
        at (0, Action::multiply);
        at (3 * n / 2, Action::multiply);
    }
    else if (c.gesture == "undo and redo")
    {
        at (0, Action::overdub);
        at (n + 10, Action::overdub);
        at (5 * n / 4, Action::undo);
        at (7 * n / 4, Action::redo);
        at (2 * n + 5, Action::undo);
    }
    else if (c.gesture == "retrig")
    {
        at (0, Action::overdub);
        at (n / 3, Action::retrig); // during the first pass, which it leaves running
        at (3 * n / 2, Action::retrig);
        at (2 * n + 13, Action::retrig);
    }
    else if (c.gesture == "reset")
    {
        at (0, Action::overdub);
        at (n / 2, Action::overdub);
        at (3 * n / 4, Action::reset);
        at (n + 3, Action::redo);
    }
    else if (c.gesture == "record")
    {
        at (0, Action::record);
        at (2 * n / 3, Action::record);
    }

    if (c.way == Way::turning)
    {
        at (n / 2 + 3, Action::flip);
        at (3 * n / 2 + 7, Action::flip);
    }

    end = t + 4 * n;
    return steps;
}

/** The presses and releases of the steps in the trigger mode: a second step of record, overdub
    or multiply is a second press in toggle mode and the release in hold mode. */
std::vector<Event> eventsFor (const std::vector<Step>& steps, bool hold)
{
    std::vector<Event> events;
    bool held[3] = {};

    for (const auto& step : steps)
    {
        const auto pressOrRelease = [&] (int op, Signal press, Signal release)
        {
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
            case Action::flip:
                break;
        }
    }

    return events;
}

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
    const auto steps = stepsFor (c, end);
    const auto events = eventsFor (steps, c.hold);

    looper::Engine engine (longest, 5);
    scenario::setTriggerMode (engine, c.hold);
    scenario::setFadeTimes (engine, 0.0f);
    engine.feedback = 0.5f;
    TapeModel model (0.5f);

    // Every input sample distinct, so that the output shows which one is played where.
    const auto input = [] (long sample) { return static_cast<float> (sample % 100003 + 1); };
    long turnsHeard = 0;

    for (long sample = 0; sample < end; ++sample)
    {
        scenario::clearTriggers (engine);
        std::vector<Action> actions;

        for (const auto& step : steps)
            if (step.sample == sample)
            {
                actions.push_back (step.action);

                if (step.action == Action::flip)
                    engine.reverse = !engine.reverse;
            }

        for (const auto& event : events)
            if (event.sample == sample)
                scenario::apply (engine, event.signal);

        const float expected = model.process (input (sample), actions);
        const float actual = engine.process (scenario::dt, input (sample));
        ASSERT_EQ (actual, expected) << "sample " << sample;
        turnsHeard += engine.reversed && actual != 0.0f ? 1 : 0;
    }

    // The loop was heard backwards where it was turned; a multiplication backwards is refused,
    // every press of it.
    EXPECT_EQ (turnsHeard > 0, c.way != Way::forwards);
    const auto refusals = c.gesture == "multiply" && c.way == Way::backwards ? (c.hold ? 1u : 2u) : 0u;
    EXPECT_EQ (engine.refusedMultiplies, refusals);
}

INSTANTIATE_TEST_SUITE_P (DirectionByOperation, ReverseTable, ::testing::ValuesIn (allCases()), nameOf);

namespace
{
struct TurnGesture
{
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
    long last = 47744;

    for (const auto& event : gesture.presses)
        last = std::max (last, event.sample);

    for (double phase : { 0.0, 1.1, 2.3 })
    {
        looper::Engine engine (1440000, 5);
        scenario::setTriggerMode (engine, false);
        scenario::setFadeTimes (engine, scenario::fadeSeconds);
        engine.feedback = gesture.feedback;
        long backwards = 0;
        std::vector<float> output;

        // Long enough to hear twice over what was written across the turns.
        for (long from = 0; from < last + 100000; from += 16)
        {
            scenario::play (engine, events, from, from + 16, clicks::sineInput (phase), output);
            backwards += engine.reversed ? 1 : 0;
        }

        const auto click = clicks::firstClick (output);
        EXPECT_EQ (click.sample, -1) << "phase " << phase << ": a step of " << click.step << " (at most "
                                     << click.bound << " is smooth)";
        EXPECT_GT (backwards, 0) << "the loop never played backwards";
    }
}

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
