#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <type_traits>
#include <vector>

#include "../support/SameEngineState.h"
#include "Scenario.h"
#include "looper/Engine.h"

#if defined(__SSE2__) || defined(_M_X64)
#include <xmmintrin.h>
#endif

// processSpan against the per-sample walk: seeded random performances, each played into two
// identical engines, one through process() sample by sample and one through spans, compared bit
// for bit (a NaN equal to any NaN) on every output sample, on the sample store and on every slot
// at the end. Half of them press so densely that recordings, first passes and fades make up most
// of the samples. QUILLMOOR_SPAN_RUNS=n plays n performances instead of the default;
// QUILLMOOR_SPAN_SEED=s replays the one performance a failure names.
namespace
{
using sameState::bitsOf;
using sameState::same;

long environmentNumber (const char* name, long fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != '\0' ? std::strtol (text, nullptr, 10) : fallback;
}

struct Setup
{
    unsigned long bufferLength;
    unsigned long historySize;
    bool hold;
    float fadeSeconds;
    float samplePeriod;
    long length;
    bool smallPositionLimit;
    bool dense; // presses mostly within a fade of each other
};

Setup setupFor (std::mt19937_64& random, bool fullSize)
{
    const auto pick = [&random] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (random); };

    constexpr float fades[] = { 0.0025f, 0.0f, 1.0f / 48000.0f, 0.0001f, 0.01f };
    constexpr float audibleFades[] = { 0.0025f, 0.001f, 0.01f };
    Setup s{};
    s.bufferLength = fullSize ? 1440000ul : static_cast<unsigned long> (pick (8, 3000));
    s.historySize = static_cast<unsigned long> (pick (0, 3) == 0 ? pick (1, 7) : 5);
    s.hold = pick (0, 1) == 1;
    s.dense = pick (0, 1) == 1;
    s.fadeSeconds = s.dense ? audibleFades[pick (0, 2)] : fades[pick (0, 4)];
    s.samplePeriod = pick (0, 3) == 0 ? 1.0f / 44100.0f : 1.0f / 48000.0f;
    s.length = fullSize ? pick (200000, 400000) : pick (2000, 12 * static_cast<long> (s.bufferLength) + 4000);
    s.smallPositionLimit = pick (0, 3) == 0;
    return s;
}

template <typename EngineType>
void configure (EngineType& engine, const Setup& s)
{
    engine.captureFadeTimes = { s.fadeSeconds, s.fadeSeconds };
    engine.outputFadeTimes = { s.fadeSeconds, s.fadeSeconds };
    engine.retriggerFadeTimes = { s.fadeSeconds, s.fadeSeconds };
    engine.recordHold = s.hold;
    engine.overdubHold = s.hold;
    engine.multiplyHold = s.hold;
    engine.replaceHold = s.hold;
    engine.substituteHold = s.hold;
    engine.insertHold = s.hold;

    if (s.smallPositionLimit)
        engine.positionLimit = static_cast<decltype (engine.positionLimit)> (3 * s.bufferLength);
}

struct Triggers
{
    // record, overdub, multiply, undo, redo, retrig, reset, replace, substitute, insert
    std::int32_t values[10]{};
    std::int32_t locate = 0; // a retrig to locateOffset
    std::int64_t locateOffset = 0;
    // The signals came this many samples late, the input of those samples at lateInput.
    std::int32_t late = 0;
    const float* lateInput = nullptr;

    bool any() const
    {
        for (auto v : values)
            if (v != 0)
                return true;

        return locate != 0;
    }
};

template <typename EngineType>
void setTriggers (EngineType& engine, const Triggers& t)
{
    engine.recordTrigger = t.values[0];
    engine.overdubTrigger = t.values[1];
    engine.multiplyTrigger = t.values[2];
    engine.undoTrigger = t.values[3];
    engine.redoTrigger = t.values[4];
    engine.retrigTrigger = t.values[5];
    engine.resetTrigger = t.values[6];
    engine.replaceTrigger = t.values[7];
    engine.substituteTrigger = t.values[8];
    engine.insertTrigger = t.values[9];
    engine.locateTrigger = t.locate;
    engine.locateOffset = t.locateOffset;
    engine.lateSamples = t.late;
    engine.lateInput = t.lateInput;
}

