#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "looper/Engine.h"

namespace looper
{

/** One layer of a loop taken out of an engine: its samples start at the loop's musical start
    (where a retrigger restarts it), so that laid out again every layer plays from there, as
    after a retrigger. */
struct ImageLayer
{
    LayerType type = LayerType::Record;
    std::int64_t length = 0;
};

/** A loop, or a history of layers, taken out of the engines or read from a saved state or a
    file, with one sample sequence per channel: the layers one after another, oldest first.

    The sample vectors may be longer than the layers need (an image laid out for an engine holds
    a whole store); only the first totalLength() samples of each belong to the layers.
*/
struct LoopImage
{
    static constexpr std::size_t maxLayers = 8;
    static constexpr int maxChannels = 2;

    double sampleRate = 0.0;
    int channels = 0;
    std::size_t numLayers = 0;
    std::array<ImageLayer, maxLayers> layers{};
    /** The layer heard; the layers after it are those redo brings back. */
    std::size_t heard = 0;
    /** Nothing was heard (after a reset, or an undo past the oldest layer): redo brings back
        the heard layer. */
    bool silent = false;
    std::array<std::vector<float>, maxChannels> samples;
    /** Which looper the loop was taken from, and when: restoring a loop into the looper it came
        from while that still holds it just as it was changes nothing. 0 when not known. */
    std::uint64_t take = 0;
    /** Where the heard layer lies in the song, when the grid placed it. */
    SongPlace songPlace;

    bool isEmpty() const noexcept { return numLayers == 0; }

    /** Where layer k's samples begin in each channel's sequence. */
    std::int64_t offsetOf (std::size_t k) const noexcept
    {
        std::int64_t offset = 0;

        for (std::size_t i = 0; i < k && i < numLayers; ++i)
            offset += layers[i].length;

        return offset;
    }

    std::int64_t totalLength() const noexcept { return offsetOf (numLayers); }

    void clear() noexcept
    {
        numLayers = 0;
        heard = 0;
        silent = false;
        take = 0;
        songPlace = {};
    }
};

} // namespace looper
