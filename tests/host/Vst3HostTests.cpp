/*
 * Loads the built VST3 through JUCE's own hosting and checks from the host's side what the plug-in
 * publishes, how it loops its input, which MIDI drives it and how it takes a saved state. The
 * fixture gives each test a newly loaded plug-in, while tests that need particular settings, or a
 * clean start per case, load further instances and restore the settings before preparing them. The
 * looping tests feed seeded noise block by block, then silence, so that what is heard afterwards
 * can be compared sample for sample. The state test goes through two helpers, one wrapping raw
 * bytes in the host's format and one unwrapping the text the plug-in hands back.
 */
#include "../support/HostileBlocks.h"
#include "../support/MessageLoop.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
// Owns the format and one loaded but unprepared plug-in per test. A test that processes audio must
// call prepareToPlay itself, on this plug-in or on the instances it loads; releasing the fixture's
// own is left to TearDown.
class HostedVst3 : public testing::Test
{
protected:
    void SetUp() override
    {
        juce::String error;
        plugin = hosted::load (format, hosted::vst3Bundle(), error);
        // A fatal failure here makes GoogleTest skip the test body, so the tests can use the
        // plug-in without a null check.
        ASSERT_NE (plugin, nullptr) << error;
    }

    void TearDown() override
    {
        // TearDown runs even when SetUp failed, and the plug-in is null then.
        if (plugin != nullptr)
            plugin->releaseResources();
    }

    // Another instance, given the "settings" element if any, as a host restoring a project.
    std::unique_ptr<juce::AudioPluginInstance> loadWithSettings (const char* settings)
    {
        // Null settings leave the plug-in at its defaults. A failed load or restore is recorded as
        // a test failure and gives null, so callers assert on the result before using it.
        juce::String error;
        auto instance = hosted::load (format, hosted::vst3Bundle(), error);
        EXPECT_NE (instance, nullptr) << error;

        if (instance != nullptr && settings != nullptr && !hosted::restoreSettings (*instance, settings))
        {
            ADD_FAILURE() << "the settings could not be restored";
            return {};
        }

        return instance;
    }

    // Declared before the plug-in because members are destroyed in reverse order: the instance
    // goes first, while the format that made it still exists.
    juce::VST3PluginFormat format;
    std::unique_ptr<juce::AudioPluginInstance> plugin;
};

// JUCE's hosting keeps a VST3's component state base64-encoded in an XML document of its own.
juce::MemoryBlock hostStateWith (const std::vector<unsigned char>& componentState)
{
    // The element names must be the ones JUCE's hosting looks for on restore. The bytes go in
    // unchecked, so a malformed component state still reaches the plug-in inside a well-formed
    // host document.
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")
        ->addTextElement (
            juce::MemoryBlock (componentState.data(), componentState.size()).toBase64Encoding());

    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary (state, block);
    return block;
}

/** The plug-in's XML text, out of the component state the plug-in gave the host. */
juce::String savedText (juce::AudioPluginInstance& plugin)
{
    // Undoes both layers: the host's binary XML, then the base64 text of its IComponent element.
    // What is left is the plug-in's own block in JUCE's binary XML form, an eight-byte header
    // followed by UTF-8 text. Returns an empty string if a layer is absent or does not decode, or
    // if the block holds no byte beyond the header.
    juce::MemoryBlock host;
    plugin.getStateInformation (host);
    const auto xml =
        juce::AudioProcessor::getXmlFromBinary (host.getData(), static_cast<int> (host.getSize()));

    juce::MemoryBlock component;

    if (xml == nullptr || xml->getChildByName ("IComponent") == nullptr ||
        !component.fromBase64Encoding (xml->getChildByName ("IComponent")->getAllSubText()) ||
        component.getSize() < 9)
        return {};

    // The second four bytes of the header hold the text's length in bytes, little-endian, and the
    // text starts at byte 8.
    return juce::String::fromUTF8 (static_cast<const char*> (component.getData()) + 8,
                                   static_cast<int> (juce::ByteOrder::littleEndianInt (
                                       static_cast<const char*> (component.getData()) + 4)));
}

