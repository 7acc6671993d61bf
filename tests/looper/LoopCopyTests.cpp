#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../fuzz/EngineInvariants.h"
#include "Scenario.h"
#include "looper/LoopCopy.h"
#include "looper/LoopLayout.h"

using looper::LayerType;
using looper::LoopCopy;
using scenario::Event;
using scenario::Signal;

namespace
{
constexpr unsigned long store = 3000; // longest loop; the store holds twice as many

looper::Engine makeEngine (float fadeSeconds = scenario::fadeSeconds)
{
    looper::Engine engine (store, 5);
    scenario::setFadeTimes (engine, fadeSeconds);
    scenario::setTriggerMode (engine, false);
    return engine;
}

looper::LoopImage imageFor (int channels, std::size_t capacity = 2 * store)
{
    looper::LoopImage image;
    image.channels = channels;

    for (int c = 0; c < channels; ++c)
        image.samples[static_cast<std::size_t> (c)].assign (capacity, -7.0f);

    return image;
}

/** The whole copy at once, as when no audio runs. */
looper::LoopImage takeFrozen (looper::Engine& engine, LoopCopy::Scope scope)
{
    auto image = imageFor (1);
    LoopCopy copy;
    copy.begin (scope, image);
    looper::Engine* engines[] = { &engine };
    EXPECT_TRUE (copy.step (engines, 1, scenario::dt, 1, false));
    return image;
}

/** A layer's region as it plays from its retrigger point. */
std::vector<float> fromMusicalStart (const looper::Engine& engine, const looper::Operation& layer)
{
    std::vector<float> samples;
    const auto length = scenario::length (layer);

    for (long k = 0; k < length; ++k)
        samples.push_back (
            scenario::element (engine, layer.start + (layer.retriggerPosition - layer.start + k) % length));

    return samples;
}

std::vector<float> layerOf (const looper::LoopImage& image, std::size_t k)
{
    const auto from = image.samples[0].begin() + image.offsetOf (k);
    return { from, from + image.layers[k].length };
}

float noise (long sample)
{
    return static_cast<float> ((sample * 7919) % 2001 - 1000) / 1000.0f;
}

struct Case
{
    const char* name;
    std::vector<Event> events;
    long length;
    // Expected: the slot heard (-1: nothing), in the loop image; the history's layer count,
    // which of them is heard, and whether nothing was heard.
    int loopSlot;
    std::size_t historyLayers;
    std::size_t historyHeard;
    bool silent;
};

const std::vector<Case> cases{
    { "a closed recording",
      { { 0, Signal::recordPress }, { 1000, Signal::recordPress } },
      1500,
      0,
      1,
      0,
      false },
    { "a recording from empty", { { 0, Signal::recordPress } }, 800, -1, 0, 0, false },
    { "a recording after a loop",
      { { 0, Signal::recordPress }, { 500, Signal::recordPress }, { 900, Signal::recordPress } },
      1400,
      0,
      1,
      0,
      false },
    { "an overdub on its first pass",
      { { 0, Signal::recordPress }, { 1000, Signal::recordPress }, { 1300, Signal::overdubPress } },
      1900,
      0,
      1,
      0,
      false },
    { "an overdub after its first pass",
      { { 0, Signal::recordPress }, { 1000, Signal::recordPress }, { 1300, Signal::overdubPress } },
      2400,
      1,
      2,
      1,
      false },
    { "an overdub ended",
      { { 0, Signal::recordPress },
        { 1000, Signal::recordPress },
        { 1300, Signal::overdubPress },
        { 2500, Signal::overdubPress } },
      2800,
      1,
      2,
      1,
      false },
    { "a multiplication on its way",
      { { 0, Signal::recordPress }, { 600, Signal::recordPress }, { 700, Signal::multiplyPress } },
      1500,
      0,
      1,
      0,
      false },
    { "a multiplication ended",
      { { 0, Signal::recordPress },
        { 600, Signal::recordPress },
        { 700, Signal::multiplyPress },
        { 1700, Signal::multiplyPress } },
      2000,
      1,
      2,
      1,
      false },
    { "an undo",
      { { 0, Signal::recordPress },
        { 600, Signal::recordPress },
        { 700, Signal::overdubPress },
        { 1400, Signal::overdubPress },
        { 1500, Signal::undo } },
      1800,
      0,
      2,
      0,
      false },
    { "a reset",
      { { 0, Signal::recordPress }, { 600, Signal::recordPress }, { 700, Signal::reset } },
      900,
      -1,
      1,
      0,
      true },
    { "an overdub still copying when undone",
      { { 0, Signal::recordPress },
        { 600, Signal::recordPress },
        { 700, Signal::overdubPress },
        { 800, Signal::undo } },
      1000,
      0,
      1,
      0,
      false },
    { "a replacement on its first pass",
      { { 0, Signal::recordPress },
        { 1000, Signal::recordPress },
        { 1300, Signal::replacePress },
        { 1600, Signal::replacePress } },
      1900,
      0,
      1,
      0,
      false },
    { "a replacement after its first pass",
      { { 0, Signal::recordPress },
        { 1000, Signal::recordPress },
        { 1300, Signal::replacePress },
        { 1600, Signal::replacePress } },
      2400,
      1,
      2,
      1,
      false },
    { "a substitution going on past its first pass",
      { { 0, Signal::recordPress }, { 1000, Signal::recordPress }, { 1300, Signal::substitutePress } },
      2400,
      1,
      2,
      1,
      false },
    { "an insertion on its way",
      { { 0, Signal::recordPress }, { 600, Signal::recordPress }, { 700, Signal::insertPress } },
      1000,
      0,
      1,
      0,
      false },
    { "an insertion whose loop is still being copied on",
      { { 0, Signal::recordPress },
        { 600, Signal::recordPress },
        { 700, Signal::insertPress },
        { 900, Signal::insertPress } },
      1200,
      0,
      1,
      0,
      false },
    { "an insertion ended",
      { { 0, Signal::recordPress },
        { 600, Signal::recordPress },
        { 700, Signal::insertPress },
        { 900, Signal::insertPress } },
      1700,
      1,
      2,
      1,
      false },
};

/** Whether image is the whole copy of the engine as it was then, except that a layer still
    changing then may differ in the fade length from where its head was going to write next. */
bool sameButForTheCut (const looper::LoopImage& image, looper::Engine& then, LoopCopy::Scope scope,
                       long fadeSamples, int& cuts)
{
    const auto whole = takeFrozen (then, scope);

    if (whole.numLayers != image.numLayers || whole.heard != image.heard)
        return false;

    for (std::size_t k = 0; k < image.numLayers; ++k)
    {
        const auto copied = layerOf (image, k);
        const auto expected = layerOf (whole, k);

        if (copied.size() != expected.size())
            return false;

        // The slot this layer came from: the frozen copy is its region from its musical start.
        const looper::Operation* source = nullptr;

        for (const auto& layer : then.operations)
            if (layer.type != LayerType::None && fromMusicalStart (then, layer) == expected)
                source = &layer;

        if (source == nullptr)
            return false;

        const auto length = static_cast<long> (expected.size());
        const bool changing = source->type == LayerType::Record
                                  ? source->captureFade.state != looper::Fade::State::Off
                                  : source->captureFade.state != looper::Fade::State::Off ||
                                        source->overdubFade.state != looper::Fade::State::Off ||
                                        source->overdubAtCrossfadeHead;
        // The element the head writing what changes writes next, and the way it goes: a closed
        // recording's capture goes forwards whichever way the loop plays.
        const bool capture =
            source->type == LayerType::Record && source->captureFade.state == looper::Fade::State::Releasing;
        const auto head = capture                          ? source->capturePosition
                          : source->overdubAtCrossfadeHead ? source->crossfadePosition
                                                           : std::int64_t{ source->position };
        const bool backwards =
            !capture && (source->overdubAtCrossfadeHead ? source->crossfadeReversed : source->reversed);
        const auto next = head + (backwards ? -1 : 1);
        const auto cut = ((next - source->retriggerPosition) % length + length) % length;
        long differing = 0;

        for (long i = 0; i < length; ++i)
        {
            if (copied[static_cast<std::size_t> (i)] == expected[static_cast<std::size_t> (i)])
                continue;

            const auto past = backwards ? cut - i : i - cut;

            if (!changing || (past + length) % length >= fadeSamples)
                return false;

            ++differing;
        }

        cuts += differing > 0 ? 1 : 0;
    }

    return true;
}
} // namespace

