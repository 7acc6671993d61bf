#pragma once

#include "callback/LoopSnapshot.h"
#include "callback/PressTiming.h"
#include "handoff/TripleBuffer.h"
#include "looper/Engine.h"

#include <cstdint>

namespace quillmoor
{

/** A level that follows a signal's block peaks: it jumps up to a peak and falls back at a fixed
    rate in decibels, and the peak is held a moment before it falls too. Timed in samples. */
class LevelFollower final
{
public:
    static constexpr double fallDecibelsPerSecond = 20.0;
    static constexpr double holdSeconds = 1.0;

    void prepare (double sampleRate) noexcept;

    void take (float blockPeak, int numSamples) noexcept;

    float level() const noexcept { return current; }
    float peak() const noexcept { return held; }

private:
    double rate = 48000.0;
    float current = 0.0f;
    float held = 0.0f;
    std::int64_t holdLeft = 0;
    // The fall over a block of `fallSamples` samples, worked out again only when that changes.
    int fallSamples = -1;
    float fall = 1.0f;
};

/** Makes the window's snapshot of the loop at the end of every block and publishes it (see
    LoopSnapshot): what the first engine is doing, the presses that wait and the song, and the
    levels going in and out. It reads only what the callback holds anyway; the cost is a few
    numbers and the snapshot's copy.

    Thread rules: prepare on the message thread while no block runs; the rest on the audio thread
    but read, which the window calls on the message thread (one reader at a time). */
class DisplayFeed final
{
public:
    void prepare (double sampleRate, std::int64_t longestLoop) noexcept;

    /** The block's input, before the engines play it. */
    void measureInput (const float* const* channels, int numChannels, int numSamples) noexcept;

    /** After the engines ran the block (and only then, when they are the audio thread's): what
        the first engine is doing, the mute heard and the speed heard, in loop samples to an
        output sample. */
    void takeLoop (const looper::Engine& engine, float mute, double speed = 1.0) noexcept;

    /** The block's output, then the rest of the snapshot; publishes it. Before the press timing's
        endBlock. A block in which the engines did not run keeps the loop as the last one left it. */
    void publish (const float* const* channels, int numChannels, int numSamples,
                  const PressTiming& timing) noexcept;

    /** Message thread: the latest snapshot. */
    LoopSnapshot read() noexcept { return published.read(); }

    /** The largest magnitude among the samples, all finite (the input guard has been). */
    static float peakOf (const float* samples, int numSamples) noexcept;

private:
    LoopSnapshot snapshot;
    std::int64_t longest = 0;
    LevelFollower input;
    LevelFollower output;
    TripleBuffer<LoopSnapshot> published;
};

} // namespace quillmoor
