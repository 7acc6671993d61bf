/*
 * Presents a CLAP plug-in, run by the clapHost classes, as a JUCE plug-in instance. loadClap opens
 * the library, creates the plug-in, reads its audio ports and hands everything to a ClapInstance,
 * which owns it from then on. Parameter changes collect in one list, which the next processBlock
 * turns into events along with the MIDI and the transport. Values coming back, in a block's output
 * or after a state is restored, update the parameters without joining that list. prepareToPlay has
 * to run before processBlock, because it activates the plug-in and sizes the buffer that holds the
 * input.
 */
#include "ClapPlugin.h"

#include "ClapHost.h"
#include "Render.h"

#include <cmath>
#include <iostream>

namespace quillmoor::render
{

namespace
{
namespace clapHost = quillmoor::clapHost;

// A CLAP parameter as JUCE's hosting sees one: a normalised value that the host maps onto the
// parameter's plain range. A value set between blocks goes to the plug-in at the next block.
class ClapParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    // Starts from the plug-in's present value and falls back to the declared default when it
    // reports none, so a parameter need not begin at its default.
    ClapParameter (const clapHost::ParameterInfo& i, clapHost::Plugin& p,
                   std::function<void (ClapParameter&)> changed)
        : info (i), plugin (p), onChange (std::move (changed)),
          current (normalised (p.value (i.id).value_or (i.defaultValue)))
    {
    }

    const clapHost::ParameterInfo& clapInfo() const noexcept { return info; }

    // Linear, without clamping: with a range of -60 to 12, 0.5 gives -60 + 0.5 * 72 = -24.
    double plain (float normalisedValue) const noexcept
    {
        return info.minimum + static_cast<double> (normalisedValue) * (info.maximum - info.minimum);
    }

    // The inverse of plain(), clamped to 0..1: with a range of -60 to 12, -24 gives 36 / 72 = 0.5
    // and 20 gives 1. A range of no width gives 0 instead of dividing by zero.
    float normalised (double plainValue) const noexcept
    {
        const auto span = info.maximum - info.minimum;
        return span > 0.0 ? static_cast<float> (juce::jlimit (0.0, 1.0, (plainValue - info.minimum) / span))
                          : 0.0f;
    }

    /** The plug-in's own value, as it reported it (its state restored, or its window). */
    void follow (double plainValue) noexcept { current = normalised (plainValue); }

    float getValue() const override { return current; }

    void setValue (float newValue) override
    {
        // Stored before the callback, which reads the new value back through getValue() to queue
        // it.
        current = newValue;
        onChange (*this);
    }

    float getDefaultValue() const override { return normalised (info.defaultValue); }
    juce::String getName (int maximumLength) const override
    {
        return juce::String (info.name).substring (0, maximumLength);
    }
    juce::String getLabel() const override { return {}; }
    juce::String getParameterID() const override { return juce::String (info.id); }
    bool isAutomatable() const override { return (info.flags & CLAP_PARAM_IS_AUTOMATABLE) != 0; }

    juce::String getText (float normalisedValue, int maximumLength) const override
    {
        return juce::String (plugin.text (info.id, plain (normalisedValue))).substring (0, maximumLength);
    }

    // The text is a plain value, not a normalised one. Text with any other character, such as a
    // unit or an exponent, leaves the answer at the current value.
    float getValueForText (const juce::String& text) const override
    {
        return text.containsOnly ("0123456789.-") ? normalised (text.getDoubleValue()) : current;
    }

private:
    // Has to stay declared before current, whose initialiser calls normalised() and so reads this
    // range.
    clapHost::ParameterInfo info;
    clapHost::Plugin& plugin;
    std::function<void (ClapParameter&)> onChange;
    float current;
};

class ClapInstance final : public juce::AudioPluginInstance, public ChangesOnTheirSamples
{
public:
    ClapInstance (std::unique_ptr<clapHost::Library> lib, std::unique_ptr<clapHost::Plugin> p,
                  const juce::File& f, juce::AudioChannelSet in, juce::AudioChannelSet out)
        : juce::AudioPluginInstance (
              BusesProperties().withInput ("Input", in, true).withOutput ("Output", out, true)),
          library (std::move (lib)), plugin (std::move (p)), file (f), inputSet (in), outputSet (out)
    {
        // Each parameter is built with a callback into this instance, so that setValue() ends up
        // in the list of changes.
        for (const auto& info : plugin->parameters())
        {
            auto parameter = std::make_unique<ClapParameter> (
                info, *plugin,
                [this] (ClapParameter& changed) {
                    // Offset 0 puts a value set between blocks on the next block's first sample.
                    // The value is queued in plain units, as the events carry it.
                    changes.push_back ({ 0, &changed, changed.plain (changed.getValue()) });
                });
            // The pointer is taken before the move below empties the unique_ptr. The base class
            // then owns the parameter, and the map just finds it by its CLAP id.
            byId[info.id] = parameter.get();
            addHostedParameter (std::move (parameter));
        }
    }

