#pragma once

#include "Parameters.h"

#include <array>
#include <cstddef>

// The operations, declared once beside the parameters. Plain C++, as the parameter table is.
namespace quillmoor
{

enum class OperationKind
{
    momentary, // a press and a release, each on its own sample (record)
    flip       // each press turns it over: the mix around the engines (mute), or their way (reverse)
};

/** What a momentary operation's presses and releases drive in the engines. */
enum class EngineSignal
{
    none, // a flip's, or one the callback acts on around the engines (capture)
    record,
    overdub,
    multiply,
    retrig,
    undo,
    redo,
    reset,
    replace,
    substitute,
    insert
};

struct OperationInfo
{
    Parameter parameter;
    OperationKind kind;
    int defaultNote; // the MIDI note it answers to until the settings bind another, or -1
    EngineSignal signal;
    bool keepsTime; // its presses wait for the song's next beat or bar when quantize asks
};

/** Every operation in operation order, which orders the operation meters, the trigger latches,
    the held states of the MIDI input, the window's presses and buttons and the MIDI targets
    alike. Adding one takes its parameter (appended to the parameter table) and one row here,
    appended too; an operation added after the first eight has no default note. A flip's
    parameter is an operation's control (mute's), a choice of "Off" and "On" (reverse's) or the
    speed's choice, which a press turns from "Normal" to "Half" and from either other to
    "Normal". Capture makes a loop of the input already played (see LoopCapture): the callback
    acts on it, not the engines. */
inline constexpr std::array operationTable{
    OperationInfo{ Parameter::record, OperationKind::momentary, 60, EngineSignal::record, true },
    OperationInfo{ Parameter::overdub, OperationKind::momentary, 61, EngineSignal::overdub, true },
    OperationInfo{ Parameter::multiply, OperationKind::momentary, 62, EngineSignal::multiply, true },
    OperationInfo{ Parameter::retrig, OperationKind::momentary, 63, EngineSignal::retrig, true },
    OperationInfo{ Parameter::undo, OperationKind::momentary, 64, EngineSignal::undo, false },
    OperationInfo{ Parameter::redo, OperationKind::momentary, 65, EngineSignal::redo, false },
    OperationInfo{ Parameter::mute, OperationKind::flip, 66, EngineSignal::none, false },
    OperationInfo{ Parameter::reset, OperationKind::momentary, 67, EngineSignal::reset, false },
    OperationInfo{ Parameter::reverse, OperationKind::flip, -1, EngineSignal::none, true },
    OperationInfo{ Parameter::speed, OperationKind::flip, -1, EngineSignal::none, true },
    OperationInfo{ Parameter::replace, OperationKind::momentary, -1, EngineSignal::replace, true },
    OperationInfo{ Parameter::substitute, OperationKind::momentary, -1, EngineSignal::substitute, true },
    OperationInfo{ Parameter::insert, OperationKind::momentary, -1, EngineSignal::insert, true },
    OperationInfo{ Parameter::capture, OperationKind::momentary, -1, EngineSignal::none, false },
};

inline constexpr std::size_t numOperations = operationTable.size();

constexpr const OperationInfo& operationInfo (std::size_t operation) noexcept
{
    return operationTable[operation];
}

constexpr bool isMomentary (std::size_t operation) noexcept
{
    return operationTable[operation].kind == OperationKind::momentary;
}

/** The operation whose parameter this is, or numOperations for a parameter that is none. */
constexpr std::size_t operationOf (Parameter parameter) noexcept
{
    for (std::size_t op = 0; op < numOperations; ++op)
        if (operationTable[op].parameter == parameter)
            return op;

    return numOperations;
}

/** How many operations satisfy the predicate, for arrays sized from the list. */
template <typename Predicate>
constexpr std::size_t countOperations (Predicate predicate) noexcept
{
    std::size_t n = 0;

    for (std::size_t op = 0; op < numOperations; ++op)
        n += predicate (op) ? 1u : 0u;

    return n;
}

inline constexpr std::size_t numMomentaryOperations = countOperations (isMomentary);

namespace detail
{
// Every operation parameter is one operation's, and each operation is what its kind says.
constexpr bool operationTableIsSound() noexcept
{
    for (std::size_t i = 0; i < numParameters; ++i)
    {
        const auto parameter = static_cast<Parameter> (i);
        const auto op = operationOf (parameter);
        const auto& info = parameterTable[i];
        const auto onOffChoice = info.kind == ParameterKind::choice && info.choices.size() == 2;
        const auto speedChoice =
            parameter == Parameter::speed && info.kind == ParameterKind::choice && info.choices.size() == 3;

        if (info.kind == ParameterKind::operation && op == numOperations)
            return false;

        if (op < numOperations && info.kind != ParameterKind::operation &&
            !(operationTable[op].kind == OperationKind::flip && (onOffChoice || speedChoice)))
            return false;

        for (auto other = op + 1; op < numOperations && other < numOperations; ++other)
            if (operationTable[other].parameter == parameter)
                return false;
    }

    for (const auto& info : operationTable)
        if ((info.kind == OperationKind::flip && info.signal != EngineSignal::none) ||
            info.defaultNote < -1 || info.defaultNote > 127)
            return false;

    return true;
}
} // namespace detail

static_assert (detail::operationTableIsSound());

} // namespace quillmoor
