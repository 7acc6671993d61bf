#include "../support/PreviousLoopReader.h"
#include "../support/ProcessorHarness.h"
#include "../support/RateChanges.h"
#include "../support/Watchdog.h"
#include "state/LoopChunk.h"
#include "state/StateBlock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <map>
#include <thread>

// The loop kept in the saved state, through the processor: what is saved for each setting of
// "Keep loop with project", what a new processor plays after restoring it, and what is left as
// it was when the chunk is damaged.
namespace
{
namespace stateBlock = quillmoor::stateBlock;
using KeepLoop = LooperAudioProcessor::KeepLoop;

std::unique_ptr<LooperAudioProcessor> makeProcessor (int channels, double rate)
{
    auto processor = harness::makeProcessor (channels, 512);
    processor->prepareToPlay (rate, 512);
    return processor;
}

std::vector<std::vector<float>> silence (int channels, int length)
{
    return std::vector<std::vector<float>> (static_cast<std::size_t> (channels),
                                            std::vector<float> (static_cast<std::size_t> (length), 0.0f));
}

std::vector<std::vector<float>> noise (int channels, int length)
{
    std::vector<std::vector<float>> signal;

    for (int c = 0; c < channels; ++c)
        signal.push_back (harness::noise (static_cast<std::size_t> (length), static_cast<unsigned> (c + 3)));

    return signal;
}

/** A recording of 9,600 samples, an overdub over it from 12,000 (its first pass over by 21,600)
    to 30,000, and a multiplication of it from 33,000 to 52,200: three layers. (The latches learn
    where the controls stand on the first sample, so nothing is pressed there.) */
void perform (LooperAudioProcessor& processor, int channels)
{
    harness::run (processor, noise (channels, 56000), 512,
                  harness::join ({ harness::tap (100, "record"), harness::tap (9700, "record"),
                                   harness::tap (12000, "overdub"), harness::tap (30000, "overdub"),
                                   harness::tap (33000, "multiply"), harness::tap (52200, "multiply") }));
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

/** A block of the given XML text, with no chunk. */
juce::MemoryBlock stateBlockOf (const juce::String& xml)
{
    juce::MemoryBlock block;
    block.append ("VC2!", 4);
    const auto length =
        juce::ByteOrder::swapIfBigEndian (static_cast<juce::uint32> (xml.getNumBytesAsUTF8()));
    block.append (&length, 4);
    block.append (xml.toRawUTF8(), xml.getNumBytesAsUTF8() + 1);
    return block;
}

/** The block's XML text. */
juce::String xmlOf (const juce::MemoryBlock& block)
{
    const auto length = juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4);
    return juce::String::fromUTF8 (static_cast<const char*> (block.getData()) + 8, static_cast<int> (length));
}

std::size_t xmlBytes (const juce::MemoryBlock& block)
{
    return juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4) + 9u;
}

std::vector<stateBlock::Chunk> loopChunks (const juce::MemoryBlock& block)
{
    return stateBlock::readChunks (block.getData(), static_cast<int> (block.getSize()),
                                   { { quillmoor::loopChunk::magic, quillmoor::loopChunk::version } });
}

/** The block's first L + 9 bytes with the given chunk contents after them. */
juce::MemoryBlock withChunk (const juce::MemoryBlock& block, const std::vector<std::uint8_t>& contents,
                             std::uint32_t version = quillmoor::loopChunk::version)
{
    juce::MemoryBlock result (block.getData(), xmlBytes (block));
    stateBlock::appendChunk (result, quillmoor::loopChunk::magic, version, contents.data(), contents.size());
    return result;
}

/** Blocks until the keeper has taken over what was restored. */
void settle (LooperAudioProcessor& processor, int channels)
{
    for (int i = 0; i < 4000 && !ProcessorProbe (processor).keeper().isSettled(); ++i)
    {
        auto quiet = silence (channels, 64);
        harness::processBlock (processor, quiet, 0, 64);
        std::this_thread::sleep_for (std::chrono::microseconds (500));
    }

    ASSERT_TRUE (ProcessorProbe (processor).keeper().isSettled());
}
} // namespace

