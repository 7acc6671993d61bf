#pragma once

#include <atomic>
#include <cstdint>

#include "looper/LoopImage.h"

/** Brings a loop image from the rate it was taken at to another, keeping every layer's length
    in seconds and its pitch, in place in the image's own sample vectors (no second copy of the
    material). It takes a while (seconds for a long loop at the best quality): run it on a
    worker thread, never on the audio or the message thread.

    Each layer is resampled as the loop it is, round and round, so that its seam stays as smooth
    as it was, to a whole number of samples: the new length is the old one times the ratio of the
    rates, rounded. A layer that would then be longer than the longest loop is cut at the longest
    loop, its seam crossfaded over the fade time from what would have followed into its
    beginning, as a recording closed there would be. Layers that no longer fit the store leave
    the image, oldest first; the heard layer always fits.

    The converter is libsamplerate's best sinc converter where the build found the library, and
    JUCE's windowed-sinc interpolator where it did not.
*/
class LoopResampler
{
public:
    enum class Converter
    {
        bestAvailable,
        libsamplerate,
        juceWindowedSinc
    };

    static bool hasLibsamplerate() noexcept;

    /** The image's sample vectors must each hold storeLength samples (two longest loops).
        Returns false (the image then holds nothing) if cancel was set on the way. */
    static bool resample (looper::LoopImage& image, double newRate, std::int64_t longestLoop,
                          float fadeSeconds, Converter converter = Converter::bestAvailable,
                          const std::atomic<bool>* cancel = nullptr);

    /** The length a layer of the given length takes at the new rate, before any cut. */
    static std::int64_t lengthAt (std::int64_t length, double fromRate, double toRate) noexcept;
};
