#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "Operations.h"
#include "callback/FlipHandOff.h"
#include "callback/Timeline.h"
#include "midi/ControllerGains.h"
#include "midi/ControllerInput.h"
#include "midi/MidiBindings.h"
#include "midi/MidiLearn.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace quillmoor
{

/** The callback's MIDI input, on the channel the settings listen to. When a block starts it reads
    the block's MIDI once into the timeline: each note-on and note-off of an operation's note,
    and each value of its controller (see ControllerInput), changes the operation's held state
    from its own sample, which the trigger latches add to the operation's parameter; each press
    of a flip's note or controller (mute's) turns it over on its sample; feedback's and level's
    controllers set them, read from the next sample. While MIDI learn waits, the first note-on or
    controller press goes to it instead.

    A held state changes once a sample, so that the engines see a tap's press and its release on
    separate samples: a later change on the same sample waits for the next one (the last of them,
    unless it comes back to where the state is), into the next block if need be.

    Reads raw bytes rather than juce::MidiMessage: nothing here may allocate, not even for SysEx;
    the bindings come from a table that the message thread fills, and are read once a block. */
class NoteInput final
{
public:
    NoteInput (Timeline& timeline, FlipHandOff& muteNote, const MidiBindingTable& bindings, MidiLearn& learn,
               ControllerGains& gains) noexcept;

    /** Audio thread, at a block's start, after the timeline's: lays the block's MIDI events from
        `first` up to `last`, in buffer order, into the timeline. Returns the mute the block starts
        from (see FlipHandOff::blockValue). */
    float beginBlock (juce::MidiBufferIterator first, juce::MidiBufferIterator last,
                      const std::atomic<float>& muteParameter) noexcept;

    /** Audio thread: an event of this input reached its sample. Returns whether it moved a gain,
        which the controls then read from the next sample on. */
    bool apply (const TimelineEvent& event) noexcept;

    /** The mute from the last event applied on. */
    float mute() const noexcept { return currentMute; }

    /** Audio thread: the host moved the "mute" parameter on this sample, which is taken as a
        block's start takes it: the presses so far are posted, and the mute comes afresh from
        what the parameter (or a post it has not taken yet) says. */
    void restartMute() noexcept;

    /** Audio thread, after the block: posts the mute for the parameter if the presses turned it
        over. */
    void endBlock() noexcept;

    /** Each operation's held state, in operation order, whatever note or controller it is bound
        to: 1 while its MIDI holds it, else 0, as far as the events applied go. */
    const std::array<float, numOperations>& heldStates() const noexcept { return held; }

    /** Whether a change of the operation put off past this block's end holds it on the next
        block's first sample; nothing for no such change. */
    std::int8_t changeAfterBlock (std::size_t operation) const noexcept { return putOff[operation]; }

    /** What an event does to one target: a note-on of its note is down, a note-off up, a value
        of its controller what `controllers` makes of it. */
    static ControllerInput::Edge edgeOf (std::size_t target, const MidiBinding& binding,
                                         const MidiInputEvent& event, ControllerInput& controllers) noexcept;

private:
    void read (const MidiInputEvent& event, int sample) noexcept;
    void change (std::size_t op, bool on, int sample) noexcept;
    void layDown (std::size_t op, bool on, int sample) noexcept;
    void layDownPutOff (int before) noexcept;
    int sampleOf (const juce::MidiMessageMetadata& metadata) const noexcept;

    Timeline& timeline;
    FlipHandOff& muteNote;
    const MidiBindingTable& table;
    MidiLearn& learn;
    ControllerGains& gains;
    ControllerInput controllers;

    std::array<float, numOperations> held{};
    MidiBindings bindings = MidiBindings::defaults();
    const std::atomic<float>* muteValue = nullptr;
    float currentMute = 0.0f;
    bool muteTurnedOver = false;

    // While the block's MIDI is read: each operation's held state as its events so far leave it,
    // the sample of its last change in this block (-1: none), and a change put off to the sample
    // after that (-1: none; else 1 down, 0 up), which after the block waits for the next.
    std::array<bool, numOperations> willHold{};
    std::array<int, numOperations> changedOn{};
    std::array<std::int8_t, numOperations> putOff{};
    bool anyPutOff = false;
};

} // namespace quillmoor
