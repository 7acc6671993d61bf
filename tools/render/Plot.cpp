/*
 * Draws a performance as one picture and writes it as a PNG. The output's length sets the time
 * axis: the waveforms, second ticks, bar lines and event markers all turn samples into columns
 * with it, so they line up. Later strokes cover earlier ones, so the order counts: ticks, then
 * waveforms, then bar lines, then markers.
 */
#include "Plot.h"

#include <cmath>

namespace quillmoor::render
{

namespace
{
constexpr int width = 1600;
constexpr int laneHeight = 260;
constexpr int margin = 48;
constexpr int labelRows = 4;
constexpr int labelRowHeight = 16;

const auto background = juce::Colour (0xff16181c);
const auto grid = juce::Colour (0xff30343a);
const auto text = juce::Colour (0xffd8dade);
const auto inputColour = juce::Colour (0xff6fa8dc);
const auto outputColour = juce::Colour (0xfff6b26b);
const auto markerColour = juce::Colour (0xffe06666);
const auto barColour = juce::Colour (0xff5f8f5f);

// Each column of pixels covers an equal slice of length and spans the slice's lowest to highest
// sample, so a short peak stays visible. length is the time axis, which may be longer than the
// buffer.
void drawWaveform (juce::Graphics& g, const juce::AudioBuffer<float>& audio, int channel, juce::int64 length,
                   juce::Rectangle<int> area, juce::Colour colour, const juce::String& name)
{
    g.setColour (grid);
    g.drawRect (area);
    g.drawHorizontalLine (area.getCentreY(), static_cast<float> (area.getX()),
                          static_cast<float> (area.getRight()));

    // Two pixels stay free so that a full-scale sample keeps inside the frame: a 260-pixel row
    // gives 130 - 2 = 128.
    const auto half = static_cast<float> (area.getHeight()) * 0.5f - 2.0f;
    const auto centre = static_cast<float> (area.getCentreY());
    g.setColour (colour);

    for (int x = 0; x < area.getWidth() && length > 0; ++x)
    {
        // The product is 64 bits wide. A slice ends where the next begins: 480000 samples over
        // 1504 columns give 0 to 319, then 319 to 638.
        const auto first = static_cast<int> (length * x / area.getWidth());
        // With fewer samples than columns a slice would be empty, so it takes at least one sample:
        // 100 samples over 1504 columns make column 0 run from 0 to 1.
        const auto last = std::max (first + 1, static_cast<int> (length * (x + 1) / area.getWidth()));
        // Past the buffer's end nothing is read and low and high stay 0, which draws a flat line
        // for an input shorter than the output.
        const auto end = std::min (last, audio.getNumSamples());
        auto low = 0.0f;
        auto high = 0.0f;

        if (first < end)
        {
            const auto range = audio.findMinMax (channel, first, end - first);
            low = range.getStart();
            high = range.getEnd();
        }

        const auto top = centre - std::clamp (high, -1.0f, 1.0f) * half;
        const auto bottom = centre - std::clamp (low, -1.0f, 1.0f) * half;
        g.drawVerticalLine (area.getX() + x, top, std::max (bottom, top + 1.0f));
    }

    g.setColour (text);
    g.setFont (14.0f);
    g.drawText (name, area.reduced (6).removeFromTop (16), juce::Justification::topLeft);
}

// One waveform per channel, left above right, in the lane's height.
void drawLane (juce::Graphics& g, const juce::AudioBuffer<float>& audio, juce::int64 length,
               juce::Rectangle<int> area, juce::Colour colour, const juce::String& name)
{
    // At least 1, so that a buffer without channels does not divide by zero; the check in the loop
    // then draws nothing.
    const auto channels = std::max (1, audio.getNumChannels());
    const auto rowHeight = area.getHeight() / channels;

    for (int channel = 0; channel < channels; ++channel)
    {
        const auto row = area.removeFromTop (rowHeight);
        const auto label = channels == 1 ? name : name + (channel == 0 ? " L" : " R");

        if (channel < audio.getNumChannels())
            drawWaveform (g, audio, channel, length, row, colour, label);
    }
}
} // namespace

juce::Image drawPlot (const juce::AudioBuffer<float>& input, const juce::AudioBuffer<float>& output,
                      const Script& script, double sampleRate, const juce::String& title,
                      std::optional<double> barInSamples)
{
    const auto height = margin + labelRows * labelRowHeight + 2 * laneHeight + 16 + margin;
    juce::Image image (juce::Image::RGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (background);

    const auto length = static_cast<juce::int64> (output.getNumSamples());
    const auto plotLeft = margin;
    const auto plotWidth = width - 2 * margin;
    const auto labelsTop = margin;
    const auto inputArea =
        juce::Rectangle<int> (plotLeft, labelsTop + labelRows * labelRowHeight, plotWidth, laneHeight);
    const auto outputArea = inputArea.translated (0, laneHeight + 16);

    g.setColour (text);
    g.setFont (18.0f);
    g.drawText (title, juce::Rectangle<int> (margin, 12, plotWidth, 24), juce::Justification::centredLeft);

    // Sample 0 falls on the left edge and length on the right one: with 480000 samples, 240000
    // gives 48 + 1504 / 2 = 800. An empty output puts everything on the left edge instead of
    // dividing by zero.
    const auto xFor = [&] (juce::int64 sample)
    { return plotLeft + static_cast<int> (length > 0 ? plotWidth * sample / length : 0); };

    // One tick per second under the output lane.
    g.setFont (12.0f);
    const auto seconds = static_cast<int> (static_cast<double> (length) / sampleRate);
    // Thins the ticks on long outputs: 45 seconds give 45 / 20 = 2, a tick every other second.
    const auto stride = std::max (1, seconds / 20);

    for (int s = 0; s <= seconds; s += stride)
    {
        const auto x = xFor (static_cast<juce::int64> (s * sampleRate));
        g.setColour (grid);
        g.drawVerticalLine (x, static_cast<float> (inputArea.getY()),
                            static_cast<float> (outputArea.getBottom()));
        g.setColour (text);
        g.drawText (juce::String (s) + " s",
                    juce::Rectangle<int> (x - 30, outputArea.getBottom() + 4, 60, 14),
                    juce::Justification::centred);
    }

    drawLane (g, input, length, inputArea, inputColour, "input");
    drawLane (g, output, length, outputArea, outputColour, "output");

    // Bar lines on the first sample at or after each bar's exact time, numbered from 1; only
    // every so many when they would crowd.
    if (barInSamples && *barInSamples >= 1.0 && length > 0)
    {
        const auto bars = static_cast<juce::int64> (static_cast<double> (length) / *barInSamples);
        const auto labelStride = std::max<juce::int64> (1, bars / 40);

        for (juce::int64 bar = 0; bar <= bars; ++bar)
        {
            // Worked out from the bar's number, not added up bar by bar, so rounding does not
            // build up.
            const auto sample =
                static_cast<juce::int64> (std::ceil (static_cast<double> (bar) * *barInSamples));

            // The last bar can start right at the end: bars of 96000 samples in 480000 give 5, and
            // bar 5 starts on 480000, outside the picture.
            if (sample >= length)
                break;

            const auto x = xFor (sample);
            g.setColour (barColour.withAlpha (bar % labelStride == 0 ? 0.9f : 0.4f));
            g.drawVerticalLine (x, static_cast<float> (inputArea.getY()),
                                static_cast<float> (outputArea.getBottom()));

            if (bar % labelStride == 0)
            {
                g.setColour (barColour);
                g.drawText (juce::String (bar + 1),
                            juce::Rectangle<int> (x + 2, inputArea.getBottom() - 14, 40, 12),
                            juce::Justification::centredLeft);
            }
        }
    }

    // Markers for the events that have a label (a tap's release is drawn with its press).
    int row = 0;

    for (const auto& event : script.events)
    {
        if (event.label.isEmpty())
            continue;

        const auto x = xFor (event.sample);
        g.setColour (markerColour.withAlpha (0.8f));
        g.drawVerticalLine (x, static_cast<float> (labelsTop + row * labelRowHeight),
                            static_cast<float> (outputArea.getBottom()));
        g.setColour (text);
        g.drawText (event.label,
                    juce::Rectangle<int> (x + 3, labelsTop + row * labelRowHeight, 200, labelRowHeight),
                    juce::Justification::centredLeft);
        // Neighbouring labels go to different rows so that they overlap less; the fifth is back on
        // the first row.
        row = (row + 1) % labelRows;
    }

    return image;
}

bool writePng (std::ostream& stream, const juce::Image& image)
{
    // Encoded in memory first, so that a failed encoding leaves the stream untouched.
    juce::MemoryOutputStream png;

    if (!juce::PNGImageFormat().writeImageToStream (image, png))
        return false;

    return stream
        .write (static_cast<const char*> (png.getData()), static_cast<std::streamsize> (png.getDataSize()))
        .good();
}

} // namespace quillmoor::render