juce::AudioProcessor::BusesLayout layout (const juce::AudioChannelSet& in, const juce::AudioChannelSet& out)
{
    // One input and one output bus, the shape the layout test asks about.
    juce::AudioProcessor::BusesLayout l;
    l.inputBuses.add (in);
    l.outputBuses.add (out);
    return l;
}
} // namespace

TEST_F (HostedVst3, DescribesItselfAsFenwatersQuillmoorInstrument)
{
    const auto description = plugin->getPluginDescription();
    EXPECT_EQ (plugin->getName(), "Quillmoor");
    EXPECT_EQ (description.name, "Quillmoor");
    EXPECT_EQ (description.manufacturerName, "Fenwater");
    EXPECT_TRUE (description.isInstrument);
    EXPECT_TRUE (plugin->acceptsMidi());
    EXPECT_FALSE (plugin->producesMidi());
    // The instrument also has a stereo input, as it loops the sound that comes in.
    EXPECT_EQ (plugin->getTotalNumInputChannels(), 2);
    EXPECT_EQ (plugin->getTotalNumOutputChannels(), 2);
}

TEST_F (HostedVst3, PublishesItsParametersInOrder)
{
    const auto& names = hosted::parameterNames;
    // Normalised values from 0 to 1, in the order of the names. The 0.5 at index 14 is the middle
    // of three steps, 0, 0.5 and 1, which the text checks below show as "Normal".
    const std::vector<float> defaults{ 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 0, 0, 0, 0, 0.5f, 0, 0, 0, 0, 0 };
    const auto& parameters = plugin->getParameters();
    // Both lists are indexed together below, so a parameter added to one and not the other must
    // stop the test here.
    ASSERT_EQ (defaults.size(), static_cast<size_t> (names.size()));

    // The plug-in's own come first; after them only the host's bypass control and JUCE's
    // emulated MIDI controllers, which a host must not offer for automation.
    ASSERT_GE (parameters.size(), names.size());

    // Order counts as much as content: other tests reach record, mute and level by the indices 0,
    // 6 and 9.
    for (int i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (parameters[i]->getName (100), names[i]) << i;
        EXPECT_FLOAT_EQ (parameters[i]->getValue(), defaults[static_cast<size_t> (i)]) << names[i];
        EXPECT_TRUE (parameters[i]->isAutomatable()) << names[i];
    }

    auto controllers = 0;

    // Starts after the plug-in's own parameters. The bypass control is matched by pointer, so
    // neither its name nor its place among the rest matters.
    for (int i = names.size(); i < parameters.size(); ++i)
    {
        if (parameters[i] == plugin->getBypassParameter())
            continue;

        EXPECT_TRUE (parameters[i]->getName (100).startsWith ("MIDI CC ")) << parameters[i]->getName (100);
        EXPECT_FALSE (parameters[i]->isAutomatable()) << parameters[i]->getName (100);
        ++controllers;
    }

    // 128 controllers, channel pressure and pitch bend on each of the 16 channels.
    EXPECT_EQ (controllers, 16 * 130);

    // For the stepped parameters, 0 is the first choice and 1 the last, so the text at 1 also pins
    // which choice ends the list.
    EXPECT_EQ (parameters[10]->getNumSteps(), 2);
    EXPECT_EQ (parameters[11]->getNumSteps(), 3);
    EXPECT_EQ (parameters[11]->getText (1.0f, 100), "Gate");
    EXPECT_EQ (parameters[12]->getNumSteps(), 3);
    EXPECT_EQ (parameters[12]->getText (1.0f, 100), "Bar");
    EXPECT_EQ (parameters[13]->getNumSteps(), 2);
    EXPECT_EQ (parameters[13]->getText (0.0f, 100), "Off");
    EXPECT_EQ (parameters[13]->getText (1.0f, 100), "On");
    EXPECT_EQ (parameters[14]->getNumSteps(), 3);
    EXPECT_EQ (parameters[14]->getText (0.0f, 100), "Half");
    EXPECT_EQ (parameters[14]->getText (0.5f, 100), "Normal");
    EXPECT_EQ (parameters[14]->getText (1.0f, 100), "Double");
    EXPECT_EQ (parameters[18]->getNumSteps(), 8);
    EXPECT_EQ (parameters[18]->getText (1.0f, 100), "16 Bars");
}

