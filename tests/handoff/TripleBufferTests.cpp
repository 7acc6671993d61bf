/*
 * Tests handing the latest value from a writer to a reader, where values may be skipped but must
 * not be mixed or come back out of order. The first test publishes and reads on one thread, so
 * each expected value is exact. The second runs a writer against a reading main thread, with a
 * frame's number repeated in all its words: one read then shows both whether the frame is whole
 * and where it stands in the order.
 */
#include "handoff/TripleBuffer.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <thread>

namespace
{
using quillmoor::TripleBuffer;

// Larger than any word, so that a read mixing two writes would show as unequal fields.
struct Frame
{
    std::array<std::uint64_t, 16> words{};

    static Frame of (std::uint64_t n)
    {
        Frame f;
        f.words.fill (n);
        return f;
    }

    bool whole() const
    {
        for (auto w : words)
            if (w != words[0])
                return false;

        return true;
    }
};
} // namespace

TEST (TripleBuffer, TheReaderGetsTheLatestValueAndKeepsItUntilANewOneComes)
{
    TripleBuffer<int> buffer (7);

    EXPECT_FALSE (buffer.hasNew());
    EXPECT_EQ (buffer.read(), 7) << "the initial value, before anything is published";

    // Several writes between two reads: only the last is seen, and nothing older comes back.
    for (int round = 0; round < 5; ++round)
    {
        buffer.publish (10 * round + 1);
        buffer.publish (10 * round + 2);
        buffer.publish (10 * round + 3);
        EXPECT_TRUE (buffer.hasNew());
        EXPECT_EQ (buffer.read(), 10 * round + 3);
        EXPECT_FALSE (buffer.hasNew());
        EXPECT_EQ (buffer.read(), 10 * round + 3) << "read again without a write";
    }

    // One write, one read, alternately: every value is seen, each once.
    for (int n = 100; n < 110; ++n)
    {
        buffer.publish (n);
        EXPECT_EQ (buffer.read(), n);
    }
}

TEST (TripleBuffer, AReaderOnAnotherThreadSeesWholeValuesInTheOrderTheyCame)
{
    TripleBuffer<Frame> buffer (Frame::of (0));
    constexpr std::uint64_t last = 300000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (20);
    std::atomic<bool> writing{ true };

    std::thread writer (
        [&]
        {
            for (std::uint64_t n = 1; n <= last && std::chrono::steady_clock::now() < deadline; ++n)
                buffer.publish (Frame::of (n));

            // Cleared only after the last publish, so a reader that sees false knows nothing more
            // will come.
            writing = false;
        });

    std::uint64_t seen = 0, reads = 0;
    auto whole = true, inOrder = true;

    while (seen < last && std::chrono::steady_clock::now() < deadline)
    {
        const auto frame = buffer.read();
        whole = whole && frame.whole();
        // Equal is allowed, since reading again before the next publish returns the same frame;
        // gaps are fine too.
        inOrder = inOrder && frame.words[0] >= seen;
        seen = frame.words[0];
        ++reads;

        // The order of the two checks matters: with hasNew first, the last frame could be
        // published and writing cleared between them, and the loop would end without reading it.
        if (!writing && !buffer.hasNew())
            break;
    }

    writer.join();
    EXPECT_TRUE (whole) << "a read mixed two writes";
    EXPECT_TRUE (inOrder) << "an older value came back after a newer one";
    EXPECT_EQ (seen, last) << "the last value written was not seen (or the run passed its deadline)";
    EXPECT_GT (reads, 1u);
}
