/*
 * Checks the two ways a polling wait can end: true once a second thread makes its condition hold,
 * false when the limit passes first.
 */
#include "handoff/Backoff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

TEST (Backoff, AWaitEndsWhenItsConditionHoldsOrAtItsLimit)
{
    using namespace std::chrono_literals;

    std::atomic<bool> done{ false };
    std::thread other (
        [&done]
        {
            std::this_thread::sleep_for (20ms);
            done = true;
        });

    // The limit is far above the 20 ms sleep, so a slow machine still gets true here.
    EXPECT_TRUE (quillmoor::Backoff::waitFor ([&done] { return done.load(); }, 30s));
    other.join();

    // A condition that never holds gives up once the limit is past, not long after.
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE (quillmoor::Backoff::waitFor ([] { return false; }, 50ms));
    const auto waited = std::chrono::steady_clock::now() - start;
    EXPECT_GE (waited, 50ms);
    EXPECT_LT (waited, 2s) << "each step is a millisecond at most";
}
