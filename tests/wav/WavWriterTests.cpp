// The float WAV writer: every field of its WAVE_FORMAT_EXTENSIBLE header, the samples as they lie
// in the file, and the sizes it refuses.

#include "wav/WavWriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>

namespace
{
// Builds the value from four bytes, lowest first, each shifted up by 8 * i bits, so 2a 01 00 00
// gives 0x12a. The caller keeps at + 4 within the string, since operator[] does not check.
std::uint32_t readU32 (const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;

    // Going through uint8_t keeps a byte of 0x80 or more from being sign-extended over the higher
    // bits where char is signed.
    for (std::size_t i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t> (static_cast<std::uint8_t> (bytes[at + i])) << (8 * i);

    return value;
}

std::uint32_t readU16 (const std::string& bytes, std::size_t at)
{
    // The two added zeros let a field in the string's last two bytes be read as four; the mask
    // then drops whatever followed it.
    return readU32 (bytes + std::string (2, '\0'), at) & 0xffff;
}

// Takes one vector per channel, not interleaved. The frame count comes from the first channel
// alone, so the others must be at least as long. A refused write is recorded as a failure, yet the
// stream's bytes are still returned.
std::string write (const std::vector<std::vector<float>>& channels, std::uint32_t rate)
{
    std::vector<const float*> pointers;

    for (const auto& channel : channels)
        pointers.push_back (channel.data());

    std::ostringstream stream;
    EXPECT_TRUE (wav::writeFloat (stream, pointers.data(), static_cast<int> (channels.size()),
                                  channels.empty() ? 0 : channels[0].size(), rate));
    return stream.str();
}

TEST (WavWriter, WritesTheExtensibleFloatHeaderThatStereoNeeds)
{
    const auto file = write ({ { 0.5f, -1.0f, 0.25f }, { 1.0f, 0.0f, -0.5f } }, 44100);

    // Three frames of two 4-byte samples follow the header. It is an ASSERT because the reads
    // below index the string unchecked.
    ASSERT_EQ (file.size(), wav::floatHeaderSize + 3 * 2 * 4);

    struct Field
    {
        const char* name;
        std::size_t offset, size;
        std::uint32_t value;
    };

    // The offsets depend on each other: the "fmt " body starts at 20 and takes 42 bytes, so "fact"
    // has to begin at 62, and its 4-byte body at 70 puts "data" at 74.
    const Field fields[] = {
        { "RIFF size", 4, 4, static_cast<std::uint32_t> (file.size() - 8) },
        { "fmt size", 16, 4, 42 },
        { "format tag: extensible", 20, 2, 0xfffe },
        { "channels", 22, 2, 2 },
        { "sample rate", 24, 4, 44100 },
        { "byte rate", 28, 4, 44100 * 8 },
        { "block align", 32, 2, 8 },
        { "bits per sample", 34, 2, 32 },
        { "extension size, with two bytes for sox", 36, 2, 24 },
        { "valid bits", 38, 2, 32 },
        { "channel mask: front left and right", 40, 4, 3 },
        { "after the sub-format", 60, 2, 0 },
        { "fact size", 66, 4, 4 },
        { "fact: frames", 70, 4, 3 },
        { "data size", 78, 4, 24 },
    };

    EXPECT_EQ (file.substr (0, 4), "RIFF");
    EXPECT_EQ (file.substr (8, 8), "WAVEfmt ");
    EXPECT_EQ (file.substr (62, 4), "fact");
    EXPECT_EQ (file.substr (74, 4), "data");

    for (const auto& field : fields)
        EXPECT_EQ (field.size == 2 ? readU16 (file, field.offset) : readU32 (file, field.offset), field.value)
            << field.name;

    // KSDATAFORMAT_SUBTYPE_IEEE_FLOAT
    const unsigned char subFormat[] = { 0x03, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                        0x80, 0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71 };
    EXPECT_EQ (std::memcmp (file.data() + 44, subFormat, sizeof (subFormat)), 0);

    // Interleaved, little-endian IEEE floats.
    const float expected[] = { 0.5f, 1.0f, -1.0f, 0.0f, 0.25f, -0.5f };

    // The bits are copied into a float, not converted. Each value is exact in binary, so no
    // tolerance is needed.
    for (std::size_t i = 0; i < 6; ++i)
    {
        const auto bits = readU32 (file, wav::floatHeaderSize + 4 * i);
        float value = 0.0f;
        std::memcpy (&value, &bits, sizeof (value));
        EXPECT_EQ (value, expected[i]) << "sample " << i;
    }
}

TEST (WavWriter, MarksMonoAsFrontCentreAndWritesAnEmptyFile)
{
    const auto mono = write ({ { 0.1f } }, 48000);
    EXPECT_EQ (readU32 (mono, 40), 4u);
    EXPECT_EQ (readU16 (mono, 32), 4u);

    // One channel without frames is valid and gives the header alone, unlike no channels at all,
    // which is refused.
    const auto empty = write ({ {} }, 48000);
    EXPECT_EQ (empty.size(), wav::floatHeaderSize);
    EXPECT_EQ (readU32 (empty, 78), 0u);
    EXPECT_EQ (readU32 (empty, 4), wav::floatHeaderSize - 8);
}

TEST (WavWriter, RefusesWhatTheHeaderCannotHold)
{
    EXPECT_FALSE (wav::floatHeader (0, 48000, 1));
    EXPECT_FALSE (wav::floatHeader (2, 0, 1));
    EXPECT_FALSE (wav::floatHeader (65536, 48000, 1));

    // RIFF's size field is 32 bits: the largest file ends exactly there.
    const auto largest = wav::maximumFloatFrames (2);
    // A stereo frame takes 8 bytes. The whole file has to fit in 32 bits at the limit and no
    // longer fit with one frame more, which pins the limit from both sides.
    EXPECT_EQ (wav::floatHeaderSize - 8 + largest * 8 + 8 <= 0xffffffffu, true);
    EXPECT_GT (wav::floatHeaderSize + (largest + 1) * 8, 0xffffffffu);
    EXPECT_TRUE (wav::floatHeader (2, 48000, largest));
    EXPECT_FALSE (wav::floatHeader (2, 48000, largest + 1));
    EXPECT_FALSE (wav::floatHeader (2, 0xffffffffu, 1)) << "its byte rate would overflow";

    const float sample = 0.0f;
    const float* channels[] = { &sample };
    std::ostringstream stream;
    // The refusal has to come before the first byte is written, so no partial header is left in
    // the stream.
    EXPECT_FALSE (wav::writeFloat (stream, channels, 0, 1, 48000));
    EXPECT_TRUE (stream.str().empty());
}

} // namespace
