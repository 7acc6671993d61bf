/*
 * Inspects an engine's public state without changing it, so a check can run after any sample. The
 * combined check looks at the history ring first and the layers' regions second, and stops at the
 * first fault found. A separate comparison takes two engines and asks whether they made the same
 * decisions, leaving their audio aside. The printer is for the moment after a fault, when the
 * state can no longer be relied on.
 */
#pragma once

// Structural checks on a loop engine between two samples. Shared by the fuzz targets and the
// reliability tests; each returns a description of the first broken invariant, or nullptr.

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "looper/Engine.h"

namespace quillmoor::checks
{

/** True when `index` lies on the ring walk from `from` forward to `to` (both included). */
inline bool onWalk (std::size_t from, std::size_t to, std::size_t index, std::size_t size) noexcept
{
    // Adding the size before subtracting keeps the unsigned arithmetic from wrapping below zero.
    // In a ring of 5 with a walk from 3 to 1, index 4 is 1 step along and the end is 3 steps, so
    // it lies on the walk; index 2 is 4 steps along and does not.
    return (index + size - from) % size <= (to + size - from) % size;
}

inline const char* historyFault (const looper::Engine& engine) noexcept
{
    const auto size = engine.operations.size();

    // Comes first because the checks below index the ring with these values. A ring without slots
    // fails here too, before the walk test would divide by its size.
    if (engine.oldest >= size || engine.current >= size || engine.newest >= size)
        return "a history index points outside the ring";

    if (!onWalk (engine.oldest, engine.newest, engine.current, size))
        return "current lies outside the retained layers";

    // An empty engine is exempt from this and the next check, as its current slot may hold no
    // layer.
    if (!engine.empty && engine.operations[engine.current].type == looper::Operation::Type::None)
        return "a non-empty engine plays a slot that was never laid down";

    if (!engine.empty && engine.oldestStart != engine.operations[engine.oldest].start)
        return "oldestStart does not mark the oldest retained layer";

    // Compared exactly on purpose: a level part of the way between the two, or a NaN, is a fault.
    if (engine.writeLevel != 0.0f && engine.writeLevel != 1.0f)
        return "writeLevel is neither 0 nor 1";

    return nullptr;
}

/** Every head stays inside the region it addresses, and no region is longer than the buffer. */
inline const char* regionFault (const looper::Engine& engine) noexcept
{
    const auto length = static_cast<std::int64_t> (engine.buffer.size());

    // Walks the slots in storage order, not from oldest to newest, so a slot outside the retained
    // history is still checked while it has a type.
    for (const auto& layer : engine.operations)
    {
        if (layer.type == looper::Operation::Type::None)
            continue;

        if (layer.start < 0 || layer.end < layer.start)
            return "a layer's region is inverted or negative";

        // Both ends belong to the region, so its length is end - start + 1. With a buffer of 100,
        // 120..219 passes with a difference of 99 and 120..220 fails.
        if (std::int64_t{ layer.end } - layer.start >= length)
            return "a layer's region is longer than the buffer";

        if (layer.position < layer.start || layer.position > layer.end)
            return "a layer's head left its region";

        // The remaining rules hold from the moment a layer has started; before that, its region
        // and head alone are tested.
        if (!layer.started)
            continue;

        if (layer.retriggerPosition < layer.start || layer.retriggerPosition > layer.end)
            return "a layer's retrigger point lies outside its region";

        if (layer.type == looper::Operation::Type::Record &&
            layer.captureFade.state == looper::Fade::State::Releasing &&
            (layer.capturePosition < layer.start || layer.capturePosition > layer.end))
            return "a closed recording's capture left its region";

        // Both directions draw on one allowance: a region of 30 elements may have 20 copied
        // forwards and 10 backwards, but not 11.
        if (layer.type == looper::Operation::Type::Overdub && layer.copying &&
            layer.copiedForwards + layer.copiedBackwards > std::int64_t{ layer.end } - layer.start + 1)
            return "a first pass copied more than its region";

        // At least one element must predate the insertion, so a region 0..29 allows 0 to 29
        // inserted.
        if (layer.inserted < 0 || layer.inserted >= std::int64_t{ layer.end } - layer.start + 1)
            return "an insertion recorded as much as its whole loop or less than nothing";

        // The slot is compared by address, so the layer must be the current one itself, not one
        // with equal contents.
        if (layer.type == looper::Operation::Type::Insert &&
            (&layer != &engine.operations[engine.current] || engine.empty || engine.reversed))
            return "an insertion records where the loop is not heard forwards";

        if (layer.type != looper::Operation::Type::Record)
        {
            if (layer.sourceStart < 0 || layer.sourceEnd < layer.sourceStart)
                return "a copying layer's source region is inverted or negative";

            if (layer.readPosition < layer.sourceStart || layer.readPosition > layer.sourceEnd)
                return "a copying layer's read head left its source region";
        }
    }

    return nullptr;
}

// Call this rather than the region check alone: that one looks up the current slot without testing
// the index, which the history check has already done here.
inline const char* engineFault (const looper::Engine& engine) noexcept
{
    if (const auto* fault = historyFault (engine))
        return fault;

    return regionFault (engine);
}

/** The two engines of a processor receive the same signals and must stay in lockstep. */
inline const char* lockstepFault (const looper::Engine& a, const looper::Engine& b) noexcept
{
    if (a.empty != b.empty || a.oldest != b.oldest || a.current != b.current || a.newest != b.newest ||
        a.oldestStart != b.oldestStart || a.writeLevel != b.writeLevel || a.reversed != b.reversed ||
        a.retrigWaits != b.retrigWaits)
        return "the two engines' histories differ";

    // The second engine is indexed by the first one's slot count, so both must have rings of the
    // same size.
    for (std::size_t i = 0; i < a.operations.size(); ++i)
    {
        const auto& x = a.operations[i];
        const auto& y = b.operations[i];

        // The gain must match exactly, not nearly.
        if (x.type != y.type || x.start != y.start || x.end != y.end || x.position != y.position ||
            x.readPosition != y.readPosition || x.crossfadePosition != y.crossfadePosition ||
            x.outputFade.gain != y.outputFade.gain || x.replaces != y.replaces || x.inserted != y.inserted)
            return "the two engines' layers differ";
    }

    return nullptr;
}

/** Prints the history and every slot, for the report of a broken invariant. */
inline void describe (const looper::Engine& engine, std::FILE* out)
{
    // Prints the indices without following them, so it still works when one points outside the
    // ring.
    std::fprintf (
        out, "buffer %zu, empty %d, oldest %zu, current %zu, newest %zu, oldestStart %d, writeLevel %g\n",
        engine.buffer.size(), engine.empty ? 1 : 0, engine.oldest, engine.current, engine.newest,
        static_cast<int> (engine.oldestStart), static_cast<double> (engine.writeLevel));

    for (std::size_t i = 0; i < engine.operations.size(); ++i)
    {
        const auto& l = engine.operations[i];
        // The fade letters stand for capture (A), overdub (B), output (C) and retrigger (D), each
        // followed by its state as a number.
        std::fprintf (
            out,
            "  slot %zu: type %d, region %d..%d, head %d, started %d, source %zu %lld..%lld, read %lld, "
            "crossfade %lld, retrigger %lld, fades A%d B%d C%d D%d\n",
            i, static_cast<int> (l.type), static_cast<int> (l.start), static_cast<int> (l.end),
            static_cast<int> (l.position), l.started ? 1 : 0, l.source,
            static_cast<long long> (l.sourceStart), static_cast<long long> (l.sourceEnd),
            static_cast<long long> (l.readPosition), static_cast<long long> (l.crossfadePosition),
            static_cast<long long> (l.retriggerPosition), static_cast<int> (l.captureFade.state),
            static_cast<int> (l.overdubFade.state), static_cast<int> (l.outputFade.state),
            static_cast<int> (l.retriggerFade.state));
    }
}

} // namespace quillmoor::checks
