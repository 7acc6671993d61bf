#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "MuteNoteHandOff.h"
#include "Parameters.h"

#include <array>
#include <atomic>
#include <cstdint>

namespace quillmoor
{

/** The MIDI note of each operation, on any channel: record's is 60, the others follow in
    operation order up to reset's 67. */
inline constexpr int firstOperationNote = 60;

constexpr std::size_t noteOf (std::size_t operation) noexcept
{
    return static_cast<std::size_t> (firstOperationNote) + operation;
}

/** The callback's MIDI input, read as the samples reach it: each note-on and note-off of an
    operation's note changes that note's held state from its own sample, which the trigger
    latches add to the operation's parameter, and each note-on of the mute note toggles the mute
    on its sample.

    A note changes once a sample, so that the engines see a tap's press and its release on
    separate samples: a later change on the same sample waits for the next one (the last of them,
    unless it comes back to where the note is), into the next block if need be. Which operation a
    note drives is one small lookup, operationOf.

    Reads raw bytes rather than juce::MidiMessage: nothing here may allocate, not even for SysEx. */
class NoteInput final
{
public:
    NoteInput (std::array<float, 128>& midiNoteStates, MuteNoteHandOff& muteNote) noexcept;

    /** The operation a note drives, or -1. */
    static int operationOf (int note) noexcept;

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

    /** Audio thread, after the block: posts the mute for the parameter if a note toggled it. */
    void endBlock() noexcept;

    /** What an operation's note will do after sample i, as far as the block says, asked sample
        by sample in order: the same one-change-a-sample rule. */
    class Forecast
    {
    public:
        /** Whether the note is up on sample s (later than the last asked). */
        bool upOn (int s) noexcept;

    private:
        friend class NoteInput;
        Forecast (const NoteInput& input, std::size_t operation) noexcept;

        const NoteInput& input;
        std::size_t note;
        float state;
        std::int8_t waiting;
        juce::MidiBufferIterator next;
    };

    Forecast forecast (std::size_t operation) const noexcept { return { *this, operation }; }

private:
    void setNote (std::size_t note, bool on, int i) noexcept;
    int sampleOf (const juce::MidiMessageMetadata& metadata) const noexcept;
    /** The operation's note an event changes, and to what; false for any other event. */
    static bool readNote (const juce::MidiMessageMetadata& metadata, std::size_t& note, bool& on) noexcept;

    std::array<float, 128>& noteStates;
    MuteNoteHandOff& muteNote;

    juce::MidiBufferIterator next;
    juce::MidiBufferIterator end;
    int blockLength = 0;
    float mute = 0.0f;
    bool muteToggled = false;

    // Per operation: the change put off to the next sample (-1: none), the sample of the last
    // change in this block (-1: none).
    std::array<std::int8_t, numOperations> waitingChange;
    std::array<int, numOperations> changedOn;
};

} // namespace quillmoor
