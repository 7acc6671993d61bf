/*
 * Keeps the latest input samples per channel in a ring, where a sample's number modulo the size
 * gives its place. write moves the numbering on by a block; before, copy and level find samples by
 * those numbers without checking that they are still held, so callers must stay between oldest and
 * end. A range that runs over the ring's end is handled in two pieces.
 */
#include "callback/InputHistory.h"

#include <algorithm>
#include <cmath>

namespace quillmoor
{

InputHistory::InputHistory (std::int64_t capacity, int scratchSamples)
    : size (std::max<std::int64_t> (1, capacity))
{
    // Written in full here, so that no page of them is first touched on the audio thread.
    for (auto& channel : samples)
        channel.assign (static_cast<std::size_t> (size), 0.0f);

    for (auto& channel : scratch)
        channel.assign (static_cast<std::size_t> (std::max (1, scratchSamples)), 0.0f);
}

// The stored samples stay as they are; with the numbering back at 0, oldest and end tell that none
// is held.
void InputHistory::reset() noexcept
{
    start = 0;
    written = 0;
}

void InputHistory::write (const float* const* input, int numChannels, int numSamples) noexcept
{
    start = written;

    for (int c = 0; c < maxChannels; ++c)
    {
        const auto* from = input[std::min (c, numChannels - 1)];
        auto& to = samples[static_cast<std::size_t> (c)];

        // A block longer than the history leaves its latest samples.
        const auto skip = std::max<std::int64_t> (0, numSamples - size);

        // Each turn stops at the ring's end at the latest. With size 10, written 8 and 5 samples,
        // 2 go to places 8 and 9 and 3 to places 0 to 2.
        for (auto k = skip; k < numSamples;)
        {
            const auto at = indexOf (written + k);
            const auto piece = std::min<std::int64_t> (numSamples - k, size - static_cast<std::int64_t> (at));
            std::copy (from + k, from + k + piece, to.begin() + static_cast<std::ptrdiff_t> (at));
            k += piece;
        }
    }

    written += std::max (0, numSamples);
}

const float* InputHistory::before (int channel, std::int64_t sample, int count) noexcept
{
    const auto& held = samples[static_cast<std::size_t> (channel)];
    const auto first = sample - count;
    const auto at = indexOf (first);

    // With size 10, the 4 samples before sample 12 start at place 8 and would run past the store,
    // so they are joined in scratch, which the next wrapped call for this channel overwrites.
    if (static_cast<std::int64_t> (at) + count <= size)
        return held.data() + at;

    auto& copied = scratch[static_cast<std::size_t> (channel)];
    copy (channel, first, count, copied.data());
    return copied.data();
}

void InputHistory::copy (int channel, std::int64_t from, std::int64_t count,
                         float* destination) const noexcept
{
    const auto& held = samples[static_cast<std::size_t> (channel)];

    for (std::int64_t k = 0; k < count;)
    {
        const auto at = indexOf (from + k);
        const auto piece = std::min<std::int64_t> (count - k, size - static_cast<std::int64_t> (at));
        std::copy (held.begin() + static_cast<std::ptrdiff_t> (at),
                   held.begin() + static_cast<std::ptrdiff_t> (at) + piece, destination + k);
        k += piece;
    }
}

float InputHistory::level (std::int64_t sample) const noexcept
{
    const auto at = indexOf (sample);
    return std::max (std::abs (samples[0][at]), std::abs (samples[1][at]));
}

} // namespace quillmoor
