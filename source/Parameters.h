#pragma once

#include <array>
#include <cstddef>

// The host parameters, declared once. Plain C++, so that tools which host the built plug-in can
// read it without linking the plug-in's code.
namespace quillmoor
{

/** Every parameter in host order. Hosts save automation by index and by ID, so nothing here ever
    moves: a new parameter is appended, here and as the last row of parameterTable. */
enum class Parameter : std::size_t
{
    record,
    overdub,
    multiply,
    retrig,
    undo,
    redo,
    mute,
    reset,
    feedback,
    level,
    triggerMode,
    mixMode,
    quantize,
    reverse,
    speed,
    replace,
    substitute,
    insert,
    recordLength,
    capture
};

enum class ParameterKind
{
    operation, // an operation's control from 0 to 1: reaching 1 presses, reaching 0 releases
    gain,      // a continuous, linear value from 0 to 1
    choice     // one of a list of items
};

/** A choice parameter's items, in index order; the unused slots are null. */
struct ChoiceList
{
    static constexpr std::size_t capacity = 8;
    std::array<const char*, capacity> items{};

    constexpr std::size_t size() const noexcept
    {
        std::size_t n = 0;

        while (n < capacity && items[n] != nullptr)
            ++n;

        return n;
    }

    constexpr const char* const* begin() const noexcept { return items.data(); }
    constexpr const char* const* end() const noexcept { return items.data() + size(); }
    constexpr const char* operator[] (std::size_t index) const noexcept { return items[index]; }
};

struct ParameterInfo
{
    const char* id;
    const char* name;
    ParameterKind kind;
    float defaultValue; // in the parameter's own range: a choice's default is its item's index
    ChoiceList choices;
    int versionHint;
};

inline constexpr std::array parameterTable{
    ParameterInfo{ "record", "Record", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "overdub", "Overdub", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "multiply", "Multiply", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "retrig", "Trigger", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "undo", "Undo", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "redo", "Redo", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "mute", "Mute", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "reset", "Reset", ParameterKind::operation, 0.0f, {}, 0 },
    ParameterInfo{ "feedback", "Feedback", ParameterKind::gain, 1.0f, {}, 0 },
    ParameterInfo{ "level", "Level", ParameterKind::gain, 1.0f, {}, 0 },
    ParameterInfo{ "triggerMode", "Push Mode", ParameterKind::choice, 0.0f, { "Toggle", "Hold" }, 0 },
    ParameterInfo{ "mixMode", "Mix Mode", ParameterKind::choice, 0.0f, { "Mix", "Insert", "Gate" }, 0 },
    ParameterInfo{ "quantize", "Quantize", ParameterKind::choice, 0.0f, { "Off", "Beat", "Bar" }, 1 },
    ParameterInfo{ "reverse", "Reverse", ParameterKind::choice, 0.0f, { "Off", "On" }, 2 },
    ParameterInfo{ "speed", "Speed", ParameterKind::choice, 1.0f, { "Half", "Normal", "Double" }, 2 },
    ParameterInfo{ "replace", "Replace", ParameterKind::operation, 0.0f, {}, 2 },
    ParameterInfo{ "substitute", "Substitute", ParameterKind::operation, 0.0f, {}, 2 },
    ParameterInfo{ "insert", "Insert", ParameterKind::operation, 0.0f, {}, 2 },
    ParameterInfo{ "recordLength",
                   "Record Length",
                   ParameterKind::choice,
                   0.0f,
                   { "Free", "1 Beat", "2 Beats", "1 Bar", "2 Bars", "4 Bars", "8 Bars", "16 Bars" },
                   2 },
    ParameterInfo{ "capture", "Capture", ParameterKind::operation, 0.0f, {}, 2 },
};

inline constexpr std::size_t numParameters = parameterTable.size();

constexpr std::size_t indexOf (Parameter parameter) noexcept
{
    return static_cast<std::size_t> (parameter);
}

constexpr const ParameterInfo& infoOf (Parameter parameter) noexcept
{
    return parameterTable[indexOf (parameter)];
}

constexpr const char* idOf (Parameter parameter) noexcept
{
    return infoOf (parameter).id;
}

} // namespace quillmoor
