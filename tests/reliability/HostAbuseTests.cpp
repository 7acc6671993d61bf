#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

#include "../fuzz/EngineInvariants.h"
#include "../plugin/ProcessorHarness.h"
#include "LoopChecks.h"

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
    { "a new sample rate and block size mid-performance",
      [] (PlayingLoop& loop)
      {
          loop.processor->prepareToPlay (96000.0, 64);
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
        EXPECT_STREQ (quillmoor::checks::engineFault (loop.processor->engines[0]), nullptr);
    }
}
