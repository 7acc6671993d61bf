#include "PluginProcessor.h"
#include "PluginEditor.h"

#include <cmath>
#include <optional>

namespace
{
// Parameter IDs in parameter-table order: the eight operations first, in operation order.
constexpr std::array<const char*, LooperAudioProcessor::numParameters> parameterIds{
    "record", "overdub", "multiply", "retrig", "undo",        "redo",
    "mute",   "reset",   "feedback", "level",  "triggerMode", "mixMode"
};

constexpr int feedbackIndex = 8;
constexpr int levelIndex = 9;
constexpr int triggerModeIndex = 10;
constexpr int mixModeIndex = 11;

constexpr float fadeTimeSeconds = 0.0025f;
constexpr float meterAttackMs = 0.0f;
constexpr float meterReleaseMs = 250.0f;
constexpr int muteNoteTimerIntervalMs = 20;

// Nothing larger is a window size any host or display can show.
constexpr int maxWindowDimension = 16384;

const juce::Identifier editorWidthId{ "editorWidth" };
const juce::Identifier editorHeightId{ "editorHeight" };

// Edge latch states.
constexpr std::uint8_t latchLow = 0;
constexpr std::uint8_t latchHigh = 1;
constexpr std::uint8_t latchUnknown = 2;

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;

    const auto addFloat = [&layout] (const char* id, const char* name, float defaultValue)
    {
        layout.add (std::make_unique<juce::AudioParameterFloat> (
            juce::ParameterID{ id, 0 }, name, juce::NormalisableRange<float>{ 0.0f, 1.0f, 0.0f, 1.0f },
            defaultValue));
    };

    addFloat ("record", "Record", 0.0f);
    addFloat ("overdub", "Overdub", 0.0f);
    addFloat ("multiply", "Multiply", 0.0f);
    addFloat ("retrig", "Trigger", 0.0f);
    addFloat ("undo", "Undo", 0.0f);
    addFloat ("redo", "Redo", 0.0f);
    addFloat ("mute", "Mute", 0.0f);
    addFloat ("reset", "Reset", 0.0f);
    addFloat ("feedback", "Feedback", 1.0f);
    addFloat ("level", "Level", 1.0f);

    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{ "triggerMode", 0 }, "Push Mode", juce::StringArray{ "Toggle", "Hold" }, 0));
    layout.add (std::make_unique<juce::AudioParameterChoice> (
        juce::ParameterID{ "mixMode", 0 }, "Mix Mode", juce::StringArray{ "Mix", "Insert", "Gate" }, 0));
    return layout;
}

// A restored size reaches the editor only if a window can have it: a whole number of pixels
// from 1 to maxWindowDimension, written as plain digits.
std::optional<int> windowDimensionFrom (const juce::var& property)
{
    const auto text = property.toString();

    if (text.isEmpty() || text.length() > 5 || !text.containsOnly ("0123456789"))
        return std::nullopt;

    const auto dimension = text.getIntValue();

    if (dimension < 1 || dimension > maxWindowDimension)
        return std::nullopt;

    return dimension;
}

// The framework's reading of a state block, except that text JUCE's XML parser can't be trusted
// with is refused: it steps past the end of a truncated multi-byte sequence.
std::unique_ptr<juce::XmlElement> parseStateBlock (const void* data, int sizeInBytes)
{
    constexpr juce::uint32 magic = 0x21324356;

    if (data == nullptr || sizeInBytes < 9 || juce::ByteOrder::littleEndianInt (data) != magic)
        return {};

    const auto storedLength =
        static_cast<int> (juce::ByteOrder::littleEndianInt (static_cast<const char*> (data) + 4));

    if (storedLength <= 0)
        return {};

    const auto* text = static_cast<const char*> (data) + 8;
    const auto length = juce::jmin (sizeInBytes - 8, storedLength);

    if (!juce::CharPointer_UTF8::isValidString (text, length))
        return {};

    const auto document = juce::String::fromUTF8 (text, length);

    // JUCE's parser also loops for ever on a processing instruction followed by text inside an
    // element. A saved state has none after its declaration, so a document with one is refused.
    const auto declarationEnd = document.startsWith ("<?") ? document.indexOf ("?>") : 0;

    if (declarationEnd < 0 || document.indexOf (declarationEnd, "<?") >= 0)
        return {};

    return juce::parseXML (document);
}