TEST (LoopCopy, TakesTheNewestCompleteLoopAndTheCompleteHistory)
{
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto engine = makeEngine();
        scenario::play (engine, c.events, c.length, noise);

        const auto loop = takeFrozen (engine, LoopCopy::Scope::loop);

        if (c.loopSlot < 0)
        {
            EXPECT_TRUE (loop.isEmpty());
        }
        else
        {
            ASSERT_EQ (loop.numLayers, 1u);
            const auto& layer = engine.operations[static_cast<std::size_t> (c.loopSlot)];
            EXPECT_EQ (loop.layers[0].type, layer.type);
            EXPECT_EQ (layerOf (loop, 0), fromMusicalStart (engine, layer));
        }

        const auto history = takeFrozen (engine, LoopCopy::Scope::history);
        ASSERT_EQ (history.numLayers, c.historyLayers);
        EXPECT_EQ (history.heard, c.historyHeard);
        EXPECT_EQ (history.silent, c.silent);

        for (std::size_t k = 0; k < history.numLayers; ++k)
            EXPECT_EQ (layerOf (history, k), fromMusicalStart (engine, engine.operations[engine.oldest + k]))
                << "layer " << k;
    }
}

TEST (LoopCopy, AnOverdubLayerIsTakenFromItsSourcesRetriggerPoint)
{
    // The overdub starts in the middle of the loop, so its region begins there; its musical
    // start is where the source's is.
    auto engine = makeEngine (0.0f);
    scenario::play (
        engine, { { 0, Signal::recordPress }, { 400, Signal::recordPress }, { 650, Signal::overdubPress } },
        1200, scenario::rampUntil (400));
    const auto& overdub = engine.operations[1];
    ASSERT_EQ (overdub.type, LayerType::Overdub);
    ASSERT_NE (overdub.retriggerPosition, overdub.start);

    const auto image = takeFrozen (engine, LoopCopy::Scope::loop);
    ASSERT_EQ (image.numLayers, 1u);
    // With instant fades and feedback 1 the overdub's content is the recording's, from its start.
    EXPECT_EQ (layerOf (image, 0), fromMusicalStart (engine, engine.operations[0]));
    EXPECT_EQ (layerOf (image, 0).front(), 1.0f);
}

