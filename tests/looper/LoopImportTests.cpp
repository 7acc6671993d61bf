/*
 * Checks that a loop from outside can be written into an engine's store a few samples at a time
 * while the engine plays, and that it ends up as a layer undo and redo can step over. Tests build
 * a loop image, hand it to an import with begin, then alternate step with stretches of playing
 * until the import is finished. The result is judged by invariants over the history and regions,
 * by the samples played and by the elements stored. Sample numbers run on through
 * importWhilePlaying but start from 0 in each playSilence call, so event times have to be counted
 * to match.
 */
#include <gtest/gtest.h>

#include <vector>

#include "../fuzz/EngineInvariants.h"
#include "../support/SameEngineState.h"
#include "Scenario.h"
#include "looper/LoopImport.h"

using looper::LayerType;
using looper::LoopImport;
using scenario::Event;
using scenario::Signal;

namespace
{
// The longest loop an engine takes, not its element count: the store holds twice as many, 6000.
constexpr unsigned long store = 3000;
// Differs from the lengths recorded in these tests (200, 400, 900 and 1000), so a length carried
// over from an older layer would show.
constexpr long imported = 700;

// With trigger mode off, one press starts a recording or overdub and the next press stops it,
// which the event pairs rely on. The default fade time of 0 lets played samples be compared
// exactly with the image.
looper::Engine makeEngine (float fadeSeconds = 0.0f)
{
    looper::Engine engine (store, 5);
    scenario::setFadeTimes (engine, fadeSeconds);
    scenario::setTriggerMode (engine, false);
    return engine;
}

/** A loop of `imported` samples, each distinct and unlike anything the engines record. */
looper::LoopImage loopToImport (int channels)
{
    looper::LoopImage image;
    image.channels = channels;
    image.numLayers = 1;
    image.layers[0] = { LayerType::Record, imported };

    // Channel 0 runs from -1000 to -1699 and channel 1 from -2000 to -2699. The ranges stay apart
    // while a loop has at most 1000 samples.
    for (int c = 0; c < channels; ++c)
        for (long k = 0; k < imported; ++k)
            image.samples[static_cast<std::size_t> (c)].push_back (-1000.0f * static_cast<float> (c + 1) -
                                                                   static_cast<float> (k));

    return image;
}

/** Steps the import at the start of every block of `block` samples while the engine plays
    silence, until it is laid down; returns the samples played. */
long importWhilePlaying (LoopImport& import, looper::Engine& engine, const std::vector<Event>& events,
                         long from, long budget, long block = 32)
{
    looper::Engine* engines[] = { &engine };
    std::vector<float> unused;
    long sample = from;

    // The step comes before the block, so the import meets an event inside a block only at the
    // next step. An import that lands at once plays nothing and returns `from`. The cap of 100000
    // samples ends the loop if it never lands; callers then fail on isFinished.
    while (!import.step (engines, 1, budget) && sample < from + 100000)
    {
        scenario::play (
            engine, events, sample, sample + block, [] (long) { return 0.0f; }, unused);
        sample += block;
    }

    return sample;
}

// An event at 0 acts on the first sample returned, however long the engine has already played.
std::vector<float> playSilence (looper::Engine& engine, long count, const std::vector<Event>& events = {})
{
    return scenario::play (engine, events, count, [] (long) { return 0.0f; });
}
} // namespace

