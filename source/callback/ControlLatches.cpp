#include "callback/ControlLatches.h"

#include <tuple>
#include <utility>

namespace quillmoor
{
namespace
{
constexpr auto numControls = std::tuple_size<decltype (Controls::values)>::value;

// The operation of each momentary control, in Controls order.
constexpr std::array<std::size_t, numMomentaryOperations> momentaryOperations = []
{
    std::array<std::size_t, numMomentaryOperations> operations{};
    std::size_t c = 0;

    for (std::size_t op = 0; op < numOperations; ++op)
        if (isMomentary (op))
            operations[c++] = op;

    return operations;
}();

// The parameter of each control, in Controls order.
constexpr std::array<Parameter, numControls> controlParameters = []
{
    std::array<Parameter, numControls> parameters{};

    for (std::size_t c = 0; c < numMomentaryOperations; ++c)
        parameters[c] = operationTable[momentaryOperations[c]].parameter;

    parameters[Controls::feedbackSlot] = Parameter::feedback;
    parameters[Controls::levelSlot] = Parameter::level;
    return parameters;
}();

// Whether any control's value differs from its value in `taken`, by the bits: every load in
// one expression, so that the loads (which the compiler may not merge or hoist) come unrolled.
template <std::size_t... c>
bool anyMoved (const std::array<std::atomic<float>*, numControls>& values, const Controls& taken,
               std::index_sequence<c...>) noexcept
{
    return ((floatBits (values[c]->load (std::memory_order_relaxed)) ^ floatBits (taken.values[c])) | ...) !=
           0;
}

// One latch step: +1 on the sample the control reaches 1, -1 on the sample it reaches 0.
std::int32_t runLatch (std::uint8_t& state, float v) noexcept
{
    if (v >= 1.0f)
    {
        const auto pressed = state == ControlLatches::low;
        state = ControlLatches::high;
        return pressed ? 1 : 0;
    }

    if (v <= 0.0f)
    {
        const auto released = state == ControlLatches::high;
        state = ControlLatches::low;
        return released ? -1 : 0;
    }

    return 0;
}
} // namespace

ControlLatches::ControlLatches (std::array<std::uint8_t, numOperations>& triggerStates,
                                const std::array<float, numOperations>& heldStates,
                                const WindowPresses<numOperations>& windowPresses) noexcept
    : latches (triggerStates), held (heldStates), window (windowPresses),
      takenTriggerMode (infoOf (Parameter::triggerMode).defaultValue),
      takenMixMode (infoOf (Parameter::mixMode).defaultValue)
{
    for (size_t c = 0; c < controlParameters.size(); ++c)
        taken.values[c] = infoOf (controlParameters[c]).defaultValue;
}

void ControlLatches::prepare (const std::array<std::atomic<float>*, numParameters>& parameterValues) noexcept
{
    for (size_t c = 0; c < controlValues.size(); ++c)
        controlValues[c] = parameterValues[indexOf (controlParameters[c])];

    triggerMode = parameterValues[indexOf (Parameter::triggerMode)];
    mixMode = parameterValues[indexOf (Parameter::mixMode)];
}

BlockControls ControlLatches::readBlock (float mute) noexcept
{
    // Past the items, "Hold" and "Mix" as ever.
    takenTriggerMode = acceptedChoice (triggerMode->load(), takenTriggerMode);
    takenMixMode = acceptedChoice (mixMode->load(), takenMixMode);
    const auto hold = !integerPartIs (takenTriggerMode, 0);

    // "Insert" follows the first engine's write level sample by sample, so the input is heard
    // from the very sample a recording or an overdub starts, as it is being written, and fades
    // out as the loop takes over on the sample it stops.
    const auto insert = integerPartIs (takenMixMode, 1);
    const auto gate = integerPartIs (takenMixMode, 2);

    auto& level = taken.values[Controls::levelSlot];
    level = acceptedControl (controlValues[Controls::levelSlot]->load(), level);

    return { hold, insert, gate ? 0.0f : 1.0f, level, mute };
}

Controls ControlLatches::read() noexcept
{
    for (size_t c = 0; c < taken.values.size(); ++c)
        taken.values[c] = acceptedControl (controlValues[c]->load(), taken.values[c]);

    return taken;
}

int ControlLatches::quietSamples (const Controls& controls, int maxSamples) const noexcept
{
    const auto p = controlValues;

    for (int n = readInterval - 1; n < maxSamples; n += readInterval)
        if (anyMoved (p, controls, std::make_index_sequence<numControls>()))
            return n;

    return maxSamples;
}

Signals ControlLatches::run (const Controls& controls) noexcept
{
    Signals signals{};

    for (size_t c = 0; c < momentaryOperations.size(); ++c)
    {
        const auto op = momentaryOperations[c];
        const auto v = controls.values[c] + held[op] + window.level (op);
        signals[op] = runLatch (latches[op], v);
    }

    return signals;
}

} // namespace quillmoor
