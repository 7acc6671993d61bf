#include "looper/Engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

// The bulk path: between trigger signals most samples change nothing but the heads' positions and
// the gains of fades on their way. Over such a stretch every layer is rendered on its own over
// contiguous buffer segments, with the very expressions process() evaluates per sample, so each
// sample's result is bit for bit the same. A fade or the feedback on its way is first run through
// its updates into a table of gains, as process() would run it; a fade's state may not change
// within a stretch where that changes what the layer does. Anything else (a sample with a trigger
// signal, a layer's first sample, a capture ending, the capacity boundary, a slot reused while its
// layer still sounds) goes through process() one sample at a time.

namespace looper
{

namespace
{
std::uint32_t bits (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

bool sameFade (const Fade& a, const Fade& b) noexcept
{
    return a.state == b.state && bits (a.value) == bits (b.value) && bits (a.gain) == bits (b.gain);
}

/** True if one update leaves the fade exactly as it is, and so every further update too. */
bool isSettled (const Fade& fade, float dt) noexcept
{
    auto next = fade;
    next.update (dt);
    return sameFade (next, fade);
}

/** How many of the next `limit` updates leave the fade short of Off; a fade that is not releasing
    never changes its state by an update. */
int updatesBeforeOff (Fade fade, float dt, int limit) noexcept
{
    if (fade.state != Fade::State::Releasing)
        return fade.state == Fade::State::Off ? 0 : limit;

    for (int k = 0; k < limit; ++k)
    {
        const auto before = fade;
        fade.update (dt);

        if (fade.state == Fade::State::Off)
            return k;

        if (sameFade (before, fade))
            break; // it rests short of 0
    }

    return limit;
}

/** Runs n updates of the fade and writes the gain each leaves; once the fade rests, the rest of the
    table is its resting gain. Returns how many updates it took to come to rest (n if it did not):
    any span at least that long leaves the fade as this one does. */
int runFade (Fade& fade, float dt, int n, float* gains) noexcept
{
    auto f = fade; // a copy the table cannot alias, kept in registers

    for (int k = 0; k < n; ++k)
    {
        const auto before = f;
        f.update (dt);
        gains[k] = f.gain;

        if (sameFade (before, f))
        {
            std::fill (gains + k + 1, gains + n, f.gain);
            fade = f;
            return k;
        }
    }

    fade = f;
    return n;
}

std::int64_t clampBelow (std::int64_t limit, std::int64_t value) noexcept
{
    return std::min (limit, std::max (std::int64_t{ 0 }, value));
}
constexpr std::uint32_t exponentBits = 0x7f800000u;

bool allFinite (const float* samples, std::int64_t n) noexcept
{
    std::uint32_t odd = 0;

    for (std::int64_t k = 0; k < n; ++k)
        odd |= static_cast<std::uint32_t> ((bits (samples[k]) & exponentBits) == exponentBits);

    return odd == 0;
}

/** 1 unless x is +0 or a finite normal number, 0 if it is: then 1 * x + 0 * y is x again for any
    finite y (no -0 to turn into +0, no denormal to flush, no NaN to quieten), and x * 0 adds
    nothing to the walk's sum, which starts at +0 and so is never -0. Below the smallest normal
    (-0 and denormals) or at the top exponent (infinities, NaN) the magnitude's offset from the
    smallest normal leaves the normal range; +0 alone is let through. */
std::uint32_t notPlain (float x) noexcept
{
    const auto u = bits (x);
    const auto offset = (u & 0x7fffffffu) - 0x00800000u;
    return static_cast<std::uint32_t> (offset >= exponentBits - 0x00800000u) &
           static_cast<std::uint32_t> (u != 0);
}

bool isPlain (float x) noexcept
{
    return notPlain (x) == 0;
}

/** Whether the elements [first, first + count) meet the cyclic range [from, from + length) of a
    store of the given size. */
bool overlaps (std::int64_t first, std::int64_t count, std::int64_t from, std::int64_t length,
               std::int64_t size) noexcept
{
    // Both are elements of the store, so one step brings a difference into range.
    const auto ahead = [size] (std::int64_t a, std::int64_t b) { return a >= b ? a - b : a - b + size; };
    return ahead (first, from) < length || ahead (from, first) < count;
}

/** The gains of one layer over a span in which some of them move, one per sample. */
struct MovingGains
{
    const float* a;     // capture
    const float* b;     // overdub
    const float* g;     // what the layer keeps of what it rewrites
    const float* c;     // output
    const float* d;     // retrigger crossfade
    bool keepsConstant; // b and g stay as they are over the span
};

/** A layer that plays its own elements and rewrites each as 1 * s + 0 * x or writes nothing,
    while its output gain or its retrigger crossfade moves. Where the rewrite would change no
    element, nothing is written and every read sees the element as it was, so the reads need not
    keep the walk's order with the writes; returns false, having done nothing, otherwise. odd
    collects whether an element read is not plain. */
bool replayMoving (float* own, const float* crossfade, bool rewrites, const MovingGains& gains,
                   const float* input, float* output, int n, std::uint32_t& odd) noexcept
{
    if (rewrites)
    {
        std::uint32_t changed = 0;

        for (int k = 0; k < n; ++k)
        {
            const float s = own[k];
            changed |= bits (gains.g[k] * s + gains.b[k] * input[k]) ^ bits (s);
        }

        if (changed != 0)
            return false;
    }

    if (crossfade == nullptr)
    {
        for (int k = 0; k < n; ++k)
        {
            const float s = own[k];
            odd |= notPlain (s);
            output[k] += s * gains.c[k];
        }

        return true;
    }

    for (int k = 0; k < n; ++k)
    {
        const float s = own[k];
        const float d = gains.d[k];
        const float crossfaded = (s * d + (1.0f - d) * crossfade[k]) * gains.c[k];
        odd |= notPlain (s);
        output[k] += d == 1.0f ? s * gains.c[k] : crossfaded;
    }

    return true;
}

/** What a layer does over a span while its gains move: render()'s per-sample work after the fade
    updates and head moves, with each head's element at its own pointer plus the sample's index. A
    layer's own accesses keep their order because each sample is done whole before the next. */
struct MovingLayer
{
    LayerType type;
    Fade::State capture; // the capture fade's state after each sample's updates
    bool copying;
    bool tail; // the overdub's tail is written at the old head
    bool writes;
    float* own;
    const float* source;
    float* crossfade;
};

template <bool clickFree>
void renderMoving (const MovingLayer& layer, const MovingGains& gains, const float* input, float* output,
                   int n) noexcept
{
    float* const own = layer.own;
    const float* const source = layer.source;
    float* const crossfade = layer.crossfade;
    const bool writes = layer.writes;

    for (int k = 0; k < n; ++k)
    {
        const float x = input[k];
        const float a = gains.a[k];
        const float b = gains.b[k];
        const float g = gains.g[k];
        float s = 0.0f;
        float crossfadeSample = 0.0f;
        bool crossfadeRead = false;

        const auto writeTailAtCrossfadeHead = [&]
        {
            crossfadeSample = crossfade[k];
            crossfadeRead = true;

            if (writes)
                crossfade[k] = g * crossfadeSample + b * x;
        };

        switch (layer.type)
        {
            case LayerType::Record:
                switch (layer.capture)
                {
                    case Fade::State::On:
                        if (writes)
                            own[k] = x;
                        break;
                    case Fade::State::Releasing:
                        s = own[k];
                        if (writes)
                            own[k] = (1.0f - a) * s + a * x;
                        break;
                    case Fade::State::Off:
                        s = own[k];
                        break;
                }

                break;

            case LayerType::Overdub:
                s = layer.copying ? source[k] : own[k];

                if (layer.tail)
                    writeTailAtCrossfadeHead();
                else if (writes)
                    own[k] = g * s + b * x;

                break;

            case LayerType::Multiply:
            {
                float written;

                switch (layer.capture)
                {
                    case Fade::State::On:
                        s = source[k];
                        written = s + b * x;
                        break;
                    case Fade::State::Releasing:
                    {
                        const float src = source[k];
                        const float ownSample = own[k];
                        written = (1.0f - a) * g * ownSample + a * src + b * x;
                        s = clickFree ? (1.0f - a) * ownSample + a * src
                                      : (1.0f - a) * g * ownSample + a * src;
                        break;
                    }
                    case Fade::State::Off:
                    default:
                        s = own[k];
                        written = s;

                        if (layer.tail)
                            writeTailAtCrossfadeHead();
                        else
                            written = g * s + b * x;

                        break;
                }

                if (writes)
                    own[k] = written;

                break;
            }

            case LayerType::None:
                break;
        }

        const float d = gains.d[k];

        if (d == 1.0f)
        {
            output[k] += s * gains.c[k];
        }
        else
        {
            const float old = crossfadeRead ? crossfadeSample : crossfade[k];
            output[k] += (s * d + (1.0f - d) * old) * gains.c[k];
        }
    }
}
} // namespace

template <typename Position, bool clickFree>
Fade BasicEngine<Position, clickFree>::feedbackRampFor() const noexcept
{
    // As process() sets the ramp up before it updates it.
    auto ramp = feedbackRamp;

    if constexpr (clickFree)
    {
        ramp.riseRate = Fade::rateFromTime (captureFadeTimes.rise);
        ramp.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
        ramp.target = feedbackTarget();
    }

    return ramp;
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::writeLevelRests (float dt) const noexcept
{
    // As process() moves it at the end of a sample.
    const auto& c = operations[current];
    const float target = (c.type == LayerType::Record && c.isCapturing()) || c.isOverdubbing() ? 1.0f : 0.0f;
    const float next = std::max (writeLevel - writeLevelFallRate * dt,
                                 std::min (writeLevel + writeLevelRiseRate * dt, target));
    return bits (next) == bits (writeLevel);
}

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::planSteady (float dt, int maxSamples, SteadyPlan& plan) const noexcept
{
    plan.count = 0;
    plan.feedbackMoves = false;
    plan.fadesSettled = true;
    plan.moving = false;
    const bool fadesKnownSettled = settledWalked == samplesWalked && bits (settledPeriod) == bits (dt);

    if (maxSamples <= 0 || triggerPending())
        return 0;

    if (oldestStart == -1 && operations[oldest].start != -1)
        return 0;

    if (ghostActive)
        return 0;

    // Feedback as process() ramps it; at rest it stays where it is.
    float applied = feedback;

    if constexpr (clickFree)
    {
        const auto ramp = feedbackRampFor();
        plan.feedbackMoves = !isSettled (ramp, dt);
        applied = ramp.value;
    }

    if (!writeLevelRests (dt))
        return 0;

    const auto size = static_cast<std::int64_t> (buffer.size());
    std::int64_t n = std::numeric_limits<std::int64_t>::max(); // the headroom
    const auto simulated = static_cast<int> (std::min (maxSamples, maxMovingSpan));

    if (plan.feedbackMoves)
        n = std::min (n, std::int64_t{ maxMovingSpan });

    // Accesses of one layer, as (first element, writes) pairs, kept for the ordering check.
    struct Stream
    {
        std::size_t layer;
        std::int64_t first;
        bool writes;
    };

    std::array<Stream, 3 * maxSteadyLayers> streams;
    std::size_t numStreams = 0;

    const bool lone = oldest == newest;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None)
        {
            if (plan.count == maxSteadyLayers || !layer.started)
                return 0;

            auto& p = plan.layers[plan.count];
            const auto& retrigger = layer.retriggerFade;

            // Only process() and the moving spans move a fade: settled at the last plan, settled
            // still.
            p.fadesSettled =
                fadesKnownSettled || (isSettled (layer.captureFade, dt) && isSettled (layer.outputFade, dt) &&
                                      isSettled (retrigger, dt) &&
                                      (layer.type == LayerType::Record || isSettled (layer.overdubFade, dt)));
            plan.fadesSettled = plan.fadesSettled && p.fadesSettled;

            const bool capturing = layer.isCapturing();
            const bool copying = layer.type == LayerType::Overdub && (clickFree ? layer.copying : capturing);
            const bool grows = capturing && layer.type != LayerType::Overdub;

            // What the layer does depends on its capture fade's state, which an update changes
            // only from Releasing to Off; the stretch ends before a sample where it would.
            p.capture = layer.captureFade.state;

            if (layer.type != LayerType::Overdub && p.capture == Fade::State::Releasing)
            {
                const auto releasing = updatesBeforeOff (layer.captureFade, dt, simulated);

                if (releasing == 0)
                    p.capture = Fade::State::Off;
                else
                    n = std::min (n, std::int64_t{ releasing });
            }

            // An overdub's tail written at the old head ends on the sample its fade reaches Off.
            p.tail = layer.overdubAtCrossfadeHead;
            p.clearsTail = false;

            if (p.tail)
            {
                const auto tailSamples = updatesBeforeOff (layer.overdubFade, dt, simulated);

                if (tailSamples == 0)
                {
                    p.tail = false;
                    p.clearsTail = true;
                }
                else
                {
                    n = std::min (n, std::int64_t{ tailSamples });
                }
            }

            // The old head is heard until the retrigger crossfade rests at 1.
            p.readsCrossfade =
                p.tail || retrigger.gain != 1.0f || !(p.fadesSettled || isSettled (retrigger, dt));
            const bool moving = !p.fadesSettled || plan.feedbackMoves || p.readsCrossfade ||
                                p.capture == Fade::State::Releasing;

            if (moving)
            {
                n = std::min (n, std::int64_t{ maxMovingSpan });
                plan.moving = true;
            }

            const bool readsSource = layer.type == LayerType::Overdub
                                         ? copying
                                         : layer.type == LayerType::Multiply && p.capture != Fade::State::Off;
            const bool advancesRead = layer.type == LayerType::Multiply || copying;

            const std::int64_t position = layer.position;
            const std::int64_t end = layer.end;
            const auto crossfade = layer.crossfadePosition;
            const auto read = layer.readPosition;

            // Each head advances as process() moves it: past the end of its region it comes round
            // to the start, which may happen on the first sample but not after it.
            p.advancesRead = advancesRead;
            p.grows = grows;
            p.copying = copying;
            p.firstReadPosition = !advancesRead             ? read
                                  : read >= layer.sourceEnd ? layer.sourceStart
                                                            : read + 1;

            if (grows)
            {
                // The end grows along with the heads, which never come round.
                if (position > end || crossfade > end)
                    return 0;

                p.firstPosition = position + 1;
                p.firstCrossfadePosition = crossfade + 1;
            }
            else
            {
                p.firstPosition = position >= end ? std::int64_t{ layer.start } : position + 1;
                p.firstCrossfadePosition = crossfade >= end ? std::int64_t{ layer.start } : crossfade + 1;
                n = clampBelow (n, end - p.firstPosition + 1);
                n = clampBelow (n, end - p.firstCrossfadePosition + 1);
            }

            if (advancesRead)
                n = clampBelow (n, layer.sourceEnd - p.firstReadPosition + 1);

            // An Overdub layer's copying ends where its read head comes round to its start.
            if (copying && layer.sourcePositionAtStart >= p.firstReadPosition)
                n = clampBelow (n, layer.sourcePositionAtStart - p.firstReadPosition);

            if (slot == current && capturing)
            {
                if (grows)
                    n = clampBelow (n, longestLoop - 1 - (end - layer.start));

                // A lone recording or multiplication closes where it would write its start.
                if (lone && layer.type != LayerType::Overdub)
                    n = clampBelow (n, wrap (std::int64_t{ oldestStart } - position - 1));
            }

            p.slot = slot;
            p.own = static_cast<std::size_t> (wrap (p.firstPosition));
            p.source = static_cast<std::size_t> (wrap (p.firstReadPosition));
            p.crossfade = static_cast<std::size_t> (wrap (p.firstCrossfadePosition));
            p.b = layer.overdubFade.gain;
            p.g = 1.0f - (p.b - applied * p.b);
            p.c = layer.outputFade.gain;
            p.writes = walkWrites (slot);

            n = clampBelow (n, size - static_cast<std::int64_t> (p.own));

            if (readsSource)
                n = clampBelow (n, size - static_cast<std::int64_t> (p.source));

            if (p.readsCrossfade)
                n = clampBelow (n, size - static_cast<std::int64_t> (p.crossfade));

            switch (layer.type)
            {
                case LayerType::Record:
                    p.kernel = capturing ? Kernel::recordCapture : Kernel::recordPlay;
                    break;
                case LayerType::Overdub:
                    p.kernel = copying ? Kernel::overdubCopy : Kernel::overdubPlay;
                    break;
                case LayerType::Multiply:
                    p.kernel = capturing ? Kernel::multiplyCapture : Kernel::multiplyPlay;
                    break;
                case LayerType::None:
                    break;
            }

            if (moving)
                p.kernel = Kernel::moving;

            const bool recordCaptures = layer.type == LayerType::Record && p.capture == Fade::State::On;
            const bool readsOwn =
                !recordCaptures &&
                !(copying || (layer.type == LayerType::Multiply && p.capture == Fade::State::On));
            p.writesOwn = p.writes && !(layer.type == LayerType::Record && p.capture == Fade::State::Off) &&
                          !(layer.type == LayerType::Overdub && p.tail);
            p.writesCrossfade = p.writes && p.tail;

            // Reading and rewriting the same elements is one stream that writes.
            if (readsSource)
                streams[numStreams++] = { plan.count, static_cast<std::int64_t> (p.source), false };

            if (readsOwn || p.writesOwn)
                streams[numStreams++] = { plan.count, static_cast<std::int64_t> (p.own), p.writesOwn };

            if (p.readsCrossfade)
                streams[numStreams++] = { plan.count, static_cast<std::int64_t> (p.crossfade),
                                          p.writesCrossfade };

            ++plan.count;
        }

        if (slot == newest)
            break;
    }

