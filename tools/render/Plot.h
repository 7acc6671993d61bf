#pragma once

#include "Script.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace quillmoor::render
{

// Input and output waveforms one above the other, each channel in a row of its own, with the
// script's events marked, and the bar lines of the song when there is one (a bar's length in
// samples).
juce::Image drawPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                      const Script& script, double sampleRate, const juce::String& title,
                      std::optional<double> barInSamples = std::nullopt);

// Writes a PNG straight into the file.
bool writePng (const juce::File& file, const juce::Image& image, juce::String& error);

} // namespace quillmoor::render
