#include "looper/Engine.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <type_traits>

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

/** A layer copying its source while it sounds it: own = g * s + b * x, heard s * c. The gains
    come by value, where a store cannot reach them, so that the loop vectorises. */
template <typename Own, typename Source>
void copySounding (Own own, Source source, const float* input, float* output, int n, float g, float b,
                   float c) noexcept
{
    for (int k = 0; k < n; ++k)
    {
        const float s = source[k];
        own[k] = g * s + b * input[k];
        output[k] += s * c;
    }
}

/** Whether any of the n elements a head meets is not plain: a loop of its own, which vectorises
    where one that also writes does not. */
template <typename Elements>
std::uint32_t anyNotPlain (Elements elements, int n) noexcept
{
    std::uint32_t seen = 0;

    for (int k = 0; k < n; ++k)
        seen |= notPlain (elements[k]);

    return seen;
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
    const float* a; // capture
    const float* b; // overdub
    const float* g; // what the layer keeps of what it rewrites
    const float* c; // output
    const float* d; // retrigger crossfade
    const float* f; // the feedback, where it moves; otherwise it is constantFeedback
    float constantFeedback;
    bool keepsConstant; // b and g stay as they are over the span
};

/** The elements a head meets over a span, one a sample: on from the first, forwards (step 1) or
    backwards (step -1). */
template <typename Element, std::ptrdiff_t step>
struct Heading
{
    Element* first;

    Element& operator[] (int k) const noexcept { return first[step * static_cast<std::ptrdiff_t> (k)]; }
};

using Forwards = std::integral_constant<std::ptrdiff_t, 1>;
using Backwards = std::integral_constant<std::ptrdiff_t, -1>;

/** Calls f with Forwards or Backwards, so that a kernel's loop is compiled for each way. */
template <typename Function>
void eitherWay (bool reversed, Function&& f)
{
    if (reversed)
        f (Backwards{});
    else
        f (Forwards{});
}

/** A layer that plays its own elements and rewrites each as 1 * s + 0 * x or writes nothing,
    while its output gain or its retrigger crossfade moves. Where the rewrite would change no
    element, nothing is written and every read sees the element as it was, so the reads need not
    keep the walk's order with the writes; returns false, having done nothing, otherwise. odd
    collects whether an element read is not plain. */
template <typename Own, typename Crossfade>
bool replayMoving (Own own, Crossfade crossfade, bool readsCrossfade, bool rewrites, const MovingGains& gains,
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

    // Seen in a local, which the stores cannot alias.
    std::uint32_t seen = 0;

    if (!readsCrossfade)
    {
        for (int k = 0; k < n; ++k)
        {
            const float s = own[k];
            seen |= notPlain (s);
            output[k] += s * gains.c[k];
        }

        odd |= seen;
        return true;
    }

    for (int k = 0; k < n; ++k)
    {
        const float s = own[k];
        const float d = gains.d[k];
        const float crossfaded = (s * d + (1.0f - d) * crossfade[k]) * gains.c[k];
        seen |= notPlain (s);
        output[k] += d == 1.0f ? s * gains.c[k] : crossfaded;
    }

    odd |= seen;
    return true;
}

/** What a layer does over a span while its gains move: render()'s per-sample work after the fade
    updates and head moves, with each head's element at its own pointer plus or minus the sample's
    index, the way the head steps. A layer's own accesses keep their order because each sample is
    done whole before the next. */
struct MovingLayer
{
    LayerType type;
    Fade::State capture; // the capture fade's state after each sample's updates
    bool copying;        // the head stands on elements not copied yet, and plays the source's
    bool tail;           // the overdub's tail is written at the old head
    bool split;          // the overdub is written at both heads, as they are heard
    bool writes;
    bool reversed; // the head's and the read head's way
    bool crossfadeReversed;
    float* own;
    const float* source;
    float* crossfade;
    float* captured; // where a closed recording's capture writes, forwards
};

template <bool clickFree, typename Own, typename Source, typename Crossfade>
void renderMoving (const MovingLayer& layer, Own own, Source source, Crossfade crossfade,
                   const MovingGains& gains, const float* input, float* output, int n) noexcept
{
    const bool writes = layer.writes;
    float* const captured = layer.captured;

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

        // After a turn: each head's share of the overdub as it is heard. Once the crossfade is at
        // 1 the old head has no share, and the head's is the whole overdub.
        const auto writeSplit = [&] (float played, float* head)
        {
            const float d = gains.d[k];
            const float feedback = gains.f != nullptr ? gains.f[k] : gains.constantFeedback;
            const float headB = d * b;
            const float headG = 1.0f - (headB - feedback * headB);

            if (writes)
                *head = headG * played + headB * x;

            if (d != 1.0f)
            {
                const float oldB = (1.0f - d) * b;
                const float oldG = 1.0f - (oldB - feedback * oldB);
                crossfadeSample = crossfade[k];
                crossfadeRead = true;

                if (writes)
                    crossfade[k] = oldG * crossfadeSample + oldB * x;
            }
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
                    {
                        s = own[k];

                        if (gains.d[k] != 1.0f)
                        {
                            crossfadeSample = crossfade[k];
                            crossfadeRead = true;
                        }

                        // The capture's element is only read to be written.
                        if (writes)
                            captured[k] = (1.0f - a) * captured[k] + a * x;

                        break;
                    }
                    case Fade::State::Off:
                        s = own[k];
                        break;
                }

                break;

            case LayerType::Overdub:
                s = layer.copying ? source[k] : own[k];

                if (layer.tail)
                    writeTailAtCrossfadeHead();
                else if (layer.split)
                    writeSplit (s, &own[k]);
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
                        {
                            writeTailAtCrossfadeHead();
                        }
                        else if (layer.split)
                        {
                            // The head's share is written below, with the layer's own writes.
                            float head = s;
                            writeSplit (s, &head);
                            written = head;
                        }
                        else
                        {
                            written = g * s + b * x;
                        }

                        break;
                }

                if (writes)
                    own[k] = written;

                break;
            }

            case LayerType::Insert:
                s = source[k];

                if (writes)
                    own[k] = g * s + b * x;

                break;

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

