#include "handoff/HandOff.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

namespace
{
using quillmoor::HandOff;

// Counts the objects alive, and those freed on a thread that must free none.
struct Counted
{
    static inline std::atomic<int> alive{ 0 };
    static inline std::atomic<int> freedOnAudio{ 0 };
    static inline std::atomic<std::thread::id> audio{};

    explicit Counted (int n) : number (n) { ++alive; }
    ~Counted()
    {
        --alive;
        freedOnAudio += std::this_thread::get_id() == audio.load() ? 1 : 0;
    }

    int number;
    int uses = 0;
};
} // namespace

TEST (HandOff, MovesAnObjectFromOfferedToInUseToGivenBack)
{
    {
        HandOff<Counted> hand;
        EXPECT_FALSE (hand.holdsAny());
        EXPECT_EQ (hand.take(), nullptr);

        EXPECT_EQ (hand.offer (std::make_unique<Counted> (1)), nullptr);
        const auto replaced = hand.offer (std::make_unique<Counted> (2));
        ASSERT_NE (replaced, nullptr) << "an offer not taken yet is handed back when another replaces it";
        EXPECT_EQ (replaced->number, 1);
        EXPECT_TRUE (hand.hasOffer());

        auto* used = hand.take();
        ASSERT_NE (used, nullptr);
        EXPECT_EQ (used->number, 2);
        EXPECT_EQ (hand.inUse(), used);
        EXPECT_FALSE (hand.hasOffer());
        EXPECT_TRUE (hand.holdsAny());

        // While one is in use, a new offer waits.
        hand.offer (std::make_unique<Counted> (3));
        EXPECT_EQ (hand.take(), nullptr);
        EXPECT_EQ (hand.inUse(), used);

        ASSERT_TRUE (hand.giveBack());
        EXPECT_EQ (hand.inUse(), nullptr);
        ASSERT_EQ (hand.take()->number, 3);

        // The last one given back is not collected yet: the next stays in use.
        EXPECT_FALSE (hand.giveBack());
        EXPECT_EQ (hand.inUse()->number, 3);
        EXPECT_EQ (hand.collect()->number, 2);
        EXPECT_EQ (hand.collect(), nullptr);
        EXPECT_TRUE (hand.giveBack());
        EXPECT_EQ (hand.collect()->number, 3);

        // Withdrawn before it is taken, or reclaimed in use by whoever holds the audio side.
        hand.offer (std::make_unique<Counted> (4));
        EXPECT_EQ (hand.withdraw()->number, 4);
        hand.offer (std::make_unique<Counted> (5));
        hand.take();
        EXPECT_EQ (hand.reclaim()->number, 5);
        EXPECT_FALSE (hand.holdsAny());

        // Whatever it still holds goes with it.
        hand.offer (std::make_unique<Counted> (6));
        hand.take();
        hand.offer (std::make_unique<Counted> (7));
    }

    EXPECT_EQ (Counted::alive.load(), 0);
}

// An offering thread and an audio thread at full speed: every object is used once, in the
// order offered or after a replacing one, and freed exactly once, never on the audio thread.
TEST (HandOff, AnAudioThreadUsesWhatIsOfferedAndFreesNothing)
{
    HandOff<Counted> hand;
    std::atomic<bool> stop{ false };
    std::atomic<int> usedCount{ 0 };
    std::atomic<bool> inOrder{ true };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);

    std::thread audio (
        [&]
        {
            Counted::audio = std::this_thread::get_id();
            auto last = 0;

            while (!stop.load())
            {
                if (auto* object = hand.take())
                {
                    inOrder = inOrder && object->number > last;
                    last = object->number;
                    ++usedCount;
                }

                if (auto* object = hand.inUse(); object != nullptr && ++object->uses >= 3)
                    hand.giveBack();
            }
        });

    constexpr int count = 20000;

    for (int n = 1; n <= count && std::chrono::steady_clock::now() < deadline; ++n)
    {
        hand.offer (std::make_unique<Counted> (n));
        hand.collect();

        if (n % 64 == 0)
            std::this_thread::yield();
    }

    // The last one offered is taken and given back in the end.
    while (hand.holdsAny() && std::chrono::steady_clock::now() < deadline)
        hand.collect();

    stop = true;
    audio.join();

    EXPECT_FALSE (hand.holdsAny()) << "the run passed its deadline";
    EXPECT_GT (usedCount.load(), 0);
    EXPECT_TRUE (inOrder.load());
    EXPECT_EQ (Counted::freedOnAudio.load(), 0);
    EXPECT_EQ (Counted::alive.load(), 0);
}