TEST (LoopCopy, AHistoryLaidOutPlaysAsTheOriginalAfterARetriggerThroughUndoAndRedo)
{
    auto original = makeEngine (0.0f);
    const std::vector<Event> events{ { 0, Signal::recordPress },      { 700, Signal::recordPress },
                                     { 800, Signal::overdubPress },   { 1700, Signal::overdubPress },
                                     { 1800, Signal::multiplyPress }, { 3300, Signal::multiplyPress },
                                     { 3400, Signal::undo } };
    scenario::play (original, events, 3500, noise);

    auto image = takeFrozen (original, LoopCopy::Scope::history);
    ASSERT_EQ (image.numLayers, 3u);
    ASSERT_EQ (image.heard, 1u);
    auto restored = looper::makeEngine (image, 0, store, 5, 0.0f, true);
    scenario::setTriggerMode (restored, false);
    EXPECT_EQ (quillmoor::checks::historyFault (restored), nullptr);
    EXPECT_EQ (quillmoor::checks::regionFault (restored), nullptr);

    // The original restarts every layer at its musical start, as the restored engine begins.
    const std::vector<Event> after{ { 0, Signal::retrig },
                                    { 900, Signal::undo },
                                    { 1700, Signal::redo },
                                    { 2600, Signal::redo },
                                    { 4200, Signal::undo } };
    std::vector<Event> restoredEvents (after.begin() + 1, after.end());
    const auto silence = [] (long) { return 0.0f; };
    const auto expected = scenario::play (original, after, 6000, silence);
    const auto actual = scenario::play (restored, restoredEvents, 6000, silence);

    EXPECT_EQ (actual, expected);
    EXPECT_EQ (restored.current, 1u);
    EXPECT_NE (std::count (actual.begin(), actual.end(), 0.0f), static_cast<long> (actual.size()));
}

