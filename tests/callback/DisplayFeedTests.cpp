// The snapshot of the loop the callback publishes for the window at the end of every block: what
// the loop does, where its head is, how many layers undo and redo reach, what waits, the song's
// beats and the levels in and out.

#include "../support/ProcessorHarness.h"

#include "callback/DisplayFeed.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace
{
using quillmoor::LoopSnapshot;
using quillmoor::LoopState;

constexpr int blockSize = 512;
constexpr std::int64_t longestLoop = 1440000;

// A song from the host's sample 0 on, told at every block.
class SteadySong final : public juce::AudioPlayHead
{
public:
    SteadySong (double bpm, int numerator, int denominator) : tempo (bpm), meter{ numerator, denominator } {}

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (tempo);
        info.setPpqPosition (static_cast<double> (sample) * tempo / (60.0 * harness::sampleRate));
        info.setTimeSignature (meter);
        return info;
    }

    double tempo;
    TimeSignature meter;
    juce::int64 sample = 0;
    bool playing = true;
};

// A processor that has played a block: the first block only learns where the controls stand.
struct Rig
{
    explicit Rig (const std::function<void (LooperAudioProcessor&)>& setUp = {})
    {
        if (setUp)
            setUp (*processor);

        blocks (1);
    }

    std::unique_ptr<LooperAudioProcessor> processor = harness::makeProcessor (2, blockSize);
    SteadySong* song = nullptr;
    juce::int64 clock = 0;
    float amplitude = 0.25f;

    ~Rig()
    {
        if (processor != nullptr)
            processor->setPlayHead (nullptr);
    }

    void withSong (SteadySong& s)
    {
        song = &s;
        processor->setPlayHead (song);
    }

    void blocks (int count, int size = blockSize)
    {
        for (int b = 0; b < count; ++b)
        {
            std::vector<std::vector<float>> channels (2, std::vector<float> (static_cast<size_t> (size)));

            for (auto& channel : channels)
                for (int i = 0; i < size; ++i)
                    channel[static_cast<size_t> (i)] =
                        amplitude * static_cast<float> (std::sin (0.05 * static_cast<double> (clock + i)));

            if (song != nullptr)
                song->sample = clock;

            harness::processBlock (*processor, channels, 0, size);
            clock += size;
        }
    }

    // A press that lasts one block, then the block after its release.
    void press (const char* id)
    {
        harness::set (*processor, id, 1.0f);
        blocks (1);
        harness::set (*processor, id, 0.0f);
        blocks (1);
    }

    LoopSnapshot snapshot() { return processor->loopSnapshot(); }
};

struct Layers
{
    int layer, undo, redo;
};

void expectLayers (const LoopSnapshot& s, Layers expected)
{
    EXPECT_EQ (s.layer, expected.layer);
    EXPECT_EQ (s.undo, expected.undo);
    EXPECT_EQ (s.redo, expected.redo);
}

std::uint32_t bitOf (quillmoor::Parameter parameter)
{
    return 1u << quillmoor::operationOf (parameter);
}
} // namespace

TEST (DisplayFeed, BeforeAnyBlockAndOnAnEmptyLooperThereIsNoLoop)
{
    EXPECT_EQ (harness::makeProcessor()->loopSnapshot().sampleRate, 0.0)
        << "nothing published before a block";

    Rig rig;
    const auto s = rig.snapshot();
    EXPECT_EQ (s.sampleRate, harness::sampleRate);
    EXPECT_EQ (s.state, LoopState::empty);
    EXPECT_EQ (s.length, 0);
    EXPECT_EQ (s.cycle, 0);
    expectLayers (s, { 0, 0, 0 });
    EXPECT_EQ (s.waitingPresses, 0u);
    EXPECT_EQ (s.beatLength, 0.0) << "no song";
}

