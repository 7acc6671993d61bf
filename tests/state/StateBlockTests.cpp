/*
 * Pins down the byte format in which a LooperAudioProcessor saves its state, and which saved
 * blocks it accepts, corrects or refuses. Blocks made by hand go through xmlRoot, which writes the
 * text, and blockWith, which frames it; restore hands them to a processor, save takes its state
 * back out as bytes, and textOf removes the frame again so that the XML can be searched. The tests
 * build their own processors and share only constants. Those constants spell out parameter IDs,
 * defaults and order, so a new parameter or a changed default has to be carried into them as well.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>

namespace
{
// The XML of a fresh processor's state, written out by hand.
const std::string freshXml = R"(<?xml version="1.0" encoding="UTF-8"?> )"
                             R"(<parameters editorWidth="480" editorHeight="480">)"
                             R"(<PARAM id="capture" value="0.0"/>)"
                             R"(<PARAM id="feedback" value="1.0"/>)"
                             R"(<PARAM id="insert" value="0.0"/>)"
                             R"(<PARAM id="level" value="1.0"/>)"
                             R"(<PARAM id="mixMode" value="0.0"/>)"
                             R"(<PARAM id="multiply" value="0.0"/>)"
                             R"(<PARAM id="mute" value="0.0"/>)"
                             R"(<PARAM id="overdub" value="0.0"/>)"
                             R"(<PARAM id="quantize" value="0.0"/>)"
                             R"(<PARAM id="record" value="0.0"/>)"
                             R"(<PARAM id="recordLength" value="0.0"/>)"
                             R"(<PARAM id="redo" value="0.0"/>)"
                             R"(<PARAM id="replace" value="0.0"/>)"
                             R"(<PARAM id="reset" value="0.0"/>)"
                             R"(<PARAM id="retrig" value="0.0"/>)"
                             R"(<PARAM id="reverse" value="0.0"/>)"
                             R"(<PARAM id="speed" value="1.0"/>)"
                             R"(<PARAM id="substitute" value="0.0"/>)"
                             R"(<PARAM id="triggerMode" value="0.0"/>)"
                             R"(<PARAM id="undo" value="0.0"/>)"
                             R"(<settings/>)"
                             R"(</parameters>)";

// The bytes are copied, so the result outlives the block, and two saved states can be compared by
// content with EXPECT_EQ.
std::vector<unsigned char> bytesOf (const juce::MemoryBlock& block)
{
    const auto* data = static_cast<const unsigned char*> (block.getData());
    return { data, data + block.getSize() };
}

std::vector<unsigned char> save (LooperAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return bytesOf (block);
}

// The host interface takes the size as an int, hence the cast. An empty vector arrives as size 0,
// with a pointer that may be null.
void restore (LooperAudioProcessor& processor, const std::vector<unsigned char>& block)
{
    processor.setStateInformation (block.data(), static_cast<int> (block.size()));
}

// A block in the saved format around the given text, with its length field as given.
std::vector<unsigned char> blockWith (const std::string& text, std::int64_t lengthField)
{
    std::vector<unsigned char> block{ 'V', 'C', '2', '!' };
    // Only the low 32 bits are kept, so a field of -5 becomes 0xfffffffb, which reads as -5 again
    // when taken as a signed number.
    const auto length = static_cast<std::uint32_t> (lengthField);

    // The low byte goes first: a length of 769, or 0x301, is written as 01 03 00 00.
    for (int shift = 0; shift < 32; shift += 8)
        block.push_back (static_cast<unsigned char> ((length >> shift) & 0xff));

    block.insert (block.end(), text.begin(), text.end());
    // The closing zero is not counted in the length field, so a block is 9 bytes longer than its
    // text: 4 of magic, 4 of length and this one.
    block.push_back (0);
    return block;
}

std::vector<unsigned char> blockWith (const std::string& text)
{
    return blockWith (text, static_cast<std::int64_t> (text.size()));
}

// Drops the 8 header bytes and the closing zero. The block must hold at least those 9 bytes, or
// the range would run backwards. The length field is not consulted, so this fits only blocks whose
// text fills them exactly.
std::string textOf (const std::vector<unsigned char>& block)
{
    return { block.begin() + 8, block.end() - 1 };
}

// Repeats the declaration and the space after it just as a save writes them, so that texts built
// here can be compared with saved ones. The attributes are pasted in as they stand, quotes
// included.
std::string xmlRoot (const std::string& attributes, const std::string& children = "")
{
    return R"(<?xml version="1.0" encoding="UTF-8"?> <parameters )" + attributes + ">" + children +
           "</parameters>";
}

// Moves every parameter and the window size away from its default.
void changeEverything (LooperAudioProcessor& processor)
{
    // The round trip restores into a processor that starts at the defaults, so a parameter missing
    // from this list would compare equal there even if the restore had dropped it.
    const std::vector<std::pair<const char*, float>> values{
        { "record", 0.25f },     { "overdub", 0.5f }, { "multiply", 0.75f },    { "retrig", 0.125f },
        { "undo", 0.375f },      { "redo", 0.625f },  { "mute", 1.0f },         { "reset", 0.875f },
        { "feedback", 0.3f },    { "level", 0.6f },   { "triggerMode", 1.0f },  { "mixMode", 2.0f },
        { "quantize", 2.0f },    { "reverse", 1.0f }, { "speed", 2.0f },        { "replace", 0.4f },
        { "substitute", 0.55f }, { "insert", 0.45f }, { "recordLength", 4.0f }, { "capture", 0.5f },
    };

    for (const auto& [id, value] : values)
        harness::set (processor, id, value);

    // Width and height differ from each other as well as from 480, so a mix-up of the two would
    // show.
    processor.setEditorSize ({ 600, 720 });
}
} // namespace

TEST (SavedState, AFreshProcessorSavesExactlyTheseBytes)
{
    LooperAudioProcessor processor;

    // The magic "VC2!" and then the text length, low byte first: 0x01 + 0x03 * 256 = 769.
    std::vector<unsigned char> expected{ 0x56, 0x43, 0x32, 0x21, 0x01, 0x03, 0x00, 0x00 };
    // Ties the length bytes written above to the text. After an edit of freshXml both must be
    // changed, and the test stops here until they agree.
    ASSERT_EQ (freshXml.size(), 0x301u);
    expected.insert (expected.end(), freshXml.begin(), freshXml.end());
    expected.push_back (0x00);

    EXPECT_EQ (save (processor), expected);
}

TEST (SavedState, SavingTwiceGivesIdenticalBlocksAndLeavesTheLiveTreeAlone)
{
    LooperAudioProcessor processor;
    const auto first = save (processor);
    EXPECT_EQ (save (processor), first);

    // The window size belongs to the saved text only: saving must not leave it behind as
    // properties of the tree that the parameters live in.
    EXPECT_FALSE (processor.parameterState().state.hasProperty ("editorWidth"));
    EXPECT_FALSE (processor.parameterState().state.hasProperty ("editorHeight"));

    // Only the width moves, so the height read back from the processor has to stay at 480 in the
    // text below.
    processor.setEditorSize ({ 700, processor.getEditorSize().height });
    const auto text = textOf (save (processor));
    EXPECT_NE (text.find (R"(<parameters editorWidth="700" editorHeight="480">)"), std::string::npos);
    // Searches on from just behind the first match, so a second attribute of that name would be
    // found. The check before it is needed too: with no match at all, npos + 1 wraps to 0 and this
    // one would still hold.
    EXPECT_EQ (text.find ("editorWidth", text.find ("editorWidth") + 1), std::string::npos);
}

TEST (SavedState, RoundTripRestoresEveryParameterAndTheWindowSize)
{
    LooperAudioProcessor source;
    changeEverything (source);
    const auto block = save (source);

    LooperAudioProcessor target;
    restore (target, block);

    // Runs over the processor's own parameter list instead of a list of IDs, so a parameter added
    // later is compared without a change here.
    for (auto* parameter : source.getParameters())
    {
        const auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        const auto id = ranged->getParameterID();
        // This is the value in the parameter's own range, such as 2 for "speed"; the check after
        // it compares the normalised value from 0 to 1 that a host sees. Both are compared
        // exactly, so values like 0.3f must survive being written as decimal text.
        EXPECT_EQ (target.parameterState().getRawParameterValue (id)->load(),
                   source.parameterState().getRawParameterValue (id)->load())
            << id;
        EXPECT_EQ (target.parameterState().getParameter (id)->getValue(), parameter->getValue()) << id;
    }

    EXPECT_EQ (target.getEditorSize().width, 600);
    EXPECT_EQ (target.getEditorSize().height, 720);
    // Comparing whole blocks also covers the order of the elements and the way numbers are
    // written, which the checks by parameter don't see.
    EXPECT_EQ (save (target), block);
}

namespace
{
// One row for the parameterized test below: a saved text and what a restore followed by a save
// must make of it.
struct OlderBlock
{
    // Becomes the last part of the test's name, so GoogleTest needs it to be unique and made of
    // letters, digits and underscores only.
    const char* name;
    // The XML alone; the test puts the header and the closing zero around it.
    std::string text;
    std::vector<const char*> missing; // the parameters added since, in the order a save adds them (by ID)
    float quantize;                   // as the block restores it
};

// Blocks saved by earlier versions: every value moved, and no element for what came later.
const std::string twelveParameters =
    R"(<PARAM id="feedback" value="0.5"/><PARAM id="level" value="0.25"/><PARAM id="mixMode" value="2.0"/>)"
    R"(<PARAM id="multiply" value="0.0"/><PARAM id="mute" value="1.0"/><PARAM id="overdub" value="0.0"/>)"
    R"(<PARAM id="record" value="0.0"/><PARAM id="redo" value="0.0"/><PARAM id="reset" value="0.0"/>)"
    R"(<PARAM id="retrig" value="0.0"/><PARAM id="triggerMode" value="1.0"/><PARAM id="undo" value="0.0"/>)";

// Present and missing parameters add up to 20 in each row: 12 + 8, 13 + 7, 14 + 6, 16 + 4 and 17 +
// 3. A new parameter therefore has to join the missing list of each row, at its alphabetical
// place. The rows use twelveParameters while they are being initialised, so that string must stay
// defined above them.
const std::vector<OlderBlock> olderBlocks{
    { "BeforeQuantize",
      R"(<?xml version="1.0" encoding="UTF-8"?> <parameters editorWidth="600" editorHeight="720">)" +
          twelveParameters + R"(<settings/></parameters>)",
      { "capture", "insert", "quantize", "recordLength", "replace", "reverse", "speed", "substitute" },
      0.0f },
    { "BeforeReverse",
      R"(<?xml version="1.0" encoding="UTF-8"?> <parameters editorWidth="600" editorHeight="720">)" +
          twelveParameters + R"(<PARAM id="quantize" value="2.0"/><settings/></parameters>)",
      { "capture", "insert", "recordLength", "replace", "reverse", "speed", "substitute" },
      2.0f },
    { "BeforeRecordLength",
      R"(<?xml version="1.0" encoding="UTF-8"?> <parameters editorWidth="600" editorHeight="720">)" +
          twelveParameters +
          R"(<PARAM id="quantize" value="2.0"/><PARAM id="reverse" value="0.0"/><settings/></parameters>)",
      { "capture", "insert", "recordLength", "replace", "speed", "substitute" },
      2.0f },
    { "BeforeSpeed",
      R"(<?xml version="1.0" encoding="UTF-8"?> <parameters editorWidth="600" editorHeight="720">)" +
          twelveParameters + R"(<PARAM id="capture" value="0.0"/><PARAM id="quantize" value="1.0"/>)" +
          R"(<PARAM id="recordLength" value="0.0"/><PARAM id="reverse" value="0.0"/><settings/></parameters>)",
      { "insert", "replace", "speed", "substitute" },
      1.0f },
    { "BeforeReplace",
      R"(<?xml version="1.0" encoding="UTF-8"?> <parameters editorWidth="600" editorHeight="720">)" +
          twelveParameters + R"(<PARAM id="capture" value="0.0"/><PARAM id="quantize" value="1.0"/>)" +
          R"(<PARAM id="recordLength" value="0.0"/><PARAM id="reverse" value="0.0"/>)" +
          R"(<PARAM id="speed" value="1.0"/><settings/></parameters>)",
      { "insert", "replace", "substitute" },
      1.0f },
};

// Needs no set-up of its own; it only gives the test below its OlderBlock through GetParam.
class SavedStateOfAnEarlierVersion : public ::testing::TestWithParam<OlderBlock>
{
};
} // namespace

TEST_P (SavedStateOfAnEarlierVersion, RestoresWithTheLaterParametersAtTheirDefaults)
{
    const auto& older = GetParam();
    const auto old = blockWith (older.text);

    LooperAudioProcessor processor;
    // The later parameters are moved off their defaults first, otherwise a restore that ignored
    // them would pass. With quantize at 1, the first row must bring it down to 0 for want of an
    // element, and the next two must raise it to 2.
    harness::set (processor, "quantize", 1.0f);
    harness::set (processor, "reverse", 1.0f);

    for (const auto* id : { "replace", "substitute", "insert" })
        harness::set (processor, id, 1.0f);

    // The default speed is 1, not 0, so this one shows that a missing element brings the
    // parameter's own default and not just zero.
    harness::set (processor, "speed", 0.0f);
    harness::set (processor, "recordLength", 5.0f);
    harness::set (processor, "capture", 1.0f);
    restore (processor, old);

    EXPECT_EQ (harness::get (processor, "reverse"), 0.0f);

    for (const auto* id : { "replace", "substitute", "insert" })
        EXPECT_EQ (harness::get (processor, id), 0.0f) << id;

    EXPECT_EQ (harness::get (processor, "speed"), 1.0f); // "Normal"
    EXPECT_EQ (harness::get (processor, "recordLength"), 0.0f);
    EXPECT_EQ (harness::get (processor, "capture"), 0.0f);
    EXPECT_EQ (harness::get (processor, "quantize"), older.quantize);
    // From here on the values come from the block itself: resetting the later parameters must not
    // disturb those the block does carry.
    EXPECT_EQ (harness::get (processor, "triggerMode"), 1.0f);
    EXPECT_EQ (harness::get (processor, "mixMode"), 2.0f);
    EXPECT_EQ (harness::get (processor, "feedback"), 0.5f);
    EXPECT_EQ (processor.getEditorSize().width, 600);

    // Saved again, it is the old block with one more "PARAM" element for each parameter added
    // since, which the framework adds after the children the block brought.
    auto expected = textOf (old);

    for (const auto* id : older.missing)
    {
        const auto defaultValue = harness::defaultOf (id);
        // Searching for the closing tag anew each time puts an element behind those inserted
        // before it, so they end up in the order of the missing list, after the settings element:
        // <settings/><PARAM id="capture" value="0.0"/> and so on. One decimal is enough, as the
        // defaults are written like 0.0 and 1.0.
        expected.insert (expected.rfind ("</parameters>"),
                         R"(<PARAM id=")" + std::string (id) + R"(" value=")" +
                             juce::String (defaultValue, 1).toStdString() + R"("/>)");
    }

    EXPECT_EQ (textOf (save (processor)), expected);
}

// The generator names the instances after their rows, such as Blocks/SavedStateOfAnEarlierVersion
// with the suffix BeforeQuantize, where GoogleTest would otherwise number them.
INSTANTIATE_TEST_SUITE_P (Blocks, SavedStateOfAnEarlierVersion, ::testing::ValuesIn (olderBlocks),
                          [] (const auto& testCase) { return std::string (testCase.param.name); });

TEST (SavedState, MalformedBlocksChangeNothing)
{
    // Its size of 900 and feedback of 0 differ from what changeEverything sets, 600 by 720 and
    // 0.3, so even a partly applied block would show.
    const auto valid = blockWith (
        xmlRoot (R"(editorWidth="900" editorHeight="900")", R"(<PARAM id="feedback" value="0.0"/>)"));
    auto wrongMagic = valid;
    // Index 3 is the "!" that ends the magic.
    wrongMagic[3] = '?';
    auto textStartingWithZero = valid;
    // Index 8 is the first byte of the text, straight after the header. The length field still
    // gives the full length.
    textStartingWithZero[8] = 0;

    // The header-only case keeps a length field that promises a text which doesn't follow. In the
    // case cut short, the text is 82 bytes long but the field says 60, which ends it inside the
    // attribute name, after "editorWid".
    const std::vector<std::pair<const char*, std::vector<unsigned char>>> cases{
        { "empty", {} },
        { "one byte", { 'V' } },
        { "eight bytes: header only", { valid.begin(), valid.begin() + 8 } },
        { "wrong magic number", wrongMagic },
        { "zero length field", blockWith (xmlRoot (R"(editorWidth="900")"), 0) },
        { "negative length field", blockWith (xmlRoot (R"(editorWidth="900")"), -5) },
        { "text is not XML", blockWith ("editorWidth=900 feedback=0") },
        { "XML cut short", blockWith (xmlRoot (R"(editorWidth="900")"), 60) },
        { "text starts with a zero byte", textStartingWithZero },
        { "only an XML declaration", blockWith (R"(<?xml version="1.0" encoding="UTF-8"?> )") },
    };

    for (const auto& [name, block] : cases)
    {
        SCOPED_TRACE (name);
        // A new processor for each case, so that one case can't leave behind a state that hides or
        // causes a failure in the next.
        LooperAudioProcessor processor;
        changeEverything (processor);
        const auto before = save (processor);

        restore (processor, block);

        // Comparing the whole saved block catches a change in any parameter or setting; the checks
        // after it name the likeliest ones for a clearer failure message.
        EXPECT_EQ (save (processor), before);
        EXPECT_EQ (processor.getEditorSize().width, 600);
        EXPECT_EQ (processor.getEditorSize().height, 720);
        EXPECT_EQ (harness::get (processor, "feedback"), 0.3f);
    }

    // The same processor takes the valid block, so the cases above fail for their fault only.
    LooperAudioProcessor processor;
    restore (processor, valid);
    EXPECT_EQ (processor.getEditorSize().width, 900);
    EXPECT_EQ (harness::get (processor, "feedback"), 0.0f);
}

TEST (SavedState, AStoredLengthBeyondTheDataIsCutToTheData)
{
    const auto text = xmlRoot (R"(editorWidth="640" editorHeight="400")");
    // The field says 100000 while the block holds only the text, so the reader has to limit the
    // length to what was handed over.
    auto block = blockWith (text, 100000);
    block.pop_back(); // no trailing zero either

    LooperAudioProcessor processor;
    restore (processor, block);
    EXPECT_EQ (processor.getEditorSize().width, 640);
    EXPECT_EQ (processor.getEditorSize().height, 400);
}

TEST (SavedState, AWindowSizeNoWindowCanHaveKeepsThePreviousSize)
{
    struct SizeCase
    {
        const char* text;
        int expected; // -1: the previous size stays
    };

    // Accepted are plain decimal digits from 1 to 16384, both ends included. "0640" is 640, not
    // the octal 416. A sign, a space, a point or an exponent spoils the whole value: "480.5" must
    // not be read as 480 up to the point, nor "4e2" as 400. "99999999999" doesn't fit into 32
    // bits.
    const std::vector<SizeCase> cases{
        { "1", 1 },      { "16384", 16384 }, { "0640", 640 },       { "0", -1 },
        { "-480", -1 },  { "16385", -1 },    { "99999999999", -1 }, { "480.5", -1 },
        { "480.0", -1 }, { "4e2", -1 },      { "abc", -1 },         { "", -1 },
        { " 480", -1 },  { "+480", -1 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        LooperAudioProcessor processor;
        // A remembered size that is neither the default nor one of the expected values, so keeping
        // it can be told from resetting it.
        processor.setEditorSize ({ 600, 720 });

        const auto attribute = std::string (R"(")") + c.text + R"(")";
        restore (processor, blockWith (xmlRoot ("editorWidth=" + attribute + " editorHeight=" + attribute)));

        EXPECT_EQ (processor.getEditorSize().width, c.expected < 0 ? 600 : c.expected);
        EXPECT_EQ (processor.getEditorSize().height, c.expected < 0 ? 720 : c.expected);
    }
}

TEST (SavedState, AMissingWindowSizeLeavesTheRememberedOne)
{
    LooperAudioProcessor processor;
    processor.setEditorSize ({ 512, 384 });

    // Only the height is given. The two are judged separately: the height becomes 500 while the
    // width stays at 512.
    restore (processor, blockWith (xmlRoot (R"(editorHeight="500")", R"(<PARAM id="level" value="0.5"/>)")));

    EXPECT_EQ (processor.getEditorSize().width, 512);
    EXPECT_EQ (processor.getEditorSize().height, 500);
    EXPECT_EQ (harness::get (processor, "level"), 0.5f);
}

TEST (SavedState, AnyRootIsAcceptedAndBecomesTheState)
{
    LooperAudioProcessor processor;
    // Moved off its default of 1 so that the reset checked at the end can be seen.
    harness::set (processor, "feedback", 0.3f);
    restore (processor, blockWith (R"(<?xml version="1.0" encoding="UTF-8"?> <foo/>)"));

    const auto text = textOf (save (processor));
    // Searching backwards from position 0 can match only there, so a result of 0 means that the
    // text starts with this. The window size is written onto the foreign root like onto the usual
    // one.
    EXPECT_EQ (text.rfind (
                   R"(<?xml version="1.0" encoding="UTF-8"?> <foo editorWidth="480" editorHeight="480">)", 0),
               0u)
        << text;
    // A tree restored without a "settings" element gets an empty one, which the settings then
    // live in and are saved with.
    EXPECT_NE (text.find ("<settings/>"), std::string::npos);

    // The framework adds a child for each parameter the tree lacked and resets it to its default;
    // the settings element comes after them.
    EXPECT_NE (text.find (R"(<PARAM id="feedback")"), std::string::npos);
    // Counts the children of the live tree, so a parameter added twice or a second settings
    // element would show as well.
    EXPECT_EQ (processor.parameterState().state.getNumChildren(),
               static_cast<int> (quillmoor::numParameters) + 1);
    EXPECT_EQ (harness::get (processor, "feedback"), 1.0f);
}

TEST (SavedState, ARestoredSettingsElementIsKeptAndActs)
{
    const auto settings = R"(<settings recordMidiNote="70"/>)";
    const auto block = blockWith (xmlRoot (R"(editorWidth="480" editorHeight="480")", settings));

    LooperAudioProcessor processor;
    restore (processor, block);

    // Saving twice shows that the first save leaves the settings element in place for the next.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE (textOf (save (processor)).find (settings), std::string::npos);

    // Record answers to the restored 70, no longer to 60.
    processor.prepareToPlay (harness::sampleRate, 512);
    // Note 60 has to come first, while the loop is still empty: once 70 has started a recording,
    // the loop would no longer be empty and 60 would prove nothing.
    harness::processSample (processor, { harness::noteOn (60) });
    EXPECT_TRUE (ProcessorProbe (processor).engines()[0].empty);
    harness::processSample (processor, { harness::noteOn (70) });
    EXPECT_FALSE (ProcessorProbe (processor).engines()[0].empty);
    // Beyond the loop being non-empty, the operation now current must be a recording, so the note
    // has to have triggered Record and not some other function.
    EXPECT_EQ (ProcessorProbe (processor)
                   .engines()[0]
                   .operations[ProcessorProbe (processor).engines()[0].current]
                   .type,
               looper::Operation::Type::Record);
}

TEST (SavedState, RestoredPropertiesKeepTheirPlaceAndTheSizeTakesItsOwn)
{
    LooperAudioProcessor processor;
    // The size attributes stand in the opposite order to a normal save and between two unknown
    // ones, so both a reordering and a loss would show.
    restore (processor,
             blockWith (xmlRoot (R"(colour="blue" editorHeight="300" editorWidth="200" zone="7")")));
    processor.setEditorSize ({ 250, processor.getEditorSize().height });

    const auto text = textOf (save (processor));
    // The new width of 250 replaces 200 where it stood. Removing and adding the attribute again
    // would have put it behind zone.
    EXPECT_NE (text.find (R"(<parameters colour="blue" editorHeight="300" editorWidth="250" zone="7">)"),
               std::string::npos)
        << text;
}

TEST (SavedState, TheTimingSettingsAreKeptOnlyAwayFromTheirDefaultsAndComeBack)
{
    using quillmoor::TimingSetting;
    LooperAudioProcessor source;
    // With the settings at their defaults nothing is written, so the element stays bare.
    EXPECT_NE (textOf (save (source)).find ("<settings/>"), std::string::npos);

    // The order here is also the order of the attributes expected in the saved text. A latePressMs
    // of 0 is a real choice and must be written, because its default is 50.
    const std::pair<TimingSetting, int> values[] = { { TimingSetting::afterSetLength, 1 },
                                                     { TimingSetting::latePressMs, 0 },
                                                     { TimingSetting::captureSeconds, 16 },
                                                     { TimingSetting::recordThresholdDb, -48 } };

    for (const auto& [setting, value] : values)
        source.setTimingSetting (setting, value);

    harness::set (source, "recordLength", 5.0f);
    const auto block = save (source);
    EXPECT_NE (
        textOf (block).find (
            R"(<settings afterSetLength="1" latePressMs="0" captureSeconds="16" recordThresholdDb="-48"/>)"),
        std::string::npos);

    LooperAudioProcessor target;
    restore (target, block);

    for (const auto& [setting, value] : values)
        EXPECT_EQ (target.getTimingSetting (setting), value);

    EXPECT_EQ (harness::get (target, "recordLength"), 5.0f);
    EXPECT_EQ (save (target), block);

    // A value this version does not offer is read as the default, and kept as it came.
    const auto odd =
        blockWith (xmlRoot (R"(editorWidth="480" editorHeight="480")",
                            R"(<settings latePressMs="37" captureSeconds="x" afterSetLength="1"/>)"));
    // Restored over the values set above, so those must give way: the threshold, absent from this
    // block, goes from -48 back to 0.
    restore (target, odd);
    EXPECT_EQ (target.getTimingSetting (TimingSetting::latePressMs), 50);
    EXPECT_EQ (target.getTimingSetting (TimingSetting::captureSeconds), 4);
    // An odd value affects only its own setting; the valid one beside it still counts.
    EXPECT_EQ (target.getTimingSetting (TimingSetting::afterSetLength), 1);
    EXPECT_EQ (target.getTimingSetting (TimingSetting::recordThresholdDb), 0) << "absent: the default";
    // The text as it came survives a save, although the processor works with 50 and 4 in place of
    // 37 and "x".
    EXPECT_NE (textOf (save (target)).find (R"(latePressMs="37" captureSeconds="x")"), std::string::npos);
}

TEST (SavedState, ABlockSavedBeforeRecordLengthsRestoresFreeWithTheTimingSettingsAtTheirDefaults)
{
    // Saved by the thirteen-parameter processor: Quantize at the bar, no "recordLength" or
    // "capture" element, and none of the timing settings.
    const auto old = blockWith (
        R"(<?xml version="1.0" encoding="UTF-8"?> <parameters editorWidth="480" editorHeight="480">)"
        R"(<PARAM id="feedback" value="1.0"/><PARAM id="level" value="1.0"/><PARAM id="mixMode" value="0.0"/>)"
        R"(<PARAM id="multiply" value="0.0"/><PARAM id="mute" value="0.0"/><PARAM id="overdub" value="0.0"/>)"
        R"(<PARAM id="quantize" value="2.0"/><PARAM id="record" value="0.0"/><PARAM id="redo" value="0.0"/>)"
        R"(<PARAM id="reset" value="0.0"/><PARAM id="retrig" value="0.0"/><PARAM id="triggerMode" value="0.0"/>)"
        R"(<PARAM id="undo" value="0.0"/><settings keepLoop="0"/></parameters>)");

    LooperAudioProcessor processor;
    // This and the two timing settings are moved first, so that the defaults checked below can
    // come only from the restore.
    harness::set (processor, "recordLength", 7.0f);
    processor.setTimingSetting (quillmoor::TimingSetting::latePressMs, 150);
    processor.setTimingSetting (quillmoor::TimingSetting::recordThresholdDb, -24);
    restore (processor, old);

    EXPECT_EQ (harness::get (processor, "quantize"), 2.0f);
    EXPECT_EQ (harness::get (processor, "recordLength"), 0.0f);
    EXPECT_EQ (harness::get (processor, "capture"), 0.0f);
    // Late presses as every project has them now, the one saved before too.
    EXPECT_EQ (processor.getTimingSetting (quillmoor::TimingSetting::latePressMs), 50);
    EXPECT_EQ (processor.getTimingSetting (quillmoor::TimingSetting::recordThresholdDb), 0);
    // The block's settings element does carry keepLoop="0", which must act even though the timing
    // settings beside it are absent.
    EXPECT_EQ (processor.getKeepLoop(), quillmoor::KeepLoop::off);
}