struct Outcome
{
    std::string failure; // empty when the span engine matched the walk everywhere
    long bulkSamples = 0;
    long countedSamples = 0;
    long events = 0;
    // Of the counted samples, those on which a layer records, copies or multiplies or a fade or
    // the feedback moves, and how many of those went in bulk.
    long changingSamples = 0;
    long changingBulk = 0;
    // Of the counted samples, those on which the current layer overdubs, replaces or inserts, and
    // how many of those went in bulk.
    long punchingSamples = 0;
    long punchingBulk = 0;
    // Of all samples played, those played backwards, and the turns made (of every slot).
    long samples = 0;
    long reversedSamples = 0;
    long turns = 0;
    // Of all samples played, those on which the current layer replaces or substitutes or records an
    // insertion, and those on which a layer copies the loop on after an insertion.
    long replacingSamples = 0;
    long insertingSamples = 0;
    long followingSamples = 0;
    long finishingSamples = 0; // on which a layer finishes its copy outside the history
    long slips = 0;            // made at a seam
    bool dense = false;
};

bool moves (const looper::Fade& fade)
{
    return fade.state == looper::Fade::State::Releasing ||
           (fade.state == looper::Fade::State::On && fade.value != 1.0f);
}

/** Whether the coming sample is one the spans once left to the walk: a capture, a first pass, a
    fade on its way. */
template <typename EngineType>
bool changing (const EngineType& engine)
{
    if (engine.empty && engine.operations[engine.current].type == looper::LayerType::None)
        return false;

    for (auto slot = engine.oldest;; slot = (slot + 1) % engine.operations.size())
    {
        const auto& layer = engine.operations[slot];

        if (layer.type != looper::LayerType::None &&
            (layer.isCapturing() || layer.copying || moves (layer.captureFade) || moves (layer.outputFade) ||
             moves (layer.retriggerFade) ||
             (layer.type != looper::LayerType::Record && moves (layer.overdubFade))))
            return true;

        if (slot == engine.newest)
            break;
    }

    return false;
}

