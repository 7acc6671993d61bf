#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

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

    static constexpr int numOperations = 8;
    static constexpr int numParameters = 12;
    static constexpr int firstOperationNote = 60;
    static constexpr int muteIndex = 6;
    static constexpr unsigned long engineBufferLength = 1440000;
    static constexpr unsigned long engineHistorySize = 5;

    std::atomic<int> editorWidth{ 480 };
    std::atomic<int> editorHeight{ 480 };
    std::array<PulseMeter, numOperations> operationMeters;
    PulseMeter loopMeter;
    juce::AudioProcessorValueTreeState parameters;
    juce::ValueTree settings;
    juce::CachedValue<int> recordMidiNote;
    juce::CachedValue<int> overdubMidiNote;
    juce::CachedValue<int> multiplyMidiNote;
    juce::CachedValue<int> retrigMidiNote;
    juce::CachedValue<int> undoMidiNote;
    juce::CachedValue<int> redoMidiNote;
    juce::CachedValue<int> muteMidiNote;
    juce::CachedValue<int> resetMidiNote;
    std::array<float, 128> midiNoteStates{};
    float samplePeriod = 1.0f;
    juce::dsp::ProcessSpec spec{};
    std::array<looper::Engine, 2> engines;
    std::array<std::uint8_t, numOperations> triggerStates;
    std::array<std::atomic<float>*, numParameters> parameterValues{};

    // The mute note's wanted value, posted by the audio thread until the "mute" parameter has
    // taken it; below 0 when nothing is pending.
    std::atomic<float> muteNoteValue{ -1.0f };

private:
    // Setting a parameter takes the framework's listener locks, which the audio thread must not,
    // so the mute note's value is passed on from the message thread.
    class MuteNoteTimer final : private juce::Timer
    {
    public:
        explicit MuteNoteTimer (LooperAudioProcessor& p);
        ~MuteNoteTimer() override;

    private:
        void timerCallback() override;

        LooperAudioProcessor& processor;
    };

    juce::RangedAudioParameter* muteParameter = nullptr;
    MuteNoteTimer muteNoteTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessor)
};
