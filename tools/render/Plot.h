#pragma once

#include "Script.h"

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <optional>
#include <ostream>

namespace quillmoor::render
{

// Input and output waveforms one above the other, each channel in a row of its own, with the
// script's events marked, and the bar lines of the song when there is one (a bar's length in
// samples).
juce::Image drawPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                      const Script& script, double sampleRate, const juce::String& title,
                      std::optional<double> barInSamples = std::nullopt);

// Writes the image as a PNG; false if it does not all go out.
bool writePng (std::ostream& stream, const juce::Image& image);

} // namespace quillmoor::render
