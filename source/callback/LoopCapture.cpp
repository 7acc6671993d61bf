#include "callback/LoopCapture.h"

#include <algorithm>

namespace quillmoor
{

LoopCapture::History LoopCapture::historyOf (const looper::Engine& engine) noexcept
{
    const auto& current = engine.operations[engine.current];
    return { engine.empty, engine.current, engine.newest, current.generation, current.end };
}

void LoopCapture::begin (const Take& newTake) noexcept
{
    take = newTake;
    phase = take.to > take.from ? Phase::waiting : Phase::idle;
}

bool LoopCapture::step (looper::Engine* const* engines, int numChannels, const InputHistory& history,
                        std::int64_t budget) noexcept
{
    if (phase == Phase::idle)
        return false;

    const auto& engine = *engines[0];
    const auto length = take.to - take.from;

    // Something was recorded meanwhile, or the history has gone past what is still to copy.
    if (!engine.empty || take.from + written < history.oldest() ||
        (phase == Phase::writing && !(historyOf (engine) == laidOver)))
    {
        phase = Phase::idle;
        return false;
    }

    if (phase == Phase::waiting)
    {
        for (int c = 0; c < numChannels; ++c)
            engines[c]->clearRoomFor (length);

        laidOver = historyOf (engine);
        firstElement = engine.nextLayerStart();
        written = 0;
        phase = Phase::writing;
    }

    const auto size = static_cast<std::int64_t> (engine.buffer.size());

    for (auto n = std::min (budget, length - written); n > 0;)
    {
        const auto element = ((firstElement + written) % size + size) % size;
        const auto piece = std::min (n, size - element);

        for (int c = 0; c < numChannels; ++c)
            history.copy (c, take.from + written, piece, engines[c]->buffer.data() + element);

        written += piece;
        n -= piece;
    }

    for (int c = 0; c < numChannels; ++c)
        engines[c]->forgetSteadyKnowledge();

    if (written < length)
        return false;

    // On from where it would be, had it closed at its end and played since.
    const auto played = history.blockStart() - take.to;

    for (int c = 0; c < numChannels; ++c)
    {
        auto& e = *engines[c];
        e.layDownLoop (length, played);
        auto& layer = e.operations[e.current];
        layer.songStart = take.songStart;
        layer.songLength = take.songLength;
    }

    phase = Phase::idle;
    return true;
}

} // namespace quillmoor
