#pragma once

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>

#include "looper/Engine.h"

// Bit-for-bit comparison of two engines' whole observable state: the sample store, every layer
// slot with its fades, the history and the write level. Bits, not ==: signed zeros count. A NaN
// equals any NaN: which operand's payload a sum keeps is the compiler's choice.
namespace sameState
{
inline std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

inline float floatOf (std::uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof x);
    return x;
}

inline bool isNaN (float x)
{
    return (bitsOf (x) & 0x7fffffffu) > 0x7f800000u;
}

/** The same bits, or both NaN. */
inline bool same (float a, float b)
{
    return bitsOf (a) == bitsOf (b) || (isNaN (a) && isNaN (b));
}

inline bool sameFade (const looper::Fade& a, const looper::Fade& b)
{
    return same (a.value, b.value) && same (a.gain, b.gain) && same (a.target, b.target) &&
           same (a.riseRate, b.riseRate) && same (a.fallRate, b.fallRate) && a.state == b.state;
}

template <typename Layer>
bool sameLayer (const Layer& a, const Layer& b)
{
    return a.type == b.type && a.start == b.start && a.end == b.end && a.position == b.position &&
           a.started == b.started && a.source == b.source &&
           a.sourcePositionAtStart == b.sourcePositionAtStart && a.sourceStart == b.sourceStart &&
           a.sourceEnd == b.sourceEnd && a.readPosition == b.readPosition &&
           a.crossfadePosition == b.crossfadePosition && a.retriggerPosition == b.retriggerPosition &&
           a.copying == b.copying && a.overdubAtCrossfadeHead == b.overdubAtCrossfadeHead &&
           sameFade (a.captureFade, b.captureFade) && sameFade (a.overdubFade, b.overdubFade) &&
           sameFade (a.outputFade, b.outputFade) && sameFade (a.retriggerFade, b.retriggerFade);
}

/** Empty if the engines agree everywhere, else where they first differ. */
template <typename EngineType>
std::string difference (const EngineType& a, const EngineType& b)
{
    std::ostringstream out;

    for (std::size_t i = 0; i < a.buffer.size(); ++i)
        if (!same (a.buffer[i], b.buffer[i]))
        {
            out << "store differs at element " << i << ": " << a.buffer[i] << " vs " << b.buffer[i];
            return out.str();
        }

    for (std::size_t slot = 0; slot < a.operations.size(); ++slot)
        if (!sameLayer (a.operations[slot], b.operations[slot]))
        {
            out << "slot " << slot << " differs";
            return out.str();
        }

    if (a.oldest != b.oldest || a.current != b.current || a.newest != b.newest || a.empty != b.empty ||
        a.oldestStart != b.oldestStart || !same (a.writeLevel, b.writeLevel))
        return "history or write level differs";

    return {};
}
} // namespace sameState
