#include "midi/MidiLearn.h"

namespace quillmoor
{

void MidiLearn::arm (std::size_t target) noexcept
{
    word.store (armed | static_cast<std::uint32_t> (target));
}

void MidiLearn::cancel() noexcept
{
    word.store (idle);
}

std::optional<std::size_t> MidiLearn::armedTarget() const noexcept
{
    const auto w = word.load();

    if ((w & stateMask) != armed)
        return std::nullopt;

    return static_cast<std::size_t> (w & 0xffu);
}

std::optional<MidiLearn::Learned> MidiLearn::take() noexcept
{
    auto w = word.load();

    // Only the message thread moves a report on, so the exchange cannot lose one.
    if ((w & stateMask) != learned || !word.compare_exchange_strong (w, idle))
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

bool MidiLearn::wouldTake (const MidiInputEvent& event) const noexcept
{
    return fits (word.load (std::memory_order_relaxed), event);
}

bool MidiLearn::offer (const MidiInputEvent& event) noexcept
{
    auto w = word.load (std::memory_order_relaxed);

    if (!fits (w, event))
        return false;

    const auto isController = event.kind == MidiInputEvent::Kind::controller;
    const auto report = learned | (w & 0xffu) << 16 | (isController ? controllerBit : 0u) |
                        static_cast<std::uint32_t> (event.number);

    // Fails only if the message thread cancelled or re-armed meanwhile: then the event is not
    // taken, and acts as any other.
    return word.compare_exchange_strong (w, report);
}

} // namespace quillmoor
