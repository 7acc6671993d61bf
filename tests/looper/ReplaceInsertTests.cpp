#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Clicks.h"
#include "Scenario.h"

using scenario::Event;
using scenario::Signal;

// Replace, substitute and insert against a model of a tape loop: layers of samples in the order
// the loop plays them forwards from its musical start, each with a head that steps on every
// sample. With instant fades every punch is exact, so the engine must give the model's samples
// bit for bit: what is heard while the operation runs, what it leaves, what undo and redo bring
// back, and where the loop's musical start lies after it (a retrig restarts there).
namespace
{
/** The performer's actions; the test turns them into presses and releases for the trigger mode. */
enum class Action
{
    record,
    replace,
    substitute,
    insert,
    undo,
    redo,
    retrig,
    flip
};

struct Step
{
    long sample;
    Action action;
};

class PunchModel
{
public:
    PunchModel (long longestLoop, bool holdMode) : longest (longestLoop), hold (holdMode) {}

    float process (float x, const std::vector<Action>& actions)
    {
        // The engine's order: the direction, the history, the capacity, then the layer's rows.
        for (auto action : actions)
            if (action == Action::flip)
                reversed = !reversed;

        for (auto action : actions)
            if (action == Action::undo || action == Action::redo)
                history (action);

        // Every layer restarts from its musical start (backwards, from the sample before it).
        for (auto action : actions)
            if (action == Action::retrig)
                for (auto& layer : layers)
                    layer.head = reversed ? 0 : length (layer) - 1;

        if (mode == Mode::inserting &&
            static_cast<long> (capture.size()) + length (layers[source]) >= longest)
            finishInsertion();

        for (auto action : actions)
            if (action != Action::undo && action != Action::redo && action != Action::flip &&
                action != Action::retrig)
            {
                // In hold mode every second step of an operation is its release, which only ends it.
                auto& held = heldNow[static_cast<std::size_t> (action)];
                const bool release = hold && held;
                held = !held;

                if (!release || running (action))
                    act (action);
            }

        float heard = 0.0f;

        for (std::size_t k = 0; k < layers.size(); ++k)
        {
            auto& layer = layers[k];
            const auto n = length (layer);
            layer.head = reversed ? (layer.head + n - 1) % n : (layer.head + 1) % n;
            auto& sample = layer.samples[static_cast<std::size_t> (layer.head)];
            const float played = sample;
            const bool punched = static_cast<int> (k) == current && mode == Mode::punching;

            if (punched)
                sample = x;

            if (!empty && static_cast<int> (k) == current && mode != Mode::recording &&
                mode != Mode::inserting && !(punched && muted))
                heard = played;
        }

        if (mode == Mode::recording || mode == Mode::inserting)
            capture.push_back (x);

        return heard;
    }

    long refusals = 0;

private:
    enum class Mode
    {
        playing,
        recording,
        punching, // replacing or substituting
        inserting
    };

    struct Layer
    {
        std::vector<float> samples;
        long head = 0; // the sample played last
    };

    static long length (const Layer& layer) { return static_cast<long> (layer.samples.size()); }

    void newLayer (Layer layer)
    {
        // A new layer discards what redo could bring back.
        if (!layers.empty())
            layers.resize (static_cast<std::size_t> (current) + 1);

        layers.push_back (std::move (layer));
        current = static_cast<int> (layers.size()) - 1;
        empty = false;
    }

    void finishInsertion()
    {
        // The loop opens after the element the source played last before the insertion.
        auto layer = layers[source];
        const auto at = layer.samples.begin() + insertionPoint + 1;
        layer.samples.insert (at, capture.begin(), capture.end());
        layer.head = insertionPoint + static_cast<long> (capture.size());
        capture.clear();
        mode = Mode::playing;
        newLayer (layer);
    }

    bool running (Action action) const
    {
        switch (action)
        {
            case Action::record:
                return mode == Mode::recording;
            case Action::replace:
                return mode == Mode::punching && muted;
            case Action::substitute:
                return mode == Mode::punching && !muted;
            case Action::insert:
                return mode == Mode::inserting;
            default:
                return false;
        }
    }

    void history (Action action)
    {
        // An undo ends what is going on first.
        if (action == Action::undo && !empty)
        {
            if (mode == Mode::inserting)
                finishInsertion();

            if (mode == Mode::punching)
                mode = Mode::playing;
        }

        if (action == Action::undo)
        {
            if (!empty && current == 0)
                empty = true;
            else if (!empty)
                --current;
        }
        else if (empty)
        {
            empty = false;
        }
        else if (current + 1 < static_cast<int> (layers.size()))
        {
            ++current;
        }
    }

