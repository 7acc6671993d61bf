#include <gtest/gtest.h>

#include <algorithm>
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
                          [] (const auto& info) { return nameOf (info.param); });
