// Feeds arbitrary bytes to setStateInformation. Whatever it is given, the processor must not
// crash, hang or leak; a block it refuses must leave it exactly as it was; a block it takes must
// be within the bounds of a saved state's text and leave usable values that its next save carries.
// What follows an accepted block is also tried as a loop chunk with a valid CRC, so that mutations
// of valid loops reach their checks.
//
// Every input meets the processor exactly as every other does. It is restored to the fresh
// state, and none of the names that inputs before it left in JUCE's string pool survive: the
// pool is shared by the whole process and hands out a pooled name for any name that decodes to
// the same characters. A name spelt with an overlong sequence, which this harness once parsed to
// decide what the processor should take, made the save of a later input that spelt it properly
// come out cut short, as bytes that are not UTF-8, for as long as the pool kept it (up to 30 s).

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include <juce_events/juce_events.h>

#include "../support/ProcessorProbe.h"
#include "EngineInvariants.h"
#include "PluginProcessor.h"
#include "state/LoopChunk.h"
#include "state/StateBlock.h"
#include "state/StateTextScan.h"

namespace
{

struct Fixture
{
    Fixture()
    {
        // JUCE's parameter adapter passes a parameter's first change notification on even when
        // the value stays, and after that only changes, which decides whether a restored value's
        // own text is saved again. A processor a host has used has had it; this one gets it
        // here, so that the first input meets the processor that every later one does.
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost (parameter->getValue());

        processor.getStateInformation (fresh);
    }

