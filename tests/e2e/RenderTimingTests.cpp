// The renderer plays as a host does: notes on their own sample inside a block, blocks split where
// a parameter changes so that the change reaches a processor on the sample the script names (or,
// for one that takes changes on their samples, the change handed on that sample), and, with a
// song, the play head's position at every block's start.

#include "Render.h"

#include <gtest/gtest.h>

namespace
{
using quillmoor::render::parseScript;
using quillmoor::render::renderPerformance;
using quillmoor::render::Script;

// Logs what it sees at the start of every block and adds a parameter's value to the audio,
// so the output shows on which sample each change arrived.
class ProbeProcessor : public juce::AudioProcessor
{
public:
    // The order of the two addParameter calls sets the parameter indices: "record" is 0 and
    // "mixMode" is 1. OnTheirSamplesProbe logs those indices and a test compares them, so a new
    // parameter belongs after these.
    ProbeProcessor()
        : juce::AudioProcessor (BusesProperties()
                                    .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                    .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
        addParameter (record = new juce::AudioParameterFloat (juce::ParameterID{ "record", 0 }, "Record",
                                                              0.0f, 1.0f, 0.0f));
        addParameter (mixMode =
                          new juce::AudioParameterChoice (juce::ParameterID{ "mixMode", 0 }, "Mix Mode",
                                                          juce::StringArray{ "Mix", "Insert", "Gate" }, 0));
    }

    // One entry per processBlock call, holding the values as they stood before that block's audio
    // was touched.
    struct Block
    {
        juce::int64 start;
        int length;
        float record;
        int mixMode;
        // Each message is paired with its offset inside the block; adding start gives the sample
        // in the whole render.
        std::vector<std::pair<int, juce::MidiMessage>> midi;
        // Stays empty when there is no play head or the play head reports no position, which is
        // how a render without a song is recognised.
        std::optional<juce::AudioPlayHead::PositionInfo> position;
    };

    std::vector<Block> blocks;
    double preparedRate = 0.0;
    int preparedBlock = 0;

    const juce::String getName() const override { return "Probe"; }
    void prepareToPlay (double rate, int block) override
    {
        preparedRate = rate;
        preparedBlock = block;
    }
    void releaseResources() override {}

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        // position still holds this block's first sample here, since it only moves on once the
        // block is logged. Both parameters are read once, so one value stands for the whole block.
        Block block{ position, buffer.getNumSamples(), record->get(), mixMode->getIndex(), {}, {} };

        if (auto* head = getPlayHead())
            if (const auto info = head->getPosition())
                block.position = *info;

        // getMessage makes a MidiMessage of its own, so the log stays valid after the host reuses
        // the buffer.
        for (const auto metadata : midi)
            block.midi.emplace_back (metadata.samplePosition, metadata.getMessage());

        blocks.push_back (block);
        // Has to follow the logging above. Between blocks this is the start of the block to come,
        // which setParameterAt relies on to turn an offset into a sample of the render.
        position += buffer.getNumSamples();

        // The value is constant across the block, so a change can show in the output on sample
        // 1000 only if a block begins at 1000.
        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                buffer.setSample (channel, i, buffer.getSample (channel, i) + block.record);
    }

    // Accepts mono as well as the constructor's stereo, provided input and output match; the mono
    // test depends on this.
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainInputChannelSet() == layouts.getMainOutputChannelSet() &&
               layouts.getMainOutputChannelSet().size() <= 2;
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

protected:
    // Protected because OnTheirSamplesProbe reads it. prepareToPlay doesn't reset it, so a probe
    // serves one render and each render here gets a new one.
    juce::int64 position = 0; // where the next block starts

private:
    // Both pointers are owned by the AudioProcessor base once passed to addParameter, so they are
    // not deleted here.
    juce::AudioParameterFloat* record = nullptr;
    juce::AudioParameterChoice* mixMode = nullptr;
};

// One that takes a parameter's change on any sample of a block, as the CLAP does.
class OnTheirSamplesProbe final : public ProbeProcessor, public quillmoor::render::ChangesOnTheirSamples
{
public:
    // The sample is counted from the start of the render, the parameter is its index, and the
    // value is normalised to 0..1: "Gate", index 2 of 0..2, arrives as 1.0.
    struct Change
    {
        juce::int64 sample;
        int parameter;
        float value;