/** renderMoving with each head stepping its own way. */
template <bool clickFree>
void renderMovingEitherWay (const MovingLayer& layer, const MovingGains& gains, const float* input,
                            float* output, int n) noexcept
{
    eitherWay (layer.reversed,
               [&] (auto way)
               {
                   constexpr auto step = decltype (way)::value;
                   const Heading<float, step> own{ layer.own };
                   const Heading<const float, step> source{ layer.source };

                   eitherWay (
                       layer.crossfadeReversed,
                       [&] (auto crossfadeWay)
                       {
                           const Heading<float, decltype (crossfadeWay)::value> crossfade{ layer.crossfade };
                           renderMoving<clickFree> (layer, own, source, crossfade, gains, input, output, n);
                       });
               });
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
int BasicEngine<Position, clickFree>::planSteady (float dt, int maxSamples, SteadyPlan& plan,
                                                  int ahead) const noexcept
{
    plan.ahead = ahead;
    plan.count = 0;
    plan.numFinishers = 0;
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

    // An overdub's first pass whose old head is still heard after a turn goes through process()
    // (see below): said at once, since it is asked on every sample of the crossfade, and the
    // whole plan up to that layer costs as much as the sample itself.
    if constexpr (clickFree)
        for (auto slot = firstWalked();; slot = next (slot))
        {
            const auto& layer = operations[slot];

            if (layer.type == LayerType::Overdub && layer.copying && layer.retriggerFade.gain != 1.0f)
                return 0;

            if (slot == newest)
                break;
        }

    // A turn the engine is about to make goes through process(). One that waits for a
    // multiplication or an insertion to end cannot come within a span, since capturing and an
    // insertion's copy end only there; one that waits for crossfades ends the span on the sample
    // it would come on (below).
    const bool turnWaits = reverse != reversed && !multiplying() && !inserting();

    if (turnWaits && mayTurn())
        return 0;

    // So does a retrig that waited for an old head to fade out, once none sounds; while one does,
    // the span ends on the sample that ends the last crossfade, as for a turn.
    if (retrigWaits && !oldHeadSounds())
        return 0;

    std::int64_t turnComes = 0;
    std::int64_t retrigComes = 0;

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

    // Accesses of one layer, as (first element, writes, way) triples, kept for the ordering check.
    struct Stream
    {
        std::size_t layer;
        std::int64_t first;
        bool writes;
        bool reversed;
        bool quiet; // writes only what it reads, where the span turns out to allow it
    };

    std::array<Stream, 4 * maxSteadyLayers + 2 * maxFinishers> streams;
    std::size_t numStreams = 0;

    // Heard some samples on, the readings ahead of the heads (first element, way), which the
    // span reads before it writes anything.
    std::array<Stream, 3 * maxSteadyLayers> aheadStreams;
    std::size_t numAheadStreams = 0;

    const bool lone = oldest == newest;

    // Each head steps as process() moves it: past one end of its region it comes round to the
    // other, which may happen on the first sample but not after it.
    const auto stepped = [] (std::int64_t head, std::int64_t first, std::int64_t last, bool down)
    {
        if (down)
            return head <= first ? last : head - 1;

        return head >= last ? first : head + 1;
    };

    // How many samples a head may step from where it stands on the first one before it comes
    // round.
    const auto before = [] (std::int64_t head, std::int64_t first, std::int64_t last, bool down)
    { return down ? head - first + 1 : last - head + 1; };

    // Nor may a head come round the store's end.
    const auto inStore = [size] (std::size_t element, bool down)
    { return down ? static_cast<std::int64_t> (element) + 1 : size - static_cast<std::int64_t> (element); };

    // A layer finishing its copy outside the history goes in bulk while it only copies what it has
    // not copied yet, its fades at rest and its overdub off, as the walk's first passes do; it is
    // rendered before them, as process() renders it.
    for (std::size_t f = 0; f < numFinishers; ++f)
    {
        const auto& layer = finishers[f];
        const auto back = layer.reversed;
        const std::int64_t start = layer.start;
        const std::int64_t end = layer.end;

        if (!layer.started || !layer.copying || layer.overdubFade.state != Fade::State::Off ||
            layer.overdubFade.value != 0.0f || !isSettled (layer.captureFade, dt) ||
            !isSettled (layer.outputFade, dt) || layer.retriggerFade.value != 1.0f ||
            !isSettled (layer.retriggerFade, dt) || layer.overdubAtBothHeads ||
            layer.overdubAtCrossfadeHead || layer.crossfadePosition < start || layer.crossfadePosition > end)
            return 0;

        auto& q = plan.finishers[plan.numFinishers++];
        q.index = f;
        q.reversed = back;
        q.firstPosition = stepped (layer.position, start, end, back);
        q.firstReadPosition = stepped (layer.readPosition, layer.sourceStart, layer.sourceEnd, back);
        const auto length = end - start + 1;

        if (layer.copiedForwards + layer.copiedBackwards >= length ||
            layer.hasCopied (q.firstPosition - start))
            return 0;

        n = clampBelow (n, length - layer.copiedForwards - layer.copiedBackwards);
        n = clampBelow (n, before (q.firstPosition, start, end, back));
        n = clampBelow (n, before (q.firstReadPosition, layer.sourceStart, layer.sourceEnd, back));
        q.own = static_cast<std::size_t> (wrap (q.firstPosition));
        q.source = static_cast<std::size_t> (wrap (q.firstReadPosition));
        n = clampBelow (n, inStore (q.own, back));
        n = clampBelow (n, inStore (q.source, back));

        // It stops where it would write into a layer of the history (process() lets it go there).
        for (auto slot = firstWalked();; slot = next (slot))
        {
            const auto& other = operations[slot];

            if (other.type != LayerType::None)
            {
                const auto regionLength = std::int64_t{ other.end } - other.start + 1;
                const auto first = static_cast<std::int64_t> (q.own);

                if (wrap (first - other.start) < regionLength)
                    return 0;

                n = clampBelow (n,
                                back ? wrap (first - other.end) : wrap (std::int64_t{ other.start } - first));
            }

            if (slot == newest)
                break;
        }

        q.b = layer.overdubFade.gain;
        q.g = 1.0f - (q.b - (layer.replaces ? 0.0f : applied) * q.b);
        streams[numStreams++] = { maxSteadyLayers + f, static_cast<std::int64_t> (q.source), false, back,
                                  false };
        streams[numStreams++] = { maxSteadyLayers + f, static_cast<std::int64_t> (q.own), true, back, false };
    }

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
            const bool back = layer.reversed;
            const bool crossfadeReversed = layer.crossfadeReversed;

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

                // A turn waiting for a multiplication's capture to fade out comes on the sample
                // after the one that ends it.
                if (turnWaits && layer.type == LayerType::Multiply)
                    turnComes = std::max (turnComes, std::int64_t{ releasing } + 1);
            }

            // An overdub's tail written at the old head ends on the sample its fade reaches Off.
            p.tail = layer.overdubAtCrossfadeHead;
            p.split = layer.overdubAtBothHeads;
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

                if (turnWaits)
                    turnComes = std::max (turnComes, std::int64_t{ tailSamples } + 1);

                if (retrigWaits)
                    retrigComes = std::max (retrigComes, std::int64_t{ tailSamples } + 1);
            }

            // A turn or a retrig waiting for an old head to fade out comes on the sample after the
            // one that brings the crossfade to 1.
            if ((turnWaits || retrigWaits) && retrigger.value != 1.0f)
            {
                auto fade = retrigger;
                std::int64_t updates = 0;

                while (updates < simulated && fade.value != 1.0f)
                {
                    fade.update (dt);
                    ++updates;
                }

                if (turnWaits)
                    turnComes = std::max (turnComes, updates);

                if (retrigWaits)
                    retrigComes = std::max (retrigComes, updates);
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

            const bool advancesRead =
                layer.type == LayerType::Multiply || layer.type == LayerType::Insert || copying;

            const std::int64_t position = layer.position;
            const std::int64_t start = layer.start;
            const std::int64_t end = layer.end;
            const auto crossfade = layer.crossfadePosition;
            const auto read = layer.readPosition;

            p.advancesRead = advancesRead;
            p.grows = grows;
            p.reversed = back;
            p.crossfadeReversed = crossfadeReversed;
            p.firstReadPosition =
                advancesRead ? stepped (read, layer.sourceStart, layer.sourceEnd, back) : read;

            if (grows)
            {
                // The end grows along with the heads, which never come round; a capture goes
                // forwards.
                if (position > end || crossfade > end || back || crossfadeReversed)
                    return 0;

                p.firstPosition = position + 1;
                p.firstCrossfadePosition = crossfade + 1;
                p.crossfadeIdle = false;
            }
            else
            {
                p.firstPosition = stepped (position, start, end, back);
                p.firstCrossfadePosition = stepped (crossfade, start, end, crossfadeReversed);
                n = clampBelow (n, before (p.firstPosition, start, end, back));

                // An old head nobody hears goes round its region wherever it likes, where it is in
                // it; the span works out where it ends up.
                p.crossfadeIdle = !p.readsCrossfade && crossfade >= start && crossfade <= end;

                if (!p.crossfadeIdle)
                    n = clampBelow (n, before (p.firstCrossfadePosition, start, end, crossfadeReversed));
            }

            if (advancesRead)
                n = clampBelow (n, before (p.firstReadPosition, layer.sourceStart, layer.sourceEnd, back));

            // An Overdub layer's first pass copies the elements not copied yet and goes back over
            // the others after a turn: the span keeps to one or the other, and ends before the
            // sample on which the copy is whole.
            p.copying = false;

            if (copying)
            {
                const auto length = end - start + 1;
                const auto offset = p.firstPosition - start;
                const auto forwards = layer.copiedForwards;
                const auto backwards = layer.copiedBackwards;

                if (forwards + backwards >= length)
                    return 0;

                p.copying = !layer.hasCopied (offset);

                if (p.copying)
                    n = clampBelow (n, length - forwards - backwards);
                else if (back)
                    n = clampBelow (n, offset < forwards ? offset + 1 : offset - (length - backwards) + 1);
                else
                    n = clampBelow (n, offset < forwards ? forwards - offset : length - offset);
            }

            const bool readsSource = layer.type == LayerType::Overdub ? p.copying
                                     : layer.type == LayerType::Insert
                                         ? true
                                         : layer.type == LayerType::Multiply && p.capture != Fade::State::Off;
            p.readsSource = readsSource;

            if (slot == current && capturing)
            {
                // An insertion ends where it and the copy that follows would be the longest loop.
                if (grows)
                    n = clampBelow (
                        n,
                        longestLoop - 1 - (end - layer.start) -
                            (layer.type == LayerType::Insert ? layer.sourceEnd - layer.sourceStart + 1 : 0));

                // A lone recording or multiplication closes where it would write its start.
                if (lone && (layer.type == LayerType::Record || layer.type == LayerType::Multiply))
                    n = clampBelow (n, wrap (std::int64_t{ oldestStart } - position - 1));
            }

            p.slot = slot;
            p.own = static_cast<std::size_t> (wrap (p.firstPosition));
            p.source = static_cast<std::size_t> (wrap (p.firstReadPosition));
            p.crossfade = static_cast<std::size_t> (wrap (p.firstCrossfadePosition));
            p.b = layer.overdubFade.gain;
            p.g = 1.0f - (p.b - (layer.replaces ? 0.0f : applied) * p.b);
            p.c = layer.mutesReplaced ? std::max (0.0f, layer.outputFade.gain - p.b) : layer.outputFade.gain;
            p.writes = walkWrites (slot);

            n = clampBelow (n, inStore (p.own, back));

            if (readsSource)
                n = clampBelow (n, inStore (p.source, back));

            if (p.readsCrossfade)
            {
                // The old head of a first pass may stand where the copy has not come yet.
                if (copying)
                    return 0;

                n = clampBelow (n, inStore (p.crossfade, crossfadeReversed));
            }

            // A closed recording's capture goes on forwards from where it stands, whichever way
            // the head plays.
            p.writesCapture =
                p.writes && layer.type == LayerType::Record && p.capture == Fade::State::Releasing;
            p.firstCapturePosition = stepped (layer.capturePosition, start, end, false);
            p.captured = static_cast<std::size_t> (wrap (p.firstCapturePosition));

            if (p.writesCapture)
            {
                n = clampBelow (n, before (p.firstCapturePosition, start, end, false));
                n = clampBelow (n, inStore (p.captured, false));
            }

            // Heard `ahead` samples on, each reading steps its head's way from the element that
            // many on, round the region as outputAhead goes: it may not come round the region or
            // the store within the span, nor a first pass's reading pass from the source's
            // elements to the copied ones. Every head read ahead stands in its region.
            p.aheadFromSource = false;
            p.aheadOwn = p.own;
            p.aheadSource = p.source;
            p.aheadCrossfade = p.crossfade;

            if (ahead > 0)
            {
                const auto onward = [ahead] (std::int64_t offset, std::int64_t length, bool down)
                {
                    const auto o = (offset + (down ? -ahead : ahead)) % length;
                    return o < 0 ? o + length : o;
                };

                // Samples an offset stepping its way stays in [0, length).
                const auto within = [] (std::int64_t offset, std::int64_t length, bool down)
                { return down ? offset + 1 : length - offset; };

                const auto length = end - start + 1;
                const bool recordHeard = layer.type == LayerType::Record && p.capture != Fade::State::On;
                const bool readsOwnAhead =
                    recordHeard || layer.type == LayerType::Overdub ||
                    (layer.type == LayerType::Multiply && p.capture != Fade::State::On);
                const bool readsSourceAhead =
                    (layer.type == LayerType::Multiply && p.capture != Fade::State::Off) ||
                    layer.type == LayerType::Insert;

                if (readsOwnAhead)
                {
                    if (grows || p.firstPosition < start || p.firstPosition > end)
                        return 0;

                    const auto offset = onward (p.firstPosition - start, length, back);
                    n = clampBelow (n, within (offset, length, back));
                    p.aheadOwn = static_cast<std::size_t> (wrap (start + offset));
                    n = clampBelow (n, inStore (p.aheadOwn, back));
                    aheadStreams[numAheadStreams++] = { plan.count, static_cast<std::int64_t> (p.aheadOwn),
                                                        false, back, false };

                    if (copying)
                    {
                        // What the first pass has copied once the first sample is rendered; the
                        // side the head copies on grows with it, the other stays.
                        const auto forwards = layer.copiedForwards + (p.copying && !back ? 1 : 0);
                        const auto backwards = layer.copiedBackwards + (p.copying && back ? 1 : 0);
                        const auto top = length - backwards;
                        p.aheadFromSource = offset >= forwards && offset < top;

                        if (!back && offset < forwards && !p.copying)
                            n = clampBelow (n, forwards - offset);
                        else if (!back && p.aheadFromSource)
                            n = clampBelow (n, top - offset);
                        else if (back && offset >= top && !p.copying)
                            n = clampBelow (n, offset - top + 1);
                        else if (back && p.aheadFromSource)
                            n = clampBelow (n, offset - forwards + 1);

                        if (p.aheadFromSource)
                        {
                            // The copy's source element, which comes round at the copy's start
                            // (after what an insertion recorded).
                            const auto sourceLength = layer.sourceEnd - layer.sourceStart + 1;
                            const auto sourceOffset =
                                layer.sourcePositionAtStart - layer.sourceStart + offset - layer.inserted;

                            if (sourceOffset < 0 || sourceOffset >= 2 * sourceLength)
                                return 0;

                            if (!back)
                                n = clampBelow (n, sourceOffset < sourceLength
                                                       ? sourceLength - sourceOffset
                                                       : 2 * sourceLength - sourceOffset);
                            else
                                n = clampBelow (n, sourceOffset >= sourceLength
                                                       ? sourceOffset - sourceLength + 1
                                                       : sourceOffset + 1);

                            p.aheadSource =
                                static_cast<std::size_t> (wrap (sourceElementAt (layer, start + offset)));
                            n = clampBelow (n, inStore (p.aheadSource, back));

                            // Where another layer is on a first pass of its own and has not copied
                            // an element yet, the material lies deeper, in that layer's source, as
                            // outputAhead finds it element by element (materialAt): the span reads
                            // it there, while no copy can reach the elements it reads. A copy
                            // only shrinks what is not copied, by an element a sample at each end
                            // at most.
                            auto from = static_cast<std::int64_t> (p.aheadSource);
                            const auto storeSize = static_cast<std::int64_t> (buffer.size());

                            for (std::size_t depth = 0; depth <= operations.size() + numFinishers; ++depth)
                            {
                                const Operation* deeper = nullptr;
                                std::int64_t deeperOffset = 0;

                                for (std::size_t k = 0; k < operations.size() + numFinishers; ++k)
                                {
                                    const auto& other = k < operations.size()
                                                            ? operations[k]
                                                            : finishers[k - operations.size()];

                                    if (&other == &layer || other.type != LayerType::Overdub ||
                                        !(clickFree ? other.copying : other.isCapturing()))
                                        continue;

                                    const auto otherLength = std::int64_t{ other.end } - other.start + 1;
                                    const auto uncopied =
                                        otherLength - other.copiedForwards - other.copiedBackwards;

                                    if (uncopied <= 0)
                                        continue;

                                    // The uncopied elements as one or two runs of the store.
                                    const auto first =
                                        wrap (std::int64_t{ other.start } + other.copiedForwards);
                                    const auto tail = std::min (uncopied, storeSize - first);
                                    const std::int64_t runs[2][2] = { { first, first + tail - 1 },
                                                                      { 0, uncopied - tail - 1 } };

                                    for (const auto& run : runs)
                                    {
                                        if (run[1] < run[0])
                                            continue;

                                        if (from >= run[0] && from <= run[1])
                                        {
                                            // Not on the run's ends, which a copy may take on the
                                            // first sample, and half the way to the far one.
                                            if (from == run[0] || from == run[1] || deeper != nullptr)
                                                return 0;

                                            n = clampBelow (n, back ? (from - run[0] + 1) / 2
                                                                    : (run[1] - from + 1) / 2);
                                            deeper = &other;
                                            deeperOffset = wrap (from - other.start);
                                        }
                                        else if (!back && run[0] > from)
                                        {
                                            n = clampBelow (n, run[0] - from);
                                        }
                                        else if (back && run[1] < from)
                                        {
                                            n = clampBelow (n, from - run[1]);
                                        }
                                    }
                                }

                                if (deeper == nullptr)
                                    break;

                                if (depth == operations.size() + numFinishers)
                                    return 0;

                                // Its source's element, which may come round that source's region.
                                const auto& d = *deeper;
                                const auto deeperSourceLength = d.sourceEnd - d.sourceStart + 1;
                                auto so =
                                    (d.sourcePositionAtStart - d.sourceStart + deeperOffset - d.inserted) %
                                    deeperSourceLength;
                                so = so < 0 ? so + deeperSourceLength : so;
                                n = clampBelow (n, back ? so + 1 : deeperSourceLength - so);
                                from = wrap (d.sourceStart + so);
                                n = clampBelow (n, inStore (static_cast<std::size_t> (from), back));
                            }

                            p.aheadSource = static_cast<std::size_t> (from);
                            aheadStreams[numAheadStreams++] = { plan.count,
                                                                static_cast<std::int64_t> (p.aheadSource),
                                                                false, back, false };
                        }
                    }
                }

                if (readsSourceAhead)
                {
                    const auto sourceLength = layer.sourceEnd - layer.sourceStart + 1;
                    const auto readOffset = p.firstReadPosition - layer.sourceStart;

                    if (readOffset < 0 || readOffset >= sourceLength)
                        return 0;

                    const auto offset = onward (readOffset, sourceLength, back);
                    n = clampBelow (n, within (offset, sourceLength, back));
                    p.aheadSource = static_cast<std::size_t> (wrap (layer.sourceStart + offset));
                    n = clampBelow (n, inStore (p.aheadSource, back));
                    aheadStreams[numAheadStreams++] = { plan.count, static_cast<std::int64_t> (p.aheadSource),
                                                        false, back, false };
                }

                if (p.readsCrossfade)
                {
                    const auto from = p.firstCrossfadePosition - start;

                    if (from < 0 || from >= length)
                        return 0;

                    const auto offset = onward (from, length, crossfadeReversed);
                    n = clampBelow (n, within (offset, length, crossfadeReversed));
                    p.aheadCrossfade = static_cast<std::size_t> (wrap (start + offset));
                    n = clampBelow (n, inStore (p.aheadCrossfade, crossfadeReversed));
                    aheadStreams[numAheadStreams++] = { plan.count,
                                                        static_cast<std::int64_t> (p.aheadCrossfade), false,
                                                        crossfadeReversed, false };
                }
            }

            switch (layer.type)
            {
                case LayerType::Record:
                    p.kernel = capturing ? Kernel::recordCapture : Kernel::recordPlay;
                    break;
                case LayerType::Overdub:
                    p.kernel = p.copying ? Kernel::overdubCopy : Kernel::overdubPlay;
                    break;
                case LayerType::Multiply:
                    p.kernel = capturing ? Kernel::multiplyCapture : Kernel::multiplyPlay;
                    break;
                case LayerType::Insert:
                    p.kernel = Kernel::insertCapture;
                    break;
                case LayerType::None:
                    break;
            }

            const bool plays = p.kernel == Kernel::recordPlay || p.kernel == Kernel::overdubPlay ||
                               p.kernel == Kernel::multiplyPlay;

            if (moving)
                p.kernel = Kernel::moving;

            const bool recordCaptures = layer.type == LayerType::Record && p.capture == Fade::State::On;
            const bool readsOwn =
                !recordCaptures && layer.type != LayerType::Insert &&
                !(p.copying || (layer.type == LayerType::Multiply && p.capture == Fade::State::On));
            p.writesOwn = p.writes && !(layer.type == LayerType::Record && p.capture != Fade::State::On) &&
                          !(layer.type == LayerType::Overdub && p.tail);
            p.writesCrossfade = p.writes && (p.tail || p.split);

            // A layer the bulk path may find changing nothing (below, in processSteady): while it is
            // not overdubbed its rewrite stays 1 * s + 0 * x, whatever else of it moves. Heard
            // ahead (at another speed), the readings ahead keep to the order of every write.
            const auto& run = plainRuns[slot];
            p.quiet = ahead == 0 && p.writesOwn && plays && !p.tail && !p.split && p.g == 1.0f &&
                      p.b == 0.0f &&
                      (layer.type == LayerType::Overdub ? !p.copying : p.capture == Fade::State::Off) &&
                      !plan.feedbackMoves && (p.fadesSettled || isSettled (layer.overdubFade, dt)) &&
                      run.walked == samplesWalked && run.start == start && run.end == end &&
                      run.length >= end - start + 1 && p.firstPosition >= start && p.firstPosition <= end;

            // Reading and rewriting the same elements is one stream that writes.
            if (readsSource)
                streams[numStreams++] = { plan.count, static_cast<std::int64_t> (p.source), false, back,
                                          false };

            if (readsOwn || p.writesOwn)
                streams[numStreams++] = { plan.count, static_cast<std::int64_t> (p.own), p.writesOwn, back,
                                          p.quiet };

            if (p.readsCrossfade)
                streams[numStreams++] = { plan.count, static_cast<std::int64_t> (p.crossfade),
                                          p.writesCrossfade, crossfadeReversed, false };

            if (p.writesCapture)
                streams[numStreams++] = { plan.count, static_cast<std::int64_t> (p.captured), true, false,
                                          false };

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

                    // A writer going backwards meets the region at its end.
                    n = clampBelow (n, w.type == LayerType::Overdub && w.reversed ? wrap (written - older.end)
                                                                                  : size - inside);
                }
            }

            if (writer == newest)
                break;
        }
    }

    // Bulk rendering runs each layer's whole stretch before the next layer's. Where a later
    // layer touches an element d samples after an earlier layer wrote it or read it, the walk's
    // order differs from that for stretches longer than d; stop short of it. Two heads going the
    // same way keep their distance d, so that bound holds while the plan does. Heads going
    // opposite ways close in on each other: they meet k samples apart for the first time when
    // the stretch is longer than d / 2 + 1, a bound that shrinks with every sample rendered, as
    // the headroom does. A quiet layer's rewrite, which leaves every element as it was, may come
    // in any order: the layer that repeats another one element ahead of it (after a retrigger
    // that a multiplication does not follow) would otherwise keep the spans to one sample.
    auto ordering = std::numeric_limits<std::int64_t>::max();
    auto quietOrdering = ordering;

    for (std::size_t i = 0; i < numStreams; ++i)
        for (std::size_t j = i + 1; j < numStreams; ++j)
        {
            const auto& earlier = streams[i];
            const auto& later = streams[j];

            if (earlier.layer == later.layer || (!earlier.writes && !later.writes))
                continue;

            const auto difference =
                earlier.reversed ? earlier.first - later.first : later.first - earlier.first;
            const auto d = difference < 0 ? difference + size : difference;

            if (d == 0)
                continue;

            if (earlier.reversed == later.reversed)
            {
                ordering = std::min (ordering, d);

                if ((earlier.writes && !earlier.quiet) || (later.writes && !later.quiet))
                    quietOrdering = std::min (quietOrdering, d);
            }
            else
                n = std::min (n, d / 2 + 1);
        }

    // The readings ahead are made before the span writes; as outputAhead reads after each sample,
    // no element one of them reads may be written on that sample or before it. A writer going
    // the reading's way keeps its distance; one coming the other way meets it halfway.
    for (std::size_t i = 0; i < numAheadStreams; ++i)
        for (std::size_t j = 0; j < numStreams; ++j)
        {
            const auto& reading = aheadStreams[i];
            const auto& writer = streams[j];

            if (!writer.writes)
                continue;

            const auto difference =
                reading.reversed ? reading.first - writer.first : writer.first - reading.first;
            const auto d = difference < 0 ? difference + size : difference;

            if (reading.reversed == writer.reversed)
            {
                ordering = std::min (ordering, d);

                if (!writer.quiet)
                    quietOrdering = std::min (quietOrdering, d);
            }
            else
                n = std::min (n, (d + 1) / 2);
        }

    // No sample of the span but its first may begin where nothing holds the turn back any more.
    if (turnWaits)
        n = std::min (n, turnComes);

    if (retrigWaits)
        n = std::min (n, retrigComes);

    // A slip asked for makes the seam's sample go through process(), which decides it.
    if (slip != 0)
    {
        const auto seam = samplesBeforeSeam();

        if (seam == 0)
            return 0;

        n = std::min (n, seam);
    }

    plan.moving = plan.moving || plan.feedbackMoves;
    plan.headroom = n;
    plan.ordering = ordering;
    plan.quietOrdering = quietOrdering;
    return static_cast<int> (std::min ({ n, plan.quietOrdering, std::int64_t{ maxSamples } }));
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::quietAsPlanned (const SteadyPlan& plan, const float* input,
                                                       int n) const noexcept
{
    // Each quiet layer's region must still be known plain, its head stay in it, and no other layer
    // write into it; and the input must be finite, so that 1 * s + 0 * x is s.
    const auto size = static_cast<std::int64_t> (buffer.size());
    const auto count = plan.count;
    bool holds = true;

    for (std::size_t l = 0; l < count && holds; ++l)
    {
        const auto& p = plan.layers[l];

        if (!p.quiet)
            continue;

        const auto& layer = operations[p.slot];
        const auto& run = plainRuns[p.slot];
        const auto regionStart = wrap (layer.start);
        const auto regionLength = std::int64_t{ layer.end } - layer.start + 1;
        const auto low = p.firstPosition - layer.start - (p.reversed ? n - 1 : 0);
        holds = run.walked == samplesWalked && run.start == layer.start && run.end == layer.end &&
                run.length >= regionLength && low >= 0 && low + n <= regionLength;

        for (std::size_t m = 0; m < count && holds; ++m)
        {
            const auto& o = plan.layers[m];
            const auto lowestOf = [n] (std::size_t first, bool back)
            { return static_cast<std::int64_t> (first) - (back ? n - 1 : 0); };

            holds = m == l || o.quiet ||
                    !((o.writesOwn &&
                       overlaps (lowestOf (o.own, o.reversed), n, regionStart, regionLength, size)) ||
                      (o.writesCrossfade && overlaps (lowestOf (o.crossfade, o.crossfadeReversed), n,
                                                      regionStart, regionLength, size)) ||
                      (o.writesCapture && overlaps (static_cast<std::int64_t> (o.captured), n, regionStart,
                                                    regionLength, size)));
        }
    }

    return holds && allFinite (input, n);
}

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::steadySamples (float samplePeriod, int maxSamples,
                                                     int ahead) const noexcept
{
    SteadyPlan fresh;
    return planSteady (samplePeriod, ahead > 0 ? std::min (maxSamples, maxAheadSpan) : maxSamples, fresh,
                       ahead);
}

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::processSteady (float samplePeriod, const float* input, float* heard,
                                                     int maxSamples, int ahead) noexcept
{
    // Heard ahead, the kernels sound into scratch and the output is read ahead of them.
    if (ahead > 0)
        maxSamples = std::min (maxSamples, maxAheadSpan);

    // The plan held from the last span, where nothing it was made from has changed since.
    const bool reuse =
        planHeld && heldPlanAhead == ahead && !triggerPending() && heldPlanWalked == samplesWalked &&
        bits (heldPlanPeriod) == bits (samplePeriod) && bits (heldPlanFeedback) == bits (feedback) &&
        bits (heldPlanFadeTimes.rise) == bits (captureFadeTimes.rise) &&
        bits (heldPlanFadeTimes.fall) == bits (captureFadeTimes.fall) && writeLevelRests (samplePeriod) &&
        (reverse == reversed || multiplying() || inserting()) && !retrigWaits && heldPlanSlip == slip;

    auto& plan = heldPlan;
    auto n =
        reuse
            ? static_cast<int> (std::min ({ plan.headroom, plan.quietOrdering, std::int64_t{ maxSamples } }))
            : planSteady (samplePeriod, maxSamples, plan, ahead);
    const auto count = plan.count;
    planHeld = false;

    if (n <= 0)
        return 0;

    // A span let past the order of a quiet layer's rewrite needs that layer to write nothing;
    // where it would, the span keeps to the order as it is.
    if (n > plan.ordering && !quietAsPlanned (plan, input, n))
        n = static_cast<int> (plan.ordering);

    // A place the loop waits to go to moves on with the samples.
    if (locating)
        locateTarget += n;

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

    float* const feedbackGains = table (6 * maxSteadyLayers);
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
        float* const a = table (6 * l);
        float* const b = table (6 * l + 1);
        float* const g = table (6 * l + 2);
        float* const c = table (6 * l + 3);
        float* const d = table (6 * l + 4);
        float* const unreplaced = table (6 * l + 5);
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

        // What replaces keeps nothing of what it rewrites, whatever the feedback.
        const bool feedbackMovesHere = plan.feedbackMoves && !layer.replaces;
        const float feedbackHere = layer.replaces ? 0.0f : appliedFeedback;

        if (feedbackMovesHere)
            for (int k = 0; k < n; ++k)
                g[k] = 1.0f - (gains.b[k] - feedbackGains[k] * gains.b[k]);
        else
            for (int k = 0; k < n; ++k)
                g[k] = 1.0f - (gains.b[k] - feedbackHere * gains.b[k]);

        gains.g = g;
        gains.f = feedbackMovesHere ? feedbackGains : nullptr;
        gains.constantFeedback = feedbackHere;

        // What is replaced fades out of what is heard; the output fade's table may be shared.
        if (layer.mutesReplaced)
        {
            for (int k = 0; k < n; ++k)
                unreplaced[k] = std::max (0.0f, gains.c[k] - gains.b[k]);

            gains.c = unreplaced;
        }

        if (p.clearsTail)
            layer.overdubAtCrossfadeHead = false;

        // The split ends on the sample the crossfade comes to 1.
        if (layer.overdubAtBothHeads && layer.retriggerFade.value == 1.0f)
            layer.overdubAtBothHeads = false;

        // What the layer does changes with none of its fades coming to rest here.
        if (p.tail || p.capture == Fade::State::Releasing || layer.retriggerFade.gain != 1.0f)
            movingSamples = n;
    }

    n = std::max (1, std::min (n, movingSamples == 0 ? n : movingSamples));

    // The layers finishing their copy outside the history first, as process() renders them
    // before the walk; what they write is read at their heads or behind them, where the order of
    // the accesses allows it.
    for (std::size_t f = 0; f < plan.numFinishers; ++f)
    {
        const auto& q = plan.finishers[f];
        auto& layer = finishers[q.index];

        eitherWay (q.reversed,
                   [&] (auto way)
                   {
                       constexpr auto step = decltype (way)::value;
                       const Heading<float, step> own{ buffer.data() + q.own };
                       const Heading<const float, step> source{ buffer.data() + q.source };

                       for (int k = 0; k < n; ++k)
                           own[k] = q.g * source[k] + q.b * input[k];
                   });

        const auto moved = q.reversed ? -(n - 1) : n - 1;
        const auto length = std::int64_t{ layer.end } - layer.start + 1;
        const auto crossfade = (layer.crossfadePosition - layer.start + (q.reversed ? -n : n)) % length;
        layer.position = static_cast<Position> (q.firstPosition + moved);
        layer.readPosition = q.firstReadPosition + moved;
        layer.crossfadePosition = layer.start + (crossfade < 0 ? crossfade + length : crossfade);
        (q.reversed ? layer.copiedBackwards : layer.copiedForwards) += n;
    }

    const auto size = static_cast<std::int64_t> (buffer.size());

    // The walk's sum starts from 0.0f and adds the layers in walk order, sample by sample.
    float* const output = ahead > 0 ? kernelOutput.data() : heard;
    std::fill (output, output + n, 0.0f);

    // The lowest of the n elements a head meets from `first` on, its way.
    const auto lowest = [n] (std::int64_t first, bool back) { return first - (back ? n - 1 : 0); };

    // Whether what a layer writes over the span lands in the region [regionStart, regionStart +
    // regionLength) of the store.
    const auto writesInto = [n, size, &lowest] (const typename SteadyPlan::Layer& p, std::int64_t regionStart,
                                                std::int64_t regionLength)
    {
        return (p.writesOwn && overlaps (lowest (static_cast<std::int64_t> (p.own), p.reversed), n,
                                         regionStart, regionLength, size)) ||
               (p.writesCrossfade &&
                overlaps (lowest (static_cast<std::int64_t> (p.crossfade), p.crossfadeReversed), n,
                          regionStart, regionLength, size)) ||
               (p.writesCapture &&
                overlaps (static_cast<std::int64_t> (p.captured), n, regionStart, regionLength, size));
    };

    // Where the old head stands `steps` samples after the span's first: an idle one may have come
    // round its region (once, unless the head stands outside its own).
    const auto crossfadeAfter =
        [] (const Operation& layer, const typename SteadyPlan::Layer& p, std::int64_t steps)
    {
        const auto moved = p.firstCrossfadePosition + (p.crossfadeReversed ? -steps : steps);

        if (!p.crossfadeIdle || (moved >= layer.start && moved <= layer.end))
            return moved;

        const auto length = std::int64_t{ layer.end } - layer.start + 1;
        const auto offset = (moved - layer.start) % length;
        return layer.start + (offset < 0 ? offset + length : offset);
    };

    // Where the heads stand after the span's last sample, and what the span copied or captured.
    const auto moveHeads = [n, &crossfadeAfter] (Operation& layer, const typename SteadyPlan::Layer& p)
    {
        const auto step = p.reversed ? -1 : 1;
        layer.position = static_cast<Position> (p.firstPosition + step * (n - 1));
        layer.crossfadePosition = crossfadeAfter (layer, p, n - 1);

        if (p.advancesRead)
            layer.readPosition = p.firstReadPosition + step * (n - 1);

        if (p.grows)
            layer.end = static_cast<Position> (layer.end + n);

        if (p.copying)
            (p.reversed ? layer.copiedBackwards : layer.copiedForwards) += n;

        if (layer.type == LayerType::Record && p.capture == Fade::State::Releasing)
            layer.capturePosition = p.firstCapturePosition + n - 1;
    };

    // The offset from the region's start of the lowest element the head meets.
    std::array<std::int64_t, maxSteadyLayers> lowOffset;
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

        replays[l] = plays && !p.tail && !p.split && (!p.writesOwn || rewritesAsItReads());
        // The head may stand outside the region it is known of (a retrigger in a history of one
        // slot puts it there).
        const auto regionLength = std::int64_t{ layer.end } - layer.start + 1;
        const auto low = lowest (p.firstPosition - layer.start, p.reversed);
        const auto high = low + n;
        lowOffset[l] = low;
        // The span's elements known, if not yet the whole region: a layer gone silent after its
        // first pass is known from where its fades ended on.
        const auto intoRun = low - run.from;
        const auto runCovers =
            run.length >= regionLength ||
            (low >= 0 && (intoRun < 0 ? intoRun + regionLength : intoRun) + n <= run.length);
        changesNothing[l] =
            p.kernel != Kernel::moving && replays[l] && runCovers && low >= 0 && high <= regionLength;

        if (changesNothing[l] && p.writesOwn)
            changesNothing[l] = inputIsFinite();
    }

    // Heard `ahead` samples on: every layer's share, as outputAhead works it out after each of the
    // span's samples, read before the kernels write (the plan keeps every element read here from
    // being written first). A silent layer known to hold only plain values adds nothing.
    if (ahead > 0)
    {
        std::fill (heard, heard + n, 0.0f);

        for (std::size_t l = 0; l < count; ++l)
        {
            const auto& p = plan.layers[l];
            const auto& layer = operations[p.slot];

            // The elements read ahead are plain only if the whole region is (they may lie
            // beyond the span's own), and a replacement's silence is its gains', not its
            // elements'.
            if (changesNothing[l] && p.c == 0.0f && !layer.mutesReplaced &&
                plainRuns[p.slot].length >= std::int64_t{ layer.end } - layer.start + 1)
                continue;

            const bool fromSource = p.aheadFromSource || layer.type == LayerType::Insert ||
                                    (layer.type == LayerType::Multiply && p.capture == Fade::State::On);
            const bool recordCaptures = layer.type == LayerType::Record && p.capture == Fade::State::On;

            if (p.kernel != Kernel::moving)
            {
                const float c = p.c;

                if (recordCaptures)
                {
                    const float contribution = 0.0f * c;

                    if (bits (contribution) != 0)
                        for (int k = 0; k < n; ++k)
                            heard[k] += contribution;

                    continue;
                }

                eitherWay (p.reversed,
                           [&] (auto way)
                           {
                               const Heading<const float, decltype (way)::value> reading{
                                   buffer.data() + (fromSource ? p.aheadSource : p.aheadOwn)
                               };

                               for (int k = 0; k < n; ++k)
                                   heard[k] += reading[k] * c;
                           });

                continue;
            }

            const auto& gains = movingGainsOf[l];
            const bool multiplyReleases =
                layer.type == LayerType::Multiply && p.capture == Fade::State::Releasing;

            eitherWay (
                p.reversed,
                [&] (auto way)
                {
                    constexpr auto step = decltype (way)::value;
                    const auto* const base = buffer.data();
                    const Heading<const float, step> own{ recordCaptures || fromSource ? base
                                                                                       : base + p.aheadOwn };
                    const Heading<const float, step> source{ fromSource || multiplyReleases
                                                                 ? base + p.aheadSource
                                                                 : base };

                    eitherWay (p.crossfadeReversed,
                               [&] (auto crossfadeWay)
                               {
                                   const Heading<const float, decltype (crossfadeWay)::value> old{
                                       p.readsCrossfade ? base + p.aheadCrossfade : base
                                   };

                                   for (int k = 0; k < n; ++k)
                                   {
                                       float s = 0.0f;

                                       if (multiplyReleases)
                                       {
                                           const float a = gains.a[k];
                                           s = clickFree ? (1.0f - a) * own[k] + a * source[k]
                                                         : (1.0f - a) * gains.g[k] * own[k] + a * source[k];
                                       }
                                       else if (fromSource)
                                       {
                                           s = source[k];
                                       }
                                       else if (!recordCaptures)
                                       {
                                           s = own[k];
                                       }

                                       const float d = gains.d[k];
                                       heard[k] += d == 1.0f ? s * gains.c[k]
                                                             : (s * d + (1.0f - d) * old[k]) * gains.c[k];
                                   }
                               });
                });
        }
    }

    for (std::size_t l = 0; l < count; ++l)
    {
        const auto& p = plan.layers[l];
        auto& layer = operations[p.slot];
        float* const ownFirst = buffer.data() + p.own;
        const float* const sourceFirst = buffer.data() + (p.readsSource ? p.source : 0);
        const float g = p.g;
        const float b = p.b;
        const float c = p.c;
        const auto regionLength = std::int64_t{ layer.end } - layer.start + 1;
        const auto low = lowOffset[l];
        const auto high = low + n;
        auto& run = plainRuns[p.slot];

        // What the current layer's head overwrites while it overdubs, as process() keeps it
        // (backwards a late press is not moved: nothing to keep).
        if (p.slot == current)
        {
            if (keepsOverwritten (layer) && !p.reversed)
                keepOverwritten (p.slot, ownFirst, n);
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
            if (c != 0.0f && ahead == 0)
                eitherWay (p.reversed,
                           [&] (auto way)
                           {
                               const Heading<float, decltype (way)::value> own{ ownFirst };

                               for (int k = 0; k < n; ++k)
                                   output[k] += own[k] * c;
                           });

            moveHeads (layer, p);
            continue;
        }
        wrote[l] = p.writesOwn || p.writesCrossfade || p.writesCapture;

        // What is learnt from the span: a layer that plays and rewrites as it reads extends or
        // starts its run where its kernel saw only plain values; a run it cannot extend and that is
        // at least as long as the span is kept. (odd stays 1 where a kernel does not look.) A layer
        // going backwards extends its run at the run's start. A span may begin inside the run (end
        // inside it, backwards), as after a turn, when the head goes back over what it knows: it
        // extends the run from where it leaves it. `into` is how far into the run the span's first
        // element (backwards, its last element's neighbour above) lies.
        const bool inRegion = low >= 0 && high <= regionLength;
        const auto into = ((p.reversed ? high : low) - run.from + regionLength) % regionLength;
        const bool extends =
            run.length > 0 && into <= run.length && (p.reversed ? into < n : into + n > run.length);
        const bool learns =
            replays[l] && inRegion && run.length < regionLength && (extends || run.length < n);
        std::uint32_t odd = learns ? 0 : 1;

        // A silent layer that plays and rewrites as it reads, not yet known, over elements that
        // turn out plain (and a finite input): it adds nothing and changes nothing, so looking is
        // all there is to do.
        const bool silentReplay = replays[l] && c == 0.0f &&
                                  (p.kernel == Kernel::recordPlay || p.kernel == Kernel::overdubPlay ||
                                   p.kernel == Kernel::multiplyPlay);

        // The kernels, compiled for each way the heads may step.
        const auto renderLayer = [&] (auto way)
        {
            constexpr auto step = decltype (way)::value;
            const Heading<float, step> own{ ownFirst };
            const Heading<const float, step> source{ sourceFirst };

            if (silentReplay)
            {
                std::uint32_t seen = 0;

                for (int k = 0; k < n; ++k)
                    seen |= notPlain (own[k]);

                if (seen == 0 && (!p.writesOwn || inputIsFinite()))
                {
                    odd = 0;
                    wrote[l] = false;
                    return;
                }
            }

            // Sounds the layer's own elements, looking at each one while it learns.
            const auto playOwn = [&]
            {
                for (int k = 0; k < n; ++k)
                    output[k] += own[k] * c;

                if (learns)
                    odd |= anyNotPlain (own, n);
            };

            switch (p.kernel)
            {
                case Kernel::recordCapture:
                {
                    const float contribution = 0.0f * c;

                    // A capture goes forwards.
                    if (p.writes)
                    {
                        if constexpr (step == 1)
                            std::copy (input, input + n, ownFirst);
                        else
                            for (int k = 0; k < n; ++k)
                                own[k] = input[k];
                    }

                    // Adding +0 leaves the walk's sum as it is: it is never -0.
                    if (bits (contribution) != 0)
                        for (int k = 0; k < n; ++k)
                            output[k] += contribution;

                    break;
                }

                case Kernel::recordPlay:
                    playOwn();
                    break;

                case Kernel::insertCapture:
                    if (p.writes)
                        copySounding (own, source, input, output, n, g, b, c);
                    else
                        for (int k = 0; k < n; ++k)
                            output[k] += source[k] * c;

                    break;

                case Kernel::overdubCopy:
                    if (p.writes)
                        copySounding (own, source, input, output, n, g, b, c);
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

                        for (int k = 0; k < n; ++k)
                        {
                            const float s = own[k];
                            changed |= bits (g * s + b * input[k]) ^ bits (s);
                            output[k] += s * c;
                        }

                        if (learns)
                            odd |= anyNotPlain (own, n);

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
                    float* const crossfadeFirst = buffer.data() + p.crossfade;

                    if (replays[l])
                    {
                        bool replayed = false;

                        eitherWay (p.crossfadeReversed,
                                   [&] (auto crossfadeWay)
                                   {
                                       const Heading<const float, decltype (crossfadeWay)::value> crossfade{
                                           crossfadeFirst
                                       };
                                       replayed = replayMoving (own, crossfade, p.readsCrossfade, p.writesOwn,
                                                                movingGainsOf[l], input, output, n, odd);
                                   });

                        if (replayed)
                        {
                            wrote[l] = false;
                            break;
                        }
                    }

                    odd = 1;

                    const MovingLayer moving{
                        layer.type, p.capture,   p.copying,      p.tail,
                        p.split,    p.writes,    p.reversed,     p.crossfadeReversed,
                        ownFirst,   sourceFirst, crossfadeFirst, buffer.data() + p.captured
                    };
                    renderMovingEitherWay<clickFree> (moving, movingGainsOf[l], input, output, n);
                    break;
                }
            }
        };

        eitherWay (p.reversed, renderLayer);

        moveHeads (layer, p);

        // Learn from what was just rendered, while it is at hand. Known plain elements rewritten
        // as 1 * s + 0 * x stay as they are where the input is finite.
        if (!replays[l] || !inRegion)
            run.length = 0;
        else if (!learns)
            run.length = !p.writesOwn || inputIsFinite() ? run.length : 0; // keeps what it knows
        else if (odd != 0)
            run.length = 0;
        else if (extends && p.reversed)
            run = { samplesWalked, low, std::min (regionLength, run.length + n - into), layer.start,
                    layer.end };
        else if (extends)
            run.length = std::min (regionLength, into + n);
        else
            run = { samplesWalked, low, n, layer.start, layer.end };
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

    // The next span's plan is this one moved on, until a head reaches a limit (finishers aside).
    if (!plan.moving && n < plan.headroom && plan.numFinishers == 0)
    {
        plan.headroom -= n;

        for (std::size_t l = 0; l < count; ++l)
        {
            auto& p = plan.layers[l];
            const auto moved = p.reversed ? -n : n;
            p.firstPosition += moved;
            p.firstCrossfadePosition = crossfadeAfter (operations[p.slot], p, n);
            p.own = static_cast<std::size_t> (static_cast<std::int64_t> (p.own) + moved);

            if (p.advancesRead)
            {
                p.firstReadPosition += moved;
                p.source = static_cast<std::size_t> (static_cast<std::int64_t> (p.source) + moved);
            }

            if (plan.ahead > 0)
            {
                p.aheadOwn = static_cast<std::size_t> (static_cast<std::int64_t> (p.aheadOwn) + moved);
                p.aheadSource = static_cast<std::size_t> (static_cast<std::int64_t> (p.aheadSource) + moved);
            }
        }

        planHeld = true;
        heldPlanAhead = plan.ahead;
        heldPlanWalked = samplesWalked;
        heldPlanPeriod = samplePeriod;
        heldPlanFeedback = feedback;
        heldPlanFadeTimes = captureFadeTimes;
        heldPlanSlip = slip;
    }

    quietSamples += n;
    return n;
}

