#include "callback/NoteInput.h"

namespace quillmoor
{

namespace
{
using Edge = ControllerInput::Edge;
using Kind = TimelineEvent::Kind;
constexpr auto muteOperation = operationOf (Parameter::mute);
constexpr std::int8_t nothingPutOff = -1;
} // namespace

NoteInput::NoteInput (Timeline& blockTimeline, FlipHandOff& muteNoteHandOff,
                      const MidiBindingTable& bindingTable, MidiLearn& midiLearn,
                      ControllerGains& controllerGains) noexcept
    : timeline (blockTimeline), muteNote (muteNoteHandOff), table (bindingTable), learn (midiLearn),
      gains (controllerGains)
{
    putOff.fill (nothingPutOff);
}

Edge NoteInput::edgeOf (std::size_t target, const MidiBinding& binding, const MidiInputEvent& event,
                        ControllerInput& controllerInput) noexcept
{
    using EventKind = MidiInputEvent::Kind;

    if (event.kind == EventKind::controller)
        return binding.controller == event.number ? controllerInput.read (target, binding, event.value)
                                                  : Edge::none;

    if ((event.kind == EventKind::noteOn || event.kind == EventKind::noteOff) && binding.note == event.number)
        return event.kind == EventKind::noteOn ? Edge::down : Edge::up;

    return Edge::none;
}

int NoteInput::sampleOf (const juce::MidiMessageMetadata& metadata) const noexcept
{
    // A host may send an event outside the block; it acts on the nearest sample inside.
    return juce::jlimit (0, juce::jmax (0, timeline.blockLength() - 1), metadata.samplePosition);
}

float NoteInput::beginBlock (juce::MidiBufferIterator first, juce::MidiBufferIterator last,
                             const std::atomic<float>& muteParameter) noexcept
{
    bindings = table.read();
    muteValue = &muteParameter;
    currentMute = muteNote.blockValue (muteParameter);
    muteTurnedOver = false;

    // A change put off past the last block's end comes on this block's first sample, as if the
    // last change had been on the sample before it. (Every event of the last block was applied,
    // so what its events left held is what is held.)
    changedOn.fill (-1);

    for (auto it = first; it != last; ++it)
    {
        const auto metadata = *it;
        const auto event = MidiInputEvent::read (metadata.data, metadata.numBytes);

        if (event.kind == MidiInputEvent::Kind::other || !listensTo (bindings, event) || learn.offer (event))
            continue;

        read (event, sampleOf (metadata));
    }

    layDownPutOff (timeline.blockLength());
    return currentMute;
}

void NoteInput::read (const MidiInputEvent& event, int sample) noexcept
{
    layDownPutOff (sample + 1);

    for (std::size_t t = 0; t < numMidiTargets; ++t)
    {
        const auto& binding = bindings.targets[t];

        if (!isOperationTarget (t))
        {
            if (event.kind == MidiInputEvent::Kind::controller && binding.controller == event.number)
                timeline.addMove ({ sample, Kind::gain, static_cast<std::uint8_t> (t - numOperations),
                                    ControllerInput::gainOf (event.value) });

            continue;
        }

        const auto edge = edgeOf (t, binding, event, controllers);

        if (edge == Edge::none)
            continue;

        // A tap is a press and, one sample later, its release.
        change (t, edge != Edge::up, sample);

        if (edge == Edge::tap)
            change (t, false, sample);

        // Each press of a flip's note or controller turns it over, from its own sample.
        if (!isMomentary (t) && edge != Edge::up)
            timeline.addPress ({ sample, Kind::flip, static_cast<std::uint8_t> (t), 0.0f });
    }
}

void NoteInput::change (std::size_t op, bool on, int sample) noexcept
{
    // The one-change-a-sample rule: a held state that already changed on this sample keeps the
    // change for the next, unless it comes back to where the state is.
    if (changedOn[op] == sample)
    {
        putOff[op] = on == willHold[op] ? nothingPutOff : std::int8_t (on ? 1 : 0);
        anyPutOff = anyPutOff || putOff[op] != nothingPutOff;
        return;
    }

    if (on != willHold[op])
        layDown (op, on, sample);
}

void NoteInput::layDown (std::size_t op, bool on, int sample) noexcept
{
    const TimelineEvent event{ sample, Kind::noteHeld, static_cast<std::uint8_t> (op), on ? 1.0f : 0.0f };

    // A press with no room left is dropped, and its release then changes nothing.
    if (!on)
        timeline.addRelease (event);
    else if (!timeline.addPress (event))
        return;

    willHold[op] = on;
    changedOn[op] = sample;
}

void NoteInput::layDownPutOff (int before) noexcept
{
    if (!anyPutOff)
        return;

    // Each change put off comes on the sample after its operation's last change, once the events
    // being read have passed that sample; past the block's end it waits for the next block.
    anyPutOff = false;

    for (std::size_t op = 0; op < numOperations; ++op)
    {
        if (putOff[op] == nothingPutOff)
            continue;

        const auto due = changedOn[op] + 1;

        if (due >= before || due >= timeline.blockLength())
        {
            anyPutOff = true;
            continue;
        }

        const auto on = putOff[op] > 0;
        putOff[op] = nothingPutOff;
        layDown (op, on, due);
    }
}

bool NoteInput::apply (const TimelineEvent& event) noexcept
{
    switch (event.kind)
    {
        case Kind::noteHeld:
            held[event.target] = event.value;
            return false;

        case Kind::flip:
            // Mute is the one flip there is.
            if (event.target == muteOperation)
            {
                currentMute = FlipHandOff::turnedOver (currentMute);
                muteTurnedOver = !muteTurnedOver;
            }

            return false;

        case Kind::gain:
            gains.set (event.target, event.value);
            return true;

        case Kind::windowHeld:
        case Kind::parameter:
            break;
    }

    return false;
}

void NoteInput::restartMute() noexcept
{
    endBlock();
    muteTurnedOver = false;
    currentMute = muteNote.blockValue (*muteValue);
}

void NoteInput::endBlock() noexcept
{
    // Two presses cancel out and post nothing, so that they leave a host's move of the parameter
    // in the meantime as it is.
    if (muteTurnedOver)
        muteNote.postToggle (*muteValue);
}

} // namespace quillmoor