TEST (KeptLoop, ARestoredLoopPlaysTheSameSamplesFromTheLoopStartForEverySetting)
{
    struct Case
    {
        KeepLoop keep;
        int channels;
    };

    const Case cases[] = { { KeepLoop::off, 2 },
                           { KeepLoop::loop, 1 },
                           { KeepLoop::loop, 2 },
                           { KeepLoop::loopAndHistory, 1 },
                           { KeepLoop::loopAndHistory, 2 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message()
                      << "setting " << static_cast<int> (c.keep) << ", " << c.channels << " channels");
        auto original = makeProcessor (c.channels, harness::sampleRate);
        original->setKeepLoop (c.keep);
        perform (*original, c.channels);
        const auto block = save (*original);

        ASSERT_EQ (loopChunks (block).size(), c.keep == KeepLoop::off ? 0u : 1u);

        auto restored = makeProcessor (c.channels, harness::sampleRate);
        restore (*restored, block);
        EXPECT_EQ (restored->getKeepLoop(), c.keep);

        // The original goes back to the loop's start: a retrigger restarts every layer there,
        // as the restored loop starts. Then undo and redo, where a history was kept.
        std::vector<harness::Cue> cues = harness::tap (0, "retrig");
        const bool history = c.keep == KeepLoop::loopAndHistory;

        if (history)
            cues = harness::join ({ cues, harness::tap (30000, "undo"), harness::tap (45000, "undo"),
                                    harness::tap (60000, "redo"), harness::tap (70000, "redo") });

        const auto expected = harness::run (*original, silence (c.channels, 80000), 512, cues);
        cues.erase (cues.begin(), cues.begin() + 2);
        const auto actual = harness::run (*restored, silence (c.channels, 80000), 512, cues);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            const auto& e = expected[static_cast<std::size_t> (ch)];
            const auto& a = actual[static_cast<std::size_t> (ch)];

            if (c.keep == KeepLoop::off)
            {
                EXPECT_TRUE (std::all_of (a.begin(), a.end(), [] (float x) { return x == 0.0f; }));
                continue;
            }

            // Past the first fade (the retrigger's crossfade there, the fade-in here) every sample
            // is the same, as long as only the loop plays.
            const auto compared = history ? e.size() : std::size_t{ 30000 };

            for (std::size_t i = 256; i < compared; ++i)
                ASSERT_EQ (a[i], e[i]) << "channel " << ch << ", sample " << i;

            EXPECT_GT (std::count_if (e.begin(), e.end(), [] (float x) { return x != 0.0f; }), 70000);
        }
    }
}

// A replaced, a substituted and an inserted layer are saved as overdub layers (type 2): layers of
// samples from the loop's musical start, the inserted one longer than the one before it. The
// version before these operations reads such a block as this one does, and a restored loop plays
// as the original does from its start, through undo and redo.
TEST (KeptLoop, ALoopReplacedSubstitutedOrInsertedIntoIsRestoredHereAndReadByThePreviousVersion)
{
    for (const char* operation : { "replace", "substitute", "insert" })
        for (int channels : { 1, 2 })
        {
            SCOPED_TRACE (testing::Message() << operation << ", " << channels << " channels");
            auto original = makeProcessor (channels, harness::sampleRate);
            original->setKeepLoop (KeepLoop::loopAndHistory);

            // A loop of 9,600 samples, then 4,000 samples punched from 12,000 on: the first pass, or
            // the copy of the loop that follows the insertion, is over by 30,000.
            harness::run (
                *original, noise (channels, 34000), 512,
                harness::join ({ harness::tap (100, "record"), harness::tap (9700, "record"),
                                 harness::tap (12000, operation), harness::tap (16000, operation) }));
            const auto block = save (*original);
            const auto length = std::string (operation) == "insert" ? 13600 : 9600;

            const auto chunk =
                previousVersion::loopChunkOf (block.getData(), static_cast<int> (block.getSize()));
            ASSERT_TRUE (chunk.has_value());
            const auto older = previousVersion::decode (*chunk, 5, 1440000);
            ASSERT_TRUE (older.has_value());
            ASSERT_EQ (older->layers.size(), 2u);
            EXPECT_EQ (older->layers[0].type, 1u);
            EXPECT_EQ (older->layers[1].type, 2u);
            EXPECT_EQ (older->layers[0].length, 9600);
            EXPECT_EQ (older->layers[1].length, length);
            EXPECT_EQ (older->heard, 1u);

            // It reads the samples this version reads.
            const auto chunks = loopChunks (block);
            ASSERT_EQ (chunks.size(), 1u);
            const auto image = quillmoor::loopChunk::decode (chunks[0].contents, chunks[0].size, 5, 1440000);
            ASSERT_TRUE (image.has_value());
            ASSERT_EQ (older->channels, image->channels);

            for (int c = 0; c < image->channels; ++c)
            {
                const auto& mine = image->samples[static_cast<std::size_t> (c)];
                const auto& theirs = older->samples[static_cast<std::size_t> (c)];
                ASSERT_EQ (theirs.size(), static_cast<std::size_t> (9600 + length));
                EXPECT_TRUE (std::equal (theirs.begin(), theirs.end(), mine.begin())) << "channel " << c;
            }

            // Restored here, the loop plays as the original does from its musical start.
            auto restored = makeProcessor (channels, harness::sampleRate);
            restore (*restored, block);
            auto cues = harness::join (
                { harness::tap (0, "retrig"), harness::tap (30000, "undo"), harness::tap (45000, "redo") });
            const auto expected = harness::run (*original, silence (channels, 60000), 512, cues);
            cues.erase (cues.begin(), cues.begin() + 2);
            const auto actual = harness::run (*restored, silence (channels, 60000), 512, cues);

            for (int c = 0; c < channels; ++c)
            {
                const auto& e = expected[static_cast<std::size_t> (c)];
                const auto& a = actual[static_cast<std::size_t> (c)];

                for (std::size_t i = 256; i < e.size(); ++i)
                    ASSERT_EQ (a[i], e[i]) << "channel " << c << ", sample " << i;

                EXPECT_GT (std::count_if (e.begin(), e.end(), [] (float x) { return x != 0.0f; }), 50000);
            }
        }
}

