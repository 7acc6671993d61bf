#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "StateTextScan.h"
#include "WindowSize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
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

constexpr int maxWindowDimension = WindowSize::maximum;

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

// Strict UTF-8 up to the first zero byte: no truncated, overlong or surrogate sequences and
// nothing beyond U+10FFFF. JUCE's own check lets overlong forms through, and those don't survive
// a save and restore unchanged.
bool isStrictUtf8 (const char* text, int length) noexcept
{
    const auto* bytes = reinterpret_cast<const unsigned char*> (text);
    int i = 0;

    while (i < length && bytes[i] != 0)
    {
        const auto lead = bytes[i];
        int extra = 0;
        unsigned char low = 0x80, high = 0xbf;

        if (lead < 0x80)
            extra = 0;
        else if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1;
        else if (lead >= 0xe0 && lead <= 0xef)
        {
            extra = 2;
            low = lead == 0xe0 ? 0xa0 : 0x80;
            high = lead == 0xed ? 0x9f : 0xbf;
        }
        else if (lead >= 0xf0 && lead <= 0xf4)
        {
            extra = 3;
            low = lead == 0xf0 ? 0x90 : 0x80;
            high = lead == 0xf4 ? 0x8f : 0xbf;
        }
        else
            return false;

        if (extra > length - i - 1)
            return false;

        for (int k = 1; k <= extra; ++k)
        {
            const auto next = bytes[i + k];

            if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf))
                return false;
        }

        i += extra + 1;
    }

    return true;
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

    if (!isStrictUtf8 (text, length) || !StateTextScan::accepts (text, static_cast<std::size_t> (length)))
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

