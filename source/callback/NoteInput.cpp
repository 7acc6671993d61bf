#include "callback/NoteInput.h"

namespace quillmoor
{

namespace
{
using Edge = ControllerInput::Edge;
constexpr auto muteOperation = operationOf (Parameter::mute);

// The one-change-a-sample rule: a held state that already changed on this sample keeps the
// change for the next (-1 in `waiting` when the state is already there). Returns whether the
// state changed now.
bool changeHeld (float& state, std::int8_t& waiting, bool changedThisSample, bool on) noexcept
{
    const auto value = on ? 1.0f : 0.0f;

    if (changedThisSample)
    {
        waiting = value == state ? std::int8_t{ -1 } : std::int8_t (on ? 1 : 0);
        return false;
    }

    if (value == state)
        return false;

    state = value;
    return true;
}
} // namespace

NoteInput::NoteInput (MuteNoteHandOff& muteNoteHandOff, const MidiBindingTable& bindingTable,
                      MidiLearn& midiLearn, ControllerGains& controllerGains) noexcept
    : muteNote (muteNoteHandOff), table (bindingTable), learn (midiLearn), gains (controllerGains)
{
    waitingChange.fill (-1);
    changedOn.fill (-1);
}

MidiInputEvent NoteInput::eventOf (const juce::MidiMessageMetadata& metadata) noexcept
{
    return MidiInputEvent::read (metadata.data, metadata.numBytes);
}

Edge NoteInput::edgeOf (std::size_t target, const MidiBinding& binding, const MidiInputEvent& event,
                        ControllerInput& controllerInput) noexcept
{
    using Kind = MidiInputEvent::Kind;

    if (event.kind == Kind::controller)
        return binding.controller == event.number ? controllerInput.read (target, binding, event.value)
                                                  : Edge::none;

    if ((event.kind == Kind::noteOn || event.kind == Kind::noteOff) && binding.note == event.number)
        return event.kind == Kind::noteOn ? Edge::down : Edge::up;

    return Edge::none;
}

int NoteInput::sampleOf (const juce::MidiMessageMetadata& metadata) const noexcept
{
    // A host may send an event outside the block; it acts on the nearest sample inside.
    return juce::jlimit (0, juce::jmax (0, blockLength - 1), metadata.samplePosition);
}

float NoteInput::beginBlock (juce::MidiBufferIterator first, juce::MidiBufferIterator last, int numSamples,
                             const std::atomic<float>& muteParameter) noexcept
{
    bindings = table.read();
    next = first;
    end = last;
    blockLength = numSamples;
    changedOn.fill (-1);
    gainMovedOn = -1;
    muteValue = &muteParameter;
    mute = muteNote.blockMute (muteParameter);
    muteTurnedOver = false;
    return mute;
}

float NoteInput::applyAt (int i) noexcept
{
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
        const auto event = eventOf (*next);

        if (event.kind == MidiInputEvent::Kind::other || !listensTo (bindings, event) || learn.offer (event))
            continue;

        for (std::size_t t = 0; t < numMidiTargets; ++t)
        {
            const auto& binding = bindings.targets[t];

            if (!isOperationTarget (t))
            {
                if (event.kind == MidiInputEvent::Kind::controller && binding.controller == event.number)
                {
                    gains.set (t - numOperations, ControllerInput::gainOf (event.value));
                    gainMovedOn = i;
                }

                continue;
            }

            const auto edge = edgeOf (t, binding, event, controllers);

            if (edge == Edge::none)
                continue;

            // A tap is a press and, one sample later, its release.
            setNote (t, edge != Edge::up, i);

            if (edge == Edge::tap)
                setNote (t, false, i);

            // Each press of mute's note or controller toggles the mute, from its own sample.
            if (t == muteOperation && edge != Edge::up)
            {
                mute = MuteNoteHandOff::turnedOver (mute);
                muteTurnedOver = !muteTurnedOver;
            }
        }
    }

    return mute;
}

void NoteInput::setNote (std::size_t op, bool on, int i) noexcept
{
    if (changeHeld (held[op], waitingChange[op], changedOn[op] == i, on))
        changedOn[op] = i;
}

int NoteInput::nextArrival (int i) const noexcept
{
    // The callback reads the controls before what arrives on a sample: a gain that a
    // controller moved is read on the next sample, one by one or in spans alike.
    if (gainMovedOn == i)
        return i + 1;

    for (auto waiting : waitingChange)
        if (waiting >= 0)
            return i + 1;

    return next != end ? juce::jmax (i + 1, sampleOf (*next)) : blockLength;
}

void NoteInput::endBlock() noexcept
{
    // Two presses cancel out and post nothing, so that they leave a host's move of the parameter
    // in the meantime as it is.
    if (muteTurnedOver)
        muteNote.postToggle (*muteValue);
}

NoteInput::Forecast::Forecast (const NoteInput& noteInput, std::size_t op) noexcept
    : input (noteInput), operation (op), state (noteInput.held[op]), waiting (noteInput.waitingChange[op]),
      next (noteInput.next), controllers (noteInput.controllers)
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

    const auto set = [&] (bool on) { changed = changeHeld (state, waiting, changed, on) || changed; };

    const auto& binding = input.bindings.targets[operation];

    for (; s < input.blockLength && next != input.end && input.sampleOf (*next) <= s; ++next)
    {
        const auto event = eventOf (*next);

        if (!listensTo (input.bindings, event) || input.learn.wouldTake (event))
            continue;

        const auto edge = edgeOf (operation, binding, event, controllers);

        if (edge == Edge::none)
            continue;

        set (edge != Edge::up);

        if (edge == Edge::tap)
            set (false);
    }

    return state <= 0.0f;
}

} // namespace quillmoor
