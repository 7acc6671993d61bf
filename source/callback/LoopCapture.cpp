/*
 * Turns a stretch of the input history into a loop in the engines, spread over blocks. begin fixes
 * the sample the loop comes in on, beginBlock copies a share of the samples straight into the
 * engines' buffers and sets due when that sample falls in the block, and layDown, called on that
 * sample, makes a layer of what was copied. The first engine alone stands for both when the
 * looper's state is checked.
 */
#include "callback/LoopCapture.h"

#include <algorithm>

namespace quillmoor
{

LoopCapture::LoopCapture (std::array<looper::Engine, 2>& enginesToFill, const InputHistory& input) noexcept
    : engines (enginesToFill), history (input)
{
}

LoopCapture::History LoopCapture::historyOf (const looper::Engine& engine) noexcept
{
    const auto& current = engine.operations[engine.current];
    return { engine.empty, engine.current, engine.newest, current.generation, current.end };
}

void LoopCapture::begin (const Take& newTake, std::int64_t pressed) noexcept
{
    take = newTake;
    const auto length = take.to - take.from;
    phase = length > 0 ? Phase::waiting : Phase::idle;
    // The division rounds up: 100 samples at 32 a sample take 4, so the loop comes in 4 samples
    // after the press.
    arrival = pressed + (length + samplesPerSample - 1) / samplesPerSample;
    due = nothingDue;
}

bool LoopCapture::stillPossible() noexcept
{
    // Something was recorded meanwhile, or the history has gone past what is still to copy.
    if (!engines[0].empty || take.from + written < history.oldest() ||
        (phase == Phase::writing && !(historyOf (engines[0]) == laidOver)))
    {
        phase = Phase::idle;
        due = nothingDue;
        return false;
    }

    return true;
}

void LoopCapture::beginBlock (int numChannels, int numSamples) noexcept
{
    due = nothingDue;

    if (phase == Phase::idle || !stillPossible())
        return;

    channels = std::clamp (numChannels, 1, 2);
    const auto length = take.to - take.from;

    if (phase == Phase::waiting)
    {
        for (int c = 0; c < channels; ++c)
            engines[static_cast<std::size_t> (c)].clearRoomFor (length);

        // Noted after clearRoomFor, so that only what happens to the layers from here on counts as
        // a change.
        laidOver = historyOf (engines[0]);
        firstElement = engines[0].nextLayerStart();
        written = 0;
        phase = Phase::writing;
    }

    // A loop due in this block is whole before its sample; one overdue comes in at the start.
    const auto comesIn = arrival - history.blockStart();
    // A block of 64 samples copies up to 2,048; in the block where the loop comes in, all that is
    // left is copied, however much.
    copy (comesIn < numSamples ? length - written : samplesPerSample * numSamples);

    if (comesIn < numSamples)
        due = static_cast<int> (std::max<std::int64_t> (0, comesIn));
}

void LoopCapture::copy (std::int64_t budget) noexcept
{
    const auto length = take.to - take.from;
    const auto size = static_cast<std::int64_t> (engines[0].buffer.size());

    for (auto n = std::min (budget, length - written); n > 0;)
    {
        // The second modulo lifts a negative remainder into the buffer: with size 10, -3 gives 7.
        const auto element = ((firstElement + written) % size + size) % size;
        const auto piece = std::min (n, size - element);

        for (int c = 0; c < channels; ++c)
            history.copy (c, take.from + written, piece,
                          engines[static_cast<std::size_t> (c)].buffer.data() + element);

        written += piece;
        n -= piece;
    }

    for (int c = 0; c < channels; ++c)
        engines[static_cast<std::size_t> (c)].forgetSteadyKnowledge();
}

bool LoopCapture::layDown() noexcept
{
    // Call this only on the sample dueIn names, as the place the loop plays on from is worked out
    // from due.
    const auto sample = due;
    due = nothingDue;

    if (phase != Phase::writing || !stillPossible())
        return false;

    // On from where it would be, had it closed at its end and played since.
    const auto length = take.to - take.from;
    // With take.to 900, a block starting at 960 and due 40, the loop goes on as if it had played
    // 100 samples.
    const auto played = history.blockStart() + sample - take.to;

    for (int c = 0; c < channels; ++c)
    {
        auto& e = engines[static_cast<std::size_t> (c)];
        e.layDownLoop (length, played);
        auto& layer = e.operations[e.current];
        layer.songStart = take.songStart;
        layer.songLength = take.songLength;
    }

    phase = Phase::idle;
    return true;
}

} // namespace quillmoor
