#include "callback/DisplayFeed.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

namespace quillmoor
{

namespace
{
// The presses that start a loop on an empty looper.
constexpr std::uint32_t startsALoop = 1u << operationOf (Parameter::record) |
                                      1u << operationOf (Parameter::overdub) |
                                      1u << operationOf (Parameter::multiply);

float peakOf (const float* const* channels, int numChannels, int numSamples) noexcept
{
    auto peak = 0.0f;

    for (int c = 0; c < numChannels; ++c)
    {
        const auto range = juce::FloatVectorOperations::findMinAndMax (channels[c], numSamples);
        peak = std::max ({ peak, -range.getStart(), range.getEnd() });
    }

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
    input.take (peakOf (channels, numChannels, numSamples), numSamples);
}

void DisplayFeed::takeLoop (const looper::Engine& engine, float mute) noexcept
{
    auto& s = snapshot;
    const auto slots = static_cast<std::int64_t> (engine.operations.size());
    const auto distance = [slots] (std::size_t from, std::size_t to)
    {
        return static_cast<std::int32_t> (
            wrapInto (static_cast<std::int64_t> (to) - static_cast<std::int64_t> (from), slots));
    };
    const auto& layer = engine.operations[engine.current];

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

    s.state = layer.isOverdubbing() ? LoopState::overdub
              : mute > 0.5f         ? LoopState::muted
                                    : LoopState::playing;
    s.cycle = s.length;
    // The heads stand on the block's last sample; the display shows where the next one plays.
    s.head =
        s.length > 0 ? wrapInto (std::int64_t{ layer.position } + 1 - layer.retriggerPosition, s.length) : 0;
}

void DisplayFeed::publish (const float* const* channels, int numChannels, int numSamples,
                           const PressTiming& timing) noexcept
{
    auto& s = snapshot;
    output.take (peakOf (channels, numChannels, numSamples), numSamples);
    s.inputLevel = input.level();
    s.inputPeak = input.peak();
    s.outputLevel = output.level();
    s.outputPeak = output.peak();

    s.waitingPresses = timing.waitingPresses();
    const auto toWait = timing.samplesUntilAPressFires (numSamples);
    s.wait = s.waitingPresses != 0 && toWait ? WaitKind::grid : WaitKind::none;
    s.samplesToWait = s.wait == WaitKind::none ? 0 : *toWait;

    if (s.state == LoopState::empty && (s.waitingPresses & startsALoop) != 0)
        s.state = LoopState::armed;
    else if (s.state == LoopState::armed && (s.waitingPresses & startsALoop) == 0)
        s.state = LoopState::empty;

    const auto& grid = timing.songGrid();

    if (grid.exists())
    {
        s.beatLength = grid.stepInSamples (GridDivision::beat);
        s.beatsPerBar = grid.beatsPerBar();
        // The head passed the loop's start `head` samples before the block's end.
        s.beatAtLoopStart = grid.beatInBar (static_cast<double> (numSamples - s.head));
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
