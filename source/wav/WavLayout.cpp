/*
 * Turns the start of a WAVE stream into a Layout without reading any samples. The helpers build
 * each little-endian number from single bytes, so the result doesn't depend on the host's byte
 * order. readLayout then takes one chunk at a time, keeps what the format and size chunks said,
 * and combines them when it meets the data chunk. It never seeks back, so the stream must stand at
 * the RIFF header on entry; on success it is left at the first sample byte.
 */
#include "WavLayout.h"

#include <cstring>

namespace wav
{

namespace
{
std::uint32_t u16 (const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t> (bytes[0] | bytes[1] << 8);
}

std::uint32_t u32 (const std::uint8_t* bytes)
{
    // u16 returns 32 unsigned bits, so the upper half can be shifted without overflow: 44 ac 00 00
    // gives 0xac44, which is 44100.
    return u16 (bytes) | u16 (bytes + 2) << 16;
}

std::uint64_t u64 (const std::uint8_t* bytes)
{
    return u32 (bytes) | static_cast<std::uint64_t> (u32 (bytes + 4)) << 32;
}

bool read (std::istream& stream, std::uint8_t* into, std::size_t count)
{
    stream.read (reinterpret_cast<char*> (into), static_cast<std::streamsize> (count));
    return static_cast<std::size_t> (stream.gcount()) == count;
}

bool is (const std::uint8_t* bytes, const char* id)
{
    return std::memcmp (bytes, id, 4) == 0;
}
} // namespace

std::optional<Layout> readLayout (std::istream& stream)
{
    std::uint8_t riff[12];

    if (!read (stream, riff, sizeof (riff)) || !(is (riff, "RIFF") || is (riff, "RF64")) ||
        !is (riff + 8, "WAVE"))
        return std::nullopt;

    const auto rf64 = is (riff, "RF64");
    std::optional<std::uint64_t> rf64DataBytes;
    auto haveFormat = false;
    Layout layout;
    std::uint64_t position = sizeof (riff);

    for (;;)
    {
        std::uint8_t chunk[8];

        if (!read (stream, chunk, sizeof (chunk)))
            return std::nullopt;

        const std::uint64_t size = u32 (chunk + 4);
        position += sizeof (chunk);

        if (is (chunk, "data"))
        {
            if (!haveFormat)
                return std::nullopt;

            layout.dataOffset = position;
            // In RF64 a size of 0xffffffff refers to the 64-bit size in "ds64". Any other size
            // stands as it is, and so does 0xffffffff when no "ds64" came before.
            layout.dataBytes = rf64 && size == 0xffffffff && rf64DataBytes ? *rf64DataBytes : size;
            return layout;
        }

        std::uint64_t consumed = 0;

        if (is (chunk, "fmt "))
        {
            // The extensible form adds its sub-format, a GUID whose first bytes are a format tag.
            constexpr std::size_t plainSize = 16, extensibleSize = 40;
            std::uint8_t format[extensibleSize];
            // A size from 16 to 39 reads the 16 plain bytes only: for 18 bytes, the last 2 are
            // left to the skip below.
            const auto wanted = size >= extensibleSize ? extensibleSize : plainSize;

            if (size < plainSize || !read (stream, format, wanted))
                return std::nullopt;

            layout.formatTag = static_cast<std::uint16_t> (u16 (format));
            layout.channels = static_cast<std::uint16_t> (u16 (format + 2));
            layout.sampleRate = u32 (format + 4);
            layout.blockAlign = static_cast<std::uint16_t> (u16 (format + 12));
            layout.bitsPerSample = static_cast<std::uint16_t> (u16 (format + 14));
            layout.encoding = layout.formatTag == 0xfffe && wanted == extensibleSize
                                  ? static_cast<std::uint16_t> (u16 (format + 24))
                                  : layout.formatTag;
            haveFormat = true;
            consumed = wanted;
        }
        else if (rf64 && is (chunk, "ds64"))
        {
            std::uint8_t sizes[16];

            if (size < sizeof (sizes) || !read (stream, sizes, sizeof (sizes)))
                return std::nullopt;

            rf64DataBytes = u64 (sizes + 8);
            consumed = sizeof (sizes);
        }

        // Chunk bodies are padded to an even length.
        const auto skip = size + (size & 1) - consumed;
        // An unread chunk of 5 bytes skips 6; a format chunk of 18 with 16 consumed skips 2.
        stream.seekg (static_cast<std::streamoff> (skip), std::ios::cur);

        if (!stream.good())
            return std::nullopt;

        position += size + (size & 1);
    }
}

} // namespace wav
