/*
 * Delays each timed operation's press or release until a grid line, with one small state machine
 * per operation. New edges enter through edge(), flip() or change(), which either fire at once or
 * leave a waiting state with a due sample; takeDue() fires that later through the same fire().
 * Waiting positions are kept on a clock that runs on across blocks, blockStart plus the sample,
 * while due samples count from the current block's start. Each block therefore needs beginBlock()
 * to work the due samples out again, and endBlock() to advance the clock.
 */
#include "timing/PressQuantizer.h"

#include <algorithm>
#include <cmath>

namespace quillmoor
{

// The clock runs on, but each lastEdge returns to the lowest value, so no earlier edge holds up a
// new one. A latch still held now counts as up, and its release passes through edge() at once.
void PressQuantizer::reset() noexcept
{
    timed = {};
    firstDue = nothingDue;
}

void PressQuantizer::beginBlock (const SongGrid& blockGrid, std::optional<GridDivision> blockDivision,
                                 bool hold) noexcept
{
    // The grid comes afresh from the host on every block: a jump or a cycle moves every line,
    // and whatever waits fires on the first line of the new position.
    grid = blockGrid;
    changeModes (blockDivision, hold, 0);
}

void PressQuantizer::changeModes (std::optional<GridDivision> newDivision, bool hold, int sample) noexcept
{
    division = newDivision;
    holdMode = hold;

    // The other states have nothing due and must keep it so. An edge whose earliest sample has
    // passed lands on `sample` itself when the grid is gone.
    for (auto& t : timed)
        if (t.state == State::pressWaiting || t.state == State::pressWaitingUp ||
            t.state == State::releaseWaiting || t.state == State::flipWaiting)
            t.due = dueSample (t, sample);

    updateFirstDue();
}

std::optional<SongGrid::Line> PressQuantizer::lateLine (int sample, std::int64_t lateLimit,
                                                        std::int64_t after) const noexcept
{
    if (!quantizing() || lateLimit <= 0)
        return std::nullopt;

    const auto line = grid.previousLine (*division, sample);
    const auto late = sample - line.sample;

    // An edge exactly on a line is left to the ordinary wait. The test against `after` keeps one
    // line from serving two edges: with a line on 0 and a press fired late on 300, a Hold release
    // on 500 waits for the next line.
    if (late <= 0 || late > lateLimit || blockStart + line.sample <= after)
        return std::nullopt;

    return line;
}

std::int32_t PressQuantizer::edge (std::size_t operation, std::int32_t signal, int sample,
                                   std::int64_t lateLimit) noexcept
{
    auto& t = timed[operation];
    lastLateness = 0;

    // A little after a line it fires at once, as if it had come on the line.
    const auto act = [&] (State state, bool onGrid) -> std::int32_t
    {
        if (onGrid)
            if (const auto line = lateLine (sample, lateLimit, t.lastEdge))
            {
                t.state = state;
                lastLateness = sample - line->sample;
                return fire (t, sample);
            }

        wait (t, state, firstFree (t, sample), onGrid);
        // Off the grid this fires now, unless the operation already had an edge on this sample;
        // then it waits one sample.
        return t.due == sample ? fire (t, sample) : 0;
    };

    if (signal > 0)
    {
        switch (t.state)
        {
            case State::up:
                return act (State::pressWaiting, quantizing());

            case State::pressWaitingUp: // a second press before the line: neither fires
                t.state = State::cancelled;
                t.due = nothingDue;
                updateFirstDue();
                return 0;

            case State::releaseWaiting: // pressed again before the release fired: still held
                t.state = State::down;
                t.due = nothingDue;
                updateFirstDue();
                return 0;

            case State::pressWaiting:
            case State::cancelled:
            case State::down:
            case State::flipWaiting:
                return 0;
        }
    }

    if (signal < 0)
    {
        switch (t.state)
        {
            case State::pressWaiting:
                // The press keeps its due sample; the new state tells fire() to queue the release
                // after it.
                t.state = State::pressWaitingUp;
                return 0;

            case State::cancelled:
                t.state = State::up;
                return 0;

            case State::down:
                return act (State::releaseWaiting, quantizing() && holdMode);

            case State::up: // a release of a press made before anything was heard: it passes
                return firstFree (t, sample) == blockStart + sample ? signal : 0;

            case State::pressWaitingUp:
            case State::releaseWaiting:
            case State::flipWaiting:
                return 0;
        }
    }

    return 0;
}

std::int32_t PressQuantizer::flip (std::size_t operation, int sample) noexcept
{
    auto& t = timed[operation];
    lastLateness = 0;

    // A second press before the line: neither turns it over.
    if (t.state == State::flipWaiting)
    {
        t.state = State::up;
        t.due = nothingDue;
        updateFirstDue();
        return 0;
    }

    wait (t, State::flipWaiting, firstFree (t, sample), quantizing());
    return t.due == sample ? fire (t, sample) : 0;
}

std::int32_t PressQuantizer::change (std::size_t operation, int sample) noexcept
{
    auto& t = timed[operation];
    lastLateness = 0;

    if (t.state == State::flipWaiting)
        return 0;

    wait (t, State::flipWaiting, firstFree (t, sample), quantizing());
    return t.due == sample ? fire (t, sample) : 0;
}

void PressQuantizer::takeDue (int sample, Signals& signals) noexcept
{
    // Firing a press may queue its release, but at least one sample later, so no operation fires
    // twice here.
    for (size_t op = 0; op < numTimed; ++op)
        if (timed[op].due == sample)
            signals[op] = fire (timed[op], sample);
}

bool PressQuantizer::pressWaiting (std::size_t operation) const noexcept
{
    const auto state = timed[operation].state;
    return state == State::pressWaiting || state == State::pressWaitingUp || state == State::flipWaiting;
}

// Waiting releases are left out, so this can be later than nextDue().
int PressQuantizer::firstPressDue() const noexcept
{
    auto first = nothingDue;

    for (std::size_t op = 0; op < numTimed; ++op)
        if (pressWaiting (op))
            first = std::min (first, timed[op].due);

    return first;
}

void PressQuantizer::endBlock (int numSamples) noexcept
{
    // A negative count must not turn the clock back, or lastEdge would lie ahead of new edges.
    blockStart += std::max (0, numSamples);
}

std::int32_t PressQuantizer::fire (Timed& t, int sample) noexcept
{
    const auto now = blockStart + sample;
    t.lastEdge = now;
    // Cleared before the switch, because wait() may set a new due sample there.
    t.due = nothingDue;

    switch (t.state)
    {
        case State::pressWaiting:
            t.state = State::down;
            updateFirstDue();
            return 1;

        // With a step of 24000 samples and a press fired on the line at 1000, the release looks
        // from 13000 on and takes the line at 25000. Looking from a full step, rounded up, could
        // overshoot that line.
        case State::pressWaitingUp:
            // The release came before the press fired: in Hold mode the press holds for one grid
            // step; the half step only keeps the press's own line from counting again.
            if (quantizing() && holdMode)
                wait (t, State::releaseWaiting,
                      now + static_cast<std::int64_t> (std::ceil (grid.stepInSamples (*division) / 2.0)),
                      true);
            else
                wait (t, State::releaseWaiting, now + 1, false);

            return 1;

        case State::releaseWaiting:
            t.state = State::up;
            updateFirstDue();
            return -1;

        case State::flipWaiting:
            t.state = State::up;
            updateFirstDue();
            return 1;

        case State::up:
        case State::cancelled:
        case State::down:
            break;
    }

    updateFirstDue();
    return 0;
}

void PressQuantizer::wait (Timed& t, State state, std::int64_t earliest, bool onGrid) noexcept
{
    t.state = state;
    t.earliest = earliest;
    t.onGrid = onGrid;
    t.due = dueSample (t);
    updateFirstDue();
}

int PressQuantizer::dueSample (const Timed& t, int from) const noexcept
{
    // An edge left from an earlier block gives a negative offset: earliest 47900 with blockStart
    // 48000 is -100, raised to `from`.
    auto sample = std::max<std::int64_t> (from, t.earliest - blockStart);

    if (t.onGrid && quantizing())
        sample = grid.lineAtOrAfter (*division, sample);

    // A line too far off for an int counts as nothing due, but the state still waits and the next
    // block looks again.
    return sample >= nothingDue ? nothingDue : static_cast<int> (sample);
}

std::int64_t PressQuantizer::firstFree (const Timed& t, int sample) const noexcept
{
    const auto now = blockStart + sample;
    // With the last edge on 1000, a new one on 1000 may fire from 1001.
    return t.lastEdge >= now ? t.lastEdge + 1 : now;
}

// Scans all operations afresh, since an edge that fired or was cancelled can move the minimum
// later.
void PressQuantizer::updateFirstDue() noexcept
{
    firstDue = nothingDue;

    for (const auto& t : timed)
        firstDue = std::min (firstDue, t.due);
}

} // namespace quillmoor
