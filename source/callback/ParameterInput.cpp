/*
 * Queues parameter changes ahead of a block, then either stores them at once or turns them into
 * timeline events that come back through apply. The queue is emptied by beginBlock or applyAll,
 * whichever runs, and both keep its order, so the later of two values for one parameter wins.
 */
#include "callback/ParameterInput.h"

#include <algorithm>

namespace quillmoor
{

namespace
{
constexpr auto feedbackIndex = indexOf (Parameter::feedback);
constexpr auto levelIndex = indexOf (Parameter::level);
} // namespace

ParameterInput::ParameterInput (Timeline& blockTimeline, ControllerGains& controllerGains) noexcept
    : timeline (blockTimeline), gains (controllerGains)
{
}

void ParameterInput::prepare (const std::array<std::atomic<float>*, numParameters>& heardValues) noexcept
{
    heard = heardValues;
}

void ParameterInput::add (int sample, std::size_t parameter, float value) noexcept
{
    if (parameter >= numParameters)
        return;

    const auto target = static_cast<std::uint8_t> (parameter);

    // Past the room, the newest value goes to the parameter's last event; the room kept holds
    // the first event of every parameter.
    if (size >= capacity - numParameters)
    {
        // Searching from the newest end finds the parameter's last event; changing an earlier one
        // would let an older value win.
        for (auto k = size; k > 0; --k)
        {
            if (waiting[k - 1].parameter == target)
            {
                waiting[k - 1].value = value;
                return;
            }
        }
    }

    if (size < capacity)
        waiting[size++] = { sample, target, value };
}

void ParameterInput::beginBlock() noexcept
{
    // In a block of 64 samples, an event at 70 moves to 63. With a length of 0 or 1 this is 0, so
    // every event is applied at once.
    const auto last = std::max (0, timeline.blockLength() - 1);

    for (std::size_t k = 0; k < size; ++k)
    {
        const auto& event = waiting[k];
        const TimelineEvent moved{ std::min (event.sample, last), TimelineEvent::Kind::parameter,
                                   event.parameter, event.value };

        if (moved.sample <= 0)
            apply (moved);
        else
            timeline.addMove (moved);
    }

    size = 0;
}

void ParameterInput::applyAll() noexcept
{
    for (std::size_t k = 0; k < size; ++k)
        apply ({ 0, TimelineEvent::Kind::parameter, waiting[k].parameter, waiting[k].value });

    size = 0;
}

void ParameterInput::apply (const TimelineEvent& event) noexcept
{
    // Gain 0 is feedback and gain 1 is level; any other parameter with a null entry in heard is
    // skipped.
    if (event.target == feedbackIndex)
        gains.setFromHost (0, event.value);
    else if (event.target == levelIndex)
        gains.setFromHost (1, event.value);
    else if (event.target < numParameters && heard[event.target] != nullptr)
        heard[event.target]->store (event.value);
}

} // namespace quillmoor
