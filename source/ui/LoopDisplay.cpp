/*
 * Draws a loop's texts and position bar from the last snapshot given to show(). show() turns that
 * snapshot into texts and into a Bar of whole pixels, compares both with what it holds, and
 * repaints everything, the bar alone, or nothing. paint() then works from the held values. The
 * beat grid needs both the Bar and the stored snapshot: the Bar has the lengths, the snapshot the
 * song beat on which the loop starts.
 */
#include "ui/LoopDisplay.h"

#include "ui/FenwaterLookAndFeel.h"
#include "ui/Palette.h"

#include <cmath>

namespace
{
using quillmoor::LoopState;

constexpr float stateHeight = 16.0f;
constexpr float lengthHeight = 14.0f;
constexpr float lineHeight = 13.0f;
// Ticks closer than this are not drawn: the bar would be a comb.
constexpr double closestTicks = 3.0;

// Muted is not in this list, so a Bar never has both writing and muted set.
bool writes (LoopState state) noexcept
{
    return state == LoopState::recording || state == LoopState::overdub || state == LoopState::multiply ||
           state == LoopState::replace || state == LoopState::substitute || state == LoopState::inserting;
}
} // namespace

LoopDisplay::LoopDisplay()
{
    setInterceptsMouseClicks (false, false);
    setOpaque (false);
}

LoopDisplay::~LoopDisplay() = default;

LoopDisplay::Bar LoopDisplay::barOf (const quillmoor::LoopSnapshot& s) noexcept
{
    Bar b;
    const auto trackWidth = static_cast<double> (track().getWidth());
    b.writing = writes (s.state);
    b.muted = s.state == LoopState::muted;

    if (s.cycle > 0)
    {
        // A head beyond the cycle fills the track and no more. On the 398 pixel track, head 24000
        // of cycle 96000 gives 0.25 * 398 = 99.5, rounded to pixel 100.
        const auto fraction =
            juce::jlimit (0.0, 1.0, static_cast<double> (s.head) / static_cast<double> (s.cycle));
        b.headPixel = static_cast<int> (std::lround (fraction * trackWidth));
        b.cycle = s.cycle;
    }

    if (s.cycle > 0 && s.beatLength > 0.0 && s.beatsPerBar > 0)
    {
        b.beatLength = s.beatLength;
        b.beatsPerBar = s.beatsPerBar;
        // The tolerance keeps a start at 4.0000000001 on beat 4 instead of skipping to 5. A start
        // at 2.25 is 0.75 beats before beat 3; with 24000 per beat in a cycle of 96000, that is
        // pixel 75.
        const auto toFirst = std::ceil (s.beatAtLoopStart - 1.0e-9) - s.beatAtLoopStart;
        b.firstBeatPixel = static_cast<int> (
            std::lround (toFirst * s.beatLength / static_cast<double> (s.cycle) * trackWidth));
    }

    return b;
}

void LoopDisplay::show (const quillmoor::LoopSnapshot& snapshot, const LoopDescription::CaptionOf& captionOf,
                        const juce::String& knobReadout)
{
    const auto newDescription = LoopDescription::of (snapshot, captionOf);
    const auto newBar = barOf (snapshot);
    shown = snapshot;

    if (newDescription != description || knobReadout != readout)
    {
        description = newDescription;
        readout = knobReadout;
        // The full repaint covers the bar too; keeping the old one would make the next call
        // repaint it again.
        bar = newBar;
        repaint();
        return;
    }

    if (!(newBar == bar))
    {
        bar = newBar;
        repaint (barArea());
    }
}

void LoopDisplay::paint (juce::Graphics& g)
{
    auto top = topLine();
    g.setColour (Palette::gray25);
    g.setFont (FenwaterLookAndFeel::fontFor (*this, stateHeight));
    g.drawText (description.state, top, juce::Justification::centredLeft, false);

    g.setColour (readout.isNotEmpty() ? Palette::gray25 : Palette::gray20);
    g.setFont (FenwaterLookAndFeel::fontFor (*this, lengthHeight));
    g.drawText (readout.isNotEmpty() ? readout : description.length, top.withTrimmedLeft (100),
                juce::Justification::centredRight, true);

    paintBar (g);

    const auto bottom = bottomLine();
    g.setFont (FenwaterLookAndFeel::fontFor (*this, lineHeight));
    g.setColour (Palette::gray18);
    g.drawText (description.layers, bottom, juce::Justification::centredLeft, true);
    g.setColour (Palette::gray25);
    g.drawText (description.waiting, bottom.withTrimmedLeft (190), juce::Justification::centredRight, true);
}

void LoopDisplay::paintBar (juce::Graphics& g) const
{
    const auto t = track();

    // The loop's start, where a retrigger goes.
    g.setColour (Palette::gray20);
    g.fillRect (0, barArea().getY(), 2, barArea().getHeight());

    g.setColour (Palette::gray4);
    g.fillRect (t);

    if (bar.headPixel < 0)
        return;

    g.setColour (bar.writing ? Palette::recording : bar.muted ? Palette::gray6 : Palette::gray9);
    g.fillRect (t.withWidth (bar.headPixel));

    paintTicks (g);

    // The head, kept inside the track at either end.
    g.setColour (bar.muted ? Palette::gray16 : Palette::gray26);
    // The mark is 2 pixels wide, so its offset runs from 0 to 396: headPixel 0 gives 0, and 398
    // gives 396.
    g.fillRect (t.getX() + juce::jlimit (0, t.getWidth() - 2, bar.headPixel - 1), t.getY(), 2, t.getHeight());
}

void LoopDisplay::paintTicks (juce::Graphics& g) const
{
    // barOf sets beatLength only together with a positive beatsPerBar, so passing this test also
    // keeps the fmod below from dividing by zero.
    if (bar.beatLength <= 0.0 || bar.cycle <= 0)
        return;

    const auto t = track();
    const auto trackWidth = static_cast<double> (t.getWidth());
    const auto beatPixels = bar.beatLength / static_cast<double> (bar.cycle) * trackWidth;
    const auto showBeats = beatPixels >= closestTicks;

    // At 2 pixels a beat in 4/4, bars are 8 pixels apart and are drawn without beats; at 0.5 they
    // are 2 apart and nothing is drawn.
    if (beatPixels * bar.beatsPerBar < closestTicks)
        return;

    const auto b0 = shown.beatAtLoopStart;
    const auto cycle = static_cast<double> (bar.cycle);

    // k counts song beats. From 2.25, with 24000 per beat and cycle 96000, it draws beats 3 to 6;
    // beat 7 lies at 114000, past the end.
    for (auto k = std::ceil (b0 - 1.0e-9);; k += 1.0)
    {
        const auto offset = (k - b0) * bar.beatLength;

        if (offset >= cycle)
            break;

        const auto x = t.getX() + static_cast<int> (std::lround (offset / cycle * trackWidth));
        const auto onBar = std::fmod (k, static_cast<double> (bar.beatsPerBar)) == 0.0;

        if (onBar)
        {
            g.setColour (Palette::gray17);
            g.fillRect (x, t.getY(), 1, t.getHeight());
        }
        else if (showBeats)
        {
            g.setColour (Palette::gray12);
            g.fillRect (x, t.getBottom() - 5, 1, 5);
        }
    }
}
