#pragma once

#include "Operations.h"
#include "timing/SongGrid.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>

namespace quillmoor
{

/** Holds the presses and releases of the operations that keep time with the song (record,
    overdub, multiply and retrig: those the operation list marks) until the next line of the
    grid, and hands each to the engines on that line's sample. They are numbered in operation
    order among themselves.

    A press waits for the first line at or after its sample, unless it comes a little after a
    line (at most the late limit it is given, and after the operation's last edge): then it
    fires at once, as if on that line, and lateness() says how late it came. The same goes for
    a release in Hold mode. A second press of the same operation while the first still waits
    cancels both. In Hold mode a release waits for the next line too,
    and a release that comes before its press has fired fires one grid step after the press, so
    that every press holds for at least one step; a press while a release waits takes the release
    back. In Toggle mode releases change nothing in the engines and pass at once (after their
    press). Without a grid every edge passes on its own sample, and an edge still waiting when
    the grid goes (the transport stops, quantize is turned off) fires at the next block's start.

    A flip that keeps time (reverse) has presses only, in either trigger mode: each waits for the
    first line at or after its sample, as a press does, and a second one while it waits takes
    it back. A choice that keeps time (speed) changes the same way, but a second change while
    one waits waits with it.

    An operation never gets two edges on one sample: the engines must see a press and its release
    on separate samples. Samples count from the current block's first. */
class PressQuantizer final
{
public:
    static constexpr std::size_t numTimed =
        countOperations ([] (std::size_t op) { return operationTable[op].keepsTime; });
    static constexpr int nothingDue = std::numeric_limits<int>::max();

    using Signals = std::array<std::int32_t, numTimed>;

    /** Forgets everything waiting. */
    void reset() noexcept;

    /** At a block's start: its grid, the division presses wait for (none: quantize is off) and
        the trigger mode. */
    void beginBlock (const SongGrid& grid, std::optional<GridDivision> division, bool hold) noexcept;

    /** On `sample` of the block, before its edges: the division and the trigger mode change
        there, as if a block began on it with the same grid. */
    void changeModes (std::optional<GridDivision> division, bool hold, int sample) noexcept;

    /** A latch's edge (+1 press, -1 release) of timed operation `operation` on `sample`, which
        may act as if on a line up to lateLimit samples before it. Returns what the engines get
        for it on that sample: the edge, or 0 while it waits. Call after takeDue for the same
        sample. */
    std::int32_t edge (std::size_t operation, std::int32_t signal, int sample,
                       std::int64_t lateLimit = 0) noexcept;

    /** How many samples after its line the edge the last call of edge() fired came, or 0. */
    std::int64_t lateness() const noexcept { return lastLateness; }

    /** The line a press or release on `sample` would act on as a late one, or nothing. */
    std::optional<SongGrid::Line> lateLine (int sample, std::int64_t lateLimit,
                                            std::int64_t after) const noexcept;

    /** A change of a timed choice (the speed) on `sample`: returns 1 if it takes effect on that
        sample, else 0 while it waits; a second change while one waits waits with it, as the one
        that takes effect is the choice as it then stands. Call after takeDue for the same sample. */
    std::int32_t change (std::size_t operation, int sample) noexcept;

    /** A press of timed flip `operation` on `sample`: returns 1 if it turns the flip over on that
        sample, else 0 while it waits. Call after takeDue for the same sample. */
    std::int32_t flip (std::size_t operation, int sample) noexcept;

    /** The first sample of this block on which something waiting fires, or nothingDue. */
    int nextDue() const noexcept { return firstDue; }

    /** Adds the edges due on `sample` (the one nextDue named) into signals, which must hold 0
        for every operation that fires. */
    void takeDue (int sample, Signals& signals) noexcept;

    /** Whether the operation's press is waiting for the grid. */
    bool pressWaiting (std::size_t operation) const noexcept;

    /** The first sample of this block, or after it, on which a waiting press fires; nothingDue
        when none waits. */
    int firstPressDue() const noexcept;

    /** The grid of this block, and the division presses wait for (none: quantize is off). */
    const SongGrid& songGrid() const noexcept { return grid; }
    std::optional<GridDivision> gridDivision() const noexcept { return division; }

    /** When quantizing: the line of the division presses wait for that falls on `sample`, in
        quarters since the song's start. */
    std::optional<double> lineQuarterOn (int sample) const noexcept
    {
        return quantizing() ? grid.lineQuarterOn (*division, sample) : std::nullopt;
    }

    /** Whether edges wait for a grid in this block: quantize is on and the song plays. */
    bool quantizing() const noexcept { return division.has_value() && grid.exists(); }

    /** After the block: how many samples it had. */
    void endBlock (int numSamples) noexcept;

private:
    enum class State : std::uint8_t
    {
        up,             // released, nothing waits
        pressWaiting,   // held, its press waits
        pressWaitingUp, // released, its press (and then its release) waits
        cancelled,      // held, but this press cancelled a waiting one: its release is dropped
        down,           // held, its press has fired
        releaseWaiting, // released, its release waits
        flipWaiting     // a flip's press waits
    };

    struct Timed
    {
        State state = State::up;
        // Where the waiting edge may fire, in samples of this object's own clock; onGrid: on the
        // first line from there, else on that very sample.
        std::int64_t earliest = 0;
        bool onGrid = false;
        int due = nothingDue;
        std::int64_t lastEdge = std::numeric_limits<std::int64_t>::min();
    };

    /** The waiting edge fires on `sample`: returns it, and waits for the release if it follows. */
    std::int32_t fire (Timed& timed, int sample) noexcept;
    /** Sets the operation's waiting edge and when it fires. */
    void wait (Timed& timed, State state, std::int64_t earliest, bool onGrid) noexcept;
    /** Where the waiting edge fires, on `from` or later. */
    int dueSample (const Timed& timed, int from = 0) const noexcept;
    /** The earliest sample after the operation's last edge, in own-clock samples. */
    std::int64_t firstFree (const Timed& timed, int sample) const noexcept;
    void updateFirstDue() noexcept;

    std::array<Timed, numTimed> timed;
    SongGrid grid;
    std::optional<GridDivision> division;
    bool holdMode = false;
    std::int64_t blockStart = 0;
    int firstDue = nothingDue;
    std::int64_t lastLateness = 0;
};

} // namespace quillmoor