TEST (LoopCopy, AReplacedAndAnInsertedLayerLaidOutPlayAsTheOriginalAfterARetrigger)
{
    // Layers of the kinds a saved loop has always had: a replaced layer and an inserted one are
    // layers of samples from the loop's musical start, the inserted one longer than the one before.
    auto original = makeEngine (0.0f);
    const std::vector<Event> events{ { 0, Signal::recordPress },    { 700, Signal::recordPress },
                                     { 800, Signal::replacePress }, { 1100, Signal::replacePress },
                                     { 1600, Signal::insertPress }, { 1900, Signal::insertPress } };
    scenario::play (original, events, 2700, noise);

    auto image = takeFrozen (original, LoopCopy::Scope::history);
    ASSERT_EQ (image.numLayers, 3u);
    EXPECT_EQ (image.layers[1].type, LayerType::Overdub);
    EXPECT_EQ (image.layers[1].length, 700);
    EXPECT_EQ (image.layers[2].type, LayerType::Overdub);
    EXPECT_EQ (image.layers[2].length, 1000);
    auto restored = looper::makeEngine (image, 0, store, 5, 0.0f, true);
    scenario::setTriggerMode (restored, false);
    EXPECT_EQ (quillmoor::checks::historyFault (restored), nullptr);
    EXPECT_EQ (quillmoor::checks::regionFault (restored), nullptr);

    const std::vector<Event> after{ { 0, Signal::retrig },
                                    { 1300, Signal::undo },
                                    { 2100, Signal::undo },
                                    { 2800, Signal::redo },
                                    { 3500, Signal::redo } };
    std::vector<Event> restoredEvents (after.begin() + 1, after.end());
    const auto silence = [] (long) { return 0.0f; };
    const auto expected = scenario::play (original, after, 5000, silence);
    const auto actual = scenario::play (restored, restoredEvents, 5000, silence);

    EXPECT_EQ (actual, expected);
    EXPECT_NE (std::count (actual.begin(), actual.end(), 0.0f), static_cast<long> (actual.size()));
}

TEST (LoopCopy, ALoopCopiedWhilePlayingIsTheLoopAsItWasOnOneBlock)
{
    // Seeded performances with overdubs, replacements and insertions going on, retriggers, undo and
    // new layers, the loop
    // turning to play backwards and forwards again, and copies begun at random blocks with a
    // budget only twice the block's length. A copy must equal the
    // whole copy taken at one of the blocks it spanned, except where it cuts a layer that was
    // still changing: there one fade length may differ.
    std::mt19937 random (7);
    const auto pick = [&random] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (random); };
    const auto fadeSamples = static_cast<long> (scenario::fadeSeconds / scenario::dt) + 1;
    int copies = 0;
    int restarted = 0;
    int changing = 0;
    int backwards = 0;
    int changingBackwards = 0;

    for (int performance = 0; performance < 40; ++performance)
    {
        auto engine = makeEngine();
        std::vector<looper::Engine> blocks; // the engine at each block start of the running copy
        LoopCopy copy;
        auto image = imageFor (1);
        auto scope = LoopCopy::Scope::loop;

        for (long sample = 0; sample < 30000;)
        {
            const long block = pick (1, 300);

            if (!copy.isActive() && pick (0, 5) == 0)
            {
                scope = pick (0, 1) == 0 ? LoopCopy::Scope::loop : LoopCopy::Scope::history;
                copy.begin (scope, image);
                blocks.clear();
            }

            if (copy.isActive())
            {
                blocks.push_back (engine);
                looper::Engine* engines[] = { &engine };

                if (copy.step (engines, 1, scenario::dt, 2 * block))
                {
                    ++copies;
                    restarted += copy.restarts() > 0 ? 1 : 0;
                    bool matched = false;

                    for (auto& then : blocks)
                    {
                        int cuts = 0;

                        if (sameButForTheCut (image, then, scope, fadeSamples, cuts))
                        {
                            matched = true;
                            changing += cuts;
                            changingBackwards += then.reversed ? cuts : 0;
                            break;
                        }
                    }

                    ASSERT_TRUE (matched) << "performance " << performance << " at sample " << sample;
                    backwards += engine.reversed ? 1 : 0;
                    copy.cancel();
                }
            }

            for (long k = 0; k < block; ++k, ++sample)
            {
                scenario::clearTriggers (engine);

                if (pick (0, 900) == 0)
                {
                    constexpr Signal signals[] = { Signal::recordPress,
                                                   Signal::overdubPress,
                                                   Signal::multiplyPress,
                                                   Signal::retrig,
                                                   Signal::undo,
                                                   Signal::redo,
                                                   Signal::overdubPress,
                                                   Signal::retrig,
                                                   Signal::reset,
                                                   Signal::replacePress,
                                                   Signal::substitutePress,
                                                   Signal::insertPress };
                    scenario::apply (engine, signals[pick (0, 11)]);
                }

                if (pick (0, 2000) == 0)
                    engine.reverse = !engine.reverse;

                engine.feedback = 0.75f;
                engine.process (scenario::dt, noise (sample));
            }
        }
    }

    // The performances reach every path the test is about.
    EXPECT_GT (copies, 100);
    EXPECT_GT (restarted, 0);
    EXPECT_GT (changing, 0);
    EXPECT_GT (backwards, copies / 5);
    EXPECT_GT (changingBackwards, 0);
}