    const juce::ScopedJuceInitialiser_GUI juce;
    LooperAudioProcessor processor;
    juce::MemoryBlock fresh;
};

Fixture& fixture()
{
    static Fixture instance;
    return instance;
}

juce::MemoryBlock save (LooperAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}

void restore (LooperAudioProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation (block.getData(), static_cast<int> (block.getSize()));
}

/** UTF-8 up to the first zero byte, decoded: every sequence complete, in its shortest form, and
    neither a surrogate nor beyond U+10FFFF. */
bool isStrictUtf8 (const std::uint8_t* bytes, std::size_t length)
{
    constexpr std::array<std::uint32_t, 5> smallest{ 0, 0, 0x80, 0x800, 0x10000 };

    for (std::size_t i = 0; i < length && bytes[i] != 0;)
    {
        const auto lead = bytes[i];
        const std::size_t size = lead < 0x80       ? 1
                                 : lead >> 5 == 6  ? 2
                                 : lead >> 4 == 14 ? 3
                                 : lead >> 3 == 30 ? 4
                                                   : 0;

        if (size == 0 || length - i < size)
            return false;

        std::uint32_t codePoint = size == 1 ? lead : lead & (0x7fu >> size);

        for (std::size_t k = 1; k < size; ++k)
        {
            if (bytes[i + k] >> 6 != 2)
                return false;

            codePoint = codePoint << 6 | (bytes[i + k] & 0x3fu);
        }

        if (codePoint < smallest[size] || codePoint > 0x10ffff ||
            (codePoint >= 0xd800 && codePoint <= 0xdfff))
            return false;

        i += size;
    }

    return true;
}

/** The document the processor should take from the block, or nothing for a block it must refuse:
    header, positive length, UTF-8, the text scan, no processing instruction after the
    declaration, a document, a tree. The scan is the processor's own, so that nothing it refuses
    is parsed here; what it lets through is measured against its bounds on the parsed tree. */
std::unique_ptr<juce::XmlElement> acceptedDocument (const std::uint8_t* data, std::size_t size)
{
    if (size < 9)
        return {};

    std::uint32_t magic = 0;
    std::int32_t length = 0;
    std::memcpy (&magic, data, 4);
    std::memcpy (&length, data + 4, 4);

    if (juce::ByteOrder::swapIfBigEndian (magic) != 0x21324356u ||
        juce::ByteOrder::swapIfBigEndian (length) <= 0)
        return {};

    const auto available = static_cast<std::int64_t> (size) - 8;
    const auto textLength =
        static_cast<std::size_t> (juce::jmin (static_cast<std::int64_t> (length), available));

    if (!isStrictUtf8 (data + 8, textLength) ||
        !StateTextScan::accepts (reinterpret_cast<const char*> (data + 8), textLength))
        return {};

    const auto text =
        juce::String::fromUTF8 (reinterpret_cast<const char*> (data + 8), static_cast<int> (textLength));
    const auto declarationEnd = text.startsWith ("<?") ? text.indexOf ("?>") : 0;

    if (declarationEnd < 0 || text.indexOf (declarationEnd, "<?") >= 0)
        return {};

    auto xml = juce::parseXML (text);
    return xml != nullptr && juce::ValueTree::fromXml (*xml).isValid() ? std::move (xml) : nullptr;
}

struct Shape
{
    int depth = 0;
    int elements = 0;
    int mostAttributes = 0;
};

void measure (const juce::XmlElement& element, int depth, Shape& shape)
{
    shape.depth = juce::jmax (shape.depth, depth);
    ++shape.elements;
    shape.mostAttributes = juce::jmax (shape.mostAttributes, element.getNumAttributes());

    for (const auto* child : element.getChildIterator())
        if (!child->isTextElement())
            measure (*child, depth + 1, shape);
}

bool isWithinBounds (const juce::XmlElement& document)
{
    Shape shape;
    measure (document, 1, shape);
    return shape.depth <= StateTextScan::maxDepth && shape.elements <= StateTextScan::maxElements &&
           shape.mostAttributes <= StateTextScan::maxAttributesPerElement;
}

/** A save beyond the bounds: the processor's own writing, so the parser may be trusted with it. */
bool isBeyondBounds (const juce::MemoryBlock& saved)
{
    const auto textLength = saved.getSize() - 9;

    if (textLength > StateTextScan::maxTextBytes)
        return true;

    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (saved.getData(), static_cast<int> (saved.getSize()));
    return xml != nullptr && !isWithinBounds (*xml);
}

// Every parameter, from the table the processor makes them from, so that the model of what a
// restore adds (an element for each parameter a tree lacks) never misses one added since.
constexpr auto parameterIds = []
{
    std::array<const char*, quillmoor::numParameters> ids{};

    for (std::size_t i = 0; i < ids.size(); ++i)
        ids[i] = quillmoor::parameterTable[i].id;

    return ids;
}();

// Raw values are in each parameter's own range: 0..1 for the floats, the item index for choices.
constexpr auto maximumValues = []
{
    std::array<float, quillmoor::numParameters> most{};

    for (std::size_t i = 0; i < most.size(); ++i)
    {
        const auto& info = quillmoor::parameterTable[i];
        most[i] = info.kind == quillmoor::ParameterKind::choice ? static_cast<float> (info.choices.size() - 1)
                                                                : 1.0f;
    }

    return most;
}();

std::array<float, quillmoor::numParameters> parameterValues (LooperAudioProcessor& processor)
{
    std::array<float, quillmoor::numParameters> values{};

    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = processor.parameterState().getRawParameterValue (parameterIds[i])->load();

    return values;
}

bool hasRepeatedAttribute (const juce::XmlElement& element)
{
    juce::StringArray names;

    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        if (names.contains (element.getAttributeName (i)))
            return true;

        names.add (element.getAttributeName (i));
    }

    for (const auto* child : element.getChildIterator())
        if (hasRepeatedAttribute (*child))
            return true;

    return false;
}

/** A tree that names each parameter once and no attribute twice. The framework binds only one of
    two PARAM children for an ID and keeps both of two equal attributes, saving the other one, so
    only such a tree promises an exact round trip. */
bool isPlainTree (const juce::XmlElement& document)
{
    if (hasRepeatedAttribute (document))
        return false;

    juce::StringArray ids;

    for (const auto& child : juce::ValueTree::fromXml (document))
    {
        if (!child.hasType ("PARAM"))
            continue;

        const auto id = child.getProperty ("id").toString();

        if (ids.contains (id))
            return false;

        ids.add (id);
    }

    return true;
}

/** Whether the block that a tree taken from the document would save might be refused: the tree
    with the most a restore and a save may add to it (the window size in five digits, a
    "settings" element, an element for each parameter no element names, and on the last element
    that names a parameter a value of its own text and the 48 characters of the longest number
    JUCE writes), measured as any save is. */