// A recording grows block by block on a bar as long as the longest loop; once closed the head
// goes round the loop as it plays, from the loop's start.
TEST (DisplayFeed, TheHeadGoesRoundTheLoopAndARecordingGrowsTowardsTheLongestLoop)
{
    Rig rig;
    rig.press ("record");
    auto s = rig.snapshot();
    ASSERT_EQ (s.state, LoopState::recording);
    EXPECT_EQ (s.cycle, longestLoop);
    expectLayers (s, { 1, 0, 0 });

    for (int b = 0; b < 5; ++b)
    {
        const auto before = rig.snapshot().length;
        rig.blocks (1);
        s = rig.snapshot();
        EXPECT_EQ (s.length, before + blockSize);
        EXPECT_EQ (s.head, s.length) << "the head is where the recording has got to";
    }

    rig.press ("record");
    s = rig.snapshot();
    ASSERT_EQ (s.state, LoopState::playing);
    const auto length = s.length;
    EXPECT_GT (length, 5 * blockSize);
    EXPECT_EQ (s.cycle, length);

    // Round the loop more than twice, a block at a time.
    for (int b = 0; b < 3 * length / blockSize; ++b)
    {
        const auto before = rig.snapshot().head;
        rig.blocks (1);
        s = rig.snapshot();
        ASSERT_EQ (s.length, length);
        ASSERT_EQ (s.head, (before + blockSize) % length) << "block " << b;
    }
}

// Backwards the head goes round the loop the other way, from the loop's end, and the snapshot
// says the loop plays backwards.
TEST (DisplayFeed, BackwardsTheHeadGoesRoundTheOtherWay)
{
    Rig rig;
    rig.press ("record");
    rig.blocks (10);
    rig.press ("record");
    harness::set (*rig.processor, "reverse", 1.0f);
    rig.blocks (1);
    auto s = rig.snapshot();
    ASSERT_TRUE (s.reversed);
    const auto length = s.length;

    for (int b = 0; b < 3 * length / blockSize; ++b)
    {
        const auto before = rig.snapshot().head;
        rig.blocks (1);
        s = rig.snapshot();
        ASSERT_EQ (s.head, (before - blockSize + 2 * length) % length) << "block " << b;
    }

    harness::set (*rig.processor, "reverse", 0.0f);
    rig.blocks (1);
    EXPECT_FALSE (rig.snapshot().reversed);
}

// The counts are the presses that change something: `undo` presses go back to the first layer
// (one more empties the looper), `redo` presses come forward to the newest.
// At another speed the snapshot says so, and the head goes round the loop at that speed, either
// way; back at Normal it goes a sample a sample again.
TEST (DisplayFeed, AtAnotherSpeedTheHeadGoesRoundAtThatSpeed)
{
    struct Case
    {
        const char* name;
        float item; // the parameter's
        double speed;
        bool backwards;
    };

    for (const auto& c : { Case{ "half", 0.0f, 0.5, false }, Case{ "double", 2.0f, 2.0, false },
                           Case{ "double backwards", 2.0f, 2.0, true } })
    {
        SCOPED_TRACE (c.name);
        Rig rig;
        rig.press ("record");
        rig.blocks (20);
        rig.press ("record");
        harness::set (*rig.processor, "reverse", c.backwards ? 1.0f : 0.0f);
        harness::set (*rig.processor, "speed", c.item);
        rig.blocks (4); // the change waits for the engines to settle
        auto s = rig.snapshot();
        ASSERT_EQ (s.speed, c.speed);
        const auto length = s.length;
        const auto step = static_cast<std::int64_t> (blockSize * c.speed) * (c.backwards ? -1 : 1);

        for (int b = 0; b < 3 * length / blockSize; ++b)
        {
            const auto before = rig.snapshot().head;
            rig.blocks (1);
            s = rig.snapshot();
            ASSERT_EQ (s.head, (before + step + 4 * length) % length) << "block " << b;
        }

        harness::set (*rig.processor, "speed", 1.0f);
        rig.blocks (4);
        s = rig.snapshot();
        EXPECT_EQ (s.speed, 1.0);
        const auto before = s.head;
        rig.blocks (1);
        EXPECT_EQ (rig.snapshot().head, (before + (c.backwards ? -blockSize : blockSize) + length) % length);
    }
}