    ~ClapInstance() override
    {
        // Stopped before the log is read, so that whatever is logged while deactivating is printed
        // too; the log goes away with the plug-in.
        plugin->deactivate();

        // A plug-in's complaints about its host, or its own faults, are worth a line each.
        for (const auto& entry : plugin->log())
            std::cerr << "quillmoor-render: the CLAP logged: " << entry.message << std::endl;

        plugin.reset();
    }

    const juce::String getName() const override { return plugin->descriptor().name; }

    void fillInPluginDescription (juce::PluginDescription& description) const override
    {
        const auto& d = plugin->descriptor();
        description.name = d.name;
        description.descriptiveName = d.description;
        description.pluginFormatName = "CLAP";
        description.category = "Effect";
        description.manufacturerName = d.vendor;
        description.version = d.version;
        description.fileOrIdentifier = file.getFullPathName();
        description.uniqueId = juce::String (d.id).hashCode();
        description.isInstrument = false;
        description.numInputChannels = inputSet.size();
        description.numOutputChannels = outputSet.size();
    }

    void prepareToPlay (double sampleRate, int maximumBlock) override
    {
        // Deactivated first, so that a second call with another rate or block size starts from an
        // inactive plug-in.
        plugin->deactivate();
        plugin->activate (sampleRate, 1, static_cast<std::uint32_t> (juce::jmax (1, maximumBlock)));
        plugin->startProcessing();
        // Allocated here for the largest block, so processBlock must not be given more frames than
        // maximumBlock.
        input.setSize (inputSet.size(), juce::jmax (1, maximumBlock));
    }

    void releaseResources() override { plugin->deactivate(); }

    // Uses follow() and queues the change itself: setValue() would queue a second one at offset 0.
    // Parameters that are not ClapParameters are ignored.
    void setParameterAt (juce::AudioProcessorParameter& parameter, float normalisedValue, int offset) override
    {
        if (auto* clapParameter = dynamic_cast<ClapParameter*> (&parameter))
        {
            clapParameter->follow (clapParameter->plain (normalisedValue));
            changes.push_back ({ offset, clapParameter, clapParameter->plain (normalisedValue) });
        }
    }

    void setNonRealtime (bool offline) noexcept override
    {
        juce::AudioPluginInstance::setNonRealtime (offline);
        plugin->setOffline (offline);
    }

    // Gathers the queued changes, the MIDI and the transport, runs the plug-in once over the whole
    // block, then takes over the parameter values it reports. An offset beyond the block lands on
    // its last sample: in 64 frames, 100 becomes 63.
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        const auto frames = buffer.getNumSamples();
        events.clear();

        // Set since the last block: at its first sample, as a host's automation between blocks;
        // handed on a sample of the block: on that sample, as a CLAP host's automation.
        for (const auto& change : changes)
            events.parameter (
                static_cast<std::uint32_t> (juce::jlimit (0, juce::jmax (0, frames - 1), change.offset)),
                change.parameter->clapInfo().id, change.parameter->clapInfo().cookie, change.value);

        // Emptied once handed on, so that a change is sent in one block and not repeated in the
        // next.
        changes.clear();

        for (const auto metadata : midi)
        {
            const auto* data = metadata.data;

            // Passes channel messages of up to three bytes, status 0x80 to 0xef; system messages
            // and SysEx are dropped. Missing data bytes go as 0, so the two bytes C0 05 become C0
            // 05 00.
            if (metadata.numBytes >= 1 && metadata.numBytes <= 3 && data[0] >= 0x80 && data[0] < 0xf0)
                events.midi (static_cast<std::uint32_t> (metadata.samplePosition), data[0],
                             metadata.numBytes > 1 ? data[1] : 0, metadata.numBytes > 2 ? data[2] : 0);
        }

        // Stays empty without a play head or a position, and the plug-in then gets a null
        // transport. It lives until the block is done because process() is given its address.
        std::optional<clap_event_transport> transport;

        if (auto* head = getPlayHead())
            if (const auto position = head->getPosition())
                transport = transportOf (*position);

        const auto inputs = inputSet.size();

        // The plug-in writes its output into buffer, so it reads from a copy. When the buffer has
        // fewer channels than the input, its last one is repeated: a mono buffer feeds both sides
        // of a stereo input.
        for (int channel = 0; channel < inputs; ++channel)
            input.copyFrom (channel, 0, buffer, juce::jmin (channel, buffer.getNumChannels() - 1), 0, frames);

        output.clear();
        const auto status = plugin->process (input.getArrayOfReadPointers(), buffer.getArrayOfWritePointers(),
                                             static_cast<std::uint32_t> (frames), events,
                                             transport ? &*transport : nullptr, output);

