#pragma once

#include <array>
#include <cstdint>

#include "looper/Engine.h"
#include "looper/LoopImage.h"

namespace looper
{

/** Takes the newest complete loop, or every complete layer of the history, out of the engines
    of one processor (one per channel, in lockstep) into a LoopImage, a bounded number of
    samples per block, on the audio thread that owns the engines.

    The engines keep rewriting their layers while the copy runs, so the copy of each layer
    begins at the element its head writes next and runs ahead of the head, the way it goes,
    faster than the head moves: every element is copied before the head comes to write it again, and the image
   is the layer as it was on the block the copy began, whatever the head writes meanwhile. A layer that writes
   only what it reads (no overdub, no capture fading out) changes nothing and may be copied in any order.
   Where the head could overtake the copy (a retrigger or a turn while the layer still changes its material)
   or the layer leaves the history, the copy starts again from that block. A layer that was still being
   changed when the copy began (an overdub going on) is cut there: the first fade length after that point
   crossfades from what the head went on to write into what was there before, so that the cut does not click.
*/
class LoopCopy
{
public:
    enum class Scope
    {
        loop,
        history
    };

    /** Starts taking out into image, whose sample vectors are already as long as they may be
        filled (nothing is allocated here or in step()). */
    void begin (Scope scope, LoopImage& image) noexcept;

    /** At the start of a block: copies at most budget samples per channel and layer still
        changing (budget must be at least the block's length), and returns true once the image
        is complete. With running false the engines are not being played: everything is copied
        at once and nothing waits for a head to move. */
    bool step (Engine* const* engines, int numChannels, float samplePeriod, std::int64_t budget,
               bool running = true) noexcept;

    bool isActive() const noexcept { return phase != Phase::idle && phase != Phase::finished; }
    bool isFinished() const noexcept { return phase == Phase::finished; }
    void cancel() noexcept { phase = Phase::idle; }

    /** How often the copy had to start again. */
    int restarts() const noexcept { return restartCount; }

    /** Whether a complete layer only writes back what it reads, so that its material stays as
        it is for as long as its slot holds it. */
    static bool isStatic (const Operation& layer) noexcept;

private:
    enum class Phase
    {
        idle,
        selecting,
        copying,
        seams,
        finished
    };

    struct Target
    {
        std::size_t slot;
        std::uint32_t generation;
        std::uint32_t retriggers;
        std::int64_t length;
        std::int64_t musicalStart; // region offset of the retrigger point
        std::int64_t copyFrom;     // region offset of the first element copied
        std::int64_t copied;
        std::int64_t imageOffset;
        bool followsCrossfadeHead; // the copy began at an overdub's tail after a retrigger
        bool followsCapture;       // the copy began at a closed recording's capture
        bool backwards;            // the head the copy runs ahead of steps backwards
        std::uint32_t turns;
        std::int64_t headAtStart;
        std::int64_t lastHead; // where the writing head stood at the last step
        bool wasStatic;
        bool needsSeam;
    };

    void select (const Engine& engine) noexcept;
    bool stillRetained (const Engine& engine, const Target& target) const noexcept;
    static std::int64_t travelled (const Operation& layer, const Target& target, std::int64_t head) noexcept;
    bool headStaysBehind (const Engine& engine, const Target& target) const noexcept;
    void copy (Engine* const* engines, int numChannels, Target& target, std::int64_t count) noexcept;
    bool blendSeams (Engine* const* engines, int numChannels, float samplePeriod) noexcept;

    static constexpr int maxHeadRestarts = 16;

    Scope scope = Scope::loop;
    LoopImage* image = nullptr;
    Phase phase = Phase::idle;
    std::array<Target, LoopImage::maxLayers> targets{};
    std::size_t numTargets = 0;
    int restartCount = 0;
    int headRestarts = 0;
};

} // namespace looper
