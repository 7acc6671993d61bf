/*
 * Runs the same performance through two engines and compares them: one gets its last press on
 * time, the other gets it some samples later, marked with `lateSamples` and a pointer to the input
 * since the sample it was meant for. Once the fades are over, outputs and retained layers must
 * agree. Further tests stop an overdub late on a loop shorter than the lateness, and listen for
 * clicks where the head is moved. The last test turns the comparison round: where a press cannot
 * be moved back, marking it late must change nothing.
 */
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "../support/SameEngineState.h"
#include "Clicks.h"
#include "Scenario.h"

// Signals that come late act as if they had come on time, the samples since rendered again
// from their input: once the fades of the correction are over, the engine plays and holds
// exactly what one that had the press on time plays and holds.
namespace
{
using looper::LayerType;
using scenario::Signal;

// The order within a list matters for its last entry, the one play() delays; the others act on
// their own sample wherever they stand.
struct Press
{
    long sample; // where the press should have been
    Signal signal;
};

// Both are in samples. The settling time and one of the tested latenesses are built on `fade`.
constexpr long loop = 4800;
constexpr long fade = 120;

// Values from -0.5 up to 0.5. Noise makes an element that ends up in the wrong place show as a
// difference, which a steady or periodic signal could hide. The same seed gives both engines of a
// comparison the same input.
std::vector<float> noise (long length, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    std::vector<float> samples (static_cast<std::size_t> (length));

    for (auto& s : samples)
        s = uniform (random);

    return samples;
}

looper::Engine makeEngine (bool hold = false)
{
    // Five slots hold more layers than a performance here makes, so none of them drops out of the
    // history. Without Hold a second press of the same kind ends what the first one began.
    looper::Engine engine (20'000, 5);
    scenario::setTriggerMode (engine, hold);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
    return engine;
}

/** Plays the input with the presses; the last press comes `late` samples after its sample and
    is marked so. Returns the output. */
std::vector<float> play (looper::Engine& engine, const std::vector<Press>& presses, long late,
                         const std::vector<float>& input, float feedback = 1.0f)
{
    std::vector<float> output (input.size());
    engine.feedback = feedback;

    for (long i = 0; i < static_cast<long> (input.size()); ++i)
    {
        // Triggers and lateness belong to a single process() call, so they are wiped before each
        // sample and set again just where a press lands.
        scenario::clearTriggers (engine);
        engine.lateSamples = 0;
        engine.lateInput = nullptr;

        for (std::size_t p = 0; p < presses.size(); ++p)
        {
            // The last press alone is delayed; with `late` at 0 it too is played on its own sample
            // and stays unmarked.
            const auto lateness = p + 1 == presses.size() ? late : 0;

            if (presses[p].sample + lateness == i)
            {
                scenario::apply (engine, presses[p].signal);

                if (lateness > 0)
                {
                    engine.lateSamples = static_cast<std::int32_t> (lateness);
                    // Points at the sample the press was meant for. A press at 8000 that is 37
                    // late arrives at 8037, with `lateInput` at input[8000] and 37 samples to
                    // render again; sample 8037 itself comes through process() as usual. The input
                    // must stay alive and unmoved until that call returns.
                    engine.lateInput = input.data() + i - lateness;
                }
            }
        }

        output[static_cast<std::size_t> (i)] =
            engine.process (scenario::dt, input[static_cast<std::size_t> (i)]);
    }

    return output;
}

/** Every retained layer the same, and the same material in its region. */
std::string differenceInLayers (const looper::Engine& a, const looper::Engine& b)
{
    // Has to come first: the walk below takes its slots from `a` and uses them for `b` as well,
    // which makes sense just when both histories have the same shape.
    if (a.oldest != b.oldest || a.current != b.current || a.newest != b.newest || a.empty != b.empty)
        return "history differs";

    // Follows the ring from oldest to newest, so with oldest 3 and newest 0 among five slots it
    // visits 3, 4 and 0. The loop has no condition, because the newest slot must be compared
    // before stopping, even when it is also the oldest.
    for (auto slot = a.oldest;; slot = (slot + 1) % a.operations.size())
    {
        const auto& x = a.operations[slot];

        if (!sameState::sameLayer (x, b.operations[slot]))
            return "slot " + std::to_string (slot) + " differs";

        // `end` is inclusive, and a slot of type None has no region to read.
        for (auto p = std::int64_t{ x.start }; x.type != LayerType::None && p <= x.end; ++p)
            if (!sameState::same (scenario::element (a, p), scenario::element (b, p)))
                return "slot " + std::to_string (slot) + " differs at position " + std::to_string (p);

        if (slot == a.newest)
            break;
    }

    return {};
}

struct Case
{
    const char* name;
    std::vector<Press> presses; // the last one comes late
    // Needed by the cases that end something with a release instead of a second press.
    bool hold = false;
    float feedback = 1.0f;
};

// A loop of `loop` samples recorded from 1000.
std::vector<Press> withLoop (std::vector<Press> more)
{
    // The loop runs from 1000 to 5800. With nothing to add, the closing press is the last one and
    // so becomes the late one.
    std::vector<Press> presses{ { 1000, Signal::recordPress }, { 1000 + loop, Signal::recordPress } };
    presses.insert (presses.end(), more.begin(), more.end());
    return presses;
}

// An overdub begun at 7000 is through its first pass at 11800, so a stop at 9000 falls inside that
// pass and a stop at 16000 well after it. The lists are in playing order, which puts the press
// under test last.
const std::vector<Case> cases{
    { "a recording started on an empty looper", { { 2000, Signal::recordPress } } },
    { "a recording closed", withLoop ({}) },
    { "a recording closed by a release in Hold",
      { { 1000, Signal::recordPress }, { 1000 + loop, Signal::recordRelease } },
      true },
    { "a recording started over a loop", withLoop ({ { 12'000, Signal::recordPress } }) },
    { "an overdub started", withLoop ({ { 8000, Signal::overdubPress } }) },
    { "an overdub stopped in its first pass",
      withLoop ({ { 7000, Signal::overdubPress }, { 9000, Signal::overdubPress } }) },
    { "an overdub stopped after its first pass",
      withLoop ({ { 7000, Signal::overdubPress }, { 16'000, Signal::overdubPress } }) },
    { "an overdub at half feedback stopped after its first pass",
      withLoop ({ { 7000, Signal::overdubPress }, { 16'000, Signal::overdubPress } }), false, 0.5f },
    { "an overdub at no feedback stopped after its first pass",
      withLoop ({ { 7000, Signal::overdubPress }, { 16'000, Signal::overdubPress } }), false, 0.0f },
    { "an overdub ended by its release in Hold",
      { { 1000, Signal::recordPress },
        { 1000 + loop, Signal::recordRelease },
        { 7000, Signal::overdubPress },
        { 16'000, Signal::overdubRelease } },
      true },
    { "an overdub started on a recording, which it closes", withLoop ({}) },
    { "a multiplication started", withLoop ({ { 8000, Signal::multiplyPress } }) },
    { "a multiplication stopped",
      withLoop ({ { 8000, Signal::multiplyPress }, { 15'000, Signal::multiplyPress } }) },
    { "a multiplication started while overdubbing",
      withLoop ({ { 7000, Signal::overdubPress }, { 16'000, Signal::multiplyPress } }) },
    { "an overdub started while multiplying",
      withLoop ({ { 8000, Signal::multiplyPress }, { 11'000, Signal::overdubPress } }) },
    { "a retrigger", withLoop ({ { 9000, Signal::retrig } }) },
    { "a retrigger while overdubbing",
      withLoop ({ { 7000, Signal::overdubPress }, { 16'000, Signal::retrig } }) },
    { "an overdub started once the loop turned and turned back",
      withLoop ({ { 7000, Signal::flip }, { 7050, Signal::flip }, { 9000, Signal::overdubPress } }) },
};

// The one case whose last press is an overdub on the recording.
std::vector<Press> presses (const Case& c)
{
    // withLoop() closes its recording with a record press, so this case gets its own list: the
    // overdub press at 5800 has to do the closing.
    if (std::string (c.name) == "an overdub started on a recording, which it closes")
        return { { 1000, Signal::recordPress }, { 1000 + loop, Signal::overdubPress } };

    return c.presses;
}
} // namespace

TEST (LatePresses, EachActsAsIfItHadComeOnTimeOnceItsFadesAreOver)
{
    const auto input = noise (40'000, 7);

    for (const auto& c : cases)
        for (const long late : { 1L, 37L, fade, 2400L })
        {
            SCOPED_TRACE (testing::Message() << c.name << ", " << late << " samples late");
            auto onTime = makeEngine (c.hold);
            auto corrected = makeEngine (c.hold);
            const auto& events = presses (c);
            const auto expected = play (onTime, events, 0, input, c.feedback);
            const auto heard = play (corrected, events, late, input, c.feedback);

            // Two fade lengths after the late press arrives: for a press at 8000 that is 2400
            // late, comparison starts at 10640. Before that the two engines may differ, since one
            // of them is still fading to the corrected place.
            const auto settled = static_cast<std::size_t> (events.back().sample + late + 2 * fade);

            for (auto i = settled; i < input.size(); ++i)
                ASSERT_TRUE (sameState::same (heard[i], expected[i]))
                    << "sample " << i << ": " << heard[i] << " instead of " << expected[i];

            // Equal sound is not enough: layers that are silent now could still differ and be
            // heard after an undo.
            EXPECT_EQ (differenceInLayers (onTime, corrected), "");
        }
}

TEST (LatePresses, AnOverdubStoppedLateOnALoopShorterThanTheWindowGetsBackWhatItWroteSince)
{
    // The head has passed every element several times since the line: each gets its oldest value.
    const auto input = noise (6000, 11);
    // The loop is 100 samples long and the stop arrives at 1450 instead of 1000, so the head has
    // gone round four and a half times in between.
    const std::vector<Press> events{ { 100, Signal::recordPress },
                                     { 200, Signal::recordPress },
                                     { 300, Signal::overdubPress },
                                     { 1000, Signal::overdubPress } };

    // At half feedback a pass also changes what earlier passes left, so putting back a value from
    // a later pass would show in the layers.
    for (const auto feedback : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (feedback);
        auto onTime = makeEngine();
        auto corrected = makeEngine();
        play (onTime, events, 0, input, feedback);
        play (corrected, events, 450, input, feedback);
        EXPECT_EQ (differenceInLayers (onTime, corrected), "");
    }
}

TEST (LatePresses, WhatIsHeardMovesToTheCorrectedPlaceWithoutAClick)
{
    // A sine loop multiplied and stopped late: the head jumps from the material it was copying
    // to the region's start, through the fades.
    const long length = 40'000;
    std::vector<float> input (static_cast<std::size_t> (length));

    // The sine covers the whole recording, which closes at 5800. From 6000 on the input is silent,
    // so what sounds later comes from the loop.
    for (long i = 0; i < length; ++i)
        input[static_cast<std::size_t> (i)] = i < 6000 ? clicks::sine (i, 0.0) : 0.0f;

    // The multiplication lasts 8100 samples, which is no whole number of 4800-sample loops, so its
    // stop finds the head in the middle of the material.
    const std::vector<std::vector<Press>> performances{
        { { 1000, Signal::recordPress },
          { 5800, Signal::recordPress },
          { 8000, Signal::multiplyPress },
          { 16'100, Signal::multiplyPress } },
        { { 1000, Signal::recordPress }, { 5800, Signal::recordPress }, { 8000, Signal::retrig } },
        { { 1000, Signal::recordPress }, { 5800, Signal::recordPress }, { 8000, Signal::overdubPress } },
    };

    for (const auto& events : performances)
        for (const long late : { 30L, 2000L })
        {
            SCOPED_TRACE (testing::Message() << "the last press " << late << " samples late");
            auto engine = makeEngine();
            const auto heard = play (engine, events, late, input);
            // Leaves out the recording, its close and the end of the input at 6000, which are not
            // under test. The messages add the 6500 back to give the sample in the run.
            const std::vector<float> after (heard.begin() + 6500, heard.end());
            const auto click = clicks::firstClick (after);
            EXPECT_EQ (click.sample, -1)
                << "a step of " << click.step << " at sample " << click.sample + 6500;
        }
}

TEST (LatePresses, APressThatCannotBeMovedBackActsOnItsOwnSample)
{
    const auto input = noise (30'000, 5);

    struct Unmovable
    {
        const char* name;
        std::vector<Press> presses;
        // Their `sample` is ignored; the signals are applied on the sample where the late press
        // arrives.
        std::vector<Press> alsoOnTheSample; // played on the late press's own sample
        // A positive value is both the delay and the lateness reported to the engine. A negative
        // one delays the press by its size but reports 150: the close listed at 1100 arrives at
        // 1150, and its window reaches back to 1000, the sample on which the recording was
        // started.
        long late;
    };

    const std::vector<Unmovable> unmovable{
        // The recording began 100 samples before the close: a window of 150 would lay it down anew.
        { "a close further back than the recording's start",
          { { 1000, Signal::recordPress }, { 1100, Signal::recordPress } },
          {},
          -50 },
        { "a press with an undo on its sample",
          withLoop ({ { 9000, Signal::overdubPress } }),
          { { 0, Signal::undo } },
          200 },
        { "a press while the overdub before it still fades out",
          withLoop ({ { 7000, Signal::overdubPress },
                      { 9000, Signal::overdubPress },
                      { 9050, Signal::overdubPress } }),
          {},
          100 },
        // Backwards, and on the sample the loop turns, the heads' way would have to be taken back.
        { "a press while the loop plays backwards",
          withLoop ({ { 6000, Signal::flip }, { 9000, Signal::overdubPress } }),
          {},
          100 },
        { "a press on the sample the loop turns",
          withLoop ({ { 9000, Signal::retrig } }),
          { { 0, Signal::flip } },
          100 },
        { "a press whose samples since hold a turn",
          withLoop ({ { 7000, Signal::flip }, { 7050, Signal::flip }, { 7150, Signal::overdubPress } }),
          {},
          100 },
    };

    for (const auto& u : unmovable)
    {
        SCOPED_TRACE (u.name);
        // The press as it reaches the engine, and the same press with no lateness at all.
        const auto arrives = u.presses.back().sample + std::abs (u.late);
        // Both runs get the press on its arrival sample, so the lateness mark is the one thing
        // that differs between them.
        auto onItsSample = u.presses;
        onItsSample.back().sample = arrives;
        const auto late = u.late < 0 ? 150 : u.late;

        const auto run = [&] (const std::vector<Press>& events, long lateness)
        {
            auto engine = makeEngine();
            std::vector<float> output (input.size());

            for (long i = 0; i < static_cast<long> (input.size()); ++i)
            {
                scenario::clearTriggers (engine);
                engine.lateSamples = 0;
                engine.lateInput = nullptr;

                for (const auto& p : events)
                    if (p.sample == i)
                        scenario::apply (engine, p.signal);

                // The extra signals must be set before process() runs, so that the engine meets
                // them together with the late press.
                if (i == arrives)
                {
                    for (const auto& p : u.alsoOnTheSample)
                        scenario::apply (engine, p.signal);

                    engine.lateSamples = static_cast<std::int32_t> (lateness);
                    engine.lateInput = lateness > 0 ? input.data() + i - lateness : nullptr;
                }

                output[static_cast<std::size_t> (i)] =
                    engine.process (scenario::dt, input[static_cast<std::size_t> (i)]);
            }

            // Hands over the engine along with the output, since the layers are compared too.
            return std::pair{ std::move (engine), std::move (output) };
        };

        const auto [plain, plainOutput] = run (onItsSample, 0);
        const auto [marked, markedOutput] = run (onItsSample, late);

        EXPECT_EQ (differenceInLayers (plain, marked), "");

        // Compared from the very first sample, with no settling time: a press that is not moved
        // back has no correction to fade through.
        for (std::size_t i = 0; i < input.size(); ++i)
            ASSERT_TRUE (sameState::same (plainOutput[i], markedOutput[i])) << "sample " << i;
    }
}
