#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Identifiers.h"
#include "Operations.h"
#include "Parameters.h"
#include "callback/ControlLatches.h"
#include "callback/DisplayFeed.h"
#include "callback/FlipHandOff.h"
#include "callback/InputHistory.h"
#include "callback/LoopCapture.h"
#include "callback/MeterFeed.h"
#include "callback/NoteInput.h"
#include "callback/ParameterInput.h"
#include "callback/PressTiming.h"
#include "callback/ReverseFlip.h"
#include "callback/SongLock.h"
#include "callback/SpanMixer.h"
#include "callback/SpeedFlip.h"
#include "callback/Timeline.h"
#include "callback/WindowPresses.h"
#include "handoff/SharedValue.h"
#include "keeper/LoopKeeper.h"
#include "looper/Engine.h"
#include "looper/PulseMeter.h"
#include "looper/Varispeed.h"
#include "midi/ControllerGains.h"
#include "midi/MidiBindings.h"
#include "midi/MidiLearn.h"
#include "midi/MidiSettings.h"
#include "state/KeepLoop.h"
#include "state/SettingsTree.h"
#include "state/StateBlock.h"
#include "state/TimingSettings.h"
#include "ui/WindowLink.h"

#include <array>
#include <atomic>
#include <cstdint>

/** The plug-in: its parameters, settings and buses, the audio callback and the saved state. The
    callback's jobs are units of their own, called in order: the note input, the control
    latches, the timing of the presses, the engines run and mixed in steady spans, and the
    meters' feeding. The window reaches it only through WindowLink; tests reach inside through
    ProcessorProbe (tests/support). Not final: the CLAP build derives from it (source/clap/) to
    take the CLAP's own events, its parameter events on their samples among them; every other
    format makes it as it is (source/PluginFactory.cpp), and its host's automation sets the
    parameters at a block's start. */
class LooperAudioProcessor : public juce::AudioProcessor, public WindowLink
{
public:
    LooperAudioProcessor();
    ~LooperAudioProcessor() override;

    const juce::String getName() const override;

    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override;
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages) override;

    double getTailLengthSeconds() const override;
    bool acceptsMidi() const override;
    bool producesMidi() const override;
    bool isMidiEffect() const override;

    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override;

    int getNumPrograms() override;
    int getCurrentProgram() override;
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override;
    void changeProgramName (int index, const juce::String& newName) override;

    /** Any thread the host saves on: writes no parameter, so that it may run beside the message
        thread. */
    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    using KeepLoop = quillmoor::KeepLoop;

    //==============================================================================
    // WindowLink: the message thread's calls.
    juce::AudioProcessor& audioProcessor() noexcept override { return *this; }
    juce::AudioProcessorValueTreeState& parameterState() noexcept override { return parameters; }
    float takeOperationLevel (std::size_t operation) noexcept override;
    float takeLoopPulse() noexcept override;
    bool pressWaits (std::size_t operation) const noexcept override;
    void pressFromWindow (std::size_t operation, bool down) noexcept override;
    void flipMute() override;
    void flipReverse() override;
    quillmoor::LoopSnapshot loopSnapshot() noexcept override;
    KeepLoop getKeepLoop() const noexcept override;
    void setKeepLoop (KeepLoop keep) override;
    int getTimingSetting (quillmoor::TimingSetting setting) const noexcept override;
    void setTimingSetting (quillmoor::TimingSetting setting, int value) override;
    quillmoor::SongMeter lastSong() const noexcept override { return publishedSong.read(); }
    std::optional<int> recordLengthUnits (int choice) const noexcept override;
    juce::String exportLoop (const juce::File& file) override;
    juce::String importLoop (const juce::File& file) override;
    quillmoor::MidiSettings& getMidiSettings() noexcept override { return midiSettings; }
    Size getEditorSize() const noexcept override;
    void setEditorSize (Size size) noexcept override;

protected:
    //==============================================================================
    // For a format that gives the host's parameter events their samples (the CLAP's).

    /** Message thread, before prepareToPlay: the values the callback reads for the parameters in
        place of their own, in parameter-table order (null: the parameter's own); a parameter
        event sets them. Feedback's and level's are always heard through the controller gains. */
    void
    hearParametersFrom (const std::array<std::atomic<float>*, quillmoor::numParameters>& values) noexcept;

    /** Message thread, before the audio thread runs: how the host's values of feedback and level
        reach their parameters without the host being told (see quillmoor::ControllerGains). */
    void useHostSetter (quillmoor::ControllerGains::HostSetter setter);

    /** Audio thread, before the block that takes it: the parameter (in parameter-table order)
        takes `value`, in its own range as the parameter holds it, from the block's sample `sample`
        on (see quillmoor::ParameterInput). */
    void addParameterEvent (int sample, std::size_t parameter, float value) noexcept;

    /** Message thread: hands the gains the host and the controllers moved to their parameters
        now, as the timer would. */
    void forwardGains();

