#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "../fuzz/EngineInvariants.h"
#include "../support/ProcessorHarness.h"
#include "LoopChecks.h"
#include "keeper/LoopResampler.h"

#include <chrono>
#include <cmath>
#include <thread>

namespace
{
constexpr int loopLength = 4800;
constexpr int preparedBlockSize = 512;

// A processor playing a recorded loop of noise, with nothing else going on.
struct PlayingLoop
{
    PlayingLoop()
    {
        auto input = harness::noise (loopLength + 2, 3);
        std::vector<std::vector<float>> channels{ input, input };
        harness::run (*processor, channels, preparedBlockSize,
                      // The latch learns the released state first, then two presses.
                      { { 0, "record", 0.0f },
                        { 1, "record", 1.0f },
                        { 2, "record", 0.0f },
                        { loopLength + 1, "record", 1.0f },
                        { loopLength + 2, "record", 0.0f } });
        // Only the loop is heard from now on, and the seam's crossfade has settled.
        harness::set (*processor, "mixMode", 2.0f);
        period (2);
    }

    /** The next `periods` loop lengths of channel 0's output, with silent input. */
    std::vector<float> period (int periods = 1, int blockSize = preparedBlockSize)
    {
        const auto channelCount = static_cast<size_t> (processor->getTotalNumInputChannels());
        std::vector<std::vector<float>> channels (
            channelCount, std::vector<float> (static_cast<size_t> (loopLength * periods)));
        return harness::run (*processor, channels, blockSize, {}).front();
    }

    std::unique_ptr<LooperAudioProcessor> processor = harness::makeProcessor (2, preparedBlockSize);
};

struct Abuse
{
    const char* name;
    std::function<void (PlayingLoop&)> apply;
};

void silentBlocks (PlayingLoop& loop, int count, int length)
{
    for (int i = 0; i < count; ++i)
    {
        juce::AudioBuffer<float> buffer (loop.processor->getTotalNumInputChannels(), length);
        buffer.clear();
        juce::MidiBuffer midi;
        loop.processor->processBlock (buffer, midi);
    }
}

const std::vector<Abuse> abuses{
    { "a new block size mid-performance",
      [] (PlayingLoop& loop)
      {
          loop.processor->prepareToPlay (harness::sampleRate, 64);
          loop.period (1, 64);
      } },
    { "blocks eight times longer than prepared",
      [] (PlayingLoop& loop) { silentBlocks (loop, 3, 8 * preparedBlockSize); } },
    { "hundreds of empty blocks", [] (PlayingLoop& loop) { silentBlocks (loop, 300, 0); } },
    { "the editor opened and closed hundreds of times between blocks",
      [] (PlayingLoop& loop)
      {
          for (int i = 0; i < 200; ++i)
          {
              std::unique_ptr<juce::AudioProcessorEditor> editor (loop.processor->createEditorIfNeeded());
              silentBlocks (loop, 1, 32);
              loop.processor->editorBeingDeleted (editor.get());
          }
      } },
    { "the state saved and restored between blocks",
      [] (PlayingLoop& loop)
      {
          for (int i = 0; i < 20; ++i)
          {
              juce::MemoryBlock state;
              loop.processor->getStateInformation (state);
              loop.processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
              silentBlocks (loop, 1, 100);
          }
      } },
    { "a mono layout after stereo",
      [] (PlayingLoop& loop)
      {
          juce::AudioProcessor::BusesLayout mono;
          mono.inputBuses.add (juce::AudioChannelSet::mono());
          mono.outputBuses.add (juce::AudioChannelSet::mono());
          ASSERT_TRUE (loop.processor->setBusesLayout (mono));
          loop.processor->prepareToPlay (harness::sampleRate, preparedBlockSize);
      } },
};
} // namespace

// What hosts do to a plug-in in the middle of a performance must not lose, shift or damage the
// loop: afterwards channel 0 plays exactly the same loop, from wherever it has got to.
TEST (HostAbuse, TheLoopSurvivesEveryKindOfAbuse)
{
    for (const auto& abuse : abuses)
    {
        SCOPED_TRACE (abuse.name);
        PlayingLoop loop;
        const auto before = loop.period();
        ASSERT_GT (*std::max_element (before.begin(), before.end()), 0.1f) << "no loop to begin with";

        abuse.apply (loop);
        const auto after = loop.period();

        EXPECT_TRUE (isRotationOf (before, after));
        EXPECT_STREQ (quillmoor::checks::engineFault (ProcessorProbe (*loop.processor).engines()[0]),
                      nullptr);
    }
}

// A new sample rate keeps the loop as long in seconds and at its pitch: the loop comes back
// resampled, and plays on round and round.
TEST (HostAbuse, ANewSampleRateMidPerformanceResamplesTheLoop)
{
    PlayingLoop loop;
    const auto before = loop.period();

    loop.processor->prepareToPlay (96000.0, 64);

    for (int i = 0; i < 4000 && !ProcessorProbe (*loop.processor).keeper().isSettled(); ++i)
    {
        loop.period (1, 64);
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }

    ASSERT_TRUE (ProcessorProbe (*loop.processor).keeper().isSettled());
    const auto after = loop.period (2, 64);

    // The same loop resampled by itself, in some rotation.
    looper::LoopImage image;
    image.sampleRate = harness::sampleRate;
    image.channels = 1;
    image.numLayers = 1;
    image.layers[0] = { looper::LayerType::Record, loopLength };
    image.samples[0] = before;
    ASSERT_TRUE (LoopResampler::resample (image, 96000.0, 1440000, 0.0025f));
    ASSERT_EQ (image.layers[0].length, 2 * loopLength);

    float best = 1.0e9f;

    for (int shift = 0; shift < 2 * loopLength; ++shift)
    {
        float largest = 0.0f;

        for (int i = 0; i < 2 * loopLength && largest < best; ++i)
            largest = std::max (
                largest, std::abs (after[static_cast<size_t> (i)] -
                                   image.samples[0][static_cast<size_t> ((i + shift) % (2 * loopLength))]));

        best = std::min (best, largest);
    }

    EXPECT_LT (best, 1.0e-3f);
    EXPECT_STREQ (quillmoor::checks::engineFault (ProcessorProbe (*loop.processor).engines()[0]), nullptr);
}
