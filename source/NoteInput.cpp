/*
 * Walks a block's MIDI events once, in step with the samples, turning them into held note states
 * and a running mute. The caller opens with beginBlock, calls applyAt for rising samples, with
 * nextArrival naming the next one that matters, and closes with endBlock, which hands a toggled
 * mute to MuteNoteHandOff. A change that has to wait lives in waitingChange and so survives into
 * the next block. A Forecast walks the same events on its own copies and disturbs nothing.
 */
#include "NoteInput.h"

namespace quillmoor
{

namespace
{
constexpr auto muteOperation = indexOf (Parameter::mute);
} // namespace

NoteInput::NoteInput (std::array<float, 128>& midiNoteStates, MuteNoteHandOff& muteNoteHandOff) noexcept
    : noteStates (midiNoteStates), muteNote (muteNoteHandOff)
{
    waitingChange.fill (-1);
    changedOn.fill (-1);
}

int NoteInput::operationOf (int note) noexcept
{
    const auto operation = note - firstOperationNote;
    return operation >= 0 && operation < static_cast<int> (numOperations) ? operation : -1;
}

bool NoteInput::readNote (const juce::MidiMessageMetadata& metadata, std::size_t& operation,
                          bool& on) noexcept
{
    // The mask drops the channel and the bit that tells note-on from note-off: 0x83 and 0x93 both
    // give 0x80. A note-on with velocity 0 is read as a release below.
    if (metadata.numBytes < 3 || (metadata.data[0] & 0xe0) != 0x80)
        return false;

    const auto op = operationOf (static_cast<int> (metadata.data[1]));

    if (op < 0)
        return false;

    operation = static_cast<std::size_t> (op);
    on = (metadata.data[0] & 0xf0) == 0x90 && metadata.data[2] > 0;
    return true;
}

int NoteInput::sampleOf (const juce::MidiMessageMetadata& metadata) const noexcept
{
    // A host may send an event outside the block; it acts on the nearest sample inside.
    return juce::jlimit (0, juce::jmax (0, blockLength - 1), metadata.samplePosition);
}

float NoteInput::beginBlock (juce::MidiBufferIterator first, juce::MidiBufferIterator last, int numSamples,
                             const std::atomic<float>& muteParameter) noexcept
{
    next = first;
    end = last;
    blockLength = numSamples;
    // Sample numbers start over with each block, so an old entry could hold up a change on the
    // same number here. waitingChange is deliberately kept.
    changedOn.fill (-1);
    mute = muteNote.blockMute (muteParameter);
    muteToggled = false;
    return mute;
}

float NoteInput::applyAt (int i) noexcept
{
    // Put-off changes go first, as they are older than this sample's events. They also use up the
    // note's one change, so an event here for the same note may have to wait in turn.
    for (std::size_t op = 0; op < numOperations; ++op)
    {
        if (waitingChange[op] >= 0)
        {
            const auto on = waitingChange[op] > 0;
            waitingChange[op] = -1;
            setNote (op, on, i);
        }
    }

    for (; next != end && sampleOf (*next) <= i; ++next)
    {
        std::size_t op = 0;
        auto on = false;

        if (!readNote (*next, op, on))
            continue;

        setNote (op, on, i);

        // Each note-on of the mute note toggles the mute, from its own sample.
        if (on && op == muteOperation)
        {
            mute = mute < 0.5f ? 1.0f : 0.0f;
            muteToggled = true;
        }
    }

    return mute;
}

void NoteInput::setNote (std::size_t op, bool on, int i) noexcept
{
    auto& state = noteStates[noteOf (op)];
    const auto value = on ? 1.0f : 0.0f;

    // For a tap with both events on sample 10, the press sets the state to 1 and the release waits
    // as 0 for sample 11. Another press on sample 10 matches the state again and cancels the wait.
    if (changedOn[op] == i)
    {
        waitingChange[op] = value == state ? std::int8_t{ -1 } : std::int8_t (on ? 1 : 0);
        return;
    }

    if (value != state)
    {
        state = value;
        changedOn[op] = i;
    }
}

int NoteInput::nextArrival (int i) const noexcept
{
    for (auto waiting : waitingChange)
        if (waiting >= 0)
            return i + 1;

    return next != end ? juce::jmax (i + 1, sampleOf (*next)) : blockLength;
}

void NoteInput::endBlock() noexcept
{
    // Only the final value is posted: a mute toggled from 0 to 1 and back posts 0. Without a
    // toggle nothing is posted, so the parameter stays in charge.
    if (muteToggled)
        muteNote.post (mute);
}

NoteInput::Forecast::Forecast (const NoteInput& noteInput, std::size_t operation) noexcept
    : input (noteInput), note (operation), state (noteInput.noteStates[noteOf (operation)]),
      waiting (noteInput.waitingChange[operation]), next (noteInput.next)
{
}

bool NoteInput::Forecast::upOn (int s) noexcept
{
    // A change put off to the next sample is known past the block's end; the block's events
    // only up to it.
    auto changed = false;

    if (waiting >= 0)
    {
        state = waiting > 0 ? 1.0f : 0.0f;
        waiting = -1;
        changed = true;
    }

    for (; s < input.blockLength && next != input.end && input.sampleOf (*next) <= s; ++next)
    {
        std::size_t op = 0;
        auto on = false;

        if (!readNote (*next, op, on) || op != note)
            continue;

        const auto value = on ? 1.0f : 0.0f;

        if (changed)
            waiting = value == state ? std::int8_t{ -1 } : std::int8_t (on ? 1 : 0);
        else if (value != state)
        {
            state = value;
            changed = true;
        }
    }

    return state <= 0.0f;
}

} // namespace quillmoor
