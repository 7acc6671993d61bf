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

juce::RangedAudioParameter* parameterFor (juce::AudioProcessorValueTreeState& state, Parameter parameter)
{
    return state.getParameter (quillmoor::idOf (parameter));
}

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
      controllerGains (parameterFor (parameters, Parameter::feedback),
                       parameterFor (parameters, Parameter::level)),
      meterFeed (operationMeters, loopMeter),
      muteNoteHandOff (parameters.getParameter (quillmoor::idOf (Parameter::mute))),
      noteInput (midiNoteStates, muteNoteHandOff, midiBindings, midiLearn, controllerGains),
      pressTiming (noteInput, windowPresses), controlLatches (triggerStates, midiNoteStates, windowPresses),
      spanMixer (engines, samplePeriod, controlLatches, pressTiming, meterFeed)
{
    bindSettings();
}

void LooperAudioProcessor::bindSettings()
{
    settings = parameters.state.getChildWithName (IDs::settings);

    if (!settings.isValid())
    {
        settings = juce::ValueTree (IDs::settings);
        parameters.state.appendChild (settings, nullptr);
    }

    midiSettings.bind (settings);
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

    // Feedback and level as a controller may move them, from the sample it does.
    auto controls = parameterValues;
    controls[indexOf (Parameter::feedback)] = &controllerGains.value (0);
    controls[indexOf (Parameter::level)] = &controllerGains.value (1);
    controlLatches.prepare (controls);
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

    // Every note acts from its own sample, as the span mixer reaches it.
    const auto mute = noteInput.beginBlock (midiMessages.cbegin(), midiMessages.cend(), numSamples,
                                            *parameterValues[indexOf (Parameter::mute)]);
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

    // The settings live in the restored tree from now on, so that they are saved with it.
    bindSettings();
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