TEST (DisplayFeed, UndoAndRedoCountThePressesThatBringALayerBack)
{
    Rig rig;
    rig.press ("record");
    rig.blocks (8);
    rig.press ("record");

    for (int pass = 0; pass < 2; ++pass)
    {
        rig.press ("overdub");
        rig.blocks (8);
        EXPECT_EQ (rig.snapshot().state, LoopState::overdub);
        rig.press ("overdub");
    }

    auto s = rig.snapshot();
    EXPECT_EQ (s.state, LoopState::playing);
    expectLayers (s, { 3, 2, 0 });

    rig.press ("undo");
    expectLayers (rig.snapshot(), { 2, 1, 1 });
    rig.press ("undo");
    expectLayers (rig.snapshot(), { 1, 0, 2 });

    // Undo on the first layer empties the looper; what redo brings back is still counted.
    rig.press ("undo");
    s = rig.snapshot();
    EXPECT_EQ (s.state, LoopState::empty);
    EXPECT_EQ (s.length, 0);
    expectLayers (s, { 0, 0, 3 });

    for (const auto& expected : { Layers{ 1, 0, 2 }, Layers{ 2, 1, 1 }, Layers{ 3, 2, 0 } })
    {
        rig.press ("redo");
        EXPECT_EQ (rig.snapshot().state, LoopState::playing);
        expectLayers (rig.snapshot(), expected);
    }

    rig.press ("redo");
    expectLayers (rig.snapshot(), { 3, 2, 0 });

    // Reset empties it too, and redo brings the loop heard back.
    rig.press ("reset");
    s = rig.snapshot();
    EXPECT_EQ (s.state, LoopState::empty);
    expectLayers (s, { 0, 0, 1 });
    rig.press ("redo");
    expectLayers (rig.snapshot(), { 3, 2, 0 });
}

TEST (DisplayFeed, MuteAndMultiplyAreShownWhileTheyLast)
{
    Rig rig;
    rig.press ("record");
    rig.blocks (20);
    rig.press ("record");
    const auto length = rig.snapshot().length;

    // The parameter is the mute itself.
    harness::set (*rig.processor, "mute", 1.0f);
    rig.blocks (1);
    EXPECT_EQ (rig.snapshot().state, LoopState::muted);
    harness::set (*rig.processor, "mute", 0.0f);
    rig.blocks (1);
    EXPECT_EQ (rig.snapshot().state, LoopState::playing);

    // While multiplying, the bar follows the loop being repeated and the length what it has grown to.
    rig.press ("multiply");
    auto s = rig.snapshot();
    ASSERT_EQ (s.state, LoopState::multiply);
    expectLayers (s, { 2, 1, 0 });
    EXPECT_EQ (s.cycle, length);

    for (int b = 0; b < 2 * length / blockSize; ++b)
    {
        const auto before = rig.snapshot();
        rig.blocks (1);
        s = rig.snapshot();
        ASSERT_EQ (s.head, (before.head + blockSize) % length) << "block " << b;
        ASSERT_EQ (s.length, before.length + blockSize);
    }

    EXPECT_GT (s.length, length);
    rig.press ("multiply");
    s = rig.snapshot();
    EXPECT_EQ (s.state, LoopState::playing);
    EXPECT_EQ (s.cycle, s.length);
}

// Replace and substitute are shown while they last, the loop going round as it plays; an insertion
// shows the loop as it will be, longer by what it has recorded, with the head where the next
// sample goes in, and the head goes on from there once it has ended.
TEST (DisplayFeed, ReplaceSubstituteAndInsertionAreShownWhileTheyLast)
{
    struct Case
    {
        const char* id;
        LoopState state;
    };

    for (const auto& c : { Case{ "replace", LoopState::replace }, Case{ "substitute", LoopState::substitute },
                           Case{ "insert", LoopState::inserting } })
    {
        SCOPED_TRACE (c.id);
        Rig rig;
        rig.press ("record");
        rig.blocks (20);
        rig.press ("record");
        rig.blocks (7);
        const auto length = rig.snapshot().length;
        const auto inserts = c.state == LoopState::inserting;

        const auto began = rig.clock;
        rig.press (c.id);
        auto s = rig.snapshot();
        ASSERT_EQ (s.state, c.state);
        expectLayers (s, { 2, 1, 0 });
        EXPECT_EQ (s.length, inserts ? length + (rig.clock - began) : length);
        EXPECT_EQ (s.cycle, s.length);

        for (int b = 0; b < 3 * length / blockSize; ++b)
        {
            const auto before = rig.snapshot();
            rig.blocks (1);
            s = rig.snapshot();
            ASSERT_EQ (s.state, c.state);
            ASSERT_EQ (s.length, before.length + (inserts ? blockSize : 0)) << "block " << b;
            ASSERT_EQ (s.head, (before.head + blockSize) % s.length) << "block " << b;
        }

        const auto before = rig.snapshot();
        rig.press (c.id);
        s = rig.snapshot();
        EXPECT_EQ (s.state, LoopState::playing);
        expectLayers (s, { 2, 1, 0 });
        // The second press ends it on its own sample: longer by exactly the time it ran.
        EXPECT_EQ (s.length, inserts ? length + (rig.clock - began - 2 * blockSize) : length);
        EXPECT_EQ (s.head, (before.head + 2 * blockSize) % s.length);

        rig.press ("undo");
        EXPECT_EQ (rig.snapshot().length, length) << "undo brings the old length back";
    }
}

