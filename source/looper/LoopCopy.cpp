#include "looper/LoopCopy.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace looper
{

namespace
{
std::int64_t modulo (std::int64_t value, std::int64_t size) noexcept
{
    // The remainder takes the sign of value, so a position before the region needs lifting: -3 in
    // a size of 8 becomes 5.
    const auto r = value % size;
    return r < 0 ? r + size : r;
}

std::int64_t regionLength (const Operation& layer) noexcept
{
    // The end is inclusive: a layer from 100 to 199 has 200 elements.
    return std::int64_t{ layer.end } - layer.start + 1;
}

/** Whether what changes is written by a closed recording's capture, which goes forwards in time
    order whichever way the loop plays. */
bool writesAtCapture (const Operation& layer) noexcept
{
    return layer.type == LayerType::Record && layer.captureFade.state == Fade::State::Releasing;
}

/** The head that writes what changes: after a retrigger, an overdub's tail goes on at the old
    head; a closed recording's fade-in of the input that follows it, at its capture. */
std::int64_t writingHead (const Operation& layer) noexcept
{
    if (writesAtCapture (layer))
        return layer.capturePosition;

    return layer.overdubAtCrossfadeHead ? layer.crossfadePosition : std::int64_t{ layer.position };
}

/** Whether that head steps backwards. */
bool writesBackwards (const Operation& layer) noexcept
{
    if (writesAtCapture (layer))
        return false;

    return layer.overdubAtCrossfadeHead ? layer.crossfadeReversed : layer.reversed;
}
} // namespace

bool LoopCopy::isStatic (const Operation& layer) noexcept
{
    // Once a complete layer writes only what it reads, nothing brings its overdub or its
    // capture back: a new overdub or multiplication is a new layer.
    if (layer.type == LayerType::Record)
        return layer.captureFade.state == Fade::State::Off;

    return layer.captureFade.state == Fade::State::Off && layer.overdubFade.state == Fade::State::Off &&
           !layer.overdubAtCrossfadeHead;
}

void LoopCopy::begin (Scope newScope, LoopImage& destination) noexcept
{
    scope = newScope;
    // Only the pointer is kept, so the image must outlive the copy.
    image = &destination;
    image->clear();
    phase = Phase::selecting;
    numTargets = 0;
    restartCount = 0;
    headRestarts = 0;
}

void LoopCopy::select (const Engine& engine) noexcept
{
    numTargets = 0;
    image->clear();

    const auto ringSize = engine.operations.size();
    std::array<std::size_t, LoopImage::maxLayers> retained{};
    std::size_t numRetained = 0;
    std::size_t currentIndex = 0;

    for (auto slot = engine.oldest; numRetained < retained.size(); slot = (slot + 1) % ringSize)
    {
        if (slot == engine.current)
            currentIndex = numRetained;

        retained[numRetained++] = slot;

        if (slot == engine.newest)
            break;
    }

    // The layer heard, or the one it started from while it is on its first pass.
    auto heardIndex = numRetained;

    for (auto i = currentIndex + 1; i-- > 0;)
        if (Engine::isComplete (engine.operations[retained[i]]))
        {
            heardIndex = i;
            break;
        }

    if (heardIndex == numRetained || (scope == Scope::loop && engine.empty))
        return;

    auto capacity = std::numeric_limits<std::int64_t>::max();

    for (int c = 0; c < image->channels; ++c)
        capacity = std::min (capacity,
                             static_cast<std::int64_t> (image->samples[static_cast<std::size_t> (c)].size()));

    std::size_t first = scope == Scope::loop ? heardIndex : 0;
    const auto last = scope == Scope::loop ? heardIndex : numRetained - 1;

    // What the image cannot hold goes, oldest first; the heard layer always fits a store.
    const auto totalFrom = [&] (std::size_t from)
    {
        std::int64_t total = 0;

        for (auto i = from; i <= last; ++i)
            if (Engine::isComplete (engine.operations[retained[i]]))
                total += regionLength (engine.operations[retained[i]]);

        return total;
    };

    while (first < heardIndex && totalFrom (first) > capacity)
        ++first;

    if (totalFrom (first) > capacity)
        return;

    std::int64_t offset = 0;

    for (auto i = first; i <= last; ++i)
    {
        const auto& layer = engine.operations[retained[i]];

        if (!Engine::isComplete (layer))
            continue;

        if (i == heardIndex)
            image->heard = numTargets;

        auto& t = targets[numTargets];
        t.slot = retained[i];
        t.generation = layer.generation;
        t.retriggers = layer.retriggers;
        t.length = regionLength (layer);
        t.musicalStart = modulo (layer.retriggerPosition - layer.start, t.length);
        t.backwards = writesBackwards (layer);
        t.followsCapture = writesAtCapture (layer);
        t.turns = layer.turns;
        t.copyFrom = modulo (writingHead (layer) - layer.start + (t.backwards ? -1 : 1), t.length);
        t.copied = 0;
        t.imageOffset = offset;
        t.wasStatic = isStatic (layer);
        t.needsSeam = !t.wasStatic;
        t.followsCrossfadeHead = layer.overdubAtCrossfadeHead;
        t.headAtStart = writingHead (layer);
        t.lastHead = t.headAtStart;

        image->layers[numTargets] = { layer.type, t.length };
        offset += t.length;
        ++numTargets;
    }

    image->numLayers = numTargets;
    image->silent = engine.empty;
    image->songPlace = engine.songPlace;
}

bool LoopCopy::stillRetained (const Engine& engine, const Target& target) const noexcept
{
    const auto ringSize = engine.operations.size();

    for (auto slot = engine.oldest;; slot = (slot + 1) % ringSize)
    {
        if (slot == target.slot)
        {
            const auto& layer = engine.operations[slot];
            // A slot can be reused, so the generation and the length must match too before its
            // elements count as the same layer.
            return layer.type != LayerType::None && layer.generation == target.generation &&
                   regionLength (layer) == target.length;
        }

        if (slot == engine.newest)
            return false;
    }
}

std::int64_t LoopCopy::travelled (const Operation& layer, const Target& target, std::int64_t head) noexcept
{
    // How far the head has gone its way past the element before the copy's first, less one.
    const auto offset = head - layer.start;
    return modulo (target.backwards ? target.copyFrom - offset : offset - target.copyFrom, target.length);
}

bool LoopCopy::headStaysBehind (const Engine& engine, const Target& target) const noexcept
{
    const auto& layer = engine.operations[target.slot];
    const auto head = writingHead (layer);

    // A head that has not moved has written nothing since.
    if (head == target.lastHead)
        return true;

    return travelled (layer, target, head) < target.copied;
}

void LoopCopy::copy (Engine* const* engines, int numChannels, Target& target, std::int64_t count) noexcept
{
    const auto& layer = engines[0]->operations[target.slot];
    const auto size = static_cast<std::int64_t> (engines[0]->buffer.size());

    while (count > 0)
    {
        // Backwards the copy runs down from its first element, ahead of a head going that way:
        // each piece ends there and reaches as far down as it may.
        const auto offset =
            modulo (target.copyFrom + (target.backwards ? -target.copied : target.copied), target.length);
        const auto element = modulo (std::int64_t{ layer.start } + offset, size);
        const auto index = modulo (offset - target.musicalStart, target.length);
        const auto n =
            target.backwards
                ? std::min ({ count, offset + 1, element + 1, index + 1 })
                : std::min ({ count, target.length - offset, size - element, target.length - index });
        const auto first = target.backwards ? element - n + 1 : element;
        const auto firstIndex = target.backwards ? index - n + 1 : index;

        for (int c = 0; c < numChannels; ++c)
        {
            const auto* from = engines[c]->buffer.data() + first;
            std::copy (from, from + n,
                       image->samples[static_cast<std::size_t> (c)].data() + target.imageOffset + firstIndex);
        }

        target.copied += n;
        count -= n;
    }
}

bool LoopCopy::blendSeams (Engine* const* engines, int numChannels, float samplePeriod) noexcept
{
    const auto& engine = *engines[0];
    const auto size = static_cast<std::int64_t> (engine.buffer.size());
    const auto fadeSamples = static_cast<std::int64_t> (
        std::ceil (static_cast<double> (engine.outputFadeTimes.fall) / static_cast<double> (samplePeriod)));

    for (std::size_t k = 0; k < numTargets; ++k)
    {
        auto& t = targets[k];

        if (!t.needsSeam)
            continue;

        const auto& layer = engine.operations[t.slot];

        // The head that went on from where the copy began: after a retrigger that is the old one;
        // a recording's capture starts again at the loop's start.
        const auto retriggered = layer.retriggers - t.retriggers;
        const bool known =
            retriggered == 0 || (retriggered == 1 && !t.followsCrossfadeHead && !t.followsCapture);
        const auto head = t.followsCapture                              ? layer.capturePosition
                          : retriggered == 0 && !t.followsCrossfadeHead ? std::int64_t{ layer.position }
                                                                        : layer.crossfadePosition;

        // A layer that left the history, or whose heads both jumped, keeps the copy as taken.
        if (!stillRetained (engine, t) || !known)
        {
            t.needsSeam = false;
            continue;
        }

        const auto f = std::min (fadeSamples, t.length / 2);
        const auto written = travelled (layer, t, head);

        // A recording's capture stops once its fade is out, wherever it stands.
        const bool stopped = t.followsCapture && isStatic (layer);

        if (!stopped && (head == t.headAtStart || written + 1 < f))
            return false;

        for (std::int64_t j = 0; j < f; ++j)
        {
            const auto offset = modulo (t.copyFrom + (t.backwards ? -j : j), t.length);
            const auto element =
                static_cast<std::size_t> (modulo (std::int64_t{ layer.start } + offset, size));
            const auto index =
                static_cast<std::size_t> (t.imageOffset + modulo (offset - t.musicalStart, t.length));
            const auto w = static_cast<float> (f - j) / static_cast<float> (f + 1);

            for (int c = 0; c < numChannels; ++c)
            {
                auto& sample = image->samples[static_cast<std::size_t> (c)][index];
                sample = w * engines[c]->buffer[element] + (1.0f - w) * sample;
            }
        }

        t.needsSeam = false;
    }

    return true;
}

bool LoopCopy::step (Engine* const* engines, int numChannels, float samplePeriod, std::int64_t budget,
                     bool running) noexcept
{
    if (image == nullptr || phase == Phase::idle)
        return false;

    if (phase == Phase::finished)
        return true;

    const auto& engine = *engines[0];
    image->channels = numChannels;

    if (!running)
        budget = std::numeric_limits<std::int64_t>::max();

    if (phase != Phase::selecting)
    {
        bool restart = false;

        for (std::size_t k = 0; k < numTargets; ++k)
        {
            auto& t = targets[k];

            if (!stillRetained (engine, t))
            {
                // Its elements may be rewritten by whatever took its place.
                if (phase == Phase::copying)
                    restart = true;

                t.needsSeam = false;
                continue;
            }

            const auto& layer = engine.operations[t.slot];

            // A jump may land anywhere, also just before the copy's start and run into it; a turn
            // sends the head back over what it wrote, and the seam's blend after the copy's start
            // would no longer be what the head went on to write.
            const bool turned = layer.turns != t.turns && !t.followsCapture;

            if (((phase == Phase::copying && !t.wasStatic && t.copied < t.length &&
                  (layer.retriggers != t.retriggers || turned || !headStaysBehind (engine, t))) ||
                 (phase == Phase::seams && t.needsSeam && turned)) &&
                headRestarts < maxHeadRestarts)
            {
                restart = true;
                ++headRestarts;
            }

            t.wasStatic = t.wasStatic || isStatic (layer);
            t.lastHead = writingHead (layer);
        }

        if (restart)
        {
            ++restartCount;
            phase = Phase::selecting;
        }
    }

    if (phase == Phase::selecting)
    {
        // Just after a turn an overdub is written at two heads going opposite ways, of which a
        // copy can run ahead of one only: it begins once the crossfade is over.
        if (running && std::any_of (engine.operations.begin(), engine.operations.end(),
                                    [] (const Operation& layer) { return layer.overdubAtBothHeads; }))
            return false;

        select (engine);
        phase = numTargets == 0 ? Phase::finished : Phase::copying;
    }

    if (phase == Phase::copying)
    {
        // A layer that changes gets the whole budget, so that its copy stays ahead of its head;
        // the layers that change nothing share one more.
        auto shared = budget;
        bool done = true;

        for (int changing = 1; changing >= 0; --changing)
            for (std::size_t k = 0; k < numTargets; ++k)
            {
                auto& t = targets[k];

                if (t.wasStatic == (changing == 1))
                    continue;

                auto n = std::min (t.length - t.copied, changing == 1 ? budget : shared);

                if (changing == 0)
                    shared -= n;

                copy (engines, numChannels, t, n);
                done = done && t.copied == t.length;
            }

        if (done)
        {
            bool seams = false;

            for (std::size_t k = 0; k < numTargets; ++k)
            {
                targets[k].needsSeam = targets[k].needsSeam && running;
                seams = seams || targets[k].needsSeam;
            }

            phase = seams ? Phase::seams : Phase::finished;
        }
    }
    else if (phase == Phase::seams)
    {
        if (blendSeams (engines, numChannels, samplePeriod))
            phase = Phase::finished;
    }

    return phase == Phase::finished;
}

} // namespace looper
