#include <gtest/gtest.h>

#include "../support/SameEngineState.h"
#include "SpeedRig.h"

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// Varispeed's spans against its per-sample path: seeded random performances (presses, speed
// changes among Half, Normal, Double and other ratios from 1/4 to 4, turns of direction and
// feedback moves) into two rigs, one sample at a time with process() bare, and in the spans
// where the stage allows them (stepped aside, the owner's own spans, as the callback runs them),
// compared bit for bit (a NaN equal to any NaN) on every output sample, on the loop points the
// meters are fed and on both engines at the end. QUILLMOOR_SPAN_RUNS=n scales the number of
// performances; QUILLMOOR_SPAN_SEED=s replays one.
namespace
{
using looper::Varispeed;
using sameState::same;
using speedRig::Rig;
using speedRig::Triggers;

long environmentNumber (const char* name, long fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != '\0' ? std::strtol (text, nullptr, 10) : fallback;
}

struct Outcome
{
    std::string failure;
    long samples = 0;
    long inBulk = 0;
    long atOtherSpeeds = 0;
    long oneByOne = 0;
};

Outcome perform (std::uint64_t seed)
{
    std::mt19937_64 random (seed);
    const auto pick = [&random] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (random); };
    const auto uniform = [&random] (float lo, float hi)
    { return std::uniform_real_distribution<float> (lo, hi) (random); };

    const int channels = pick (0, 1) == 0 ? 1 : 2;
    const auto longest =
        static_cast<unsigned long> (pick (0, 2) == 0 ? pick (200, 3000) : pick (3000, 40000));
    const bool hold = pick (0, 1) == 1;
    Rig reference (channels, longest, hold);
    Rig spans (channels, longest, hold);
    spans.oneByOne = false;

    const Varispeed::Ticks speeds[] = { Varispeed::half, Varispeed::normal, Varispeed::twice };
    const auto length = pick (60000, 200000);
    const bool dense = pick (0, 1) == 1;
    long nextEvent = pick (1, 2000);
    float feedback = 1.0f;
    Outcome outcome;
    outcome.samples = length;

    std::vector<float> in0 (Varispeed::maxSpan), in1 (Varispeed::maxSpan), out0 (Varispeed::maxSpan),
        out1 (Varispeed::maxSpan);
    const auto input = [&] (long i, int channel)
    {
        // Noise, now and then silence.
        return (i / 3000) % 5 == 4 ? 0.0f : uniform (-0.5f, 0.5f) * (channel == 0 ? 1.0f : -0.7f);
    };