bool mightSaveARefusedBlock (const juce::XmlElement& document)
{
    auto tree = juce::ValueTree::fromXml (document);

    if (!tree.getChildWithName ("settings").isValid())
        tree.appendChild (juce::ValueTree ("settings"), nullptr);

    for (const auto* id : parameterIds)
    {
        auto named = tree.getChild (-1);

        for (int i = tree.getNumChildren(); --i >= 0 && !named.isValid();)
            if (tree.getChild (i).getProperty ("id").toString() == id)
                named = tree.getChild (i);

        if (!named.isValid())
        {
            named = juce::ValueTree ("PARAM");
            named.setProperty ("id", id, nullptr);
            tree.appendChild (named, nullptr);
        }

        named.setProperty ("value", named.getProperty ("value").toString() + std::string (48, '0').c_str(),
                           nullptr);
    }

    juce::MemoryBlock block;
    quillmoor::stateBlock::write (tree, 16384, 16384, block);
    // The scan first: the parser is not given what it refuses.
    return acceptedDocument (static_cast<const std::uint8_t*> (block.getData()), block.getSize()) ==
               nullptr ||
           isBeyondBounds (block);
}

[[noreturn]] void fail (const char* what)
{
    std::fprintf (stderr, "state fuzzer: %s\n", what);
    std::abort();
}

namespace stateBlock = quillmoor::stateBlock;

/** The chunks read from any bytes lie after the block's L + 9 bytes, in order, each behind its own
    header, and written again behind a block they read back the same. */
void checkChunks (const std::uint8_t* data, std::size_t size, const juce::MemoryBlock& fresh)
{
    const std::vector<stateBlock::ChunkKind> known{ { 0x504f4f4c, 1 }, { 0x45544f4e, 0 } };
    const auto chunks = stateBlock::readChunks (data, static_cast<int> (size), known);
    // Only a whole block has chunks, so its length field holds when there are any.
    auto previousEnd = chunks.empty() ? data : data + 9 + juce::ByteOrder::littleEndianInt (data + 4);
    auto copy = fresh;

    for (const auto& chunk : chunks)
    {
        if (chunk.contents < previousEnd + 16 || chunk.contents + chunk.size > data + size)
            fail ("a chunk lies outside the block or over another");

        const auto* header = chunk.contents - 16;

        if (juce::ByteOrder::littleEndianInt (header) != chunk.magic ||
            juce::ByteOrder::littleEndianInt (header + 4) != chunk.version ||
            juce::ByteOrder::littleEndianInt (header + 8) != chunk.size)
            fail ("a chunk is not the one its header describes");

        previousEnd = chunk.contents + chunk.size;

        if (!stateBlock::appendChunk (copy, chunk.magic, chunk.version, chunk.contents, chunk.size))
            fail ("a chunk read could not be written again");
    }

    const auto again = stateBlock::readChunks (copy.getData(), static_cast<int> (copy.getSize()), known);

    if (again.size() != chunks.size())
        fail ("chunks written again read back otherwise");

    for (std::size_t i = 0; i < chunks.size(); ++i)
        if (again[i].magic != chunks[i].magic || again[i].version != chunks[i].version ||
            again[i].size != chunks[i].size ||
            std::memcmp (again[i].contents, chunks[i].contents, chunks[i].size) != 0)
            fail ("chunks written again read back otherwise");
}

std::vector<stateBlock::Chunk> loopChunksOf (const juce::MemoryBlock& block)
{
    return stateBlock::readChunks (block.getData(), static_cast<int> (block.getSize()),
                                   { { quillmoor::loopChunk::magic, quillmoor::loopChunk::version } });
}

/** What follows an accepted block's header and its first chunk's header, as the contents of a
    loop chunk with a header and a CRC of its own: mutated contents of a valid chunk reach the
    loop's own checks instead of stopping at the CRC. A loop the checks take must come in whole,
    as its next save shows, and leave both engines sound once it plays; a loop they refuse must
    leave the loop as it was. */
