/*
 * Checks how a recording-length choice becomes a number of beats or bars, how long one such unit
 * is in quarters for a given meter, and how many whole units fit in a store of limited size.
 */
#include "timing/RecordLength.h"

#include <gtest/gtest.h>

using quillmoor::RecordLength;

TEST (RecordLength, EachChoiceIsItsNumberOfBeatsOrBars)
{
    // Indexed by the choice: the number of units, then whether they are bars. Free is 0 units.
    const std::pair<int, bool> expected[] = { { 0, false }, { 1, false }, { 2, false }, { 1, true },
                                              { 2, true },  { 4, true },  { 8, true },  { 16, true } };

    for (int choice = 0; choice < 8; ++choice)
    {
        const auto length = RecordLength::ofChoice (choice);
        EXPECT_EQ (length.units, expected[choice].first) << choice;
        EXPECT_EQ (length.isFree(), choice == 0) << choice;
        EXPECT_EQ (length.bars, expected[choice].second) << choice;
    }

    // A choice outside 0 to 7 falls back to Free.
    EXPECT_TRUE (RecordLength::ofChoice (-1).isFree());
    EXPECT_TRUE (RecordLength::ofChoice (8).isFree());
}

TEST (RecordLength, ABeatIsTheMetersBeatAndABarThatManyOfThem)
{
    // A beat is 4 / denominator quarters and a bar is numerator times that: 7/16 gives 7 x 0.25 =
    // 1.75. These values are exact in binary, so they can be compared for equality.
    const auto beat = RecordLength::ofChoice (1);
    const auto bar = RecordLength::ofChoice (3);
    EXPECT_EQ (beat.unitQuarters (4, 4), 1.0);
    EXPECT_EQ (bar.unitQuarters (4, 4), 4.0);
    EXPECT_EQ (beat.unitQuarters (6, 8), 0.5);
    EXPECT_EQ (bar.unitQuarters (6, 8), 3.0);
    EXPECT_EQ (bar.unitQuarters (3, 4), 3.0);
    EXPECT_EQ (bar.unitQuarters (7, 16), 1.75);
    EXPECT_EQ (bar.unitQuarters (0, 4), 0.0) << "no meter";
}

TEST (RecordLength, TheLongestWholeNumberOfUnitsThatFitsInTheStore)
{
    // Room for 15 bars of 4 x 24,000 samples exactly.
    constexpr std::int64_t store = 1'440'000;

    // The tempo is given per quarter, not per beat of the meter: in 6/8 a bar is 3 quarters, here
    // 144,000 samples, and 10 of them fill the store.
    struct Case
    {
        int choice;
        int numerator, denominator;
        double samplesPerQuarter;
        int expected;
    };

    // The result is also capped at the choice's own count: three beats of 480,000 samples would
    // fit, but choice 2 asks for two.
    const Case cases[] = {
        { 7, 4, 4, 24'000.0, 15 },    // 16 bars at 120 BPM, 48 kHz: 15 fill the store exactly
        { 7, 4, 4, 24'000.0001, 14 }, // a hair longer: 15 do not fit
        { 7, 4, 4, 22'050.0, 16 },    // 44.1 kHz: all 16
        { 6, 4, 4, 48'000.0, 7 },     // 96 kHz: 7 of 8
        { 7, 6, 8, 48'000.0, 10 },    // bars of 6/8 at 60 quarters a minute
        { 3, 4, 4, 480'000.0, 0 },    // a bar of 40 s
        { 2, 4, 4, 480'000.0, 2 },    // but two beats of 10 s
        { 0, 4, 4, 24'000.0, 0 },     // Free
        { 5, 0, 0, 24'000.0, 0 },     // no meter
    };

    for (const auto& c : cases)
        EXPECT_EQ (RecordLength::ofChoice (c.choice).unitsThatFit (c.numerator, c.denominator,
                                                                   c.samplesPerQuarter, store),
                   c.expected)
            << "choice " << c.choice << " at " << c.samplesPerQuarter << " samples a quarter";
}