    void act (Action action)
    {
        switch (action)
        {
            case Action::record:
                if (mode == Mode::recording)
                {
                    Layer layer;
                    layer.samples = capture;
                    layer.head = length (layer) - 1;
                    capture.clear();
                    mode = Mode::playing;
                    newLayer (layer);
                }
                else
                {
                    mode = Mode::recording;
                }
                break;

            case Action::replace:
            case Action::substitute:
            {
                const bool mutes = action == Action::replace;

                if (mode == Mode::punching && muted == mutes)
                {
                    mode = Mode::playing;
                    break;
                }

                if (mode == Mode::inserting)
                    finishInsertion();

                // A copy of the heard layer, whose head it keeps; it takes the input from here on.
                newLayer (layers[static_cast<std::size_t> (current)]);
                mode = Mode::punching;
                muted = mutes;
                break;
            }

            case Action::insert:
                if (mode == Mode::inserting)
                {
                    finishInsertion();
                }
                else if (reversed || length (layers[static_cast<std::size_t> (current)]) >= longest)
                {
                    ++refusals;
                }
                else
                {
                    if (mode == Mode::punching)
                        mode = Mode::playing;

                    source = static_cast<std::size_t> (current);
                    insertionPoint = layers[source].head;
                    mode = Mode::inserting;
                }
                break;

            case Action::undo:
            case Action::redo:
            case Action::retrig:
            case Action::flip:
                break;
        }
    }

    const long longest;
    const bool hold;
    bool heldNow[4] = {};
    std::vector<Layer> layers;
    std::vector<float> capture;
    int current = -1;
    bool empty = true;
    bool reversed = false;
    Mode mode = Mode::playing;
    bool muted = false;
    std::size_t source = 0;
    long insertionPoint = 0;
};

enum class Place
{
    middle,     // a quarter of the loop, begun a third into it
    acrossSeam, // half the loop, begun shortly before the loop comes round
    wholeLoop   // one and a half loops: past a whole pass (an insertion that long meets the capacity)
};

struct Case
{
    Action operation;
    Place place;
    bool backwards; // the loop turned before the gesture
    bool hold;
    long loop; // shorter or longer than half the longest loop, so that layers wrap round the store
};

constexpr long longest = 3000;

/** The gesture's steps, with undo and redo after it, and the sample the performance ends on. */
std::vector<Step> stepsFor (const Case& c, long& end)
{
    const long n = c.loop;
    std::vector<Step> steps{ { 0, Action::record }, { n, Action::record } };

    if (c.backwards)
        steps.push_back ({ n + n / 3, Action::flip });

    // Forwards the seam comes at 2n, backwards (from n + n/3 on) at n + 2n/3.
    const long seam = c.backwards ? n + 2 * (n / 3) : 2 * n;
    long from = 0;
    long duration = 0;

    switch (c.place)
    {
        case Place::middle:
            from = seam + n / 3;
            duration = n / 4;
            break;
        case Place::acrossSeam:
            from = seam - 37;
            duration = n / 2;
            break;
        case Place::wholeLoop:
            from = seam + n / 5;
            duration = 3 * n / 2;
            break;
    }

    steps.push_back ({ from, c.operation });
    steps.push_back ({ from + duration, c.operation });

    const long after = from + duration + 2 * n + 3100; // past any insertion's whole copy
    steps.push_back ({ after, Action::undo });
    steps.push_back ({ after + n / 2 + 11, Action::redo });
    steps.push_back ({ after + n + 29, Action::retrig });
    end = after + 3 * n + 6100;
    return steps;
}

/** Presses and releases: a second step of an operation is a second press in toggle mode and the
    release in hold mode. */
std::vector<Event> eventsFor (const std::vector<Step>& steps, bool hold)
{
    std::vector<Event> events;
    bool held[4] = {};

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
            case Action::replace:
                pressOrRelease (1, Signal::replacePress, Signal::replaceRelease);
                break;
            case Action::substitute:
                pressOrRelease (2, Signal::substitutePress, Signal::substituteRelease);
                break;
            case Action::insert:
                pressOrRelease (3, Signal::insertPress, Signal::insertRelease);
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
            case Action::flip:
                events.push_back ({ step.sample, Signal::flip });
                break;
        }
    }

    return events;
}

