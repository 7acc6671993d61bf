#pragma once

#include "Script.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <optional>
#include <ostream>

namespace quillmoor::render
{

struct LoadedAudio
{
    juce::AudioBuffer<float> samples;
    double sampleRate = 0.0;
};

// The sample rates rendered.
constexpr std::uint32_t lowestRate = 8000, highestRate = 384000;

// Reads a mono or stereo WAV of at most maximumLength samples. Its header is checked against
// the file's size before anything is allocated, so a header that lies costs nothing. On failure
// returns nothing and sets error to a short reason.
std::optional<LoadedAudio> readWav (const juce::File& file, juce::String& error);

// Writes 32-bit float WAV with the WAVE_FORMAT_EXTENSIBLE header, straight into the file or
// the stream; false if it does not all go out.
bool writeWav (const juce::File& file, const juce::AudioBuffer<float>& samples, double sampleRate,
               juce::String& error);
bool writeWav (std::ostream& stream, const juce::AudioBuffer<float>& samples, double sampleRate);

// The generated input used when no WAV is given: "pluck" is a repeating phrase of plucked
// notes, "sine" a steady 220 Hz tone. Deterministic; the right channel is panned differently.
juce::AudioBuffer<float> generateSignal (const juce::String& kind, int channels, juce::int64 length,
                                         double sampleRate);

} // namespace quillmoor::render
