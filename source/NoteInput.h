#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

#include "MuteNoteHandOff.h"
#include "Parameters.h"

#include <array>
#include <atomic>

namespace quillmoor
{

/** The MIDI note of each operation, on any channel: record's is 60, the others follow in
    operation order up to reset's 67. */
inline constexpr int firstOperationNote = 60;

constexpr std::size_t noteOf (std::size_t operation) noexcept
{
    return static_cast<std::size_t> (firstOperationNote) + operation;
}

/** The callback's MIDI input: note-ons and note-offs of the operations' notes become held-note
    states, which the trigger latches add to the operations' parameters, and each note-on of the
    mute note toggles the mute. Reads raw bytes rather than juce::MidiMessage: nothing here may
    allocate, not even for SysEx. */
class NoteInput final
{
public:
    NoteInput (std::array<float, 128>& midiNoteStates, MuteNoteHandOff& muteNote) noexcept;

    /** Audio thread: reads the events from `first` up to `last` of a block's MIDI buffer, in
        buffer order, and returns the mute from then on: the mute the block starts from (see
        MuteNoteHandOff::blockMute), toggled by each mute note-on, and posted for the parameter if
        a note toggled it. */
    float read (juce::MidiBufferIterator first, juce::MidiBufferIterator last,
                const std::atomic<float>& muteParameter) noexcept;

private:
    std::array<float, 128>& noteStates;
    MuteNoteHandOff& muteNote;
};

} // namespace quillmoor