namespace
{
// The run's end, from + length, is less than two regions on (both are less than one): a
// subtraction finds it where a division would cost more than the rest of the check.
std::int64_t wrapOnce (std::int64_t offset, std::int64_t length) noexcept
{
    return offset >= length ? offset - length : offset;
}
} // namespace

template <typename Position, bool clickFree>
float BasicEngine<Position, clickFree>::processOne (float samplePeriod, float input) noexcept
{
    const auto walked = samplesWalked;
    const auto y = process (samplePeriod, input);

    // The sample wrote at most at the head and the old head of each layer the walk lets write,
    // where they stand now, and at a closed recording's capture. If all of that is plain,
    // everything known of the regions is still true, and the element a head just played, if
    // plain, extends its layer's run where that ends (backwards, where it begins).
    for (std::size_t slot = 0; slot < operations.size(); ++slot)
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None && walkWrites (slot) &&
            (!isPlain (at (layer.position)) ||
             (layer.crossfadePosition != layer.position && !isPlain (at (layer.crossfadePosition))) ||
             (layer.type == LayerType::Record && layer.captureFade.state == Fade::State::Releasing &&
              !isPlain (at (layer.capturePosition)))))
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

        if (run.length == 0 || run.length >= regionLength || !isPlain (at (layer.position)))
            continue;

        if (layer.reversed && offset == (run.from == 0 ? regionLength : run.from) - 1)
        {
            run.from = offset;
            ++run.length;
        }
        else if (!layer.reversed && offset == wrapOnce (run.from + run.length, regionLength))
        {
            ++run.length;
        }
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
                                                    int numSamples, int ahead) noexcept
{
    for (int i = 0; i < numSamples;)
    {
        const auto n = processSteady (samplePeriod, input + i, output + i, numSamples - i, ahead);

        if (n == 0)
        {
            output[i] = processOne (samplePeriod, input[i]);

            if (ahead > 0)
                output[i] = outputAhead (ahead);

            ++i;
            continue;
        }

        i += n;
    }
}

