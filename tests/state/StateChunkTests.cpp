#include "../support/ProcessorHarness.h"
#include "state/StateBlock.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>

// The chunks that may follow the state block's first L + 9 bytes: a 16-byte header of magic,
// version, contents length and CRC-32, then the contents.
namespace
{
namespace stateBlock = quillmoor::stateBlock;

constexpr std::uint32_t loopMagic = 0x504f4f4c;  // "LOOP"
constexpr std::uint32_t notesMagic = 0x45544f4e; // "NOTE"
constexpr std::uint32_t otherMagic = 0x52485441; // "ATHR": a kind these readers do not know

const std::vector<stateBlock::ChunkKind> known{ { loopMagic, 1 }, { notesMagic, 0 } };

struct Written
{
    std::uint32_t magic;
    std::uint32_t version;
    std::string contents;
};

juce::MemoryBlock freshBlock()
{
    LooperAudioProcessor processor;
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

// A fresh processor's block with the given chunks after it; `offsets` receives where each starts.
juce::MemoryBlock blockOfChunks (const std::vector<Written>& chunks, std::vector<size_t>* offsets = nullptr)
{
    auto block = freshBlock();

    for (const auto& chunk : chunks)
    {
        if (offsets != nullptr)
            offsets->push_back (block.getSize());

        EXPECT_TRUE (stateBlock::appendChunk (block, chunk.magic, chunk.version, chunk.contents.data(),
                                              chunk.contents.size()));
    }

    return block;
}

std::vector<stateBlock::Chunk> read (const juce::MemoryBlock& block)
{
    return stateBlock::readChunks (block.getData(), static_cast<int> (block.getSize()), known);
}

std::string contentsOf (const stateBlock::Chunk& chunk)
{
    return { reinterpret_cast<const char*> (chunk.contents), chunk.size };
}

std::uint32_t fieldAt (const juce::MemoryBlock& block, size_t offset)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + offset);
}

void setFieldAt (juce::MemoryBlock& block, size_t offset, std::uint32_t value)
{
    for (size_t b = 0; b < 4; ++b)
        block[offset + b] = static_cast<char> ((value >> (8 * b)) & 0xff);
}

std::vector<unsigned char> saveAfterRestoring (const juce::MemoryBlock& block)
{
    LooperAudioProcessor processor;
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    const auto* data = static_cast<const unsigned char*> (saved.getData());
    return { data, data + saved.getSize() };
}
} // namespace

TEST (StateChunks, AChunkIsItsHeaderThenItsContents)
{
    const auto fresh = freshBlock();
    const auto block = blockOfChunks ({ { loopMagic, 1, "123456789" } });
    const auto start = fresh.getSize();

    ASSERT_EQ (block.getSize(), start + 16 + 9);
    EXPECT_EQ (std::memcmp (block.getData(), fresh.getData(), start), 0);
    EXPECT_EQ (fieldAt (block, start), loopMagic);
    EXPECT_EQ (fieldAt (block, start + 4), 1u);
    EXPECT_EQ (fieldAt (block, start + 8), 9u);
    // The standard CRC-32's check value, so that any tool can verify a chunk.
    EXPECT_EQ (fieldAt (block, start + 12), 0xcbf43926u);
    EXPECT_EQ (std::string (static_cast<const char*> (block.getData()) + start + 16, 9), "123456789");
}

TEST (StateChunks, KnownChunksAreReadInOrderAndOthersSteppedOver)
{
    const auto block = blockOfChunks ({
        { otherMagic, 0, "not for us" },
        { loopMagic, 1, "first loop" },
        { loopMagic, 2, "a newer loop format" },
        { notesMagic, 0, "" },
        { otherMagic, 7, std::string (1000, 'x') },
        { loopMagic, 0, "older loop" },
    });

    const auto chunks = read (block);
    ASSERT_EQ (chunks.size(), 3u);

    EXPECT_EQ (chunks[0].magic, loopMagic);
    EXPECT_EQ (chunks[0].version, 1u);
    EXPECT_EQ (contentsOf (chunks[0]), "first loop");
    EXPECT_EQ (chunks[1].magic, notesMagic);
    EXPECT_EQ (chunks[1].size, 0u);
    EXPECT_EQ (chunks[2].version, 0u);
    EXPECT_EQ (contentsOf (chunks[2]), "older loop");

    // The contents are read where they lie in the block.
    const auto* data = static_cast<const std::uint8_t*> (block.getData());
    EXPECT_GE (chunks[0].contents, data);
    EXPECT_LE (chunks[2].contents + chunks[2].size, data + block.getSize());
}

