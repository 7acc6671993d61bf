// The built CLAP's parameter events, each acting on its own sample of its block: a press, a tap
// inside one block, a press and its release in two blocks, the gains and the choices moved
// inside a block, as the same moves on a block's first sample sound; the parameters then follow
// the host's values without the host hearing them back, and a flush sets them at once.

#include "HostedClap.h"

#include <chrono>
#include <thread>

namespace
{
using hostedClap::Channels;
using hostedClap::Event;
using hostedClap::expectLoop;
using hostedClap::HostedClap;
using hostedClap::Song;
namespace clapHost = quillmoor::clapHost;

using Ids = std::function<clap_id (const char*)>;

constexpr int L = 9601; // a loop's length, off every block size below

struct ParameterCase
{
    const char* name;
    std::vector<Event> (*performance) (const Ids& id); // what the moves play over
    std::vector<Event> (*moves) (const Ids& id);       // the parameter events, inside blocks
    int inputUntil, length;
    std::optional<Song> song = {};
    bool heardAtOnce = false;         // the output changes on the first move's very sample
    std::optional<int> loopFrom = {}; // the moves record a loop from there
    int loopLength = L;
};

void PrintTo (const ParameterCase& c, std::ostream* stream)
{
    *stream << c.name;
}

std::vector<Event> nothing (const Ids&)
{
    return {};
}

// A loop recorded by notes from 1,003, L long, over silence after it.
std::vector<Event> aLoopByNotes (const Ids&)
{
    return { Event::noteOn (1003, 60), Event::noteOff (1004, 60), Event::noteOn (1003 + L, 60),
             Event::noteOff (1004 + L, 60) };
}

// Record pressed and released by its parameter at `press` and `release`, and again a loop later.
template <int press, int release, bool cookie = true>
std::vector<Event> recordByParameter (const Ids& id)
{
    const auto record = id ("Record");
    const auto set = cookie ? &Event::set : &Event::setWithoutCookie;
    return { set (press, record, 1.0), set (release, record, 0.0), set (press + L, record, 1.0),
             set (release + L, record, 0.0) };
}

const ParameterCase parameterCases[] = {
    { "RecordPressesOnSample392",
      nothing,
      recordByParameter<392, 400>,
      392 + L,
      392 + 4 * L,
      {},
      false,
      392 },
    { "ATapInsideOneBlock", nothing, recordByParameter<392, 393>, 392 + L, 392 + 4 * L, {}, false, 392 },
    { "APressAndItsReleaseInConsecutiveBlocks",
      nothing,
      recordByParameter<500, 515>,
      500 + L,
      500 + 4 * L,
      {},
      false,
      500 },
    // A host that gives no cookies: the parameter is found by its ID.
    { "WithoutCookies", nothing, recordByParameter<392, 400, false>, 392 + L, 392 + 4 * L, {}, false, 392 },
    // Feedback moved while an overdub of silence passes over the loop.
    { "FeedbackMovesMidBlock",
      [] (const Ids& id)
      {
          auto events = aLoopByNotes (id);
          events.push_back (Event::noteOn (1003 + 2 * L + 17, 61));
          events.push_back (Event::noteOff (1003 + 2 * L + 18, 61));
          return events;
      },
      [] (const Ids& id) { return std::vector<Event>{ Event::set (26001, id ("Feedback"), 0.25) }; },
      1003 + L, 1003 + 5 * L },
    { "LevelMovesMidBlock",
      aLoopByNotes,
      [] (const Ids& id)
      {
          return std::vector<Event>{ Event::set (22222, id ("Level"), 0.25),
                                     Event::set (25031, id ("Level"), 1.0) };
      },
      1003 + L,
      1003 + 3 * L,
      {},
      true },
    { "MuteMovesMidBlock",
      aLoopByNotes,
      [] (const Ids& id) { return std::vector<Event>{ Event::set (22222, id ("Mute"), 1.0) }; },
      1003 + L,
      1003 + 3 * L,
      {},
      true },
    // A choice: "Gate" from its sample on, the input playing throughout.
    { "MixModeMovesMidBlock",
      nothing,
      [] (const Ids& id) { return std::vector<Event>{ Event::set (5001, id ("Mix Mode"), 2.0) }; },
      12000,
      12000,
      {},
      true },
    // A choice against a song of bars of 12,000 samples: a press before it acts at once, one
    // after it waits for the bar line at 24,000.
    { "QuantizeMovesMidBlock",
      [] (const Ids&)
      {
          return std::vector<Event>{ Event::noteOn (10003, 60), Event::noteOff (10004, 60),
                                     Event::noteOn (19001, 60), Event::noteOff (19002, 60) };
      },
      [] (const Ids& id) { return std::vector<Event>{ Event::set (10007, id ("Quantize"), 2.0) }; }, 24000,
      24000 + 4 * 13997, Song{ 960.0, 4, 4, 0.0 }, false, 10003, 13997 },
};

class ClapParameterEvents : public HostedClap, public testing::WithParamInterface<ParameterCase>
{
protected:
    Channels render (const Channels& input, bool withMoves, int blockSize)
    {
        auto plugin = make();
        EXPECT_NE (plugin, nullptr);

        if (plugin == nullptr)
            return {};

        const auto& c = GetParam();
        const Ids id = [&] (const char* name) { return idOf (*plugin, name); };
        auto events = c.performance (id);

        if (withMoves)
        {
            const auto moves = c.moves (id);
            events.insert (events.end(), moves.begin(), moves.end());
        }

        std::stable_sort (events.begin(), events.end(),
                          [] (const Event& a, const Event& b) { return a.sample < b.sample; });
        auto output = play (*plugin, input, events, blockSize, c.song);
        expectQuiet (*plugin);
        return output;
    }
};

TEST_P (ClapParameterEvents, ActOnTheirOwnSamplesAsOnABlocksFirstSample)
{
    const auto& c = GetParam();
    const auto input = hostedClap::takeUntil (c.inputUntil, c.length, 17);

    // Blocks of one sample: every event on a block's first sample.
    const auto reference = render (input, true, 1);
    ASSERT_FALSE (reference.empty());

    // Not vacuous: the moves changed what is heard, and not before the first of them.
    const Ids noId = [] (const char*) { return clap_id{ 0 }; };
    const auto from = c.moves (noId).front().sample;
    const auto unmoved = render (input, false, 1);
    std::optional<int> changed;

    for (int n = 0; n < c.length && !changed; ++n)
        for (size_t ch = 0; ch < 2; ++ch)
            if (unmoved[ch][static_cast<size_t> (n)] != reference[ch][static_cast<size_t> (n)])
                changed = n;

    ASSERT_TRUE (changed.has_value());
    EXPECT_GE (*changed, from);

    if (c.heardAtOnce)
    {
        EXPECT_EQ (*changed, from);
    }

    for (const auto blockSize : { 100, 512, 4096 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        const auto output = render (input, true, blockSize);
        ASSERT_FALSE (output.empty());

        for (size_t ch = 0; ch < 2; ++ch)
            ASSERT_EQ (
                hostedClap::firstDifference (
                    output[ch], [&] (int n) { return reference[ch][static_cast<size_t> (n)]; }, 0, c.length),
                -1)
                << "channel " << ch;

        if (c.loopFrom)
            expectLoop (output, input, *c.loopFrom, c.loopLength, 3);
    }
}

INSTANTIATE_TEST_SUITE_P (Moves, ClapParameterEvents, testing::ValuesIn (parameterCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

/** Runs the host's main loop until `done` holds or five seconds pass; the timers the plug-in
    asked for fire when they are due. */
template <typename Done>
bool idleUntil (clapHost::Plugin& plugin, Done&& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);

    while (!done() && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        plugin.idle (true);
    }

    return done();
}

// The parameters take the host's values on the message thread, through the host's timers; the
// host hears nothing of them back, neither from the blocks nor from a flush. A save before the
// timers ran holds what the blocks heard.
TEST_F (HostedClap, TheParametersFollowTheHostsValuesAndTheHostNeverHearsThemBack)
{
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    // Each parameter moved inside a block, away from its default, then moved again.
    struct Moved
    {
        const char* name;
        double first, second;
    };

    const Moved parameters[] = { { "Feedback", 0.5, 0.75 }, { "Level", 0.25, 0.5 },
                                 { "Mute", 1.0, 0.0 },      { "Mix Mode", 2.0, 1.0 },
                                 { "Push Mode", 1.0, 0.0 }, { "Quantize", 1.0, 2.0 },
                                 { "Record", 1.0, 0.0 } };
    const Channels silence (2, std::vector<float> (1024));

    const auto moves = [&] (bool again)
    {
        std::vector<std::pair<clap_id, double>> sent;
        std::vector<Event> events;

        for (const auto& moved : parameters)
        {
            const auto id = idOf (*plugin, moved.name);
            sent.emplace_back (id, again ? moved.second : moved.first);
            events.push_back (
                Event::set (100 + 37 * static_cast<int> (events.size()), id, sent.back().second));
        }

        play (*plugin, silence, events, 1024);
        return sent;
    };

    const auto followed = [&] (const std::vector<std::pair<clap_id, double>>& sent)
    {
        for (const auto& [id, value] : sent)
            if (plugin->value (id) != value)
                return false;

        return true;
    };

    const auto first = moves (false);

    // The audio thread has heard them; their parameters wait for the message thread.
    for (const auto& [id, value] : first)
        EXPECT_NE (plugin->value (id), value) << "parameter " << id;

    ASSERT_TRUE (idleUntil (*plugin, [&] { return followed (first); })) << "the parameters never took them";

    // The blocks after it, and the flushes the plug-in asked for, hand the host no change.
    clapHost::InputEvents none;
    clapHost::OutputEvents output;
    Channels block (2, std::vector<float> (512));
    const float* in[] = { block[0].data(), block[1].data() };
    float* out[] = { block[0].data(), block[1].data() };

    for (int n = 0; n < 4; ++n)
    {
        output.clear();
        plugin->process (in, out, 512, none, nullptr, output);
        EXPECT_TRUE (output.parameterValues().empty()) << "the host heard its own value back";
        plugin->idle (true);
        EXPECT_TRUE (plugin->flushed().parameterValues().empty()) << "the host heard its own value back";
    }

    const auto second = moves (true);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE (plugin->save (state));
    auto restored = make();
    ASSERT_NE (restored, nullptr);
    ASSERT_TRUE (restored->load (state.data(), state.size()));

    for (const auto& [id, value] : second)
        EXPECT_EQ (restored->value (id), value) << "parameter " << id;

    expectQuiet (*plugin);
    expectQuiet (*restored);
}

TEST_F (HostedClap, AFlushSetsTheParametersAtOnceAndTheNextBlockHearsThemFromItsFirstSample)
{
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    const auto mixMode = idOf (*plugin, "Mix Mode");
    const auto input = hostedClap::noise (1024, 5);
    play (*plugin, input, {}, 1024);

    // Between blocks, as a host flushes while processing stopped: "Gate".
    plugin->stopProcessing();
    clapHost::InputEvents events;
    clapHost::OutputEvents output;
    events.parameter (0, mixMode, cookieOf (*plugin, mixMode), 2.0);
    plugin->flush (events, output);
    EXPECT_EQ (plugin->value (mixMode), 2.0);
    ASSERT_TRUE (plugin->startProcessing());

    // The dry input fades from the next block's first sample, and the host hears nothing back.
    auto block = input;
    const float* in[] = { input[0].data(), input[1].data() };
    float* out[] = { block[0].data(), block[1].data() };
    plugin->process (in, out, 1024, {}, nullptr, output);
    EXPECT_TRUE (output.parameterValues().empty()) << "the host heard its own value back";
    EXPECT_NE (block[0][0], input[0][0]);
    EXPECT_EQ (block[0][1000], 0.0f);
    expectQuiet (*plugin);
}

// The wrapper calls no block for a process of no samples: its parameter events come on the next
// block's first sample, as its notes do.
TEST_F (HostedClap, TheParameterEventsOfABlockOfNoSamplesComeOnTheNextBlocksFirstSample)
{
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    const auto mixMode = idOf (*plugin, "Mix Mode");
    const auto input = hostedClap::noise (1024, 6);
    play (*plugin, input, {}, 1024);

    clapHost::InputEvents events;
    clapHost::OutputEvents output;
    auto block = input;
    const float* in[] = { input[0].data(), input[1].data() };
    float* out[] = { block[0].data(), block[1].data() };
    events.parameter (0, mixMode, cookieOf (*plugin, mixMode), 2.0);
    EXPECT_EQ (plugin->process (in, out, 0, events, nullptr, output), CLAP_PROCESS_CONTINUE);

    // "Gate": the dry input fades from the next block's first sample.
    plugin->process (in, out, 1024, {}, nullptr, output);
    EXPECT_NE (block[0][0], input[0][0]);
    EXPECT_EQ (block[0][1000], 0.0f);
    expectQuiet (*plugin);
}

} // namespace