TEST (KeptLoop, AnEmptyLooperSavesTheBlockAsBeforeAndAnOldBlockLeavesTheLoop)
{
    auto processor = makeProcessor (2, harness::sampleRate);
    const auto empty = save (*processor);
    EXPECT_EQ (empty.getSize(), xmlBytes (empty));
    EXPECT_EQ (xmlOf (empty).contains ("keepLoop"), false);

    juce::MemoryBlock plain;
    stateBlock::write (processor->parameterState().copyState(), 480, 480, plain);
    EXPECT_EQ (empty, plain);

    // Restoring a block without a chunk (as every block was before loops were kept) leaves the
    // loop playing as it was.
    perform (*processor, 2);
    const auto before = save (*processor);
    restore (*processor, empty);
    settle (*processor, 2);
    EXPECT_EQ (save (*processor), before);
}

TEST (KeptLoop, TheSettingIsSavedOnlyWhenNotTheDefaultAndGoesOnBeingSavedAfterARestore)
{
    auto processor = makeProcessor (2, harness::sampleRate);
    processor->setKeepLoop (KeepLoop::off);
    const auto off = save (*processor);
    EXPECT_TRUE (xmlOf (off).contains (R"(<settings keepLoop="0"/>)"));

    // Restored, the setting lives in the restored tree: changed there, it is saved from there.
    auto other = makeProcessor (2, harness::sampleRate);
    restore (*other, off);
    EXPECT_EQ (other->getKeepLoop(), KeepLoop::off);
    other->setKeepLoop (KeepLoop::loopAndHistory);
    EXPECT_TRUE (xmlOf (save (*other)).contains (R"(<settings keepLoop="2"/>)"));
    other->setKeepLoop (KeepLoop::loop);
    EXPECT_TRUE (xmlOf (save (*other)).contains (R"(<settings/>)"));

    // A value this version does not know, or that is no whole number, keeps the default; the
    // attribute goes on being saved as it came.
    for (const auto* value : { "7", "-1", "abc", "0.5", "", " 0", "0x1", "2e0", "99999999999" })
    {
        const auto settings = juce::String (R"(<settings keepLoop=")") + value + R"("/>)";
        other->setKeepLoop (KeepLoop::off);
        restore (*other, stateBlockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <parameters>)" + settings +
                                       "</parameters>"));
        EXPECT_EQ (other->getKeepLoop(), KeepLoop::loop) << value;
        EXPECT_TRUE (xmlOf (save (*other)).contains (settings)) << value;
    }

    // A restored tree without a settings element gets one, and the setting goes there.
    restore (*other, stateBlockOf (R"(<?xml version="1.0" encoding="UTF-8"?> <foo/>)"));
    other->setKeepLoop (KeepLoop::off);
    EXPECT_TRUE (xmlOf (save (*other)).contains (R"(<settings keepLoop="0"/>)"));
}