template int BasicEngine<std::int32_t, true>::planSteady (float, int, SteadyPlan&, int) const noexcept;
template Fade BasicEngine<std::int32_t, true>::feedbackRampFor() const noexcept;
template bool BasicEngine<std::int32_t, true>::writeLevelRests (float) const noexcept;
template bool BasicEngine<std::int32_t, true>::quietAsPlanned (const SteadyPlan&, const float*,
                                                               int) const noexcept;
template int BasicEngine<std::int32_t, true>::steadySamples (float, int, int) const noexcept;
template int BasicEngine<std::int32_t, true>::processSteady (float, const float*, float*, int, int) noexcept;
template float BasicEngine<std::int32_t, true>::processOne (float, float) noexcept;
template void BasicEngine<std::int32_t, true>::processSpan (float, const float*, float*, int, int) noexcept;
template bool BasicEngine<std::int32_t, true>::regionKnownPlain (std::size_t) const noexcept;
template int BasicEngine<std::int64_t, true>::planSteady (float, int, SteadyPlan&, int) const noexcept;
template Fade BasicEngine<std::int64_t, true>::feedbackRampFor() const noexcept;
template bool BasicEngine<std::int64_t, true>::writeLevelRests (float) const noexcept;
template bool BasicEngine<std::int64_t, true>::quietAsPlanned (const SteadyPlan&, const float*,
                                                               int) const noexcept;
