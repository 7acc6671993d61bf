#include "LoopLength.h"

#include <cstring>

namespace quillmoor::render
{

namespace
{
constexpr char blockMagic[] = { 'V', 'C', '2', '!' };
constexpr std::uint32_t loopMagic = 0x504f4f4c; // "LOOP"
constexpr std::uint32_t loopVersion = 1;

std::uint32_t u32 (const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t> (bytes[0] | bytes[1] << 8 | bytes[2] << 16) |
           static_cast<std::uint32_t> (bytes[3]) << 24;
}

bool isBlock (const juce::MemoryBlock& block)
{
    return block.getSize() >= 9 && std::memcmp (block.getData(), blockMagic, sizeof blockMagic) == 0;
}

// The heard layer's length in a block's loop chunk.
std::optional<LoopLength> loopIn (const juce::MemoryBlock& block)
{
    if (!isBlock (block))
        return std::nullopt;

    const auto* bytes = static_cast<const std::uint8_t*> (block.getData());
    const auto size = block.getSize();

    // The chunks after the text and its zero byte, each behind a 16-byte header.
    for (std::size_t at = 9 + std::size_t{ u32 (bytes + 4) }; at + 16 <= size;)
    {
        const auto length = std::size_t{ u32 (bytes + at + 8) };
        const auto* contents = bytes + at + 16;

        if (length > size - at - 16)
            return std::nullopt;

        if (u32 (bytes + at) == loopMagic && u32 (bytes + at + 4) == loopVersion && length >= 32)
        {
            const auto rateBits = static_cast<std::uint64_t> (juce::ByteOrder::littleEndianInt64 (contents));
            double rate = 0.0;
            std::memcpy (&rate, &rateBits, sizeof rate);
            const auto layers = u32 (contents + 12);
            const auto heard = u32 (contents + 16);
            const auto nothingHeard = (u32 (contents + 20) & 1u) != 0;

            if (nothingHeard || heard >= layers || layers > 5 || 32 + 8 * std::size_t{ layers } > length ||
                !(rate > 0.0))
                return std::nullopt;

            return LoopLength{ u32 (contents + 32 + 8 * heard + 4), rate };
        }

        at += 16 + length;
    }

    return std::nullopt;
}
} // namespace

std::optional<LoopLength> loopLengthIn (const juce::MemoryBlock& hostState)
{
    // The state as it is; else every one of JUCE's base64 texts in it ("N.xxxx"), which JUCE's
    // hosting wraps the plug-in's block in (its own wrapper of a VST3's state starts like a block).
    if (auto loop = loopIn (hostState))
        return loop;

    static const juce::String alphabet = ".ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+";
    const auto* text = static_cast<const char*> (hostState.getData());
    const auto size = hostState.getSize();

    for (std::size_t i = 0; i < size;)
    {
        auto digits = i;

        while (digits < size && text[digits] >= '0' && text[digits] <= '9')
            ++digits;

        if (digits == i || digits >= size || text[digits] != '.' || digits - i > 10)
        {
            i = digits + 1;
            continue;
        }

        auto end = digits + 1;

        while (end < size && alphabet.containsChar (text[end]))
            ++end;

        // JUCE allocates what the digits declare before it decodes: no more than the text holds.
        const auto declared = juce::String (text + i, digits - i).getLargeIntValue();
        const auto held = static_cast<juce::int64> (end - digits - 1) * 6 / 8;
        juce::MemoryBlock block;

        if (declared <= held && block.fromBase64Encoding (juce::String (text + i, end - i)))
            if (auto loop = loopIn (block))
                return loop;

        i = end;
    }

    return std::nullopt;
}

} // namespace quillmoor::render