TEST_F (HostedVst3, OffersOnlyMatchingMonoOrStereoLayouts)
{
    const auto mono = juce::AudioChannelSet::mono();
    const auto stereo = juce::AudioChannelSet::stereo();

    // The channel counts must agree as well as be supported: mono to stereo fails although each
    // side is accepted in a matching pair.
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (mono, mono)));
    EXPECT_TRUE (plugin->checkBusesLayoutSupported (layout (stereo, stereo)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (mono, stereo)));
    EXPECT_FALSE (plugin->checkBusesLayoutSupported (layout (stereo, mono)));
}

// One way of working the record control. The callback is given both the instance and the block's
// MIDI, and uses whichever its route needs; it must run before processBlock for that same block.
struct LoopScenario
{
    const char* name;
    // Presses or releases record before the given block, as a host would.
    std::function<void (juce::AudioPluginInstance&, juce::MidiBuffer&, bool pressed)> setRecord;
    // The plug-in's "settings" element, restored before it plays; none keeps the defaults.
    const char* settings = nullptr;
};

// Each entry must yield the same loop. The callback is not told which press it is, so press and
// close fall at the same offset in their blocks, and the distance between them stays a whole
// number of blocks.
const std::vector<LoopScenario> loopScenarios{
    { "parameter automation",
      [] (juce::AudioPluginInstance& plugin, juce::MidiBuffer&, bool pressed)
      {
          // Reaches the plug-in at the start of the next block.
          plugin.getParameters()[0]->setValue (pressed ? 1.0f : 0.0f);
      } },
    { "MIDI note 60 on channel 7",
      [] (juce::AudioPluginInstance&, juce::MidiBuffer& midi, bool pressed)
      {
          // Placed inside the block instead of at its start. Both presses are at sample 100, so
          // the loop is still eight blocks long.
          midi.addEvent (pressed ? juce::MidiMessage::noteOn (7, 60, juce::uint8{ 90 })
                                 : juce::MidiMessage::noteOff (7, 60),
                         100);
      } },
    // VST3 carries controllers only through JUCE's emulated parameters, which the host finds
    // through the plug-in's MIDI mapping.
    { "MIDI controller 64 on channel 3, bound to record and listened to on that channel",
      [] (juce::AudioPluginInstance&, juce::MidiBuffer& midi, bool pressed)
      { midi.addEvent (juce::MidiMessage::controllerEvent (3, 64, pressed ? 127 : 0), 100); },
      R"(<settings recordMidiCc="64" midiChannel="3"/>)" },
    { "MIDI note 70 bound to record",
      [] (juce::AudioPluginInstance&, juce::MidiBuffer& midi, bool pressed)
      {
          midi.addEvent (pressed ? juce::MidiMessage::noteOn (1, 70, juce::uint8{ 90 })
                                 : juce::MidiMessage::noteOff (1, 70),
                         100);
      },
      R"(<settings recordMidiNote="70"/>)" },
};

