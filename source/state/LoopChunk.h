#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "looper/LoopImage.h"

/** The loop as a chunk of the state block (see StateBlock.h), kind "LOOP", version 1. Its
    contents, all numbers little-endian:

    | offset      | size           | content                                                   |
    |-------------|----------------|-----------------------------------------------------------|
    | 0           | 8              | the sample rate the loop was taken at, a 64-bit float     |
    | 8           | 4              | the channel count, 1 or 2                                 |
    | 12          | 4              | the layer count n, 1 to 5                                 |
    | 16          | 4              | the heard layer, 0 to n - 1                               |
    | 20          | 4              | flags: 1 when nothing was heard (redo brings the heard    |
    |             |                | layer back); no other bit is set                          |
    | 24          | 8              | the take: which looper the loop came from and when (0:    |
    |             |                | not known); restored into that looper while it still holds|
    |             |                | the loop unchanged, it leaves the loop playing as it is   |
    | 32          | 8 n            | per layer, oldest first: its type (1 recording, 2 overdub,|
    |             |                | 3 multiplication) and its length in samples, 1 to the     |
    |             |                | longest loop                                              |
    | 32 + 8 n    | 4 c (sum of    | per channel, per layer: its samples from its musical start|
    |             | the lengths)   | (where a retrigger restarts it), 32-bit floats            |

    "Loop" keeps one layer, the newest complete loop; "Loop and undo history" every complete
    layer, with the layers after the heard one those redo brings back. */
namespace quillmoor::loopChunk
{

constexpr std::uint32_t magic = 0x504f4f4c; // "LOOP"
constexpr std::uint32_t version = 1;
constexpr std::size_t headerSize = 32;

/** The chunk's contents for the image. */
std::vector<std::uint8_t> encode (const looper::LoopImage& image);

/** Whether the contents are exactly such a chunk for an engine with this many slots and this
    longest loop; nothing is allocated. */
bool isValid (const std::uint8_t* contents, std::size_t size, std::size_t historySize,
              std::int64_t longestLoop) noexcept;

/** The image a chunk's contents hold, each channel's samples in a vector a store long
    (2 * longestLoop) so that it can become an engine's store; nothing if the contents are not
    exactly such a chunk for an engine with this many slots and this longest loop. Nothing is
    allocated before the contents are known to be whole and right. */
std::optional<looper::LoopImage> decode (const std::uint8_t* contents, std::size_t size,
                                         std::size_t historySize, std::int64_t longestLoop);

} // namespace quillmoor::loopChunk
