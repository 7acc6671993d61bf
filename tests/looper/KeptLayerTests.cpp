#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "../support/SameEngineState.h"
#include "Scenario.h"
#include "looper/Engine.h"

// Layers kept for undo play silently; once the bulk path knows every element of such a layer to
// be plain it stops reading it. These cases check that it knows that exactly when it is true, and
// that what it knows never outlives a sample that went through process().
namespace
{
using sameState::bitsOf;

constexpr long loopLength = 600;

float noise (long i)
{
    return static_cast<float> ((i * 7919) % 2001 - 1000) / 1000.0f;
}

/** A reference played one sample at a time and a copy played in spans, side by side. */
struct Pair
{
    explicit Pair (unsigned long store = 4000, long loop = loopLength)
        : reference (store, 5), spans (store, 5), loopSamples (loop)
    {
        for (auto* engine : { &reference, &spans })
        {
            scenario::setFadeTimes (*engine, scenario::fadeSeconds);
            scenario::setTriggerMode (*engine, false);
        }
    }

    // One sample through process() in both, with the given presses.
    void step (float x, int record = 0, int overdub = 0)
    {
        for (auto* engine : { &reference, &spans })
        {
            engine->recordTrigger = record;
            engine->overdubTrigger = overdub;
            const auto y = engine->process (scenario::dt, x);
            engine->recordTrigger = 0;
            engine->overdubTrigger = 0;

            if (engine == &reference)
                expected = y;
            else
                compare (y, 0);
        }

        ++sample;
    }

    // One sample with a press: through process() in the reference, through processOne() in the
    // copy, as the callback runs a sample between its spans.
    void stepOne (float x, void (*press) (looper::Engine&))
    {
        press (reference);
        expected = reference.process (scenario::dt, x);
        scenario::clearTriggers (reference);
        press (spans);
        compare (spans.processOne (scenario::dt, x), 0);
        scenario::clearTriggers (spans);
        ++sample;
    }

    // length samples: one by one into the reference, in spans of 512 into the copy.
    void play (long length, float (*signal) (long) = noise)
    {
        std::vector<float> in (static_cast<std::size_t> (length));
        std::vector<float> want (in.size());
        std::vector<float> got (in.size());

        for (long k = 0; k < length; ++k)
            in[static_cast<std::size_t> (k)] = signal (sample + k);

        for (long k = 0; k < length; ++k)
            want[static_cast<std::size_t> (k)] =
                reference.process (scenario::dt, in[static_cast<std::size_t> (k)]);

        for (long k = 0; k < length; k += 512)
        {
            const auto n = static_cast<int> (std::min (512l, length - k));
            spans.processSpan (scenario::dt, in.data() + k, got.data() + k, n);
        }

        for (long k = 0; k < length && failure.empty(); ++k)
        {
            expected = want[static_cast<std::size_t> (k)];
            compare (got[static_cast<std::size_t> (k)], k);
        }

        sample += length;
    }

    void compare (float y, long offset)
    {
        if (failure.empty() && bitsOf (y) != bitsOf (expected))
            failure = "output differs at sample " + std::to_string (sample + offset);
    }

    // A loop of loopSamples samples and two overdub passes over it: three retained layers, the
    // two older ones silent.
    void buildThreeLayers (float (*signal) (long) = noise)
    {
        step (signal (0), 1);
        play (loopSamples - 1, signal);
        step (noise (sample), 1);
        play (200);

        for (int layer = 0; layer < 2; ++layer)
        {
            step (noise (sample), 0, 1);
            play (loopSamples + 50);
            step (noise (sample), 0, 1);
            play (200);
        }
    }

    std::string result() const
    {
        return failure.empty() ? sameState::difference (reference, spans) : failure;
    }

