/*
 * Keeps the pending mute and its two counts together in one shared post, which each writer swaps
 * in only if the post is still the one it read. A block reads the post and remembers it, and a
 * toggle later in that block is measured against that memory, so blockMute has to run before
 * postToggle. The timer then moves the value into the parameter and empties the post.
 */
#include "callback/MuteNoteHandOff.h"

#include "callback/ControlLatches.h"

namespace quillmoor
{
namespace
{
constexpr int timerIntervalMs = 20;

std::uint16_t plusOne (std::uint16_t count) noexcept
{
    return static_cast<std::uint16_t> (count + 1);
}
} // namespace

MuteNoteHandOff::MuteNoteHandOff (juce::RangedAudioParameter* muteParameter) : parameter (muteParameter)
{
    startTimer (timerIntervalMs);
}

MuteNoteHandOff::~MuteNoteHandOff()
{
    stopTimer();
}

float MuteNoteHandOff::heardFrom (const Post& seen, const std::atomic<float>& parameterValue) const noexcept
{
    return seen.mute < 0.0f ? acceptedControl (parameterValue.load(), lastBlockMute) : seen.mute;
}

float MuteNoteHandOff::blockMute (const std::atomic<float>& parameterValue) noexcept
{
    seenByBlock = post.read();
    lastBlockMute = heardFrom (seenByBlock, parameterValue);
    return lastBlockMute;
}

void MuteNoteHandOff::postToggle (const std::atomic<float>& parameterValue) noexcept
{
    auto expected = seenByBlock;
    // From restores 3, changes 7 and a block mute of 0, this posts 3, 8 and 1.
    auto toggled = Post{ expected.restores, plusOne (expected.changes), turnedOver (lastBlockMute) };

    // Fails only for what other threads did since blockMute, a finite number of times.
    while (!post.replace (expected, toggled))
    {
        if (expected.restores != seenByBlock.restores)
            return;

        toggled = { expected.restores, plusOne (expected.changes),
                    turnedOver (heardFrom (expected, parameterValue)) };
    }
}

void MuteNoteHandOff::forward()
{
    auto wanted = post.read();

    // A post made while a restore runs is dropped when it ends.
    if (wanted.mute < 0.0f || parameter == nullptr || restoresRunning.read() > 0)
        return;

    // The parameter is set before the post is emptied; the other way round, a block in between
    // would find nothing posted and hear the old parameter value.
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (wanted.mute));

    // A newer toggle posted meanwhile stays pending for the next call.
    post.replace (wanted, { wanted.restores, plusOne (wanted.changes), nothingPosted });
}

std::optional<float> MuteNoteHandOff::posted() const noexcept
{
    const auto seen = post.read();

    if (seen.mute < 0.0f)
        return std::nullopt;

    return seen.mute;
}

void MuteNoteHandOff::flipFromWindow()
{
    if (parameter == nullptr)
        return;

    auto seen = post.read();
    Post flipped{};

    do
    {
        const auto heard = seen.mute < 0.0f ? parameter->convertFrom0to1 (parameter->getValue()) : seen.mute;
        // An intermediate mute is mirrored here, 0.3 becoming 0.7, where turnedOver would give 1.
        flipped = { seen.restores, plusOne (seen.changes), 1.0f - acceptedControl (heard, 0.0f) };
    } while (!post.replace (seen, flipped));

    forward();
}

void MuteNoteHandOff::beginRestore() noexcept
{
    // What is heard stays as it is until the restored value takes over.
    for (auto running = restoresRunning.read(); !restoresRunning.replace (running, running + 1);)
    {
    }
}

void MuteNoteHandOff::endRestore() noexcept
{
    // The post is emptied before the running count drops, so forward cannot pass on a toggle from
    // before the restore.
    for (auto seen = post.read();
         !post.replace (seen, { plusOne (seen.restores), seen.changes, nothingPosted });)
    {
    }

    for (auto running = restoresRunning.read(); !restoresRunning.replace (running, running - 1);)
    {
    }
}

void MuteNoteHandOff::timerCallback()
{
    forward();
}

} // namespace quillmoor
