#pragma once

#include <cstdint>
#include <optional>

namespace quillmoor
{

/** The lines a press may wait for: every beat of the meter, or every bar. */
enum class GridDivision
{
    beat,
    bar
};

/** What a host's play head says at a block's first sample, in plain numbers. Positions and tempo
    count quarter notes, as VST3 and AU do. */
struct HostPosition
{
    bool playing = false;
    std::optional<double> quartersPerMinute;
    std::optional<double> quarterPosition; // since the song's start
    std::optional<double> barStartQuarter; // where the bar that holds quarterPosition starts
    std::optional<std::int64_t> bar;       // bars since the song's start, the first being 0
    int meterNumerator = 0;                // 0: no meter given
    int meterDenominator = 0;
};

/** The beat and bar lines of one block, worked out afresh from the host's position at the
    block's first sample, so that they never drift from the song. Sample numbers count from the
    block's first sample; a line falls on the first sample at or after its exact time. */
class SongGrid final
{
public:
    /** No grid: the transport is stopped, or the host gives no tempo, meter or position. */
    SongGrid() = default;

    static SongGrid at (const HostPosition& position, double sampleRate) noexcept;

    bool exists() const noexcept { return quarterInSamples > 0.0; }

    /** The sample of the first line of `division` that falls on `sample` or later. Only for a
        grid that exists. */
    std::int64_t lineAtOrAfter (GridDivision division, std::int64_t sample) const noexcept;

    /** A line: the sample it falls on and its exact time in quarter notes from the song's start. */
    struct Line
    {
        std::int64_t sample;
        double quarter;
    };

    /** The first line of `division` that falls on `sample` or later, and the last that falls on
        `sample` or earlier (before the block's start, too). Only for a grid that exists. */
    Line nextLine (GridDivision division, std::int64_t sample) const noexcept;
    Line previousLine (GridDivision division, std::int64_t sample) const noexcept;

    /** The sample a time of the song falls on, as a line does (the first sample at or after it);
        before the block's start it is negative. */
    std::int64_t sampleOf (double quarter) const noexcept;

    /** The song's time at a sample, in quarter notes. */
    double quarterAt (std::int64_t sample) const noexcept;

    /** The distance between two lines of `division`, in samples, and in quarter notes. */
    double stepInSamples (GridDivision division) const noexcept;
    double stepInQuarters (GridDivision division) const noexcept;

    double samplesPerQuarter() const noexcept { return quarterInSamples; }

    /** The meter as quarter notes: a beat's, and a bar's. */
    double beatQuarters() const noexcept { return beatLength; }
    double barQuarters() const noexcept { return barLength; }

    /** The beats of the meter in a bar. Only for a grid that exists. */
    int beatsPerBar() const noexcept;

    /** Where in its bar the song is on `sample`, in beats from the bar's start: 0 up to
        beatsPerBar. The sample may lie before the block or after it. Only for a grid that
        exists. */
    double beatInBar (double sample) const noexcept;

    /** When a line of `division` falls on `sample`: where it lies in the song, in quarters since
        the song's start. Only for a grid that exists. */
    std::optional<double> lineQuarterOn (GridDivision division, std::int64_t sample) const noexcept;

private:
    /** The index, counted in steps from the bar's start, of the first line at or after `sample`. */
    double lineIndexAtOrAfter (GridDivision division, std::int64_t sample) const noexcept;
    double quarterOfLine (GridDivision division, double index) const noexcept;

    double position = 0.0; // quarters at the block's first sample
    double barStart = 0.0; // quarters; a bar line, at or before position
    double beatLength = 0.0;
    double barLength = 0.0;
    double quarterInSamples = 0.0;
};

/** The host's position block by block, kept between the positions a host sends.

    JUCE's LV2 client fills its play head only in a block in which the host sent a time:Position,
    and hosts such as Ardour send one only when the transport starts, stops or jumps, or the tempo
    changes. Between two positions the song goes on from the last one by the samples counted
    since, so the grid stays where the host's is. */
class SongPosition final
{
public:
    /** Forgets every position; the next block's grid comes only from a position it is given. */
    void prepare (double sampleRate) noexcept;

    /** At a block's start: the play head's position if it gave one for this block, else nothing.
        Returns the block's grid. */
    SongGrid beginBlock (const std::optional<HostPosition>& given) noexcept;

    /** After the block: how many samples it had. */
    void endBlock (int numSamples) noexcept;

    /** Whether the host's last position said its transport is stopped. */
    bool stopped() const noexcept { return last.has_value() && !last->playing; }

private:
    double rate = 0.0;
    std::optional<HostPosition> last;
    std::int64_t samplesSinceLast = 0;
};

} // namespace quillmoor
