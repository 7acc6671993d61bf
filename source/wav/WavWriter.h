#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <ostream>

namespace wav
{

// A 32-bit float WAV starts with these bytes: the RIFF header, a "fmt " chunk in the
// WAVE_FORMAT_EXTENSIBLE form that every format beyond 16-bit PCM is meant to use, the "fact"
// chunk that a non-PCM file carries, and the "data" chunk's header. The samples follow,
// interleaved.
constexpr std::size_t floatHeaderSize = 82;

// The most frames a file with this many channels holds while its sizes fit RIFF's 32 bits.
std::uint64_t maximumFloatFrames (int channels);

// Nothing for fewer than 1 or more than 65535 channels, a rate of 0 or more frames than fit.
std::optional<std::array<std::uint8_t, floatHeaderSize>> floatHeader (int channels, std::uint32_t sampleRate,
                                                                      std::uint64_t frames);

// Writes the header and the samples of channels[0 .. channels - 1], each frames long. False
// if the header can't be made or the stream fails.
bool writeFloat (std::ostream& stream, const float* const* channels, int channelCount, std::uint64_t frames,
                 std::uint32_t sampleRate);

} // namespace wav
