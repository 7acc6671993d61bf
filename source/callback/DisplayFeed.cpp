#include "callback/DisplayFeed.h"

#include <algorithm>
#include <array>
#include <cmath>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#endif

namespace quillmoor
{

namespace
{
// The presses that start a loop on an empty looper.
constexpr std::uint32_t startsALoop = 1u << operationOf (Parameter::record) |
                                      1u << operationOf (Parameter::overdub) |
                                      1u << operationOf (Parameter::multiply);
} // namespace

// Four independent maxima of four lanes each: the compiler leaves a maximum of floats scalar, and
// one chain of vector maxima waits on itself.
float DisplayFeed::peakOf (const float* samples, int numSamples) noexcept
{
    auto peak = 0.0f;
    int i = 0;

#if defined(__SSE2__) || defined(_M_X64)
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    const auto at = [&] (int offset) { return _mm_and_ps (magnitude, _mm_loadu_ps (samples + i + offset)); };
    auto a = _mm_setzero_ps(), b = a, c = a, d = a;

    for (; i + 16 <= numSamples; i += 16)
    {
        a = _mm_max_ps (a, at (0));
        b = _mm_max_ps (b, at (4));
        c = _mm_max_ps (c, at (8));
        d = _mm_max_ps (d, at (12));
    }

    std::array<float, 4> lanes{};
    _mm_storeu_ps (lanes.data(), _mm_max_ps (_mm_max_ps (a, b), _mm_max_ps (c, d)));

    for (auto lane : lanes)
        peak = std::max (peak, lane);
#endif

    for (; i < numSamples; ++i)
        peak = std::max (peak, std::abs (samples[i]));

    return peak;
}

namespace
{
float peakOfChannels (const float* const* channels, int numChannels, int numSamples) noexcept
{
    auto peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
        peak = std::max (peak, DisplayFeed::peakOf (channels[c], numSamples));

    return peak;
}

std::int64_t wrapInto (std::int64_t offset, std::int64_t length) noexcept
{
    const auto r = offset % length;
    return r < 0 ? r + length : r;
}

std::int64_t regionLength (const looper::Operation& layer) noexcept
{
    return std::int64_t{ layer.end } - layer.start + 1;
}
} // namespace

void LevelFollower::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    current = 0.0f;
    held = 0.0f;
    holdLeft = 0;
    fallSamples = -1;
}

void LevelFollower::take (float blockPeak, int numSamples) noexcept
{
    if (numSamples != fallSamples)
    {
        fallSamples = numSamples;
        fall = static_cast<float> (std::pow (10.0, -fallDecibelsPerSecond * numSamples / rate / 20.0));
    }

    current = std::max (blockPeak, current * fall);

    if (blockPeak >= held)
    {
        held = blockPeak;
        holdLeft = static_cast<std::int64_t> (holdSeconds * rate);
    }
    else if (holdLeft > 0)
    {
        holdLeft -= numSamples;
    }
    else
    {
        held = std::max (current, held * fall);
    }
}

void DisplayFeed::prepare (double sampleRate, std::int64_t longestLoop) noexcept
{
    snapshot = {};
    snapshot.sampleRate = sampleRate;
    longest = longestLoop;
    input.prepare (sampleRate);
    output.prepare (sampleRate);
}

void DisplayFeed::measureInput (const float* const* channels, int numChannels, int numSamples) noexcept
{
    input.take (peakOfChannels (channels, numChannels, numSamples), numSamples);
}

