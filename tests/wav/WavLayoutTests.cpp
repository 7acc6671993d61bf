// Reading a WAV header's claims before anything is decoded: the chunk walk, RF64's sizes and
// what is no WAVE file at all.

#include "wav/WavLayout.h"
#include "wav/WavWriter.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <tuple>

namespace
{
std::string u16 (std::uint32_t value)
{
    return { static_cast<char> (value & 0xff), static_cast<char> ((value >> 8) & 0xff) };
}

std::string u32 (std::uint32_t value)
{
    return u16 (value & 0xffff) + u16 (value >> 16);
}

std::string chunk (const std::string& id, const std::string& body)
{
    return id + u32 (static_cast<std::uint32_t> (body.size())) + body + std::string (body.size() % 2, '\0');
}

// 16-bit PCM: format tag, channels, rate, byte rate, block align, bits.
std::string pcmFormat (std::uint32_t channels, std::uint32_t rate)
{
    return chunk ("fmt ", u16 (1) + u16 (channels) + u32 (rate) + u32 (rate * channels * 2) +
                              u16 (channels * 2) + u16 (16));
}

std::optional<wav::Layout> layoutOf (const std::string& bytes)
{
    std::istringstream stream (bytes);
    return wav::readLayout (stream);
}

TEST (WavLayout, ReadsTheWritersHeader)
{
    const float samples[] = { 0.0f, 0.5f, 1.0f };
    const float* channels[] = { samples, samples };
    std::ostringstream file;
    ASSERT_TRUE (wav::writeFloat (file, channels, 2, 3, 96000));

    const auto layout = layoutOf (file.str());
    ASSERT_TRUE (layout);
    EXPECT_EQ (layout->formatTag, 0xfffe);
    EXPECT_EQ (layout->encoding, 3) << "the extensible header's float sub-format";
    EXPECT_EQ (layout->channels, 2);
    EXPECT_EQ (layout->sampleRate, 96000u);
    EXPECT_EQ (layout->blockAlign, 8);
    EXPECT_EQ (layout->bitsPerSample, 32);
    EXPECT_EQ (layout->dataOffset, wav::floatHeaderSize);
    EXPECT_EQ (layout->dataBytes, 24u);
}

TEST (WavLayout, SkipsOtherChunksWithTheirPaddingAndTakesTheClaimAsItIs)
{
    // An odd-sized chunk before "fmt " and one between it and "data"; the data claims far more
    // than follows, which is for the reader to weigh against the file.
    const auto body = chunk ("LIST", "abc") + pcmFormat (1, 44100) + chunk ("junk", std::string (6, 'x'));
    const auto bytes = "RIFF" + u32 (0) + "WAVE" + body + "data" + u32 (0xfffffff8) + "12";

    const auto layout = layoutOf (bytes);
    ASSERT_TRUE (layout);
    EXPECT_EQ (layout->channels, 1);
    EXPECT_EQ (layout->sampleRate, 44100u);
    EXPECT_EQ (layout->dataOffset, 12 + body.size() + 8);
    EXPECT_EQ (layout->dataBytes, 0xfffffff8u);
}

TEST (WavLayout, TellsTheEncodingOfAPlainAndOfAnExtensibleHeader)
{
    // A-law in the plain form; IMA ADPCM as an extensible file's sub-format, with the GUID's
    // other bytes as the standard has them.
    const auto alaw = chunk ("fmt ", u16 (6) + u16 (1) + u32 (8000) + u32 (8000) + u16 (1) + u16 (8));
    const auto adpcm = chunk ("fmt ", u16 (0xfffe) + u16 (2) + u32 (44100) + u32 (88200) + u16 (2048) +
                                          u16 (4) + u16 (22) + u16 (4) + u32 (3) + u32 (0x11) + u16 (0) +
                                          u16 (0x10) + std::string ("\x80\x00\x00\xaa\x00\x38\x9b\x71", 8));

    for (const auto& [format, tag, encoding] :
         { std::tuple{ alaw, 6, 6 }, std::tuple{ adpcm, 0xfffe, 0x11 } })
    {
        SCOPED_TRACE (encoding);
        const auto layout = layoutOf ("RIFF" + u32 (0) + "WAVE" + format + "data" + u32 (4) + "1234");
        ASSERT_TRUE (layout);
        EXPECT_EQ (layout->formatTag, tag);
        EXPECT_EQ (layout->encoding, encoding);
        EXPECT_EQ (layout->dataOffset, 12 + format.size() + 8);
    }
}

TEST (WavLayout, TakesRf64SizesFromItsDs64Chunk)
{
    const std::uint64_t dataBytes = 0x123456789aull;
    const auto ds64 =
        chunk ("ds64", u32 (0) + u32 (0) + u32 (static_cast<std::uint32_t> (dataBytes)) +
                           u32 (static_cast<std::uint32_t> (dataBytes >> 32)) + std::string (12, '\0'));
    const auto layout = layoutOf ("RF64" + u32 (0xffffffff) + "WAVE" + ds64 + pcmFormat (2, 48000) + "data" +
                                  u32 (0xffffffff));
    ASSERT_TRUE (layout);
    EXPECT_EQ (layout->dataBytes, dataBytes);
}

TEST (WavLayout, RefusesWhatIsNoWaveFileWithItsFormat)
{
    const std::string notWave[] = {
        "",
        "RIFF, but not really",
        "RIFF" + u32 (0) + "AVI " + pcmFormat (1, 48000) + "data" + u32 (0),
        "RIFF" + u32 (0) + "WAVE" + "data" + u32 (0),                         // no "fmt " before "data"
        "RIFF" + u32 (0) + "WAVE" + pcmFormat (1, 48000),                     // no "data"
        "RIFF" + u32 (0) + "WAVE" + "fmt " + u32 (8) + std::string (8, '\0'), // a "fmt " too short
        "RIFF" + u32 (0) + "WAVE" + "LIST" + u32 (0xfffffff0) + "abc",        // a chunk past the end
    };

    for (const auto& bytes : notWave)
        EXPECT_FALSE (layoutOf (bytes)) << bytes;
}

} // namespace
