#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "looper/Engine.h"

/** Where the loop lies in the song, as a chunk of the state block (see StateBlock.h) after the
    loop's, kind "SONG", version 1; written only for a loop the song's grid placed. Its 24 bytes,
    little-endian 64-bit floats:

    | offset | content                                                                  |
    |--------|--------------------------------------------------------------------------|
    | 0      | the song's position where the loop's start played, in quarter notes      |
    | 8      | the loop's length in quarter notes, above 0                              |
    | 16     | the song's tempo when it was placed, in quarter notes a minute, above 0  |

    A reader that knows no such chunk steps over it and plays the loop freely. */
namespace quillmoor::songChunk
{

constexpr std::uint32_t magic = 0x474e4f53; // "SONG"
constexpr std::uint32_t version = 1;
constexpr std::size_t size = 24;

std::array<std::uint8_t, size> encode (const looper::SongPlace& place) noexcept;

/** The place a chunk's contents hold; nothing unless they are exactly such a chunk with figures a
    song can have. */
std::optional<looper::SongPlace> decode (const std::uint8_t* contents, std::size_t contentSize) noexcept;

} // namespace quillmoor::songChunk