    // Every layer laying down new material drops an older layer as soon as it is about to write
    // into it.
    if (!lone)
    {
        for (auto writer = oldest;; writer = next (writer))
        {
            const auto& w = operations[writer];
            const bool laysDown = w.isCapturing() || (clickFree && w.type == LayerType::Overdub && w.copying);

            if (w.type != LayerType::None && laysDown)
            {
                const auto written = nextWritten (w);

                for (auto slot = oldest; slot != writer; slot = next (slot))
                {
                    const auto& older = operations[slot];

                    if (older.type == LayerType::None)
                        continue;

                    // A region that grows would meet the writer sooner; an Overdub layer's region
                    // keeps its length while it copies.
                    if (older.isCapturing() && older.type != LayerType::Overdub)
                        return 0;

                    const auto length = std::int64_t{ older.end } - older.start + 1;
                    const auto inside = wrap (written - older.start);

                    if (inside < length)
                        return 0;

                    n = clampBelow (n, size - inside);
                }
            }

            if (writer == newest)
                break;
        }
    }

    // Bulk rendering runs each layer's whole stretch before the next layer's. Where a later
    // layer touches an element d samples after an earlier layer wrote it or read it, the walk's
    // order differs from that for stretches longer than d; stop short of it.
    auto ordering = std::numeric_limits<std::int64_t>::max();

