/*
 * Hands a flip's value from the audio thread to its parameter through one small record that is
 * swapped as a whole. A block takes its value with blockValue and may post a turned one with
 * postTurns; forward, run by the timer, then sets the parameter and empties the record. Each
 * writer bumps a count in the record, so a swap prepared from an older record fails and is worked
 * out again or given up. A restore holds forward back while it runs.
 */
#include "callback/FlipHandOff.h"

#include "callback/ControlLatches.h"

namespace quillmoor
{
namespace
{
constexpr int timerIntervalMs = 20;

// The sum is an int, so it is cast back to 16 bits: 65,535 + 1 becomes 0.
std::uint16_t plusOne (std::uint16_t count) noexcept
{
    return static_cast<std::uint16_t> (count + 1);
}
} // namespace

FlipHandOff::FlipHandOff (juce::RangedAudioParameter* flipParameter, Turn turnRule, float highest)
    : parameter (flipParameter), turn (turnRule), top (highest)
{
    startTimer (timerIntervalMs);
}

FlipHandOff::~FlipHandOff()
{
    stopTimer();
}

float FlipHandOff::heardFrom (const Post& seen, const std::atomic<float>& parameterValue) const noexcept
{
    if (seen.value >= 0.0f)
        return seen.value;

    const auto value = parameterValue.load();
    return isNonFinite (value) ? lastBlockValue : juce::jlimit (0.0f, top, value);
}

float FlipHandOff::turned (float value, int turns) const noexcept
{
    // Under the default rule three turns from 0 go 1, 0, 1; no turns give the value back.
    for (int t = 0; t < turns; ++t)
        value = turn (value);

    return value;
}

float FlipHandOff::blockValue (const std::atomic<float>& parameterValue) noexcept
{
    seenByBlock = post.read();
    lastBlockValue = heardFrom (seenByBlock, parameterValue);
    return lastBlockValue;
}

void FlipHandOff::postTurns (const std::atomic<float>& parameterValue, int turns) noexcept
{
    auto expected = seenByBlock;
    auto toggled = Post{ expected.restores, plusOne (expected.changes), turned (lastBlockValue, turns) };

    // Fails only for what other threads did since blockValue, a finite number of times.
    while (!post.replace (expected, toggled))
    {
        if (expected.restores != seenByBlock.restores)
            return;

        // The failed replace has put the record now there into expected, so the turns start from
        // what is in use now.
        toggled = { expected.restores, plusOne (expected.changes),
                    turned (heardFrom (expected, parameterValue), turns) };
    }
}

void FlipHandOff::forward()
{
    auto wanted = post.read();

    // A post made while a restore runs is dropped when it ends.
    if (wanted.value < 0.0f || parameter == nullptr || restoresRunning.read() > 0)
        return;

    // Set before the record is emptied: the other way round, a block in between would find no post
    // and hear the parameter's old value.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (wanted.value));

    // A newer toggle posted meanwhile stays pending for the next call.
    post.replace (wanted, { wanted.restores, plusOne (wanted.changes), nothingPosted });
}

std::optional<float> FlipHandOff::posted() const noexcept
{
    const auto seen = post.read();

    if (seen.value < 0.0f)
        return std::nullopt;

    return seen.value;
}

void FlipHandOff::flipFromWindow()
{
    if (parameter == nullptr)
        return;

    auto seen = post.read();
    Post flipped{};

    do
    {
        const auto heard =
            seen.value < 0.0f ? parameter->convertFrom0to1 (parameter->getValue()) : seen.value;
        flipped = { seen.restores, plusOne (seen.changes), 1.0f - acceptedControl (heard, 0.0f) };
    } while (!post.replace (seen, flipped));

    forward();
}

void FlipHandOff::beginRestore() noexcept
{
    // What is heard stays as it is until the restored value takes over.
    for (auto running = restoresRunning.read(); !restoresRunning.replace (running, running + 1);)
    {
    }
}

void FlipHandOff::endRestore() noexcept
{
    // The post is dropped while the running count is still above zero. In the other order forward
    // could run in between and put the toggled value over the restored one.
    for (auto seen = post.read();
         !post.replace (seen, { plusOne (seen.restores), seen.changes, nothingPosted });)
    {
    }

    for (auto running = restoresRunning.read(); !restoresRunning.replace (running, running - 1);)
    {
    }
}

void FlipHandOff::timerCallback()
{
    forward();
}

} // namespace quillmoor
