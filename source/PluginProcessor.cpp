#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateBlock.h"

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
      meterFeed (operationMeters, loopMeter), controlLatches (triggerStates, midiNoteStates),
      spanMixer (engines, samplePeriod, controlLatches, meterFeed),
      muteNoteHandOff (parameters.getParameter (quillmoor::idOf (Parameter::mute))),
      noteInput (midiNoteStates, muteNoteHandOff)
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
    samplePeriod = static_cast<float> (1.0 / sampleRate);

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
    spanMixer.prepare (fadeTimeSeconds);
    meterFeed.prepare (sampleRate, maximumExpectedSamplesPerBlock);
}

void LooperAudioProcessor::releaseResources() {}

void LooperAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numSamples = buffer.getNumSamples();

    // Every note acts from the block's first sample.
    const auto mute = noteInput.read (midiMessages.cbegin(), midiMessages.cend(),
                                      *parameterValues[indexOf (Parameter::mute)]);

    spanMixer.beginBlock (controlLatches.readBlock (mute));

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    meterFeed.beginBlock();
    spanMixer.process (buffer.getWritePointer (0), numInputs >= 2 ? buffer.getWritePointer (1) : nullptr,
                       numSamples, perSampleReference);
    meterFeed.endBlock();
}

void LooperAudioProcessor::forwardMuteNote()
{
    muteNoteHandOff.forward();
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

    // The restored mute wins over a mute note not yet passed on.
    muteNoteHandOff.cancel();
    parameters.replaceState (contents->tree);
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
