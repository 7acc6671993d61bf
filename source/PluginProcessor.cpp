#include "PluginProcessor.h"

LooperAudioProcessor::LooperAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
}

LooperAudioProcessor::~LooperAudioProcessor() = default;

const juce::String LooperAudioProcessor::getName() const { return "Quillmoor"; }

void LooperAudioProcessor::prepareToPlay (double, int) {}

void LooperAudioProcessor::releaseResources() {}

void LooperAudioProcessor::processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) {}

double LooperAudioProcessor::getTailLengthSeconds() const { return 0.0; }
bool LooperAudioProcessor::acceptsMidi() const { return true; }
bool LooperAudioProcessor::producesMidi() const { return false; }
bool LooperAudioProcessor::isMidiEffect() const { return false; }

juce::AudioProcessorEditor* LooperAudioProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor (*this);
}

bool LooperAudioProcessor::hasEditor() const { return true; }

int LooperAudioProcessor::getNumPrograms() { return 1; }
int LooperAudioProcessor::getCurrentProgram() { return 0; }
void LooperAudioProcessor::setCurrentProgram (int) {}
const juce::String LooperAudioProcessor::getProgramName (int) { return {}; }
void LooperAudioProcessor::changeProgramName (int, const juce::String&) {}

void LooperAudioProcessor::getStateInformation (juce::MemoryBlock&) {}
void LooperAudioProcessor::setStateInformation (const void*, int) {}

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
