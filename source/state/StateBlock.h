#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

/** The block of bytes a host keeps as the plug-in's state:

    | offset | size | content                                                    |
    |--------|------|------------------------------------------------------------|
    | 0      | 4    | the magic number 0x21324356, the bytes "VC2!"              |
    | 4      | 4    | the length L of the XML text, little-endian                |
    | 8      | L    | the parameter tree with the window size, single-line UTF-8 |
    | 8 + L  | 1    | a zero byte                                                |

    then, from offset L + 9, any number of chunks, each with a 16-byte header of four
    little-endian 32-bit numbers (a magic number, a version, the byte length of its contents,
    the CRC-32 of its contents) and then its contents. Readers that know only the first L + 9
    bytes read such a block as before. */
namespace quillmoor::stateBlock
{

struct ChunkKind
{
    std::uint32_t magic;
    std::uint32_t newestVersion; // a chunk of a newer version is one its reader does not know
};

/** A chunk as it lies in the block: `contents` points into the block's data. */
struct Chunk
{
    std::uint32_t magic;
    std::uint32_t version;
    const std::uint8_t* contents;
    std::size_t size;
};

/** What a block restores. */
struct Contents
{
    juce::ValueTree tree;
    // Only sizes that a window can have: a whole number of pixels from 1 to 16384.
    std::optional<int> editorWidth;
    std::optional<int> editorHeight;
    // The intact chunks of the kinds asked for, as readChunks finds them.
    std::vector<Chunk> chunks;
};

/** Writes the block of `state` (a copy, to which the window size is added) into `destination`,
    replacing what it held. */
void write (juce::ValueTree state, int editorWidth, int editorHeight, juce::MemoryBlock& destination);

/** Reads a block. Nothing if it is shorter than 9 bytes, has another magic number or a length
    of 0 or less, or if its text is not strict UTF-8, holds a processing instruction after its
    declaration, or does not parse into a tree, or if the block that tree would save (with the
    window size, the settings and the parameters a restore adds) is one that read refuses. A
    length beyond the data is cut to the data. A "value" that is not a finite number is dropped
    from the tree, so that the parameter it names keeps its default. The chunks of the known
    kinds come with it. */
std::optional<Contents> read (const void* data, int sizeInBytes, const std::vector<ChunkKind>& known = {});

/** The intact chunks of the given kinds after the block's first L + 9 bytes, in block order.
    Every chunk's length and CRC-32 are checked; chunks of other kinds are stepped over by their
    length. Reading stops at the first damaged chunk (a header or contents cut short, or a CRC
    that does not match): the chunks before it are kept, nothing after it is trusted. */
std::vector<Chunk> readChunks (const void* data, int sizeInBytes, const std::vector<ChunkKind>& known);

/** Appends a chunk to a block. Returns false, and leaves the block as it was, if the block would
    grow beyond what a host can hand back (2^31 - 1 bytes). */
bool appendChunk (juce::MemoryBlock& block, std::uint32_t magic, std::uint32_t version, const void* contents,
                  std::size_t size);

} // namespace quillmoor::stateBlock