void DisplayFeed::takeLoop (const looper::Engine& engine, float mute, double speed) noexcept
{
    auto& s = snapshot;
    const auto slots = static_cast<std::int64_t> (engine.operations.size());
    const auto distance = [slots] (std::size_t from, std::size_t to)
    {
        return static_cast<std::int32_t> (
            wrapInto (static_cast<std::int64_t> (to) - static_cast<std::int64_t> (from), slots));
    };
    const auto& layer = engine.operations[engine.current];
    s.reversed = engine.reversed;
    s.speed = speed;

    if (engine.empty)
    {
        // Undo from the first layer, or reset, leaves what redo brings back in place.
        const auto redoable = layer.type != looper::LayerType::None;
        s.layer = 0;
        s.undo = 0;
        s.redo = redoable ? distance (engine.current, engine.newest) + 1 : 0;
        s.state = LoopState::empty;
        s.length = 0;
        s.cycle = 0;
        s.head = 0;
        return;
    }

    s.layer = distance (engine.oldest, engine.current) + 1;
    s.undo = s.layer - 1;
    s.redo = distance (engine.current, engine.newest);
    s.length = layer.started ? regionLength (layer) : 0;

    if (layer.type == looper::LayerType::Record && layer.isCapturing())
    {
        s.state = LoopState::recording;
        s.cycle = longest;
        s.head = s.length;
        return;
    }

    if (layer.type == looper::LayerType::Multiply && layer.isCapturing())
    {
        // The bar follows the loop being repeated, read from its own loop start.
        const auto& source = engine.operations[layer.source];
        const auto repeated = layer.sourceEnd - layer.sourceStart + 1;
        const auto loopStart = layer.sourceStart + (source.retriggerPosition - source.start);
        s.state = LoopState::multiply;
        s.cycle = repeated;
        s.head = wrapInto (layer.readPosition + 1 - loopStart, repeated);
        return;
    }

    if (layer.type == looper::LayerType::Insert)
    {
        // The loop as it will be: what was recorded so far stands between the element the loop
        // played when the insertion began and the elements before it, and the head is where the
        // next sample goes in.
        const auto& source = engine.operations[layer.source];
        const auto sourceLength = layer.sourceEnd - layer.sourceStart + 1;
        const auto recorded = layer.started ? regionLength (layer) : 0;
        s.state = LoopState::inserting;
        s.length = sourceLength + recorded;
        s.cycle = s.length;
        const auto from = layer.started ? layer.sourcePositionAtStart : std::int64_t{ source.position };
        s.head = wrapInto (from - source.retriggerPosition, sourceLength) + recorded;
        return;
    }

    const auto punches = layer.isOverdubbing() && layer.replaces;
    s.state = punches && layer.mutesReplaced ? LoopState::replace
              : punches                      ? LoopState::substitute
              : layer.isOverdubbing()        ? LoopState::overdub
              : mute > 0.5f                  ? LoopState::muted
                                             : LoopState::playing;
    s.cycle = s.length;
    // The heads stand on the block's last sample; the display shows where the next one plays, a
    // sample on the way they step.
    const auto next = std::int64_t{ layer.position } + (layer.reversed ? -1 : 1);
    s.head = s.length > 0 ? wrapInto (next - layer.retriggerPosition, s.length) : 0;
}

void DisplayFeed::publish (const float* const* channels, int numChannels, int numSamples,
                           const PressTiming& timing) noexcept
{
    auto& s = snapshot;
    output.take (peakOfChannels (channels, numChannels, numSamples), numSamples);
    s.inputLevel = input.level();
    s.inputPeak = input.peak();
    s.outputLevel = output.level();
    s.outputPeak = output.peak();

    s.waitingPresses = timing.waitingPresses();
    // A press that waits tells first; else a recording its Record Length will close.
    const auto toWait = timing.samplesUntilAPressFires (numSamples);
    const auto toClose = timing.samplesUntilTheRecordingCloses (numSamples);
    s.wait = s.waitingPresses != 0 && toWait ? WaitKind::grid
             : timing.waitsForSound()        ? WaitKind::sound
             : toClose                       ? WaitKind::setLength
                                             : WaitKind::none;
    s.samplesToWait = s.wait == WaitKind::grid ? *toWait : s.wait == WaitKind::setLength ? *toClose : 0;

    // A recording that its Record Length closes fills the bar up to its close.
    if (s.state == LoopState::recording && toClose)
        s.cycle = s.length + *toClose;

    if (s.state == LoopState::empty && (s.waitingPresses & startsALoop) != 0)
        s.state = LoopState::armed;
    else if (s.state == LoopState::armed && (s.waitingPresses & startsALoop) == 0)
        s.state = LoopState::empty;

    const auto& grid = timing.songGrid();

    if (grid.exists())
    {
        s.beatLength = grid.stepInSamples (GridDivision::beat);
        s.beatsPerBar = grid.beatsPerBar();
        // The head passed the loop's start `head` loop samples before the block's end, which at
        // another speed went by in head / speed output samples (a recording takes the input as it
        // comes, at any speed).
        const auto heard = s.state == LoopState::recording ? static_cast<double> (s.head)
                                                           : static_cast<double> (s.head) / s.speed;
        s.beatAtLoopStart = grid.beatInBar (static_cast<double> (numSamples) - heard);
    }
    else
    {
        s.beatLength = 0.0;
        s.beatsPerBar = 0;
        s.beatAtLoopStart = 0.0;
    }

    published.publish (s);
}

} // namespace quillmoor
