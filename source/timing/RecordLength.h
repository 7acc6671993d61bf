#pragma once

#include <cstdint>

namespace quillmoor
{

/** A "Record Length" in the song's units: a number of beats or of bars, or none ("Free"). A beat
    is the meter's beat (a quarter in 4/4, an eighth in 6/8), a bar that many beats. */
struct RecordLength
{
    int units = 0; // 0: "Free"
    bool bars = false;

    /** The parameter's choice (its item's index) as a length. */
    static RecordLength ofChoice (int choice) noexcept;

    bool isFree() const noexcept { return units <= 0; }

    /** One unit in quarter notes, in a meter of numerator beats of 1/denominator notes. */
    double unitQuarters (int numerator, int denominator) const noexcept;

    /** The longest whole number of units, up to this length's, whose length in samples fits in a
        loop of longestLoop samples at samplesPerQuarter: a recording between two lines that far
        apart never meets the store's end. 0 when not even one does. */
    int unitsThatFit (int numerator, int denominator, double samplesPerQuarter,
                      std::int64_t longestLoop) const noexcept;
};

} // namespace quillmoor
