#include "callback/InputHistory.h"

#include <gtest/gtest.h>

#include <vector>

using quillmoor::InputHistory;

namespace
{
// Sample n of channel c.
float valueOf (std::int64_t n, int c)
{
    return static_cast<float> (n) + (c == 0 ? 0.25f : 0.5f);
}

void writeBlock (InputHistory& history, std::int64_t first, int count, int channels = 2)
{
    std::vector<std::vector<float>> block (2, std::vector<float> (static_cast<std::size_t> (count)));

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < count; ++k)
            block[static_cast<std::size_t> (c)][static_cast<std::size_t> (k)] = valueOf (first + k, c);

    const float* input[] = { block[0].data(), block[1].data() };
    history.write (input, channels, count);
}
} // namespace

TEST (InputHistory, HoldsTheLatestSamplesRoundItsStoreAndHandsThemOutInOnePiece)
{
    InputHistory history (1000, 300);

    for (std::int64_t first = 0; first < 5000; first += 77)
        writeBlock (history, first, 77);

    EXPECT_EQ (history.end(), 5005);
    EXPECT_EQ (history.blockStart(), 4928);
    EXPECT_EQ (history.oldest(), 4005);

    std::vector<float> copied (1000);
    history.copy (1, history.oldest(), 1000, copied.data());

    for (std::int64_t k = 0; k < 1000; ++k)
        ASSERT_EQ (copied[static_cast<std::size_t> (k)], valueOf (4005 + k, 1)) << k;

    // Before any sample, whether or not the pieces wrap round the store's end (at 5000).
    for (const std::int64_t sample : { std::int64_t{ 4400 }, std::int64_t{ 5004 }, std::int64_t{ 5001 } })
        for (int c = 0; c < 2; ++c)
        {
            const auto* samples = history.before (c, sample, 300);

            for (int k = 0; k < 300; ++k)
                ASSERT_EQ (samples[k], valueOf (sample - 300 + k, c)) << "before " << sample << ", " << k;
        }

    EXPECT_EQ (history.level (4500), valueOf (4500, 1));
}

TEST (InputHistory, AMonoInputFillsBothChannelsAndABlockLongerThanTheStoreLeavesItsLatest)
{
    InputHistory history (100, 10);
    writeBlock (history, 0, 250, 1);

    EXPECT_EQ (history.end(), 250);
    EXPECT_EQ (history.oldest(), 150);

    for (int c = 0; c < 2; ++c)
    {
        std::vector<float> copied (100);
        history.copy (c, 150, 100, copied.data());

        for (std::int64_t k = 0; k < 100; ++k)
            ASSERT_EQ (copied[static_cast<std::size_t> (k)], valueOf (150 + k, 0)) << c << ", " << k;
    }

    history.reset();
    EXPECT_EQ (history.end(), 0);
    EXPECT_EQ (history.oldest(), 0);
}