TEST (LoopImport, BringsALoopInAsALayerThatUndoTakesBack)
{
    auto engine = makeEngine();
    scenario::play (engine, { { 0, Signal::recordPress }, { 400, Signal::recordPress } }, 500,
                    scenario::rampUntil (400));

    const auto image = loopToImport (1);
    LoopImport import;
    import.begin (image);
    // 700 samples at 64 a step take eleven steps, with ten blocks of 32 played between them, so
    // the import can't be done before sample 500 + 320 = 820.
    const auto end = importWhilePlaying (import, engine, {}, 500, 64);

    // Written 64 samples a block: it took as many blocks.
    EXPECT_GE (end - 500, 32 * (imported / 64));
    ASSERT_TRUE (import.isFinished());
    EXPECT_EQ (quillmoor::checks::historyFault (engine), nullptr);
    EXPECT_EQ (quillmoor::checks::regionFault (engine), nullptr);

    // It plays from its first sample on, round and round.
    const auto played = playSilence (engine, 2 * imported);

    for (long k = 0; k < 2 * imported; ++k)
        ASSERT_EQ (played[static_cast<std::size_t> (k)],
                   image.samples[0][static_cast<std::size_t> (k % imported)])
            << k;

    // Undo brings the recording back where its head is; redo the imported loop.
    const auto& recording = engine.operations[engine.oldest];
    const auto afterUndo = playSilence (engine, 10, { { 0, Signal::undo } });
    // The recording's head runs on while the imported loop is heard. Its loop began at sample 400
    // and the undo comes 1400 samples after `end`: with end = 820 that is 1820 % 400 = 220, where
    // the ramp, counting from 1, holds 221.
    const auto next = (end - 400 + 2 * imported) % 400;
    EXPECT_EQ (afterUndo[0], static_cast<float> (next + 1));
    EXPECT_EQ (engine.current, engine.oldest);
    EXPECT_EQ (recording.type, LayerType::Record);

    playSilence (engine, 1, { { 0, Signal::redo } });
    // `end` is the layer's last element, not one past it, hence the + 1.
    EXPECT_EQ (engine.operations[engine.current].end - engine.operations[engine.current].start + 1, imported);
}

TEST (LoopImport, LandsOnlyOnceAFirstPassIsOverAndStartsAgainWhenTheHistoryMovesFirst)
{
    struct Case
    {
        const char* name;
        std::vector<Event> before; // played before the import begins
        std::vector<Event> during; // while it is under way, counted from its beginning
        LayerType heardBefore;     // the layer an undo after the import brings back
        // Absolute, unlike the times in `during`. An overdub pressed at 650 over a 200 sample loop
        // copies until 850, one pressed at 700 + 64 until 964; 0 sets no real bound.
        long landsAfter;           // the sample before which it may not be laid down
        // With 1000 the whole loop fits in one step. With 64 it needs eleven, so an event at 64
        // comes after three steps, when at most 192 of the 700 samples are written.
        long budget;               // samples written per block of 32
    };

    const std::vector<Case> cases{
        { "into an empty engine", {}, {}, LayerType::None, 0, 1000 },
        { "while a recording goes on",
          { { 0, Signal::recordPress } },
          { { 300, Signal::recordPress } },
          LayerType::Record,
          1000,
          1000 },
        { "while an overdub copies its first pass",
          { { 0, Signal::recordPress }, { 200, Signal::recordPress }, { 650, Signal::overdubPress } },
          {},
          LayerType::Overdub,
          850,
          1000 },
        { "while an overdub goes on after its first pass",
          { { 0, Signal::recordPress }, { 200, Signal::recordPress }, { 250, Signal::overdubPress } },
          { { 10, Signal::overdubPress } },
          LayerType::Overdub,
          0,
          1000 },
        { "an overdub pressed while it writes",
          { { 0, Signal::recordPress }, { 200, Signal::recordPress } },
          { { 64, Signal::overdubPress }, { 300, Signal::overdubPress } },
          LayerType::Overdub,
          964,
          64 },
        { "an undo while it writes",
          { { 0, Signal::recordPress },
            { 200, Signal::recordPress },
            { 300, Signal::overdubPress },
            { 600, Signal::overdubPress } },
          { { 64, Signal::undo } },
          LayerType::Record,
          0,
          64 },
        { "after a reset",
          { { 0, Signal::recordPress }, { 200, Signal::recordPress }, { 300, Signal::reset } },
          {},
          LayerType::None,
          0,
          1000 },
    };

    const auto image = loopToImport (1);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine();
        playSilence (engine, 700, c.before);
        std::vector<Event> during;

        // importWhilePlaying counts on from the 700 samples already played, so a press at 300
        // becomes sample 1000, the earliest point at which the import may land in that case.
        for (const auto& event : c.during)
            during.push_back ({ event.sample + 700, event.signal });

        LoopImport import;
        import.begin (image);
        EXPECT_GE (importWhilePlaying (import, engine, during, 700, c.budget), c.landsAfter);
        ASSERT_TRUE (import.isFinished());
        EXPECT_EQ (quillmoor::checks::historyFault (engine), nullptr);
        EXPECT_EQ (quillmoor::checks::regionFault (engine), nullptr);

        // The imported loop is heard, whole, and nothing else is being laid down.
        const auto played = playSilence (engine, imported);

        for (long k = 0; k < imported; ++k)
            ASSERT_EQ (played[static_cast<std::size_t> (k)], image.samples[0][static_cast<std::size_t> (k)])
                << k;

        const auto& heard = engine.operations[engine.current];
        EXPECT_FALSE (heard.isCapturing() || heard.isOverdubbing());

        playSilence (engine, 1, { { 0, Signal::undo } });
        // An engine undone to nothing has no layer whose type could be read, so `empty` is checked
        // first and counts as None.
        EXPECT_EQ (engine.empty ? LayerType::None : engine.operations[engine.current].type, c.heardBefore);
    }
}