// With a song and quantize on bars: a record press on an empty looper arms it and counts down to
// the bar line; the loop it makes starts on the line, and the song's beats lie on its bar from
// its start.
TEST (DisplayFeed, APressWaitingForTheBarCountsDownAndTheLoopLiesOnTheSongsBeats)
{
    for (const auto& [numerator, denominator] : { std::pair{ 4, 4 }, std::pair{ 3, 4 }, std::pair{ 6, 8 } })
    {
        SCOPED_TRACE (std::to_string (numerator) + "/" + std::to_string (denominator));
        Rig rig;
        SteadySong song (120.0, numerator, denominator);
        rig.withSong (song);
        harness::set (*rig.processor, "quantize", 2.0f);

        const auto beat = 24000.0 * 4.0 / denominator; // samples of the meter's beat at 120 quarters a minute
        const auto bar = static_cast<std::int64_t> (beat * numerator);
        // Further after the song's first line than a late press may come.
        rig.blocks (10);
        rig.press ("record");

        auto s = rig.snapshot();
        EXPECT_EQ (s.state, LoopState::armed);
        EXPECT_EQ (s.waitingPresses, bitOf (quillmoor::Parameter::record));
        EXPECT_EQ (s.wait, quillmoor::WaitKind::grid);
        EXPECT_EQ (s.samplesToWait, bar - rig.clock) << "until the first bar line after the press";
        EXPECT_DOUBLE_EQ (s.beatLength, beat);
        EXPECT_EQ (s.beatsPerBar, numerator);

        // One block later it is one block closer.
        rig.blocks (1);
        EXPECT_EQ (rig.snapshot().samplesToWait, bar - rig.clock);

        while (rig.clock < bar)
            rig.blocks (1);

        s = rig.snapshot();
        EXPECT_EQ (s.state, LoopState::recording);
        EXPECT_EQ (s.waitingPresses, 0u);
        EXPECT_EQ (s.wait, quillmoor::WaitKind::none);
        EXPECT_EQ (s.length, rig.clock - bar) << "it began on the line";
        EXPECT_NEAR (std::min (s.beatAtLoopStart, numerator - s.beatAtLoopStart), 0.0, 1.0e-6);

        // Closed on the next bar line: a loop of one bar, whose start is the song's first beat.
        rig.press ("record");

        while (rig.clock < 2 * bar + blockSize)
            rig.blocks (1);

        for (int b = 0; b < 2 * bar / blockSize; ++b)
        {
            rig.blocks (1);
            s = rig.snapshot();
            ASSERT_EQ (s.state, LoopState::playing);
            ASSERT_EQ (s.length, bar);
            const auto gap = std::min (s.beatAtLoopStart, numerator - s.beatAtLoopStart);
            ASSERT_NEAR (gap, 0.0, 1.0e-6) << "block " << b;
        }
    }
}