/** Plays one seeded performance into both engines. */
template <typename EngineType>
Outcome play (std::uint64_t seed, bool fullSize, bool heardAhead = false)
{
    std::mt19937_64 random (seed);
    const auto pick = [&random] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (random); };
    // The song lock's moves (a retrig to a place, a slip at the seam) come from a stream of their
    // own, so that the rest of each performance is what it was without them.
    std::mt19937_64 songRandom (seed ^ 0x5eedf00du);
    const auto songPick = [&songRandom] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (songRandom); };
    const auto uniform = [&random] (float lo, float hi)
    { return std::uniform_real_distribution<float> (lo, hi) (random); };

    const auto s = setupFor (random, fullSize);

    // Heard some samples on, as at another speed: mostly as far as the speeds read ahead, now and
    // then a sample or two, or further than a short loop is long.
    const auto ahead = !heardAhead        ? 0
                       : pick (0, 3) == 0 ? static_cast<int> (pick (1, 3))
                       : pick (0, 3) == 0 ? static_cast<int> (pick (100, 3000))
                                          : static_cast<int> (pick (20, 60));
    const auto output = [ahead] (EngineType& engine, float played)
    { return ahead > 0 ? engine.outputAhead (ahead) : played; };
    EngineType reference (s.bufferLength, s.historySize);
    EngineType spans (s.bufferLength, s.historySize);
    configure (reference, s);
    configure (spans, s);

    const auto loopScale = static_cast<long> (s.bufferLength);
    const auto fadeSamples = std::max (8l, static_cast<long> (s.fadeSeconds / s.samplePeriod));
    const auto nextGap = [&]
    {
        if (s.dense)
        {
            // Most presses land while the last one's fades are still on their way.
            switch (pick (0, 9))
            {
                case 0:
                case 1:
                    return pick (1, 8);
                case 9:
                    return pick (1, std::min (loopScale + 2, 10 * fadeSamples));
                default:
                    return pick (9, fadeSamples);
            }
        }

        switch (pick (0, 9))
        {
            case 0:
            case 1:
            case 2:
                return pick (1, 8);
            case 3:
            case 4:
            case 5:
                return pick (9, 600);
            default:
                return pick (1, loopScale + 2);
        }
    };

    std::vector<float> input (static_cast<std::size_t> (s.length));
    std::vector<float> expected (input.size());
    std::vector<float> actual (input.size());
    std::vector<char> isChanging (input.size());
    std::vector<char> isPunching (input.size()); // replacing, or recording an insertion

    // Mostly noise; some silence, of both signs, which the layers' sums must keep exactly. In a
    // quarter of the performances now and then a value a layer may not rewrite or sound as it
    // is: -0, denormals, infinities, huge values, NaNs of either sign, quiet or signalling.
    const bool oddValues = pick (0, 3) == 0;
    const auto odd = [&]
    {
        const float values[] = { -0.0f,
                                 1.0e-40f,
                                 -1.0e-40f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 3.0e38f,
                                 -3.0e38f,
                                 std::numeric_limits<float>::min(),
                                 sameState::floatOf (0xffc00000u),
                                 sameState::floatOf (0x7fc01234u),
                                 sameState::floatOf (0x7f800001u) };
        return values[pick (0, static_cast<long> (std::size (values)) - 1)];
    };

    for (long i = 0; i < s.length;)
    {
        const auto run = std::min (s.length - i, pick (1, 5000));
        const auto kind = pick (0, 7);

        for (long k = 0; k < run; ++k, ++i)
            input[static_cast<std::size_t> (i)] = kind == 0                         ? 0.0f
                                                  : kind == 1                       ? -0.0f
                                                  : oddValues && pick (0, 999) == 0 ? odd()
                                                                                    : uniform (-1.0f, 1.0f);
    }

    Outcome outcome;
    outcome.dense = s.dense;
    outcome.samples = s.length;
    long nextEvent = nextGap();
    long blockEnd = 0;
    float feedback = 1.0f;
    bool reverse = false;
    long lastFeedbackMove = -fadeSamples; // the feedback ramps for about a fade after a move
    long firstWriteLevelMismatch = -1;
    long firstPlanMismatch = -1;
    std::int32_t slip = 0;

    for (long i = 0; i < s.length;)
    {
        if (i == blockEnd)
            blockEnd = i + pick (1, 4096);

        Triggers t;
        bool flipped = false;
        auto slipMoved = false;

        if (i == nextEvent)
        {
            // Heard ahead the loop plays at another speed, where the song lock asks for neither.
            switch (heardAhead ? 7 : songPick (0, 7))
            {
                case 0:
                    t.locate = 1;
                    t.locateOffset = songPick (-loopScale, 3 * loopScale);
                    break;
                case 1:
                case 2:
                    slip = songPick (0, 1) == 0 ? -1 : 1;
                    slipMoved = true;
                    break;
                default:
                    break;
            }

            nextEvent = i + nextGap();
            const auto kind = pick (0, 14);

            if (kind > 12)
            {
                // The direction flips; the engines turn as soon as they may.
                reverse = !reverse;
                flipped = true;
            }
            else if (kind < 2)
            {
                // The engine takes any feedback it is given; the odd ones only now and then.
                constexpr float levels[] = { 0.0f, 1.0f, 0.5f };
                const float outside[] = { 1.5f, -0.25f, std::numeric_limits<float>::quiet_NaN() };
                feedback = oddValues && pick (0, 19) == 0 ? outside[pick (0, 2)]
                           : pick (0, 1) == 0             ? levels[pick (0, 2)]
                                                          : uniform (0.0f, 1.0f);
            }
            else
            {
                // Sometimes two operations land on one sample, as two notes in one block do.
                for (int n = pick (0, 5) == 0 ? 2 : 1; n > 0; --n)
                {
                    // Insert twice as often as the others: its copy of the loop that follows
                    // is ended by most presses, and late ones among them.
                    const auto op = std::min (static_cast<std::size_t> (pick (0, 10)), std::size_t{ 9 });
                    const bool held = op < 3 || op > 6;
                    t.values[op] = held && pick (0, 1) == 0 ? -1 : 1;
                }

                // Half the presses come late, by up to a tenth of a second: the samples since,
                // whether the spans or the walk rendered them, are rendered again.
                if (i > 0 && pick (0, 1) == 0)
                {
                    t.late = static_cast<std::int32_t> (pick (1, std::min (i, 4800l)));
                    t.lateInput = input.data() + i - t.late;
                }
            }
        }

        const auto stretch = t.any() ? 1 : std::min ({ blockEnd, nextEvent, s.length }) - i;
        const auto at = static_cast<std::size_t> (i);

        setTriggers (reference, t);
        if (!same (reference.feedback, feedback))
            lastFeedbackMove = i;

        reference.feedback = feedback;
        reference.reverse = reverse;

        if (slipMoved)
            reference.slip = slip;

        for (long k = 0; k < stretch; ++k)
        {
            isChanging[at + static_cast<std::size_t> (k)] =
                !t.any() && (changing (reference) || i + k - lastFeedbackMove < fadeSamples);
            const auto slipAsked = reference.slip != 0;
            expected[at + static_cast<std::size_t> (k)] = output (
                reference, reference.process (s.samplePeriod, input[at + static_cast<std::size_t> (k)]));
            outcome.slips += slipAsked && reference.slip == 0 ? 1 : 0;
            outcome.reversedSamples += reference.reversed ? 1 : 0;
            const auto& heard = reference.operations[reference.current];
            outcome.replacingSamples += heard.replaces && heard.isOverdubbing() ? 1 : 0;
            outcome.insertingSamples += heard.type == looper::LayerType::Insert ? 1 : 0;
            isPunching[at + static_cast<std::size_t> (k)] =
                !t.any() && (heard.isOverdubbing() || heard.type == looper::LayerType::Insert);
            outcome.finishingSamples += reference.numFinishersForTests() > 0 ? 1 : 0;
            outcome.followingSamples +=
                std::any_of (reference.operations.begin(), reference.operations.end(),
                             [] (const auto& layer) { return layer.inserted > 0 && layer.copying; })
                    ? 1
                    : 0;
            setTriggers (reference, Triggers{});
        }

        setTriggers (spans, t);
        spans.feedback = feedback;
        spans.reverse = reverse;

        if (slipMoved)
            spans.slip = slip;
        // Odd seeds hand whole stretches to processSpan; even ones split them where the engine
        // says a steady stretch ends, which counts the samples rendered in bulk.
        if (seed % 2 == 1)
        {
            spans.processSpan (s.samplePeriod, input.data() + at, actual.data() + at,
                               static_cast<int> (stretch), ahead);
        }
        else
        {
            outcome.events += t.any() || flipped ? 1 : 0;

            for (long k = 0; k < stretch;)
            {
                // What a fresh plan allows, against what the span engine renders with the plan
                // it may hold from its last span (less where fades come to rest).
                const auto steady =
                    spans.steadySamples (s.samplePeriod, static_cast<int> (stretch - k), ahead);
                const auto from = at + static_cast<std::size_t> (k);
                auto n = 1;

                if (steady == 0)
                {
                    actual[from] = output (spans, spans.processOne (s.samplePeriod, input[from]));
                }
                else
                {
                    n = spans.processSteady (s.samplePeriod, input.data() + from, actual.data() + from,
                                             static_cast<int> (stretch - k), ahead);

                    if ((n < 1 || n > steady) && firstPlanMismatch < 0)
                        firstPlanMismatch = i + k;

                    n = std::max (1, n);
                }

                setTriggers (spans, Triggers{});
                outcome.bulkSamples += steady;
                outcome.countedSamples += n;

                for (int j = 0; j < n; ++j)
                {
                    if (isChanging[from + static_cast<std::size_t> (j)] != 0)
                    {
                        ++outcome.changingSamples;
                        outcome.changingBulk += steady > 0 ? 1 : 0;
                    }

                    if (isPunching[from + static_cast<std::size_t> (j)] != 0)
                    {
                        ++outcome.punchingSamples;
                        outcome.punchingBulk += steady > 0 ? 1 : 0;
                    }
                }

                k += n;
            }
        }

        setTriggers (spans, Triggers{});

        // The callback reads the write level between blocks.
        if (firstWriteLevelMismatch < 0 && !same (reference.writeLevel, spans.writeLevel))
            firstWriteLevelMismatch = i + stretch;

        i += stretch;
    }

    std::ostringstream failure;

    if (firstWriteLevelMismatch >= 0)
        failure << "write level differs after sample " << firstWriteLevelMismatch << "; ";

    if (firstPlanMismatch >= 0)
        failure << "a span renders more than a fresh plan allows at sample " << firstPlanMismatch << "; ";

    for (std::size_t i = 0; i < expected.size(); ++i)
        if (!same (expected[i], actual[i]))
        {
            failure << "output differs at sample " << i << ": " << expected[i] << " vs " << actual[i];
            break;
        }

    if (failure.tellp() == 0)
        failure << sameState::difference (reference, spans);

    for (const auto& layer : reference.operations)
        outcome.turns += static_cast<long> (layer.turns);

    outcome.failure = failure.str();
    return outcome;
}

