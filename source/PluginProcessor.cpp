#include "PluginProcessor.h"
#include "PluginEditor.h"
#include "callback/InputGuard.h"
#include "keeper/LoopAudioFile.h"
#include "state/LoopChunk.h"
#include "state/SettingValue.h"
#include "state/SongChunk.h"
#include "state/StateBlock.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <utility>

namespace
{
using quillmoor::indexOf;
using quillmoor::Parameter;

// Every gain change, in the engines and in the mix around them.
constexpr float fadeTimeSeconds = 0.0025f;

constexpr unsigned long engineBufferLength = 1440000;
constexpr unsigned long engineHistorySize = 5;

// The input history holds the longest capture (a whole store), and more, so that the samples a
// capture copies over the blocks after its press are still there when it reaches them.
constexpr unsigned long historyLength = engineBufferLength + engineBufferLength / 16;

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

// The chunks a restore reads after the block's text, made once: a refused block allocates nothing.
const std::vector<quillmoor::stateBlock::ChunkKind> knownChunks{
    { quillmoor::loopChunk::magic, quillmoor::loopChunk::version },
    { quillmoor::songChunk::magic, quillmoor::songChunk::version }
};

// Gives a state without a "settings" child an empty one, which the settings then write into.
void withSettingsChild (juce::ValueTree state)
{
    if (!state.getChildWithName (IDs::settings).isValid())
        state.appendChild (juce::ValueTree (IDs::settings), nullptr);
}
} // namespace

LooperAudioProcessor::LooperAudioProcessor()
    : juce::AudioProcessor (BusesProperties()
                                .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                                .withOutput ("Output", juce::AudioChannelSet::stereo(), true)),
      parameters (*this, nullptr, "parameters", createParameterLayout()),
      engines{ looper::Engine (engineBufferLength, engineHistorySize),
               looper::Engine (engineBufferLength, engineHistorySize) },
      keeper (engines, engineBufferLength, engineHistorySize, fadeTimeSeconds), varispeed (engines),
      triggerStates (quillmoor::ControlLatches::undeterminedLatches()),
      controllerGains (parameterFor (parameters, Parameter::feedback),
                       parameterFor (parameters, Parameter::level)),
      meterFeed (operationMeters, loopMeter), muteNoteHandOff (parameterFor (parameters, Parameter::mute)),
      noteInput (timeline, muteNoteHandOff, midiBindings, midiLearn, controllerGains),
      inputHistory (static_cast<std::int64_t> (historyLength), looper::Engine::maxLateSamples),
      loopCapture (engines, inputHistory), reverseFlip (parameterFor (parameters, Parameter::reverse)),
      speedFlip (parameterFor (parameters, Parameter::speed)),
      pressTiming (timeline, noteInput, parameterInput, reverseFlip, speedFlip, windowPresses, engines[0],
                   varispeed, inputHistory, loopCapture, timingSettings),
      controlLatches (triggerStates, noteInput.heldStates(), windowPresses),
      spanMixer (engines, varispeed, samplePeriod, controlLatches, pressTiming, meterFeed, inputHistory,
                 songLock),
      parameterInput (timeline, controllerGains)
{
    withSettingsChild (parameters.state);
    settings.use ([this] (juce::ValueTree& tree) { bindSettings (tree); });
}

void LooperAudioProcessor::bindSettings (juce::ValueTree& tree)
{
    // The MIDI settings follow the handle to the new tree.
    tree = parameters.state.getChildWithName (IDs::settings);
    // A value this version does not know keeps the default.
    keptLoop = quillmoor::readSetting (tree, IDs::keepLoop, static_cast<int> (KeepLoop::off),
                                       static_cast<int> (KeepLoop::loopAndHistory),
                                       static_cast<int> (KeepLoop::loop));

    for (std::size_t s = 0; s < quillmoor::numTimingSettings; ++s)
    {
        const auto& info = quillmoor::timingSettingTable[s];
        const auto value =
            quillmoor::readSetting (tree, juce::Identifier (info.key), -1000, 1000, info.defaultValue);
        timingSettings.set (static_cast<quillmoor::TimingSetting> (s),
                            info.allows (value) ? value : info.defaultValue);
    }
}

