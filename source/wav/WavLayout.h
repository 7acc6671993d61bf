#pragma once

#include <cstdint>
#include <istream>
#include <optional>

namespace wav
{

// What a WAV file's header says about its samples, before anything is decoded: a reader checks
// these against the file (and its own limits) before it allocates for them.
struct Layout
{
    std::uint16_t formatTag = 0; // 1 PCM, 3 float, 0xfffe extensible
    std::uint16_t encoding = 0;  // the format tag, or an extensible file's sub-format's
    std::uint16_t channels = 0;
    std::uint32_t sampleRate = 0;
    std::uint16_t blockAlign = 0; // bytes per frame
    std::uint16_t bitsPerSample = 0;
    std::uint64_t dataOffset = 0; // where the samples start
    std::uint64_t dataBytes = 0;  // how many bytes of samples the header claims
};

// Walks a RIFF or RF64 WAVE stream's chunk headers up to its "data" chunk, skipping over every
// chunk's body. Nothing for a stream that is no WAVE file, or has no "fmt " before its "data".
std::optional<Layout> readLayout (std::istream& stream);

} // namespace wav