/** Plays performances for seeds first, first + 1, ...; stops at the first failure. */
template <typename EngineType>
void playMany (std::uint64_t first, long count, bool fullSize, bool heardAhead = false)
{
    const auto only = environmentNumber ("QUILLMOOR_SPAN_SEED", -1);

    if (only >= 0)
    {
        first = static_cast<std::uint64_t> (only);
        count = 1;
    }

    Outcome all;
    Outcome dense;

    for (long n = 0; n < count; ++n)
    {
        const auto seed = first + static_cast<std::uint64_t> (n);
        const auto outcome = play<EngineType> (seed, fullSize, heardAhead);
        ASSERT_TRUE (outcome.failure.empty()) << "seed " << seed << ": " << outcome.failure
                                              << " (replay with QUILLMOOR_SPAN_SEED=" << seed << ")";

        for (auto* sum : { &all, outcome.dense ? &dense : nullptr })
            if (sum != nullptr)
            {
                sum->countedSamples += outcome.countedSamples;
                sum->bulkSamples += outcome.bulkSamples;
                sum->events += outcome.events;
                sum->changingSamples += outcome.changingSamples;
                sum->changingBulk += outcome.changingBulk;
                sum->punchingSamples += outcome.punchingSamples;
                sum->punchingBulk += outcome.punchingBulk;
                sum->samples += outcome.samples;
                sum->reversedSamples += outcome.reversedSamples;
                sum->turns += outcome.turns;
                sum->replacingSamples += outcome.replacingSamples;
                sum->insertingSamples += outcome.insertingSamples;
                sum->followingSamples += outcome.followingSamples;
                sum->finishingSamples += outcome.finishingSamples;
                sum->slips += outcome.slips;
            }
    }

    if (only >= 0)
        return;

    // The comparison means something only if most samples actually went through the bulk path,
    // and the dense performances only if what they stress is most of what they play and goes in
    // bulk too, leaving the walk a handful of samples per press.
    EXPECT_GT (all.bulkSamples, all.countedSamples / 2)
        << all.bulkSamples << " of " << all.countedSamples << " samples rendered in bulk";
    EXPECT_GT (dense.changingSamples, dense.countedSamples / 2)
        << dense.changingSamples << " of " << dense.countedSamples
        << " samples of the dense performances record, copy or fade";
    EXPECT_GT (dense.changingBulk, dense.changingSamples / 10 * 9)
        << dense.changingBulk << " of " << dense.changingSamples << " such samples rendered in bulk";
    // Heard ahead (at another speed), a first pass over a layer on its first pass, and a reading
    // ahead that meets a head writing, leave a few more punched samples to the walk.
    EXPECT_GT (all.punchingBulk, all.punchingSamples / 20 * (heardAhead ? 17 : 18))
        << all.punchingBulk << " of " << all.punchingSamples
        << " samples overdubbed, replaced or inserted rendered in bulk";
    // The loop plays backwards for a good part of the performances, turning often.
    EXPECT_GT (all.reversedSamples, all.samples / 6)
        << all.reversedSamples << " of " << all.samples << " samples played backwards";
    EXPECT_GT (all.turns, all.events / 20) << all.turns << " turns for " << all.events << " events";
    // Replacements, insertions and the copies that follow insertions make up a good part too.
    EXPECT_GT (all.replacingSamples, all.samples / 20)
        << all.replacingSamples << " of " << all.samples << " samples replaced";
    EXPECT_GT (all.insertingSamples, all.samples / 100)
        << all.insertingSamples << " of " << all.samples << " samples inserted";
    EXPECT_GT (all.followingSamples, all.samples / 200)
        << all.followingSamples << " of " << all.samples << " samples copied on after an insertion";
    // The click-free engine keeps a layer copying outside the history (the literal rules have no
    // such mend); the small stores' many layers laid quickly reach it.
    if (!fullSize && !std::is_same_v<EngineType, looper::BasicEngine<std::int32_t, false>>)
    {
        EXPECT_GT (all.finishingSamples, 0) << "no layer finished its copy outside the history";
    }
    // And the loop slips at its seam now and then (heard ahead nothing asks it to).
    if (!heardAhead)
    {
        EXPECT_GT (all.slips, all.events / 200) << all.slips << " slips for " << all.events << " events";
    }
    EXPECT_LT (dense.countedSamples - dense.bulkSamples, (heardAhead ? 8 : 4) * dense.events)
        << dense.countedSamples - dense.bulkSamples << " samples through the walk for " << dense.events
        << " presses";
}
} // namespace