        // Lets EXPECT_EQ compare whole vectors of changes; the float comparison is exact.
        bool operator== (const Change& other) const
        {
            return sample == other.sample && parameter == other.parameter && value == other.value;
        }
    };

    std::vector<Change> changes;

    // Only logs the change and leaves the parameter alone, so block.record stays 0 unless the
    // renderer sets the parameter by another route. The sum is right only when the call comes
    // before the processBlock it belongs to: with 512-sample blocks, position 2048 and offset 52
    // give sample 2100.
    void setParameterAt (juce::AudioProcessorParameter& parameter, float value, int offset) override
    {
        changes.push_back ({ position + offset, parameter.getParameterIndex(), value });
    }
};

Script parse (const char* text)
{
    // EXPECT_TRUE doesn't end the function, so a script that fails to parse yields an empty Script
    // rather than a std::get that throws.
    auto parsed = parseScript (text, 48000.0);
    EXPECT_TRUE (std::holds_alternative<Script> (parsed));
    return std::holds_alternative<Script> (parsed) ? std::get<Script> (parsed) : Script{};
}

// Within a channel each sample differs from its neighbours, and channels lie 1.0 apart, so audio
// that is shifted or taken from the wrong channel doesn't match. Sample 1000 of channel 1 is about
// 1.1.
juce::AudioBuffer<float> ramp (int channels, int length)
{
    juce::AudioBuffer<float> buffer (channels, length);

    for (int channel = 0; channel < channels; ++channel)
        for (int i = 0; i < length; ++i)
            buffer.setSample (channel, i, static_cast<float> (i) * 1.0e-4f + static_cast<float> (channel));

    return buffer;
}

// The test parameter is the host's block size in samples.
class RenderTiming : public testing::TestWithParam<int>
{
};

TEST_P (RenderTiming, ParameterChangesLandOnTheirSample)
{
    const auto blockSize = GetParam();
    ProbeProcessor probe;
    // Press and release sit one sample apart, which forces a block of length 1 at sample 1000
    // whatever the block size.
    const auto script = parse ("1000smp press record\n1001smp release record\n3333smp press record\n");
    const auto input = ramp (2, 4000);
    // Asks for 5000 samples from 4000 of input, so the last 1000 hold only what the probe adds.
    const auto result = renderPerformance (probe, script, input, 5000, { 48000.0, blockSize, {} });

    ASSERT_FALSE (result.error.has_value());
    ASSERT_EQ (result.output.getNumSamples(), 5000);
    EXPECT_EQ (probe.preparedRate, 48000.0);
    EXPECT_EQ (probe.preparedBlock, blockSize);

    juce::int64 covered = 0;

    for (const auto& block : probe.blocks)
    {
        EXPECT_EQ (block.start, covered);
        // A split must not leave an empty block, nor may a block outgrow the size announced in
        // prepareToPlay.
        EXPECT_GE (block.length, 1);
        EXPECT_LE (block.length, blockSize);
        covered += block.length;
    }

    EXPECT_EQ (covered, 5000);

    // The probe added 1 wherever "record" was pressed; input past its end is silence.
    for (int i = 0; i < 5000; ++i)
    {
        const auto pressed = i == 1000 || i >= 3333;
        const auto dry = i < 4000 ? input.getSample (1, i) : 0.0f;
        // Exact equality holds because the expected value is made by the same float addition the
        // probe performs.
        ASSERT_EQ (result.output.getSample (1, i), dry + (pressed ? 1.0f : 0.0f)) << "sample " << i;
    }
}

