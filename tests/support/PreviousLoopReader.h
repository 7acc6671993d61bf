#pragma once

#include <zlib.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

// How the version before replace, substitute and insert reads the loop from a saved block: its
// chunk stepping (stateBlock::readChunks) and its loop chunk reader (loopChunk::isValid and
// decode), copied as that version has them and kept apart from the code that changes, so that a
// test can show that a block saved now still restores a loop there. That reader refuses a layer
// type other than 1 to 3 and any version of the chunk but 1, and drops the whole loop then.
namespace previousVersion
{
struct Layer
{
    std::uint32_t type = 0; // 1 recording, 2 overdub, 3 multiplication
    std::int64_t length = 0;
};

struct Loop
{
    double sampleRate = 0.0;
    int channels = 0;
    std::vector<Layer> layers;
    std::size_t heard = 0;
    bool silent = false;
    std::uint64_t take = 0;
    std::vector<std::vector<float>> samples; // per channel, the layers one after another
};

namespace detail
{
inline std::uint32_t get32 (const std::uint8_t* at) noexcept
{
    return static_cast<std::uint32_t> (at[0]) | static_cast<std::uint32_t> (at[1]) << 8 |
           static_cast<std::uint32_t> (at[2]) << 16 | static_cast<std::uint32_t> (at[3]) << 24;
}

inline std::uint64_t get64 (const std::uint8_t* at) noexcept
{
    return static_cast<std::uint64_t> (get32 (at)) | static_cast<std::uint64_t> (get32 (at + 4)) << 32;
}

constexpr std::uint32_t blockMagic = 0x21324356; // "VC2!"
constexpr std::uint32_t loopMagic = 0x504f4f4c;  // "LOOP"
constexpr std::uint32_t loopVersion = 1;
constexpr std::size_t chunkHeaderSize = 16;
constexpr std::size_t loopHeaderSize = 32;
constexpr std::size_t maxLayers = 8;
constexpr double highestRate = 1536000.0;
} // namespace detail

/** The first loop chunk of a version this reader knows, as readChunks found it: its contents. */
inline std::optional<std::vector<std::uint8_t>> loopChunkOf (const void* data, int sizeInBytes)
{
    using namespace detail;

    if (data == nullptr || sizeInBytes < 9)
        return std::nullopt;

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (get32 (bytes) != blockMagic)
        return std::nullopt;

    const auto stored = static_cast<int> (get32 (bytes + 4));

    if (stored <= 0 || stored > sizeInBytes - 9 || bytes[8 + stored] != 0)
        return std::nullopt;

    const auto end = static_cast<std::size_t> (sizeInBytes);

    for (auto offset = static_cast<std::size_t> (stored) + 9; offset < end;)
    {
        if (end - offset < chunkHeaderSize)
            break;

        const auto magic = get32 (bytes + offset);
        const auto version = get32 (bytes + offset + 4);
        const auto size = static_cast<std::size_t> (get32 (bytes + offset + 8));
        const auto* contents = bytes + offset + chunkHeaderSize;

        if (size > end - offset - chunkHeaderSize ||
            static_cast<std::uint32_t> (crc32_z (0, contents, size)) != get32 (bytes + offset + 12))
            break;

        if (magic == loopMagic && version <= loopVersion)
            return std::vector<std::uint8_t> (contents, contents + size);

        offset += chunkHeaderSize + size;
    }

    return std::nullopt;
}

/** The loop a chunk's contents hold for an engine with this many slots and this longest loop,
    or nothing where the reader refuses the chunk. */
inline std::optional<Loop> decode (const std::vector<std::uint8_t>& chunk, std::size_t historySize,
                                   std::int64_t longestLoop)
{
    using namespace detail;
    const auto* contents = chunk.data();
    const auto size = chunk.size();

    if (size < loopHeaderSize)
        return std::nullopt;

    double rate;
    const auto rateBits = get64 (contents);
    std::memcpy (&rate, &rateBits, sizeof rate);
    const auto channels = get32 (contents + 8);
    const auto numLayers = get32 (contents + 12);
    const auto heard = get32 (contents + 16);
    const auto flags = get32 (contents + 20);

    if (!std::isfinite (rate) || rate <= 0.0 || rate > highestRate || channels < 1 || channels > 2 ||
        numLayers < 1 || numLayers > historySize || numLayers > maxLayers || heard >= numLayers ||
        (flags & ~1u) != 0)
        return std::nullopt;

    if (size < loopHeaderSize + 8 * std::size_t{ numLayers })
        return std::nullopt;

    Loop loop;
    std::uint64_t total = 0;

    for (std::uint32_t k = 0; k < numLayers; ++k)
    {
        const auto* at = contents + loopHeaderSize + 8 * k;
        const auto type = get32 (at);
        const auto length = get32 (at + 4);

        if (type < 1 || type > 3 || length < 1 || length > static_cast<std::uint64_t> (longestLoop))
            return std::nullopt;

        loop.layers.push_back ({ type, static_cast<std::int64_t> (length) });
        total += length;
    }

    if (total > 2 * static_cast<std::uint64_t> (longestLoop) ||
        size != loopHeaderSize + 8 * std::size_t{ numLayers } + 4 * std::size_t{ channels } * total)
        return std::nullopt;

    loop.sampleRate = rate;
    loop.channels = static_cast<int> (channels);
    loop.heard = heard;
    loop.silent = (flags & 1u) != 0;
    loop.take = get64 (contents + 24);
    const auto* samples = contents + loopHeaderSize + 8 * std::size_t{ numLayers };

    for (std::uint32_t c = 0; c < channels; ++c)
    {
        auto& channel = loop.samples.emplace_back (static_cast<std::size_t> (total));

        for (std::size_t i = 0; i < total; ++i, samples += 4)
        {
            const auto bits = get32 (samples);
            float sample;
            std::memcpy (&sample, &bits, sizeof sample);
            channel[i] = std::isfinite (sample) ? sample : 0.0f;
        }
    }

    return loop;
}
} // namespace previousVersion