TEST (Spans, MatchTheWalkBitForBitOnSmallStores)
{
    playMany<looper::Engine> (1, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000), false);
}

TEST (Spans, MatchTheWalkBitForBitWithUnboundedPositions)
{
    playMany<looper::BasicEngine<std::int64_t>> (1000001, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 4,
                                                 false);
}

TEST (Spans, MatchTheWalkBitForBitUnderTheLiteralRules)
{
    playMany<looper::BasicEngine<std::int32_t, false>> (
        3000001, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 4, false);
}

#if defined(__SSE2__) || defined(_M_X64)
// As in the plug-in's callback: denormals flushed to zero and read as zero.
TEST (Spans, MatchTheWalkBitForBitWithDenormalsFlushed)
{
    const auto modes = _mm_getcsr();
    _mm_setcsr (modes | 0x8040u);
    playMany<looper::Engine> (4000001, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 4, false);
    _mm_setcsr (modes);
}
#endif

// Heard some samples on, as the loop is at another speed: outputAhead after each sample.
TEST (Spans, HeardAheadMatchTheWalkBitForBit)
{
    playMany<looper::Engine> (5000001, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 2, false, true);
}

TEST (Spans, HeardAheadMatchTheWalkBitForBitUnderTheLiteralRules)
{
    playMany<looper::BasicEngine<std::int32_t, false>> (
        6000001, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 8, false, true);
}

