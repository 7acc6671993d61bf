/*
 * Finds the first place where two engines differ and names it, so that a failing test can say
 * where they parted. Floats are compared through their bit patterns, integers and flags with ==.
 * The comparison builds up from single floats to fades, then layer slots, then the engine, where
 * difference() checks the sample store first, the slots next and the remaining scalars last.
 * Nothing is modified, and the layer and engine functions are templates that need only the members
 * they name.
 */
#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <utility>

#include "looper/Engine.h"

// Bit-for-bit comparison of two engines' whole observable state: the sample store, every layer
// slot with its fades, the history and the write level. Bits, not ==: signed zeros count. A NaN
// equals any NaN: which operand's payload a sum keeps is the compiler's choice.
namespace sameState
{
// memcpy is the defined way to read a float's bits; a pointer cast would break the aliasing rules.
inline std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// The inverse of bitsOf, for building exact values: 0x80000000 gives -0.0, which same() tells
// apart from the 0.0 of 0x00000000.
inline float floatOf (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

inline bool isNaN (float x)
{
    // The mask drops the sign. What is left equals 0x7f800000 for either infinity and is larger
    // only for a NaN: 0x7fc00000 passes, while 0xff800000 (minus infinity) becomes 0x7f800000 and
    // does not.
    return (bitsOf (x) & 0x7fffffffu) > 0x7f800000u;
}

/** The same bits, or both NaN. */
inline bool same (float a, float b)
{
    return bitsOf (a) == bitsOf (b) || (isNaN (a) && isNaN (b));
}

inline bool sameFade (const looper::Fade& a, const looper::Fade& b)
{
    // Every float goes through same(), so a gain of -0.0 against 0.0 is a difference; state is
    // compared with ==.
    return same (a.value, b.value) && same (a.gain, b.gain) && same (a.target, b.target) &&
           same (a.riseRate, b.riseRate) && same (a.fallRate, b.fallRate) && a.state == b.state;
}

/** The first member in which two layer slots differ, or nullptr if they agree. */
template <typename Layer>
const char* layerDifference (const Layer& a, const Layer& b)
{
    // The order of this table decides which name is reported when several members differ. A member
    // added to the layer must be added here too, or a difference in it goes unnoticed.
    const std::pair<bool, const char*> members[] = {
        { a.type == b.type, "type" },
        { a.start == b.start, "start" },
        { a.end == b.end, "end" },
        { a.position == b.position, "position" },
        { a.started == b.started, "started" },
        { a.source == b.source, "source" },
        { a.sourcePositionAtStart == b.sourcePositionAtStart, "sourcePositionAtStart" },
        { a.sourceStart == b.sourceStart, "sourceStart" },
        { a.sourceEnd == b.sourceEnd, "sourceEnd" },
        { a.readPosition == b.readPosition, "readPosition" },
        { a.crossfadePosition == b.crossfadePosition, "crossfadePosition" },
        { a.retriggerPosition == b.retriggerPosition, "retriggerPosition" },
        { a.copying == b.copying, "copying" },
        { a.overdubAtCrossfadeHead == b.overdubAtCrossfadeHead, "overdubAtCrossfadeHead" },
        { a.retriggers == b.retriggers, "retriggers" },
        { a.reversed == b.reversed, "reversed" },
        { a.crossfadeReversed == b.crossfadeReversed, "crossfadeReversed" },
        { a.recording == b.recording, "recording" },
        { a.capturePosition == b.capturePosition, "capturePosition" },
        { a.copiedForwards == b.copiedForwards, "copiedForwards" },
        { a.copiedBackwards == b.copiedBackwards, "copiedBackwards" },
        { a.turns == b.turns, "turns" },
        { a.replaces == b.replaces, "replaces" },
        { a.mutesReplaced == b.mutesReplaced, "mutesReplaced" },
        { a.inserted == b.inserted, "inserted" },
        { sameFade (a.captureFade, b.captureFade), "captureFade" },
        { sameFade (a.overdubFade, b.overdubFade), "overdubFade" },
        { sameFade (a.outputFade, b.outputFade), "outputFade" },
        { sameFade (a.retriggerFade, b.retriggerFade), "retriggerFade" },
    };

    // Inside this loop same is the pair's bool and hides the function. The name returned is a
    // string literal, so it outlives the table.
    for (const auto& [same, name] : members)
        if (!same)
            return name;

    return nullptr;
}

template <typename Layer>
bool sameLayer (const Layer& a, const Layer& b)
{
    return layerDifference (a, b) == nullptr;
}

/** Empty if the engines agree everywhere, else where they first differ. */
template <typename EngineType>
std::string difference (const EngineType& a, const EngineType& b)
{
    std::ostringstream out;

    // The bound comes from a alone and the index is used on both, so the two stores must have the
    // same size; the same holds for the slots below.
    for (std::size_t i = 0; i < a.buffer.size(); ++i)
        if (!same (a.buffer[i], b.buffer[i]))
        {
            // The stream prints six significant digits by default, so values that differ only in
            // their last bits can look alike: 0.5 and 0.50000006 both print as 0.5. The element
            // index is the reliable part.
            out << "store differs at element " << i << ": " << a.buffer[i] << " vs " << b.buffer[i];
            return out.str();
        }

    // The pointer is null when the slots agree, so the body runs only for the first slot that
    // differs.
    for (std::size_t slot = 0; slot < a.operations.size(); ++slot)
        if (const auto* member = layerDifference (a.operations[slot], b.operations[slot]))
        {
            out << "slot " << slot << " differs in " << member;
            return out.str();
        }

    // These share one message; only writeLevel is a float and needs the comparison by bits.
    if (a.oldest != b.oldest || a.current != b.current || a.newest != b.newest || a.empty != b.empty ||
        a.oldestStart != b.oldestStart || !same (a.writeLevel, b.writeLevel))
        return "history or write level differs";

    // A difference in refusedMultiplies is reported under this message as well, even when both
    // engines run the same way.
    if (a.reversed != b.reversed || a.refusedMultiplies != b.refusedMultiplies)
        return "direction differs";

    if (a.refusedInserts != b.refusedInserts)
        return "refused inserts differ";

    if (a.retrigWaits != b.retrigWaits)
        return "a waiting retrig differs";

    if (a.slip != b.slip)
        return "a waiting slip differs";

    return {};
}
} // namespace sameState