TEST (StateChunks, ReadingStopsAtTheFirstDamagedChunkAndKeepsWhatCameBefore)
{
    struct Damage
    {
        const char* name;
        std::function<void (juce::MemoryBlock&, size_t damaged)> apply;
    };

    const Damage damages[] = {
        { "a flipped contents byte", [] (juce::MemoryBlock& b, size_t at) { b[at + 16] ^= 0x01; } },
        { "a wrong CRC",
          [] (juce::MemoryBlock& b, size_t at) { setFieldAt (b, at + 12, fieldAt (b, at + 12) + 1); } },
        { "a length one short",
          [] (juce::MemoryBlock& b, size_t at) { setFieldAt (b, at + 8, fieldAt (b, at + 8) - 1); } },
        { "a length beyond the block", [] (juce::MemoryBlock& b, size_t at)
          { setFieldAt (b, at + 8, static_cast<std::uint32_t> (b.getSize())); } },
        { "a length of 2^32 - 1",
          [] (juce::MemoryBlock& b, size_t at) { setFieldAt (b, at + 8, 0xffffffffu); } },
        { "the block cut inside the header", [] (juce::MemoryBlock& b, size_t at) { b.setSize (at + 15); } },
        { "the block cut inside the contents",
          [] (juce::MemoryBlock& b, size_t at) { b.setSize (at + 20); } },
    };

    // The damaged chunk is of a kind the reader does not know, or of one it does: either way
    // nothing after it can be trusted.
    for (const auto damagedMagic : { otherMagic, loopMagic })
        for (const auto& damage : damages)
        {
            SCOPED_TRACE (damage.name);
            std::vector<size_t> offsets;
            auto block = blockOfChunks ({ { loopMagic, 1, "before" },
                                          { damagedMagic, 1, "the damaged one" },
                                          { notesMagic, 0, "after" } },
                                        &offsets);
            damage.apply (block, offsets[1]);

            const auto chunks = read (block);
            EXPECT_EQ (chunks.size(), 1u);

            if (!chunks.empty())
            {
                EXPECT_EQ (contentsOf (chunks[0]), "before");
            }
        }
}

TEST (StateChunks, NoChunksWithoutAWholeBlockBeforeThem)
{
    const auto fresh = freshBlock();
    const auto withChunk = blockOfChunks ({ { loopMagic, 1, "loop" } });
    ASSERT_EQ (read (withChunk).size(), 1u);
    EXPECT_TRUE (read (fresh).empty());

    const auto cut = [&] (size_t size)
    {
        juce::MemoryBlock block (withChunk);
        block.setSize (size);
        return block;
    };

    // Everything short of the block's own L + 9 bytes, and blocks that are no state block.
    for (const auto size : { size_t{ 0 }, size_t{ 8 }, size_t{ 9 }, fresh.getSize() - 1 })
        EXPECT_TRUE (read (cut (size)).empty()) << size;

    auto wrongMagic = withChunk;
    wrongMagic[0] = 'X';
    EXPECT_TRUE (read (wrongMagic).empty());

    // A text length that ends the text elsewhere puts something else where the zero byte
    // belongs: that block was not written in this format.
    auto shorterText = withChunk;
    setFieldAt (shorterText, 4, fieldAt (shorterText, 4) - 1);
    EXPECT_TRUE (read (shorterText).empty());

    auto zeroLength = withChunk;
    setFieldAt (zeroLength, 4, 0);
    EXPECT_TRUE (read (zeroLength).empty());

    EXPECT_TRUE (stateBlock::readChunks (nullptr, 0, known).empty());
}

TEST (StateChunks, ABlockWithChunksRestoresAsTheBlockAlone)
{
    LooperAudioProcessor processor;
    harness::set (processor, "feedback", 0.4f);
    harness::set (processor, "mixMode", 1.0f);
    processor.setEditorSize ({ 640, 640 });
    juce::MemoryBlock plain;
    processor.getStateInformation (plain);

    auto withChunks = plain;
    ASSERT_TRUE (stateBlock::appendChunk (withChunks, loopMagic, 1, "loop", 4));
    ASSERT_TRUE (stateBlock::appendChunk (withChunks, otherMagic, 3, "<?xml?><x/>", 11));

    // This processor, and the framework's own reading of a block, as older readers do it.
    EXPECT_EQ (saveAfterRestoring (withChunks), saveAfterRestoring (plain));

    const auto xmlOf = [] (const juce::MemoryBlock& block)
    {
        const auto xml =
            juce::AudioProcessor::getXmlFromBinary (block.getData(), static_cast<int> (block.getSize()));
        return xml == nullptr ? juce::String() : xml->toString();
    };

    EXPECT_TRUE (xmlOf (plain).contains (R"(editorWidth="640")"));
    EXPECT_EQ (xmlOf (withChunks), xmlOf (plain));
}

TEST (StateChunks, AChunkThatWouldMakeTheBlockTooLargeForAHostIsNotWritten)
{
    auto block = freshBlock();
    const auto before = block;
    const auto room = static_cast<size_t> (INT_MAX) - block.getSize() - 16;

    // Refused before its contents are read, so none need exist.
    EXPECT_FALSE (stateBlock::appendChunk (block, loopMagic, 1, nullptr, room + 1));
    EXPECT_FALSE (stateBlock::appendChunk (block, loopMagic, 1, nullptr, static_cast<size_t> (INT_MAX)));
    EXPECT_FALSE (stateBlock::appendChunk (block, loopMagic, 1, nullptr, SIZE_MAX));
    EXPECT_EQ (block, before);
}
