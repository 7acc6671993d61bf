#pragma once

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

// A loop saved at one rate and reopened at another, as hosts do it: the state given to a
// processor already prepared and then prepared again (as for a bounce), the state before the
// first prepare, or the state after the prepare; in real time and offline. Shared by the tests
// through the processor and through the built formats.
namespace ratechanges
{
enum class Order
{
    restoreThenPrepareAgain,
    restoreThenFirstPrepare,
    prepareThenRestore
};

struct Case
{
    double savedRate;
    double playedRate;
    Order order;
    bool offline;
    std::string name;
};

// A loop saved at 48 kHz played at 44.1 and 96 kHz, one saved at 44.1 kHz played at 48 kHz, in
// every order and mode.
inline std::vector<Case> cases()
{
    const std::pair<Order, const char*> orders[] = {
        { Order::restoreThenPrepareAgain, "restored, then prepared again" },
        { Order::restoreThenFirstPrepare, "restored before the first prepare" },
        { Order::prepareThenRestore, "prepared, then restored" },
    };
    std::vector<Case> all;

    for (const auto played : { 44100.0, 48000.0, 96000.0 })
        for (const auto& [order, orderName] : orders)
            for (const auto offline : { false, true })
            {
                const auto saved = played == 48000.0 ? 44100.0 : 48000.0;
                all.push_back ({ saved, played, order, offline,
                                 std::to_string (static_cast<int> (saved)) + " Hz loop played at " +
                                     std::to_string (static_cast<int> (played)) + " Hz, " + orderName +
                                     (offline ? ", offline" : ", in real time") });
            }

    return all;
}

// The loop the tests record: half a second of a 441 Hz sine at 0.5, 220.5 cycles.
inline constexpr double sineHz = 441.0;

inline float sineAt (std::size_t n, double rate)
{
    return 0.5f *
           static_cast<float> (std::sin (2.0 * 3.14159265358979 * sineHz * static_cast<double> (n) / rate));
}

// How many times the signal rises through 0: 441 a second of the loop, whatever the rate.
inline int risingCrossings (const float* samples, std::size_t count)
{
    int crossings = 0;

    for (std::size_t i = 1; i < count; ++i)
        crossings += samples[i - 1] < 0.0f && samples[i] >= 0.0f ? 1 : 0;

    return crossings;
}
} // namespace ratechanges
