/*
 * Tests a value that threads change by compare and replace, first step by step on one thread, then
 * with several threads adding to one total. A replace succeeds only while the value is still the
 * one the caller passes in; when it fails, it writes the current value into the caller's copy, so
 * both tests can retry without another read.
 */
#include "handoff/SharedValue.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <thread>
#include <vector>

namespace
{
struct alignas (4) Pair
{
    std::uint16_t version;
    std::uint16_t count;
};
} // namespace

TEST (SharedValue, AReplaceLandsOnlyOnTheValueItWasDecidedFrom)
{
    quillmoor::SharedValue<Pair> value (Pair{ 0, 0 });
    auto seen = value.read();

    EXPECT_TRUE (value.replace (seen, { 1, 10 }));
    EXPECT_FALSE (value.replace (seen, { 2, 20 })) << "another change came first";
    EXPECT_EQ (seen.version, 1) << "and the caller sees what is there now";
    EXPECT_TRUE (value.replace (seen, { 2, 20 }));

    EXPECT_EQ (value.exchange ({ 3, 30 }).count, 20);
    value.publish ({ 4, 40 });
    EXPECT_EQ (value.read().count, 40);
}

// Threads that each add through replace, deciding from what they read: no change is lost.
TEST (SharedValue, ChangesDecidedFromWhatWasReadAreNeverLost)
{
    quillmoor::SharedValue<std::uint32_t> total (0);
    constexpr int threads = 4, each = 50000;
    std::vector<std::thread> adders;

    for (int t = 0; t < threads; ++t)
        adders.emplace_back (
            [&total]
            {
                // The inner loop needs no body: a failed replace has refreshed seen, so the next
                // try adds one to the current total.
                for (int n = 0; n < each; ++n)
                    for (auto seen = total.read(); !total.replace (seen, seen + 1);)
                    {
                    }
            });

    for (auto& adder : adders)
        adder.join();

    EXPECT_EQ (total.read(), static_cast<std::uint32_t> (threads * each));
}
