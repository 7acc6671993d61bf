#include "handoff/SpscQueue.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>

namespace
{
using quillmoor::SpscQueue;
} // namespace

TEST (SpscQueue, KeepsTheOrderAndRefusesWhatDoesNotFit)
{
    SpscQueue<int, 4> queue;
    int item = -1;

    EXPECT_FALSE (queue.hasWaiting());
    EXPECT_FALSE (queue.pop (item));
    EXPECT_EQ (queue.room(), 4u);

    // Round the ring more than once, so that the counts wrap past its end.
    for (int round = 0; round < 3; ++round)
    {
        for (int k = 0; k < 4; ++k)
            EXPECT_TRUE (queue.push (10 * round + k));

        EXPECT_EQ (queue.room(), 0u);
        EXPECT_FALSE (queue.push (99)) << "a full queue takes nothing";

        for (int k = 0; k < 4; ++k)
        {
            ASSERT_TRUE (queue.hasWaiting());
            ASSERT_TRUE (queue.pop (item));
            EXPECT_EQ (item, 10 * round + k);
        }

        EXPECT_FALSE (queue.pop (item));
        EXPECT_EQ (queue.room(), 4u);
    }
}

TEST (SpscQueue, TwoThreadsPassEveryItemInOrder)
{
    struct Item
    {
        std::uint32_t sequence;
        std::uint32_t check; // written before the push: the consumer must see it
    };

    constexpr std::uint32_t count = 200000;
    SpscQueue<Item, 64> queue;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    std::thread producer (
        [&]
        {
            // A full queue gives the consumer the core: with fewer cores than spinning threads,
            // spinning on would hold each hand-over of 64 items up for a time slice.
            for (std::uint32_t s = 0; s < count && std::chrono::steady_clock::now() < deadline;)
                if (queue.push ({ s, s * 2654435761u }))
                    ++s;
                else
                    std::this_thread::yield();
        });

    std::uint32_t expected = 0;
    auto inOrder = true;

    while (expected < count && std::chrono::steady_clock::now() < deadline)
    {
        Item item{};

        if (!queue.pop (item))
        {
            std::this_thread::yield();
            continue;
        }

        inOrder = inOrder && item.sequence == expected && item.check == expected * 2654435761u;
        ++expected;
    }

    producer.join();
    EXPECT_EQ (expected, count) << "the queue lost items (or the run passed its deadline)";
    EXPECT_TRUE (inOrder);
}
