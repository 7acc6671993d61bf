#pragma once

#include "timing/SongGrid.h"

#include <cstdint>

// A song at a steady whole-number tempo from sample 0, as a host plays it: the position a play
// head gives at any sample, and the exact sample of every line, worked out in whole numbers.
struct Song
{
    int rate;
    int beatsPerMinute; // of the meter's beat, as a musician counts
    int numerator;
    int denominator;

    double quartersPerMinute() const { return beatsPerMinute * 4.0 / denominator; }

    // What a host's play head says at `sample`, from its own sample count.
    quillmoor::HostPosition at (std::int64_t sample) const
    {
        quillmoor::HostPosition p;
        p.playing = true;
        p.quartersPerMinute = quartersPerMinute();
        p.quarterPosition = static_cast<double> (sample) * quartersPerMinute() / (60.0 * rate);
        p.meterNumerator = numerator;
        p.meterDenominator = denominator;
        return p;
    }

    // A line of `division` lies every step = num / den samples exactly.
    std::int64_t stepNumerator (quillmoor::GridDivision division) const
    {
        return std::int64_t{ 60 } * rate * (division == quillmoor::GridDivision::bar ? numerator : 1);
    }
    std::int64_t stepDenominator() const { return beatsPerMinute; }

    // The first sample on or after `sample` on which a line falls (the first sample at or after
    // the line's exact time).
    std::int64_t lineAtOrAfter (quillmoor::GridDivision division, std::int64_t sample) const
    {
        const auto p = stepNumerator (division);
        const auto q = stepDenominator();
        // The smallest n with n * p / q > sample - 1.
        const auto below = sample - 1;
        const auto n = below < 0 ? 0 : below * q / p + 1;
        return (n * p + q - 1) / q;
    }
};
