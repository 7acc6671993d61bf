// The loop's length in the summary line, read from the state a host gets: the plug-in's block as it
// is or inside JUCE's base64 text, its loop chunk's heard layer, and nothing where there is none.

#include "LoopLength.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
using quillmoor::render::loopLengthIn;

void append (juce::MemoryBlock& block, std::uint32_t value)
{
    const std::uint8_t bytes[] = { static_cast<std::uint8_t> (value), static_cast<std::uint8_t> (value >> 8),
                                   static_cast<std::uint8_t> (value >> 16),
                                   static_cast<std::uint8_t> (value >> 24) };
    block.append (bytes, sizeof bytes);
}

// A block with a text of its own, a chunk of another kind and then a loop chunk of layers of the
// given lengths, the heard one as given (its samples left out: nothing here reads them).
juce::MemoryBlock blockWithLoop (std::vector<std::uint32_t> lengths, std::uint32_t heard,
                                 std::uint32_t flags = 0)
{
    juce::MemoryBlock block ("VC2!", 4);
    const juce::String text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <parameters/>");
    append (block, static_cast<std::uint32_t> (text.getNumBytesAsUTF8()));
    block.append (text.toRawUTF8(), text.getNumBytesAsUTF8() + 1);

    for (const auto magic : { 0x45544f4eu, 0x504f4f4cu })
    {
        juce::MemoryBlock contents;

        if (magic == 0x504f4f4cu)
        {
            const double rate = 44100.0;
            contents.append (&rate, sizeof rate);

            for (const auto value : { 2u, static_cast<std::uint32_t> (lengths.size()), heard, flags, 0u, 0u })
                append (contents, value);

            for (const auto length : lengths)
            {
                append (contents, 1);
                append (contents, length);
            }
        }
        else
        {
            contents.append ("notes", 5);
        }

        for (const auto value : { magic, 1u, static_cast<std::uint32_t> (contents.getSize()), 0u })
            append (block, value);

        block.append (contents.getData(), contents.getSize());
    }

    return block;
}

juce::MemoryBlock asText (const juce::String& text)
{
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

TEST (LoopLength, ComesFromTheHeardLayerOfTheBlockAsItIsOrAsJucesHostingCarriesIt)
{
    const auto block = blockWithLoop ({ 22050, 44100, 66150 }, 1);
    const auto wrapped = asText ("<VST3PluginState><IEditController>3.AAAA</IEditController><IComponent>" +
                                 block.toBase64Encoding() + "</IComponent></VST3PluginState>");

    for (const auto& [name, state] :
         { std::pair{ "the block", block }, std::pair{ "JUCE's base64", wrapped } })
    {
        SCOPED_TRACE (name);
        const auto loop = loopLengthIn (state);
        ASSERT_TRUE (loop.has_value());
        EXPECT_EQ (loop->samples, 44100);
        EXPECT_EQ (loop->sampleRate, 44100.0);
    }
}

TEST (LoopLength, IsNothingWithoutAHeardLoopOrABlock)
{
    // A base64 text that declares far more than it holds is never decoded: JUCE would allocate it.
    const auto cases = {
        std::pair{ "nothing heard", blockWithLoop ({ 4800 }, 0, 1) },
        std::pair{ "a heard layer past the layers", blockWithLoop ({ 4800 }, 1) },
        std::pair{ "a block without a loop chunk", asText ("VC2!") },
        std::pair{ "a declared size beyond the text", asText ("state 4000000000.AAAA and 9.") },
        std::pair{ "no state at all", juce::MemoryBlock() },
    };

    for (const auto& [name, state] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (loopLengthIn (state).has_value());
    }
}
} // namespace
