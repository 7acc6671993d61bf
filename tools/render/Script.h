#pragma once

#include <juce_core/juce_core.h>

#include "Parameters.h"

#include <optional>
#include <variant>
#include <vector>

namespace quillmoor::render
{

// The longest performance rendered, in samples: ten minutes at 48 kHz, held in memory twice.
constexpr juce::int64 maximumLength = 600 * 48000;

enum class Action
{
    setParameter,
    noteOn,
    noteOff,
    controller,
    tempo,  // the song goes on at `number` quarter notes a minute
    locate, // the song's transport jumps to bar `number`, beat `beat` (both from 1)
    end
};

struct Event
{
    juce::int64 sample = 0;
    int line = 0;
    Action action = Action::setParameter;
    int parameterIndex = -1; // into parameterTable
    float value = 0.0f;      // normalised parameter value, or note-on velocity 0..1
    int note = 0;            // the note, or the controller's number
    int controllerValue = 0; // 0 to 127
    int channel = 1;         // of a MIDI message, 1 to 16
    juce::String label;      // for the plot
    double number = 0.0;     // a tempo's quarters a minute, or a locate's bar
    int beat = 1;            // a locate's beat in its bar
};

struct Script
{
    std::vector<Event> events; // sorted by sample, stable for equal samples
    std::optional<juce::int64> endSample;
    int endLine = 0;
};

struct ScriptError
{
    int line = 0;
    juce::String message;
};

// Parses a performance script. Times in seconds are rounded to the nearest sample at sampleRate.
// A press that the plug-in could never see (one while its operation is still held, or one
// released again on the same sample) is an error on its line.
std::variant<Script, ScriptError> parseScript (const juce::String& text, double sampleRate);

} // namespace quillmoor::render
