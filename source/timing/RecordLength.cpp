#include "timing/RecordLength.h"

#include <cmath>

namespace quillmoor
{

RecordLength RecordLength::ofChoice (int choice) noexcept
{
    // "Free", "1 Beat", "2 Beats", "1 Bar", "2 Bars", "4 Bars", "8 Bars", "16 Bars".
    switch (choice)
    {
        case 1:
            return { 1, false };
        case 2:
            return { 2, false };
        case 3:
            return { 1, true };
        case 4:
            return { 2, true };
        case 5:
            return { 4, true };
        case 6:
            return { 8, true };
        case 7:
            return { 16, true };
        default:
            return {};
    }
}

double RecordLength::unitQuarters (int numerator, int denominator) const noexcept
{
    if (numerator <= 0 || denominator <= 0)
        return 0.0;

    const auto beat = 4.0 / denominator;
    return bars ? beat * numerator : beat;
}

int RecordLength::unitsThatFit (int numerator, int denominator, double samplesPerQuarter,
                                std::int64_t longestLoop) const noexcept
{
    const auto unit = unitQuarters (numerator, denominator) * samplesPerQuarter;

    if (isFree() || !(unit > 0.0) || !std::isfinite (unit))
        return 0;

    // Two lines this many samples apart fall on samples at most this far apart, rounded up.
    const auto fitting = std::floor (static_cast<double> (longestLoop) / unit);
    return fitting >= units ? units : static_cast<int> (fitting);
}

} // namespace quillmoor
