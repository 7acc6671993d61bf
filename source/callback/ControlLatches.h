#pragma once

#include "Operations.h"
#include "Parameters.h"
#include "callback/WindowPresses.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <tuple>

namespace quillmoor
{

/** A float's bits: controls and gains compare by them, so that -0 and 0 differ and a NaN equals
    itself, as the engines would see them. */
inline std::uint32_t floatBits (float x) noexcept
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

/** True for infinities and NaN. By the bits, so that no floating-point mode can change it. */
inline bool isNonFinite (float x) noexcept
{
    constexpr std::uint32_t exponentBits = 0x7f800000u;
    return (floatBits (x) & exponentBits) == exponentBits;
}

/** A control in 0 to 1 as the callback takes it: a host, a restored state or a bad automation
    point may send anything. A value that is not finite is ignored, so `last` (the last one
    taken) stays; one outside the range is clamped into it. */
inline float acceptedControl (float value, float last) noexcept
{
    if (isNonFinite (value))
        return last;

    return value < 0.0f ? 0.0f : (value > 1.0f ? 1.0f : value);
}

/** A choice as the callback takes it: a value that is not finite is ignored, so `last` stays;
    any other picks the item its integer part names (see integerPartIs). */
inline float acceptedChoice (float value, float last) noexcept
{
    return isNonFinite (value) ? last : value;
}

/** Whether a value's integer part (rounded towards 0) is the item, for an item of 0 or more.
    Compared as a float, so that no value is converted to an integer it does not fit. */
inline bool integerPartIs (float value, int item) noexcept
{
    const auto low = static_cast<float> (item);
    return item == 0 ? value > -1.0f && value < 1.0f : value >= low && value < low + 1.0f;
}

/** One sample's operation signals in operation order: +1 on the sample of a press, -1 on the
    sample of a release, else 0. Mute's entry is always 0 (it is a gain, not a trigger); the
    reverse flip's is +1 on the sample the engines turn over (see PressTiming::gate). */
using Signals = std::array<std::int32_t, numOperations>;

/** The live values the latches and the engines read on one sample: the momentary operations, in
    operation order, then feedback and level. */
struct Controls
{
    static constexpr std::size_t feedbackSlot = numMomentaryOperations;
    static constexpr std::size_t levelSlot = numMomentaryOperations + 1;

    std::array<float, numMomentaryOperations + 2> values;

    float feedback() const noexcept { return values[feedbackSlot]; }
    float level() const noexcept { return values[levelSlot]; }
};

/** What the callback takes from the parameters once per block. */
struct BlockControls
{
    bool hold;              // the momentary operations that last end on release ("Hold")
    bool dryFollowsWriting; // "Insert"
    float fixedDryGain;     // the dry gain of "Mix" (1) and "Gate" (0)
    float level;
    float mute;
};

/** The callback's reading of the parameters: once per block for the modes, and on every sample
    for the operations, feedback and level, where each momentary operation's edge latch turns its
    parameter plus its MIDI's held state plus its window button into press and release signals. */
class ControlLatches final
{
public:
    // A latch's states. Each starts undetermined, so that a control that is already held, or
    // already released, when the processor starts does not fire.
    static constexpr std::uint8_t low = 0;
    static constexpr std::uint8_t high = 1;
    static constexpr std::uint8_t undetermined = 2;

    static constexpr std::array<std::uint8_t, numOperations> undeterminedLatches() noexcept
    {
        std::array<std::uint8_t, numOperations> states{};

        for (auto& state : states)
            state = undetermined;

        return states;
    }

    ControlLatches (std::array<std::uint8_t, numOperations>& triggerStates,
                    const std::array<float, numOperations>& heldStates,
                    const WindowPresses<numOperations>& windowPresses) noexcept;

    /** Message thread, in prepareToPlay: takes the live values, in parameter-table order. */
    void prepare (const std::array<std::atomic<float>*, numParameters>& parameterValues) noexcept;

    /** Audio thread; mute is the block's mute, which the note input has settled. Each value is
        taken as acceptedControl or acceptedChoice takes it. */
    BlockControls readBlock (float mute) noexcept;

    /** Audio thread: the per-sample controls as they are now, each taken by acceptedControl. */
    Controls read() noexcept;

    /** How many of the samples after a read of the controls (up to maxSamples) take what that read
        saw: the controls are read again every readInterval samples, until one moved. A control
        whose value was not taken as it stands reads as moved every time, which costs a read of
        the controls per readInterval samples and changes nothing. (A window press comes with a
        move of its parameter, and is taken where the moved control is read.) */
    int quietSamples (const Controls& controls, int maxSamples) const noexcept;

    /** One sample of every latch: each momentary operation's parameter, MIDI and window button
        are one control. */
    Signals run (const Controls& controls) noexcept;

    // A control moved by another thread is taken on whichever sample the audio thread reaches
    // first after the store, which is a matter of timing alone. In spans the callback gets
    // through this many samples in well under a microsecond, sooner than the one-by-one callback
    // gets through one, so reading the controls once per this many samples sees a move as soon;
    // a move between blocks lands on the very same sample either way.
    static constexpr int readInterval = 32;

private:
    std::array<std::uint8_t, numOperations>& latches;
    const std::array<float, numOperations>& held;
    const WindowPresses<numOperations>& window;

    // In Controls order.
    std::array<std::atomic<float>*, std::tuple_size<decltype (Controls::values)>::value> controlValues{};
    std::atomic<float>* triggerMode = nullptr;
    std::atomic<float>* mixMode = nullptr;

    // The last values taken, from the parameters' defaults on; only the audio thread uses them.
    Controls taken;
    float takenTriggerMode;
    float takenMixMode;
};

} // namespace quillmoor
