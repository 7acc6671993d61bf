/*
 * Turns a stored image of layers into a playable engine, with the image's samples as the engine's
 * store and its layer list as the engine's history. An image is first checked against the engine's
 * limits and, where one channel is wanted, mixed down. Then an engine is built for each channel
 * around a store of twice the longest loop, and the layers are laid into its ring end to end,
 * oldest in slot 0. Laying out writes only positions, fades and indices, so the samples must
 * already stand in the store in the image's order.
 */
#include "looper/LoopLayout.h"

#include <algorithm>
#include <limits>

namespace looper
{

// Checks what layOut takes for granted. With a longest loop of 1000, layers of 900 and 900 fit the
// store of 2000, while a further one of 300 makes 2100 and is refused. An image without layers
// passes.
bool fitsEngine (const LoopImage& image, std::size_t historySize, std::int64_t longestLoop) noexcept
{
    if (image.numLayers > historySize || image.numLayers > LoopImage::maxLayers)
        return false;

    if (image.numLayers > 0 && image.heard >= image.numLayers)
        return false;

    for (std::size_t k = 0; k < image.numLayers; ++k)
    {
        const auto& layer = image.layers[k];

        if (layer.length < 1 || layer.length > longestLoop || layer.type == LayerType::None)
            return false;
    }

    return image.totalLength() <= 2 * longestLoop;
}

void mixDownToMono (LoopImage& image) noexcept
{
    if (image.channels != 2)
        return;

    auto& left = image.samples[0];
    const auto& right = image.samples[1];
    const auto count = std::min (left.size(), right.size());

    // Halving the sum keeps two full-scale channels within full scale. If the lengths differ, the
    // left samples past the shorter one stay as they are.
    for (std::size_t i = 0; i < count; ++i)
        left[i] = 0.5f * (left[i] + right[i]);

    image.samples[1] = {};
    image.channels = 1;
}

void layOut (const LoopImage& image, Engine& engine) noexcept
{
    const auto ringSize = engine.operations.size();
    const auto infinite = std::numeric_limits<float>::infinity();
    std::int64_t offset = 0;
    std::int64_t previousStart = 0;
    std::int64_t previousEnd = 0;

    for (std::size_t k = 0; k < image.numLayers && k < ringSize; ++k)
    {
        const auto& from = image.layers[k];
        auto& layer = engine.operations[k];
        // Lengths of 4 and 3 give the regions 0 to 3 and 4 to 6, both ends inclusive, matching the
        // offsets of the samples in the image.
        const auto start = offset;
        const auto end = offset + from.length - 1;

        layer.type = from.type;
        layer.start = static_cast<std::int32_t> (start);
        layer.end = static_cast<std::int32_t> (end);
        // The head stands on the last element, so that the first sample plays the first one; or,
        // backwards, on the first, so that the first sample plays the last one.
        layer.position = engine.reversed ? layer.start : layer.end;
        layer.crossfadePosition = layer.position;
        // The image's samples begin at the musical start, so a retrigger goes to the first element
        // of the region.
        layer.retriggerPosition = start;
        layer.reversed = engine.reversed;
        layer.crossfadeReversed = engine.reversed;
        layer.recording = false;
        layer.started = true;
        layer.copying = false;
        layer.overdubAtCrossfadeHead = false;
        layer.replaces = false;
        layer.mutesReplaced = false;
        layer.inserted = 0;
        // A new generation tells whoever remembers this slot, as LoopCopy does, that another layer
        // now occupies it.
        ++layer.generation;

        // A copying layer reads its source even when it no longer copies; the oldest reads itself.
        layer.source = k == 0 ? k : k - 1;
        layer.sourceStart = k == 0 ? start : previousStart;
        layer.sourceEnd = k == 0 ? end : previousEnd;
        layer.sourcePositionAtStart = layer.sourceStart;
        layer.readPosition = layer.sourceStart;

        const auto capture = engine.captureFadeTimes;
        const bool record = from.type == LayerType::Record;
        const bool overdub = from.type == LayerType::Overdub;
        layer.captureFade.riseRate = record || overdub ? infinite : Fade::rateFromTime (capture.rise);
        layer.captureFade.fallRate = overdub ? infinite : Fade::rateFromTime (capture.fall);
        layer.captureFade.setSilent();
        layer.overdubFade.riseRate = Fade::rateFromTime (capture.rise);
        layer.overdubFade.fallRate = Fade::rateFromTime (capture.fall);
        layer.overdubFade.setSilent();
        layer.outputFade.riseRate = Fade::rateFromTime (engine.outputFadeTimes.rise);
        layer.outputFade.fallRate = Fade::rateFromTime (engine.outputFadeTimes.fall);
        layer.retriggerFade.riseRate = Fade::rateFromTime (engine.retriggerFadeTimes.rise);
        layer.retriggerFade.fallRate = Fade::rateFromTime (engine.retriggerFadeTimes.fall);
        layer.retriggerFade.setFull();

        // At most one layer is heard; in a silent image even the heard one stays silent.
        if (k == image.heard && !image.silent)
            layer.outputFade.restart();
        else
            layer.outputFade.setSilent();

        previousStart = start;
        previousEnd = end;
        offset = end + 1;
    }

    if (image.numLayers > 0)
    {
        engine.oldest = 0;
        engine.newest = std::min (image.numLayers, ringSize) - 1;
        // The clamps matter when the ring has fewer slots than the image has layers.
        engine.current = std::min (image.heard, engine.newest);
        engine.empty = image.silent;
        engine.oldestStart = 0;
    }

    engine.songPlace = image.songPlace;
    engine.forgetSteadyKnowledge();
}

Engine makeEngine (LoopImage& image, int channel, unsigned long longestLoop, unsigned long historySize,
                   float fadeSeconds, bool moveSamples, bool reversed)
{
    const auto storeLength = 2 * static_cast<std::size_t> (longestLoop);
    auto& samples = image.samples[static_cast<std::size_t> (image.channels == 1 ? 0 : channel)];
    std::vector<float> store;

    // Moving takes the vector out of the image, so a mono image that feeds several engines must
    // not be moved before the last of them.
    if (moveSamples && samples.size() == storeLength)
    {
        store = std::move (samples);
    }
    else
    {
        store.assign (storeLength, 0.0f);
        const auto count = std::min (samples.size(), storeLength);
        std::copy (samples.begin(), samples.begin() + static_cast<std::ptrdiff_t> (count), store.begin());
    }

    Engine engine (std::move (store), historySize);
    engine.captureFadeTimes = { fadeSeconds, fadeSeconds };
    engine.outputFadeTimes = { fadeSeconds, fadeSeconds };
    engine.retriggerFadeTimes = { fadeSeconds, fadeSeconds };
    // The direction and the fade times must be set before layOut, which reads them for the head
    // positions and the fade rates.
    engine.reverse = reversed;
    engine.reversed = reversed;
    layOut (image, engine);
    return engine;
}

} // namespace looper
