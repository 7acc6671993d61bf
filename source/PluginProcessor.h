#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include "WindowPresses.h"
#include "looper/Engine.h"
#include "looper/LinearRamp.h"
#include "looper/PulseMeter.h"
#include "timing/PressQuantizer.h"
#include "timing/SongGrid.h"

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
    static constexpr int numParameters = 13;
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

    // The gains of the mix move to a new value through 2.5 ms ramps, so that no switch or
    // automation step clicks.
    looper::LinearRamp dryGainRamp;
    looper::LinearRamp levelRamp;
    looper::LinearRamp muteRamp;
    // Set by prepareToPlay: the next block starts every ramp at its target, as nothing has been
    // heard since that it would have to join.
    bool rampsStartAtTargets = true;

    // The mute note's wanted value, posted by the audio thread until the "mute" parameter has
    // taken it; below 0 when nothing is pending.
    std::atomic<float> muteNoteValue{ -1.0f };

    /** Runs the engines one process call per sample and channel instead of in steady spans:
        the reference the spans are checked and measured against. */
    bool perSampleReference = false;

    /** The window's presses and releases of the operation buttons, in operation order (mute's
        entry unused): the editor sets them beside the parameters, the audio thread plays them. */
    WindowPresses<numOperations> windowPresses;

    /** One bit per operation, in operation order, while its press waits for the song's grid;
        published by the audio thread at the end of every block. */
    std::atomic<std::uint32_t> waitingPresses{ 0 };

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

    using Signals = std::array<std::int32_t, numOperations>;

    struct Mix
    {
        bool dryFollowsWriting;
        float fixedDryGain;
        float mute; // toggled by the mute note on its sample
    };

    /** The live values the latches and the engines read on one sample: the operations but mute,
        in operation order, then feedback and level. */
    struct Controls
    {
        std::array<float, numOperations + 1> values;

        float feedback() const noexcept { return values[numOperations - 1]; }
        float level() const noexcept { return values[numOperations]; }
    };

    // Indices into parameterValues of the controls, in Controls order.
    static constexpr std::array<size_t, numOperations + 1> controlParameters{ 0, 1, 2, 3, 4, 5, 7, 8, 9 };

    Controls readControls() const noexcept;
    /** Everything that arrives on block sample i: note changes put off from the sample before,
        the window's edges and the MIDI events of that sample. */
    void applyInputsAt (int i, Mix& mix) noexcept;
    void setNote (int note, bool on, int i) noexcept;
    /** The first block sample after i on which an input arrives or a waiting press fires. */
    int nextInputSample (int i, int numSamples) const noexcept;
    /** Turns the latches' signals on sample i into what the engines get: a Hold-mode recording
        that would close before its fade-in is over is dropped, and the timed operations wait for
        the song's grid. */
    Signals gate (Signals latched, int i) noexcept;
    /** Whether the record control is known, on sample i, to be released before `limit`. */
    bool recordReleasedBefore (int i, int limit) const noexcept;
    std::optional<quillmoor::HostPosition> hostPosition() const noexcept;
    /** How many of the samples after a read of the controls (up to maxSamples) take what that
        read saw: the controls are read again every controlReadInterval samples, until one moved. */
    int quietSamples (const Controls& controls, int maxSamples) const noexcept;
    Signals runLatches (const Controls& controls) noexcept;
    void processSample (float* channel0, float* channel1, int i, const Signals& signals, float feedback,
                        float level, const Mix& mix) noexcept;
    void processSamplesOneByOne (float* channel0, float* channel1, int numSamples, Mix& mix) noexcept;
    void processSamplesInSpans (float* channel0, float* channel1, int numSamples, Mix& mix) noexcept;
    void processSteadySpan (float* channel0, float* channel1, int first, int count, bool levelsVary,
                            const Mix& mix) noexcept;

    // The controls' live values, in Controls order; resolved in prepareToPlay.
    std::array<std::atomic<float>*, numOperations + 1> controlValues{};

    // A control moved by another thread is taken on whichever sample the audio thread reaches
    // first after the store, which is a matter of timing alone. In spans the callback gets
    // through this many samples in well under a microsecond, sooner than the one-by-one callback
    // gets through one, so reading the controls once per this many samples sees a move as soon;
    // a move between blocks lands on the very same sample either way.
    static constexpr int controlReadInterval = 32;

    // Scratch of the steady spans: each span's levels (then loop gains), dry gains and one
    // channel's loop output.
    static constexpr int maxSpan = 512;
    std::array<float, maxSpan> spanLevels{};
    std::array<float, maxSpan> spanDryGains{};
    std::array<float, maxSpan> spanOutput{};

    // The block's MIDI, read as the samples reach it.
    juce::MidiBufferIterator midiNext;
    juce::MidiBufferIterator midiEnd;
    int blockLength = 0;
    // A note can change once a sample, so that the engines see a tap's press and its release on
    // separate samples: a later change of the same sample waits for the next (-1: none waits).
    std::array<std::int8_t, 128> noteChangeWaiting;
    std::array<int, 128> noteChangedOn;
    bool muteToggled = false;
    bool holdMode = false;
    // A press dropped as too short also drops its release.
    std::array<bool, numOperations> dropRelease{};
    int fadeSamples = 1;

    quillmoor::SongPosition songPosition;
    quillmoor::PressQuantizer quantizer;

    juce::RangedAudioParameter* muteParameter = nullptr;
    MuteNoteTimer muteNoteTimer;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LooperAudioProcessor)
};
