#include "timing/SongGrid.h"

#include <cmath>

namespace quillmoor
{

namespace
{
// A line whose exact time lies this close after a sample is taken to fall on it: the host's
// position and tempo come as doubles, and a line that the song puts exactly on a sample must not
// slip to the next one by a rounding of the last bit.
constexpr double sampleTolerance = 1.0e-4;

bool usable (double x) noexcept
{
    return std::isfinite (x);
}

// Beyond these no song goes, and a host that sends them anyway would put the lines where a sample
// count cannot hold them, or closer than the grid's arithmetic tells apart: a line is then looked
// for without end. Quarters per minute, beats and a beat's note value, quarters from the start.
constexpr double slowestTempo = 0.01;
constexpr double fastestTempo = 100000.0;
constexpr int largestMeterPart = 1024;
constexpr double farthestQuarter = 1099511627776.0; // 2^40

bool withinSong (double quarter) noexcept
{
    return usable (quarter) && std::abs (quarter) <= farthestQuarter;
}
} // namespace

SongGrid SongGrid::at (const HostPosition& host, double sampleRate) noexcept
{
    SongGrid grid;

    if (!host.playing || !host.quartersPerMinute || !host.quarterPosition || host.meterNumerator <= 0 ||
        host.meterDenominator <= 0 || host.meterNumerator > largestMeterPart ||
        host.meterDenominator > largestMeterPart || !(sampleRate > 0.0) || !usable (sampleRate))
        return grid;

    const auto tempo = *host.quartersPerMinute;
    const auto position = *host.quarterPosition;

    if (!(tempo >= slowestTempo && tempo <= fastestTempo) || !withinSong (position))
        return grid;

    const auto beatLength = 4.0 / host.meterDenominator;
    const auto barLength = beatLength * host.meterNumerator;

    // The bar's start as the host gives it, else from the bar count, else counted in whole bars
    // from the song's start; then moved by whole bars until it holds the position, as a host's
    // own figures may lag.
    auto barStart = std::floor (position / barLength) * barLength;

    if (host.barStartQuarter && withinSong (*host.barStartQuarter))
        barStart = *host.barStartQuarter;
    else if (host.bar && withinSong (static_cast<double> (*host.bar) * barLength))
        barStart = static_cast<double> (*host.bar) * barLength;

    barStart += std::floor ((position - barStart) / barLength) * barLength;

    // A bar of more samples than a double counts exactly (some 3,000 years at 48 kHz) is none.
    const auto quarterInSamples = 60.0 * sampleRate / tempo;

    if (!usable (barStart) || !(quarterInSamples * barLength <= 4503599627370496.0))
        return grid;

    grid.position = position;
    grid.barStart = barStart;
    grid.beatLength = beatLength;
    grid.barLength = barLength;
    grid.quarterInSamples = quarterInSamples;
    return grid;
}

double SongGrid::stepInQuarters (GridDivision division) const noexcept
{
    return division == GridDivision::bar ? barLength : beatLength;
}

double SongGrid::stepInSamples (GridDivision division) const noexcept
{
    return stepInQuarters (division) * quarterInSamples;
}

int SongGrid::beatsPerBar() const noexcept
{
    return static_cast<int> (std::lround (barLength / beatLength));
}

double SongGrid::beatInBar (double sample) const noexcept
{
    const auto quarters = position - barStart + sample / quarterInSamples;
    const auto beats = std::fmod (quarters / beatLength, static_cast<double> (beatsPerBar()));
    return beats < 0.0 ? beats + beatsPerBar() : beats;
}

double SongGrid::quarterOfLine (GridDivision division, double index) const noexcept
{
    return barStart + index * stepInQuarters (division);
}

std::int64_t SongGrid::sampleOf (double quarter) const noexcept
{
    const auto time = (quarter - position) * quarterInSamples;
    return static_cast<std::int64_t> (std::ceil (time - sampleTolerance));
}

double SongGrid::quarterAt (std::int64_t sample) const noexcept
{
    return position + static_cast<double> (sample) / quarterInSamples;
}

double SongGrid::lineIndexAtOrAfter (GridDivision division, std::int64_t sample) const noexcept
{
    const auto step = stepInQuarters (division);
    const auto lineSample = [this, division] (double k) { return sampleOf (quarterOfLine (division, k)); };

    // The line counted from the bar's start just before `sample`, then corrected by whole steps
    // for the rounding of that guess.
    auto k = std::floor ((position - barStart + static_cast<double> (sample) / quarterInSamples) / step);

    while (lineSample (k) < sample)
        k += 1.0;

    while (lineSample (k - 1.0) >= sample)
        k -= 1.0;

    return k;
}

std::int64_t SongGrid::lineAtOrAfter (GridDivision division, std::int64_t sample) const noexcept
{
    return nextLine (division, sample).sample;
}

SongGrid::Line SongGrid::nextLine (GridDivision division, std::int64_t sample) const noexcept
{
    const auto quarter = quarterOfLine (division, lineIndexAtOrAfter (division, sample));
    return { sampleOf (quarter), quarter };
}

SongGrid::Line SongGrid::previousLine (GridDivision division, std::int64_t sample) const noexcept
{
    const auto quarter = quarterOfLine (division, lineIndexAtOrAfter (division, sample + 1) - 1.0);
    return { sampleOf (quarter), quarter };
}

std::optional<double> SongGrid::lineQuarterOn (GridDivision division, std::int64_t sample) const noexcept
{
    if (lineAtOrAfter (division, sample) != sample)
        return std::nullopt;

    // The line at or before the sample's exact time, within the tolerance lineAtOrAfter allows.
    const auto step = stepInQuarters (division);
    const auto quarters = position + (static_cast<double> (sample) + sampleTolerance) / quarterInSamples;
    return barStart + std::floor ((quarters - barStart) / step) * step;
}

void SongPosition::prepare (double sampleRate) noexcept
{
    rate = sampleRate;
    last.reset();
    samplesSinceLast = 0;
}

SongGrid SongPosition::beginBlock (const std::optional<HostPosition>& given) noexcept
{
    if (given)
    {
        last = given;
        samplesSinceLast = 0;
    }

    if (!last)
        return {};

    auto now = *last;

    // Counted from the last position, never by adding up rounded lengths.
    if (now.playing && now.quarterPosition && now.quartersPerMinute && samplesSinceLast > 0)
    {
        const auto quarters = static_cast<double> (samplesSinceLast) * *now.quartersPerMinute / (60.0 * rate);
        // The bar's start, or the bar count, still says where a bar started; the grid counts
        // whole bars on from there.
        *now.quarterPosition += quarters;
    }

    return SongGrid::at (now, rate);
}

void SongPosition::endBlock (int numSamples) noexcept
{
    if (last && numSamples > 0)
        samplesSinceLast += numSamples;
}

} // namespace quillmoor