TEST_P (RenderTiming, MidiArrivesOnItsOwnSampleAndChannelAndOnlyControllersSplitTheBlock)
{
    const auto blockSize = GetParam();
    ProbeProcessor probe;
    // The second note-on names no velocity and is expected with 100; events that name no channel
    // are expected on channel 1.
    const auto script = parse ("700smp note-on 60 64\n700smp note-on 64 ch 10\n1500smp cc 64 127 ch 2\n"
                               "1501smp cc 64 0\n2100smp note-off 60\n2100smp set mixMode Gate\n");
    const auto result = renderPerformance (probe, script, ramp (1, 3000), 3000, { 48000.0, blockSize, {} });
    ASSERT_FALSE (result.error.has_value());

    // Sample, channel, status nibble, number, velocity or value.
    using Seen = std::tuple<juce::int64, int, int, int, int>;
    std::vector<Seen> seen;

    for (const auto& block : probe.blocks)
    {
        // Blocks are whole, but for the parameter change at 2100 and the controllers at 1500 and
        // 1501, which come on a block's first sample as a VST3 host's parameters do.
        const auto splitAt = block.start == 2100 || block.start == 1500 || block.start == 1501;
        // After a split the blocks return to the grid: with size 64 the starts run 1472, 1500,
        // 1501, 1536. At size 1 every start passes.
        EXPECT_TRUE (block.start % blockSize == 0 || splitAt) << block.start;

        for (const auto& [offset, message] : block.midi)
        {
            if (message.isController())
            {
                // Notes, by contrast, may fall inside a block: with size 512 the pair at 700
                // arrives at offset 188 of the block starting at 512.
                EXPECT_EQ (offset, 0);
            }
        }

        for (const auto& [offset, message] : block.midi)
        {
            EXPECT_GE (offset, 0);
            EXPECT_LT (offset, block.length);
            const auto* bytes = message.getRawData();
            // The mask drops the channel from the status byte, as getChannel already gives it,
            // counted from 1. Each message in this script has three bytes, so reading bytes[2] is
            // in range.
            seen.emplace_back (block.start + offset, message.getChannel(), bytes[0] & 0xf0, bytes[1],
                               bytes[2]);
        }
    }

    // The vector comparison also fixes the order: two notes on one sample arrive in script order.
    const std::vector<Seen> expected{ { 700, 1, 0x90, 60, 64 },
                                      { 700, 10, 0x90, 64, 100 },
                                      { 1500, 2, 0xb0, 64, 127 },
                                      { 1501, 1, 0xb0, 64, 0 },
                                      { 2100, 1, 0x80, 60, 0 } };
    EXPECT_EQ (seen, expected);
}

TEST_P (RenderTiming, ASongsPlayHeadGivesThePositionAtEachBlocksFirstSample)
{
    const auto blockSize = GetParam();
    ProbeProcessor probe;
    const quillmoor::render::Song song{ 123.0, 6, 8 };
    // The press at 1000 adds a block start off the grid for sizes 64, 512 and 4096, so the play
    // head is checked after a split too.
    const auto result = renderPerformance (probe, parse ("1000smp press record\n"), ramp (2, 20), 50'000,
                                           { 44100.0, blockSize, song });
    ASSERT_FALSE (result.error.has_value());
    ASSERT_FALSE (probe.blocks.empty());

    for (const auto& block : probe.blocks)
    {
        ASSERT_TRUE (block.position.has_value()) << block.start;
        const auto& p = *block.position;
        // Samples to quarter notes: at sample 1000 this is 1000 * 123 / 2,646,000, about 0.046.
        // The render ends near 2.32 quarters, so the bar count, which starts from 0, is 0
        // throughout.
        const auto quarters = static_cast<double> (block.start) * 123.0 / (60.0 * 44100.0);
        EXPECT_TRUE (p.getIsPlaying());
        EXPECT_EQ (p.getBpm(), juce::makeOptional (123.0));
        EXPECT_EQ (p.getTimeInSamples(), juce::makeOptional (block.start));
        ASSERT_TRUE (p.getPpqPosition().hasValue());
        EXPECT_DOUBLE_EQ (*p.getPpqPosition(), quarters);
        ASSERT_TRUE (p.getTimeSignature().hasValue());
        EXPECT_EQ (p.getTimeSignature()->numerator, 6);
        EXPECT_EQ (p.getTimeSignature()->denominator, 8);
        // A bar of 6/8 is three quarters.
        EXPECT_EQ (p.getBarCount(),
                   juce::makeOptional (static_cast<juce::int64> (std::floor (quarters / 3.0))));
        EXPECT_EQ (p.getPpqPositionOfLastBarStart(), juce::makeOptional (std::floor (quarters / 3.0) * 3.0));
    }

    ProbeProcessor bare;
    ASSERT_FALSE (renderPerformance (bare, parse ("10smp press record\n"), ramp (2, 20), 100,
                                     { 44100.0, blockSize, {} })
                      .error.has_value());

    for (const auto& block : bare.blocks)
        EXPECT_FALSE (block.position.has_value()) << "no song, no play head";
}