TEST (LoopCopy, ACutOverdubFadesFromWhatTheHeadWroteIntoWhatWasThere)
{
    // Overdubbed with feedback 0, a loop holds the last loop length of input, continuous
    // everywhere but at the head, where the newest input meets the oldest.
    const auto sine = [] (long sample)
    { return std::sin (static_cast<float> (sample) * 6.2831853f / 64.0f); };
    auto engine = makeEngine();
    scenario::play (engine, { { 0, Signal::recordPress }, { 1000, Signal::recordPress } }, 1100,
                    [] (long) { return 0.0f; });
    engine.feedback = 0.0f;
    std::vector<float> unused;
    scenario::play (engine, { { 1100, Signal::overdubPress } }, 1100, 2530, sine, unused);
    ASSERT_TRUE (engine.operations[1].isOverdubbing());

    const auto largestStep = [] (const std::vector<float>& loop)
    {
        float largest = 0.0f;

        for (std::size_t k = 0; k < loop.size(); ++k)
            largest = std::max (largest, std::abs (loop[k] - loop[(k + 1) % loop.size()]));

        return largest;
    };

    auto frozen = engine;
    ASSERT_GT (largestStep (layerOf (takeFrozen (frozen, LoopCopy::Scope::loop), 0)), 0.3f);

    LoopCopy copy;
    auto image = imageFor (1);
    copy.begin (LoopCopy::Scope::loop, image);
    looper::Engine* engines[] = { &engine };
    long blocks = 0;

    for (long sample = 2530; !copy.step (engines, 1, scenario::dt, 64) && blocks < 1000; ++blocks)
        for (int k = 0; k < 32; ++k)
            engine.process (scenario::dt, sine (sample++));

    ASSERT_EQ (image.numLayers, 1u);
    // The sine itself steps by up to 0.1 per sample.
    EXPECT_LT (largestStep (layerOf (image, 0)), 0.15f);
    // It kept the budget's pace: 1000 samples at 64 a block, then a fade length of waiting.
    EXPECT_GE (blocks, 1000 / 64);
    EXPECT_LE (blocks, 1000 / 64 + 8);
}