// One latch step: +1 on the sample the control reaches 1, -1 on the sample it reaches 0.
std::int32_t runLatch (std::uint8_t& state, float v) noexcept
{
    if (v >= 1.0f)
    {
        const auto pressed = state == latchLow;
        state = latchHigh;
        return pressed ? 1 : 0;
    }

    if (v <= 0.0f)
    {
        const auto released = state == latchHigh;
        state = latchLow;
        return released ? -1 : 0;
    }

    return 0;
}

bool isCapturing (const looper::Operation& op) noexcept
{
    return op.captureFade.state == looper::Fade::State::On;
}

bool isOverdubbing (const looper::Operation& op) noexcept
{
    return op.overdubFade.state == looper::Fade::State::On;
}
} // namespace

LooperAudioProcessor::MuteNoteTimer::MuteNoteTimer (LooperAudioProcessor& p) : processor (p)
{
    startTimer (muteNoteTimerIntervalMs);
}

LooperAudioProcessor::MuteNoteTimer::~MuteNoteTimer()
{
    stopTimer();
}

void LooperAudioProcessor::MuteNoteTimer::timerCallback()
{
    processor.forwardMuteNote();
}

LooperAudioProcessor::LooperAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "parameters", createParameterLayout()),
      engines{ looper::Engine (engineBufferLength, engineHistorySize),
               looper::Engine (engineBufferLength, engineHistorySize) },
      triggerStates{ latchUnknown, latchUnknown, latchUnknown, latchUnknown,
                     latchUnknown, latchUnknown, latchUnknown, latchUnknown },
      muteNoteTimer (*this)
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

    muteParameter = parameters.getParameter ("mute");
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
    for (size_t i = 0; i < parameterIds.size(); ++i)
        parameterValues[i] = parameters.getRawParameterValue (parameterIds[i]);

    spec = { sampleRate, static_cast<juce::uint32> (juce::jmax (0, maximumExpectedSamplesPerBlock)), 1 };

    for (auto& meter : operationMeters)
        meter.prepare (spec, meterAttackMs, meterReleaseMs);

    loopMeter.prepare (spec, meterAttackMs, meterReleaseMs);
}

void LooperAudioProcessor::releaseResources() {}

void LooperAudioProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midiMessages)
{
    const juce::ScopedNoDenormals noDenormals;

    const auto numInputs = getTotalNumInputChannels();
    const auto numOutputs = getTotalNumOutputChannels();
    const auto numSamples = buffer.getNumSamples();

    // A mute value posted by the mute note stands for the parameter until the message thread
    // has passed it on; reading the post first never sees the parameter behind it.
    auto mute = muteNoteValue.load();

    if (mute < 0.0f)
        mute = parameterValues[muteIndex]->load();

    auto muteToggled = false;

    // Raw bytes rather than juce::MidiMessage: nothing here may allocate, not even for SysEx.
    for (const auto metadata : midiMessages)
    {
        if (metadata.numBytes < 3)
            continue;

        const auto status = metadata.data[0];

        if ((status & 0xe0) != 0x80)
            continue;

        const auto note = static_cast<int> (metadata.data[1]);

        if (note < firstOperationNote || note >= firstOperationNote + numOperations)
            continue;

        const auto isNoteOn = (status & 0xf0) == 0x90 && metadata.data[2] > 0;
        midiNoteStates[static_cast<size_t> (note)] = isNoteOn ? 1.0f : 0.0f;

        if (isNoteOn && note == firstOperationNote + muteIndex)
        {
            mute = mute < 0.5f ? 1.0f : 0.0f;
            muteToggled = true;
        }
    }

    if (muteToggled)
        muteNoteValue.store (mute);

    const auto hold = static_cast<int> (parameterValues[triggerModeIndex]->load()) != 0;

    for (auto& engine : engines)
    {
        engine.recordHold = hold;
        engine.overdubHold = hold;
        engine.multiplyHold = hold;
    }

    const auto mixMode = static_cast<int> (parameterValues[mixModeIndex]->load());
    const auto dryGain = mixMode == 1 ? engines[0].writeLevel : (mixMode == 2 ? 0.0f : 1.0f);
    const auto loopGainFromMute = 1.0f - mute;

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    for (auto& meter : operationMeters)
        meter.beginBlock();

    loopMeter.beginBlock();

    auto* channel0 = buffer.getWritePointer (0);
    auto* channel1 = numInputs >= 2 ? buffer.getWritePointer (1) : nullptr;

    auto& engine0 = engines[0];
    auto& engine1 = engines[1];

    for (int i = 0; i < numSamples; ++i)
    {
        std::array<std::int32_t, numOperations> signals{};

        for (size_t op = 0; op < static_cast<size_t> (numOperations); ++op)
        {
            if (op == static_cast<size_t> (muteIndex))
                continue;

            const auto v =
                parameterValues[op]->load() + midiNoteStates[static_cast<size_t> (firstOperationNote) + op];
            signals[op] = runLatch (triggerStates[op], v);
        }

        engine0.recordTrigger = signals[0];
        engine0.overdubTrigger = signals[1];
        engine0.multiplyTrigger = signals[2];
        engine0.retrigTrigger = signals[3];
        engine0.undoTrigger = signals[4];
        engine0.redoTrigger = signals[5];
        engine0.resetTrigger = signals[7];
        engine0.feedback = parameterValues[feedbackIndex]->load();

        engine1.recordTrigger = engine0.recordTrigger;
        engine1.overdubTrigger = engine0.overdubTrigger;
        engine1.multiplyTrigger = engine0.multiplyTrigger;
        engine1.retrigTrigger = engine0.retrigTrigger;
        engine1.undoTrigger = engine0.undoTrigger;
        engine1.redoTrigger = engine0.redoTrigger;
        engine1.resetTrigger = engine0.resetTrigger;
        engine1.feedback = engine0.feedback;

        const auto level = parameterValues[levelIndex]->load();
        const auto loopGain = level * loopGainFromMute;

        operationMeters[3].pushSample (signals[3] > 0 ? 1.0f : 0.0f);
        operationMeters[4].pushSample (signals[4] > 0 ? 1.0f : 0.0f);
        operationMeters[5].pushSample (signals[5] > 0 ? 1.0f : 0.0f);
        operationMeters[6].pushSample (mute);
        operationMeters[7].pushSample (signals[7] > 0 ? 1.0f : 0.0f);

        {
            const auto x = channel0[i];
            const auto y = engine0.process (samplePeriod, x);
            channel0[i] = x * dryGain + y * loopGain;
        }

        if (channel1 != nullptr)
        {
            const auto x = channel1[i];
            const auto y = engine1.process (samplePeriod, x);
            channel1[i] = x * dryGain + y * loopGain;
        }

        const auto& layer = engine0.operations[engine0.current];
        const auto capturing = isCapturing (layer);

        operationMeters[0].pushSample (layer.type == looper::Operation::Type::Record && capturing ? 1.0f
                                                                                                  : 0.0f);
        operationMeters[1].pushSample (isOverdubbing (layer) ? 1.0f : 0.0f);
        operationMeters[2].pushSample (layer.type == looper::Operation::Type::Multiply && capturing ? 1.0f
                                                                                                    : 0.0f);
        loopMeter.pushSample (!engine0.empty && layer.position == layer.retriggerPosition ? 1.0f : 0.0f);
    }

    for (auto& meter : operationMeters)
        meter.endBlock();

    loopMeter.endBlock();
}

void LooperAudioProcessor::forwardMuteNote()
{
    auto wanted = muteNoteValue.load();

    if (wanted < 0.0f || muteParameter == nullptr)
        return;

    muteParameter->setValueNotifyingHost (muteParameter->convertTo0to1 (wanted));

    // A newer toggle posted meanwhile stays pending for the next call.
    muteNoteValue.compare_exchange_strong (wanted, -1.0f);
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

    auto state = parameters.copyState();
    state.setProperty (editorWidthId, editorWidth.load(), nullptr);
    state.setProperty (editorHeightId, editorHeight.load(), nullptr);

    if (const auto xml = state.createXml())
        copyXmlToBinary (*xml, destData);
}

void LooperAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto xml = parseStateBlock (data, sizeInBytes);

    if (xml == nullptr)
        return;

    const auto tree = juce::ValueTree::fromXml (*xml);

    if (!tree.isValid())
        return;

    // A stored value that is not a number would reach the audio thread as one and poison the
    // loop for good; the parameter's default stands in for it. The framework binds any child
    // whose "id" names a parameter, whatever its type, so every child is looked at.
    for (auto child : tree)
        if (child.hasProperty ("value") && !std::isfinite (static_cast<double> (child.getProperty ("value"))))
            child.removeProperty ("value", nullptr);

    if (const auto width = windowDimensionFrom (tree.getProperty (editorWidthId)))
        editorWidth.store (*width);

    if (const auto height = windowDimensionFrom (tree.getProperty (editorHeightId)))
        editorHeight.store (*height);

    // The restored mute wins over a mute note not yet passed on.
    muteNoteValue.store (-1.0f);
    parameters.replaceState (tree);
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
