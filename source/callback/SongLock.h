#pragma once

#include "looper/Engine.h"
#include "timing/SongGrid.h"

#include <array>
#include <cstdint>
#include <optional>

namespace quillmoor
{

/** Keeps a loop placed by the song's grid in phase with the song.

    A loop whose recording the grid placed (it began on a line and closed on one, by a press or by
    its Record Length) or that a capture took on the grid is placed: its layer says where in the
    song its start played and how many quarter notes long it is, and the engines carry that
    (looper::SongPlace) through saves, restores and new rates. From then on, at the start of
    every block in which the song plays, its place in the song says where the loop should be:
    the song's position since that start, modulo the loop's length in song time, spread over the
    loop's samples. A loop found more than a sample or so away (a restore, a jump or a cycle of the
    host's transport, the transport starting again) goes there through the retrigger crossfade;
    the drift of under a sample a pass that a whole number of samples leaves against the song is
    taken up by a one-sample slip at the loop's seam.

    The lock waits while anything is recorded or overdubbed (the writing goes on where it is
    heard), while the loop plays backwards, and while the heard layer is not the placed length
    (a multiplication, an undo back to a shorter loop): following comes back when the loop is that
    length again. A tempo other than the one the loop was placed at unplaces it (the loop keeps its
    length). A retrig on a line moves the loop's start there; one off the grid unplaces it. At a
    speed other than Normal the lock waits, and takes the loop to its place when the speed is
    Normal again.

    Audio thread only, but for prepare. */
class SongLock final
{
public:
    struct Settings
    {
        bool followSong = true;
        bool stopAndWait = false; // when the song stops, a locked loop falls silent until it plays
        bool normalSpeed = true;  // at another speed the lock waits
    };

    /** What the block's first sample does for the lock. */
    struct BlockStart
    {
        bool locate = false;
        std::int64_t offset = 0; // where the loop goes on, from its start
        bool silent = false;     // the loop is held silent: the song stopped and it waits
        bool endWriting = false; // a recording or overdub running ends there (the song stopped)
    };

    /** Message thread, in prepareToPlay. */
    void prepare (double sampleRate) noexcept;

    /** At a block's start, after the press timing's: the song's grid, whether the host's
        transport is stopped and the block's length. Sets the engines' slip for the block. */
    BlockStart beginBlock (const SongGrid& grid, bool songStopped, Settings settings,
                           std::array<looper::Engine, 2>& engines, int numSamples) noexcept;

    /** On block sample i, once the engines have run a sample on which they got a signal: where
        the grid line that falls on it lies, if presses wait for the grid and one does. */
    void observe (int i, std::optional<double> lineQuarter, bool retrigPressed,
                  std::array<looper::Engine, 2>& engines) noexcept;

    /** Once the engines have run a sample that may have placed the heard layer (its recording
        closed on the grid, a capture came in): takes the layer's place as the loop's. */
    void adoptPlace (std::array<looper::Engine, 2>& engines) noexcept;

    /** Whether the song's place says the loop is locked now (placed, the setting on, the heard
        layer of the placed length and the tempo the placed one). */
    static bool applies (const looper::SongPlace& place, const looper::Engine& engine,
                         double samplesPerQuarter) noexcept;

    /** Where the loop should play on a sample at song position `quarter`, in samples from its
        start (0 up to the heard layer's length), for a loop of `length` samples. */
    static double placeInLoop (const looper::SongPlace& place, double quarter, std::int64_t length) noexcept;

private:
    static void place (std::array<looper::Engine, 2>& engines, const looper::SongPlace& place) noexcept;
    /** A recording that has begun since the last look takes the loop off the song (its own
        place comes with its close, if the grid places it); true when one has. */
    bool noteRecording (std::array<looper::Engine, 2>& engines) noexcept;
    static bool writing (const looper::Engine& engine) noexcept;

    double rate = 0.0;
    double blockTempo = 0.0; // quarters a minute while the song plays, else 0
    // The recording seen beginning last, and the layer whose place was taken last.
    std::size_t recordingSlot = 0;
    std::uint32_t recordingGeneration = 0;
    bool recordingSeen = false;
    std::size_t adoptedSlot = 0;
    std::uint32_t adoptedGeneration = 0;
    bool adopted = false;
};

} // namespace quillmoor
