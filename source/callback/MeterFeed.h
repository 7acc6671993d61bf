#pragma once

#include "Operations.h"
#include "callback/ControlLatches.h"
#include "looper/Engine.h"
#include "looper/PulseMeter.h"

#include <array>

namespace quillmoor
{

/** Feeds the status lights' meters from the callback: each operation's meter in operation order,
    and the loop start. Every input is read from the first engine, the signals and the mute:

    - record, overdub, multiply: 1 while the first engine's current layer records, overdubs or
      multiplies;
    - replace, substitute, insert: 1 while it replaces, substitutes, or records an insertion (the
      state "Inserting"; the copy of the loop that follows is not the operation any more);
    - retrig, undo, redo, reset, capture: 1 on the sample of a press;
    - mute: the block's mute;
    - reverse: 1 while the first engine plays backwards;
    - multiply and insert, besides: 1 on the sample of a press the first engine refused (a
      multiplication or an insertion backwards, an insertion into a loop as long as a loop may
      be), a flash as a press of undo makes;
    - speed: 1 while the loop plays at a speed other than Normal;
    - the loop start: 1 on a sample where the first engine holds a loop and its current layer's
      head begins a pass: on the loop point, or backwards on the sample before it. At another
      speed the engines step some samples or none in an output sample: 1 on the output sample of
      a step that began a pass (see looper::Varispeed). */
class MeterFeed final
{
public:
    MeterFeed (std::array<PulseMeter, numOperations>& operationMeters, PulseMeter& loopMeter) noexcept;

    /** Message thread, while no block runs: prepares every meter's filter afresh. */
    void prepare (double sampleRate, int maximumBlockSize);

    void beginBlock() noexcept;

    /** One sample, after the first engine has run it. At another speed, `passStarted` says
        whether a step of it began a pass. */
    void feedSample (const Signals& signals, float mute, const looper::Engine& engine,
                     bool atOtherSpeed = false, const bool* passStarted = nullptr) noexcept;

    /** The `count` samples of a steady span, after the first engine has run them: `layer` is its
        current layer from before the span. No operation fires in such a span, the engine does
        not turn and only the heads move, so every input is constant but the loop start, which
        the head passes at most once, stepping the layer's way; at another speed `passStarts`
        holds, for each sample, whether a step of it began a pass. */
    void feedSteadySpan (const looper::Operation& layer, bool engineEmpty, bool engineReversed, float mute,
                         int count, bool atOtherSpeed = false,
                         const std::uint8_t* passStarts = nullptr) noexcept;

    /** Whether the engine's current layer stands where a pass begins. */
    static bool onPassStart (const looper::Engine& engine) noexcept;

    void endBlock() noexcept;

private:
    std::array<PulseMeter, numOperations>& operations;
    PulseMeter& loop;
    juce::dsp::ProcessSpec spec{};
    std::uint32_t refusedMultiplies = 0; // the first engine's counts, as the last sample left them
    std::uint32_t refusedInserts = 0;
};

} // namespace quillmoor
