#include "callback/InputGuard.h"

#include "callback/ControlLatches.h"

#include <array>
#include <cstddef>

namespace quillmoor
{
namespace
{
// x * 0 is a NaN for an infinity or a NaN and +-0 for any other x, and a sum keeps a NaN: a
// check that costs a multiplication and an addition per sample, in a few independent sums that
// the compiler turns into vector steps.
bool allFinite (const float* samples, int numSamples) noexcept
{
    constexpr int run = 16;
    std::array<float, run> sums{};
    int i = 0;

    for (; i + run <= numSamples; i += run)
        for (int k = 0; k < run; ++k)
            sums[static_cast<std::size_t> (k)] += samples[i + k] * 0.0f;

    auto sum = 0.0f;

    for (; i < numSamples; ++i)
        sum += samples[i] * 0.0f;

    for (auto s : sums)
        sum += s;

    return sum == 0.0f;
}
} // namespace

void zeroNonFinite (float* samples, int numSamples) noexcept
{
    if (allFinite (samples, numSamples))
        return;

    for (int i = 0; i < numSamples; ++i)
        if (isNonFinite (samples[i]))
            samples[i] = 0.0f;
}

} // namespace quillmoor
