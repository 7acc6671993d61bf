#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

#include "Scenario.h"

using scenario::Signal;

// Positions are kept bounded by rebasing them by whole buffer lengths. The 32-bit engines must
// play bit for bit what an engine with 64-bit positions that are never rebased plays, far past
// the point where 32-bit positions would have overflowed.
namespace
{
constexpr long n = 16384;
constexpr long loop = 16000;

struct Rng
{
    std::uint64_t state;

    std::uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t> (state >> 33);
    }

    float uniform() { return static_cast<float> (next() % 65536u) / 32768.0f - 1.0f; }
};

/** The same performance for every engine: the signals and the input of each sample. */
struct Performance
{
    Rng rng{ 12345 };
    long cycle = 0;
    std::vector<std::vector<Signal>> script; // the samples still to come, last one first
    std::vector<Signal> signals;
    float input = 0.0f;
    float feedback = 1.0f;

    void step (long sample)
    {
        input = rng.uniform();
        signals.clear();

        if (sample == 0 || sample == loop)
        {
            signals.push_back (Signal::recordPress);
            return;
        }

        if (sample < loop)
            return;

        if (script.empty())
            plan();

        signals = script.back();
        script.pop_back();
    }

    void append (std::vector<std::vector<Signal>> samples)
    {
        script.insert (script.begin(), samples.rbegin(), samples.rend());
    }

    // Most cycles lay down a whole-loop Overdub layer in five samples, which advances every
    // position by the loop length: the retrig starts a crossfade on the layer that is about to
    // fade out, the overdub press lays the new layer, and undo then redo end its copy so that
    // the next press lays another one. Now and then a longer cycle has layers reading their
    // sources while they fade out as a new layer is laid: an Overdub layer in its first pass
    // under a new Multiply layer, and that Multiply layer under a new recording.
    void plan()
    {
        ++cycle;

        if (cycle % 3 == 0)
            feedback = 0.5f + 0.5f * std::abs (rng.uniform());

        const std::vector<Signal> none;

        if (cycle % 20 != 0)
        {
            append (
                { { Signal::retrig }, { Signal::overdubPress }, none, { Signal::undo }, { Signal::redo } });
            return;
        }

        append ({ { Signal::overdubPress },
                  none,
                  none,
                  none,
                  { Signal::multiplyPress },
                  none,
                  none,
                  none,
                  { Signal::recordPress } });

        for (int i = 0; i < 5; ++i)
            append ({ none });

        append ({ { Signal::undo }, { Signal::undo }, { Signal::undo }, none });
    }
};

template <typename EngineType>
void prepare (EngineType& engine)
{
    scenario::setTriggerMode (engine, false);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
}

template <typename EngineType>
float advance (EngineType& engine, const Performance& performance)
{
    scenario::clearTriggers (engine);

    for (auto signal : performance.signals)
        scenario::apply (engine, signal);

    engine.feedback = performance.feedback;
    return engine.process (scenario::dt, performance.input);
}

template <typename A, typename B>
void expectSamePositionsModuloTheStore (const A& engine, const B& reference)
{
    const auto store = static_cast<std::int64_t> (engine.buffer.size());
    ASSERT_EQ (engine.oldest, reference.oldest);
    ASSERT_EQ (engine.current, reference.current);
    ASSERT_EQ (engine.newest, reference.newest);
    EXPECT_EQ ((std::int64_t{ reference.oldestStart } - engine.oldestStart) % store, 0);

    for (std::size_t slot = 0; slot < engine.operations.size(); ++slot)
    {
        const auto& a = engine.operations[slot];
        const auto& b = reference.operations[slot];
        const auto shift = std::int64_t{ b.start } - a.start;
        EXPECT_EQ (shift % store, 0) << "slot " << slot;
        EXPECT_EQ (b.end - a.end, shift) << "slot " << slot;
        EXPECT_EQ (b.position - a.position, shift) << "slot " << slot;
        EXPECT_EQ (b.retriggerPosition - a.retriggerPosition, shift) << "slot " << slot;
        EXPECT_EQ ((b.readPosition - a.readPosition) % store, 0) << "slot " << slot;
    }
}
} // namespace

TEST (Positions, ARebasingEngineMatchesUnboundedPositionsBitForBitFarPastTwoToTheThirtyOne)
{
    looper::Engine engine (n, 5);
    looper::Engine rebasingEveryLayer (n, 5);
    looper::BasicEngine<std::int64_t> reference (n, 5);
    rebasingEveryLayer.positionLimit = 0;
    prepare (engine);
    prepare (rebasingEveryLayer);
    prepare (reference);

    constexpr std::int64_t goal = 3ll * std::numeric_limits<std::int32_t>::max();
    Performance performance;
    long sample = 0;
    long mismatches = 0;
    long firstMismatch = -1;
    long audible = 0;

    for (; reference.operations[reference.newest].start < goal; ++sample)
    {
        performance.step (sample);
        const float expected = advance (reference, performance);
        const float a = advance (engine, performance);
        const float b = advance (rebasingEveryLayer, performance);
        audible += std::abs (expected) > 0.01f ? 1 : 0;

        if (a != expected || b != expected)
        {
            if (mismatches++ == 0)
                firstMismatch = sample;
        }
    }

    EXPECT_EQ (mismatches, 0) << "first at sample " << firstMismatch << " of " << sample;
    EXPECT_EQ (engine.buffer, reference.buffer);
    EXPECT_EQ (rebasingEveryLayer.buffer, reference.buffer);
    expectSamePositionsModuloTheStore (engine, reference);
    expectSamePositionsModuloTheStore (rebasingEveryLayer, reference);

    // The comparison meant something: the loop was heard (its layers change every few samples, so
    // their 2.5 ms fades keep it quiet much of the time), and the reference's positions went far
    // beyond what 32 bits hold.
    EXPECT_GT (audible, sample / 20);
    EXPECT_GE (reference.operations[reference.newest].start, goal);

    // Bounded: the boundary is below one store length (two longest loops) after a rebase, and the
    // retained layers (at most five, each at most one longest loop) follow it.
    EXPECT_LE (engine.operations[engine.newest].start, engine.positionLimit + 7 * n);
    EXPECT_LT (rebasingEveryLayer.operations[rebasingEveryLayer.newest].start, 7 * n);
}
