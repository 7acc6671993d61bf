#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Parameters.h"
#include "callback/MuteNoteHandOff.h"
#include "midi/ControllerGains.h"
#include "midi/ControllerInput.h"
#include "midi/MidiBindings.h"
#include "midi/MidiLearn.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace quillmoor
{

/** The callback's MIDI input, read as the samples reach it, on the channel the settings listen
    to: each note-on and note-off of an operation's note, and each value of its controller (see
    ControllerInput), changes the operation's held state from its own sample, which the trigger
    latches add to the operation's parameter; each press of mute's note or controller toggles the
    mute on its sample; feedback's and level's controllers set them from the next sample. While MIDI
    learn waits, the first note-on or controller press goes to it instead.

    A held state changes once a sample, so that the engines see a tap's press and its release on
    separate samples: a later change on the same sample waits for the next one (the last of them,
    unless it comes back to where the state is), into the next block if need be.

    Reads raw bytes rather than juce::MidiMessage: nothing here may allocate, not even for SysEx;
    the bindings come from a table that the message thread fills, and are read once a block. */
class NoteInput final
{
public:
    NoteInput (MuteNoteHandOff& muteNote, const MidiBindingTable& bindings, MidiLearn& learn,
               ControllerGains& gains) noexcept;

    /** Each operation's held state, in operation order, whatever note or controller it is bound
        to: 1 while its MIDI holds it, else 0. */
    const std::array<float, numOperations>& heldStates() const noexcept { return held; }

    /** Audio thread, at a block's start: the block's MIDI events from `first` up to `last`, in
        buffer order, and its length. Returns the mute the block starts from (see
        MuteNoteHandOff::blockMute). */
    float beginBlock (juce::MidiBufferIterator first, juce::MidiBufferIterator last, int numSamples,
                      const std::atomic<float>& muteParameter) noexcept;

    /** Audio thread: what arrives on block sample i, which comes after the last sample asked
        for: a change put off from the sample before, then the events of sample i. Returns the
        mute from then on. */
    float applyAt (int i) noexcept;

    /** The first block sample after i on which something arrives, or the block's length. */
    int nextArrival (int i) const noexcept;

    /** Audio thread, after the block: posts the mute for the parameter if the presses turned it
        over. */
    void endBlock() noexcept;

    /** What an event does to one target: a note-on of its note is down, a note-off up, a value
        of its controller what `controllers` makes of it. */
    static ControllerInput::Edge edgeOf (std::size_t target, const MidiBinding& binding,
                                         const MidiInputEvent& event, ControllerInput& controllers) noexcept;

    /** What an operation's MIDI will do after sample i, as far as the block says, asked sample
        by sample in order: the same one-change-a-sample rule. */
    class Forecast
    {
    public:
        /** Whether the operation's MIDI is up on sample s (later than the last asked). */
        bool upOn (int s) noexcept;

    private:
        friend class NoteInput;
        Forecast (const NoteInput& input, std::size_t operation) noexcept;

        const NoteInput& input;
        std::size_t operation;
        float state;
        std::int8_t waiting;
        juce::MidiBufferIterator next;
        ControllerInput controllers;
    };

    Forecast forecast (std::size_t operation) const noexcept { return { *this, operation }; }

private:
    void setNote (std::size_t op, bool on, int i) noexcept;
    int sampleOf (const juce::MidiMessageMetadata& metadata) const noexcept;
    static MidiInputEvent eventOf (const juce::MidiMessageMetadata& metadata) noexcept;

    std::array<float, numOperations> held{};
    MuteNoteHandOff& muteNote;
    const MidiBindingTable& table;
    MidiLearn& learn;
    ControllerGains& gains;
    ControllerInput controllers;

    MidiBindings bindings = MidiBindings::defaults();
    juce::MidiBufferIterator next;
    juce::MidiBufferIterator end;
    int blockLength = 0;
    const std::atomic<float>* muteValue = nullptr;
    float mute = 0.0f;
    bool muteTurnedOver = false;
    // The block sample on which a controller last moved feedback or level, or -1.
    int gainMovedOn = -1;

    // Per operation: the change put off to the next sample (-1: none), the sample of the last
    // change in this block (-1: none).
    std::array<std::int8_t, numOperations> waitingChange;
    std::array<int, numOperations> changedOn;
};

} // namespace quillmoor
