#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../support/HostileBlocks.h"
#include "../support/ProcessorHarness.h"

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

// A damaged or foreign project file: a block beyond what a saved state can hold is refused and
// leaves everything as it was, down to the next save; one within those bounds is taken.
TEST (HostileState, ABlockBeyondTheBoundsOfASavedStateChangesNothing)
{
    for (const auto& block : hostile::blocks())
    {
        SCOPED_TRACE (block.name);
        auto processor = harness::makeProcessor();
        harness::set (*processor, "level", 0.25f);
        processor->setEditorSize ({ 600, 600 });
        const auto before = save (*processor);

        processor->setStateInformation (block.bytes.data(), static_cast<int> (block.bytes.size()));

        if (!block.accepted)
        {
            EXPECT_EQ (save (*processor), before);
            EXPECT_EQ (harness::get (*processor, "level"), 0.25f);
            EXPECT_EQ (processor->getEditorSize().width, 600);
            continue;
        }

        EXPECT_EQ (harness::get (*processor, "level"), hostile::acceptedLevel);
        EXPECT_EQ (processor->getEditorSize().width, hostile::acceptedSize);
        EXPECT_EQ (processor->getEditorSize().height, hostile::acceptedSize);

        const auto saved = save (*processor);
        auto again = harness::makeProcessor();
        again->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (save (*again), saved);
    }
}

// Whatever a restore takes, the block it saves afterwards is one the next restore takes, to the
// byte: JUCE writes quotes, '>' and characters beyond ASCII as references, keeps a binary
// attribute with no '.' as text, and the save adds the window size, the settings and the
// parameters a block lacks.
TEST (HostileState, EveryBlockARestoreTakesSavesABlockTheNextRestoreTakes)
{
    auto blocks = hostile::blocks();
    const auto foreign = [&blocks] (const std::string& name, const std::string& text) {
        blocks.push_back ({ name, hostile::blockOf (text), false });
    };

    foreign ("a root alone", hostile::declaration + "<foo/>");
    foreign ("values JUCE writes as references",
             hostile::document (" a='\"&gt;' b=\"\xc3\xa9\xf0\x9f\x8e\xb8\" c=\"&#9;&#10;\"", ""));
    foreign ("the parameters on elements of another name, twice",
             hostile::declaration + R"(<parameters><x id="level" value="0.5"/><y id="level"/></parameters>)");
    foreign ("binary data on a parameter's value",
             hostile::declaration + R"(<parameters><PARAM id="level" base64:value="4.AAAA"/></parameters>)");

    for (const auto& block : blocks)
    {
        SCOPED_TRACE (block.name);
        auto processor = harness::makeProcessor();
        processor->setStateInformation (block.bytes.data(), static_cast<int> (block.bytes.size()));
        const auto saved = save (*processor);

        auto again = harness::makeProcessor();
        again->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        EXPECT_EQ (save (*again), saved);
    }
}

// The text is the stored length's bytes even where the block goes on: a character cut short by
// that length is refused whatever follows it, and one that ends exactly there is whole.
TEST (HostileState, ACharacterCutShortByTheStoredLengthIsRefusedAndOneEndingThereIsTaken)
{
    const std::string document =
        R"(<?xml version="1.0" encoding="UTF-8"?> <parameters editorWidth="720" editorHeight="720"/>)";

    // The processor takes the text before the character as it does any block; only the cut decides.
    const auto blockOf = [&document] (const std::string& character, std::size_t kept, bool restAfter)
    {
        const auto text = document + character.substr (0, kept);
        juce::MemoryBlock block;
        juce::MemoryOutputStream out (block, false);
        out.writeInt (0x21324356);
        out.writeInt (static_cast<int> (text.size()));
        out.write (text.data(), text.size());

        if (restAfter)
            out.write (character.data() + kept, character.size() - kept);

        return block;
    };

    for (const std::string character : { "\xc3\xa9", "\xe2\x82\xac", "\xf0\x9f\x8e\xb8" })
    {
        for (std::size_t kept = 1; kept <= character.size(); ++kept)
        {
            for (const auto restAfter : { false, true })
            {
                const auto whole = kept == character.size();

                if (whole && restAfter)
                    continue;

                SCOPED_TRACE (std::to_string (character.size()) + "-byte character, " +
                              std::to_string (kept) + " kept" +
                              (restAfter ? ", the rest after the length" : ", nothing after"));
                auto processor = harness::makeProcessor();
                processor->setEditorSize ({ 600, processor->getEditorSize().height });

                const auto block = blockOf (character, kept, restAfter);
                processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

                EXPECT_EQ (processor->getEditorSize().width, whole ? 720 : 600);
            }
        }
    }
}

// JUCE's string pool, shared by every name in the process, hands out a pooled name for any name
// that decodes to the same characters, and its writer then writes the decoded length in raw
// bytes. A name spelt with an overlong sequence must therefore never get there, or a later
// block's proper spelling of it would be saved cut short, as bytes that are not UTF-8.
TEST (HostileState, ANameSpeltWithAnOverlongSequenceLeavesTheProperSpellingAsItIs)
{
    // A collection now holds off the next one, which could take the pooled name away, for 30 s.
    juce::StringPool::getGlobalPool().garbageCollect();

    auto processor = harness::makeProcessor();
    const std::string overlongS = "\xc1\xb3"; // 's' in two bytes

    for (const auto& name : { "PAR" + overlongS, std::string ("PARs") })
    {
        const auto block = blockWithText (R"(<?xml version="1.0" encoding="UTF-8"?> <parameters><)" + name +
                                          R"( note="1"/></parameters>)");
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));
    }

    const auto saved = save (*processor);
    const auto* text = static_cast<const char*> (saved.getData()) + 8;
    const auto length = static_cast<int> (saved.getSize()) - 9;
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (text, length));
    EXPECT_TRUE (juce::String::fromUTF8 (text, length).contains (R"(<PARs note="1"/>)"));
}
