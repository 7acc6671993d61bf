#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include <juce_gui_basics/juce_gui_basics.h>

#include "../fuzz/EngineInvariants.h"
#include "../support/MessageLoop.h"
#include "../support/ProcessorProbe.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
constexpr int runMilliseconds = 3000;

// The host's audio thread: blocks of a test tone with operation notes now and then.
void playAudio (LooperAudioProcessor& processor, const std::atomic<bool>& running, std::atomic<long>& blocks,
                std::atomic<bool>& nonFinite)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (64);
    float phase = 0.0f;

    for (long block = 0; running.load(); ++block)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            phase += 0.031f;
            buffer.setSample (0, i, 0.5f * std::sin (phase));
            buffer.setSample (1, i, 0.25f * std::sin (phase));
        }

        midi.clear();
        const auto note = 60 + static_cast<int> (block / 40 % 8);

        if (block % 40 == 0)
            midi.addEvent (juce::MidiMessage::noteOn (1, note, 0.8f), 0);
        else if (block % 40 == 20)
            midi.addEvent (juce::MidiMessage::noteOff (1, note), 0);

        // A pedal on the level and a latching switch, bound in the settings.
        midi.addEvent (juce::MidiMessage::controllerEvent (1, 11, static_cast<int> (block % 128)), 7);

        if (block % 25 == 0)
            midi.addEvent (juce::MidiMessage::controllerEvent (1, 80, block % 50 == 0 ? 127 : 0), 30);

        processor.processBlock (buffer, midi);

        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < blockSize; ++i)
                if (!std::isfinite (buffer.getSample (channel, i)))
                    nonFinite = true;

        blocks.fetch_add (1);
    }
}

// The host's other thread: automation of every parameter, and saving and restoring the project
// with the loop or the whole history in it (as the window sets it), now and then a loop brought
// in as a new layer.
void automateAndRestore (LooperAudioProcessor& processor, const std::atomic<bool>& running,
                         std::atomic<long>& rounds)
{
    const auto& parameters = processor.getParameters();
    juce::Random random (7);
    looper::LoopImage imported;
    imported.sampleRate = 44100.0;
    imported.channels = 1;
    imported.numLayers = 1;
    imported.layers[0] = { looper::LayerType::Record, 3000 };
    imported.samples[0].assign (3000, 0.1f);

    for (long round = 0; running.load(); ++round)
    {
        for (auto* parameter : parameters)
            parameter->setValueNotifyingHost (random.nextBool() ? 1.0f : random.nextFloat());

        juce::MemoryBlock state;
        processor.getStateInformation (state);
        processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        if (round % 7 == 3)
            ProcessorProbe (processor).keeper().importLoop (imported);

        rounds.fetch_add (1);
    }
}

// The message thread: one step of an editor's life per call; open, show a few frames, close.
struct EditorCycle final : private juce::Timer
{
    explicit EditorCycle (LooperAudioProcessor& p) : processor (p) { startTimer (1); }
    ~EditorCycle() override { stopTimer(); }

    void timerCallback() override
    {
        if (juce::Time::getMillisecondCounter() - started >= static_cast<juce::uint32> (runMilliseconds))
        {
            close();
            stopTimer();
            finished = true;
            return;
        }

        if (editor == nullptr)
        {
            editor.reset (processor.createEditorIfNeeded());
            frames = 0;
            return;
        }

        // A frame: the lights from the meters, the display from the snapshot the audio thread
        // publishes meanwhile.
        if (auto* looperEditor = dynamic_cast<LooperAudioProcessorEditor*> (editor.get()))
        {
            looperEditor->refreshStatusLights();
            looperEditor->refreshDisplay();
        }

        // MIDI learn waits for the audio thread, and gives up again.
        if (frames % 2 == 0)
            processor.getMidiSettings().learn (quillmoor::feedbackTarget);
        else
            processor.getMidiSettings().cancelLearning();

        // The settings menu's choices, written into the tree that the host thread saves and
        // replaces meanwhile.
        processor.setKeepLoop (static_cast<LooperAudioProcessor::KeepLoop> (++choices % 3));
        processor.getMidiSettings().setLatching (quillmoor::indexOf (quillmoor::Parameter::retrig),
                                                 choices % 2 == 0);

        editor->setSize (400 + 40 * frames, 400 + 40 * frames);
        editor->createComponentSnapshot (editor->getLocalBounds());

        if (++frames == 4)
        {
            close();
            cycles.fetch_add (1);
        }
    }

