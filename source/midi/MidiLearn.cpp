#include "midi/MidiLearn.h"

namespace quillmoor
{

void MidiLearn::arm (std::size_t target) noexcept
{
    word.publish (armed | static_cast<std::uint32_t> (target));
}

void MidiLearn::cancel() noexcept
{
    word.publish (idle);
}

std::optional<std::size_t> MidiLearn::armedTarget() const noexcept
{
    const auto w = word.read();

    if ((w & stateMask) != armed)
        return std::nullopt;

    return static_cast<std::size_t> (w & 0xffu);
}

std::optional<MidiLearn::Learned> MidiLearn::take() noexcept
{
    auto w = word.read();

    // Only the message thread moves a report on, so the exchange cannot lose one.
    if ((w & stateMask) != learned || !word.replace (w, idle))
        return std::nullopt;

    return Learned{ w >> 16 & 0x7fu, (w & controllerBit) != 0, static_cast<int> (w & 0x7fu) };
}

bool MidiLearn::fits (std::uint32_t w, const MidiInputEvent& event) noexcept
{
    if ((w & stateMask) != armed)
        return false;

    return (event.kind == MidiInputEvent::Kind::controller && event.value >= 64) ||
           (event.kind == MidiInputEvent::Kind::noteOn && isOperationTarget (w & 0xffu));
}

bool MidiLearn::offer (const MidiInputEvent& event) noexcept
{
    auto w = word.read();

    if (!fits (w, event))
        return false;

    const auto isController = event.kind == MidiInputEvent::Kind::controller;
    const auto report = learned | (w & 0xffu) << 16 | (isController ? controllerBit : 0u) |
                        static_cast<std::uint32_t> (event.number);

    // Fails only if the message thread cancelled or re-armed meanwhile: then the event is not
    // taken, and acts as any other.
    return word.replace (w, report);
}

} // namespace quillmoor