void checkLoopChunk (const std::uint8_t* data, std::size_t size)
{
    const auto blockEnd = 9 + static_cast<std::size_t> (juce::ByteOrder::littleEndianInt (data + 4));

    if (blockEnd + 16 > size)
        return;

    const auto* contents = data + blockEnd + 16;
    const auto contentsSize = size - blockEnd - 16;
    juce::MemoryBlock block (data, blockEnd);

    if (!stateBlock::appendChunk (block, quillmoor::loopChunk::magic, quillmoor::loopChunk::version, contents,
                                  contentsSize))
        return;

    const auto expected = quillmoor::loopChunk::decode (contents, contentsSize, 5, 1440000);
    LooperAudioProcessor processor;
    restore (processor, block);
    processor.setKeepLoop (LooperAudioProcessor::KeepLoop::loopAndHistory);
    const auto savedBlock = save (processor);
    const auto saved = loopChunksOf (savedBlock);

    if (!expected)
    {
        if (!saved.empty())
            fail ("a loop chunk its checks refuse changed the loop");

        return;
    }

    if (saved.size() != 1)
        fail ("a loop chunk its checks take did not come in");

    auto again = quillmoor::loopChunk::decode (saved[0].contents, saved[0].size, 5, 1440000);

    if (!again || again->numLayers != expected->numLayers || again->heard != expected->heard ||
        again->silent != expected->silent || again->sampleRate != expected->sampleRate)
        fail ("a loop restored is saved otherwise");

    for (int c = 0; c < again->channels; ++c)
        if (std::memcmp (again->samples[static_cast<std::size_t> (c)].data(),
                         expected->samples[static_cast<std::size_t> (expected->channels == 1 ? 0 : c)].data(),
                         static_cast<std::size_t> (expected->totalLength()) * sizeof (float)) != 0)
            fail ("a loop restored is saved with other samples");

    // Played, at another rate than most loops were taken at.
    processor.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    juce::MidiBuffer midi;

    for (int i = 0; i < 4; ++i)
    {
        buffer.clear();
        processor.processBlock (buffer, midi);
    }

    for (const auto& engine : ProcessorProbe (processor).engines())
        if (const auto* fault = quillmoor::checks::engineFault (engine))
            fail (fault);
}

} // namespace

extern "C" int LLVMFuzzerInitialize (int*, char***)
{
    fixture();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, std::size_t size)
{
    // A block twice the text's bound is refused for its size alone, before anything is parsed.
    if (size > 2 * StateTextScan::maxTextBytes)
        return 0;

    auto& f = fixture();
    auto& processor = f.processor;
    checkChunks (data, size, f.fresh);
    juce::StringPool::getGlobalPool().garbageCollect();
    restore (processor, f.fresh);

    const auto before = save (processor);

    if (before != f.fresh)
        fail ("the fresh state saves another block than it did before the first input");

    processor.setStateInformation (data, static_cast<int> (size));
    const auto after = save (processor);
    const auto document = acceptedDocument (data, size);

    if (document == nullptr)
    {
        if (after != before)
            fail ("a refused block changed the processor's state");

        return 0;
    }

    if (!isWithinBounds (*document))
        fail ("a block beyond the bounds of a saved state's text was taken");

    // A block whose save the next restore might refuse may be refused itself, and then it
    // changes nothing; one that is taken saves a block that is taken again.
    if (!quillmoor::stateBlock::read (data, static_cast<int> (size)))
    {
        if (!mightSaveARefusedBlock (*document))
            fail ("a block within the bounds whose save is within them too was refused");

        if (after != before)
            fail ("a refused block changed the processor's state");

        return 0;
    }

    checkLoopChunk (data, size);

    // Whatever tree was taken, every parameter holds a usable value, the window size is one a
    // window can have, and saving captures the values: restoring the save changes none of them.
    const auto values = parameterValues (processor);

    for (std::size_t i = 0; i < values.size(); ++i)
        if (!std::isfinite (values[i]) || values[i] < 0.0f || values[i] > maximumValues[i])
            fail ("a restored parameter value is out of its range");

    for (const auto dimension : { processor.getEditorSize().width, processor.getEditorSize().height })
        if (dimension < 1 || dimension > 16384)
            fail ("a restored window size reached the processor");

    if (acceptedDocument (static_cast<const std::uint8_t*> (after.getData()), after.getSize()) == nullptr ||
        !quillmoor::stateBlock::read (after.getData(), static_cast<int> (after.getSize())))
        fail ("a saved state is not a block the processor accepts");

    restore (processor, after);

    if (isPlainTree (*document))
    {
        const auto restored = parameterValues (processor);

        for (std::size_t i = 0; i < values.size(); ++i)
            if (restored[i] != values[i])
            {
                std::fprintf (stderr, "\"%s\": %g, after restoring its save %g\n", parameterIds[i],
                              static_cast<double> (values[i]), static_cast<double> (restored[i]));
                fail ("restoring a saved state changed a parameter value");
            }
    }

    return 0;
}
