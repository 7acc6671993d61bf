#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <thread>

#include "../fuzz/EngineInvariants.h"
#include "../support/ProcessorHarness.h"
#include "../support/RealtimeGuard.h"

namespace
{
constexpr int preparedBlockSize = 256;

// The audio thread of a host that is being abused: blocks of every length, from empty to eight
// times what was prepared, with operation notes now and then. Every processBlock call is
// guarded; everything it needs is allocated before.
void abusedAudioThread (LooperAudioProcessor& processor, const std::atomic<bool>& running,
                        std::atomic<long>& blocks)
{
    static constexpr std::array<int, 6> lengths{ 0, 1, preparedBlockSize, 8 * preparedBlockSize, 0, 77 };
    juce::AudioBuffer<float> buffer (2, 8 * preparedBlockSize);
    std::array<juce::MidiBuffer, 3> midi;
    midi[1].addEvent (juce::MidiMessage::noteOn (1, 61, 0.9f), 0);
    midi[2].addEvent (juce::MidiMessage::noteOff (1, 61), 0);

    for (long block = 0; running.load(); ++block)
    {
        const auto length = lengths[static_cast<size_t> (block) % lengths.size()];
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, length);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < length; ++i)
                view.setSample (c, i, 0.25f * static_cast<float> ((i * 13 + c) % 17) / 17.0f);

        auto& events = midi[block % 500 == 0 ? 1 : block % 500 == 250 ? 2 : 0];
        {
            const realtime::ScopedGuard guard;
            processor.processBlock (view, events);
        }
        blocks.fetch_add (1);
    }
}
} // namespace

// While audio runs: the window opened and closed hundreds of times and the state restored again
// and again on the message thread. The audio thread must not allocate, free or lock, and the
// loop that was playing must still be there.
TEST (AudioThreadAbuse, WindowAndStateChurnLeaveTheAudioThreadRealtimeAndTheLoopPlaying)
{
    auto processor = harness::makeProcessor (2, preparedBlockSize);
    std::vector<std::vector<float>> channels (2, harness::noise (3000, 5));
    harness::run (*processor, channels, preparedBlockSize,
                  { { 0, "record", 0.0f },
                    { 1, "record", 1.0f },
                    { 2, "record", 0.0f },
                    { 2000, "record", 1.0f },
                    { 2001, "record", 0.0f } });
    ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);

    // A host changes the rate and block size between performances of the same project.
    processor->prepareToPlay (96000.0, preparedBlockSize);

    realtime::reset();
    std::atomic<bool> running{ true };
    std::atomic<long> blocks{ 0 };
    std::thread audio (abusedAudioThread, std::ref (*processor), std::cref (running), std::ref (blocks));

    for (int i = 0; i < 300; ++i)
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (processor->createEditorIfNeeded());
        editor->createComponentSnapshot (editor->getLocalBounds());
        processor->editorBeingDeleted (editor.get());
        editor.reset();

        if (i % 6 == 0)
        {
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
        }
    }

    running = false;
    audio.join();

    const auto counts = realtime::counts();
    EXPECT_GT (blocks.load(), 0);
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].empty) << "the loop was lost";

    for (const auto& engine : ProcessorProbe (*processor).engines())
        EXPECT_STREQ (quillmoor::checks::engineFault (engine), nullptr);

    EXPECT_STREQ (quillmoor::checks::lockstepFault (ProcessorProbe (*processor).engines()[0],
                                                    ProcessorProbe (*processor).engines()[1]),
                  nullptr);
}
