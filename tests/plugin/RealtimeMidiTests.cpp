/*
 * Plays 400 blocks of noise and controller traffic through a prepared processor and adds up the
 * allocations, frees and locks counted during each processBlock call. Bindings are written before
 * the loop, while learn is armed and its result taken between the guarded calls, so only the audio
 * work is measured. The totals must end at zero, and a loop must have been seen.
 */
#include "../support/ProcessorProbe.h"
#include "../support/RealtimeGuard.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

// MIDI on bound controllers, on one channel, with learn waiting and taking: the audio thread
// still neither allocates nor locks, and looks nothing up by name.
TEST (RealtimeProcessBlock, BoundControllersAChannelAndLearnNeitherAllocateNorLock)
{
    // The events below sit at offsets up to 200, so the block must stay longer than that.
    constexpr int blockSize = 256;
    LooperAudioProcessor processor;
    processor.prepareToPlay (48000.0, blockSize);

    // A ValueTree is a handle to shared data, so setting properties on this local copy changes the
    // processor's own state.
    auto settings = processor.parameterState().state.getChildWithName ("settings");
    settings.setProperty ("midiChannel", 3, nullptr);
    settings.setProperty ("recordMidiCc", 64, nullptr);
    settings.setProperty ("recordMidiCcLatching", 1, nullptr);
    settings.setProperty ("overdubMidiCc", 65, nullptr);
    settings.setProperty ("muteMidiCc", 66, nullptr);
    settings.setProperty ("feedbackMidiCc", 7, nullptr);
    settings.setProperty ("levelMidiCc", 11, nullptr);
    settings.setProperty ("undoMidiNote", 40, nullptr);

    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    juce::Random random (3);
    realtime::Counts counts;
    auto recorded = false;

    for (int block = 0; block < 400; ++block)
    {
        midi.clear();

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        // Stomps, a pedal, two sweeps, a note, and the same on a channel not listened to.
        for (const auto channel : { 3, 4 })
        {
            // Sent at blocks 10 and 30 as 127, at 60 and 80 as 0, then round again every 100
            // blocks.
            if (block % 50 == 10 || block % 50 == 30)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 64, block % 100 < 50 ? 127 : 0),
                               5);

            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 65, block % 20 < 10 ? 127 : 0), 17);
            // Climbs from 0 to 127 and wraps at block 128, while the next controller falls from
            // 127 to 0.
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 7, block % 128), 33);
            midi.addEvent (juce::MidiMessage::controllerEvent (channel, 11, 127 - block % 128), 99);

            if (block % 37 == 0)
                midi.addEvent (juce::MidiMessage::controllerEvent (channel, 66, 127), 200);

            if (block % 61 == 0)
                midi.addEvent (juce::MidiMessage::noteOn (channel, 40, juce::uint8{ 90 }), 120);
        }

        // The message thread arms learn now and then and takes what it learned.
        if (block % 90 == 45)
            processor.getMidiSettings().learn (quillmoor::levelTarget);

        {
            // Resetting drops the previous block's counts, hence the running sums.
            realtime::reset();
            const realtime::ScopedGuard guard;
            processor.processBlock (buffer, midi);
            const auto c = realtime::counts();
            counts.allocations += c.allocations;
            counts.frees += c.frees;
            counts.locks += c.locks;
        }

        processor.getMidiSettings().takeLearned();
        // Sticky, since a later stomp or undo may change the engine: one block ending with a loop
        // is enough.
        recorded = recorded || !ProcessorProbe (processor).engines()[0].empty;
    }

    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_TRUE (recorded);
    EXPECT_NE (processor.getMidiSettings().bindings().targets[quillmoor::levelTarget].controller, -1);
}
