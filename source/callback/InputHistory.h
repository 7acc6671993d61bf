#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace quillmoor
{

/** What came in lately, per channel: the callback writes each block's input here before the
    engines play it (over which the output is written), so that a press that came late can have
    the input since its line written where it would have gone, a recording that waited for sound
    can begin a little before the sound, and a loop can be made of what was just played.

    Samples are numbered from the first written since the last reset; the history holds the
    latest `capacity` of them. Everything is allocated when it is made, before audio runs. Audio
    thread only, but for the construction. */
class InputHistory final
{
public:
    static constexpr int maxChannels = 2;

    /** capacity: the samples held per channel; scratchSamples: the most `before` hands out. */
    InputHistory (std::int64_t capacity, int scratchSamples);

    /** Forgets everything written: from the next block on, samples count from 0 again. */
    void reset() noexcept;

    /** At a block's start: the block's input, before anything writes over it. A mono input fills
        the second channel as well. */
    void write (const float* const* input, int numChannels, int numSamples) noexcept;

    /** The number of the current block's first sample, and of the sample after its last. */
    std::int64_t blockStart() const noexcept { return start; }
    std::int64_t end() const noexcept { return written; }

    /** The oldest sample held. */
    std::int64_t oldest() const noexcept { return written > size ? written - size : 0; }

    std::int64_t capacity() const noexcept { return size; }

    /** The `count` samples of a channel before sample `sample`, oldest first, in one piece (a
        copy where they wrap round the store). At most the scratch's length, all held. */
    const float* before (int channel, std::int64_t sample, int count) noexcept;

    /** Copies the held samples [from, from + count) of a channel. */
    void copy (int channel, std::int64_t from, std::int64_t count, float* destination) const noexcept;

    /** The largest magnitude of any channel's sample `sample`, which is held. */
    float level (std::int64_t sample) const noexcept;

private:
    std::size_t indexOf (std::int64_t sample) const noexcept
    {
        return static_cast<std::size_t> (sample % size);
    }

    const std::int64_t size;
    std::array<std::vector<float>, maxChannels> samples;
    std::array<std::vector<float>, maxChannels> scratch;
    std::int64_t start = 0;
    std::int64_t written = 0;
};

} // namespace quillmoor