TEST (Spans, HeardAheadMatchTheWalkBitForBitOnFullSizeStores)
{
    playMany<looper::Engine> (7000001, std::max (1l, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 500),
                              true, true);
}

TEST (Spans, MatchTheWalkBitForBitOnFullSizeStores)
{
    playMany<looper::Engine> (2000001, std::max (1l, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 250),
                              true);
}

namespace
{
// The fixed cases' engine: a small store, 2.5 ms fades, toggle mode.
looper::Engine fixtureEngine()
{
    looper::Engine engine (4000, 5);
    engine.captureFadeTimes = { 0.0025f, 0.0025f };
    engine.outputFadeTimes = { 0.0025f, 0.0025f };
    engine.retriggerFadeTimes = { 0.0025f, 0.0025f };
    engine.recordHold = false;
    engine.overdubHold = false;
    engine.multiplyHold = false;
    return engine;
}
} // namespace

// A fixed case a reader can follow: a loop of 1000 samples with one overdub pass over it,
// rendered in spans of every length from 1 to 1500 without a single trigger in between.
TEST (Spans, AnOverdubbedLoopRenderedInSpansOfEveryLengthMatchesTheWalk)
{
    auto reference = fixtureEngine();
    auto spans = fixtureEngine();
    constexpr float dt = 1.0f / 48000.0f;
    const auto x = [] (long i) { return static_cast<float> ((i * 7919) % 2001 - 1000) / 1000.0f; };

    // Record 1000 samples, then overdub from sample 1500 on, through the whole test.
    for (auto* engine : { &reference, &spans })
        for (long i = 0; i < 1500; ++i)
        {
            engine->recordTrigger = i == 0 || i == 1000 ? 1 : 0;
            engine->overdubTrigger = 0;
            engine->process (dt, x (i));
        }

    for (auto* engine : { &reference, &spans })
    {
        engine->recordTrigger = 0;
        engine->overdubTrigger = 1;
        engine->process (dt, x (1500));
        engine->overdubTrigger = 0;
    }

    long sample = 1501;
    std::vector<float> in, out;

    for (int length = 1; length <= 1500; length += 37)
    {
        in.resize (static_cast<std::size_t> (length));
        out.assign (static_cast<std::size_t> (length), 0.0f);

        for (int k = 0; k < length; ++k)
            in[static_cast<std::size_t> (k)] = x (sample + k);

        spans.processSpan (dt, in.data(), out.data(), length);

        for (int k = 0; k < length; ++k)
        {
            const auto expected = reference.process (dt, in[static_cast<std::size_t> (k)]);
            ASSERT_EQ (bitsOf (expected), bitsOf (out[static_cast<std::size_t> (k)]))
                << "span of " << length << ", sample " << k;
        }

        sample += length;
    }

    EXPECT_EQ (sameState::difference (reference, spans), "");
    EXPECT_TRUE (reference.operations[1].isOverdubbing());
}

