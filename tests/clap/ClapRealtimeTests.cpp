// The real-time guard through the CLAP's entry points: the built CLAP's process() allocates,
// frees and locks nothing while a performance of notes, controllers, parameter events inside the
// blocks and a song plays through it.

#include "../support/RealtimeGuard.h"
#include "HostedClap.h"

namespace
{
using hostedClap::Event;
using hostedClap::HostedClap;
using hostedClap::Song;

TEST_F (HostedClap, TheGuardSeesWhatTheClapDoesOnItsThread)
{
    // Not vacuous: saving the state allocates and locks inside the CLAP, and the guard counts it.
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    std::vector<std::uint8_t> state;
    state.reserve (1 << 20);
    realtime::reset();

    {
        const realtime::ScopedGuard guard;
        ASSERT_TRUE (plugin->save (state));
    }

    EXPECT_GT (realtime::counts().allocations, 0);
    EXPECT_GT (realtime::counts().locks, 0);
}

TEST_F (HostedClap, ProcessAllocatesAndLocksNothing)
{
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    const auto quantize = idOf (*plugin, "Quantize");
    constexpr int blockSize = 480;
    ASSERT_TRUE (plugin->activate (hostedClap::sampleRate, 1, blockSize));
    ASSERT_TRUE (plugin->startProcessing());

    // Every operation's note, a bound-to-nothing controller and a tap on one sample, over a
    // song with quantize at the beat; every parameter moved by its events inside the blocks, the
    // operations pressed and released by them, the gains moved in every block; the events of
    // each block are laid out before it runs.
    std::vector<Event> performance;
    const int notes[] = { 60, 60, 61, 61, 62, 62, 63, 64, 65, 66, 66, 67, 60, 60 };

    for (int i = 0; i < static_cast<int> (std::size (notes)); ++i)
    {
        const auto at = 4000 + i * 9000 + (i * 37) % blockSize;
        performance.push_back (Event::noteOn (at, notes[i]));
        performance.push_back (Event::noteOff (at + (i % 3 == 0 ? 0 : 1500), notes[i]));
        performance.push_back (Event::midi (at + 700, 0xb0, 7, static_cast<int> ((i * 19) % 128)));
    }

    const char* operations[] = {
        "Record", "Overdub", "Multiply", "Trigger", "Undo", "Redo", "Mute", "Reset"
    };
    const std::pair<const char*, double> choices[] = { { "Mix Mode", 1.0 },  { "Push Mode", 1.0 },
                                                       { "Quantize", 2.0 },  { "Mix Mode", 0.0 },
                                                       { "Push Mode", 0.0 }, { "Quantize", 1.0 } };
    const auto feedback = idOf (*plugin, "Feedback"), level = idOf (*plugin, "Level");

    for (int block = 1; block * blockSize < 140000; ++block)
    {
        const auto start = block * blockSize;
        performance.push_back (Event::set (start + (block * 53) % blockSize, feedback, (block % 10) / 10.0));
        performance.push_back (
            Event::set (start + (block * 71) % blockSize, level, 0.5 + (block % 5) / 10.0));

        if (block % 7 == 0)
        {
            const auto id =
                idOf (*plugin, operations[static_cast<std::size_t> (block / 7) % std::size (operations)]);
            const auto at = start + (block * 29) % (blockSize - 2);
            performance.push_back (Event::set (at, id, 1.0));
            performance.push_back (Event::set (at + 1 + block % 2 * 400, id, 0.0));
        }

        if (block % 11 == 0)
        {
            const auto& [name, value] = choices[static_cast<std::size_t> (block / 11) % std::size (choices)];
            performance.push_back (
                Event::set (start + (block * 17) % blockSize, idOf (*plugin, name), value));
        }
    }

    std::stable_sort (performance.begin(), performance.end(),
                      [] (const Event& a, const Event& b) { return a.sample < b.sample; });

    const Song song{ 240.0, 4, 4, 0.0 };
    auto input = hostedClap::noise (140000, 5);
    const float* in[] = { nullptr, nullptr };
    float* out[] = { nullptr, nullptr };
    hostedClap::Channels output (2, std::vector<float> (blockSize));
    quillmoor::clapHost::InputEvents events;
    quillmoor::clapHost::OutputEvents changes;
    size_t next = 0;

    // The first block, unguarded, sets quantize: the extensions' wrapper notes its unfinished
    // bypass handling in the first process, by an assertion that allocates.
    events.parameter (0, quantize, cookieOf (*plugin, quantize), 1.0);
    realtime::reset();

    for (int start = 0; start + blockSize <= static_cast<int> (input[0].size()); start += blockSize)
    {
        for (; next < performance.size() && performance[next].sample < start + blockSize; ++next)
        {
            const auto& e = performance[next];
            const auto time = static_cast<std::uint32_t> (e.sample - start);

            if (e.kind == Event::Kind::noteOn)
                events.noteOn (time, 0, static_cast<std::int16_t> (e.b), 0.8);
            else if (e.kind == Event::Kind::noteOff)
                events.noteOff (time, 0, static_cast<std::int16_t> (e.b));
            else if (e.kind == Event::Kind::midi)
                events.midi (time, static_cast<std::uint8_t> (e.a), static_cast<std::uint8_t> (e.b),
                             static_cast<std::uint8_t> (e.c));
            else
                events.parameter (time, e.parameter, cookieOf (*plugin, e.parameter), e.value);
        }

        for (int c = 0; c < 2; ++c)
        {
            in[c] = input[static_cast<size_t> (c)].data() + start;
            out[c] = output[static_cast<size_t> (c)].data();
        }

        const auto transport = song.at (start).toClap();
        changes.clear();

        if (start == 0)
        {
            plugin->process (in, out, blockSize, events, &transport, changes);
        }
        else
        {
            const realtime::ScopedGuard guard;
            ASSERT_EQ (plugin->process (in, out, blockSize, events, &transport, changes),
                       CLAP_PROCESS_CONTINUE);
        }

        events.clear();

        // The host's main loop between blocks, unguarded: the mute note's hand-off, and the
        // parameters taking the host's values.
        plugin->idle();
    }

    const auto counts = realtime::counts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    expectQuiet (*plugin);
}

} // namespace
