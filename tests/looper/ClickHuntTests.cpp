#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "Clicks.h"

using scenario::Event;
using scenario::Signal;

// Seeded random performances at human speed must be click-free. QUILLMOOR_CLICK_HUNT=<count>
// runs that many performances instead of the default few; a failure prints its seed, and
// QUILLMOOR_CLICK_HUNT_SEED=<seed> replays that one alone.
namespace
{
// The plug-in's longest loop. Ten-second performances keep every layer shorter than a third of
// it: with loops longer than two thirds of the longest loop, a layer laid down while an
// overdub's first pass is still copying can grow over the rest of that copy's source, which
// the store of two longest loops cannot avoid (the long-loop tests cover those lengths).
constexpr long longest = 1440000;
constexpr long length = 480000;  // 10 s
constexpr long minimumGap = 480; // 10 ms between any two operations

struct Rng
{
    std::uint64_t state;

    std::uint32_t next()
    {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<std::uint32_t> (state >> 33);
    }

    long between (long low, long high)
    {
        return low + static_cast<long> (next() % static_cast<std::uint32_t> (high - low + 1));
    }
    double unit() { return static_cast<double> (next()) / 4294967296.0; }
};

struct Performance
{
    bool hold = false;
    double phase = 0.0;
    std::vector<Event> events;
    std::vector<std::pair<long, float>> feedback; // (sample, value), in order
};

Performance makePerformance (std::uint64_t seed)
{
    Rng rng{ seed * 2654435761ull + 1 };
    Performance performance;
    performance.hold = rng.next() % 2 == 1;
    performance.phase = rng.unit() * 6.28;
    performance.feedback.push_back ({ 0, static_cast<float> (0.2 + 0.8 * rng.unit()) });

    for (long sample = rng.between (minimumGap, 4800); sample < length;)
    {
        const auto pick = rng.next() % 130;
        const auto hold = [&] (Signal press, Signal release)
        {
            performance.events.push_back ({ sample, press });

            if (performance.hold)
            {
                sample += rng.between (minimumGap, 48000);
                performance.events.push_back ({ sample, release });
            }
        };

        if (pick < 15)
            hold (Signal::recordPress, Signal::recordRelease);
        else if (pick < 38)
            hold (Signal::overdubPress, Signal::overdubRelease);
        else if (pick < 50)
            hold (Signal::multiplyPress, Signal::multiplyRelease);
        else if (pick < 60)
            performance.events.push_back ({ sample, Signal::retrig });
        else if (pick < 73)
            performance.events.push_back ({ sample, Signal::undo });
        else if (pick < 81)
            performance.events.push_back ({ sample, Signal::redo });
        else if (pick < 84)
            performance.events.push_back ({ sample, Signal::reset });
        else if (pick < 94)
            performance.events.push_back ({ sample, Signal::flip });
        else if (pick < 100)
            performance.feedback.push_back ({ sample, static_cast<float> (0.2 + 0.8 * rng.unit()) });
        else if (pick < 110)
            hold (Signal::replacePress, Signal::replaceRelease);
        else if (pick < 120)
            hold (Signal::substitutePress, Signal::substituteRelease);
        else
            hold (Signal::insertPress, Signal::insertRelease);

        sample += rng.between (minimumGap, 24000);
    }

    return performance;
}

std::vector<float> play (const Performance& performance)
{
    looper::Engine engine (longest, 5);
    scenario::setTriggerMode (engine, performance.hold);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
    const auto input = clicks::sineInput (performance.phase);
    std::vector<float> output;
    long from = 0;

    for (std::size_t i = 0; i < performance.feedback.size(); ++i)
    {
        engine.feedback = performance.feedback[i].second;
        // The last events' fades are heard whole: the detector's window reaches past them.
        const long to = i + 1 < performance.feedback.size() ? performance.feedback[i + 1].first
                                                            : length + 2 * clicks::window;
        scenario::play (engine, performance.events, from, to, input, output);
        from = to;
    }

    return output;
}

std::string describe (const Performance& performance, long around)
{
    static const char* names[] = { "record",
                                   "record release",
                                   "overdub",
                                   "overdub release",
                                   "multiply",
                                   "multiply release",
                                   "undo",
                                   "redo",
                                   "retrig",
                                   "reset",
                                   "flip",
                                   "replace",
                                   "replace release",
                                   "substitute",
                                   "substitute release",
                                   "insert",
                                   "insert release" };
    std::ostringstream text;
    text << (performance.hold ? "hold" : "toggle") << " mode; operations before the click:";

    for (const auto& event : performance.events)
        if (event.sample <= around && event.sample > around - 200000)
            text << " " << names[static_cast<int> (event.signal)] << "@" << event.sample;

    return text.str();
}

void hunt (std::uint64_t seed)
{
    const auto performance = makePerformance (seed);
    const auto click = clicks::firstClick (play (performance));
    EXPECT_EQ (click.sample, -1) << "seed " << seed << ": a step of " << click.step << " at sample "
                                 << click.sample << " (at most " << click.bound << " is smooth); "
                                 << describe (performance, click.sample);
}
} // namespace

TEST (ClickHunt, RandomPerformancesAtHumanSpeedAreClickFree)
{
    if (const char* seed = std::getenv ("QUILLMOOR_CLICK_HUNT_SEED"))
        return hunt (std::strtoull (seed, nullptr, 10));

    long count = 8;

    if (const char* requested = std::getenv ("QUILLMOOR_CLICK_HUNT"))
        count = std::max (1L, std::atol (requested));

    for (long seed = 1; seed <= count; ++seed)
        hunt (static_cast<std::uint64_t> (seed));
}
