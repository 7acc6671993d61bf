/*
 * Writes the heard layer of an image into the engines' ring buffers, at most budget samples per
 * channel and call, then has every engine lay it down as a loop. begin() picks the layer; step()
 * waits out a first pass, makes room, copies and finishes. A snapshot of the history guards the
 * writing: if it differs on a later step, room is made again and the copy restarts.
 */
#include "looper/LoopImport.h"

#include <algorithm>

namespace looper
{

LoopImport::History LoopImport::historyOf (const Engine& engine) noexcept
{
    const auto& current = engine.operations[engine.current];
    return { engine.empty, engine.current, engine.newest, current.generation, current.end };
}

void LoopImport::begin (const LoopImage& newImage) noexcept
{
    image = &newImage;
    phase = newImage.isEmpty() ? Phase::idle : Phase::waiting;
    offset = newImage.offsetOf (newImage.heard);
    length = newImage.isEmpty() ? 0 : newImage.layers[newImage.heard].length;
    written = 0;
}

bool LoopImport::step (Engine* const* engines, int numChannels, std::int64_t budget) noexcept
{
    if (phase == Phase::finished)
        return true;

    if (phase == Phase::idle || image == nullptr)
        return false;

    const auto& engine = *engines[0];

    if (phase == Phase::writing && !(historyOf (engine) == history))
        phase = Phase::waiting;

    if (phase == Phase::waiting)
    {
        // A first pass still lays down the layer a new one would follow.
        if (!engine.empty && !Engine::isComplete (engine.operations[engine.current]))
            return false;

        // A layer longer than an engine can hold is cut at its end.
        const auto count = std::min (length, engine.longestLoopLength());

        for (int c = 0; c < numChannels; ++c)
            engines[c]->clearRoomFor (count);

        // Taken after the clearing, so that its own effects do not look like a change on the next
        // step.
        history = historyOf (engine);
        firstElement = engine.nextLayerStart();
        written = 0;
        length = count;
        phase = Phase::writing;
    }

    const auto size = static_cast<std::int64_t> (engine.buffer.size());
    auto n = std::min (budget, length - written);

    while (n > 0)
    {
        const auto element = (firstElement + written) % size;
        const auto e = element < 0 ? element + size : element;
        const auto piece = std::min (n, size - e);

        for (int c = 0; c < numChannels; ++c)
        {
            // A mono image feeds every channel.
            const auto& from = image->samples[static_cast<std::size_t> (image->channels == 1 ? 0 : c)];
            const auto* first = from.data() + offset + written;
            std::copy (first, first + piece, engines[c]->buffer.data() + e);
        }

        written += piece;
        n -= piece;
    }

    for (int c = 0; c < numChannels; ++c)
        engines[c]->forgetSteadyKnowledge();

    if (written < length)
        return false;

    // Reached only once all samples are in place.
    for (int c = 0; c < numChannels; ++c)
        engines[c]->layDownLoop (length);

    phase = Phase::finished;
    return true;
}

} // namespace looper
