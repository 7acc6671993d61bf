/*
 * Checks undo, redo and reset over the engine's ring of retained layers. Scripted presses build a
 * small loop with a few overdub layers on it; single presses then step through the history while
 * the tests watch the `oldest`, `current` and `newest` slots and the `empty` flag. What is heard
 * is compared with the element under the current layer's head, with the ramp that was recorded, or
 * with a second engine that had no reset. A parameterised suite puts several signals on one sample
 * to pin down which of them wins.
 */
#include <gtest/gtest.h>

#include "Scenario.h"

using looper::Fade;
using looper::LayerType;
using scenario::Event;
using scenario::Signal;

namespace
{
constexpr long loop = 10;

// Hold mode: a ten-sample loop, then `overdubs` overdub layers, one every 20 samples, each held
// for 5 samples (so every first pass is over before the next press). Input: a ramp throughout.
std::vector<Event> layers (int overdubs)
{
    std::vector<Event> events{ { 0, Signal::recordPress }, { loop, Signal::recordRelease } };

    // With two overdubs the presses fall on 20 and 40 and the releases on 25 and 45, on top of the
    // recording from 0 to 10.
    for (int i = 0; i < overdubs; ++i)
    {
        events.push_back ({ 20 + 20 * i, Signal::overdubPress });
        events.push_back ({ 25 + 20 * i, Signal::overdubRelease });
    }

    return events;
}

long afterLayers (int overdubs)
{
    // Leaves the last layer its full 20 samples: five overdubs end with a press at 100 and a
    // release at 105, and play stops at 120.
    return 20 + 20 * overdubs;
}

looper::Engine makeEngine()
{
    looper::Engine engine (1000, 5);
    scenario::setTriggerMode (engine, true);
    return engine;
}

/** With instant fades only the current layer is heard: the output is what its head reads. */
void expectOnlyTheCurrentLayerHeard (looper::Engine& engine, long from, long count)
{
    std::vector<float> output;

    // `from` shifts nothing but the sample number in the failure message; the engine goes on from
    // wherever it is.
    for (long i = from; i < from + count; ++i)
    {
        const float out = engine.process (scenario::dt, 0.0f);
        // Looked up after process(), when `position` still names the element this sample was read
        // from.
        const auto& layer = engine.operations[engine.current];
        ASSERT_EQ (out, engine.empty ? 0.0f : scenario::element (engine, layer.position)) << "sample " << i;
    }
}

void press (looper::Engine& engine, Signal signal)
{
    scenario::apply (engine, signal);
    engine.process (scenario::dt, 0.0f);
    // A trigger left set would reach the engine again with the next sample.
    scenario::clearTriggers (engine);
}
} // namespace

TEST (History, ASixthLayerDropsTheOldestAndUndoReachesBackFourLayersThenEmpties)
{
    auto engine = makeEngine();
    // The recording takes slot 0 and four overdubs take 1 to 4, so the fifth overdub wraps round
    // into slot 0 and the recording is lost.
    scenario::play (engine, layers (5), afterLayers (5), scenario::ramp);

    EXPECT_EQ (engine.operations[0].type, LayerType::Overdub);
    EXPECT_EQ (engine.oldest, 1u);
    EXPECT_EQ (engine.current, 0u);
    EXPECT_EQ (engine.newest, 0u);
    EXPECT_EQ (engine.oldestStart, engine.operations[1].start);

    // From slot 0 the first undo wraps back to 4.
    for (std::size_t expected : { 4u, 3u, 2u, 1u })
    {
        press (engine, Signal::undo);
        EXPECT_EQ (engine.current, expected);
        EXPECT_FALSE (engine.empty);
        expectOnlyTheCurrentLayerHeard (engine, 0, 15);
    }

    // At the oldest layer undo empties the looper but leaves `current` on slot 1, and a further
    // undo changes nothing.
    press (engine, Signal::undo);
    EXPECT_TRUE (engine.empty);
    EXPECT_EQ (engine.current, 1u);
    expectOnlyTheCurrentLayerHeard (engine, 0, 15);

    press (engine, Signal::undo);
    EXPECT_TRUE (engine.empty);
    EXPECT_EQ (engine.current, 1u);
}

