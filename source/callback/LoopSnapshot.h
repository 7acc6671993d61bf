#pragma once

#include <cstdint>

namespace quillmoor
{

/** What the loop is doing, in one word of the window's display. A feature that adds a state
    appends it here and gives it its word in the display's table (see docs/window.md). */
enum class LoopState : std::uint8_t
{
    empty,     // no loop
    armed,     // no loop, and a press that starts one waits
    recording, // a new loop is being recorded
    overdub,   // the loop plays while what comes in is added to it
    multiply,  // the loop is being lengthened
    playing,
    muted,      // the loop runs but is not heard
    replace,    // the input takes the place of the loop under the head, which is not heard
    substitute, // the same, while the loop under the head is still heard
    inserting   // the loop stands still while the input is recorded into new room at the head
};

/** What the display counts down to: what a waiting press waits for, or a recording's close. */
enum class WaitKind : std::uint8_t
{
    none,
    grid,     // the song's next beat or bar: `samplesToWait` tells when
    sound,    // the first sound loud enough ("Record waits for sound"): nobody knows when
    setLength // the recording's Record Length closes it: `samplesToWait` tells when
};

/** The loop as the audio thread left it at the end of a block, for the window to show: the
    callback publishes one a block (DisplayFeed). Plain numbers, copied whole. */
struct LoopSnapshot
{
    double sampleRate = 0.0; // 0 until a block has run

    // The loop's length, or the recording's so far, in samples; 0 without a loop.
    std::int64_t length = 0;
    // What the position bar spans and where on it the next block's first sample plays, in
    // samples from the loop's start: the loop; while a loop is recorded, the longest loop there
    // is room for, or the length its Record Length gives it; while it is multiplied, the loop
    // being repeated.
    std::int64_t cycle = 0;
    std::int64_t head = 0;

    // The layer heard (1 the first, 0 none), how many older ones undo brings back and how many
    // newer ones redo does.
    std::int32_t layer = 0;
    std::int32_t undo = 0;
    std::int32_t redo = 0;

    LoopState state = LoopState::empty;
    WaitKind wait = WaitKind::none;
    // The loop plays backwards (a recording closes to play backwards): "Reverse" beside the word.
    bool reversed = false;
    // Loop samples heard to an output sample: 1 at Normal, 0.5 at Half, 2 at Double (the speed's
    // name beside the word, and the head's samples go by at that rate).
    double speed = 1.0;

    // One bit per operation, in operation order, whose press waits; and how many samples after
    // this block's end the first of them fires.
    std::uint32_t waitingPresses = 0;
    std::int64_t samplesToWait = 0;

    // The song, when the host plays one with a tempo and a meter: a beat's length in samples (0
    // without a song), the beats of a bar, and the song's beat within its bar at the head's
    // pass of the loop's start (0 up to beatsPerBar), which places the song's beats on the bar.
    double beatLength = 0.0;
    std::int32_t beatsPerBar = 0;
    double beatAtLoopStart = 0.0;

    // The block's input and output: a level that falls back after a peak, and the peak, held a
    // moment; linear, 1 is full scale.
    float inputLevel = 0.0f;
    float inputPeak = 0.0f;
    float outputLevel = 0.0f;
    float outputPeak = 0.0f;
};

} // namespace quillmoor