TEST (KeptLoop, ADamagedChunkIsIgnoredAsAWhole)
{
    auto original = makeProcessor (2, harness::sampleRate);
    harness::set (*original, "feedback", 0.25f);
    perform (*original, 2);
    const auto block = save (*original);
    const auto chunks = loopChunks (block);
    ASSERT_EQ (chunks.size(), 1u);
    const std::vector<std::uint8_t> contents (chunks[0].contents, chunks[0].contents + chunks[0].size);

    const auto changed = [&contents] (std::size_t offset, std::uint32_t value)
    {
        auto c = contents;

        for (int k = 0; k < 4; ++k)
            c.at (offset + static_cast<std::size_t> (k)) = static_cast<std::uint8_t> (value >> (8 * k));

        return c;
    };

    std::vector<std::uint8_t> zeroRate = contents;
    std::fill (zeroRate.begin(), zeroRate.begin() + 8, std::uint8_t{ 0 });

    // One layer: its length at offset 36. As long as the longest loop and one sample more, with
    // all its samples there; and longer than the samples the chunk holds.
    const auto loopLength = static_cast<std::uint32_t> ((contents.size() - 40) / 8);
    auto tooLong = changed (36, 1440001);
    tooLong.resize (quillmoor::loopChunk::headerSize + 8 + 4 * 2 * 1440001, 0);

    juce::MemoryBlock truncated (block.getData(), block.getSize() - 1);
    juce::MemoryBlock wrongCrc (block);
    static_cast<char*> (wrongCrc.getData())[block.getSize() - 3] ^= 0x40;

    struct Case
    {
        const char* name;
        juce::MemoryBlock block;
    };

    const std::vector<Case> cases{
        { "truncated", truncated },
        { "a wrong checksum", wrongCrc },
        { "an unknown version", withChunk (block, contents, 2) },
        { "a version before the first", withChunk (block, contents, 0) },
        { "a rate of 0", withChunk (block, zeroRate) },
        { "three channels", withChunk (block, changed (8, 3)) },
        { "a layer longer than the block holds", withChunk (block, changed (36, loopLength + 1)) },
        { "a layer longer than the longest loop", withChunk (block, tooLong) },
        { "six layers", withChunk (block, changed (12, 6)) },
        { "a heard layer that is not there", withChunk (block, changed (16, 1)) },
        { "an unknown flag", withChunk (block, changed (20, 2)) },
        { "an unknown layer type", withChunk (block, changed (32, 4)) },
    };

    auto other = makeProcessor (2, harness::sampleRate);
    harness::run (*other, noise (2, 20000), 512,
                  harness::join ({ harness::tap (100, "record"), harness::tap (5100, "record") }));
    const auto before = save (*other);
    const auto loopBefore = loopChunks (before);
    ASSERT_EQ (loopBefore.size(), 1u);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        harness::set (*other, "feedback", 1.0f);
        restore (*other, c.block);
        settle (*other, 2);

        // The parameters come back as always; the loop stays the one that was there.
        EXPECT_EQ (harness::get (*other, "feedback"), 0.25f);
        const auto afterBlock = save (*other);
        const auto after = loopChunks (afterBlock);
        ASSERT_EQ (after.size(), 1u);
        EXPECT_EQ (after[0].size, loopBefore[0].size);
        EXPECT_EQ (std::memcmp (after[0].contents, loopBefore[0].contents, after[0].size), 0);
    }
}