TEST (LoopImport, AStereoLoopGoesToBothEnginesAndAMonoOneToEach)
{
    for (int channels : { 1, 2 })
    {
        auto left = makeEngine();
        auto right = makeEngine();
        const auto image = loopToImport (channels);
        LoopImport import;
        import.begin (image);
        looper::Engine* engines[] = { &left, &right };

        // Both engines play equally far between steps. If one got ahead, their states would differ
        // even for a mono loop and the last check would fail.
        while (!import.step (engines, 2, 100))
            for (auto* engine : engines)
                playSilence (*engine, 50);

        const auto l = playSilence (left, imported);
        const auto r = playSilence (right, imported);
        EXPECT_EQ (l.front(), image.samples[0].front());
        // The index is 0 for a mono loop and 1 for a stereo one, so the right engine starts with
        // -1000 or -2000.
        EXPECT_EQ (r.front(), image.samples[static_cast<std::size_t> (channels - 1)].front());
        EXPECT_EQ (sameState::difference (left, right).empty(), channels == 1);
    }
}

TEST (LoopImport, AFullStoreDropsTheOldestLayersTheNewLoopCovers)
{
    // Four layers of 1000 samples take 4000 of the store's 6000 elements; a loop of 2900 more
    // has to take the oldest layer's room.
    auto engine = makeEngine();
    std::vector<Event> events{ { 0, Signal::recordPress }, { 1000, Signal::recordPress } };

    // Each overdub is switched off after 50 samples, but its copy of the 1000 sample source runs
    // to the end. Presses 1100 apart keep the copies from meeting: 1100 to 2100, 2200 to 3200,
    // 3300 to 4300, all done before the import at 5000.
    for (int i = 0; i < 3; ++i)
    {
        events.push_back ({ 1100 + 1100 * i, Signal::overdubPress });
        events.push_back ({ 1150 + 1100 * i, Signal::overdubPress });
    }

    scenario::play (engine, events, 5000, scenario::ramp);
    // A copy, not a reference, because the check below needs the values from before the import.
    const auto newestBefore = engine.operations[engine.current];

    looper::LoopImage image;
    image.channels = 1;
    image.numLayers = 1;
    image.layers[0] = { LayerType::Record, 2900 };
    // The ramp holds whole numbers, so 0.5 in an older layer would mean the import had written
    // over it.
    image.samples[0].assign (2900, 0.5f);

    LoopImport import;
    import.begin (image);
    importWhilePlaying (import, engine, {}, 5000, 500);
    ASSERT_TRUE (import.isFinished());
    EXPECT_EQ (quillmoor::checks::historyFault (engine), nullptr);

    // The layer heard before is still whole; those whose room was taken are gone.
    playSilence (engine, 1, { { 0, Signal::undo } });
    const auto& previous = engine.operations[engine.current];
    EXPECT_EQ (previous.start, newestBefore.start);
    // The first recording went into slot 0, so another oldest slot means it was dropped. Only 2000
    // elements were free, which leaves 900 to be taken from old layers.
    EXPECT_NE (engine.oldest, 0u);

    // The slots form a ring, so the walk wraps. It stops before `newest`, which after the undo is
    // still the imported loop, kept for redo and full of 0.5.
    for (auto slot = engine.oldest; slot != engine.newest; slot = (slot + 1) % engine.operations.size())
    {
        const auto& layer = engine.operations[slot];

        for (long k = 0; k < scenario::length (layer); ++k)
            ASSERT_NE (scenario::element (engine, layer.start + k), 0.5f) << "slot " << slot;
    }
}

