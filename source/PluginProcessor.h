#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "Parameters.h"
#include "callback/ControlLatches.h"
#include "callback/MeterFeed.h"
#include "callback/MuteNoteHandOff.h"
#include "callback/NoteInput.h"
#include "callback/PressTiming.h"
#include "callback/SpanMixer.h"
#include "callback/WindowPresses.h"
#include "keeper/LoopKeeper.h"
#include "looper/Engine.h"
#include "looper/PulseMeter.h"
#include "midi/ControllerGains.h"
#include "midi/MidiBindings.h"
#include "midi/MidiLearn.h"
#include "midi/MidiSettings.h"
#include "state/SettingsTree.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace IDs
{
inline const juce::Identifier settings{ "settings" };
inline const juce::Identifier record1MidiNote{ "recordMidiNote" };
inline const juce::Identifier overdubMidiNote{ "overdubMidiNote" };
inline const juce::Identifier multiplyMidiNote{ "multiplyMidiNote" };
inline const juce::Identifier retrigMidiNote{ "retrigMidiNote" };
inline const juce::Identifier undoMidiNote{ "undoMidiNote" };
inline const juce::Identifier redoMidiNote{ "redoMidiNote" };
inline const juce::Identifier muteMidiNote{ "muteMidiNote" };
inline const juce::Identifier resetMidiNote{ "resetMidiNote" };
inline const juce::Identifier keepLoop{ "keepLoop" };
} // namespace IDs

/** The plug-in: its parameters, settings and buses, the audio callback and the saved state. The
    callback's jobs are units of their own, called in order: the note input, the control
    latches, the timing of the presses, the engines run and mixed in steady spans, and the
    meters' feeding. Not final: the CLAP build derives from it (source/clap/) to take the CLAP's
    own events; every other format makes it as it is (source/PluginFactory.cpp). */
class LooperAudioProcessor : public juce::AudioProcessor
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

    void getStateInformation (juce::MemoryBlock& destData) override;
    void setStateInformation (const void* data, int sizeInBytes) override;

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    /** What the saved state keeps of the loop: the setting "Keep loop with project". */
    enum class KeepLoop
    {
        off = 0,
        loop = 1, // the default
        loopAndHistory = 2
    };

    /** Message thread: the setting, kept in the "settings" element only when it is not the
        default. */
    KeepLoop getKeepLoop() const noexcept;
    void setKeepLoop (KeepLoop keep);

    /** Writes the loop heard as a WAV file; returns why it failed, or nothing. */
    juce::String exportLoop (const juce::File& file);

    /** Reads a WAV file and brings it in as a new layer, which undo takes back; returns why it
        cannot, or nothing. */
    juce::String importLoop (const juce::File& file);

    /** Message thread: hands a mute value toggled by the mute note on the audio thread to the
        "mute" parameter. A timer calls it; anything that must see the parameter up to date at
        once (saving the state, tests) may call it too. */
    void forwardMuteNote();

    /** Message thread: the window's mute button. Flips the mute being heard, which may still be
        a mute note's value that the parameter has not taken yet. */
    void flipMute();

    std::atomic<int> editorWidth{ 480 };
    std::atomic<int> editorHeight{ 480 };
    std::array<PulseMeter, quillmoor::numOperations> operationMeters;
    PulseMeter loopMeter;
    juce::AudioProcessorValueTreeState parameters;
    std::array<float, 128> midiNoteStates{};
    float samplePeriod = 1.0f;
    std::array<looper::Engine, 2> engines;
    /** Saves, restores, new rates and imports of the loop, across the threads. */
    LoopKeeper keeper;
    std::array<std::uint8_t, quillmoor::numOperations> triggerStates;
    std::array<std::atomic<float>*, quillmoor::numParameters> parameterValues{};

    /** A test seam: runs the engines one process call per sample and channel instead of in
        steady spans, the reference the spans are checked and measured against. */
    bool perSampleReference = false;

    /** The window's presses and releases of the operation buttons, in operation order (mute's
        entry unused): the editor sets them beside the parameters, the audio thread plays them. */
    quillmoor::WindowPresses<quillmoor::numOperations> windowPresses;

    /** One bit per operation, in operation order, while its press waits for the song's grid;
        published by the audio thread at the end of every block. */
    std::atomic<std::uint32_t> waitingPresses{ 0 };

    /** Message thread: the MIDI bindings and channel, kept in the settings, and MIDI learn. */
    quillmoor::MidiSettings& getMidiSettings() noexcept { return midiSettings; }

private:
    /** Under the settings' lock: binds them to the state's "settings" child. */
    void bindSettings (juce::ValueTree& tree);

    // The bindings as the audio thread reads them, learn's hand-off and the settings tree,
    // before the MIDI settings that follow the tree and publish into them.
    quillmoor::MidiBindingTable midiBindings;
    quillmoor::MidiLearn midiLearn;
    quillmoor::SettingsTree settings;
    quillmoor::MidiSettings midiSettings{ midiBindings, midiLearn, settings };
    // The setting as the saving thread reads it, which need not be the message thread.
    std::atomic<int> keptLoop{ static_cast<int> (KeepLoop::loop) };

    // Set by a prepareToPlay with a usable sample rate; until then every block is silence.
    bool prepared = false;

    quillmoor::ControllerGains controllerGains;
    quillmoor::MeterFeed meterFeed;
    quillmoor::MuteNoteHandOff muteNoteHandOff;
    quillmoor::NoteInput noteInput;
    quillmoor::PressTiming pressTiming;
    quillmoor::ControlLatches controlLatches;
    quillmoor::SpanMixer spanMixer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessor)
};
