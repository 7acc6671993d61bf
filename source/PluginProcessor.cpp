#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateBlock.h"

#include <algorithm>
#include <cmath>

namespace
{
using quillmoor::indexOf;
using quillmoor::Parameter;

// Every gain change, in the engines and in the mix around them.
constexpr float fadeTimeSeconds = 0.0025f;

constexpr unsigned long engineBufferLength = 1440000;
constexpr unsigned long engineHistorySize = 5;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    for (const auto& info : quillmoor::parameterTable)
    {
        const juce::ParameterID id{ info.id, info.versionHint };

        if (info.kind == quillmoor::ParameterKind::choice)
            layout.add (std::make_unique<juce::AudioParameterChoice> (
                id, info.name,
                juce::StringArray (info.choices.begin(), static_cast<int> (info.choices.size())),
                static_cast<int> (info.defaultValue)));
        else
            layout.add (std::make_unique<juce::AudioParameterFloat> (
                id, info.name, juce::NormalisableRange<float>{ 0.0f, 1.0f, 0.0f, 1.0f }, info.defaultValue));
    }

    return layout;
}
} // namespace

LooperAudioProcessor::LooperAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "parameters", createParameterLayout()),
      engines{ looper::Engine (engineBufferLength, engineHistorySize),
               looper::Engine (engineBufferLength, engineHistorySize) },
      triggerStates (quillmoor::ControlLatches::undeterminedLatches()),
      meterFeed (operationMeters, loopMeter),
      muteNoteHandOff (parameters.getParameter (quillmoor::idOf (Parameter::mute))),
      noteInput (midiNoteStates, muteNoteHandOff), pressTiming (noteInput, windowPresses),
      controlLatches (triggerStates, midiNoteStates, windowPresses),
      spanMixer (engines, samplePeriod, controlLatches, pressTiming, meterFeed)
{
    settings = parameters.state.getChildWithName (IDs::settings);

    if (!settings.isValid())
    {
        settings = juce::ValueTree (IDs::settings);
        parameters.state.appendChild (settings, nullptr);
    }

    recordMidiNote.referTo (settings, IDs::record1MidiNote, nullptr, 60);
    overdubMidiNote.referTo (settings, IDs::overdubMidiNote, nullptr, 61);
    multiplyMidiNote.referTo (settings, IDs::multiplyMidiNote, nullptr, 62);
    retrigMidiNote.referTo (settings, IDs::retrigMidiNote, nullptr, 63);
    undoMidiNote.referTo (settings, IDs::undoMidiNote, nullptr, 64);
    redoMidiNote.referTo (settings, IDs::redoMidiNote, nullptr, 65);
    muteMidiNote.referTo (settings, IDs::muteMidiNote, nullptr, 66);
    resetMidiNote.referTo (settings, IDs::resetMidiNote, nullptr, 67);
}

LooperAudioProcessor::~LooperAudioProcessor() = default;

const juce::String LooperAudioProcessor::getName() const
{
    return "Quillmoor";
}

void LooperAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is no rate (or whose period no float holds) gives silence until a good one
    // comes: everything the engines do is timed by it.
    const auto period = static_cast<float> (1.0 / sampleRate);
    prepared = std::isfinite (sampleRate) && sampleRate > 0.0 && std::isnormal (period);

    if (!prepared)
        return;

    samplePeriod = period;

    for (auto& engine : engines)
    {
        engine.captureFadeTimes = { fadeTimeSeconds, fadeTimeSeconds };
        engine.outputFadeTimes = { fadeTimeSeconds, fadeTimeSeconds };
        engine.retriggerFadeTimes = { fadeTimeSeconds, fadeTimeSeconds };
    }

    // The only ID lookups: the audio thread reads the values through these pointers.
    for (size_t i = 0; i < quillmoor::numParameters; ++i)
        parameterValues[i] = parameters.getRawParameterValue (quillmoor::parameterTable[i].id);

    controlLatches.prepare (parameterValues);
    pressTiming.prepare (sampleRate, fadeTimeSeconds, parameterValues);
    spanMixer.prepare (fadeTimeSeconds);
    meterFeed.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void LooperAudioProcessor::releaseResources() {}

void LooperAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numSamples = buffer.getNumSamples();

    // A host's mistakes play silence and leave the loops as they are: a block before
    // prepareToPlay (or after one with no usable rate) ...
    if (!prepared)
    {
        buffer.clear();
        return;
    }

    // Every note acts from its own sample, as the span mixer reaches it.
    const auto mute = noteInput.beginBlock (midiMessages.cbegin(), midiMessages.cend(), numSamples,
                                            *parameterValues[indexOf (Parameter::mute)]);

    // ... and a buffer with fewer channels than the layout, where the notes still follow the
    // MIDI, so that none stays held.
    if (numInputs < 1 || buffer.getNumChannels() < std::max (numInputs, getTotalNumOutputChannels()))
    {
        for (int i = 0; i < numSamples; i = noteInput.nextArrival (i))
            noteInput.applyAt (i);

        noteInput.endBlock();
        buffer.clear();
        return;
    }

    const auto controls = controlLatches.readBlock (mute);
    pressTiming.beginBlock (quillmoor::PressTiming::positionOf (getPlayHead()), controls.hold);
    spanMixer.beginBlock (controls);

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    meterFeed.beginBlock();
    spanMixer.process (buffer.getWritePointer (0), numInputs >= 2 ? buffer.getWritePointer (1) : nullptr,
                       numSamples, perSampleReference);
    meterFeed.endBlock();

    noteInput.endBlock();
    pressTiming.endBlock (numSamples);
    waitingPresses.store (pressTiming.waitingPresses(), std::memory_order_relaxed);
}

void LooperAudioProcessor::forwardMuteNote()
{
    muteNoteHandOff.forward();
}

void LooperAudioProcessor::flipMute()
{
    muteNoteHandOff.flipFromWindow();
}

double LooperAudioProcessor::getTailLengthSeconds() const
{
    return 0.0;
}
bool LooperAudioProcessor::acceptsMidi() const
{
    return true;
}
bool LooperAudioProcessor::producesMidi() const
{
    return false;
}
bool LooperAudioProcessor::isMidiEffect() const
{
    return false;
}

juce::AudioProcessorEditor* LooperAudioProcessor::createEditor()
{
    return new LooperAudioProcessorEditor (*this);
}

bool LooperAudioProcessor::hasEditor() const
{
    return true;
}

int LooperAudioProcessor::getNumPrograms()
{
    return 1;
}
int LooperAudioProcessor::getCurrentProgram()
{
    return 0;
}
void LooperAudioProcessor::setCurrentProgram (int) {}
const juce::String LooperAudioProcessor::getProgramName (int)
{
    return {};
}
void LooperAudioProcessor::changeProgramName (int, const juce::String&) {}

void LooperAudioProcessor::getStateInformation (juce::MemoryBlock& destData)
{
    // The saved mute must be the one the audio thread is already using.
    forwardMuteNote();
    quillmoor::stateBlock::write (parameters.copyState(), editorWidth.load(), editorHeight.load(), destData);
}

void LooperAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto contents = quillmoor::stateBlock::read (data, sizeInBytes);

    if (!contents)
        return;

    if (contents->editorWidth)
        editorWidth.store (*contents->editorWidth);

    if (contents->editorHeight)
        editorHeight.store (*contents->editorHeight);

    // The restored mute wins over every mute note not yet passed on, and over any that comes
    // while the state is being replaced.
    muteNoteHandOff.restore ([this, &contents] { parameters.replaceState (contents->tree); });
}

bool LooperAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new LooperAudioProcessor();
}
