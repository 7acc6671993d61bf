#pragma once

#include <chrono>
#include <thread>

namespace quillmoor
{

/** The steps in which a thread waits for another's progress: a few yields, then sleeps that
    double from 50 microseconds up to 1 millisecond each, so that a short wait ends quickly and
    a long one costs next to nothing.

    Thread rules: never on the audio thread, which waits for nobody. The waiting thread holds no
    lock that the awaited work takes: no step can end a wait that the waiter itself blocks. */
class Backoff final
{
public:
    /** Waits one step. */
    void pause()
    {
        if (steps < yields)
        {
            ++steps;
            std::this_thread::yield();
            return;
        }

        std::this_thread::sleep_for (sleep);
        sleep = sleep * 2 < longest ? sleep * 2 : longest;
    }

    /** Waits in steps until done() holds, or at most `limit`; returns whether it holds. */
    template <typename Done>
    static bool waitFor (Done&& done, std::chrono::steady_clock::duration limit)
    {
        const auto deadline = std::chrono::steady_clock::now() + limit;

        for (Backoff backoff; !done(); backoff.pause())
            if (std::chrono::steady_clock::now() >= deadline)
                return done();

        return true;
    }

private:
    static constexpr int yields = 8;
    static constexpr std::chrono::microseconds longest{ 1000 };

    int steps = 0;
    std::chrono::microseconds sleep{ 50 };
};

} // namespace quillmoor