const char* nameOf (Action action)
{
    return action == Action::replace ? "replace" : action == Action::substitute ? "substitute" : "insert";
}

std::string nameOf (const Case& c)
{
    std::string name = std::string (nameOf (c.operation)) +
                       (c.place == Place::middle       ? "_middle"
                        : c.place == Place::acrossSeam ? "_acrossTheSeam"
                                                       : "_wholeLoop") +
                       (c.backwards ? "_backwards" : "_forwards") + (c.hold ? "_hold_" : "_toggle_") +
                       std::to_string (c.loop);
    return name;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (auto operation : { Action::replace, Action::substitute, Action::insert })
        for (auto place : { Place::middle, Place::acrossSeam, Place::wholeLoop })
            for (bool backwards : { false, true })
                for (bool hold : { false, true })
                    for (long loop : { 700l, 1900l })
                        cases.push_back ({ operation, place, backwards, hold, loop });

    return cases;
}

void PrintTo (const Case& c, std::ostream* out)
{
    *out << nameOf (c);
}

class PunchTable : public ::testing::TestWithParam<Case>
{
};
} // namespace

TEST_P (PunchTable, WhatIsHeardIsTheTapeModels)
{
    const auto& c = GetParam();
    long end = 0;
    const auto steps = stepsFor (c, end);
    const auto events = eventsFor (steps, c.hold);

    looper::Engine engine (longest, 5);
    scenario::setTriggerMode (engine, c.hold);
    scenario::setFadeTimes (engine, 0.0f);
    // What replaces keeps nothing of what was there, whatever the feedback.
    engine.feedback = 0.5f;
    PunchModel model (longest, c.hold);

    // Every input sample distinct, so that the output shows which one is played where.
    const auto input = [] (long sample) { return static_cast<float> (sample % 100003 + 1); };
    long changed = 0; // samples on which the loop plays what the operation put there

    for (long sample = 0; sample < end; ++sample)
    {
        scenario::clearTriggers (engine);
        std::vector<Action> actions;

        for (const auto& step : steps)
            if (step.sample == sample)
                actions.push_back (step.action);

        for (const auto& event : events)
            if (event.sample == sample)
                scenario::apply (engine, event.signal);

        const float expected = model.process (input (sample), actions);
        const float actual = engine.process (scenario::dt, input (sample));
        ASSERT_EQ (actual, expected) << "sample " << sample;
        changed += actual > static_cast<float> (2 * c.loop) ? 1 : 0;
    }

    // An insertion backwards is refused, every press of it; everything else leaves a loop that
    // plays what was put in.
    const bool refused = c.operation == Action::insert && c.backwards;
    EXPECT_EQ (changed > 0, !refused);
    EXPECT_EQ (static_cast<long> (engine.refusedInserts), model.refusals);
    EXPECT_EQ (model.refusals > 0, refused || (c.operation == Action::insert && c.place == Place::wholeLoop &&
                                               c.loop > longest / 2 && !c.hold));
}

INSTANTIATE_TEST_SUITE_P (OperationByPlace, PunchTable, ::testing::ValuesIn (allCases()),
                          [] (const auto& testInfo) { return nameOf (testInfo.param); });

namespace
{
struct PunchGesture
{
    const char* name;
    std::vector<Event> presses; // after the loop recorded with presses at 1013 and 47744
    float feedback = 1.0f;
};

void PrintTo (const PunchGesture& gesture, std::ostream* out)
{
    *out << gesture.name;
}

class ClickFreePunch : public ::testing::TestWithParam<PunchGesture>
{
};

// The loop is 46731 samples long; it comes round at 94475, 141206, 187937...
constexpr long seamAt = 94475;
} // namespace

// Every punch-in and punch-out is heard through a 2.5 ms crossfade, and what each leaves in the
// loop meets what was there without a step when the loop comes round to it again.
TEST_P (ClickFreePunch, PlaysWithoutAClickAtEveryPhase)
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
        std::vector<float> output;

        // Long enough to hear twice over what the longest insertion leaves.
        for (long from = 0; from < last + 250000; from += 16)
            scenario::play (engine, events, from, from + 16, clicks::sineInput (phase), output);

        const auto click = clicks::firstClick (output);
        EXPECT_EQ (click.sample, -1) << "phase " << phase << ": a step of " << click.step << " at sample "
                                     << click.sample << " (at most " << click.bound << " is smooth)";
    }
}