TEST (LoopCopy, StartsAgainWhenAHeadJumpsWhileItsLayerChanges)
{
    // A retrigger while a closing capture still fades the input into the loop's beginning: the
    // head jumps back to the beginning, ahead of where the copy has got to, and writes there.
    struct Jump
    {
        const char* name;
        std::vector<Event> events;
        long copyFrom;
    };

    const std::vector<Jump> jumps{
        { "a recording closing",
          { { 0, Signal::recordPress }, { 1000, Signal::recordPress }, { 1050, Signal::retrig } },
          1010 },
        { "a multiplication closing",
          { { 0, Signal::recordPress },
            { 300, Signal::recordPress },
            { 400, Signal::multiplyPress },
            { 1300, Signal::multiplyPress },
            { 1350, Signal::retrig } },
          1310 },
    };

    for (const auto& jump : jumps)
    {
        SCOPED_TRACE (jump.name);
        auto engine = makeEngine();
        std::vector<float> unused;
        scenario::play (engine, jump.events, 0, jump.copyFrom, noise, unused);

        LoopCopy copy;
        auto image = imageFor (1);
        copy.begin (LoopCopy::Scope::loop, image);
        looper::Engine* engines[] = { &engine };
        std::vector<looper::Engine> blocks;

        for (long sample = jump.copyFrom; sample < jump.copyFrom + 4000; sample += 20)
        {
            blocks.push_back (engine);

            if (copy.step (engines, 1, scenario::dt, 40))
                break;

            scenario::play (engine, jump.events, sample, sample + 20, noise, unused);
        }

        ASSERT_TRUE (copy.isFinished());
        EXPECT_GT (copy.restarts(), 0);
        int cuts = 0;
        EXPECT_TRUE (std::any_of (blocks.begin(), blocks.end(),
                                  [&] (looper::Engine& then) {
                                      return sameButForTheCut (image, then, LoopCopy::Scope::loop, 121, cuts);
                                  }));
    }
}

TEST (LoopCopy, ALoopPlayingBackwardsIsTakenInItsOwnOrderAndLaidOutToPlayBackwards)
{
    // A loop, and an overdub made while it plays backwards, taken out and laid out again: the
    // image is the layers as they lie, from their musical start, whichever way they play; laid
    // out for an engine playing backwards, each plays from its last sample.
    auto engine = makeEngine (0.0f);
    const std::vector<Event> events{ { 0, Signal::recordPress },
                                     { 500, Signal::recordPress },
                                     { 620, Signal::flip },
                                     { 700, Signal::overdubPress },
                                     { 1300, Signal::overdubPress } };
    scenario::play (engine, events, 1500, noise);
    ASSERT_TRUE (engine.reversed);

    auto frozen = engine;
    const auto image = takeFrozen (frozen, LoopCopy::Scope::history);
    ASSERT_EQ (image.numLayers, 2u);

    for (std::size_t k = 0; k < 2; ++k)
        EXPECT_EQ (layerOf (image, k), fromMusicalStart (engine, engine.operations[engine.oldest + k]));

    // The same copy while it plays, at a budget a fraction of the loop per block.
    LoopCopy copy;
    auto running = imageFor (1);
    copy.begin (LoopCopy::Scope::history, running);
    looper::Engine* engines[] = { &engine };
    std::vector<float> unused;

    for (long sample = 1500; !copy.step (engines, 1, scenario::dt, 64); sample += 32)
        scenario::play (engine, {}, sample, sample + 32, noise, unused);

    EXPECT_EQ (layerOf (running, 0), layerOf (image, 0));
    EXPECT_EQ (layerOf (running, 1), layerOf (image, 1));

    auto toLayOut = image;
    auto restored = looper::makeEngine (toLayOut, 0, store, 5, 0.0f, true, true);
    scenario::setTriggerMode (restored, false);
    EXPECT_EQ (quillmoor::checks::historyFault (restored), nullptr);
    EXPECT_EQ (quillmoor::checks::regionFault (restored), nullptr);

    const auto heard = layerOf (image, 1);
    const auto length = static_cast<long> (heard.size());
    const auto played =
        scenario::play (restored, { { 2 * length, Signal::undo } }, 3 * length, [] (long) { return 0.0f; });

    for (long k = 0; k < 2 * length; ++k)
        ASSERT_EQ (played[static_cast<std::size_t> (k)],
                   heard[static_cast<std::size_t> (length - 1 - k % length)])
            << k;

    // Undo brings the recording in where its head stands, in step.
    const auto recording = layerOf (image, 0);

    for (long k = 2 * length; k < 3 * length; ++k)
        ASSERT_EQ (played[static_cast<std::size_t> (k)],
                   recording[static_cast<std::size_t> (length - 1 - k % length)])
            << k;
}
