/*
 * Turns the MIDI attributes of a settings tree into bindings, edits those attributes, and carries
 * the bindings to the audio thread. The attribute names are built once into a key table, which
 * reading, binding, forgetting and resetting all go through, so they agree on names and defaults.
 * The edits change only the tree: the audio side sees them once the tree is read again and the
 * result published. Publishing packs each binding into one atomic word, and reading the table
 * unpacks it. Raw MIDI bytes are decoded separately into events.
 */
#include "midi/MidiBindings.h"
#include "Identifiers.h"
#include "state/SettingValue.h"

#include <optional>

namespace quillmoor
{
namespace
{
// The note keys every saved state has known, one for each of the first eight operations.
const juce::Identifier* namedNoteKey (Parameter parameter)
{
    switch (parameter)
    {
        case Parameter::record:
            return &IDs::record1MidiNote;
        case Parameter::overdub:
            return &IDs::overdubMidiNote;
        case Parameter::multiply:
            return &IDs::multiplyMidiNote;
        case Parameter::retrig:
            return &IDs::retrigMidiNote;
        case Parameter::undo:
            return &IDs::undoMidiNote;
        case Parameter::redo:
            return &IDs::redoMidiNote;
        case Parameter::mute:
            return &IDs::muteMidiNote;
        case Parameter::reset:
            return &IDs::resetMidiNote;
        // Null tells makeKeys to build the note key from the parameter's ID instead.
        default:
            return nullptr;
    }
}

// The other keys follow the parameters' IDs: "recordMidiCc", "recordMidiCcLatching",
// "feedbackMidiCc", and "<id>MidiNote" for an operation added after the first eight.
std::array<MidiTargetKeys, numMidiTargets> makeKeys()
{
    std::array<MidiTargetKeys, numMidiTargets> keys;

    for (std::size_t t = 0; t < numMidiTargets; ++t)
    {
        const auto parameter = parameterOf (t);
        const juce::String id (idOf (parameter));
        auto& k = keys[t];
        k.controller = id + "MidiCc";

        if (isOperationTarget (t))
        {
            const auto* named = namedNoteKey (parameter);
            k.note = named != nullptr ? *named : juce::Identifier (id + "MidiNote");
            k.latching = id + "MidiCcLatching";
            k.defaultNote = operationTable[t].defaultNote;
        }
        else
        {
            // The note and latching keys stay null here; bindNote, setLatching and forget test for
            // that before they touch the tree.
            k.defaultNote = -1;
        }
    }

    return keys;
}

// Only what differs from the default is written, so that a state that keeps the defaults
// saves its "settings" element as it was.
void write (juce::ValueTree& settings, const juce::Identifier& key, int value, int defaultValue)
{
    if (value == defaultValue)
        settings.removeProperty (key, nullptr);
    else
        settings.setProperty (key, value, nullptr);
}

constexpr std::uint32_t latchingBit = 1u << 16;

std::uint32_t pack (const MidiBinding& binding) noexcept
{
    // Adding 1 lets -1 (unbound) be stored as 0 and 127 as 128, so each number fits its own byte.
    // Note 60 alone packs to 0x3d; controller 64 with latching packs to 0x14100. A number above
    // 254 would spill into the neighbouring field.
    return static_cast<std::uint32_t> (binding.note + 1) |
           static_cast<std::uint32_t> (binding.controller + 1) << 8 | (binding.latching ? latchingBit : 0u);
}

MidiBinding unpack (std::uint32_t word) noexcept
{
    return { static_cast<int> (word & 0xffu) - 1, static_cast<int> (word >> 8 & 0xffu) - 1,
             (word & latchingBit) != 0 };
}
} // namespace

MidiBindings MidiBindings::defaults() noexcept
{
    MidiBindings bindings;

    for (std::size_t op = 0; op < numOperations; ++op)
        bindings.targets[op].note = operationTable[op].defaultNote;

    return bindings;
}

namespace midiSettings
{
const MidiTargetKeys& keysOf (std::size_t target)
{
    // Built on the first call and kept for the life of the program, so the references handed out
    // stay valid.
    static const auto keys = makeKeys();
    return keys[target];
}

const juce::Identifier& channelKey()
{
    static const juce::Identifier key ("midiChannel");
    return key;
}

MidiBindings read (const juce::ValueTree& settings)
{
    MidiBindings bindings;

    for (std::size_t t = 0; t < numMidiTargets; ++t)
    {
        const auto& keys = keysOf (t);
        auto& binding = bindings.targets[t];
        binding.controller = readSetting (settings, keys.controller, -1, 127, -1);
        binding.latching = readSetting (settings, keys.latching, 0, 1, 0) == 1;

        // A controller leaves the note at -1 even if a note attribute is still in the tree, which
        // keeps the two exclusive.
        if (binding.controller < 0)
            binding.note = readSetting (settings, keys.note, 0, 127, keys.defaultNote);
    }

    bindings.channel = readSetting (settings, channelKey(), 0, 16, 0);
    return bindings;
}

void bindNote (juce::ValueTree& settings, std::size_t target, int note)
{
    const auto& keys = keysOf (target);

    // Feedback and level have no note key; leaving here also keeps their controller binding
    // untouched.
    if (!keys.note.isValid())
        return;

    write (settings, keys.note, note, keys.defaultNote);
    // While the controller attribute remained, read would go on ignoring the note just written.
    settings.removeProperty (keys.controller, nullptr);
    settings.removeProperty (keys.latching, nullptr);
}

void bindController (juce::ValueTree& settings, std::size_t target, int controller)
{
    // The note attribute stays, hidden by the controller; passing -1 removes the controller and
    // the note acts again.
    write (settings, keysOf (target).controller, controller, -1);
}

void setLatching (juce::ValueTree& settings, std::size_t target, bool latching)
{
    if (const auto& key = keysOf (target).latching; key.isValid())
        write (settings, key, latching ? 1 : 0, 0);
}

void setChannel (juce::ValueTree& settings, int channel)
{
    write (settings, channelKey(), channel, 0);
}

void forget (juce::ValueTree& settings, std::size_t target)
{
    const auto& keys = keysOf (target);

    for (const auto* key : { &keys.note, &keys.controller, &keys.latching })
        if (key->isValid())
            settings.removeProperty (*key, nullptr);
}

void reset (juce::ValueTree& settings)
{
    for (std::size_t t = 0; t < numMidiTargets; ++t)
        forget (settings, t);

    settings.removeProperty (channelKey(), nullptr);
}
} // namespace midiSettings

MidiBindingTable::MidiBindingTable() noexcept
{
    // The packed words have no initialiser of their own, so this gives them a meaning before the
    // first read.
    publish (MidiBindings::defaults());
}

void MidiBindingTable::publish (const MidiBindings& bindings) noexcept
{
    // Relaxed order is enough because each word is complete in itself and guards no other data.
    for (std::size_t t = 0; t < numMidiTargets; ++t)
        packed[t].store (pack (bindings.targets[t]), std::memory_order_relaxed);

    channel.store (bindings.channel, std::memory_order_relaxed);
}

MidiBindings MidiBindingTable::read() const noexcept
{
    MidiBindings bindings;

    for (std::size_t t = 0; t < numMidiTargets; ++t)
        bindings.targets[t] = unpack (packed[t].load (std::memory_order_relaxed));

    bindings.channel = channel.load (std::memory_order_relaxed);
    return bindings;
}

MidiInputEvent MidiInputEvent::read (const std::uint8_t* data, int numBytes) noexcept
{
    MidiInputEvent event;

    // Shorter messages keep the kind "other" and channel 0, and their bytes are not read.
    if (numBytes < 3)
        return event;

    // The high four bits give the message type, the low four the channel from 0: 0x92 is a note-on
    // on channel 3.
    const auto status = data[0] & 0xf0;
    event.channel = (data[0] & 0x0f) + 1;
    event.number = data[1] & 0x7f;
    event.value = data[2] & 0x7f;

    // MIDI lets a note-on with velocity 0 stand for a note-off.
    if (status == 0x90)
        event.kind = event.value > 0 ? Kind::noteOn : Kind::noteOff;
    else if (status == 0x80)
        event.kind = Kind::noteOff;
    else if (status == 0xb0)
        event.kind = Kind::controller;

    return event;
}

} // namespace quillmoor