std::uint32_t floatBits (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

// True if the ramp's next step towards target leaves it where it is, and so do all after it.
bool rampRests (looper::LinearRamp ramp, float target, float dt) noexcept
{
    const auto before = floatBits (ramp.value);
    return floatBits (ramp.next (target, dt)) == before;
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

    for (size_t c = 0; c < controlValues.size(); ++c)
        controlValues[c] = parameterValues[controlParameters[c]];

    for (auto* ramp : { &dryGainRamp, &levelRamp, &muteRamp })
        ramp->setTime (fadeTimeSeconds);

    rampsStartAtTargets = true;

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

    // "Insert" follows the first engine's write level sample by sample, so the input is heard
    // from the very sample a recording or an overdub starts, as it is being written, and fades
    // out as the loop takes over on the sample it stops.
    const auto mixMode = static_cast<int> (parameterValues[mixModeIndex]->load());
    const auto dryFollowsWriting = mixMode == 1;
    const auto fixedDryGain = mixMode == 2 ? 0.0f : 1.0f;

    if (rampsStartAtTargets)
    {
        dryGainRamp.reset (dryFollowsWriting ? engines[0].writeLevel : fixedDryGain);
        levelRamp.reset (parameterValues[levelIndex]->load());
        muteRamp.reset (mute);
        rampsStartAtTargets = false;
    }

    for (auto channel = numInputs; channel < numOutputs; ++channel)
        buffer.clear (channel, 0, numSamples);

    for (auto& meter : operationMeters)
        meter.beginBlock();

    loopMeter.beginBlock();

    auto* channel0 = buffer.getWritePointer (0);
    auto* channel1 = numInputs >= 2 ? buffer.getWritePointer (1) : nullptr;

    const Mix mix{ dryFollowsWriting, fixedDryGain, mute };

    if (perSampleReference)
        processSamplesOneByOne (channel0, channel1, numSamples, mix);
    else
        processSamplesInSpans (channel0, channel1, numSamples, mix);

    for (auto& meter : operationMeters)
        meter.endBlock();

    loopMeter.endBlock();
}

LooperAudioProcessor::Controls LooperAudioProcessor::readControls() const noexcept
{
    Controls controls;

    for (size_t c = 0; c < controls.values.size(); ++c)
        controls.values[c] = parameterValues[controlParameters[c]]->load();

    return controls;
}

int LooperAudioProcessor::quietSamples (const Controls& controls, int maxSamples) const noexcept
{
    // Unrolled by hand: atomic loads keep the compiler from unrolling or hoisting anything.
    static_assert (std::tuple_size<decltype (Controls::values)>::value == 9);
    const auto p = controlValues;
    const auto& v = controls.values;
    const auto b = [] (const std::atomic<float>* a)
    { return floatBits (a->load (std::memory_order_relaxed)); };

    for (int n = controlReadInterval - 1; n < maxSamples; n += controlReadInterval)
    {
        const auto moved =
            (b (p[0]) ^ floatBits (v[0])) | (b (p[1]) ^ floatBits (v[1])) | (b (p[2]) ^ floatBits (v[2])) |
            (b (p[3]) ^ floatBits (v[3])) | (b (p[4]) ^ floatBits (v[4])) | (b (p[5]) ^ floatBits (v[5])) |
            (b (p[6]) ^ floatBits (v[6])) | (b (p[7]) ^ floatBits (v[7])) | (b (p[8]) ^ floatBits (v[8]));

        if (moved != 0)
            return n;
    }

    return maxSamples;
}

LooperAudioProcessor::Signals LooperAudioProcessor::runLatches (const Controls& controls) noexcept
{
    Signals signals{};

    for (size_t op = 0; op < static_cast<size_t> (numOperations); ++op)
    {
        if (op == static_cast<size_t> (muteIndex))
            continue;

        const auto v = controls.values[op < static_cast<size_t> (muteIndex) ? op : op - 1] +
                       midiNoteStates[static_cast<size_t> (firstOperationNote) + op];
        signals[op] = runLatch (triggerStates[op], v);
    }

    return signals;
}

void LooperAudioProcessor::processSample (float* channel0, float* channel1, int i, const Signals& signals,
                                          float feedback, float level, const Mix& mix) noexcept
{
    auto& engine0 = engines[0];
    auto& engine1 = engines[1];

    engine0.recordTrigger = signals[0];
    engine0.overdubTrigger = signals[1];
    engine0.multiplyTrigger = signals[2];
    engine0.retrigTrigger = signals[3];
    engine0.undoTrigger = signals[4];
    engine0.redoTrigger = signals[5];
    engine0.resetTrigger = signals[7];
    engine0.feedback = feedback;

    engine1.recordTrigger = engine0.recordTrigger;
    engine1.overdubTrigger = engine0.overdubTrigger;
    engine1.multiplyTrigger = engine0.multiplyTrigger;
    engine1.retrigTrigger = engine0.retrigTrigger;
    engine1.undoTrigger = engine0.undoTrigger;
    engine1.redoTrigger = engine0.redoTrigger;
    engine1.resetTrigger = engine0.resetTrigger;
    engine1.feedback = engine0.feedback;

    const auto loopGain =
        levelRamp.next (level, samplePeriod) * (1.0f - muteRamp.next (mix.mute, samplePeriod));

    operationMeters[3].pushSample (signals[3] > 0 ? 1.0f : 0.0f);
    operationMeters[4].pushSample (signals[4] > 0 ? 1.0f : 0.0f);
    operationMeters[5].pushSample (signals[5] > 0 ? 1.0f : 0.0f);
    operationMeters[6].pushSample (mix.mute);
    operationMeters[7].pushSample (signals[7] > 0 ? 1.0f : 0.0f);

    const auto x0 = channel0[i];
    const auto y0 = engine0.process (samplePeriod, x0);
    const auto dryGain =
        dryGainRamp.next (mix.dryFollowsWriting ? engine0.writeLevel : mix.fixedDryGain, samplePeriod);
    channel0[i] = x0 * dryGain + y0 * loopGain;

    if (channel1 != nullptr)
    {
        const auto x = channel1[i];
        const auto y = engine1.process (samplePeriod, x);
        channel1[i] = x * dryGain + y * loopGain;
    }

    const auto& layer = engine0.operations[engine0.current];
    const auto capturing = isCapturing (layer);

    operationMeters[0].pushSample (layer.type == looper::Operation::Type::Record && capturing ? 1.0f : 0.0f);
    operationMeters[1].pushSample (isOverdubbing (layer) ? 1.0f : 0.0f);
    operationMeters[2].pushSample (layer.type == looper::Operation::Type::Multiply && capturing ? 1.0f
                                                                                                : 0.0f);
    loopMeter.pushSample (!engine0.empty && layer.position == layer.retriggerPosition ? 1.0f : 0.0f);
}

void LooperAudioProcessor::processSamplesOneByOne (float* channel0, float* channel1, int numSamples,
                                                   const Mix& mix) noexcept
{
    for (int i = 0; i < numSamples; ++i)
    {
        const auto controls = readControls();
        const auto signals = runLatches (controls);
        processSample (channel0, channel1, i, signals, controls.feedback(), controls.level(), mix);
    }
}

void LooperAudioProcessor::processSamplesInSpans (float* channel0, float* channel1, int numSamples,
                                                  const Mix& mix) noexcept
{
    // Samples on which a trigger fires or the feedback moves run one by one; the stretches
    // between them go to the engines whole.
    const auto isEvent = [this] (const Signals& signals, float feedback)
    {
        return std::any_of (signals.begin(), signals.end(), [] (std::int32_t s) { return s != 0; }) ||
               floatBits (feedback) != floatBits (engines[0].feedback);
    };

    for (int i = 0; i < numSamples;)
    {
        auto controls = readControls();
        auto signals = runLatches (controls);

        if (isEvent (signals, controls.feedback()))
        {
            processSample (channel0, channel1, i, signals, controls.feedback(), controls.level(), mix);
            ++i;
            continue;
        }

        const auto limit = std::min (maxSpan, numSamples - i);
        int count = 0;
        auto pending = false;
        auto levelsVary = false;

        for (;;)
        {
            levelsVary =
                levelsVary || (count > 0 && floatBits (controls.level()) != floatBits (spanLevels[0]));
            spanLevels[static_cast<size_t> (count++)] = controls.level();

            // A latch that has seen a value gives nothing for the same value again; only a
            // control that moved needs the latches.
            const auto quiet = quietSamples (controls, limit - count);
            std::fill_n (spanLevels.begin() + count, quiet, controls.level());
            count += quiet;

            if (count == limit)
                break;

            controls = readControls();
            signals = runLatches (controls);

            if (isEvent (signals, controls.feedback()))
            {
                pending = true;
                break;
            }
        }

        processSteadySpan (channel0, channel1, i, count, levelsVary, mix);
        i += count;

        if (pending)
        {
            processSample (channel0, channel1, i, signals, controls.feedback(), controls.level(), mix);
            ++i;
        }
    }
}

void LooperAudioProcessor::processSteadySpan (float* channel0, float* channel1, int first, int count,
                                              bool levelsVary, const Mix& mix) noexcept
{
    auto& engine0 = engines[0];
    auto& engine1 = engines[1];
    const Signals none{};

    for (auto* engine : { &engine0, &engine1 })
    {
        engine->recordTrigger = 0;
        engine->overdubTrigger = 0;
        engine->multiplyTrigger = 0;
        engine->retrigTrigger = 0;
        engine->undoTrigger = 0;
        engine->redoTrigger = 0;
        engine->resetTrigger = 0;
    }

    for (int k = 0; k < count;)
    {
        const auto& layer = engine0.operations[engine0.current];
        auto* samples0 = channel0 + first + k;
        const auto n = engine0.processSteady (samplePeriod, samples0, spanOutput.data(), count - k);

        if (n == 0)
        {
            processSample (channel0, channel1, first + k, none, engine0.feedback,
                           spanLevels[static_cast<size_t> (k)], mix);
            ++k;
            continue;
        }

        // The mix's gains: constant where every ramp rests, else ramped sample by sample.
        auto* levels = spanLevels.data() + k;
        const auto dryTarget = mix.dryFollowsWriting ? engine0.writeLevel : mix.fixedDryGain;
        const auto level = levels[0];
        const auto constantGains =
            rampRests (levelRamp, level, samplePeriod) && rampRests (muteRamp, mix.mute, samplePeriod) &&
            rampRests (dryGainRamp, dryTarget, samplePeriod) &&
            (!levelsVary || std::all_of (levels, levels + n,
                                         [level] (float l) { return floatBits (l) == floatBits (level); }));

        const auto dryGain = dryGainRamp.value;
        const auto loopGain = levelRamp.value * (1.0f - muteRamp.value);

        if (!constantGains)
        {
            for (int j = 0; j < n; ++j)
            {
                levels[j] = levelRamp.next (levels[j], samplePeriod) *
                            (1.0f - muteRamp.next (mix.mute, samplePeriod));
                spanDryGains[static_cast<size_t> (j)] = dryGainRamp.next (dryTarget, samplePeriod);
            }
        }

        const auto mixInto = [&] (float* samples)
        {
            const auto* y = spanOutput.data();

            if (constantGains)
                for (int j = 0; j < n; ++j)
                    samples[j] = samples[j] * dryGain + y[j] * loopGain;
            else
                for (int j = 0; j < n; ++j)
                    samples[j] = samples[j] * spanDryGains[static_cast<size_t> (j)] + y[j] * levels[j];
        };

        mixInto (samples0);

        // The second engine runs in lockstep; processSpan keeps it exact even if it could not.
        if (channel1 != nullptr)
        {
            auto* samples1 = channel1 + first + k;
            engine1.processSpan (samplePeriod, samples1, spanOutput.data(), n);
            mixInto (samples1);
        }

        // Nothing but the heads moved: every meter input is constant, except the loop start,
        // which the current layer's head passes at most once.
        for (auto index : { 3, 4, 5, 7 })
            operationMeters[static_cast<size_t> (index)].pushRepeated (0.0f, n);

        operationMeters[6].pushRepeated (mix.mute, n);

        const auto capturing = isCapturing (layer);
        operationMeters[0].pushRepeated (
            layer.type == looper::Operation::Type::Record && capturing ? 1.0f : 0.0f, n);
        operationMeters[1].pushRepeated (isOverdubbing (layer) ? 1.0f : 0.0f, n);
        operationMeters[2].pushRepeated (
            layer.type == looper::Operation::Type::Multiply && capturing ? 1.0f : 0.0f, n);

        // In a steady span the head stands on n consecutive positions, ending where it is now.
        const auto hit =
            engine0.empty ? -1 : layer.retriggerPosition - (std::int64_t{ layer.position } - n + 1);

        if (hit >= 0 && hit < n)
        {
            loopMeter.pushRepeated (0.0f, static_cast<int> (hit));
            loopMeter.pushSample (1.0f);
            loopMeter.pushRepeated (0.0f, n - static_cast<int> (hit) - 1);
        }
        else
        {
            loopMeter.pushRepeated (0.0f, n);
        }

        k += n;
    }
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
