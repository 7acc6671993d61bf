#include "NoteInput.h"

namespace quillmoor
{

NoteInput::NoteInput (std::array<float, 128>& midiNoteStates, MuteNoteHandOff& muteNoteHandOff) noexcept
    : noteStates (midiNoteStates), muteNote (muteNoteHandOff)
{
}

float NoteInput::read (juce::MidiBufferIterator first, juce::MidiBufferIterator last,
                       const std::atomic<float>& muteParameter) noexcept
{
    constexpr auto muteNoteNumber = static_cast<int> (noteOf (indexOf (Parameter::mute)));

    auto mute = muteNote.blockMute (muteParameter);
    auto muteToggled = false;

    for (; first != last; ++first)
    {
        const auto metadata = *first;

        if (metadata.numBytes < 3)
            continue;

        const auto status = metadata.data[0];

        if ((status & 0xe0) != 0x80)
            continue;

        const auto note = static_cast<int> (metadata.data[1]);

        if (note < firstOperationNote || note >= firstOperationNote + static_cast<int> (numOperations))
            continue;

        const auto isNoteOn = (status & 0xf0) == 0x90 && metadata.data[2] > 0;
        noteStates[static_cast<size_t> (note)] = isNoteOn ? 1.0f : 0.0f;

        if (isNoteOn && note == muteNoteNumber)
        {
            mute = mute < 0.5f ? 1.0f : 0.0f;
            muteToggled = true;
        }
    }

    if (muteToggled)
        muteNote.post (mute);

    return mute;
}

} // namespace quillmoor