// Retrigger crossfades and an overdub's tail written at the old head, over a loop that holds
// infinities and -0: the old head is heard only while the crossfade is below 1, so an infinity
// under it must not reach the output once the crossfade is over. Rendered in spans of changing
// lengths, compared with the walk on every sample.
TEST (Spans, RetriggerCrossfadesOverInfinitiesMatchTheWalk)
{
    constexpr long loop = 1000;
    const auto x = [] (long i)
    {
        if (i < loop && i % 7 == 3)
            return std::numeric_limits<float>::infinity();

        if (i < loop && i % 11 == 5)
            return -0.0f;

        return static_cast<float> ((i * 7919) % 2001 - 1000) / 1000.0f;
    };

    auto reference = fixtureEngine();
    auto spans = fixtureEngine();
    constexpr float dt = 1.0f / 48000.0f;
    std::mt19937 random (7);
    long sample = 0;
    std::string failure;

    // A press on one sample through both, then `length` samples: one by one into the reference,
    // in spans of random length into the other.
    const auto play = [&] (void (*press) (looper::Engine&), long length)
    {
        float pressed[2];

        for (auto* engine : { &reference, &spans })
        {
            press (*engine);
            pressed[engine == &spans ? 1 : 0] = engine->process (dt, x (sample));
            engine->recordTrigger = engine->overdubTrigger = engine->retrigTrigger = 0;
        }

        if (failure.empty() && !same (pressed[0], pressed[1]))
            failure = "output differs at sample " + std::to_string (sample);

        ++sample;
        std::vector<float> in (static_cast<std::size_t> (length)), out (in.size());

        for (long k = 0; k < length; ++k)
            in[static_cast<std::size_t> (k)] = x (sample + k);

        for (long k = 0; k < length;)
        {
            const auto n = std::min (length - k, std::uniform_int_distribution<long> (1, 300) (random));
            spans.processSpan (dt, in.data() + k, out.data() + k, static_cast<int> (n));
            k += n;
        }

        for (long k = 0; k < length; ++k)
        {
            const auto expected = reference.process (dt, in[static_cast<std::size_t> (k)]);

            if (failure.empty() && !same (expected, out[static_cast<std::size_t> (k)]))
                failure = "output differs at sample " + std::to_string (sample + k);
        }

        sample += length;
    };

    const auto record = [] (looper::Engine& e) { e.recordTrigger = 1; };
    const auto overdub = [] (looper::Engine& e) { e.overdubTrigger = 1; };
    const auto retrigger = [] (looper::Engine& e) { e.retrigTrigger = 1; };
    const auto nothing = [] (looper::Engine&) {};

    play (record, loop - 1);
    play (record, 300);

    for (int round = 0; round < 12; ++round)
    {
        play (retrigger, 200 + 37 * round); // the loop's own crossfade
        play (overdub, loop + 100);         // a new layer, past its first pass
        play (retrigger, 400);              // its overdub's tail at the old head
        play (nothing, 13 * round);
    }

    EXPECT_EQ (failure, "");
    EXPECT_EQ (sameState::difference (reference, spans), "");
}

// After a reset the walk still renders the old layers, silently; they may be known plain and
// skipped. A new recording that wraps round the store into an old layer's region writes the
// input there, NaNs too, which that layer then sounds as NaN * 0: the spans must read it again.
TEST (Spans, ARecordingOverAnOldLayersRegionMakesTheSpansReadItAgain)
{
    const auto build = []
    {
        looper::Engine engine (3000, 5); // a store of 6000
        engine.captureFadeTimes = engine.outputFadeTimes = engine.retriggerFadeTimes = { 0.0025f, 0.0025f };
        engine.recordHold = engine.overdubHold = engine.multiplyHold = false;
        return engine;
    };

    auto reference = build();
    auto spans = build();
    constexpr float dt = 1.0f / 48000.0f;
    long sample = 0;
    bool nans = false;
    std::string failure;

    const auto x = [&nans] (long i)
    {
        return nans && i % 3 == 0 ? std::numeric_limits<float>::quiet_NaN()
                                  : static_cast<float> ((i * 7919) % 2001 - 1000) / 1000.0f;
    };

    const auto play = [&] (void (*press) (looper::Engine&), long length)
    {
        for (auto* engine : { &reference, &spans })
            press (*engine);

        const auto first = reference.process (dt, x (sample));

        if (failure.empty() && !same (first, spans.processOne (dt, x (sample))))
            failure = "output differs at sample " + std::to_string (sample);

        scenario::clearTriggers (reference);
        scenario::clearTriggers (spans);
        ++sample;
        std::vector<float> in (static_cast<std::size_t> (length)), out (in.size());

        for (long k = 0; k < length; ++k)
            in[static_cast<std::size_t> (k)] = x (sample + k);

        for (long k = 0; k < length; k += 512)
            spans.processSpan (dt, in.data() + k, out.data() + k,
                               static_cast<int> (std::min (512l, length - k)));

        for (long k = 0; k < length; ++k)
            if (failure.empty() && !same (reference.process (dt, in[static_cast<std::size_t> (k)]),
                                          out[static_cast<std::size_t> (k)]))
                failure = "output differs at sample " + std::to_string (sample + k);

        sample += length;
    };

    const auto record = [] (looper::Engine& e) { e.recordTrigger = 1; };
    const auto overdub = [] (looper::Engine& e) { e.overdubTrigger = 1; };
    const auto reset = [] (looper::Engine& e) { e.resetTrigger = 1; };
    const auto nothing = [] (looper::Engine&) {};

    // A loop of 1000 in [0, 1000) and four overdub layers after it, up to 5000; played on until
    // every layer is known.
    play (record, 999);
    play (record, 200);

    for (int layer = 0; layer < 4; ++layer)
    {
        play (overdub, 1100);
        play (overdub, 100);
    }

    play (nothing, 3000);
    ASSERT_TRUE (spans.regionKnownPlain (0));

    // Reset, and record from 4000 on: past the store's end at 6000 the recording lays NaNs into
    // the first layer's region, and only there.
    play (reset, 300);
    play (record, 1999);
    nans = true;
    play (nothing, 900);
    nans = false;
    play (record, 3000);

    EXPECT_EQ (failure, "");
    EXPECT_EQ (sameState::difference (reference, spans), "");
}