TEST (KeptLoop, ALoopFromAnotherRatePlaysAsLongInSecondsAndAtItsPitchWhateverTheOrderAndMode)
{
    using ratechanges::Order;
    const auto saveLoopAt = [] (double rate)
    {
        auto original = makeProcessor (1, rate);
        const auto half = static_cast<int> (rate / 2.0);
        std::vector<float> sine (static_cast<std::size_t> (half + 8000));

        for (std::size_t i = 0; i < sine.size(); ++i)
            sine[i] = ratechanges::sineAt (i, rate);

        harness::run (*original, sine, 512,
                      harness::join ({ harness::tap (100, "record"), harness::tap (100 + half, "record") }));
        return save (*original);
    };
    const std::map<double, juce::MemoryBlock> saved{ { 44100.0, saveLoopAt (44100.0) },
                                                     { 48000.0, saveLoopAt (48000.0) } };

    for (const auto& c : ratechanges::cases())
    {
        SCOPED_TRACE (c.name);
        const testsupport::Watchdog watchdog (std::chrono::seconds (60), c.name);
        const auto played = c.playedRate;

        auto restored = std::make_unique<LooperAudioProcessor>();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        restored->setBusesLayout (layout);

        // A host loading a plug-in for a bounce may prepare it in real time first.
        if (c.order == Order::restoreThenPrepareAgain)
            restored->prepareToPlay (played, 512);

        restored->setNonRealtime (c.offline);

        if (c.order == Order::prepareThenRestore)
            restored->prepareToPlay (played, 512);

        restore (*restored, saved.at (c.savedRate));

        if (c.order != Order::prepareThenRestore)
            restored->prepareToPlay (played, 512);

        // Offline, the loop is there for the next block, with nothing to wait for.
        if (!c.offline)
            settle (*restored, 1);

        // At its pitch: the rising zero crossings of two seconds of playback, 882 at 441 Hz.
        const auto heard = harness::run (
            *restored, std::vector<float> (static_cast<std::size_t> (2.0 * played), 0.0f), 512, {});
        EXPECT_NEAR (ratechanges::risingCrossings (heard[0].data(), heard[0].size()), 882, 2);

        const auto& engine = ProcessorProbe (*restored).engines()[0];
        ASSERT_FALSE (engine.empty);
        const auto& layer = engine.operations[engine.current];
        EXPECT_NEAR (static_cast<double> (std::int64_t{ layer.end } - layer.start + 1), played / 2.0, 1.0);
    }
}

TEST (KeptLoop, AMonoLoopPlaysOnBothChannelsAndAStereoLoopInMonoPlaysTheirMean)
{
    for (const int savedChannels : { 1, 2 })
    {
        SCOPED_TRACE (testing::Message() << savedChannels << " channels saved");
        const auto playedChannels = 3 - savedChannels;
        auto original = makeProcessor (savedChannels, harness::sampleRate);
        perform (*original, savedChannels);
        const auto block = save (*original);

        auto restored = makeProcessor (playedChannels, harness::sampleRate);
        restore (*restored, block);

        const auto expected =
            harness::run (*original, silence (savedChannels, 20000), 512, harness::tap (0, "retrig"));
        const auto actual = harness::run (*restored, silence (playedChannels, 20000), 512, {});

        for (std::size_t i = 256; i < 20000; ++i)
        {
            const auto heard = savedChannels == 1 ? expected[0][i] : 0.5f * (expected[0][i] + expected[1][i]);

            for (std::size_t c = 0; c < static_cast<std::size_t> (playedChannels); ++c)
                ASSERT_EQ (actual[c][i], heard) << "channel " << c << ", sample " << i;
        }
    }
}

// When no block comes for a while, a saving thread holds the engines to copy the loop itself;
// a block that starts meanwhile leaves them alone and lets its input pass, but its notes still
// count, so that a note-off there is not lost and its operation does not stay held.
TEST (KeptLoop, ABlockWhileASaveHoldsTheEnginesStillTakesItsNotes)
{
    auto processor = makeProcessor (2, harness::sampleRate);
    const ProcessorProbe probe (*processor);
    std::vector<std::vector<float>> channels (2, harness::noise (64, 3));

    harness::processBlock (*processor, channels, 0, 64, { harness::noteOn (61) });
    ASSERT_EQ (probe.heldStates()[1], 1.0f);

    auto input = std::vector<std::vector<float>> (2, harness::noise (64, 4));
    auto passed = input;
    probe.keeper().withEnginesHeld (
        [&] {
            harness::processBlock (*processor, passed, 0, 64,
                                   { harness::noteOff (61), harness::noteOn (60) });
        });

    EXPECT_EQ (passed, input) << "the input passes as it is";
    EXPECT_EQ (probe.heldStates()[1], 0.0f) << "the note-off was lost";
    EXPECT_EQ (probe.heldStates()[0], 1.0f);

    // The held record note presses on the next block's first sample.
    harness::processBlock (*processor, channels, 0, 64);
    EXPECT_FALSE (probe.engines()[0].empty);
}