private:
    friend class ProcessorProbe;

    /** Under the settings' lock: binds them to the state's "settings" child. */
    void bindSettings (juce::ValueTree& tree);
    void restoreEditorSize (const quillmoor::stateBlock::Contents& contents) noexcept;
    void restoreTree (juce::ValueTree restored);
    void restoreLoop (const std::vector<quillmoor::stateBlock::Chunk>& chunks);

    std::atomic<int> editorWidth{ 480 };
    std::atomic<int> editorHeight{ 480 };
    std::array<PulseMeter, quillmoor::numOperations> operationMeters;
    PulseMeter loopMeter;
    juce::AudioProcessorValueTreeState parameters;
    float samplePeriod = 1.0f;
    std::array<looper::Engine, 2> engines;
    /** Saves, restores, new rates and imports of the loop, across the threads. */
    LoopKeeper keeper;
    /** The engines at the speed asked, through an interpolator; at Normal it steps aside. */
    looper::Varispeed varispeed;
    // The keeper's replacements of the engines the callback has seen, and whether the speed's
    // own fade took the last replaced loop out (at another speed), in place of the keeper's.
    std::uint64_t replacementsSeen = 0;
    bool replacedFadedBySpeed = false;
    // The block's events in sample order, which the callback's units lay down and hand on.
    quillmoor::Timeline timeline;
    std::array<std::uint8_t, quillmoor::numOperations> triggerStates;
    std::array<std::atomic<float>*, quillmoor::numParameters> parameterValues{};

    // Runs the engines one process call per sample and channel instead of in steady spans: the
    // reference the spans are checked and measured against (ProcessorProbe sets it).
    bool perSampleReference = false;

    // The window's presses and releases of the momentary operations' buttons, in operation
    // order: the window sets them beside the parameters, the audio thread plays them.
    quillmoor::WindowPresses<quillmoor::numOperations> windowPresses;

    // One bit per operation, in operation order, while its press waits for the song's grid or
    // for sound; published by the audio thread at the end of every block, with the song.
    quillmoor::SharedValue<std::uint32_t> waitingPresses{ 0 };
    quillmoor::SharedValue<quillmoor::SongMeter> publishedSong{ {} };
    // The rate the engines play at, as prepareToPlay set it (a host need not tell the base).
    std::atomic<double> preparedRate{ 0.0 };

    // The bindings as the audio thread reads them, learn's hand-off and the settings tree,
    // before the MIDI settings that follow the tree and publish into them.
    quillmoor::MidiBindingTable midiBindings;
    quillmoor::MidiLearn midiLearn;
    quillmoor::SettingsTree settings;
    quillmoor::MidiSettings midiSettings{ midiBindings, midiLearn, settings };
    // The setting as the saving thread reads it, which need not be the message thread.
    std::atomic<int> keptLoop{ static_cast<int> (KeepLoop::loop) };
    // The timing settings as the audio thread reads them.
    quillmoor::TimingSettings timingSettings;

    // Set by a prepareToPlay with a usable sample rate; until then every block is silence.
    bool prepared = false;

    quillmoor::ControllerGains controllerGains;
    quillmoor::MeterFeed meterFeed;
    // What the window's display shows, made at every block's end.
    quillmoor::DisplayFeed displayFeed;
    quillmoor::FlipHandOff muteNoteHandOff;
    quillmoor::NoteInput noteInput;
    // What came in lately, for late presses, recordings that wait for sound and captures; and
    // the capture that makes loops of it.
    quillmoor::InputHistory inputHistory;
    quillmoor::LoopCapture loopCapture;
    quillmoor::ReverseFlip reverseFlip;
    quillmoor::SpeedFlip speedFlip;
    quillmoor::PressTiming pressTiming;
    quillmoor::ControlLatches controlLatches;
    quillmoor::SongLock songLock;
    quillmoor::SpanMixer spanMixer;
    // Last: the host's parameter events wait in storage of their own, clear of the callback's
    // other units, and only a format that sends such events (the CLAP) has the callback read
    // the heard values instead of the parameters'.
    std::array<std::atomic<float>*, quillmoor::numParameters> heardValues{};
    quillmoor::ParameterInput parameterInput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessor)
};
