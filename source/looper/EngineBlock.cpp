#include "looper/Engine.h"

#include <algorithm>
#include <array>
#include <cstring>

// The bulk path: between trigger signals most samples change nothing but the heads' positions.
// Over such a stretch every layer is rendered on its own over contiguous buffer segments, with
// the very expressions process() evaluates per sample, so each sample's result is bit for bit
// the same. Anything else (a moving fade, a wrap, the end of a capture, the capacity boundary)
// goes through process() one sample at a time.

namespace looper
{

namespace
{
constexpr std::size_t maxSteadyLayers = 8;

enum class Kernel
{
    recordCapture,
    recordPlay,
    overdubCopy,
    overdubPlay,
    multiplyCapture,
    multiplyPlay
};

std::uint32_t bits (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

/** True if one update leaves the fade exactly as it is, and so every further update too. */
bool isSettled (const Fade& fade, float dt) noexcept
{
    auto next = fade;
    next.update (dt);
    return next.state == fade.state && bits (next.value) == bits (fade.value) &&
           bits (next.gain) == bits (fade.gain);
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

/** True if every sample is +0 or a finite normal number: then 1 * s + 0 * x is s again for any
    finite x (no -0 to turn into +0, no denormal to flush, no NaN to quieten), and s * 0 adds
    nothing to the walk's sum, which starts at +0 and so is never -0. */
bool allPlain (const float* samples, std::int64_t n) noexcept
{
    std::uint32_t odd = 0;

    for (std::int64_t k = 0; k < n; ++k)
    {
        const auto u = bits (samples[k]);
        const auto exponent = u & exponentBits;
        odd |= static_cast<std::uint32_t> (exponent == exponentBits) |
               static_cast<std::uint32_t> (exponent == 0 && u != 0);
    }

    return odd == 0;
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
} // namespace

template <typename Position, bool clickFree>
struct BasicEngine<Position, clickFree>::SteadyLayer
{
    // Left uninitialised: planSteady sets every member of every entry it counts.
    std::size_t slot;
    Kernel kernel;
    std::size_t own;    // element of the head's first sample
    std::size_t source; // element of the read head's first sample
    // The heads' positions on the first sample; each head may come round to its start there.
    std::int64_t firstPosition;
    std::int64_t firstCrossfadePosition;
    std::int64_t firstReadPosition;
    bool advancesRead;
    float g;
    float b;
    float c;
    bool writes;
};

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::planSteady (float dt, int maxSamples, SteadyLayer* plan,
                                                  std::size_t& count) const noexcept
{
    count = 0;
    const bool fadesKnownSettled = settledWalked == samplesWalked && bits (settledPeriod) == bits (dt);

    if (maxSamples <= 0 || recordTrigger != 0 || overdubTrigger != 0 || multiplyTrigger != 0 ||
        undoTrigger != 0 || redoTrigger != 0 || retrigTrigger != 0 || resetTrigger != 0)
        return 0;

    if (oldestStart == -1 && operations[oldest].start != -1)
        return 0;

    if (ghostActive)
        return 0;

    // Feedback as process() ramps it; at rest it stays where it is.
    auto ramp = feedbackRamp;
    float applied = feedback;

    if constexpr (clickFree)
    {
        ramp.riseRate = Fade::rateFromTime (captureFadeTimes.rise);
        ramp.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
        ramp.target = feedbackTarget();

        if (!isSettled (ramp, dt))
            return 0;

        applied = ramp.value;
    }

    {
        const auto& c = operations[current];
        const float target =
            (c.type == LayerType::Record && c.isCapturing()) || c.isOverdubbing() ? 1.0f : 0.0f;
        const float next = std::max (writeLevel - writeLevelFallRate * dt,
                                     std::min (writeLevel + writeLevelRiseRate * dt, target));

        if (bits (next) != bits (writeLevel))
            return 0;
    }

    const auto size = static_cast<std::int64_t> (buffer.size());
    std::int64_t n = maxSamples;

    // Accesses of one layer, as (first element, writes) pairs, kept for the ordering check.
    struct Stream
    {
        std::size_t layer;
        std::int64_t first;
        bool writes;
    };

    std::array<Stream, 2 * maxSteadyLayers> streams;
    std::size_t numStreams = 0;

    const bool lone = oldest == newest;

    for (auto slot = firstWalked();; slot = next (slot))
    {
        const auto& layer = operations[slot];

        if (layer.type != LayerType::None)
        {
            if (count == maxSteadyLayers || !layer.started || layer.overdubAtCrossfadeHead)
                return 0;

            // Only process() moves a fade: settled at the last plan, settled still.
            if (!fadesKnownSettled &&
                (!isSettled (layer.captureFade, dt) || !isSettled (layer.outputFade, dt) ||
                 !isSettled (layer.retriggerFade, dt) ||
                 (layer.type != LayerType::Record && !isSettled (layer.overdubFade, dt))))
                return 0;

            if (layer.retriggerFade.gain != 1.0f || layer.captureFade.state == Fade::State::Releasing)
                return 0;

            const bool capturing = layer.isCapturing();
            const bool copying = layer.type == LayerType::Overdub && (clickFree ? layer.copying : capturing);
            const bool grows = capturing && layer.type != LayerType::Overdub;
            const bool readsSource =
                layer.type == LayerType::Overdub ? copying : capturing && layer.type == LayerType::Multiply;
            const bool advancesRead = layer.type == LayerType::Multiply || copying;

            const std::int64_t position = layer.position;
            const std::int64_t end = layer.end;
            const auto crossfade = layer.crossfadePosition;
            const auto read = layer.readPosition;

            // Each head advances as process() moves it: past the end of its region it comes round
            // to the start, which may happen on the first sample but not after it.
            auto& p = plan[count];
            p.advancesRead = advancesRead;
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
            p.b = layer.overdubFade.gain;
            p.g = 1.0f - (p.b - applied * p.b);
            p.c = layer.outputFade.gain;
            p.writes = !clickFree || !lone || slot == oldest;

            n = clampBelow (n, size - static_cast<std::int64_t> (p.own));

            if (readsSource)
                n = clampBelow (n, size - static_cast<std::int64_t> (p.source));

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

            const bool readsOwn = !(layer.type == LayerType::Record && capturing) && !readsSource;
            const bool writesOwn = p.writes && !(layer.type == LayerType::Record && !capturing);

            // Reading and rewriting the same elements is one stream that writes.
            if (readsSource)
                streams[numStreams++] = { count, static_cast<std::int64_t> (p.source), false };

            if (readsOwn || writesOwn)
                streams[numStreams++] = { count, static_cast<std::int64_t> (p.own), writesOwn };

            ++count;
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

                    if (older.isCapturing())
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
                n = std::min (n, d);
        }

    return static_cast<int> (n);
}

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::steadySamples (float samplePeriod, int maxSamples) const noexcept
{
    std::array<SteadyLayer, maxSteadyLayers> plan;
    std::size_t count = 0;
    return planSteady (samplePeriod, maxSamples, plan.data(), count);
}

template <typename Position, bool clickFree>
int BasicEngine<Position, clickFree>::processSteady (float samplePeriod, const float* input, float* output,
                                                     int maxSamples) noexcept
{
    std::array<SteadyLayer, maxSteadyLayers> plan;
    std::size_t count = 0;
    const auto n = planSteady (samplePeriod, maxSamples, plan.data(), count);

    if (n == 0)
        return 0;

    settledWalked = samplesWalked;
    settledPeriod = samplePeriod;

    if constexpr (clickFree)
    {
        feedbackRamp.riseRate = Fade::rateFromTime (captureFadeTimes.rise);
        feedbackRamp.fallRate = Fade::rateFromTime (captureFadeTimes.fall);
        feedbackRamp.target = feedbackTarget();
        appliedFeedback = feedbackRamp.value;
    }
    else
    {
        appliedFeedback = feedback;
    }

    // The walk's sum starts from 0.0f and adds the layers in walk order, sample by sample.
    std::fill (output, output + n, 0.0f);

    const auto size = static_cast<std::int64_t> (buffer.size());

    // Where the heads stand after the span's last sample.
    const auto moveHeads = [n] (Operation& layer, const SteadyLayer& p)
    {
        layer.position = static_cast<Position> (p.firstPosition + n - 1);
        layer.crossfadePosition = p.firstCrossfadePosition + n - 1;

        if (p.advancesRead)
            layer.readPosition = p.firstReadPosition + n - 1;
    };

    std::array<bool, maxSteadyLayers> rewrites; // writes into its own elements at all
    std::array<bool, maxSteadyLayers> replays;
    std::array<bool, maxSteadyLayers> changesNothing;
    std::array<bool, maxSteadyLayers> wrote{};
    int inputFinite = -1; // not looked at yet

    // A layer that plays its own material and rewrites it as it reads it, 1 * s + 0 * x, or writes
    // nothing, changes nothing when it is known to hold only plain values and the input is finite.
    for (std::size_t l = 0; l < count; ++l)
    {
        const auto& p = plan[l];
        const auto& layer = operations[p.slot];
        auto& run = plainRuns[p.slot];

        if (run.walked != samplesWalked)
            run = { samplesWalked, 0, 0 };

        rewrites[l] = p.writes && p.kernel != Kernel::recordPlay;
        replays[l] = (p.kernel == Kernel::recordPlay || p.kernel == Kernel::overdubPlay ||
                      p.kernel == Kernel::multiplyPlay) &&
                     (!rewrites[l] || (p.g == 1.0f && p.b == 0.0f));
        changesNothing[l] = replays[l] && run.length >= std::int64_t{ layer.end } - layer.start + 1;

        if (changesNothing[l] && rewrites[l])
        {
            if (inputFinite < 0)
                inputFinite = allFinite (input, n) ? 1 : 0;

            changesNothing[l] = inputFinite == 1;
        }
    }

    for (std::size_t l = 0; l < count; ++l)
    {
        const auto& p = plan[l];
        auto& layer = operations[p.slot];
        float* own = buffer.data() + p.own;
        const float* source = buffer.data() + p.source;
        const float g = p.g;
        const float b = p.b;
        const float c = p.c;
        const auto regionLength = std::int64_t{ layer.end } - layer.start + 1;
        const auto firstOffset = p.firstPosition - layer.start;
        auto& run = plainRuns[p.slot];

        // Another layer writing into this one's region in this very span could leave something
        // there that is not plain before this one reads it.
        const auto writtenByAnother = [&]
        {
            const auto regionStart = wrap (layer.start);

            for (std::size_t m = 0; m < count; ++m)
                if (m != l && rewrites[m] && !changesNothing[m] &&
                    overlaps (static_cast<std::int64_t> (plan[m].own), n, regionStart, regionLength, size))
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

        wrote[l] = rewrites[l];

        switch (p.kernel)
        {
            case Kernel::recordCapture:
            {
                const float contribution = 0.0f * c;

                if (p.writes)
                    std::copy (input, input + n, own);

                for (int k = 0; k < n; ++k)
                    output[k] += contribution;

                layer.end = static_cast<Position> (layer.end + n);
                break;
            }

            case Kernel::recordPlay:
                for (int k = 0; k < n; ++k)
                    output[k] += own[k] * c;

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

                    for (int k = 0; k < n; ++k)
                    {
                        const float s = own[k];
                        changed |= bits (g * s + b * input[k]) ^ bits (s);
                        output[k] += s * c;
                    }

                    if (changed != 0)
                        for (int k = 0; k < n; ++k)
                            own[k] = g * own[k] + b * input[k];
                }
                else if (p.writes)
                    for (int k = 0; k < n; ++k)
                    {
                        const float s = own[k];
                        own[k] = g * s + b * input[k];
                        output[k] += s * c;
                    }
                else
                    for (int k = 0; k < n; ++k)
                        output[k] += own[k] * c;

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

                layer.end = static_cast<Position> (layer.end + n);
                break;
        }

        moveHeads (layer, p);

        // Learn from what was just rendered, while it is at hand.
        if (!replays[l] || firstOffset < 0 || firstOffset + n > regionLength || !allPlain (own, n))
            run.length = 0;
        else if (run.length > 0 && firstOffset == (run.from + run.length) % regionLength)
            run.length = std::min (regionLength, run.length + n);
        else
            run = { samplesWalked, firstOffset, n };
    }

    // What a layer wrote may lie in another layer's region: nothing is known there any more.
    for (std::size_t l = 0; l < count; ++l)
    {
        if (!wrote[l])
            continue;

        for (std::size_t slot = 0; slot < operations.size(); ++slot)
        {
            auto& run = plainRuns[slot];
            const auto& layer = operations[slot];

            if (slot == plan[l].slot || run.length == 0 || run.walked != samplesWalked)
                continue;

            if (overlaps (static_cast<std::int64_t> (plan[l].own), n, wrap (layer.start),
                          std::int64_t{ layer.end } - layer.start + 1, size))
                run.length = 0;
        }
    }

    return n;
}

template <typename Position, bool clickFree>
bool BasicEngine<Position, clickFree>::regionKnownPlain (std::size_t slot) const noexcept
{
    const auto& layer = operations[slot];
    const auto& run = plainRuns[slot];
    return layer.type != LayerType::None && run.walked == samplesWalked &&
           run.length >= std::int64_t{ layer.end } - layer.start + 1;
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
            output[i] = process (samplePeriod, input[i]);
            ++i;
            continue;
        }

        i += n;
    }
}

template int BasicEngine<std::int32_t, true>::planSteady (float, int, SteadyLayer*,
                                                          std::size_t&) const noexcept;
template int BasicEngine<std::int32_t, true>::steadySamples (float, int) const noexcept;
template int BasicEngine<std::int32_t, true>::processSteady (float, const float*, float*, int) noexcept;
template void BasicEngine<std::int32_t, true>::processSpan (float, const float*, float*, int) noexcept;
template bool BasicEngine<std::int32_t, true>::regionKnownPlain (std::size_t) const noexcept;
template int BasicEngine<std::int64_t, true>::planSteady (float, int, SteadyLayer*,
                                                          std::size_t&) const noexcept;
template int BasicEngine<std::int64_t, true>::steadySamples (float, int) const noexcept;
template int BasicEngine<std::int64_t, true>::processSteady (float, const float*, float*, int) noexcept;
template void BasicEngine<std::int64_t, true>::processSpan (float, const float*, float*, int) noexcept;
template bool BasicEngine<std::int64_t, true>::regionKnownPlain (std::size_t) const noexcept;
template int BasicEngine<std::int32_t, false>::planSteady (float, int, SteadyLayer*,
                                                           std::size_t&) const noexcept;
template int BasicEngine<std::int32_t, false>::steadySamples (float, int) const noexcept;
template int BasicEngine<std::int32_t, false>::processSteady (float, const float*, float*, int) noexcept;
template void BasicEngine<std::int32_t, false>::processSpan (float, const float*, float*, int) noexcept;
template bool BasicEngine<std::int32_t, false>::regionKnownPlain (std::size_t) const noexcept;

} // namespace looper