        // After an error the output may be half written, so the block is silenced.
        if (status == CLAP_PROCESS_ERROR)
            buffer.clear();

        // follow() rather than setValue(), which would send the plug-in its own values back in the
        // next block. Ids that are not in the map are skipped.
        for (const auto& change : output.parameterValues())
            if (const auto found = byId.find (change.id); found != byId.end())
                found->second->follow (change.value);

        // The host's main loop, between blocks: the plug-in's timers and queued work.
        plugin->idle();
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return !plugin->notePorts (true).empty(); }
    bool producesMidi() const override { return !plugin->notePorts (false).empty(); }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}

    // A failed save gives an empty block, never a partly written one.
    void getStateInformation (juce::MemoryBlock& block) override
    {
        std::vector<std::uint8_t> saved;

        if (plugin->save (saved))
            block.replaceAll (saved.data(), saved.size());
        else
            block.reset();
    }

    void setStateInformation (const void* data, int size) override
    {
        if (size <= 0 || !plugin->load (data, static_cast<std::size_t> (size)))
            return;

        // After a successful load the parameters still hold the old values, so each is read again
        // from the plug-in. A failed load returns above and leaves them as they were.
        for (auto& [id, parameter] : byId)
            if (const auto v = plugin->value (id))
                parameter->follow (*v);
    }

    // The channel sets are fixed when the plug-in is loaded, so the one layout accepted is the one
    // read from its ports.
    bool isBusesLayoutSupported (const BusesLayout& layout) const override
    {
        return layout.getMainInputChannelSet() == inputSet && layout.getMainOutputChannelSet() == outputSet;
    }

private:
    // Fields the play head leaves out get fixed values: 120 beats per minute, and zero for the
    // positions and the bar.
    static clap_event_transport transportOf (const juce::AudioPlayHead::PositionInfo& position)
    {
        clapHost::Transport song;
        song.playing = position.getIsPlaying();
        song.tempo = position.getBpm().orFallback (120.0);
        song.beats = position.getPpqPosition().orFallback (0.0);
        song.barStartBeats = position.getPpqPositionOfLastBarStart().orFallback (0.0);
        song.bar = static_cast<std::int32_t> (position.getBarCount().orFallback (0));
        song.seconds = position.getTimeInSeconds().orFallback (0.0);

        // Without a time signature the Transport keeps the meter it was constructed with.
        if (const auto meter = position.getTimeSignature())
        {
            song.numerator = static_cast<std::uint16_t> (meter->numerator);
            song.denominator = static_cast<std::uint16_t> (meter->denominator);
        }

        return song.toClap();
    }

    std::unique_ptr<clapHost::Library> library; // outlives the plug-in made from it
    std::unique_ptr<clapHost::Plugin> plugin;
    juce::File file;
    juce::AudioChannelSet inputSet, outputSet;
    // One queued change: the sample offset in the block, the parameter and its plain value.
    struct Change
    {
        int offset;
        ClapParameter* parameter;
        double value;
    };

    std::map<clap_id, ClapParameter*> byId;
    std::vector<Change> changes; // for the next block, in the order they came
    clapHost::InputEvents events;
    clapHost::OutputEvents output;
    juce::AudioBuffer<float> input;
};

// Looks at the first port alone; further ports are not counted. No ports gives a set of size 0,
// which loadClap turns down.
juce::AudioChannelSet channelSetOf (const std::vector<clapHost::AudioPort>& ports)
{
    if (ports.empty())
        return juce::AudioChannelSet::disabled();

    return juce::AudioChannelSet::canonicalChannelSet (static_cast<int> (ports.front().channels));
}
} // namespace

// Every failure sets error and returns null. Up to the last line the locals own the library and
// the plug-in, and as the plug-in is declared later it is destroyed first.
std::unique_ptr<juce::AudioPluginInstance> loadClap (const juce::File& file, juce::String& error)
{
    if (!file.exists())
    {
        error = "plug-in not found";
        return {};
    }

    if (file.isDirectory())
    {
        error = "is a directory, not a CLAP";
        return {};
    }

    std::string reason;
    auto library = clapHost::Library::open (file.getFullPathName().toStdString(), reason);

    if (library == nullptr)
    {
        error = reason;
        return {};
    }

    auto plugin = clapHost::Plugin::create (*library, quillmoorClapId, "quillmoor-render", reason);

    if (plugin == nullptr)
    {
        error = reason;
        return {};
    }

    const auto in = channelSetOf (plugin->audioPorts (true));
    const auto out = channelSetOf (plugin->audioPorts (false));

    // An instrument without an audio input is refused here as well, since processBlock copies an
    // input for each block.
    if (out.size() < 1 || in.size() < 1)
    {
        error = "has no audio input and output";
        return {};
    }

    return std::make_unique<ClapInstance> (std::move (library), std::move (plugin), file, in, out);
}

} // namespace quillmoor::render
