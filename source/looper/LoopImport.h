#pragma once

#include <cstdint>

#include "looper/Engine.h"
#include "looper/LoopImage.h"

namespace looper
{

/** Brings a loop in as a new layer of the engines of one processor (one per channel, in
    lockstep) while they play, on the audio thread that owns them: the loop's samples are written
    a bounded number per block into the room after the heard layer, and once they are all there
    the loop is laid down as a closed layer that fades in, as a closed recording does; undo takes
    it back. It waits while a layer is on its first pass (a recording, a multiplication or an
    overdub's first pass goes on), and starts again if the history changes under it (a new
    layer, an undo, a redo or a reset before it is laid down).
*/
class LoopImport
{
public:
    /** Starts bringing in the image's heard layer (a mono image into every channel). The image
        must stay untouched until the import is finished or cancelled. */
    void begin (const LoopImage& image) noexcept;

    /** At the start of a block: writes at most budget samples per channel and returns true once
        the layer is laid down. */
    bool step (Engine* const* engines, int numChannels, std::int64_t budget) noexcept;

    bool isActive() const noexcept { return phase == Phase::waiting || phase == Phase::writing; }
    bool isFinished() const noexcept { return phase == Phase::finished; }
    void cancel() noexcept { phase = Phase::idle; }

private:
    enum class Phase
    {
        idle,
        waiting,
        writing,
        finished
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

    static History historyOf (const Engine& engine) noexcept;

    const LoopImage* image = nullptr;
    Phase phase = Phase::idle;
    History history{};
    std::int64_t offset = 0; // of the heard layer in the image
    std::int64_t length = 0;
    std::int64_t written = 0;
    std::int64_t firstElement = 0;
};

} // namespace looper