    // As a host's wrapper does before it deletes the window.
    void close()
    {
        if (editor != nullptr)
            processor.editorBeingDeleted (editor.get());

        editor.reset();
    }

    LooperAudioProcessor& processor;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    const juce::uint32 started = juce::Time::getMillisecondCounter();
    int frames = 0;
    int choices = 0;
    std::atomic<long> cycles{ 0 };
    bool finished = false;
};
} // namespace

// Everything a host does at once: the audio thread plays, with notes and bound controllers, a
// host thread automates and saves and restores the state, the message thread opens, refreshes
// and closes the window, passes the controllers' values to their parameters, changes settings
// and waits for MIDI learn. Under ThreadSanitizer any unsynchronised access between them fails
// this test.
TEST (Concurrency, AudioAutomationStateAndEditorRunAtOnce)
{
    LooperAudioProcessor processor;
    processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
    processor.prepareToPlay (sampleRate, blockSize);

    // Saved and restored with the state from here on.
    auto settings = processor.parameterState().state.getChildWithName ("settings");
    settings.setProperty ("levelMidiCc", 11, nullptr);
    settings.setProperty ("retrigMidiCc", 80, nullptr);
    settings.setProperty ("retrigMidiCcLatching", 1, nullptr);

    std::atomic<bool> running{ true };
    std::atomic<bool> nonFinite{ false };
    std::atomic<long> blocks{ 0 };
    std::atomic<long> hostRounds{ 0 };

    std::thread audio (playAudio, std::ref (processor), std::cref (running), std::ref (blocks),
                       std::ref (nonFinite));
    std::thread host (automateAndRestore, std::ref (processor), std::cref (running), std::ref (hostRounds));

    {
        EditorCycle cycle (processor);
        testsupport::runMessagesUntil ([&cycle] { return cycle.finished; });
        running = false;
        audio.join();
        host.join();
        EXPECT_GT (cycle.cycles.load(), 0) << "the window never completed a cycle";
    }

    EXPECT_GT (blocks.load(), 0) << "the audio thread never ran";
    EXPECT_GT (hostRounds.load(), 0) << "the host thread never ran";
    EXPECT_FALSE (nonFinite.load());

    for (const auto& engine : ProcessorProbe (processor).engines())
        EXPECT_STREQ (quillmoor::checks::engineFault (engine), nullptr);

    EXPECT_STREQ (quillmoor::checks::lockstepFault (ProcessorProbe (processor).engines()[0],
                                                    ProcessorProbe (processor).engines()[1]),
                  nullptr);
}

namespace
{
// The host's audio thread for the restore test: a mute note in every block while asked to.
void playMuteNotes (LooperAudioProcessor& processor, const std::atomic<bool>& running,
                    const std::atomic<bool>& noting, std::atomic<long>& blocks)
{
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer notes;
    notes.addEvent (juce::MidiMessage::noteOn (1, 66, 0.8f), 0);
    juce::MidiBuffer none;

    while (running.load())
    {
        buffer.clear();
        processor.processBlock (buffer, noting.load() ? notes : none);
        blocks.fetch_add (1);
    }
}

// The message thread restores states, muted and not by turns, while the audio thread plays a
// mute note in every block, before and during each restore; the restored mute must win. The
// notes stop from inside the restore, once the parameter has its restored value (the window
// stands still while the restore runs, as a real message thread's would): a state's
// "triggerMode" comes after its "mute", and differs between the two.
struct RestoreRounds final : private juce::Timer, private juce::AudioProcessorListener
{
    RestoreRounds (LooperAudioProcessor& p, std::atomic<bool>& notingFlag,
                   const std::atomic<long>& blockCount)
        : processor (p), noting (notingFlag), blocks (blockCount)
    {
        for (const auto muted : { false, true })
        {
            for (const auto* id : { "mute", "triggerMode" })
                processor.parameterState().getParameter (id)->setValueNotifyingHost (muted ? 1.0f : 0.0f);

            processor.getStateInformation (states[muted ? 1 : 0]);
        }

        processor.addListener (this);
        startTimer (2);
    }