// A retrig one sample after the layer a multiplication repeats comes round to its retrigger
// point, while the multiplication still captures: the multiplication is not retriggered, so the
// repeated layer plays on one element behind the multiplication's reading of it. That layer
// rewrites what it reads unchanged (no overdub, feedback 1), so its rewrite need not keep its
// order with that reading: the spans stay long, and match the walk.
TEST (Spans, ARetrigJustAfterTheRepeatedLayerComesRoundLeavesAMultiplicationsSpansLong)
{
    auto reference = fixtureEngine();
    auto spans = fixtureEngine();
    constexpr float dt = 1.0f / 48000.0f;
    long nanFrom = -10; // no sample
    const auto x = [&nanFrom] (long i)
    {
        return i >= nanFrom && i < nanFrom + 3 ? std::numeric_limits<float>::quiet_NaN()
                                               : static_cast<float> ((i * 7919) % 2001 - 1000) / 1000.0f;
    };
    long sample = 0;
    std::string failure;

    // A press on one sample, through process() and processOne().
    const auto press = [&] (void (*set) (looper::Engine&))
    {
        set (reference);
        set (spans);

        if (failure.empty() && !same (reference.process (dt, x (sample)), spans.processOne (dt, x (sample))))
            failure = "output differs at sample " + std::to_string (sample);

        scenario::clearTriggers (reference);
        scenario::clearTriggers (spans);
        ++sample;
    };

    // Samples without a press, the spans' engine taking them in the longest spans it may; returns
    // how many of them it rendered in spans of a single sample.
    const auto play = [&] (long length)
    {
        std::vector<float> in (static_cast<std::size_t> (length)), out (in.size());

        for (long k = 0; k < length; ++k)
            in[static_cast<std::size_t> (k)] = x (sample + k);

        long single = 0;

        for (long k = 0; k < length;)
        {
            const auto at = static_cast<std::size_t> (k);
            auto n = spans.processSteady (dt, in.data() + at, out.data() + at, static_cast<int> (length - k));

            if (n == 0)
                out[at] = spans.processOne (dt, in[at]);

            single += n <= 1 ? 1 : 0;
            k += std::max (1, n);
        }

        for (long k = 0; k < length; ++k)
            if (failure.empty() && !same (reference.process (dt, in[static_cast<std::size_t> (k)]),
                                          out[static_cast<std::size_t> (k)]))
                failure = "output differs at sample " + std::to_string (sample + k);

        sample += length;
        return single;
    };

    const auto record = [] (looper::Engine& e) { e.recordTrigger = 1; };
    const auto overdub = [] (looper::Engine& e) { e.overdubTrigger = 1; };
    const auto multiply = [] (looper::Engine& e) { e.multiplyTrigger = 1; };
    const auto retrig = [] (looper::Engine& e) { e.retrigTrigger = 1; };

    // A loop of 500 and an overdub layer over it, its first pass done and the overdub stopped;
    // played on until the spans know its region.
    press (record);
    play (499);
    press (record);
    play (200);
    press (overdub);
    play (700);
    press (overdub);
    play (1200);
    const auto repeated = reference.current;
    ASSERT_TRUE (spans.regionKnownPlain (repeated));

    // Multiply, and retrig on the sample after the repeated layer's head stands on its retrigger
    // point.
    press (multiply);
    const auto multiplication = reference.current;
    ASSERT_NE (multiplication, repeated);

    while (reference.operations[repeated].position != reference.operations[repeated].retriggerPosition)
        play (1);

    press (retrig);
    ASSERT_TRUE (reference.operations[multiplication].isCapturing());
    ASSERT_EQ (reference.operations[multiplication].readPosition,
               reference.operations[repeated].position + 1);

    // The retrigger's crossfade (the old head heard for 2.5 ms) and the rest of the capture.
    const auto single = play (1500);
    ASSERT_TRUE (reference.operations[multiplication].isCapturing());
    EXPECT_LT (single, 10);

    // A NaN in the input makes the repeated layer's rewrite write it, just before the
    // multiplication reads the element in the walk: there the order holds again.
    nanFrom = sample + 100;
    play (400);
    nanFrom = -10;
    ASSERT_TRUE (reference.operations[multiplication].isCapturing());

    press (multiply);
    play (2000);

    EXPECT_EQ (failure, "");
    EXPECT_EQ (sameState::difference (reference, spans), "");
}
