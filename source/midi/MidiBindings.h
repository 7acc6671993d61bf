#pragma once

#include <juce_data_structures/juce_data_structures.h>

#include "Operations.h"
#include "Parameters.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace quillmoor
{

/** What MIDI can drive: the operations in operation order, then feedback and level. */
inline constexpr std::size_t numMidiTargets = numOperations + 2;
inline constexpr std::size_t feedbackTarget = numOperations;
inline constexpr std::size_t levelTarget = numOperations + 1;

constexpr bool isOperationTarget (std::size_t target) noexcept
{
    return target < numOperations;
}

/** The parameter a target drives. */
constexpr Parameter parameterOf (std::size_t target) noexcept
{
    return target == feedbackTarget ? Parameter::feedback
           : target == levelTarget  ? Parameter::level
                                    : operationTable[target].parameter;
}

/** What one target answers to: a note or a controller, never both, or nothing. */
struct MidiBinding
{
    int note = -1;       // 0 to 127, or -1
    int controller = -1; // 0 to 127, or -1
    bool latching = false;

    bool operator== (const MidiBinding& other) const noexcept
    {
        return note == other.note && controller == other.controller && latching == other.latching;
    }
    bool operator!= (const MidiBinding& other) const noexcept { return !(*this == other); }
};

/** Every target's binding and the channel listened to, as the "settings" element says. */
struct MidiBindings
{
    std::array<MidiBinding, numMidiTargets> targets;
    int channel = 0; // 1 to 16, or 0 for every channel

    /** Each operation on its default note (60 to 67 for the first eight, nothing for any added
        after them) on every channel; feedback and level on nothing. */
    static MidiBindings defaults() noexcept;

    bool operator== (const MidiBindings& other) const noexcept
    {
        return targets == other.targets && channel == other.channel;
    }
    bool operator!= (const MidiBindings& other) const noexcept { return !(*this == other); }
};

/** The "settings" attributes of a target's binding. The note is the operations' only; the
    controller, -1 when unused, wins over the note; latching marks a controller as a foot switch
    that sends 127 and 0 on alternate stomps. */
struct MidiTargetKeys
{
    juce::Identifier note; // null for feedback and level
    juce::Identifier controller;
    juce::Identifier latching; // null for feedback and level
    int defaultNote;           // -1 for feedback and level, and an operation without one
};

namespace midiSettings
{
const MidiTargetKeys& keysOf (std::size_t target);
const juce::Identifier& channelKey();

/** Message thread: the bindings a "settings" tree asks for. Every attribute that is not an
    integer in its range (notes and controllers 0 to 127, a controller also -1, the channel 0 to
    16, latching 0 or 1) is ignored on its own, and its default acts; nothing is written. */
MidiBindings read (const juce::ValueTree& settings);

/** Message thread: binds a target to a note (operations only) or a controller, writing only
    what differs from the default. A note takes the place of a controller; a controller keeps
    the latching mark. */
void bindNote (juce::ValueTree& settings, std::size_t target, int note);
void bindController (juce::ValueTree& settings, std::size_t target, int controller);

/** Message thread: marks a target's controller as latching, or not. */
void setLatching (juce::ValueTree& settings, std::size_t target, bool latching);

/** Message thread: 0 listens to every channel. */
void setChannel (juce::ValueTree& settings, int channel);

/** Message thread: removes a target's binding attributes, so that its default acts again. */
void forget (juce::ValueTree& settings, std::size_t target);

/** Message thread: removes every MIDI attribute. */
void reset (juce::ValueTree& settings);
} // namespace midiSettings

/** The bindings as the audio thread reads them, published by the message thread without a
    lock: one atomic word per target, so that a block reads each binding whole. A block that
    reads while the message thread publishes may see some targets old and some new, which is
    as if the change had come one block later for those. */
class MidiBindingTable final
{
public:
    MidiBindingTable() noexcept;

    /** Message thread (or whichever thread restores the state). */
    void publish (const MidiBindings& bindings) noexcept;

    /** Audio thread. */
    MidiBindings read() const noexcept;

private:
    std::array<std::atomic<std::uint32_t>, numMidiTargets> packed;
    std::atomic<int> channel{ 0 };
};

/** A channel message as the MIDI input reads it from a buffer's raw bytes. */
struct MidiInputEvent
{
    enum class Kind : std::uint8_t
    {
        other,
        noteOn, // with a velocity above 0
        noteOff,
        controller
    };

    Kind kind = Kind::other;
    int channel = 0; // 1 to 16
    int number = 0;  // the note or the controller
    int value = 0;   // the velocity or the controller's value

    /** Reads a message without juce::MidiMessage, which may allocate. */
    static MidiInputEvent read (const std::uint8_t* data, int numBytes) noexcept;
};

/** Whether the bindings listen to the event's channel. */
constexpr bool listensTo (const MidiBindings& bindings, const MidiInputEvent& event) noexcept
{
    return bindings.channel == 0 || bindings.channel == event.channel;
}

} // namespace quillmoor