// A recording that its Record Length closes counts down to its close, in each meter, and the
// count stops where the loop closes.
TEST (DisplayFeed, ARecordingItsLengthClosesCountsDownToTheLine)
{
    for (const auto& [numerator, denominator] : { std::pair{ 4, 4 }, std::pair{ 6, 8 } })
    {
        SCOPED_TRACE (std::to_string (numerator) + "/" + std::to_string (denominator));
        Rig rig;
        SteadySong song (120.0, numerator, denominator);
        rig.withSong (song);
        harness::set (*rig.processor, "quantize", 2.0f);
        harness::set (*rig.processor, "recordLength", 4.0f); // "2 Bars"

        const auto bar = static_cast<std::int64_t> (24000.0 * 4.0 / denominator * numerator);
        rig.blocks (10);
        rig.press ("record");

        while (rig.clock < bar + blockSize)
            rig.blocks (1);

        auto s = rig.snapshot();
        ASSERT_EQ (s.state, LoopState::recording);
        EXPECT_EQ (s.wait, quillmoor::WaitKind::setLength);
        EXPECT_EQ (s.waitingPresses, 0u);
        EXPECT_EQ (s.samplesToWait, 3 * bar - rig.clock) << "two bars after the line it began on";
        EXPECT_EQ (s.cycle, 2 * bar) << "the bar spans the length set";

        rig.blocks (1);
        EXPECT_EQ (rig.snapshot().samplesToWait, 3 * bar - rig.clock);

        // A press that waits for the bar tells first.
        harness::set (*rig.processor, "overdub", 1.0f);
        rig.blocks (1);
        s = rig.snapshot();
        EXPECT_EQ (s.wait, quillmoor::WaitKind::grid);
        EXPECT_EQ (s.waitingPresses, bitOf (quillmoor::Parameter::overdub));
        EXPECT_EQ (s.samplesToWait, 2 * bar - rig.clock);
        harness::set (*rig.processor, "overdub", 0.0f);
        rig.blocks (1);

        while (rig.clock < 3 * bar + blockSize)
            rig.blocks (1);

        s = rig.snapshot();
        EXPECT_NE (s.state, LoopState::recording);
        EXPECT_EQ (s.wait, quillmoor::WaitKind::none);
    }
}

// Without a song a Record Length closes nothing, and nothing is counted down.
TEST (DisplayFeed, ARecordLengthWithoutASongCountsNothing)
{
    Rig rig;
    harness::set (*rig.processor, "recordLength", 3.0f); // "1 Bar"
    rig.press ("record");
    rig.blocks (10);

    const auto s = rig.snapshot();
    EXPECT_EQ (s.state, LoopState::recording);
    EXPECT_EQ (s.wait, quillmoor::WaitKind::none);
    EXPECT_EQ (s.samplesToWait, 0);
}

// A loop recorded freely over a song does not start on a beat: the song's beats lie where they
// fall in the pass being heard.
TEST (DisplayFeed, TheSongsBeatsLieWhereTheyFallInAFreeLoop)
{
    Rig rig;
    SteadySong song (120.0, 4, 4);
    rig.withSong (song);

    rig.blocks (70); // about one and a half beats in
    const auto recorded = rig.clock;
    rig.press ("record");
    rig.blocks (40);
    rig.press ("record");
    const auto length = rig.snapshot().length;
    ASSERT_EQ (length, 42 * blockSize);

    for (int b = 0; b < 300; ++b)
    {
        rig.blocks (1);
        const auto s = rig.snapshot();
        ASSERT_EQ (s.state, LoopState::playing);
        // Where the pass that the next sample plays began, counted from the press.
        const auto pass = static_cast<double> (recorded + (rig.clock - recorded) / length * length);
        const auto expected = std::fmod (pass / 24000.0, 4.0);
        ASSERT_NEAR (s.beatAtLoopStart, expected, 1.0e-6) << "block " << b;
    }
}

TEST (DisplayFeed, AWaitingPressShowsWithoutASongWhenTheSongStopsUnderIt)
{
    Rig rig;
    SteadySong song (120.0, 4, 4);
    rig.withSong (song);
    harness::set (*rig.processor, "quantize", 2.0f);
    rig.blocks (10);
    harness::set (*rig.processor, "overdub", 1.0f);
    rig.blocks (1);

    EXPECT_EQ (rig.snapshot().waitingPresses, bitOf (quillmoor::Parameter::overdub));
    EXPECT_EQ (rig.snapshot().state, LoopState::armed) << "overdub on an empty looper starts a loop";

    // The transport stops: the press fires at the next block's start.
    song.playing = false;
    rig.blocks (1);
    const auto s = rig.snapshot();
    EXPECT_EQ (s.beatLength, 0.0);
    EXPECT_EQ (s.state, LoopState::recording);
    EXPECT_EQ (s.waitingPresses, 0u);
}