template int BasicEngine<std::int64_t, true>::steadySamples (float, int, int) const noexcept;
template int BasicEngine<std::int64_t, true>::processSteady (float, const float*, float*, int, int) noexcept;
template float BasicEngine<std::int64_t, true>::processOne (float, float) noexcept;
template void BasicEngine<std::int64_t, true>::processSpan (float, const float*, float*, int, int) noexcept;
template bool BasicEngine<std::int64_t, true>::regionKnownPlain (std::size_t) const noexcept;
template int BasicEngine<std::int32_t, false>::planSteady (float, int, SteadyPlan&, int) const noexcept;
template Fade BasicEngine<std::int32_t, false>::feedbackRampFor() const noexcept;
template bool BasicEngine<std::int32_t, false>::writeLevelRests (float) const noexcept;
template bool BasicEngine<std::int32_t, false>::quietAsPlanned (const SteadyPlan&, const float*,
                                                                int) const noexcept;
template int BasicEngine<std::int32_t, false>::steadySamples (float, int, int) const noexcept;
template int BasicEngine<std::int32_t, false>::processSteady (float, const float*, float*, int, int) noexcept;
template float BasicEngine<std::int32_t, false>::processOne (float, float) noexcept;
template void BasicEngine<std::int32_t, false>::processSpan (float, const float*, float*, int, int) noexcept;
template bool BasicEngine<std::int32_t, false>::regionKnownPlain (std::size_t) const noexcept;

} // namespace looper
