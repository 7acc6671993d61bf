#include "callback/SongLock.h"

#include <algorithm>
#include <cmath>

namespace quillmoor
{
namespace
{
// A tempo this close to the placed one is the same tempo, told in other roundings.
constexpr double sameTempo = 1.0e-6;
// A place this close after a sample falls on it, as a grid line does.
constexpr double sampleTolerance = 1.0e-4;
// Further than this from its place the loop goes there through the crossfade; nearer, the drift
// of the passes (under a sample each) is taken up at the seam.
constexpr double largestDrift = 2.0;

std::int64_t heardLength (const looper::Engine& engine) noexcept
{
    const auto& c = engine.operations[engine.current];
    return std::int64_t{ c.end } - c.start + 1;
}
} // namespace

void SongLock::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    blockTempo = 0.0;
    recordingSeen = false;
    adopted = false;
}

bool SongLock::writing (const looper::Engine& engine) noexcept
{
    const auto& c = engine.operations[engine.current];
    return c.type != looper::LayerType::None &&
           (c.recording || c.isCapturing() || c.isOverdubbing() || c.copying);
}

void SongLock::place (std::array<looper::Engine, 2>& engines, const looper::SongPlace& songPlace) noexcept
{
    for (auto& engine : engines)
        engine.songPlace = songPlace;
}

bool SongLock::applies (const looper::SongPlace& songPlace, const looper::Engine& engine,
                        double samplesPerQuarter) noexcept
{
    const auto& c = engine.operations[engine.current];

    if (!songPlace.placed || engine.empty || c.type == looper::LayerType::None || !c.started)
        return false;

    return std::abs (static_cast<double> (heardLength (engine)) -
                     songPlace.lengthQuarters * samplesPerQuarter) <= largestDrift;
}

double SongLock::placeInLoop (const looper::SongPlace& songPlace, double quarter,
                              std::int64_t length) noexcept
{
    auto phase = std::fmod (quarter - songPlace.startQuarter, songPlace.lengthQuarters);

    if (phase < 0.0)
        phase += songPlace.lengthQuarters;

    return phase / songPlace.lengthQuarters * static_cast<double> (length);
}

SongLock::BlockStart SongLock::beginBlock (const SongGrid& grid, bool songStopped, Settings settings,
                                           std::array<looper::Engine, 2>& engines, int numSamples) noexcept
{
    BlockStart start;
    auto& engine = engines[0];

    for (auto& e : engines)
        e.slip = 0;

    blockTempo = grid.exists() && rate > 0.0 ? 60.0 * rate / grid.samplesPerQuarter() : 0.0;

    // A reset leaves nothing to place; a recording begun (at another speed, where no sample is
    // looked at) leaves its own loop to place; a capture that came in may have placed its loop.
    if (!engine.holdsLayers() && engine.songPlace.placed)
        place (engines, {});

    noteRecording (engines);
    adoptPlace (engines);

    const auto songPlace = engine.songPlace;

    if (!songPlace.placed || !settings.followSong || !settings.normalSpeed)
        return start;

    if (!grid.exists())
    {
        if (songStopped && settings.stopAndWait && !engine.empty)
        {
            start.silent = true;
            start.endWriting = writing (engine);
        }

        return start;
    }

    // The song goes at another tempo: the loop keeps its length and leaves the song.
    if (std::abs (blockTempo - songPlace.quartersPerMinute) > sameTempo * songPlace.quartersPerMinute)
    {
        place (engines, {});
        return start;
    }

    const auto spq = grid.samplesPerQuarter();

    if (!applies (songPlace, engine, spq) || engine.reversed || engine.reverse || writing (engine))
        return start;

    const auto next = engine.nextOffset();

    if (next < 0)
        return start;

    const auto length = heardLength (engine);
    const auto half = static_cast<double> (length) / 2.0;
    const auto wrapped = [length, half] (double d) {
        return d >= half ? d - static_cast<double> (length)
                         : (d < -half ? d + static_cast<double> (length) : d);
    };

    const auto ideal = placeInLoop (songPlace, grid.quarterAt (std::int64_t{ 0 }), length);

    if (std::abs (wrapped (static_cast<double> (next) - ideal)) >= largestDrift)
    {
        start.locate = true;
        start.offset = static_cast<std::int64_t> (std::floor (ideal + sampleTolerance)) % length;
        return start;
    }

    // The seam in this block: the heads slip there by the sample the song asks for.
    const auto seam = engine.samplesBeforeSeam();

    if (seam < numSamples)
    {
        const auto atSeam = wrapped (placeInLoop (songPlace, grid.quarterAt (seam), length));
        const auto slip =
            static_cast<std::int32_t> (std::clamp (std::floor (atSeam + sampleTolerance), -1.0, 1.0));

        for (auto& e : engines)
            e.slip = slip;
    }

    return start;
}

bool SongLock::noteRecording (std::array<looper::Engine, 2>& engines) noexcept
{
    const auto& engine = engines[0];
    const auto& c = engine.operations[engine.current];

    if (c.type != looper::LayerType::Record || !c.recording ||
        (recordingSeen && recordingSlot == engine.current && recordingGeneration == c.generation))
        return false;

    recordingSeen = true;
    recordingSlot = engine.current;
    recordingGeneration = c.generation;
    place (engines, {});
    return true;
}

void SongLock::adoptPlace (std::array<looper::Engine, 2>& engines) noexcept
{
    auto& engine = engines[0];
    const auto& c = engine.operations[engine.current];

    if (c.type != looper::LayerType::Record || !(c.songLength > 0.0) || blockTempo <= 0.0 || engine.empty ||
        (adopted && adoptedSlot == engine.current && adoptedGeneration == c.generation))
        return;

    adopted = true;
    adoptedSlot = engine.current;
    adoptedGeneration = c.generation;
    place (engines, { true, c.songStart, c.songLength, blockTempo });
}

void SongLock::observe (int, std::optional<double> lineQuarter, bool retrigPressed,
                        std::array<looper::Engine, 2>& engines) noexcept
{
    const auto& engine = engines[0];

    // A recording began on this sample: the loop it makes is placed only if the grid places it.
    if (noteRecording (engines))
        return;

    adoptPlace (engines);

    // A retrig on a line starts the loop there; one off the grid takes it off the song.
    if (retrigPressed && engine.songPlace.placed)
    {
        if (lineQuarter)
        {
            auto moved = engine.songPlace;
            moved.startQuarter = *lineQuarter;
            place (engines, moved);
        }
        else
        {
            place (engines, {});
        }
    }
}

} // namespace quillmoor
