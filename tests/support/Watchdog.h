#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace testsupport
{
/** Ends the test's process with a failure when the scope it guards has not been left within the
    limit, so that a hang fails the test instead of stalling the run. A hung thread cannot be
    stopped or joined, so the process goes as a whole, before gtest can report: the message on
    stderr and the exit status say what happened. */
class Watchdog final
{
public:
    Watchdog (std::chrono::seconds limit, std::string whatItGuards)
        : what (std::move (whatItGuards)), watcher ([this, limit] { watch (limit); })
    {
    }

    ~Watchdog()
    {
        {
            const std::lock_guard<std::mutex> lock (mutex);
            left = true;
        }

        changed.notify_all();
        watcher.join();
    }

    Watchdog (const Watchdog&) = delete;
    Watchdog& operator= (const Watchdog&) = delete;

private:
    void watch (std::chrono::seconds limit)
    {
        std::unique_lock<std::mutex> lock (mutex);

        if (changed.wait_for (lock, limit, [this] { return left; }))
            return;

        std::fprintf (stderr, "Failure: %s did not return within %lld s: it hangs\n", what.c_str(),
                      static_cast<long long> (limit.count()));
        std::fflush (stderr);
        std::_Exit (3);
    }

    std::string what;
    std::mutex mutex;
    std::condition_variable changed;
    bool left = false;
    std::thread watcher; // last: it starts watching once the rest is made
};
} // namespace testsupport