    looper::Engine reference;
    looper::Engine spans;
    long loopSamples;
    long sample = 0;
    std::string failure;
    float expected = 0.0f;
};

TEST (KeptLayers, SilentLayersAreKnownPlainAfterOnePassAndPlayOnExactly)
{
    Pair pair;
    pair.buildThreeLayers();
    ASSERT_EQ (pair.spans.newest, 2u);

    pair.play (loopLength + 1024);

    // The heard one is known too: it is read, but not written back.
    for (std::size_t slot = 0; slot < 3; ++slot)
        EXPECT_TRUE (pair.spans.regionKnownPlain (slot)) << "slot " << slot;

    pair.play (3 * loopLength);
    EXPECT_EQ (pair.result(), "");
}

// Played backwards, the spans learn the silent layers as they do forwards, a pass of the loop
// after the turn, and skip them from then on.
TEST (KeptLayers, SilentLayersPlayedBackwardsAreKnownAfterOnePass)
{
    Pair pair;
    pair.buildThreeLayers();
    pair.spans.reverse = pair.reference.reverse = true;
    pair.play (loopLength + 1024);
    ASSERT_TRUE (pair.spans.reversed);

    for (std::size_t slot = 0; slot < 3; ++slot)
        EXPECT_TRUE (pair.spans.regionKnownPlain (slot)) << "slot " << slot;

    pair.play (3 * loopLength);
    EXPECT_EQ (pair.result(), "");
}

// A head sent back over what its layer's run already knows (a turn soon after the overdub
// stopped, a retrig while the run was still short of the whole region) is learnt on from where it
// leaves the run, whichever way it goes and wherever the spans happen to end.
TEST (KeptLayers, AHeadSentBackOverWhatIsKnownLearnsOnWhereItLeavesIt)
{
    const std::pair<const char*, void (*) (looper::Engine&)> sends[] = {
        { "a turn", [] (looper::Engine& e) { e.reverse = !e.reverse; } },
        { "a retrig", [] (looper::Engine& e) { e.retrigTrigger = 1; } },
    };

    // A loop long enough that the heard layer's run outgrows a span before the head is sent
    // back, which happens a fifth of a loop after the overdub stopped.
    constexpr long loop = 9000;

    for (const auto& [name, send] : sends)
    {
        SCOPED_TRACE (name);
        Pair pair (20000, loop);
        pair.buildThreeLayers();
        pair.play (loop / 5);
        pair.stepOne (noise (pair.sample), send);
        pair.play (3 * loop);

        for (std::size_t slot = 0; slot < 3; ++slot)
            EXPECT_TRUE (pair.spans.regionKnownPlain (slot)) << "slot " << slot;

        pair.play (loop);
        EXPECT_EQ (pair.result(), "");
    }
}

// A sample through process() may write anything into a silent layer: here 0 * inf, a NaN, which
// the layer then sounds as NaN * 0 when its head comes round to it.
TEST (KeptLayers, ASampleThroughTheWalkForgetsWhatWasKnown)
{
    Pair pair;
    pair.buildThreeLayers();
    pair.play (2 * loopLength);
    ASSERT_TRUE (pair.spans.regionKnownPlain (0));

    pair.step (std::numeric_limits<float>::infinity());

    EXPECT_FALSE (pair.spans.regionKnownPlain (0));
    EXPECT_FALSE (pair.spans.regionKnownPlain (1));

    pair.play (3 * loopLength);
    EXPECT_EQ (pair.result(), "");
    EXPECT_FALSE (pair.spans.regionKnownPlain (1)) << "it holds a NaN now";
}

// A silent layer rewrites 1 * s + 0 * x: with an infinite input that is a NaN, written into the
// overdub layers; the recording, which writes nothing once closed, stays as it is.
TEST (KeptLayers, AnInfiniteInputIsRewrittenIntoSilentLayersAsTheWalkDoes)
{
    Pair pair;
    pair.buildThreeLayers();
    pair.play (2 * loopLength);
    ASSERT_TRUE (pair.spans.regionKnownPlain (1));

    pair.play (3 * loopLength,
               [] (long i) { return i % 1000 == 0 ? std::numeric_limits<float>::infinity() : noise (i); });

    EXPECT_EQ (pair.result(), "");
    EXPECT_TRUE (pair.spans.regionKnownPlain (0));
    EXPECT_FALSE (pair.spans.regionKnownPlain (1));
}

// A value that a silent layer would change by rewriting it (-0, a denormal, NaN) or sound as
// something other than 0 (infinity, NaN) keeps the layer from being skipped.
TEST (KeptLayers, ALayerHoldingAnOddValueIsNeverSkipped)
{
    constexpr std::uint32_t generatedNaN = 0xffc00000u;
    const float odd[] = { -0.0f, 1.0e-40f, -1.0e-40f, std::numeric_limits<float>::infinity(),
                          sameState::floatOf (generatedNaN) };

    for (const auto value : odd)
    {
        static float oddValue;
        oddValue = value;

        // Something odd in the middle of the recorded loop, noise everywhere else.
        Pair pair;
        pair.buildThreeLayers ([] (long i) { return i == loopLength / 2 ? oddValue : noise (i); });
        pair.play (3 * loopLength);

        EXPECT_FALSE (pair.spans.regionKnownPlain (0)) << "value " << value;
        EXPECT_EQ (pair.result(), "") << "value " << value;
    }
}
// A press runs one sample through the walk. Through processOne() that sample keeps what is known
// of the silent layers where it left them plain, so that the spans go on skipping them; where it
// wrote something odd into them, it forgets.
TEST (KeptLayers, APressBetweenSpansKeepsWhatItLeavesTrue)
{
    struct Case
    {
        const char* name;
        void (*press) (looper::Engine&);
        float input;
        bool known;
    };

    const Case cases[] = {
        { "retrigger", [] (looper::Engine& e) { e.retrigTrigger = 1; }, 0.25f, true },
        { "undo", [] (looper::Engine& e) { e.undoTrigger = 1; }, 0.25f, true },
        { "new overdub layer", [] (looper::Engine& e) { e.overdubTrigger = 1; }, -0.5f, true },
        { "turn", [] (looper::Engine& e) { e.reverse = !e.reverse; }, 0.25f, true },
        { "nothing, an infinite input", [] (looper::Engine&) {}, std::numeric_limits<float>::infinity(),
          false },
    };

    for (const auto& c : cases)
    {
        Pair pair;
        pair.buildThreeLayers();
        pair.play (2 * loopLength);
        ASSERT_TRUE (pair.spans.regionKnownPlain (0) && pair.spans.regionKnownPlain (1)) << c.name;

        pair.stepOne (c.input, c.press);

        // Slots 0 and 1 are silent in every case; an overdub layer rewrites 1 * s + 0 * inf as NaN.
        EXPECT_EQ (pair.spans.regionKnownPlain (1), c.known) << c.name;

        if (c.known)
        {
            EXPECT_TRUE (pair.spans.regionKnownPlain (0)) << c.name;
        }

        pair.play (3 * loopLength);
        EXPECT_EQ (pair.result(), "") << c.name;
    }
}
} // namespace