TEST (History, ALayerThatIsNotHeardKeepsItsHeadInStepSoUndoResumesTheLoopInPhase)
{
    auto engine = makeEngine();
    const auto input = [] (long sample) { return sample < loop ? scenario::ramp (sample) : 0.5f; };
    auto events = layers (2);
    // At 81 the recording has played 71 samples since it closed at 10, so its head must be on
    // element 1.
    events.push_back ({ 67, Signal::undo });
    events.push_back ({ 81, Signal::undo });
    const auto output = scenario::play (engine, events, 100, input);

    // Back on the recording, the loop goes on as if nothing had been laid over it.
    for (long i = 81; i < 100; ++i)
        ASSERT_EQ (output[static_cast<std::size_t> (i)], scenario::ramp ((i - loop) % loop))
            << "sample " << i;
}

TEST (History, UndoThenANewLayerDiscardsTheLayersRedoCouldHaveBroughtBack)
{
    auto engine = makeEngine();
    scenario::play (engine, layers (3), afterLayers (3), scenario::ramp);
    ASSERT_EQ (engine.newest, 3u);

    press (engine, Signal::undo);
    press (engine, Signal::undo);
    ASSERT_EQ (engine.current, 1u);

    // Hold mode again: 1 is the press and -1 the release, so this layer is one sample long. It
    // takes slot 2, and the old slot 3 drops out of redo's reach.
    engine.overdubTrigger = 1;
    engine.process (scenario::dt, 0.0f);
    engine.overdubTrigger = -1;
    engine.process (scenario::dt, 0.0f);
    scenario::clearTriggers (engine);
    EXPECT_EQ (engine.current, 2u);
    EXPECT_EQ (engine.newest, 2u);

    press (engine, Signal::redo);
    EXPECT_EQ (engine.current, 2u);
    expectOnlyTheCurrentLayerHeard (engine, 0, 25);
}

TEST (History, RedoRightAfterAResetBringsTheLoopBackInStep)
{
    auto withReset = makeEngine();
    auto untouched = makeEngine();
    const std::vector<Event> loopOnly{ { 0, Signal::recordPress }, { loop, Signal::recordRelease } };
    auto events = loopOnly;
    events.push_back ({ 33, Signal::reset });
    events.push_back ({ 34, Signal::redo });

    const auto output = scenario::play (withReset, events, 60, scenario::rampUntil (loop));
    const auto reference = scenario::play (untouched, loopOnly, 60, scenario::rampUntil (loop));

    EXPECT_EQ (output[33], 0.0f);
    EXPECT_FALSE (withReset.empty);

    for (std::size_t i = 34; i < 60; ++i)
        ASSERT_EQ (output[i], reference[i]) << "sample " << i;
}

TEST (History, RedoOnAFreshEngineLeavesItEmpty)
{
    looper::Engine engine (100, 5);
    press (engine, Signal::redo);
    EXPECT_TRUE (engine.empty);
}

namespace
{
struct PriorityCase
{
    // Becomes part of the test's name, where googletest accepts just letters, digits and
    // underscores.
    const char* name;
    std::vector<Signal> signals;
    bool empty;
    std::size_t current;
};

class HistoryPriority : public ::testing::TestWithParam<PriorityCase>
{
};
} // namespace

TEST_P (HistoryPriority, OnlyTheFirstOfResetUndoRedoActsOnASample)
{
    auto engine = makeEngine();
    scenario::play (engine, layers (2), afterLayers (2), scenario::ramp);
    press (engine, Signal::undo); // current 1, redo could bring back 2
    ASSERT_EQ (engine.current, 1u);

    // The signals are all set before the one process() call, so they compete on the same sample.
    for (auto signal : GetParam().signals)
        scenario::apply (engine, signal);

    engine.process (scenario::dt, 0.0f);
    scenario::clearTriggers (engine);
    EXPECT_EQ (engine.empty, GetParam().empty);
    EXPECT_EQ (engine.current, GetParam().current);
    // Whichever signal wins, the newest layer stays retained.
    EXPECT_EQ (engine.newest, 2u);
}

INSTANTIATE_TEST_SUITE_P (
    Signals, HistoryPriority,
    ::testing::Values (PriorityCase{ "ResetWinsOverUndo", { Signal::reset, Signal::undo }, true, 1 },
                       PriorityCase{ "ResetWinsOverRedo", { Signal::reset, Signal::redo }, true, 1 },
                       PriorityCase{ "UndoWinsOverRedo", { Signal::undo, Signal::redo }, false, 0 },
                       PriorityCase{ "RedoAlone", { Signal::redo }, false, 2 }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