// While a saving thread holds the engines the block passes its input and leaves them alone: the
// snapshot keeps the loop as it was and still measures the levels.
TEST (DisplayFeed, ABlockWhileASaveHoldsTheEnginesKeepsTheLoopAndMeasuresTheLevels)
{
    Rig rig;
    rig.press ("record");
    rig.blocks (10);
    rig.press ("record");
    const auto before = rig.snapshot();
    ASSERT_EQ (before.state, LoopState::playing);

    rig.amplitude = 0.9f;
    ProcessorProbe (*rig.processor).keeper().withEnginesHeld ([&] { rig.blocks (1); });

    const auto held = rig.snapshot();
    EXPECT_EQ (held.state, before.state);
    EXPECT_EQ (held.length, before.length);
    EXPECT_EQ (held.head, before.head);
    EXPECT_NEAR (held.inputLevel, 0.9f, 0.01f);
    EXPECT_NEAR (held.outputLevel, 0.9f, 0.01f) << "the input passes";
}

// The input is measured before the engines and the mix, the output after: in "Gate" nothing of
// the input is heard.
TEST (DisplayFeed, TheInputAndTheOutputAreMeasuredApart)
{
    Rig rig;
    rig.amplitude = 0.5f;
    rig.blocks (4);
    auto s = rig.snapshot();
    EXPECT_NEAR (s.inputLevel, 0.5f, 0.01f);
    EXPECT_NEAR (s.outputLevel, 0.5f, 0.01f) << "\"Mix\": the input passes";

    Rig gated ([] (LooperAudioProcessor& p) { harness::set (p, "mixMode", 2.0f); });
    gated.amplitude = 0.5f;
    gated.blocks (4);
    s = gated.snapshot();
    EXPECT_NEAR (s.inputLevel, 0.5f, 0.01f);
    EXPECT_EQ (s.outputLevel, 0.0f) << "\"Gate\" and no loop: silence";
    EXPECT_EQ (s.outputPeak, 0.0f);
}

// Every sample counts, whichever of the vector steps' lanes or the tail after them it falls in,
// and either sign.
TEST (DisplayFeed, APeakIsFoundWhereverItLies)
{
    for (int length = 1; length <= 70; ++length)
        for (int at = 0; at < length; ++at)
        {
            std::vector<float> samples (static_cast<std::size_t> (length), 0.25f);

            for (std::size_t i = 0; i < samples.size(); i += 3)
                samples[i] = -0.5f;

            samples[static_cast<std::size_t> (at)] = at % 2 == 0 ? -0.75f : 0.75f;
            ASSERT_EQ (quillmoor::DisplayFeed::peakOf (samples.data(), length), 0.75f)
                << length << ", " << at;
        }

    const float silence[3] = {};
    EXPECT_EQ (quillmoor::DisplayFeed::peakOf (silence, 3), 0.0f);
    EXPECT_EQ (quillmoor::DisplayFeed::peakOf (silence, 0), 0.0f);
}

// A peak shows at once, the level falls 20 dB a second after it, and the peak stays a second
// before it falls too, whatever the blocks' sizes.
TEST (LevelFollower, RisesAtOnceFallsTwentyDecibelsASecondAndHoldsThePeakASecond)
{
    for (const auto size : { 64, 512, 4096 })
    {
        SCOPED_TRACE (size);
        quillmoor::LevelFollower follower;
        follower.prepare (48000.0);
        follower.take (0.5f, size);
        EXPECT_EQ (follower.level(), 0.5f);
        EXPECT_EQ (follower.peak(), 0.5f);

        std::int64_t elapsed = 0;

        const auto silence = [&] (std::int64_t samples)
        {
            for (; samples > 0; samples -= size, elapsed += size)
                follower.take (0.0f, size);
        };

        silence (24000);
        // 20 dB a second is a tenth a second.
        EXPECT_NEAR (follower.level(), 0.5 * std::pow (10.0, -static_cast<double> (elapsed) / 48000.0),
                     1.0e-4);
        EXPECT_EQ (follower.peak(), 0.5f) << "held";

        silence (48000 - elapsed - size);
        EXPECT_EQ (follower.peak(), 0.5f) << "still held just before a second";

        silence (2 * size + 48000);
        EXPECT_LT (follower.peak(), 0.5f) << "falls after the hold";
        EXPECT_GE (follower.peak(), follower.level());

        // A louder peak takes over at once and is held afresh.
        follower.take (0.8f, size);
        EXPECT_EQ (follower.level(), 0.8f);
        EXPECT_EQ (follower.peak(), 0.8f);
    }
}
