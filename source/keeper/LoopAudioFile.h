#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include "looper/LoopImage.h"

/** Loops in and out of audio files: a WAV read as a loop of one layer, a loop written as a
    32-bit float WAV. Both take a while for a long loop: not for the audio thread. */
struct LoopAudioFile
{
    struct Loaded
    {
        looper::LoopImage image; // one layer at the file's own rate, or nothing
        juce::String error;      // why there is nothing, for the window

        bool ok() const noexcept { return error.isEmpty(); }
    };

    /** Reads a WAV file, mono or stereo, at any rate, as a loop: at most what makes the longest
        loop at playRate. A longer file is cut there, and what follows the cut fades into the
        loop's beginning over the fade time, as when a recording closes. Samples that are not
        numbers are read as silence. */
    static Loaded read (const juce::File& file, std::int64_t longestLoop, double playRate, float fadeSeconds);

    /** Writes one layer of the image as a 32-bit float WAV at the image's rate (the project's
        own writer), replacing the file only once the new one is whole. Returns why it failed, or
        nothing. */
    static juce::String write (const juce::File& file, const looper::LoopImage& image, std::size_t layer);
};
