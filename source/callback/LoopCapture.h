#pragma once

#include "callback/InputHistory.h"
#include "looper/Engine.h"

#include <array>
#include <cstdint>
#include <limits>

namespace quillmoor
{

/** Makes a loop of the input already played, on the audio thread that owns the engines: the
    samples are copied from the input history a bounded number per block into the room after the
    heard layer, and the loop is laid down as a closed recording that undo, overdub and a save see
    as any other, on a sample fixed by its press and its length alone (so that the same
    performance gives the same output at every block size). It plays on from where it would be
    had it been closed when it ended.

    It works on an empty looper (fresh, reset, or undone past its first layer): a layer laid down
    before the loop comes in (a recording pressed meanwhile) cancels it, as does the history
    running past the samples still to be copied. */
class LoopCapture final
{
public:
    /** How many samples per channel it copies per sample of a block: a store's worth in under a
        second at 48 kHz, a bar at 120 BPM in 60 ms. The loop comes in that long after its press. */
    static constexpr std::int64_t samplesPerSample = 32;

    static constexpr int nothingDue = std::numeric_limits<int>::max();

    LoopCapture (std::array<looper::Engine, 2>& engines, const InputHistory& history) noexcept;

    /** The samples [from, to) of the history; songStart and songLength (quarter notes, 0: none)
        where the song's grid placed them. */
    struct Take
    {
        std::int64_t from = 0;
        std::int64_t to = 0;
        double songStart = 0.0;
        double songLength = 0.0;
    };

    bool isBusy() const noexcept { return phase != Phase::idle; }

    /** Starts making the take's loop, pressed on history sample `pressed`; one being made is given
        up. */
    void begin (const Take& take, std::int64_t pressed) noexcept;

    void cancel() noexcept { phase = Phase::idle; }

    /** At a block's start, once the history has the block's input and before the engines play it:
        copies its share of the samples, and the rest when the loop comes in within the block. */
    void beginBlock (int numChannels, int numSamples) noexcept;

    /** The sample of the current block the loop comes in on, or nothingDue. */
    int dueIn() const noexcept { return due; }

    /** On that sample, before the engines play it: lays the loop down, unless the looper holds a
        loop by now. Returns whether it did. */
    bool layDown() noexcept;

private:
    enum class Phase
    {
        idle,
        waiting,
        writing
    };

    struct History
    {
        bool empty;
        std::size_t current;
        std::size_t newest;
        std::uint32_t generation;
        std::int64_t end;

        bool operator== (const History& other) const noexcept
        {
            return empty == other.empty && current == other.current && newest == other.newest &&
                   generation == other.generation && end == other.end;
        }
    };

    static History historyOf (const looper::Engine& engine) noexcept;
    /** False, having given up, where the loop can no longer be made. */
    bool stillPossible() noexcept;
    void copy (std::int64_t budget) noexcept;

    std::array<looper::Engine, 2>& engines;
    const InputHistory& history;
    Take take;
    Phase phase = Phase::idle;
    History laidOver{};       // the engines' history the loop is being written after
    std::int64_t arrival = 0; // the history sample it comes in on
    int channels = 1;
    int due = nothingDue;
    std::int64_t written = 0;
    std::int64_t firstElement = 0;
};

} // namespace quillmoor
