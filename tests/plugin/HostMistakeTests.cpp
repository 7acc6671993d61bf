#include <gtest/gtest.h>

#include "../support/ProcessorHarness.h"
#include "../support/SameEngineState.h"

#include <cmath>
#include <limits>
#include <vector>

// Calls a host must not make, which must cost the performer nothing but silence: a block before
// prepareToPlay, a sample rate that is no rate, a buffer with fewer channels than the layout.
namespace
{
// A recorded loop of noise, playing.
std::unique_ptr<LooperAudioProcessor> playingLoop (int channels = 2)
{
    auto processor = harness::makeProcessor (channels);
    std::vector<std::vector<float>> input (static_cast<size_t> (channels), harness::noise (3000, 9));
    harness::run (
        *processor, input, 512,
        harness::join (
            { { { 0, "record", 0.0f } }, harness::tap (1, "record"), harness::tap (2001, "record") }));
    return processor;
}

// A block of noise through a buffer of its own channels, each sized exactly, so that a write past
// any of them is a write out of bounds; returns what came back.
std::vector<std::vector<float>> blockOf (LooperAudioProcessor& processor, int channels, int length,
                                         const std::vector<juce::MidiMessage>& midi = {})
{
    std::vector<std::vector<float>> samples (static_cast<size_t> (channels),
                                             harness::noise (static_cast<size_t> (length), 4));
    // No null pointer, as the framework's buffer asks, even for no channels or no samples.
    std::vector<float> nothing (1);
    std::vector<float*> pointers;

    for (auto& channel : samples)
        pointers.push_back (length > 0 ? channel.data() : nothing.data());

    pointers.push_back (nothing.data());

    juce::AudioBuffer<float> buffer (pointers.data(), channels, length);
    juce::MidiBuffer midiBuffer;

    for (const auto& message : midi)
        midiBuffer.addEvent (message, 0);

    processor.processBlock (buffer, midiBuffer);
    return samples;
}

bool silent (const std::vector<std::vector<float>>& channels)
{
    for (const auto& channel : channels)
        for (auto x : channel)
            if (sameState::bitsOf (x) != 0)
                return false;

    return true;
}

std::string engineChange (LooperAudioProcessor& before, LooperAudioProcessor& after)
{
    for (size_t e = 0; e < ProcessorProbe (before).engines().size(); ++e)
        if (const auto d = sameState::difference (ProcessorProbe (before).engines()[e],
                                                  ProcessorProbe (after).engines()[e]);
            !d.empty())
            return "engine " + std::to_string (e) + ": " + d;

    return {};
}
} // namespace

TEST (HostMistakes, ABlockBeforePrepareToPlayIsSilence)
{
    LooperAudioProcessor processor;
    processor.parameterState().getParameter ("record")->setValueNotifyingHost (1.0f);

    for (const auto length : { 0, 1, 512, 4096 })
        EXPECT_TRUE (silent (blockOf (processor, 2, length, { harness::noteOn (61) }))) << length;

    EXPECT_TRUE (ProcessorProbe (processor).engines()[0].empty);

    // Once prepared it plays: the input passes, and the latch learns only now that record is
    // held, so that it does not fire.
    processor.prepareToPlay (harness::sampleRate, 512);
    const auto out = blockOf (processor, 2, 64);
    EXPECT_EQ (out[0], harness::noise (64, 4));
    EXPECT_EQ (ProcessorProbe (processor).triggerStates()[0], quillmoor::ControlLatches::high);
    EXPECT_TRUE (ProcessorProbe (processor).engines()[0].empty);
}

TEST (HostMistakes, ASampleRateThatIsNoRateGivesSilenceAndKeepsTheLoopUntilAGoodOne)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const auto inf = std::numeric_limits<double>::infinity();

    // The last four have periods no float holds: far beyond the largest and below the smallest
    // normal float, and by a hair beyond and below them, where a conversion to float would round
    // back into the range.
    const auto justBeyondLargest =
        std::nextafter (1.0 / static_cast<double> (std::numeric_limits<float>::max()), 0.0);
    const auto justBelowSmallest =
        std::nextafter (1.0 / static_cast<double> (std::numeric_limits<float>::min()), inf);

    for (const auto rate :
         { 0.0, -0.0, -48000.0, nan, inf, -inf, 1.0e-300, 1.0e300, justBeyondLargest, justBelowSmallest })
    {
        SCOPED_TRACE (rate);
        auto processor = playingLoop();
        auto untouched = playingLoop();

        processor->prepareToPlay (rate, 512);
        EXPECT_TRUE (silent (blockOf (*processor, 2, 512)));
        EXPECT_EQ (ProcessorProbe (*processor).samplePeriod(), 1.0f / 48000.0f);
        EXPECT_EQ (engineChange (*untouched, *processor), "");

        // A good rate again: the loop plays on from where it stood.
        processor->prepareToPlay (harness::sampleRate, 512);
        EXPECT_EQ (blockOf (*processor, 2, 512), blockOf (*untouched, 2, 512));
    }
}

TEST (HostMistakes, ABufferWithFewerChannelsThanTheLayoutIsSilenceAndTheNotesStillCount)
{
    struct Case
    {
        int layoutChannels;
        int bufferChannels;
    };

    for (const auto& c : std::vector<Case>{ { 2, 1 }, { 2, 0 }, { 1, 0 } })
    {
        SCOPED_TRACE (testing::Message() << c.bufferChannels << " channel(s) for " << c.layoutChannels);
        auto processor = playingLoop (c.layoutChannels);
        auto untouched = playingLoop (c.layoutChannels);

        for (const auto length : { 0, 1, 700 })
            EXPECT_TRUE (silent (blockOf (*processor, c.bufferChannels, length))) << length;

        EXPECT_EQ (engineChange (*untouched, *processor), "");

        // A note off then on while the blocks could not be played: the overdub note is held.
        blockOf (*processor, c.bufferChannels, 64, { harness::noteOff (61), harness::noteOn (61) });
        EXPECT_EQ (ProcessorProbe (*processor).heldStates()[1], 1.0f);
        blockOf (*processor, c.layoutChannels, 64);
        EXPECT_TRUE (ProcessorProbe (*processor)
                         .engines()[0]
                         .operations[ProcessorProbe (*processor).engines()[0].current]
                         .isOverdubbing());
    }
}

// A host may send MIDI in a block of no samples: its notes act from the next block's first
// sample, and a note-off there is not lost, so that no operation stays held. (A note-on and its
// note-off there change nothing: no sample sees them held.)
TEST (HostMistakes, TheNotesOfABlockOfNoSamplesStillAct)
{
    auto processor = playingLoop();

    blockOf (*processor, 2, 64, { harness::noteOn (61) });
    ASSERT_EQ (ProcessorProbe (*processor).heldStates()[1], 1.0f);

    blockOf (*processor, 2, 0, { harness::noteOff (61) });
    EXPECT_EQ (ProcessorProbe (*processor).heldStates()[1], 0.0f) << "the note-off was lost";

    // A press there acts from the next block's first sample.
    ProcessorProbe (*processor).operationMeters()[3].value = 0.0f;
    blockOf (*processor, 2, 0, { harness::noteOn (63) });
    blockOf (*processor, 2, 64);
    EXPECT_EQ (ProcessorProbe (*processor).operationMeters()[3].value.load(), 1.0f) << "the retrigger fired";
    blockOf (*processor, 2, 0, { harness::noteOff (63) });
    EXPECT_EQ (ProcessorProbe (*processor).heldStates()[3], 0.0f);
}
