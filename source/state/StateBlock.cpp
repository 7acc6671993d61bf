#include "state/StateBlock.h"
#include "Parameters.h"
#include "state/StateTextScan.h"
#include "state/WindowSize.h"

#include <zlib.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

namespace quillmoor::stateBlock
{
namespace
{
constexpr juce::uint32 magicNumber = 0x21324356;
constexpr std::size_t chunkHeaderSize = 16;
constexpr std::size_t largestBlock = INT_MAX;

const juce::Identifier editorWidthId{ "editorWidth" };
const juce::Identifier editorHeightId{ "editorHeight" };
const juce::Identifier idId{ "id" };
const juce::Identifier valueId{ "value" };
const juce::Identifier settingsType{ "settings" }; // the processor's settings child
const juce::Identifier parameterType{ "PARAM" };   // the framework's element of a parameter

// The length L of a block's text, if the block is one.
std::optional<int> textLength (const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != magicNumber)
        return std::nullopt;

    const auto stored =
        static_cast<int> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));

    if (stored <= 0)
        return std::nullopt;

    return stored;
}

// Strict UTF-8 up to the first zero byte: no truncated, overlong or surrogate sequences and
// nothing beyond U+10FFFF. JUCE's own check lets overlong forms through, and those don't survive
// a save and restore unchanged.
bool isStrictUtf8 (const char* text, int length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    int i = 0;

    while (i < length && bytes[i] != 0)
    {
        const auto lead = bytes[i];
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (extra > length - i - 1)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];

            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
}

// The framework's reading of a block's text, except that text JUCE's XML parser can't be
// trusted with is refused: it steps past the end of a truncated multi-byte sequence.
std::unique_ptr<juce::XmlElement> parseText (const char* text, int length)
{
    if (!isStrictUtf8 (text, length) || !StateTextScan::accepts (text, static_cast<std::size_t> (length)))
        return {};

    const auto document = juce::String::fromUTF8 (text, length);

    // JUCE's parser also loops for ever on a processing instruction followed by text inside an
    // element. A saved state has none after its declaration, so a document with one is refused.
    const auto declarationEnd = document.startsWith ("<?") ? document.indexOf ("?>") : 0;

    if (declarationEnd < 0 || document.indexOf (declarationEnd, "<?") >= 0)
        return {};

    return juce::parseXML (document);
}

// A restored size reaches the editor only if a window can have it (the editor's own check),
// written as plain digits.
std::optional<int> windowDimensionFrom (const juce::var& property)
{
    const auto text = property.toString();

    if (text.isEmpty() || text.length() > 5 || !text.containsOnly ("0123456789"))
        return std::nullopt;

    const auto dimension = text.getIntValue();
    return WindowSize::isPossible (dimension) ? std::optional<int> (dimension) : std::nullopt;
}

/*  A restore never takes a block whose own save the next restore would refuse. The save writes
    the tree as JUCE writes XML (quotes, '>' and every character beyond ASCII as references, which
    a text near the bound may have no room for; binary data in JUCE's own form), with what the
    restore and the save add: the window size on the root, a "settings" child, an element for
    every parameter that no child names, and on the child bound to each parameter (the last whose
    "id" names it) its value, in at most 48 characters, or the text it had. The block checked is
    that save at its largest: the window at 16384 and every bound value its own text and 48
    characters more. The save of a block taken is never larger, so it is taken again. */
bool itsSaveIsTaken (const juce::ValueTree& tree)
{
    auto largest = tree.createCopy();

    if (!largest.getChildWithName (settingsType).isValid())
        largest.appendChild (juce::ValueTree (settingsType), nullptr);

    for (const auto& parameter : quillmoor::parameterTable)
    {
        juce::ValueTree bound;

        for (const auto& child : largest)
            if (child.getProperty (idId).toString() == parameter.id)
                bound = child;

        if (!bound.isValid())
        {
            bound = juce::ValueTree (parameterType);
            bound.setProperty (idId, parameter.id, nullptr);
            largest.appendChild (bound, nullptr);
        }

        bound.setProperty (valueId,
                           bound.getProperty (valueId).toString() + juce::String::repeatedString ("9", 48),
                           nullptr);
    }

    juce::MemoryBlock saved;
    write (largest, WindowSize::maximum, WindowSize::maximum, saved);
    return saved.getSize() >= 9 &&
           StateTextScan::accepts (static_cast<const char*> (saved.getData()) + 8, saved.getSize() - 9);
}

std::uint32_t crcOf (const void* contents, std::size_t size) noexcept
{
    return static_cast<std::uint32_t> (crc32_z (0, static_cast<const Bytef*> (contents), size));
}

