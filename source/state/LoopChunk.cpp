/*
 * Turns a loop image into a flat little-endian byte sequence and back: a fixed header, a table of
 * layers, then the samples channel by channel. The validator checks every count and length against
 * the size before anything relies on it, and decoding runs it first, so the decoder's own reads
 * need no bounds checks. Writer, validator and decoder each spell out the same offsets, so a
 * change of layout has to be made in all three.
 */
#include "state/LoopChunk.h"

#include <cmath>
#include <cstring>

namespace quillmoor::loopChunk
{

namespace
{
constexpr double highestRate = 1536000.0;

void put32 (std::vector<std::uint8_t>& out, std::uint32_t value)
{
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back (static_cast<std::uint8_t> (value >> shift));
}

void put64 (std::vector<std::uint8_t>& out, std::uint64_t value)
{
    put32 (out, static_cast<std::uint32_t> (value));
    put32 (out, static_cast<std::uint32_t> (value >> 32));
}

// Assembled byte by byte, so neither alignment nor the machine's byte order matters: 2c 01 00 00
// gives 44 + 256 = 300. Each byte is widened before its shift, as a top byte of 0x80 or more would
// overflow a signed int.
std::uint32_t get32 (const std::uint8_t* at) noexcept
{
    return static_cast<std::uint32_t> (at[0]) | static_cast<std::uint32_t> (at[1]) << 8 |
           static_cast<std::uint32_t> (at[2]) << 16 | static_cast<std::uint32_t> (at[3]) << 24;
}

std::uint64_t get64 (const std::uint8_t* at) noexcept
{
    return static_cast<std::uint64_t> (get32 (at)) | static_cast<std::uint64_t> (get32 (at + 4)) << 32;
}
} // namespace

std::vector<std::uint8_t> encode (const looper::LoopImage& image)
{
    std::vector<std::uint8_t> out;
    const auto total = static_cast<std::size_t> (image.totalLength());
    // Two layers of 100 and 50 samples in stereo take 32 + 16 + 4 * 150 * 2 = 1248 bytes.
    out.reserve (headerSize + 8 * image.numLayers + 4 * total * static_cast<std::size_t> (image.channels));

    // The float's bit pattern is copied, not its value converted, so the rate comes back exactly.
    std::uint64_t rateBits;
    std::memcpy (&rateBits, &image.sampleRate, sizeof rateBits);
    put64 (out, rateBits);
    put32 (out, static_cast<std::uint32_t> (image.channels));
    put32 (out, static_cast<std::uint32_t> (image.numLayers));
    put32 (out, static_cast<std::uint32_t> (image.heard));
    put32 (out, image.silent ? 1u : 0u);
    put64 (out, image.take);

    for (std::size_t k = 0; k < image.numLayers; ++k)
    {
        put32 (out, static_cast<std::uint32_t> (image.layers[k].type));
        put32 (out, static_cast<std::uint32_t> (image.layers[k].length));
    }

    // One channel is written whole before the next, its layers end to end with no separators; the
    // layer table alone tells where each one starts.
    for (int c = 0; c < image.channels; ++c)
        for (std::size_t i = 0; i < total; ++i)
        {
            std::uint32_t bits;
            std::memcpy (&bits, image.samples[static_cast<std::size_t> (c)].data() + i, sizeof bits);
            put32 (out, bits);
        }

    return out;
}

bool isValid (const std::uint8_t* contents, std::size_t size, std::size_t historySize,
              std::int64_t longestLoop) noexcept
{
    // The fixed header must be present before any of its fields is read.
    if (contents == nullptr || size < headerSize)
        return false;

    double rate;
    const auto rateBits = get64 (contents);
    std::memcpy (&rate, &rateBits, sizeof rate);
    const auto channels = get32 (contents + 8);
    const auto numLayers = get32 (contents + 12);
    const auto heard = get32 (contents + 16);
    const auto flags = get32 (contents + 20);

    // The fields are compared unsigned, so a negative heard index stored as 32 bits reads as a
    // huge one and is refused.
    if (!std::isfinite (rate) || rate <= 0.0 || rate > highestRate || channels < 1 || channels > 2 ||
        numLayers < 1 || numLayers > historySize || numLayers > looper::LoopImage::maxLayers ||
        heard >= numLayers || (flags & ~1u) != 0)
        return false;

    // The layer count is already bounded here, so the product stays small; the table must fit
    // before the loop below reads it.
    if (size < headerSize + 8 * std::size_t{ numLayers })
        return false;

    // 64 bits wide, so that adding up a few 32-bit lengths cannot wrap past the checks at the end.
    std::uint64_t total = 0;

    for (std::uint32_t k = 0; k < numLayers; ++k)
    {
        const auto* at = contents + headerSize + 8 * k;
        const auto type = get32 (at);
        const auto length = get32 (at + 4);

        if (type < 1 || type > 3 || length < 1 || length > static_cast<std::uint64_t> (longestLoop))
            return false;

        total += length;
    }

    // The sum may not exceed the two longest loops that decode() allocates per channel: with a
    // longest loop of 1000, two layers of 900 pass and three do not. The size must match exactly,
    // so trailing bytes are refused as well as missing ones.
    return total <= 2 * static_cast<std::uint64_t> (longestLoop) &&
           size == headerSize + 8 * std::size_t{ numLayers } + 4 * std::size_t{ channels } * total;
}

std::optional<looper::LoopImage> decode (const std::uint8_t* contents, std::size_t size,
                                         std::size_t historySize, std::int64_t longestLoop)
{
    if (!isValid (contents, size, historySize, longestLoop))
        return std::nullopt;

    double rate;
    const auto rateBits = get64 (contents);
    std::memcpy (&rate, &rateBits, sizeof rate);
    const auto channels = get32 (contents + 8);
    const auto numLayers = get32 (contents + 12);

    looper::LoopImage image;
    image.sampleRate = rate;
    image.channels = static_cast<int> (channels);
    image.numLayers = numLayers;
    image.heard = get32 (contents + 16);
    image.silent = (get32 (contents + 20) & 1u) != 0;
    image.take = get64 (contents + 24);

    std::size_t total = 0;

    for (std::uint32_t k = 0; k < numLayers; ++k)
    {
        const auto* at = contents + headerSize + 8 * k;
        image.layers[k] = { static_cast<looper::LayerType> (get32 (at)),
                            static_cast<std::int64_t> (get32 (at + 4)) };
        total += get32 (at + 4);
    }

    // This pointer runs on across the channels without being reset, matching the order in which
    // encode() wrote them.
    const auto* samples = contents + headerSize + 8 * std::size_t{ numLayers };

    for (std::uint32_t c = 0; c < channels; ++c)
    {
        auto& channel = image.samples[c];
        // Sized for the whole store rather than the loop, so whatever lies beyond the restored
        // samples is silence.
        channel.assign (2 * static_cast<std::size_t> (longestLoop), 0.0f);

        for (std::size_t i = 0; i < total; ++i, samples += 4)
        {
            const auto bits = get32 (samples);
            float sample;
            std::memcpy (&sample, &bits, sizeof sample);
            // A sample that is not a number would sound for good: silence stands in for it.
            channel[i] = std::isfinite (sample) ? sample : 0.0f;
        }
    }

    return image;
}

} // namespace quillmoor::loopChunk