    for (long i = 0; i < length;)
    {
        Triggers t;

        if (i == nextEvent)
        {
            nextEvent = i + (dense ? pick (1, 400) : pick (1, 6000));
            const auto kind = pick (0, 19);

            if (kind < 4)
            {
                const auto speed =
                    pick (0, 5) == 0
                        ? static_cast<Varispeed::Ticks> (pick (Varispeed::slowest, Varispeed::fastest))
                        : speeds[pick (0, 2)];
                reference.setSpeed (speed);
                spans.setSpeed (speed);
            }
            else if (kind == 4)
            {
                const bool flip = !reference.engines[0].reverse;

                for (auto* rig : { &reference, &spans })
                    for (auto& engine : rig->engines)
                        engine.reverse = flip;
            }
            else if (kind == 5)
            {
                feedback = pick (0, 1) == 0 ? uniform (0.0f, 1.0f) : 1.0f;
            }
            else
            {
                int Triggers::*signals[] = { &Triggers::record, &Triggers::overdub, &Triggers::multiply,
                                             &Triggers::undo,   &Triggers::redo,    &Triggers::retrig,
                                             &Triggers::reset };
                const auto which = pick (0, kind < 12 ? 1 : 6);
                t.*signals[which] = which < 3 && pick (0, 1) == 0 ? -1 : 1;
            }
        }

        // The reference, one sample at a time.
        const auto x0 = input (i, 0);
        const auto x1 = input (i, 1);
        float expected[2];
        {
            float xs[2] = { x0, x1 };
            reference.speed.processSample (xs, expected, channels, t, feedback, true);
        }

        // The spans: as the callback does, one sample where there is a signal, else as much as
        // the stage allows, and stepped aside the engines' own spans.
        float actual0 = 0.0f, actual1 = 0.0f;

        if (t.any() || !spans.speed.steppedAside())
        {
            const auto limit =
                static_cast<int> (std::min ({ nextEvent - i, length - i, long{ Varispeed::maxSpan } }));
            const auto bulk = t.any() ? 0 : spans.speed.steadySamples (limit);

            if (bulk > 1)
            {
                // The reference plays the rest of the bulk stretch first.
                in0[0] = x0;
                in1[0] = x1;
                std::vector<float> expected0{ expected[0] }, expected1{ expected[1] };

                for (int k = 1; k < bulk; ++k)
                {
                    in0[static_cast<std::size_t> (k)] = input (i + k, 0);
                    in1[static_cast<std::size_t> (k)] = input (i + k, 1);
                    float xs[2] = { in0[static_cast<std::size_t> (k)], in1[static_cast<std::size_t> (k)] };
                    float ys[2];
                    reference.speed.processSample (xs, ys, channels, Triggers{}, feedback, true);
                    expected0.push_back (ys[0]);
                    expected1.push_back (ys[1]);
                }

                spans.speed.processSpan (in0.data(), channels == 2 ? in1.data() : nullptr, out0.data(),
                                         channels == 2 ? out1.data() : nullptr, bulk, feedback);

                for (int k = 0; k < bulk; ++k)
                    if (!same (expected0[static_cast<std::size_t> (k)], out0[static_cast<std::size_t> (k)]) ||
                        (channels == 2 &&
                         !same (expected1[static_cast<std::size_t> (k)], out1[static_cast<std::size_t> (k)])))
                    {
                        std::ostringstream failure;
                        failure << "output differs at sample " << i + k << " (in a span of " << bulk
                                << "): " << expected0[static_cast<std::size_t> (k)] << " vs "
                                << out0[static_cast<std::size_t> (k)];
                        outcome.failure = failure.str();
                        return outcome;
                    }

                outcome.inBulk += bulk;
                outcome.atOtherSpeeds += spans.speed.speed() != Varispeed::normal ? bulk : 0;
                i += bulk;
                continue;
            }

            float xs[2] = { x0, x1 }, ys[2];
            outcome.oneByOne += 1;

            spans.speed.processSample (xs, ys, channels, t, feedback, false);
            actual0 = ys[0];
            actual1 = ys[1];
        }
        else
        {
            // Stepped aside: the owner's engines, in the spans they allow.
            float ys[2];

            for (int channel = 0; channel < channels; ++channel)
            {
                auto& engine = spans.engines[static_cast<std::size_t> (channel)];
                engine.feedback = feedback;
                const float x = channel == 0 ? x0 : x1;
                engine.processSpan (scenario::dt, &x, &ys[channel], 1);
            }

            spans.speed.passThrough (0, &x0, &ys[0], 1);

            if (channels == 2)
                spans.speed.passThrough (1, &x1, &ys[1], 1);

            spans.speed.passedThrough (1);
            actual0 = ys[0];
            actual1 = ys[1];
        }

        if (!same (expected[0], actual0) || (channels == 2 && !same (expected[1], actual1)))
        {
            std::ostringstream failure;
            failure << "output differs at sample " << i << ": " << expected[0] << " vs " << actual0;
            outcome.failure = failure.str();
            return outcome;
        }

        ++i;
    }

    for (std::size_t e = 0; e < static_cast<std::size_t> (channels); ++e)
        if (const auto d = sameState::difference (reference.engines[e], spans.engines[e]); !d.empty())
        {
            outcome.failure = "engine " + std::to_string (e) + ": " + d;
            return outcome;
        }

    return outcome;
}
} // namespace

TEST (SpeedSpans, MatchTheOneByOnePathBitForBitOnRandomPerformances)
{
    const auto only = environmentNumber ("QUILLMOOR_SPAN_SEED", -1);
    const auto count = only >= 0 ? 1 : std::max (1l, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 20);
    long samples = 0, inBulk = 0, atOtherSpeeds = 0, oneByOne = 0;

    for (long n = 0; n < count; ++n)
    {
        const auto seed =
            only >= 0 ? static_cast<std::uint64_t> (only) : 8000001u + static_cast<std::uint64_t> (n);
        const auto outcome = perform (seed);
        ASSERT_TRUE (outcome.failure.empty()) << "seed " << seed << ": " << outcome.failure
                                              << " (replay with QUILLMOOR_SPAN_SEED=" << seed << ")";
        samples += outcome.samples;
        inBulk += outcome.inBulk;
        atOtherSpeeds += outcome.atOtherSpeeds;
        oneByOne += outcome.oneByOne;
    }

    if (only < 0)
    {
        // The comparison means something only if the spans took most of the other speeds' samples,
        // leaving the per-sample path the changes.
        EXPECT_GT (atOtherSpeeds, samples / 4)
            << atOtherSpeeds << " of " << samples << " in spans at another speed";
        EXPECT_LT (oneByOne, samples / 10) << oneByOne << " of " << samples << " samples one by one";
    }
}
