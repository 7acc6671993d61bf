#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "ControllerGains.h"
#include "ControllerInput.h"
#include "MidiBindings.h"
#include "MidiLearn.h"
#include "MuteNoteHandOff.h"
#include "Parameters.h"

#include <array>
#include <atomic>

namespace quillmoor
{

/** The default MIDI note of each operation: record's is 60, the others follow in operation
    order up to reset's 67. An operation's held MIDI state lives in midiNoteStates at this note,
    whichever note or controller it is bound to. */
inline constexpr int firstOperationNote = 60;

constexpr std::size_t noteOf (std::size_t operation) noexcept
{
    return static_cast<std::size_t> (firstOperationNote) + operation;
}

/** The callback's MIDI input: on the channel the settings listen to, note-ons and note-offs of
    the operations' notes and the values of their controllers (see ControllerInput) become
    held states, which the trigger latches add to the operations' parameters; each press of the
    mute's note or controller toggles the mute; feedback's and level's controllers set them.
    While MIDI learn waits, the first note-on or controller press goes to it instead.

    Reads raw bytes rather than juce::MidiMessage: nothing here may allocate, not even for SysEx;
    the bindings come from a table, resolved on the message thread. */
class NoteInput final
{
public:
    NoteInput (std::array<float, 128>& midiNoteStates, MuteNoteHandOff& muteNote,
               const MidiBindingTable& bindings, MidiLearn& learn, ControllerGains& gains) noexcept;

    /** Audio thread: reads the events from `first` up to `last` of a block's MIDI buffer, in
        buffer order, and returns the mute from then on: the mute the block starts from (see
        MuteNoteHandOff::blockMute), toggled by each mute press, and posted for the parameter if
        a press toggled it. */
    float read (juce::MidiBufferIterator first, juce::MidiBufferIterator last,
                const std::atomic<float>& muteParameter) noexcept;

    /** What an event does, for each target it reaches: `edge` is called with an operation and
        its edge (a note-on is down, a note-off up), in target order. Feedback's and level's
        controllers are set at once; an event taken by MIDI learn reaches nothing. */
    template <typename OnEdge>
    void dispatch (const MidiBindings& bindings, const MidiInputEvent& event, OnEdge&& edge) noexcept
    {
        using Kind = MidiInputEvent::Kind;

        if (event.kind == Kind::other || !listensTo (bindings, event) || learn.offer (event))
            return;

        for (std::size_t t = 0; t < numMidiTargets; ++t)
        {
            const auto& binding = bindings.targets[t];

            if (event.kind == Kind::controller)
            {
                if (binding.controller != event.number)
                    continue;

                if (isOperationTarget (t))
                    edge (t, controllers.read (t, binding, event.value));
                else
                    gains.set (t - numOperations, ControllerInput::gainOf (event.value));
            }
            else if (binding.note == event.number)
            {
                edge (t,
                      event.kind == Kind::noteOn ? ControllerInput::Edge::down : ControllerInput::Edge::up);
            }
        }
    }

private:
    std::array<float, 128>& noteStates;
    MuteNoteHandOff& muteNote;
    const MidiBindingTable& table;
    MidiLearn& learn;
    ControllerGains& gains;
    ControllerInput controllers;

    // Operations a tap pressed in the last block, released at the start of this one.
    std::array<bool, numOperations> tapped{};
};

} // namespace quillmoor
