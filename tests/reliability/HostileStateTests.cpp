#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../plugin/ProcessorHarness.h"

namespace
{
juce::MemoryBlock blockWithText (const std::string& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    out.writeInt (static_cast<int> (text.size()) + 1);
    out.write (text.data(), text.size());
    out.writeByte (0);
    return block;
}

// The framework binds a parameter to any child whose "id" names it, whatever the child's type.
std::string withLevel (const std::string& element, const std::string& value)
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> <parameters><)" + element + R"( id="level" value=")" +
           value + R"("/></parameters>)";
}

juce::MemoryBlock save (LooperAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return block;
}
} // namespace

// A project file from anywhere: a stored value that is not a number must not reach the audio.
TEST (HostileState, AValueThatIsNotANumberLeavesTheParameterAtItsDefault)
{
    for (const auto* element : { "PARAM", "OTHER" })
        for (const auto* value : { "nan", "-nan", "inf", "-inf" })
        {
            SCOPED_TRACE (std::string (element) + " " + value);
            auto processor = harness::makeProcessor();
            harness::set (*processor, "level", 0.25f);

            const auto block = blockWithText (withLevel (element, value));
            processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
            EXPECT_EQ (harness::get (*processor, "level"), 1.0f);

            std::vector<std::vector<float>> channels (2, harness::noise (512, 1));
            const auto out = harness::run (*processor, channels, 512, {});

            for (const auto& channel : out)
                for (const auto sample : channel)
                    ASSERT_TRUE (std::isfinite (sample));
        }
}

// JUCE's XML parser reads past the end of a multi-byte sequence cut short (the instrumented
// stage catches the read); such text is refused before it gets there and changes nothing.
TEST (HostileState, TextThatIsNotUtf8IsRefused)
{
    // Lead bytes that promise more bytes than follow, inside the declaration and at the end.
    const auto leads = std::string (40, '\xf6');

    for (const auto& text :
         { "<?xm\xff\xff\xff\x86l versi" + leads + R"(on="1.0" encoding="UTF-8"?> <parameters e)",
           std::string (R"(<?xml version="1.0" encoding="UTF-8"?> <parameters a=")") + "\xf0\x9f" })
    {
        auto processor = harness::makeProcessor();
        harness::set (*processor, "feedback", 0.5f);
        const auto before = save (*processor);

        const auto block = blockWithText (text);
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
        EXPECT_EQ (save (*processor), before);
    }
}

// Overlong forms, surrogates and code points past U+10FFFF are not UTF-8 either; JUCE lets them
// through, and a state restored from them is not one the next save can give back.
TEST (HostileState, TextWithMalformedSequencesIsRefusedAndRealUtf8IsKept)
{
    const auto document = [] (const std::string& text)
    {
        return R"(<?xml version="1.0" encoding="UTF-8"?> <parameters><PARAM id="level" value="0.5"/><note a=")" +
               text + R"("/></parameters>)";
    };

    struct Case
    {
        const char* what;
        std::string text;
        bool accepted;
    };

    const Case cases[] = {
        { "overlong two-byte form", "PAR\xc1\xb2", false },
        { "overlong three-byte form", "PAR\xe0\x81\xb2", false },
        { "overlong four-byte form", "PAR\xf0\x80\x81\xb2", false },
        { "surrogate", "PAR\xed\xa0\x80", false },
        { "past U+10FFFF", "PAR\xf4\x90\x80\x80", false },
        { "a lone continuation byte", "PAR\x80", false },
        { "two-byte letter", "PAR\xc3\xa9", true },
        { "three-byte letter", "PAR\xe2\x82\xac", true },
        { "four-byte symbol", "PAR\xf0\x9f\x8e\xb8", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto processor = harness::makeProcessor();
        harness::set (*processor, "level", 0.25f);
        const auto before = save (*processor);

        const auto block = blockWithText (document (c.text));
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        if (!c.accepted)
        {
            EXPECT_EQ (save (*processor), before);
            continue;
        }

        EXPECT_EQ (harness::get (*processor, "level"), 0.5f);

        // What was accepted comes back unchanged from the next save and restore.
        const auto saved = save (*processor);
        auto again = harness::makeProcessor();
        again->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (save (*again), saved);
    }
}

// JUCE's parser never returns from a processing instruction followed by text inside an element;
// a saved state has no processing instruction after its declaration, so such a block is refused.
TEST (HostileState, AProcessingInstructionInsideTheDocumentIsRefused)
{
    auto processor = harness::makeProcessor();
    harness::set (*processor, "feedback", 0.5f);
    const auto before = save (*processor);

    const auto block =
        blockWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <parameters><?x?>text</parameters>)");
    processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    EXPECT_EQ (save (*processor), before);
}