void appendLittleEndian (juce::MemoryBlock& block, std::uint32_t value)
{
    const std::uint8_t bytes[] = { static_cast<std::uint8_t> (value), static_cast<std::uint8_t> (value >> 8),
                                   static_cast<std::uint8_t> (value >> 16),
                                   static_cast<std::uint8_t> (value >> 24) };
    block.append (bytes, sizeof bytes);
}
} // namespace

void write (juce::ValueTree state, int editorWidth, int editorHeight, juce::MemoryBlock& destination)
{
    state.setProperty (editorWidthId, editorWidth, nullptr);
    state.setProperty (editorHeightId, editorHeight, nullptr);

    const auto xml = state.createXml();

    if (xml == nullptr)
        return;

    {
        juce::MemoryOutputStream out (destination, false);
        out.writeInt (static_cast<int> (magicNumber));
        out.writeInt (0);
        xml->writeTo (out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte (0);
    }

    // The length, once the text is written.
    const auto length =
        juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (destination.getSize() - 9));
    std::memcpy (static_cast<char*> (destination.getData()) + 4, &length, sizeof length);
}

std::optional<Contents> read (const void* data, int sizeInBytes, const std::vector<ChunkKind>& known)
{
    const auto storedLength = textLength (data, sizeInBytes);

    if (!storedLength)
        return std::nullopt;

    const auto xml =
        parseText (static_cast<const char*> (data) + 8, juce::jmin (sizeInBytes - 8, *storedLength));

    if (xml == nullptr)
        return std::nullopt;

    auto tree = juce::ValueTree::fromXml (*xml);

    if (!tree.isValid())
        return std::nullopt;

    // A stored value that is not a number would reach the audio thread as one and poison the
    // loop for good; the parameter's default stands in for it. The framework binds any child
    // whose "id" names a parameter, whatever its type, so every child is looked at.
    for (auto child : tree)
        if (child.hasProperty (valueId) && !std::isfinite (static_cast<double> (child.getProperty (valueId))))
            child.removeProperty (valueId, nullptr);

    if (!itsSaveIsTaken (tree))
        return std::nullopt;

    return Contents{ tree, windowDimensionFrom (tree.getProperty (editorWidthId)),
                     windowDimensionFrom (tree.getProperty (editorHeightId)),
                     known.empty() ? std::vector<Chunk>{} : readChunks (data, sizeInBytes, known) };
}

std::vector<Chunk> readChunks (const void* data, int sizeInBytes, const std::vector<ChunkKind>& known)
{
    std::vector<Chunk> chunks;
    const auto storedLength = textLength (data, sizeInBytes);

    // Chunks follow only a whole block, ended by its zero byte.
    if (!storedLength || *storedLength > sizeInBytes - 9)
        return chunks;

    const auto* bytes = static_cast<const std::uint8_t*> (data);

    if (bytes[8 + *storedLength] != 0)
        return chunks;

    const auto end = static_cast<std::size_t> (sizeInBytes);
    const auto field = [bytes] (std::size_t offset)
    { return juce::ByteOrder::littleEndianInt (bytes + offset); };

    for (auto offset = static_cast<std::size_t> (*storedLength) + 9; offset < end;)
    {
        if (end - offset < chunkHeaderSize)
            break;

        const auto magic = field (offset);
        const auto version = field (offset + 4);
        const auto size = static_cast<std::size_t> (field (offset + 8));
        const auto* contents = bytes + offset + chunkHeaderSize;

        if (size > end - offset - chunkHeaderSize || crcOf (contents, size) != field (offset + 12))
            break;

        const auto isKnown = std::any_of (known.begin(), known.end(),
                                          [&] (const ChunkKind& kind)
                                          { return kind.magic == magic && version <= kind.newestVersion; });

        if (isKnown)
            chunks.push_back ({ magic, version, contents, size });

        offset += chunkHeaderSize + size;
    }

    return chunks;
}

bool appendChunk (juce::MemoryBlock& block, std::uint32_t magic, std::uint32_t version, const void* contents,
                  std::size_t size)
{
    if (size > largestBlock - chunkHeaderSize || block.getSize() > largestBlock - chunkHeaderSize - size)
        return false;

    appendLittleEndian (block, magic);
    appendLittleEndian (block, version);
    appendLittleEndian (block, static_cast<std::uint32_t> (size));
    appendLittleEndian (block, crcOf (contents, size));
    block.append (contents, size);
    return true;
}

} // namespace quillmoor::stateBlock