TEST (LoopImport, SpansStayExactAcrossAnImport)
{
    // The bulk path learns what layers hold; an import writes the store between blocks and must
    // leave it knowing nothing it no longer may.
    auto reference = makeEngine (scenario::fadeSeconds);
    auto spans = makeEngine (scenario::fadeSeconds);
    const std::vector<Event> events{ { 0, Signal::recordPress }, { 900, Signal::recordPress } };
    // Repeatable noise between -1 and 1: sample 0 gives -1.0, sample 1 gives (7919 % 2001 - 1000)
    // / 1000 = 0.916.
    const auto x = [] (long i) { return static_cast<float> ((i * 7919) % 2001 - 1000) / 1000.0f; };

    for (auto* engine : { &reference, &spans })
        scenario::play (*engine, events, 3000, x);

    const auto image = loopToImport (1);
    LoopImport one, two;
    one.begin (image);
    two.begin (image);
    looper::Engine* first[] = { &reference };
    looper::Engine* second[] = { &spans };
    std::vector<float> in (256), expected (256), actual (256);

    for (long sample = 3000; sample < 9000; sample += 256)
    {
        // Both imports step ahead of the same sample. Stepping at different samples would make the
        // outputs differ for reasons that have nothing to do with spans.
        one.step (first, 1, 300);
        two.step (second, 1, 300);

        for (std::size_t k = 0; k < in.size(); ++k)
        {
            in[k] = x (sample + static_cast<long> (k));
            expected[k] = reference.process (scenario::dt, in[k]);
        }

        spans.processSpan (scenario::dt, in.data(), actual.data(), 256);

        // Compared as bits, since == would take 0.0 and -0.0 for equal.
        for (std::size_t k = 0; k < in.size(); ++k)
            ASSERT_EQ (sameState::bitsOf (expected[k]), sameState::bitsOf (actual[k]))
                << sample + static_cast<long> (k);
    }

    EXPECT_TRUE (one.isFinished());
    EXPECT_EQ (sameState::difference (reference, spans), "");
}

TEST (LoopImport, ALoopBroughtInWhileTheLoopPlaysBackwardsPlaysBackwardsFromItsLastSample)
{
    auto engine = makeEngine();
    scenario::play (engine, { { 0, Signal::recordPress }, { 400, Signal::recordPress } }, 500,
                    scenario::rampUntil (400));
    // `reverse` is the request and `reversed` the state that follows once samples are processed,
    // so some are played before the import begins.
    engine.reverse = true;
    playSilence (engine, 50);
    ASSERT_TRUE (engine.reversed);

    const auto image = loopToImport (1);
    LoopImport import;
    import.begin (image);
    importWhilePlaying (import, engine, {}, 550, 64);
    ASSERT_TRUE (import.isFinished());

    // Its last sample first, round and round; the store keeps it in its own order.
    const auto played = playSilence (engine, 2 * imported);

    // k = 0 expects index 699, k = 699 index 0, and k = 700 index 699 again.
    for (long k = 0; k < 2 * imported; ++k)
        ASSERT_EQ (played[static_cast<std::size_t> (k)],
                   image.samples[0][static_cast<std::size_t> (imported - 1 - k % imported)])
            << k;

    const auto& layer = engine.operations[engine.current];

    for (long k = 0; k < imported; ++k)
        ASSERT_EQ (scenario::element (engine, layer.start + k),
                   image.samples[0][static_cast<std::size_t> (k)]);

    // Turned forwards again it plays on from where it stands, its first sample.
    engine.reverse = false;
    // The last sample played backwards was index 0, so the next three are indices 1 to 3: -1001,
    // -1002 and -1003.
    const auto forwards = playSilence (engine, 3);
    EXPECT_EQ (forwards, std::vector<float> (image.samples[0].begin() + 1, image.samples[0].begin() + 4));
}