    ~RestoreRounds() override
    {
        stopTimer();
        processor.removeListener (this);
    }

    void timerCallback() override
    {
        const auto elapsed = juce::Time::getMillisecondCounter() - phaseStarted;

        if (!noting.load() && elapsed >= 60)
        {
            // Settled: the mute note's timer had time to pass on anything left pending.
            if (round > 0 && processor.parameterState().getRawParameterValue ("mute")->load() != restored)
                ++wrongRounds;

            if (++round > rounds)
            {
                stopTimer();
                finished = true;
                return;
            }

            noting = true;
            phaseStarted = juce::Time::getMillisecondCounter();
        }
        else if (noting.load() && elapsed >= 10)
        {
            restored = round % 2 == 0 ? 1.0f : 0.0f;
            const auto& state = states[round % 2 == 0 ? 1 : 0];
            restoring = true;
            processor.setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            restoring = false;
            noting = false;
            phaseStarted = juce::Time::getMillisecondCounter();
        }
    }

    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
    {
        if (!restoring || index != static_cast<int> (quillmoor::indexOf (quillmoor::Parameter::triggerMode)))
            return;

        // A block that began before this may still carry a note; the next does not.
        noting = false;
        const auto seen = blocks.load();

        while (blocks.load() < seen + 2)
            std::this_thread::yield();
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    static constexpr int rounds = 40;
    LooperAudioProcessor& processor;
    std::atomic<bool>& noting;
    const std::atomic<long>& blocks;
    std::array<juce::MemoryBlock, 2> states;
    bool restoring = false;
    float restored = 0.0f;
    int round = 0;
    int wrongRounds = 0;
    bool finished = false;
    juce::uint32 phaseStarted = juce::Time::getMillisecondCounter();
};
} // namespace

TEST (Concurrency, TheRestoredMuteWinsOverMuteNotesPlayedBeforeAndDuringTheRestore)
{
    LooperAudioProcessor processor;
    processor.prepareToPlay (sampleRate, blockSize);

    std::atomic<bool> running{ true };
    std::atomic<bool> noting{ false };
    std::atomic<long> blocks{ 0 };
    std::thread audio (playMuteNotes, std::ref (processor), std::cref (running), std::cref (noting),
                       std::ref (blocks));

    int roundsRun = 0;
    int wrongRounds = 0;
    float lastRestored = 0.0f;
    {
        RestoreRounds rounds (processor, noting, blocks);
        testsupport::runMessagesUntil ([&rounds] { return rounds.finished; });
        roundsRun = rounds.round - 1;
        wrongRounds = rounds.wrongRounds;
        lastRestored = rounds.restored;
    }

    running = false;
    audio.join();

    ASSERT_EQ (roundsRun, RestoreRounds::rounds) << "the message loop did not run";
    EXPECT_EQ (wrongRounds, 0) << "of " << roundsRun << " restores";

    // What the audio thread hears is the restored value too: the mute meter, prepared afresh,
    // publishes exactly the mute of one sample.
    auto& meter =
        ProcessorProbe (processor).operationMeters()[quillmoor::indexOf (quillmoor::Parameter::mute)];
    meter.prepare ({ sampleRate, blockSize, 1 }, 0.0f, 250.0f);
    meter.value.store (0.0f);
    juce::AudioBuffer<float> buffer (2, 1);
    buffer.clear();
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_EQ (meter.value.load(), lastRestored);
}
