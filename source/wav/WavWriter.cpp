#include "WavWriter.h"

#include <cstring>
#include <limits>
#include <vector>

namespace wav
{

namespace
{
// KSDATAFORMAT_SUBTYPE_IEEE_FLOAT, as it lies in the file.
constexpr std::uint8_t floatSubFormat[16] = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                              0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
constexpr std::uint16_t extensibleTag = 0xfffe;
constexpr std::uint32_t frontLeftAndRight = 0x3, frontCentre = 0x4;

struct LittleEndian
{
    std::uint8_t* at;

    void bytes (const void* data, std::size_t count)
    {
        std::memcpy (at, data, count);
        at += count;
    }

    void u16 (std::uint32_t value)
    {
        *at++ = static_cast<std::uint8_t> (value);
        *at++ = static_cast<std::uint8_t> (value >> 8);
    }

    void u32 (std::uint32_t value)
    {
        u16 (value & 0xffff);
        u16 (value >> 16);
    }
};
} // namespace

std::uint64_t maximumFloatFrames (int channels)
{
    if (channels < 1)
        return 0;

    return (std::numeric_limits<std::uint32_t>::max() - floatHeaderSize) /
           (4u * static_cast<std::uint64_t> (channels));
}

std::optional<std::array<std::uint8_t, floatHeaderSize>> floatHeader (int channels, std::uint32_t sampleRate,
                                                                      std::uint64_t frames)
{
    if (channels < 1 || channels > 65535 || sampleRate == 0 || frames > maximumFloatFrames (channels))
        return std::nullopt;

    const auto frameBytes = 4u * static_cast<std::uint32_t> (channels);
    const auto dataBytes = static_cast<std::uint32_t> (frames * frameBytes);

    // The byte rate field is 32 bits too; a rate that overflows it is no sample rate at all.
    if (static_cast<std::uint64_t> (sampleRate) * frameBytes > std::numeric_limits<std::uint32_t>::max())
        return std::nullopt;

    std::array<std::uint8_t, floatHeaderSize> header{};
    LittleEndian out{ header.data() };

    out.bytes ("RIFF", 4);
    out.u32 (static_cast<std::uint32_t> (floatHeaderSize - 8) + dataBytes);
    out.bytes ("WAVE", 4);

    // The extension is "at least 22" bytes. sox 14.4 reads the float sub-format as a format of its
    // own and looks for one more size field after the 22: two zero bytes more keep it quiet, and
    // every reader skips them by the extension's size.
    out.bytes ("fmt ", 4);
    out.u32 (42);
    out.u16 (extensibleTag);
    out.u16 (static_cast<std::uint32_t> (channels));
    out.u32 (sampleRate);
    out.u32 (sampleRate * frameBytes);
    out.u16 (frameBytes);
    out.u16 (32); // bits per sample
    out.u16 (24); // size of the extension below
    out.u16 (32); // valid bits per sample
    out.u32 (channels == 1 ? frontCentre : channels == 2 ? frontLeftAndRight : 0);
    out.bytes (floatSubFormat, sizeof (floatSubFormat));
    out.u16 (0);

    out.bytes ("fact", 4);
    out.u32 (4);
    out.u32 (static_cast<std::uint32_t> (frames));

    out.bytes ("data", 4);
    out.u32 (dataBytes);
    return header;
}

bool writeFloat (std::ostream& stream, const float* const* channels, int channelCount, std::uint64_t frames,
                 std::uint32_t sampleRate)
{
    const auto header = floatHeader (channelCount, sampleRate, frames);

    if (!header)
        return false;

    stream.write (reinterpret_cast<const char*> (header->data()),
                  static_cast<std::streamsize> (header->size()));

    constexpr std::uint64_t framesPerChunk = 4096;
    const auto count = static_cast<std::size_t> (channelCount);
    std::vector<std::uint8_t> chunk (framesPerChunk * count * 4);

    for (std::uint64_t start = 0; start < frames && stream.good(); start += framesPerChunk)
    {
        const auto length = std::min (framesPerChunk, frames - start);
        LittleEndian out{ chunk.data() };

        for (std::uint64_t i = start; i < start + length; ++i)
        {
            for (std::size_t channel = 0; channel < count; ++channel)
            {
                std::uint32_t bits = 0;
                std::memcpy (&bits, channels[channel] + i, sizeof (bits));
                out.u32 (bits);
            }
        }

        stream.write (reinterpret_cast<const char*> (chunk.data()),
                      static_cast<std::streamsize> (length * count * 4));
    }

    stream.flush();
    return stream.good();
}

} // namespace wav
