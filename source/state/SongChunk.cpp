/*
 * Turns a loop's place in the song into 24 bytes and back. Encoding writes the figures as they
 * are; decoding checks the size and ranges, and one bad figure refuses the whole place.
 */
#include "state/SongChunk.h"

#include <cmath>
#include <cstring>

namespace quillmoor::songChunk
{
namespace
{
// As far as a song's grid goes (see SongGrid).
constexpr double farthestQuarter = 1099511627776.0; // 2^40
constexpr double fastestTempo = 100000.0;

// Shifting the value makes the byte order independent of the machine: 1.0 has the bits
// 0x3FF0000000000000, so at[6] is 0xF0 and at[7] 0x3F.
void putDouble (std::uint8_t* at, double value) noexcept
{
    std::uint64_t bits = 0;
    std::memcpy (&bits, &value, sizeof bits);

    for (int k = 0; k < 8; ++k)
        at[k] = static_cast<std::uint8_t> (bits >> (8 * k));
}

double getDouble (const std::uint8_t* at) noexcept
{
    std::uint64_t bits = 0;

    // Widened before the shift, as a promoted byte is an int, too narrow for shifts up to 56.
    for (int k = 0; k < 8; ++k)
        bits |= static_cast<std::uint64_t> (at[k]) << (8 * k);

    double value = 0.0;
    std::memcpy (&value, &bits, sizeof value);
    return value;
}
} // namespace

std::array<std::uint8_t, size> encode (const looper::SongPlace& place) noexcept
{
    std::array<std::uint8_t, size> out{};
    putDouble (out.data(), place.startQuarter);
    putDouble (out.data() + 8, place.lengthQuarters);
    putDouble (out.data() + 16, place.quartersPerMinute);
    return out;
}

std::optional<looper::SongPlace> decode (const std::uint8_t* contents, std::size_t contentSize) noexcept
{
    if (contents == nullptr || contentSize != size)
        return std::nullopt;

    looper::SongPlace place;
    // Not among the stored bytes: a chunk's presence implies it.
    place.placed = true;
    place.startQuarter = getDouble (contents);
    place.lengthQuarters = getDouble (contents + 8);
    place.quartersPerMinute = getDouble (contents + 16);

    const auto within = [] (double x, double lo, double hi)
    { return std::isfinite (x) && x >= lo && x <= hi; };

    // A start of -4 passes, a length of 0 does not.
    if (!within (place.startQuarter, -farthestQuarter, farthestQuarter) ||
        !within (place.lengthQuarters, 1.0e-9, farthestQuarter) || place.lengthQuarters <= 0.0 ||
        !within (place.quartersPerMinute, 0.01, fastestTempo))
        return std::nullopt;

    return place;
}

} // namespace quillmoor::songChunk