    for (std::size_t i = 0; i < numStreams; ++i)
        for (std::size_t j = i + 1; j < numStreams; ++j)
        {
            const auto& earlier = streams[i];
            const auto& later = streams[j];

            if (earlier.layer == later.layer || (!earlier.writes && !later.writes))
                continue;

            const auto difference = later.first - earlier.first;
            const auto d = difference < 0 ? difference + size : difference;

            if (d > 0)
                ordering = std::min (ordering, d);
        }

    plan.moving = plan.moving || plan.feedbackMoves;
    plan.headroom = n;
    plan.ordering = ordering;
    return static_cast<int> (std::min ({ n, ordering, std::int64_t{ maxSamples } }));
}

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::steadySamples (float samplePeriod, int maxSamples) const noexcept
{
    SteadyPlan fresh;
    return planSteady (samplePeriod, maxSamples, fresh);
}

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::processSteady (float samplePeriod, const float* input, float* output,
                                                     int maxSamples) noexcept
{
    // The plan held from the last span, where nothing it was made from has changed since.
    const bool reuse =
        planHeld && !triggerPending() && heldPlanWalked == samplesWalked &&
        bits (heldPlanPeriod) == bits (samplePeriod) && bits (heldPlanFeedback) == bits (feedback) &&
        bits (heldPlanFadeTimes.rise) == bits (captureFadeTimes.rise) &&
        bits (heldPlanFadeTimes.fall) == bits (captureFadeTimes.fall) && writeLevelRests (samplePeriod);

    auto& plan = heldPlan;
    auto n = reuse
                 ? static_cast<int> (std::min ({ plan.headroom, plan.ordering, std::int64_t{ maxSamples } }))
                 : planSteady (samplePeriod, maxSamples, plan);
    const auto count = plan.count;
    planHeld = false;

    if (n <= 0)
        return 0;

    if (plan.fadesSettled)
    {
        settledWalked = samplesWalked;
        settledPeriod = samplePeriod;
    }

    // Where fades or the feedback move, each is run through the span first, as process() updates
    // it, into a table of its gains; the span then ends where the last of them comes to rest, so
    // that what follows takes the steady kernels again.
    const auto table = [this] (std::size_t index)
    { return movingGains.data() + index * static_cast<std::size_t> (maxMovingSpan); };

    float* const feedbackGains = table (5 * maxSteadyLayers);
    int movingSamples = 0;

    if constexpr (clickFree)
    {
        feedbackRamp = feedbackRampFor();

        if (plan.feedbackMoves)
            movingSamples = runFade (feedbackRamp, samplePeriod, n, feedbackGains);

        appliedFeedback = feedbackRamp.value;
    }
    else
    {
        appliedFeedback = feedback;
    }

    // Fades that start out alike run alike, as all the layers' retrigger crossfades after a
    // retrigger do: each is run once. (Plain members, so that the table costs nothing to set up.)
    struct Run
    {
        std::array<std::uint32_t, 6> before;
        const Fade* after;
        const float* gains;
    };

    std::array<Run, 4 * maxSteadyLayers> runs;
    std::size_t numRuns = 0;

    const auto runShared = [&] (Fade& fade, float* gains) -> const float*
    {
        const std::array<std::uint32_t, 6> before{
            bits (fade.value),    bits (fade.gain),     bits (fade.target),
            bits (fade.riseRate), bits (fade.fallRate), static_cast<std::uint32_t> (fade.state)
        };

        for (std::size_t r = 0; r < numRuns; ++r)
            if (runs[r].before == before)
            {
                fade = *runs[r].after;
                return runs[r].gains;
            }

        movingSamples = std::max (movingSamples, runFade (fade, samplePeriod, n, gains));
        runs[numRuns++] = { before, &fade, gains };
        return gains;
    };

    std::array<MovingGains, maxSteadyLayers> movingGainsOf;

    for (std::size_t l = 0; l < count; ++l)
    {
        const auto& p = plan.layers[l];

        if (p.kernel != Kernel::moving)
            continue;

        auto& layer = operations[p.slot];
        float* const a = table (5 * l);
        float* const b = table (5 * l + 1);
        float* const g = table (5 * l + 2);
        float* const c = table (5 * l + 3);
        float* const d = table (5 * l + 4);
        auto& gains = movingGainsOf[l];

        const auto gainsOf = [&] (Fade& fade, float* own) -> const float*
        {
            if (p.fadesSettled)
            {
                std::fill (own, own + n, fade.gain);
                return own;
            }

            return runShared (fade, own);
        };

        gains.keepsConstant = !plan.feedbackMoves && (layer.type == LayerType::Record || p.fadesSettled ||
                                                      isSettled (layer.overdubFade, samplePeriod));
        gains.a = gainsOf (layer.captureFade, a);

        if (layer.type != LayerType::Record)
        {
            gains.b = gainsOf (layer.overdubFade, b);
        }
        else
        {
            std::fill (b, b + n, layer.overdubFade.gain);
            gains.b = b;
        }

        gains.c = gainsOf (layer.outputFade, c);
        gains.d = gainsOf (layer.retriggerFade, d);

        if (plan.feedbackMoves)
            for (int k = 0; k < n; ++k)
                g[k] = 1.0f - (gains.b[k] - feedbackGains[k] * gains.b[k]);
        else
            for (int k = 0; k < n; ++k)
                g[k] = 1.0f - (gains.b[k] - appliedFeedback * gains.b[k]);

        gains.g = g;

        if (p.clearsTail)
            layer.overdubAtCrossfadeHead = false;

        // What the layer does changes with none of its fades coming to rest here.
        if (p.tail || p.capture == Fade::State::Releasing || layer.retriggerFade.gain != 1.0f)
            movingSamples = n;
    }

    n = std::max (1, std::min (n, movingSamples == 0 ? n : movingSamples));

    // The walk's sum starts from 0.0f and adds the layers in walk order, sample by sample.
    std::fill (output, output + n, 0.0f);

    const auto size = static_cast<std::int64_t> (buffer.size());

    // Whether what a layer writes over the span lands in the region [regionStart, regionStart +
    // regionLength) of the store.
    const auto writesInto =
        [n, size] (const typename SteadyPlan::Layer& p, std::int64_t regionStart, std::int64_t regionLength)
    {
        return (p.writesOwn &&
                overlaps (static_cast<std::int64_t> (p.own), n, regionStart, regionLength, size)) ||
               (p.writesCrossfade &&
                overlaps (static_cast<std::int64_t> (p.crossfade), n, regionStart, regionLength, size));
    };

    // Where the heads stand after the span's last sample.
    const auto moveHeads = [n] (Operation& layer, const typename SteadyPlan::Layer& p)
    {
        layer.position = static_cast<Position> (p.firstPosition + n - 1);
        layer.crossfadePosition = p.firstCrossfadePosition + n - 1;

        if (p.advancesRead)
            layer.readPosition = p.firstReadPosition + n - 1;

        if (p.grows)
            layer.end = static_cast<Position> (layer.end + n);
    };

    std::array<bool, maxSteadyLayers> replays;
    std::array<bool, maxSteadyLayers> changesNothing;
    std::array<bool, maxSteadyLayers> wrote{};
    int inputFinite = -1; // not looked at yet

    const auto inputIsFinite = [&]
    {
        if (inputFinite < 0)
            inputFinite = allFinite (input, n) ? 1 : 0;

        return inputFinite == 1;
    };

    // A layer that plays its own material and rewrites it as it reads it, 1 * s + 0 * x, or writes
    // nothing, changes nothing when it is known to hold only plain values and the input is finite.
    for (std::size_t l = 0; l < count; ++l)
    {
        const auto& p = plan.layers[l];
        const auto& layer = operations[p.slot];
        auto& run = plainRuns[p.slot];

        if (run.walked != samplesWalked || run.start != layer.start || run.end != layer.end)
            run = { samplesWalked, 0, 0, layer.start, layer.end };

        const bool plays =
            p.kernel == Kernel::moving
                ? (layer.type == LayerType::Overdub ? !p.copying : p.capture == Fade::State::Off)
                : p.kernel == Kernel::recordPlay || p.kernel == Kernel::overdubPlay ||
                      p.kernel == Kernel::multiplyPlay;
        const auto rewritesAsItReads = [&]
        {
            if (p.kernel != Kernel::moving || movingGainsOf[l].keepsConstant)
                return p.g == 1.0f && p.b == 0.0f;

            const auto& gains = movingGainsOf[l];

            for (int k = 0; k < n; ++k)
                if (!(gains.g[k] == 1.0f && gains.b[k] == 0.0f))
                    return false;

            return true;
        };

        replays[l] = plays && !p.tail && (!p.writesOwn || rewritesAsItReads());
        // The head may stand outside the region it is known of (a retrigger in a history of one
        // slot puts it there).
        const auto regionLength = std::int64_t{ layer.end } - layer.start + 1;
        const auto firstOffset = p.firstPosition - layer.start;
        changesNothing[l] = p.kernel != Kernel::moving && replays[l] && run.length >= regionLength &&
                            firstOffset >= 0 && firstOffset + n <= regionLength;

        if (changesNothing[l] && p.writesOwn)
            changesNothing[l] = inputIsFinite();
    }

    for (std::size_t l = 0; l < count; ++l)
    {
        const auto& p = plan.layers[l];
        auto& layer = operations[p.slot];
        float* own = buffer.data() + p.own;
        const float* source = buffer.data() + p.source;
        const float g = p.g;
        const float b = p.b;
        const float c = p.c;
        const auto regionLength = std::int64_t{ layer.end } - layer.start + 1;
        const auto firstOffset = p.firstPosition - layer.start;
        auto& run = plainRuns[p.slot];

        // What the current layer's head overwrites while it overdubs, as process() keeps it.
        if (p.slot == current)
        {
            if (keepsOverwritten (layer))
                keepOverwritten (p.slot, own, n);
            else
                overwrittenRun = 0;
        }

        // Another layer writing into this one's region in this very span could leave something
        // there that is not plain before this one reads it.
        const auto writtenByAnother = [&]
        {
            const auto regionStart = wrap (layer.start);

            for (std::size_t m = 0; m < count; ++m)
                if (m != l && !changesNothing[m] && writesInto (plan.layers[m], regionStart, regionLength))
                    return true;

            return false;
        };

        // It changes none of its elements; a silent one adds nothing to the sum either, and need
        // not be read at all.
        if (changesNothing[l] && !writtenByAnother())
        {
            if (c != 0.0f)
                for (int k = 0; k < n; ++k)
                    output[k] += own[k] * c;

            moveHeads (layer, p);
            continue;
        }
        wrote[l] = p.writesOwn || p.writesCrossfade;

        // What is learnt from the span: a layer that plays and rewrites as it reads extends or
        // starts its run where its kernel saw only plain values; a run it cannot extend and that is
        // at least as long as the span is kept. (odd stays 1 where a kernel does not look.)
        const bool inRegion = firstOffset >= 0 && firstOffset + n <= regionLength;
        const bool extends = run.length > 0 && firstOffset == (run.from + run.length) % regionLength;
        const bool learns =
            replays[l] && inRegion && run.length < regionLength && (extends || run.length < n);
        std::uint32_t odd = learns ? 0 : 1;

        // A silent layer that plays and rewrites as it reads, not yet known, over elements that
        // turn out plain (and a finite input): it adds nothing and changes nothing, so looking is
        // all there is to do.
        const bool silentReplay = replays[l] && c == 0.0f &&
                                  (p.kernel == Kernel::recordPlay || p.kernel == Kernel::overdubPlay ||
                                   p.kernel == Kernel::multiplyPlay);
        bool looked = false;

        if (silentReplay)
        {
            std::uint32_t seen = 0;

            for (int k = 0; k < n; ++k)
                seen |= notPlain (own[k]);

            looked = seen == 0 && (!p.writesOwn || inputIsFinite());
        }

        // Sounds the layer's own elements, looking at each one while it learns.
        const auto playOwn = [&]
        {
            if (learns)
                for (int k = 0; k < n; ++k)
                {
                    const float s = own[k];
                    odd |= notPlain (s);
                    output[k] += s * c;
                }
            else
                for (int k = 0; k < n; ++k)
                    output[k] += own[k] * c;
        };

        if (looked)
        {
            odd = 0;
            wrote[l] = false;
        }
        else
        {
            switch (p.kernel)
            {
                case Kernel::recordCapture:
                {
                    const float contribution = 0.0f * c;

                    if (p.writes)
                        std::copy (input, input + n, own);

                    // Adding +0 leaves the walk's sum as it is: it is never -0.
                    if (bits (contribution) != 0)
                        for (int k = 0; k < n; ++k)
                            output[k] += contribution;

                    break;
                }

                case Kernel::recordPlay:
                    playOwn();
                    break;

                case Kernel::overdubCopy:
                    if (p.writes)
                        for (int k = 0; k < n; ++k)
                        {
                            const float s = source[k];
                            own[k] = g * s + b * input[k];
                            output[k] += s * c;
                        }
                    else
                        for (int k = 0; k < n; ++k)
                            output[k] += source[k] * c;

                    break;

                case Kernel::overdubPlay:
                case Kernel::multiplyPlay:
                    if (p.writes && g == 1.0f && b == 0.0f)
                    {
                        // A layer not being overdubbed rewrites what it reads, 1 * s + 0 * x, which
                        // is s itself unless s is -0 or x is not finite; write only then, and spare
                        // the memory traffic of storing every element back unchanged.
                        std::uint32_t changed = 0;

                        if (learns)
                            for (int k = 0; k < n; ++k)
                            {
                                const float s = own[k];
                                changed |= bits (g * s + b * input[k]) ^ bits (s);
                                odd |= notPlain (s);
                                output[k] += s * c;
                            }
                        else
                            for (int k = 0; k < n; ++k)
                            {
                                const float s = own[k];
                                changed |= bits (g * s + b * input[k]) ^ bits (s);
                                output[k] += s * c;
                            }

                        if (changed != 0)
                        {
                            odd = 1;

                            for (int k = 0; k < n; ++k)
                                own[k] = g * own[k] + b * input[k];
                        }
                    }
                    else if (p.writes)
                        for (int k = 0; k < n; ++k)
                        {
                            const float s = own[k];
                            own[k] = g * s + b * input[k];
                            output[k] += s * c;
                        }
                    else
                        playOwn();

                    break;

                case Kernel::multiplyCapture:
                    if (p.writes)
                        for (int k = 0; k < n; ++k)
                        {
                            const float s = source[k];
                            own[k] = s + b * input[k];
                            output[k] += s * c;
                        }
                    else
                        for (int k = 0; k < n; ++k)
                            output[k] += source[k] * c;

                    break;

                case Kernel::moving:
                {
                    float* const crossfade = p.readsCrossfade ? buffer.data() + p.crossfade : nullptr;

                    if (replays[l] &&
                        replayMoving (own, crossfade, p.writesOwn, movingGainsOf[l], input, output, n, odd))
                    {
                        wrote[l] = false;
                        break;
                    }

                    odd = 1;

                    const MovingLayer moving{ layer.type, p.capture, p.copying, p.tail,
                                              p.writes,   own,       source,    crossfade };
                    renderMoving<clickFree> (moving, movingGainsOf[l], input, output, n);
                    break;
                }
            }
        }

        moveHeads (layer, p);

        // Learn from what was just rendered, while it is at hand. Known plain elements rewritten
        // as 1 * s + 0 * x stay as they are where the input is finite.
        if (!replays[l] || !inRegion)
            run.length = 0;
        else if (!learns)
            run.length = !p.writesOwn || inputIsFinite() ? run.length : 0; // keeps what it knows
        else if (odd != 0)
            run.length = 0;
        else if (extends)
            run.length = std::min (regionLength, run.length + n);
        else
            run = { samplesWalked, firstOffset, n, layer.start, layer.end };
    }

    // What a layer wrote may lie in another layer's region: nothing is known there any more.
    for (std::size_t l = 0; l < count; ++l)
    {
        if (!wrote[l])
            continue;

        const auto& p = plan.layers[l];

        for (std::size_t slot = 0; slot < operations.size(); ++slot)
        {
            auto& run = plainRuns[slot];
            const auto& layer = operations[slot];

            if (slot == p.slot || run.length == 0 || run.walked != samplesWalked)
                continue;

            if (writesInto (p, wrap (layer.start), std::int64_t{ layer.end } - layer.start + 1))
                run.length = 0;
        }
    }

    // The next span's plan is this one moved on, until a head reaches a limit.
    if (!plan.moving && n < plan.headroom)
    {
        plan.headroom -= n;

        for (std::size_t l = 0; l < count; ++l)
        {
            auto& p = plan.layers[l];
            p.firstPosition += n;
            p.firstCrossfadePosition += n;
            p.own += static_cast<std::size_t> (n);

            if (p.advancesRead)
            {
                p.firstReadPosition += n;
                p.source += static_cast<std::size_t> (n);
            }
        }

        planHeld = true;
        heldPlanWalked = samplesWalked;
        heldPlanPeriod = samplePeriod;
        heldPlanFeedback = feedback;
        heldPlanFadeTimes = captureFadeTimes;
    }

    quietSamples += n;
    return n;
}

template <typename Position, bool clickFree>
float BasicEngine<Position, clickFree>::processOne (float samplePeriod, float input) noexcept
{
    const auto walked = samplesWalked;
    const auto y = process (samplePeriod, input);

    // The sample wrote at most at the head and the old head of each layer the walk lets write,
    // where they stand now. If all of that is plain, everything known of the regions is still
    // true, and the element a head just played, if plain, extends its layer's run where that ends.
    for (std::size_t slot = 0; slot < operations.size(); ++slot)
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None && walkWrites (slot) &&
            (!isPlain (at (layer.position)) || !isPlain (at (layer.crossfadePosition))))
            return y;
    }

    for (std::size_t slot = 0; slot < operations.size(); ++slot)
    {
        auto& run = plainRuns[slot];
        const auto& layer = operations[slot];

        if (run.walked != walked || run.start != layer.start || run.end != layer.end)
            continue;

        run.walked = samplesWalked;
        const auto regionLength = std::int64_t{ layer.end } - layer.start + 1;
        const auto offset = std::int64_t{ layer.position } - layer.start;

        if (run.length > 0 && run.length < regionLength && offset == (run.from + run.length) % regionLength &&
            isPlain (at (layer.position)))
            ++run.length;
    }

    return y;
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::regionKnownPlain (std::size_t slot) const noexcept
{
    const auto& layer = operations[slot];
    const auto& run = plainRuns[slot];
    return layer.type != LayerType::None && run.walked == samplesWalked && run.start == layer.start &&
           run.end == layer.end && run.length >= std::int64_t{ layer.end } - layer.start + 1;
}