TEST_F (HostedVst3, ARecordPressAndASecondPressLoopTheInputSampleExactly)
{
    // Record on block 4, close on block 12, then silence in.
    constexpr int pressBlock = 4;
    constexpr int closeBlock = 12;
    constexpr int loopLength = (closeBlock - pressBlock) * hosted::blockSize;
    // Twelve blocks up to the close plus three passes of eight make 36, just enough output for the
    // three passes compared at the end.
    constexpr int totalBlocks = closeBlock + 3 * (closeBlock - pressBlock);
    // Skipped at the start of every pass. It also leaves room for the MIDI entries' offset: 100 +
    // 120 = 220, still below 240.
    constexpr int fade = 2 * 120; // twice the 2.5 ms crossfade at 48 kHz

    for (const auto& scenario : loopScenarios)
    {
        SCOPED_TRACE (scenario.name);
        auto instance = loadWithSettings (scenario.settings);
        ASSERT_NE (instance, nullptr);

        instance->prepareToPlay (hosted::sampleRate, hosted::blockSize);
        // A fixed seed, made anew for each scenario, gives them all the same noise and makes a
        // failure repeatable.
        juce::Random random (3);
        std::vector<std::vector<float>> input (2), output (2);

        for (int block = 0; block < totalBlocks; ++block)
        {
            juce::MidiBuffer midi;

            // Presses fall on blocks 4 and 12, releases on 5 and 13. The control has to be let go
            // in between for the second press to count as a new one.
            if (block == pressBlock || block == closeBlock)
                scenario.setRecord (*instance, midi, true);
            else if (block == pressBlock + 1 || block == closeBlock + 1)
                scenario.setRecord (*instance, midi, false);

            juce::AudioBuffer<float> buffer (2, hosted::blockSize);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < hosted::blockSize; ++i)
                {
                    // The channels get different noise, so swapped or summed channels would fail
                    // the comparison. From the closing block on the input is zero, leaving the
                    // loop as the only sound expected.
                    const auto x = block < closeBlock ? random.nextFloat() - 0.5f : 0.0f;
                    buffer.setSample (c, i, x);
                    // Kept separately because processBlock overwrites the buffer with the output.
                    input[static_cast<size_t> (c)].push_back (x);
                }

            instance->processBlock (buffer, midi);

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < hosted::blockSize; ++i)
                    output[static_cast<size_t> (c)].push_back (buffer.getSample (c, i));
        }

        instance->releaseResources();

        for (size_t c = 0; c < 2; ++c)
        {
            SCOPED_TRACE (c);
            // Both are iterators to the first sample of a block: recorded to the input at the
            // press, looped to the output at the close. Index i in one therefore matches index i
            // in the other, plus a whole loop length per pass.
            const auto recorded = input[c].begin() + pressBlock * hosted::blockSize;
            const auto looped = output[c].begin() + closeBlock * hosted::blockSize;

            // While recording, "Mix" passes the input through.
            for (int i = 0; i < loopLength; ++i)
                ASSERT_EQ (output[c][static_cast<size_t> (pressBlock * hosted::blockSize + i)], recorded[i])
                    << i;

            // Every pass repeats the recording exactly, apart from the seam's crossfade.
            for (int pass = 0; pass < 3; ++pass)
                for (int i = fade; i < loopLength; ++i)
                    ASSERT_EQ (looped[pass * loopLength + i], recorded[i])
                        << "pass " << pass << " sample " << i;
        }
    }
}

TEST_F (HostedVst3, TheMuteNoteReachesTheHostsMuteParameter)
{
    // The mute has to travel from a note in the audio block to the parameter the host holds, so
    // processing alone is not enough for the final check.
    plugin->prepareToPlay (hosted::sampleRate, hosted::blockSize);
    auto* mute = plugin->getParameters()[6];
    ASSERT_EQ (mute->getValue(), 0.0f);

    juce::AudioBuffer<float> buffer (2, hosted::blockSize);
    buffer.clear();
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 66, juce::uint8{ 100 }), 0);
    plugin->processBlock (buffer, midi);

    // The plug-in passes the value on from its message thread; give the loop time to run.
    testsupport::runMessagesFor (500);

    EXPECT_EQ (mute->getValue(), 1.0f);
}

