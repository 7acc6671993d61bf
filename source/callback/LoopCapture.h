#pragma once

#include "callback/InputHistory.h"
#include "looper/Engine.h"

#include <cstdint>

namespace quillmoor
{

/** Makes a loop of the input already played, on the audio thread that owns the engines: the
    samples are copied from the input history a bounded number per block into the room after the
    heard layer, and once they are all there the loop is laid down as a closed recording that
    undo, overdub and a save see as any other. It plays on from where it would be had it been
    closed when it ended.

    It works on an empty looper (fresh, reset, or undone past its first layer): a layer laid down
    before the loop is (a recording pressed meanwhile) cancels it, as does the history running
    past the samples still to be copied. */
class LoopCapture final
{
public:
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

    /** Starts making the take's loop; one being made is given up. */
    void begin (const Take& take) noexcept;

    void cancel() noexcept { phase = Phase::idle; }

    /** At a block's start, after the history has the block's input and before the engines play
        it: copies at most budget samples per channel and returns true on the block whose first
        sample the loop is laid down on. */
    bool step (looper::Engine* const* engines, int numChannels, const InputHistory& history,
               std::int64_t budget) noexcept;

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

    Take take;
    Phase phase = Phase::idle;
    History laidOver{}; // the engines' history the loop is being written after
    std::int64_t written = 0;
    std::int64_t firstElement = 0;
};

} // namespace quillmoor
