#pragma once

#include "callback/ControlLatches.h"
#include "callback/InputHistory.h"
#include "callback/MeterFeed.h"
#include "callback/PressTiming.h"
#include "callback/SongLock.h"
#include "looper/Engine.h"
#include "looper/LinearRamp.h"
#include "looper/Varispeed.h"

#include <algorithm>
#include <array>

namespace quillmoor
{

/** Runs the engines over a block and mixes their output into the input in place:
    out = in * dry gain + loop * level * (1 - mute), where each gain follows its value through a
    ramp, so that no switch or automation step clicks.

    Samples on which an operation fires or the feedback moves run one by one through the latches,
    the engines and the meters; the steady spans between them, which end where the next input
    arrives (see PressTiming), go to the engines whole, with the mix's gains constant wherever
    every ramp rests. Both ways give the same bits. A host's parameter event acts on its sample as
    a block's start takes the parameters: its value is read there, and a choice's move changes
    the trigger mode and the mix from there on.

    At a speed other than Normal the engines play through looper::Varispeed, which takes the
    signals and the input and gives the loop's output an output sample at a time, or in the
    spans it allows; at Normal it steps aside and the engines run here as they always have. */
class SpanMixer final
{
public:
    SpanMixer (std::array<looper::Engine, 2>& engines, looper::Varispeed& speed, const float& samplePeriod,
               ControlLatches& latches, PressTiming& timing, MeterFeed& meters, InputHistory& history,
               SongLock& songLock) noexcept;

    /** Message thread, in prepareToPlay: the ramps' time, and the next block starts every ramp at
        its target, as nothing has been heard since that it would have to join. */
    void prepare (float rampSeconds) noexcept;

    /** Audio thread, before process: the block's trigger mode and mix, and what the song lock
        does on its first sample. */
    void beginBlock (const BlockControls& controls) noexcept;

    /** Audio thread, after beginBlock, before process: what the song lock does on the block's
        first sample. */
    void beginSong (const SongLock::BlockStart& start) noexcept;

    /** Audio thread: the block's samples; channel1 is null when only one channel runs. With
        oneByOne, every sample runs on its own: the reference the spans are checked and measured
        against. */
    void process (float* channel0, float* channel1, int numSamples, bool oneByOne) noexcept;

    /** The loop's gain where the last block ended: level times (1 - mute). */
    float loopGain() const noexcept { return levelRamp.value * (1.0f - muteRamp.value); }

private:
    struct Mix
    {
        bool dryFollowsWriting;
        float fixedDryGain;
        float mute; // toggled by the mute note on its sample
    };

    void setModes (const BlockControls& controls) noexcept;
    /** The signals of block sample i with the song lock's of the block's first sample. */
    Signals withSongStart (Signals signals, int i) const noexcept;
    float heardMute (float mute) const noexcept { return std::max (mute, songSilence); }
    void takeParameters (int i) noexcept;
    /** One sample; `late`: how late its signals came (see PressTiming::late). */
    void processSample (float* channel0, float* channel1, int i, const Signals& signals, float feedback,
                        float level, int late = 0) noexcept;
    void processSamplesOneByOne (float* channel0, float* channel1, int numSamples) noexcept;
    void processSamplesInSpans (float* channel0, float* channel1, int numSamples) noexcept;
    void processSteadySpan (float* channel0, float* channel1, int first, int count, bool levelsVary) noexcept;
    void processSampleAtSpeed (float* channel0, float* channel1, int i, const Signals& signals,
                               float feedback, float loopGain) noexcept;
    void processSteadySpanAtSpeed (float* channel0, float* channel1, int first, int count,
                                   bool levelsVary) noexcept;
    /** The mix of a span's `n` samples at `first`: samples = samples * dry gain + loop * level,
        with constant gains where every ramp rests. `levels` are the span's levels from `first` on,
        overwritten with the loop gains where they ramp. */
    void mixSpan (float* samples0, float* samples1, const float* loop0, const float* loop1, float* levels,
                  int n, bool levelsVary) noexcept;

    std::array<looper::Engine, 2>& engines;
    looper::Varispeed& speed;
    const float& samplePeriod;
    ControlLatches& latches;
    PressTiming& timing;
    MeterFeed& meters;
    InputHistory& history;
    SongLock& lock;

    Mix mix{ false, 1.0f, 0.0f };
    bool reference = false; // the block runs one by one
    SongLock::BlockStart songStart;
    float songSilence = 0.0f; // 1 while the song's stop holds a locked loop silent
    looper::LinearRamp dryGainRamp;
    looper::LinearRamp levelRamp;
    looper::LinearRamp muteRamp;
    bool rampsStartAtTargets = true;

    // Scratch of the steady spans: each span's levels (then loop gains), dry gains and the loop's
    // output (one channel's, and at another speed the second's).
    static constexpr int maxSpan = 512;
    std::array<float, maxSpan> spanLevels{};
    std::array<float, maxSpan> spanDryGains{};
    std::array<float, maxSpan> spanOutput{};
    std::array<float, maxSpan> spanOutput1{};
};

} // namespace quillmoor