template <typename Position, bool clickFree>
void BasicEngine<Position, clickFree>::processSpan (float samplePeriod, const float* input, float* output,
                                                    int numSamples) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        const auto n = processSteady (samplePeriod, input + i, output + i, numSamples - i);

        if (n == 0)
        {
            output[i] = processOne (samplePeriod, input[i]);
            ++i;
            continue;
        }

        i += n;
    }
}

template int BasicEngine<std::int32_t, true>::planSteady (float, int, SteadyPlan&) const noexcept;
template Fade BasicEngine<std::int32_t, true>::feedbackRampFor() const noexcept;
template bool BasicEngine<std::int32_t, true>::writeLevelRests (float) const noexcept;
template int BasicEngine<std::int32_t, true>::steadySamples (float, int) const noexcept;
template int BasicEngine<std::int32_t, true>::processSteady (float, const float*, float*, int) noexcept;
template float BasicEngine<std::int32_t, true>::processOne (float, float) noexcept;
template void BasicEngine<std::int32_t, true>::processSpan (float, const float*, float*, int) noexcept;
template bool BasicEngine<std::int32_t, true>::regionKnownPlain (std::size_t) const noexcept;
template int BasicEngine<std::int64_t, true>::planSteady (float, int, SteadyPlan&) const noexcept;
template Fade BasicEngine<std::int64_t, true>::feedbackRampFor() const noexcept;
template bool BasicEngine<std::int64_t, true>::writeLevelRests (float) const noexcept;
template int BasicEngine<std::int64_t, true>::steadySamples (float, int) const noexcept;
template int BasicEngine<std::int64_t, true>::processSteady (float, const float*, float*, int) noexcept;
template float BasicEngine<std::int64_t, true>::processOne (float, float) noexcept;
template void BasicEngine<std::int64_t, true>::processSpan (float, const float*, float*, int) noexcept;
template bool BasicEngine<std::int64_t, true>::regionKnownPlain (std::size_t) const noexcept;
template int BasicEngine<std::int32_t, false>::planSteady (float, int, SteadyPlan&) const noexcept;
template Fade BasicEngine<std::int32_t, false>::feedbackRampFor() const noexcept;
template bool BasicEngine<std::int32_t, false>::writeLevelRests (float) const noexcept;
template int BasicEngine<std::int32_t, false>::steadySamples (float, int) const noexcept;
template int BasicEngine<std::int32_t, false>::processSteady (float, const float*, float*, int) noexcept;
template float BasicEngine<std::int32_t, false>::processOne (float, float) noexcept;
template void BasicEngine<std::int32_t, false>::processSpan (float, const float*, float*, int) noexcept;
template bool BasicEngine<std::int32_t, false>::regionKnownPlain (std::size_t) const noexcept;

} // namespace looper