// A project file from anywhere, through the built plug-in as a host restores it: a block beyond
// what a saved state can hold changes nothing, one within the bounds is taken.
TEST_F (HostedVst3, AHostileStateBlockChangesNothingAndOneWithinTheBoundsIsTaken)
{
    const auto known =
        hostile::blockOf (hostile::declaration + R"(<parameters editorWidth="600" editorHeight="600">)"
                                                 R"(<PARAM id="level" value="0.25"/></parameters>)");
    // The level's default is 1, so a block that reset the plug-in, instead of leaving it alone,
    // would show against the known 0.25.
    auto* level = plugin->getParameters()[9];

    for (const auto& block : hostile::blocks())
    {
        // The wrapper would take the end of such a block for its own section (see the table).
        if (hostile::endsWithJucePrivateDataMarker (block.bytes))
            continue;

        SCOPED_TRACE (block.name);
        // Restored before every block, so that an accepted one cannot leave its values behind for
        // the next. The checks that follow prove this starting point was really reached.
        const auto knownState = hostStateWith (known);
        plugin->setStateInformation (knownState.getData(), static_cast<int> (knownState.getSize()));
        const auto before = savedText (*plugin);
        ASSERT_TRUE (before.contains (R"(editorWidth="600")")) << before;
        ASSERT_EQ (level->getValue(), 0.25f);

        // The variable does not hide the namespace of the same name: before "::" the language
        // looks up only namespaces and types, so hostile::acceptedLevel still works below.
        const auto hostile = hostStateWith (block.bytes);
        plugin->setStateInformation (hostile.getData(), static_cast<int> (hostile.getSize()));

        if (block.accepted)
        {
            EXPECT_EQ (level->getValue(), hostile::acceptedLevel);
            EXPECT_TRUE (savedText (*plugin).contains (R"(editorWidth="720" editorHeight="720")"));
        }
        else
        {
            // The level alone would miss a partial restore, so the whole saved text is compared
            // too, editor size included.
            EXPECT_EQ (level->getValue(), 0.25f);
            EXPECT_EQ (savedText (*plugin), before);
        }
    }
}

TEST_F (HostedVst3, MidiTheSettingsDoNotBindRecordsNothing)
{
    struct Case
    {
        const char* name;
        const char* settings;
        juce::MidiMessage press, release;
    };

    // Counterparts to the loop scenarios: controller 64 without a binding, note 60 after record
    // moved to note 70, and the bound controller 64 sent on channel 4 while the settings name
    // channel 3.
    const Case cases[] = {
        { "a controller by default", nullptr, juce::MidiMessage::controllerEvent (1, 64, 127),
          juce::MidiMessage::controllerEvent (1, 64, 0) },
        { "the default note once record has another", R"(<settings recordMidiNote="70"/>)",
          juce::MidiMessage::noteOn (1, 60, juce::uint8{ 90 }), juce::MidiMessage::noteOff (1, 60) },
        { "a controller on a channel not listened to", R"(<settings recordMidiCc="64" midiChannel="3"/>)",
          juce::MidiMessage::controllerEvent (4, 64, 127), juce::MidiMessage::controllerEvent (4, 64, 0) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto instance = loadWithSettings (c.settings);
        ASSERT_NE (instance, nullptr);

        instance->prepareToPlay (hosted::sampleRate, hosted::blockSize);
        juce::Random random (9);
        // The loudest sample of either channel from block 12 on, when the input is silent.
        auto heardAfterInput = 0.0f;

        // Noise with a press and a second press on it, then silence: a loop would be heard.
        for (int block = 0; block < 30; ++block)
        {
            juce::MidiBuffer midi;

            // Had these presses counted, blocks 4 to 9 would form a six-block loop, and the 18
            // silent blocks from 12 to 29 would hold three passes of it.
            if (block == 4 || block == 10)
                midi.addEvent (c.press, 0);
            else if (block == 5 || block == 11)
                midi.addEvent (c.release, 0);

            juce::AudioBuffer<float> buffer (2, hosted::blockSize);

            for (int ch = 0; ch < 2; ++ch)
                for (int i = 0; i < hosted::blockSize; ++i)
                    buffer.setSample (ch, i, block < 12 ? random.nextFloat() - 0.5f : 0.0f);

            instance->processBlock (buffer, midi);

            if (block >= 12)
                heardAfterInput = std::max (heardAfterInput, buffer.getMagnitude (0, hosted::blockSize));
        }

        instance->releaseResources();
        // Exactly zero, with no tolerance, so even a faint trace of recorded noise fails.
        EXPECT_EQ (heardAfterInput, 0.0f);
    }
}
