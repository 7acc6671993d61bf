#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "ControlLatches.h"
#include "MeterFeed.h"
#include "MuteNoteHandOff.h"
#include "NoteInput.h"
#include "Parameters.h"
#include "SpanMixer.h"
#include "looper/Engine.h"
#include "looper/PulseMeter.h"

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
} // namespace IDs

/** The plug-in: its parameters, settings and buses, the audio callback and the saved state. The
    callback's jobs are units of their own, called in order: the note input, the control
    latches, the engines run and mixed in steady spans, and the meters' feeding. */
class LooperAudioProcessor final : public juce::AudioProcessor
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

    /** Message thread: hands a mute value toggled by the mute note on the audio thread to the
        "mute" parameter. A timer calls it; anything that must see the parameter up to date at
        once (saving the state, tests) may call it too. */
    void forwardMuteNote();

    std::atomic<int> editorWidth{ 480 };
    std::atomic<int> editorHeight{ 480 };
    std::array<PulseMeter, quillmoor::numOperations> operationMeters;
    PulseMeter loopMeter;
    juce::AudioProcessorValueTreeState parameters;
    std::array<float, 128> midiNoteStates{};
    float samplePeriod = 1.0f;
    std::array<looper::Engine, 2> engines;
    std::array<std::uint8_t, quillmoor::numOperations> triggerStates;
    std::array<std::atomic<float>*, quillmoor::numParameters> parameterValues{};

    /** A test seam: runs the engines one process call per sample and channel instead of in
        steady spans, the reference the spans are checked and measured against. */
    bool perSampleReference = false;

private:
    juce::ValueTree settings;
    juce::CachedValue<int> recordMidiNote;
    juce::CachedValue<int> overdubMidiNote;
    juce::CachedValue<int> multiplyMidiNote;
    juce::CachedValue<int> retrigMidiNote;
    juce::CachedValue<int> undoMidiNote;
    juce::CachedValue<int> redoMidiNote;
    juce::CachedValue<int> muteMidiNote;
    juce::CachedValue<int> resetMidiNote;

    quillmoor::MeterFeed meterFeed;
    quillmoor::ControlLatches controlLatches;
    quillmoor::SpanMixer spanMixer;
    quillmoor::MuteNoteHandOff muteNoteHandOff;
    quillmoor::NoteInput noteInput;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessor)
};
