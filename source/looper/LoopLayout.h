#pragma once

#include "looper/Engine.h"
#include "looper/LoopImage.h"

namespace looper
{

/** Whether an engine with this many slots and this longest loop can play the image's layers. */
bool fitsEngine (const LoopImage& image, std::size_t historySize, std::int64_t longestLoop) noexcept;

/** A stereo image becomes the mean of its two channels. */
void mixDownToMono (LoopImage& image) noexcept;

/** Makes a fresh engine play the image's layers, whose samples its store already holds from
    element 0 on, one after another: each layer a closed loop playing from its musical start, as
    after a retrigger, in its place in the history; the heard one fades in (unless the image was
    silent), the others are silent until undo or redo brings them in. The engine's fade times
    must be set; its layers play the way it does (backwards, from the sample before their start). */
void layOut (const LoopImage& image, Engine& engine) noexcept;

/** Builds the engine of one channel for the image (a mono image's one channel for every
    channel), with every fade time set to fadeSeconds. The image's samples of that channel
    become the store when they are exactly a store long and moveSamples is set (so the last
    engine built from a channel may take them); otherwise they are copied into a new store. With
    reversed it plays backwards from the start. */
Engine makeEngine (LoopImage& image, int channel, unsigned long longestLoop, unsigned long historySize,
                   float fadeSeconds, bool moveSamples, bool reversed = false);

} // namespace looper