INSTANTIATE_TEST_SUITE_P (
    Table, ClickFreePunch,
    ::testing::Values (
        PunchGesture{ "ReplaceInTheMiddle",
                      { { 60013, Signal::replacePress }, { 70037, Signal::replacePress } } },
        PunchGesture{ "ReplaceAcrossTheSeam",
                      { { seamAt - 1000, Signal::replacePress }, { seamAt + 2000, Signal::replacePress } } },
        PunchGesture{ "ReplaceShorterThanTheFade",
                      { { 60013, Signal::replacePress }, { 60073, Signal::replacePress } } },
        PunchGesture{ "ReplaceHeldPastAWholePass",
                      { { 60013, Signal::replacePress }, { 120000, Signal::replacePress } },
                      0.5f },
        PunchGesture{ "ReplaceThenUndoAndRedo",
                      { { 60013, Signal::replacePress },
                        { 70037, Signal::replacePress },
                        { 120000, Signal::undo },
                        { 130000, Signal::redo } } },
        PunchGesture{ "ReplaceEndedByUndoThenRedo",
                      { { 60013, Signal::replacePress }, { 70037, Signal::undo }, { 80051, Signal::redo } } },
        PunchGesture{ "ReplaceEndedByARetrigAfterTheFirstPass",
                      { { 60013, Signal::replacePress }, { 110037, Signal::retrig } } },
        PunchGesture{ "ReplaceEndedByAnOverdub",
                      { { 60013, Signal::replacePress },
                        { 70037, Signal::overdubPress },
                        { 80051, Signal::overdubPress } } },
        PunchGesture{ "ReplaceEndedByAMultiplication",
                      { { 60013, Signal::replacePress },
                        { 70037, Signal::multiplyPress },
                        { 150051, Signal::multiplyPress } } },
        PunchGesture{ "ReplaceEndedByARecording",
                      { { 60013, Signal::replacePress },
                        { 70037, Signal::recordPress },
                        { 100051, Signal::recordPress } } },
        PunchGesture{
            "ReplaceBackwards",
            { { 50011, Signal::flip }, { 60013, Signal::replacePress }, { 70037, Signal::replacePress } } },
        PunchGesture{ "ReplaceAcrossATurnAndBack",
                      { { 60013, Signal::replacePress },
                        { 65029, Signal::flip },
                        { 70037, Signal::replacePress },
                        { 100000, Signal::flip } } },
        PunchGesture{ "SubstituteInTheMiddle",
                      { { 60013, Signal::substitutePress }, { 70037, Signal::substitutePress } } },
        PunchGesture{
            "SubstituteAcrossTheSeam",
            { { seamAt - 1000, Signal::substitutePress }, { seamAt + 2000, Signal::substitutePress } } },
        PunchGesture{ "SubstituteShorterThanTheFade",
                      { { 60013, Signal::substitutePress }, { 60073, Signal::substitutePress } } },
        PunchGesture{ "SubstituteHeldPastAWholePass",
                      { { 60013, Signal::substitutePress }, { 120000, Signal::substitutePress } } },
        PunchGesture{ "SubstituteThenReplace",
                      { { 60013, Signal::substitutePress },
                        { 65029, Signal::replacePress },
                        { 70037, Signal::replacePress } } },
        PunchGesture{ "SubstituteBackwards",
                      { { 50011, Signal::flip },
                        { 60013, Signal::substitutePress },
                        { 70037, Signal::substitutePress } } },
        PunchGesture{ "InsertInTheMiddle",
                      { { 60013, Signal::insertPress }, { 70037, Signal::insertPress } } },
        PunchGesture{ "InsertAcrossTheSeam",
                      { { seamAt - 1000, Signal::insertPress }, { seamAt + 2000, Signal::insertPress } } },
        PunchGesture{ "InsertAtTheSeam",
                      { { seamAt, Signal::insertPress }, { seamAt + 3000, Signal::insertPress } } },
        PunchGesture{ "InsertShorterThanTheFade",
                      { { 60013, Signal::insertPress }, { 60073, Signal::insertPress } } },
        PunchGesture{ "InsertLongerThanTheLoop",
                      { { 60013, Signal::insertPress }, { 120000, Signal::insertPress } } },
        PunchGesture{ "InsertThenUndoAndRedo",
                      { { 60013, Signal::insertPress },
                        { 70037, Signal::insertPress },
                        { 160000, Signal::undo },
                        { 170000, Signal::redo } } },
        PunchGesture{ "InsertEndedByUndoThenRedo",
                      { { 60013, Signal::insertPress }, { 70037, Signal::undo }, { 80051, Signal::redo } } },
        PunchGesture{ "InsertUndoneWithinItsPunchIn",
                      { { 60013, Signal::insertPress }, { 60073, Signal::undo }, { 80051, Signal::redo } } },
        PunchGesture{ "InsertEndedByResetThenRedo",
                      { { 60013, Signal::insertPress }, { 70037, Signal::reset }, { 80051, Signal::redo } } },
        PunchGesture{ "InsertEndedByARecording",
                      { { 60013, Signal::insertPress },
                        { 70037, Signal::recordPress },
                        { 100051, Signal::recordPress } } },
        PunchGesture{ "InsertEndedByARetrig", { { 60013, Signal::insertPress }, { 70037, Signal::retrig } } },
        PunchGesture{ "InsertEndedByAnOverdub",
                      { { 60013, Signal::insertPress },
                        { 70037, Signal::overdubPress },
                        { 80051, Signal::overdubPress } } },
        PunchGesture{ "InsertEndedByAReplacement",
                      { { 60013, Signal::insertPress },
                        { 70037, Signal::replacePress },
                        { 80051, Signal::replacePress } } },
        PunchGesture{ "InsertWhileATurnWaits",
                      { { 60013, Signal::insertPress },
                        { 65029, Signal::flip },
                        { 70037, Signal::insertPress },
                        { 160000, Signal::flip } } },
        PunchGesture{ "InsertThenReplaceWhatItInserted",
                      { { 60013, Signal::insertPress },
                        { 70037, Signal::insertPress },
                        { 60013 + 46731 + 10024 + 3000, Signal::replacePress },
                        { 60013 + 46731 + 10024 + 6000, Signal::replacePress } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });

namespace
{
// A loop of `loop` ramp samples recorded in toggle mode with 2.5 ms fades, the play going on from
// sample `loop` + 1, on which the loop plays its element 1. Its first 120 elements are the seam's
// blend with the input that followed the close; from there on element k holds ramp (k).
struct Session
{
    explicit Session (long loopLength, unsigned long longestLoop = 20000)
        : engine (longestLoop, 5), loop (loopLength)
    {
        scenario::setTriggerMode (engine, false);
        scenario::setFadeTimes (engine, scenario::fadeSeconds);
        play ({ { 0, Signal::recordPress }, { loop, Signal::recordPress } }, loop + 1);
    }

    /** Plays on for `count` samples, the events' samples counted from here. */
    void play (std::vector<Event> events, long count)
    {
        for (auto& event : events)
            event.sample += now;

        std::vector<float> output;
        scenario::play (engine, events, now, now + count, input, output);
        heard.insert (heard.end(), output.begin() + now, output.end());
        now += count;
    }

    const looper::Operation& heardLayer() const { return engine.operations[engine.current]; }

    looper::Engine engine;
    long loop;
    long now = 0;
    std::vector<float> heard;
    // Distinct and far from the loop's own values after it is recorded.
    scenario::Input input = [this] (long sample)
    { return sample < loop ? scenario::ramp (sample) : -1000.0f - static_cast<float> (sample); };
};

constexpr long fadeSamples = 120;
} // namespace

// The loop grows by exactly the samples the insertion ran, whatever their count: what was
// recorded lies at the region's start and the loop follows on from where it was left, its
// musical start on the element it was on.
TEST (Insertion, LengthensTheLoopByExactlyTheSamplesItRan)
{
    for (long ran : { fadeSamples + 1, 1000l, 10007l })
    {
        Session session (3000);
        session.play ({ { 417, Signal::insertPress } }, 417 + ran);
        ASSERT_EQ (session.heardLayer().type, looper::LayerType::Insert);
        const auto insertedFrom = session.now - ran;
        session.play ({ { 0, Signal::insertPress } }, 1);
        const auto& layer = session.heardLayer();

        EXPECT_EQ (layer.type, looper::LayerType::Overdub) << ran;
        EXPECT_EQ (scenario::length (layer), 3000 + ran) << ran;
        EXPECT_EQ (layer.inserted, ran);

        // Past the punch-in, the input as it came.
        EXPECT_EQ (scenario::element (session.engine, layer.start + fadeSamples),
                   session.input (insertedFrom + fadeSamples));
        EXPECT_EQ (scenario::element (session.engine, layer.start + ran - 1),
                   session.input (insertedFrom + ran - 1));

        // The loop was left on its 418th sample: the copy follows from there once it has played round.
        session.play ({}, 3000 + 5);
        EXPECT_FALSE (layer.copying);
        EXPECT_EQ (scenario::element (session.engine, layer.start + ran + fadeSamples),
                   scenario::ramp (418 + fadeSamples));
        EXPECT_EQ (scenario::element (session.engine, layer.end), scenario::ramp (417));
        EXPECT_EQ (layer.retriggerPosition, layer.start + ran + (3000 - 418));
    }
}

// Ended within its punch-in, an insertion would overlap its two crossfades: it leaves the loop's
// length and what it recorded in place of what the loop played there.
TEST (Insertion, EndedWithinItsPunchInReplacesInsteadOfOpeningTheLoop)
{
    for (const auto ending : { Signal::insertPress, Signal::undo })
    {
        Session session (3000);
        session.play ({ { 417, Signal::insertPress }, { 417 + 60, ending } }, 417 + 61);
        const auto& layer = session.engine.operations[1]; // after the recording's

        EXPECT_EQ (layer.type, looper::LayerType::Overdub);
        EXPECT_EQ (scenario::length (layer), 3000);
        EXPECT_EQ (layer.inserted, 0);

        session.play ({}, 3000);
        // What it recorded blends into the loop's own samples, from the element it began on.
        const auto b = scenario::rampGains (true, scenario::fadeSeconds, 1)[0];
        EXPECT_EQ (scenario::element (session.engine, layer.start),
                   (1.0f - b) * scenario::ramp (418) + b * session.input (3001 + 417));
        EXPECT_EQ (scenario::element (session.engine, layer.start + 200), scenario::ramp (418 + 200));
        EXPECT_EQ (scenario::element (session.engine, layer.end), scenario::ramp (417));
    }
}

// An insertion that would make the loop longer than the longest loop ends there, as a
// multiplication does, and its loop is exactly the longest.
TEST (Insertion, EndsWhereTheLoopWouldPassTheLongest)
{
    Session session (3000, 5000);
    session.play ({ { 10, Signal::insertPress } }, 2500);
    const auto& layer = session.heardLayer();

    EXPECT_EQ (layer.type, looper::LayerType::Overdub);
    EXPECT_EQ (scenario::length (layer), 5000);
    EXPECT_EQ (layer.inserted, 2000);

    // The loop as long as a loop may be takes no insertion.
    session.play ({ { 5000, Signal::insertPress } }, 5001);
    EXPECT_EQ (session.engine.refusedInserts, 1u);
    EXPECT_EQ (session.heardLayer().type, looper::LayerType::Overdub);
}

// A reset, an undo, a record or a retrig pressed during an insertion ends it first, as it ends an
// overdub; the loop that follows is copied whole, so that redo brings all of it back.
TEST (Insertion, IsEndedFirstByAResetAnUndoARecordOrARetrig)
{
    for (const auto ending : { Signal::reset, Signal::undo, Signal::recordPress, Signal::retrig })
    {
        Session session (3000);
        session.play ({ { 300, Signal::insertPress }, { 800, ending } }, 801);
        const auto& insertion = session.engine.operations[1]; // after the recording's

        EXPECT_EQ (insertion.type, looper::LayerType::Overdub) << static_cast<int> (ending);
        EXPECT_EQ (scenario::length (insertion), 3500) << static_cast<int> (ending);

        session.play ({}, 3100);
        EXPECT_FALSE (insertion.copying) << static_cast<int> (ending);
        EXPECT_EQ (scenario::element (session.engine, insertion.end), scenario::ramp (300))
            << static_cast<int> (ending);
    }
}

// A turn asked for while an insertion runs waits until it has ended and its copy of the loop is
// whole: the loop grows forwards until then. Backwards an insertion is refused.
TEST (Insertion, ATurnWaitsForItAndBackwardsItIsRefused)
{
    Session session (3000);
    session.play ({ { 100, Signal::insertPress }, { 200, Signal::flip }, { 1100, Signal::insertPress } },
                  1101);
    EXPECT_TRUE (session.engine.reverse);
    EXPECT_FALSE (session.engine.reversed);

    session.play ({}, 2999);
    EXPECT_TRUE (session.heardLayer().copying);
    EXPECT_FALSE (session.engine.reversed);

    session.play ({}, 3);
    EXPECT_FALSE (session.heardLayer().copying);
    EXPECT_TRUE (session.engine.reversed);

    session.play ({ { 100, Signal::insertPress } }, 200);
    EXPECT_EQ (session.engine.refusedInserts, 1u);
    EXPECT_EQ (scenario::length (session.heardLayer()), 4000);
}

// While each runs the engine writes, so that the "Insert" mix mode lets the input through as while
// recording.
TEST (Punches, WriteWhileTheyRun)
{
    for (const auto press : { Signal::replacePress, Signal::substitutePress, Signal::insertPress })
    {
        Session session (3000);
        session.play ({ { 10, press } }, 11);
        EXPECT_EQ (session.engine.writeLevel, 1.0f);
        session.play ({ { 500, press } }, 501);
        EXPECT_EQ (session.engine.writeLevel, 0.0f);
    }
}

// An overdub pressed while replacing lays an overdub over the replacement, which the feedback
// acts on again; a multiplication does not carry the replacement on.
TEST (Replacement, IsEndedByAnOverdubOrAMultiplicationThatDoNotReplace)
{
    Session session (3000);
    session.engine.feedback = 0.5f;
    session.play ({ { 10, Signal::replacePress }, { 500, Signal::overdubPress } }, 501);
    const auto& overdub = session.heardLayer();
    EXPECT_FALSE (overdub.replaces);
    EXPECT_TRUE (overdub.isOverdubbing());
    EXPECT_FALSE (session.engine.operations[session.engine.current - 1].isOverdubbing());

    session.play (
        { { 10, Signal::overdubPress }, { 20, Signal::substitutePress }, { 500, Signal::multiplyPress } },
        501);
    const auto& multiplication = session.heardLayer();
    EXPECT_EQ (multiplication.type, looper::LayerType::Multiply);
    EXPECT_FALSE (multiplication.isOverdubbing());
    EXPECT_FALSE (multiplication.replaces);
}

// Five layers laid within one pass fill the history while the oldest still copies the loop for
// the layer laid over it: that one leaves the history but goes on copying, silently, so that
// what copies it copies the loop. The history's size then changes nothing that is heard.
TEST (Punches, LaidFasterThanALoopPassTheyCopyTheLoopWhole)
{
    std::mt19937 random (29);
    const auto pick = [&random] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (random); };
    std::size_t finished = 0;

    for (int performance = 0; performance < 30; ++performance)
    {
        looper::Engine short5 (48000, 5);
        looper::Engine long12 (48000, 12);
        const long loop = pick (900, 2500);
        std::vector<Event> events{ { 0, Signal::recordPress }, { loop, Signal::recordPress } };
        // Half of them turn the loop now and then; the others insert, which a turn would wait for
        // in the longer history only.
        const auto last = performance % 2 == 0 ? Signal::flip : Signal::insertPress;
        const Signal presses[] = { Signal::replacePress, Signal::substitutePress, Signal::overdubPress,
                                   Signal::multiplyPress, last };

        // Up to ten presses a pass, each laying a layer or ending what the last one began.
        for (long sample = loop + pick (1, 200); sample < 12 * loop; sample += pick (loop / 10, loop / 3))
            events.push_back ({ sample, presses[pick (0, 4)] });

        for (auto* engine : { &short5, &long12 })
        {
            scenario::setTriggerMode (*engine, false);
            scenario::setFadeTimes (*engine, scenario::fadeSeconds);
        }

        const auto input = [] (long sample) { return clicks::sine (sample, 0.3); };
        std::vector<float> heard5, heard12;

        for (long from = 0; from < 14 * loop; from += 64)
        {
            scenario::play (short5, events, from, from + 64, input, heard5);
            scenario::play (long12, events, from, from + 64, input, heard12);
            finished += short5.numFinishersForTests();
        }

        // Alike but for the order in which a layer fading out from a spare slot is summed.
        for (std::size_t i = 0; i < heard5.size(); ++i)
            ASSERT_NEAR (heard5[i], heard12[i], 1.0e-5f) << "performance " << performance << ", sample " << i;
    }

    EXPECT_GT (finished, 0u) << "no layer finished its copy outside the history";
}