std::optional<int> LooperAudioProcessor::recordLengthUnits (int choice) const noexcept
{
    const auto song = publishedSong.read();
    const auto length = quillmoor::RecordLength::ofChoice (choice);
    const auto rate = preparedRate.load();

    if (length.isFree() || !(song.quartersPerMinute > 0.0f) || !(rate > 0.0))
        return std::nullopt;

    return length.unitsThatFit (song.numerator, song.denominator, 60.0 * rate / song.quartersPerMinute,
                                static_cast<std::int64_t> (engineBufferLength));
}

int LooperAudioProcessor::getTimingSetting (quillmoor::TimingSetting setting) const noexcept
{
    return timingSettings.get (setting);
}

void LooperAudioProcessor::setTimingSetting (quillmoor::TimingSetting setting, int value)
{
    const auto& info = quillmoor::infoOf (setting);

    if (!info.allows (value))
        return;

    settings.use (
        [this, &info, setting, value] (juce::ValueTree& tree)
        {
            // The default is not written, so that a state that keeps it stays as it was.
            if (value == info.defaultValue)
                tree.removeProperty (juce::Identifier (info.key), nullptr);
            else
                tree.setProperty (juce::Identifier (info.key), value, nullptr);

            timingSettings.set (setting, value);
        });
}

quillmoor::KeepLoop LooperAudioProcessor::getKeepLoop() const noexcept
{
    return static_cast<KeepLoop> (keptLoop.load());
}

void LooperAudioProcessor::setKeepLoop (KeepLoop keep)
{
    settings.use (
        [this, keep] (juce::ValueTree& tree)
        {
            // The default is not written, so that a state that keeps it stays as it was.
            if (keep == KeepLoop::loop)
                tree.removeProperty (IDs::keepLoop, nullptr);
            else
                tree.setProperty (IDs::keepLoop, static_cast<int> (keep), nullptr);

            keptLoop = static_cast<int> (keep);
        });
}

juce::String LooperAudioProcessor::exportLoop (const juce::File& file)
{
    const auto image = keeper.takeLoop (LoopKeeper::Scope::loop);
    return image.isEmpty() ? juce::String ("There is no loop to export.")
                           : LoopAudioFile::write (file, image, 0);
}

juce::String LooperAudioProcessor::importLoop (const juce::File& file)
{
    const auto rate = getSampleRate() > 0.0 ? getSampleRate() : 48000.0;
    auto loaded =
        LoopAudioFile::read (file, static_cast<std::int64_t> (engineBufferLength), rate, fadeTimeSeconds);

    if (!loaded.ok())
        return loaded.error;

    keeper.importLoop (std::move (loaded.image));
    return {};
}

LooperAudioProcessor::~LooperAudioProcessor() = default;

const juce::String LooperAudioProcessor::getName() const
{
    return "Quillmoor";
}

void LooperAudioProcessor::prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock)
{
    // A rate that is no rate (or whose period no float holds) gives silence until a good one
    // comes: everything the engines do is timed by it. The period is checked before it becomes
    // a float, which a value beyond the float's range cannot be converted to.
    const auto period = std::isfinite (sampleRate) && sampleRate > 0.0 ? 1.0 / sampleRate : 0.0;
    prepared = period >= static_cast<double> (std::numeric_limits<float>::min()) &&
               period <= static_cast<double> (std::numeric_limits<float>::max());

    if (!prepared)
        return;

    samplePeriod = static_cast<float> (period);
    preparedRate = sampleRate;

    for (auto& engine : engines)
    {
        engine.captureFadeTimes = { fadeTimeSeconds, fadeTimeSeconds };
        engine.outputFadeTimes = { fadeTimeSeconds, fadeTimeSeconds };
        engine.retriggerFadeTimes = { fadeTimeSeconds, fadeTimeSeconds };
    }

    // The only ID lookups: the audio thread reads the values through these pointers.
    for (size_t i = 0; i < quillmoor::numParameters; ++i)
        parameterValues[i] = heardValues[i] != nullptr
                                 ? heardValues[i]
                                 : parameters.getRawParameterValue (quillmoor::parameterTable[i].id);

    parameterInput.prepare (parameterValues);

    // Feedback and level as the callback hears them: their parameters, or a controller that
    // moved them since (ControllerGains).
    auto controls = parameterValues;
    controls[indexOf (Parameter::feedback)] = &controllerGains.value (0);
    controls[indexOf (Parameter::level)] = &controllerGains.value (1);
    controlLatches.prepare (controls);
    // What came in at another rate is no input to loop at this one.
    inputHistory.reset();
    loopCapture.cancel();
    reverseFlip.prepare (parameterValues[indexOf (Parameter::reverse)]);
    speedFlip.prepare (parameterValues[indexOf (Parameter::speed)]);
    varispeed.prepare (samplePeriod, fadeTimeSeconds);
    pressTiming.prepare (sampleRate, fadeTimeSeconds, parameterValues);
    spanMixer.prepare (fadeTimeSeconds);
    songLock.prepare (sampleRate);
    meterFeed.prepare (sampleRate, maximumExpectedSamplesPerBlock);
    displayFeed.prepare (sampleRate, engines[0].longestLoopLength());
    keeper.prepare (sampleRate, juce::jlimit (1, 2, getTotalNumInputChannels()), isNonRealtime());
}

