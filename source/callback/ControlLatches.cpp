#include "callback/ControlLatches.h"

#include "callback/NoteInput.h"

#include <tuple>

namespace quillmoor
{
namespace
{
constexpr std::array<Parameter, numOperations + 1> controlParameters{
    Parameter::record, Parameter::overdub, Parameter::multiply, Parameter::retrig, Parameter::undo,
    Parameter::redo,   Parameter::reset,   Parameter::feedback, Parameter::level,
};

constexpr auto muteIndex = indexOf (Parameter::mute);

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
                                const std::array<float, 128>& midiNoteStates,
                                const WindowPresses<numOperations>& windowPresses) noexcept
    : latches (triggerStates), noteStates (midiNoteStates), window (windowPresses),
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

    auto& level = taken.values[numOperations];
    level = acceptedControl (controlValues[numOperations]->load(), level);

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
    // Unrolled by hand: atomic loads keep the compiler from unrolling or hoisting anything.
    static_assert (std::tuple_size<decltype (Controls::values)>::value == 9);
    const auto p = controlValues;
    const auto& v = controls.values;
    const auto b = [] (const std::atomic<float>* a)
    { return floatBits (a->load (std::memory_order_relaxed)); };

    for (int n = readInterval - 1; n < maxSamples; n += readInterval)
    {
        const auto moved =
            (b (p[0]) ^ floatBits (v[0])) | (b (p[1]) ^ floatBits (v[1])) | (b (p[2]) ^ floatBits (v[2])) |
            (b (p[3]) ^ floatBits (v[3])) | (b (p[4]) ^ floatBits (v[4])) | (b (p[5]) ^ floatBits (v[5])) |
            (b (p[6]) ^ floatBits (v[6])) | (b (p[7]) ^ floatBits (v[7])) | (b (p[8]) ^ floatBits (v[8]));

        if (moved != 0 || window.moved())
            return n;
    }

    return maxSamples;
}

Signals ControlLatches::run (const Controls& controls) noexcept
{
    Signals signals{};

    for (size_t op = 0; op < numOperations; ++op)
    {
        if (op == muteIndex)
            continue;

        const auto v =
            controls.values[op < muteIndex ? op : op - 1] + noteStates[noteOf (op)] + window.level (op);
        signals[op] = runLatch (latches[op], v);
    }

    return signals;
}

} // namespace quillmoor