TEST_P (RenderTiming, ATempoChangeOrALocateMovesTheSongFromItsSampleWhereABlockBegins)
{
    const auto blockSize = GetParam();

    for (const auto onTheirSamples : { false, true })
    {
        ProbeProcessor probe;
        OnTheirSamplesProbe probeOnTheirSamples;
        // Both probes are made anew on each pass, so the logs start empty, and the reference picks
        // which kind the renderer sees.
        auto& processor = onTheirSamples ? static_cast<ProbeProcessor&> (probeOnTheirSamples) : probe;
        // 120 BPM in 3/4 from the start; 90 BPM from sample 10,001; bar 5, beat 2 (12 + 1
        // quarters) on sample 20,003, at 90 BPM still.
        const quillmoor::render::Song song{ 120.0, 3, 4 };
        const auto result = renderPerformance (processor, parse ("10001smp tempo 90\n20003smp locate 5.2\n"),
                                               ramp (2, 20), 30'000, { 48000.0, blockSize, song });
        ASSERT_FALSE (result.error.has_value());

        // The tempo change alters only the slope, so the position runs on from about 0.417
        // quarters at 10,001. The locate is a jump, from about 0.73 to 13.
        const auto quarterAt = [] (juce::int64 sample)
        {
            if (sample < 10001)
                return static_cast<double> (sample) * 120.0 / (60.0 * 48000.0);

            if (sample < 20003)
                return 10001.0 * 120.0 / (60.0 * 48000.0) +
                       static_cast<double> (sample - 10001) * 90.0 / (60.0 * 48000.0);

            return 13.0 + static_cast<double> (sample - 20003) * 90.0 / (60.0 * 48000.0);
        };

        // 10,001 and 20,003 are not multiples of 64, 512 or 4096, so for those sizes a start there
        // can only come from a split.
        std::vector<juce::int64> starts;

        for (const auto& block : processor.blocks)
        {
            starts.push_back (block.start);
            ASSERT_TRUE (block.position.has_value());
            const auto& p = *block.position;
            EXPECT_EQ (p.getBpm(), juce::makeOptional (block.start < 10001 ? 120.0 : 90.0)) << block.start;
            ASSERT_TRUE (p.getPpqPosition().hasValue());
            EXPECT_NEAR (*p.getPpqPosition(), quarterAt (block.start), 1.0e-9) << block.start;
            // The small addition keeps a quotient that rounding left just under a whole bar from
            // being floored to the bar before. At 20,003, 13 / 3 floors to 4, so the bar starts at
            // quarter 12.
            EXPECT_EQ (p.getPpqPositionOfLastBarStart(),
                       juce::makeOptional (std::floor (quarterAt (block.start) / 3.0 + 1.0e-9) * 3.0));
        }

        // A block begins on each change, in every format.
        EXPECT_NE (std::find (starts.begin(), starts.end(), 10001), starts.end());
        EXPECT_NE (std::find (starts.begin(), starts.end(), 20003), starts.end());
    }

    // Without a song there is nothing to move: an error on the line.
    ProbeProcessor bare;
    const auto result = renderPerformance (bare, parse ("0 press record\n1 locate 2\n"), ramp (2, 20), 100000,
                                           { 48000.0, blockSize, {} });
    ASSERT_TRUE (result.error.has_value());
    EXPECT_EQ (result.error->line, 2);
    EXPECT_TRUE (result.error->message.contains ("needs a song to move (--tempo)"));
}

// Size 1 makes each sample a block, while 4096 exceeds several renders here, leaving splits as the
// only block boundaries. GoogleTest applies this to every TEST_P of the suite, including the one
// defined below.
INSTANTIATE_TEST_SUITE_P (BlockSizes, RenderTiming, testing::Values (1, 64, 512, 4096));

// A plug-in that takes changes on their samples gets each parameter's change there, the
// controllers as MIDI on theirs, and its blocks stay on the host's steady grid.
TEST_P (RenderTiming, AProcessorThatTakesChangesOnTheirSamplesGetsThemThereInWholeBlocks)
{
    const auto blockSize = GetParam();
    OnTheirSamplesProbe probe;
    const auto script = parse ("1000smp press record\n1001smp release record\n1500smp cc 64 127\n"
                               "2100smp set mixMode Gate\n2100smp note-off 60\n");
    const auto result = renderPerformance (probe, script, ramp (2, 3000), 3000, { 48000.0, blockSize, {} });
    ASSERT_FALSE (result.error.has_value());

    for (const auto& block : probe.blocks)
    {
        EXPECT_EQ (block.start % blockSize, 0);
        EXPECT_EQ (block.record, 0.0f) << "a change reached the parameter itself";
    }

    // Only the parameter changes appear here; the controller at 1500 and the note-off at 2100 are
    // looked for in the MIDI below.
    const std::vector<OnTheirSamplesProbe::Change> expected{ { 1000, 0, 1.0f },
                                                             { 1001, 0, 0.0f },
                                                             { 2100, 1, 1.0f } };
    EXPECT_EQ (probe.changes, expected);

    std::vector<juce::int64> midi;

    for (const auto& block : probe.blocks)
        for (const auto& [offset, message] : block.midi)
            midi.push_back (block.start + offset);

    EXPECT_EQ (midi, (std::vector<juce::int64>{ 1500, 2100 }));
}

TEST (Render, ChoicesReachTheProcessorAsTheirIndex)
{
    ProbeProcessor probe;
    const auto script = parse ("10smp set mixMode Insert\n20smp set mixMode Gate\n30smp set mixMode Mix\n");
    ASSERT_FALSE (
        renderPerformance (probe, script, ramp (2, 40), 40, { 48000.0, 512, {} }).error.has_value());

    std::vector<std::pair<juce::int64, int>> modes;

    for (const auto& block : probe.blocks)
        modes.emplace_back (block.start, block.mixMode);

    // The 40 samples fit in one block of 512, so the three later starts come from the changes
    // alone. The first entry is the default choice, "Mix".
    const std::vector<std::pair<juce::int64, int>> expected{ { 0, 0 }, { 10, 1 }, { 20, 2 }, { 30, 0 } };
    EXPECT_EQ (modes, expected);
}

TEST (Render, AParameterThePluginLacksIsAnErrorOnItsLineBeforeAnyAudio)
{
    ProbeProcessor probe;
    const auto script = parse ("0 press record\n# the probe has no feedback\n1 set feedback 0.5\n");
    const auto result = renderPerformance (probe, script, ramp (2, 100), 100, { 48000.0, 512, {} });

    ASSERT_TRUE (result.error.has_value());
    EXPECT_EQ (result.error->line, 3);
    EXPECT_EQ (result.error->message, "the plug-in has no parameter \"Feedback\"");
    EXPECT_TRUE (probe.blocks.empty());
}

TEST (Render, MonoInputRunsTheProcessorInMono)
{
    ProbeProcessor probe;
    const auto result =
        renderPerformance (probe, parse ("5smp press record\n"), ramp (1, 10), 10, { 48000.0, 512, {} });
    ASSERT_FALSE (result.error.has_value());
    EXPECT_EQ (probe.getTotalNumInputChannels(), 1);
    EXPECT_EQ (result.output.getNumChannels(), 1);
    // Sample 4 is the last before the press and stays dry; sample 5 is the first to carry the
    // added 1.
    EXPECT_EQ (result.output.getSample (0, 4), 4.0f * 1.0e-4f);
    EXPECT_EQ (result.output.getSample (0, 5), 5.0f * 1.0e-4f + 1.0f);
}

} // namespace