void LooperAudioProcessor::releaseResources()
{
    keeper.release();
}

void LooperAudioProcessor::hearParametersFrom (
    const std::array<std::atomic<float>*, quillmoor::numParameters>& values) noexcept
{
    heardValues = values;
    parameterInput.prepare (heardValues);
}

void LooperAudioProcessor::useHostSetter (quillmoor::ControllerGains::HostSetter setter)
{
    controllerGains.useHostSetter (std::move (setter));
}

void LooperAudioProcessor::addParameterEvent (int sample, std::size_t parameter, float value) noexcept
{
    parameterInput.add (sample, parameter, value);
}

void LooperAudioProcessor::forwardGains()
{
    controllerGains.forward();
}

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
        parameterInput.applyAll();
        return;
    }

    // The block's timeline: every note and parameter event acts from its own sample, as the span
    // mixer reaches it; those of the first sample are heard before the block's start reads them.
    timeline.beginBlock (numSamples);

    if (!parameterInput.empty())
        parameterInput.beginBlock();
    const auto mute = noteInput.beginBlock (midiMessages.cbegin(), midiMessages.cend(),
                                            *parameterValues[indexOf (Parameter::mute)]);
    reverseFlip.beginBlock();
    speedFlip.beginBlock();

    // ... and a buffer with fewer channels than the layout, where the notes still follow the
    // MIDI, so that none stays held.
    if (numInputs < 1 || buffer.getNumChannels() < std::max (numInputs, getTotalNumOutputChannels()))
    {
        pressTiming.beginBlockWithoutTiming();
        pressTiming.takeWindowPresses (0);
        pressTiming.arriveAll();
        noteInput.endBlock();
        reverseFlip.endBlock();
        speedFlip.endBlock();
        buffer.clear();
        return;
    }

    const auto controls = controlLatches.readBlock (mute);

    for (auto channel = numInputs; channel < getTotalNumOutputChannels(); ++channel)
        buffer.clear (channel, 0, numSamples);

    const auto numChannels = numInputs >= 2 ? 2 : 1;

    for (int channel = 0; channel < numChannels; ++channel)
        quillmoor::zeroNonFinite (buffer.getWritePointer (channel), numSamples);

    // The input goes into the history before the output is written over it.
    const float* input[] = { buffer.getReadPointer (0), buffer.getReadPointer (numChannels - 1) };
    inputHistory.write (input, numChannels, numSamples);
    displayFeed.measureInput (input, numChannels, numSamples);

    pressTiming.beginBlock (quillmoor::PressTiming::positionOf (getPlayHead()), controls.hold);
    spanMixer.beginBlock (controls);

    // A restored loop comes in, and a loop on its way out for a save is copied, before the
    // engines play the block.
    if (keeper.beginBlock (input, numChannels, numSamples, samplePeriod))
    {
        // Engines that replaced the ones playing: at another speed what was ready of the old loop
        // fades out through the speed, in place of the keeper's fade.
        if (const auto replacements = keeper.replacements(); replacements != replacementsSeen)
        {
            replacementsSeen = replacements;
            replacedFadedBySpeed = !varispeed.steppedAside();
            varispeed.enginesReplaced();
        }

        // A captured loop is copied a bounded number of samples a block; it comes in on its sample.
        loopCapture.beginBlock (numChannels, numSamples);
        pressTiming.beginEngineBlock();
        meterFeed.beginBlock();

        // After the keeper's, so that a restored loop is put where the song is from its first block.
        const quillmoor::SongLock::Settings song{
            timingSettings.get (quillmoor::TimingSetting::followSong) != 0,
            timingSettings.get (quillmoor::TimingSetting::songStops) == 1, varispeed.steppedAside()
        };
        spanMixer.beginSong (songLock.beginBlock (pressTiming.songGrid(), pressTiming.songStopped(), song,
                                                  engines, numSamples));
        auto* channel0 = buffer.getWritePointer (0);
        auto* channel1 = numChannels == 2 ? buffer.getWritePointer (1) : nullptr;
        spanMixer.process (channel0, channel1, numSamples, perSampleReference);
        meterFeed.endBlock();

        float* output[] = { channel0, channel1 };
        keeper.endBlock (output, numChannels, numSamples, replacedFadedBySpeed ? 0.0f : spanMixer.loopGain());
        displayFeed.takeLoop (engines[0], noteInput.mute(),
                              static_cast<double> (varispeed.speed()) /
                                  static_cast<double> (looper::Varispeed::unit));
    }
    else
    {
        // A saving thread holds the engines (no block came for a while): the input passes as it
        // is, and the block's notes and the window's presses still change what is held.
        pressTiming.takeWindowPresses (0);
    }

    // Whatever the engines did not reach (the whole block where they were held, or one of no
    // samples) still arrives, so that no note-off is lost and no operation stays held.
    pressTiming.arriveAll();
    noteInput.endBlock();
    reverseFlip.endBlock();
    speedFlip.endBlock();
    const float* heard[] = { buffer.getReadPointer (0), buffer.getReadPointer (numChannels - 1) };
    displayFeed.publish (heard, numChannels, numSamples, pressTiming);
    waitingPresses.publish (pressTiming.waitingPresses());
    publishedSong.publish (pressTiming.song());
    pressTiming.endBlock (numSamples);
}

float LooperAudioProcessor::takeOperationLevel (std::size_t operation) noexcept
{
    return operationMeters[operation].value.exchange (0.0f);
}

float LooperAudioProcessor::takeLoopPulse() noexcept
{
    return loopMeter.value.exchange (0.0f);
}

bool LooperAudioProcessor::pressWaits (std::size_t operation) const noexcept
{
    return (waitingPresses.read() >> operation & 1u) != 0;
}

void LooperAudioProcessor::pressFromWindow (std::size_t operation, bool down) noexcept
{
    windowPresses.set (operation, down);
}

void LooperAudioProcessor::flipMute()
{
    muteNoteHandOff.flipFromWindow();
}

void LooperAudioProcessor::flipReverse()
{
    reverseFlip.handOff().flipFromWindow();
}

quillmoor::LoopSnapshot LooperAudioProcessor::loopSnapshot() noexcept
{
    return displayFeed.read();
}

WindowLink::Size LooperAudioProcessor::getEditorSize() const noexcept
{
    return { editorWidth.load(), editorHeight.load() };
}

void LooperAudioProcessor::setEditorSize (Size size) noexcept
{
    editorWidth.store (size.width);
    editorHeight.store (size.height);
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
    // The copy reads the settings, which the message thread may be writing.
    auto state = settings.use ([this] (const juce::ValueTree&) { return parameters.copyState(); });

    // The saved mute and direction are those the audio thread is already using, which may be a
    // note's that the parameter has not taken yet: they go into the copy, not into the parameter.
    const std::pair<Parameter, std::optional<float>> posted[] = {
        { Parameter::mute, muteNoteHandOff.posted() },
        { Parameter::reverse, reverseFlip.handOff().posted() },
        { Parameter::speed, speedFlip.handOff().posted() },
    };

    for (const auto& [parameter, value] : posted)
    {
        auto element = state.getChildWithProperty ("id", quillmoor::idOf (parameter));

        if (value && element.isValid())
            element.setProperty ("value", *value, nullptr);
    }

    quillmoor::stateBlock::write (state, editorWidth.load(), editorHeight.load(), destData);

    const auto keep = getKeepLoop();

    if (keep == KeepLoop::off)
        return;

    const auto image = keeper.takeLoop (keep == KeepLoop::loopAndHistory ? LoopKeeper::Scope::history
                                                                         : LoopKeeper::Scope::loop);

    // Nothing recorded, no chunk: the block is the parameters and settings alone.
    if (!image.isEmpty())
    {
        const auto contents = quillmoor::loopChunk::encode (image);
        quillmoor::stateBlock::appendChunk (destData, quillmoor::loopChunk::magic,
                                            quillmoor::loopChunk::version, contents.data(), contents.size());

        // Where the song's grid placed it, after the loop, which a reader without it steps over.
        if (image.songPlace.placed)
        {
            const auto place = quillmoor::songChunk::encode (image.songPlace);
            quillmoor::stateBlock::appendChunk (destData, quillmoor::songChunk::magic,
                                                quillmoor::songChunk::version, place.data(), place.size());
        }
    }
}

void LooperAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto contents = quillmoor::stateBlock::read (data, sizeInBytes, knownChunks);

    if (!contents)
        return;

    // What the block holds goes to its owners, each once.
    restoreEditorSize (*contents);
    restoreTree (contents->tree);
    restoreLoop (contents->chunks);
}

void LooperAudioProcessor::restoreEditorSize (const quillmoor::stateBlock::Contents& contents) noexcept
{
    if (contents.editorWidth)
        editorWidth.store (*contents.editorWidth);

    if (contents.editorHeight)
        editorHeight.store (*contents.editorHeight);
}

void LooperAudioProcessor::restoreTree (juce::ValueTree restored)
{
    // The tree is this thread's own until it replaces the state: the only time a thread other
    // than the message thread may add to it.
    withSettingsChild (restored);

    // The settings live in the restored tree from now on, so that they are saved with it. No
    // change of the settings may come between the replace and the rebinding.
    settings.use (
        [this, &restored] (juce::ValueTree& tree)
        {
            // The restored mute and direction win over every note not yet passed on, and over any
            // that comes while the state is being replaced.
            muteNoteHandOff.restore (
                [this, &restored]
                {
                    reverseFlip.handOff().restore (
                        [this, &restored] {
                            speedFlip.handOff().restore ([this, &restored]
                                                         { parameters.replaceState (restored); });
                        });
                });
            bindSettings (tree);
        });
}

void LooperAudioProcessor::restoreLoop (const std::vector<quillmoor::stateBlock::Chunk>& chunks)
{
    // The loop plays the way the restored state asks from its first sample: restoreTree came first.
    const auto backwards =
        parameters.getRawParameterValue (quillmoor::idOf (Parameter::reverse))->load() >= 0.5f;

    // Where the loop lies in the song, when the grid placed it.
    std::optional<looper::SongPlace> songPlace;

    for (const auto& chunk : chunks)
        if (chunk.magic == quillmoor::songChunk::magic && chunk.version == quillmoor::songChunk::version)
            songPlace = quillmoor::songChunk::decode (chunk.contents, chunk.size);

    // A block without a loop leaves the loop as it is.
    for (const auto& chunk : chunks)
    {
        if (chunk.magic != quillmoor::loopChunk::magic || chunk.version != quillmoor::loopChunk::version ||
            !quillmoor::loopChunk::isValid (chunk.contents, chunk.size, engineHistorySize,
                                            static_cast<std::int64_t> (engineBufferLength)))
            continue;

        // What the loop replaces goes first, so that no more than one extra store is held.
        keeper.makeRoomForRestore();

        if (auto image = quillmoor::loopChunk::decode (chunk.contents, chunk.size, engineHistorySize,
                                                       static_cast<std::int64_t> (engineBufferLength)))
        {
            image->songPlace = songPlace.value_or (looper::SongPlace{});
            keeper.restore (std::move (*image), backwards);
        }

        break;
    }
}

bool LooperAudioProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();

    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;

    return layouts.getMainInputChannelSet() == output;
}
