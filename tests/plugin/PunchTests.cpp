#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

// Replace, substitute and insert through the processor, pressed by their parameters as a host or
// the window does: in both trigger modes, at once and on the song's bar lines, mono and stereo,
// heard and muted. What each leaves in every channel's loop is that channel's input where it was
// punched and the loop as it was elsewhere; what is heard in the "Insert" mix mode is the input
// while each runs (over the old loop while substituting) and the loop otherwise; undo and redo
// take the new loop out and bring it back.
namespace
{
constexpr int bar = 24000; // 4/4 at 480 quarter notes a minute
constexpr int loopLength = 2 * bar;
constexpr int fade = 120; // 2.5 ms
// The controls' latches take the first block's values as they stand: the recording begins a bar in.
constexpr int recordAt = bar;
constexpr int loopFrom = recordAt + loopLength; // where the loop begins to play
constexpr int pressAt = loopFrom + loopLength + 5000;
constexpr int endAt = pressAt + 25000;
constexpr int undoAt = 300000;
constexpr int redoAt = undoAt + 12000;
constexpr int length = redoAt + 30000;

class PunchSong final : public juce::AudioPlayHead
{
public:
    juce::int64 sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto quarters = static_cast<double> (sample) / 6000.0;
        info.setIsPlaying (true);
        info.setBpm (480.0);
        info.setPpqPosition (quarters);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setBarCount (static_cast<juce::int64> (quarters / 4.0));
        return info;
    }
};

struct PunchCase
{
    const char* operation;
    bool hold;
    bool quantized;
    int channels;
    bool muted = false; // while the operation runs
};

std::string punchNameOf (const PunchCase& c)
{
    return std::string (c.operation) + (c.hold ? "_hold" : "_toggle") +
           (c.quantized ? "_onTheBar" : "_atOnce") + (c.channels == 1 ? "_mono" : "_stereo") +
           (c.muted ? "_muted" : "");
}

std::vector<PunchCase> allPunchCases()
{
    std::vector<PunchCase> cases;

    for (const char* operation : { "replace", "substitute", "insert" })
    {
        for (bool hold : { false, true })
            for (bool quantized : { false, true })
                for (int channels : { 1, 2 })
                    cases.push_back ({ operation, hold, quantized, channels });

        cases.push_back ({ operation, false, false, 2, true });
    }

    return cases;
}

void PrintTo (const PunchCase& c, std::ostream* out)
{
    *out << punchNameOf (c);
}

/** The presses of one step: a press in toggle mode; in hold mode the first step presses and the
    second releases. */
std::vector<harness::Cue> step (int sample, const char* id, bool hold, bool second)
{
    if (hold)
        return { { sample, id, second ? 0.0f : 1.0f } };

    return harness::tap (sample, id, 1);
}

/** Runs the input through the processor in blocks of at most 512, split at every cue, the song's
    position given at every block. */
std::vector<std::vector<float>> play (LooperAudioProcessor& processor, PunchSong& song,
                                      std::vector<std::vector<float>> channels,
                                      const std::vector<harness::Cue>& cues)
{
    std::set<int> boundaries{ length };

    for (int b = 0; b < length; b += 512)
        boundaries.insert (b);

    for (const auto& cue : cues)
        boundaries.insert (cue.sample);

    auto next = cues.begin();
    int start = 0;

    for (auto end : boundaries)
    {
        if (end <= start)
            continue;

        for (; next != cues.end() && next->sample <= start; ++next)
            harness::set (processor, next->id, next->value);

        song.sample = start;
        harness::processBlock (processor, channels, start, end - start);
        start = end;
    }

    return channels;
}

/** A layer's region as it plays from its musical start. */
std::vector<float> fromMusicalStart (const looper::Engine& engine, const looper::Operation& layer)
{
    const auto size = static_cast<std::int64_t> (engine.buffer.size());
    const auto n = std::int64_t{ layer.end } - layer.start + 1;
    std::vector<float> samples;

    for (std::int64_t k = 0; k < n; ++k)
    {
        const auto position = layer.start + (layer.retriggerPosition - layer.start + k) % n;
        samples.push_back (engine.buffer[static_cast<std::size_t> ((position % size + size) % size)]);
    }

    return samples;
}

class PunchThroughTheProcessor : public ::testing::TestWithParam<PunchCase>
{
};
} // namespace

TEST_P (PunchThroughTheProcessor, LeavesEachChannelsInputWhereItWasPunched)
{
    const auto& c = GetParam();
    auto processor = harness::makeProcessor (c.channels, 512);
    PunchSong song;
    processor->setPlayHead (&song);
    harness::set (*processor, "mixMode", 1.0f); // "Insert": the input is heard while writing
    harness::set (*processor, "triggerMode", c.hold ? 1.0f : 0.0f);
    harness::set (*processor, "quantize", c.quantized ? 2.0f : 0.0f);

    std::vector<std::vector<float>> input;

    for (int channel = 0; channel < c.channels; ++channel)
        input.push_back (
            harness::noise (static_cast<std::size_t> (length), static_cast<unsigned> (channel + 1)));

    // The loop is recorded from one bar line to the one two bars on; the operation is pressed in
    // the middle of a pass and ends 25,000 samples later, or on the bar lines after each.
    auto cues =
        harness::join ({ step (recordAt, "record", c.hold, false), step (loopFrom, "record", c.hold, true),
                         step (pressAt, c.operation, c.hold, false), step (endAt, c.operation, c.hold, true),
                         harness::tap (undoAt, "undo"), harness::tap (redoAt, "redo") });

    if (c.muted)
        cues =
            harness::join ({ cues, { { pressAt - 1000, "mute", 1.0f }, { endAt + 30000, "mute", 0.0f } } });

    const auto output = play (*processor, song, input, cues);
    const auto from = c.quantized ? 6 * bar : pressAt;
    const auto to = c.quantized ? 7 * bar : endAt;
    const auto ran = to - from;
    const bool inserts = std::string (c.operation) == "insert";

    for (int channel = 0; channel < c.channels; ++channel)
    {
        SCOPED_TRACE ("channel " + std::to_string (channel));
        const auto& x = input[static_cast<std::size_t> (channel)];
        const auto& engine = ProcessorProbe (*processor).engines()[static_cast<std::size_t> (channel)];
        ASSERT_EQ (engine.current, 1u);
        const auto& punched = engine.operations[1];
        const auto before = fromMusicalStart (engine, engine.operations[0]);
        const auto after = fromMusicalStart (engine, punched);
        ASSERT_EQ (static_cast<long> (before.size()), loopLength);
        ASSERT_EQ (static_cast<long> (after.size()), loopLength + (inserts ? ran : 0)) << "the loop's length";

        // The punch lies from the loop's offset where it began; an insertion opened the loop there.
        const auto at = (from - loopFrom) % loopLength;
        const auto shift = inserts ? ran : 0;

        for (int k = fade; k < ran; ++k)
            ASSERT_EQ (after[static_cast<std::size_t> ((at + k) % static_cast<int> (after.size()))],
                       x[static_cast<std::size_t> (from + k)])
                << "punched " << k;

        for (int k = fade; k < loopLength - (inserts ? 0 : ran); ++k)
        {
            const auto old = static_cast<std::size_t> ((at + (inserts ? 0 : ran) + k) % loopLength);
            const auto now =
                (old + static_cast<std::size_t> (old >= static_cast<std::size_t> (at) ? shift : 0)) %
                after.size();
            ASSERT_EQ (after[now], before[old]) << "kept " << k;
        }

        // What is heard: before the punch the loop alone, while it runs the input, and after the
        // undo the old loop again, which played on in step.
        const auto& y = output[static_cast<std::size_t> (channel)];
        const auto oldLoopAt = [&] (int t)
        { return before[static_cast<std::size_t> ((t - loopFrom) % loopLength)]; };

        const auto mutedFrom = pressAt - 1000;

        for (int t = loopFrom + 2 * fade; t < from; ++t)
        {
            if (!c.muted || t < mutedFrom || t >= mutedFrom + fade)
            {
                ASSERT_EQ (y[static_cast<std::size_t> (t)], c.muted && t >= mutedFrom ? 0.0f : oldLoopAt (t))
                    << "sample " << t;
            }
        }

        for (int t = from + fade; t < to; ++t)
        {
            const auto heard = std::string (c.operation) == "substitute" && !c.muted ? oldLoopAt (t) : 0.0f;
            ASSERT_NEAR (y[static_cast<std::size_t> (t)] - x[static_cast<std::size_t> (t)], heard, 1.0e-6f)
                << "sample " << t;
        }

        for (int t = undoAt + 2 * fade; t < redoAt; ++t)
            ASSERT_EQ (y[static_cast<std::size_t> (t)], oldLoopAt (t)) << "sample " << t;

        // After the redo the new loop, from where its head had got to.
        const auto newLoopAt = [&] (int t)
        {
            const auto played = inserts ? (at + ran + (t - to)) : (t - loopFrom);
            return after[static_cast<std::size_t> (played % static_cast<int> (after.size()))];
        };

        for (int t = redoAt + 2 * fade; t < length; ++t)
            ASSERT_EQ (y[static_cast<std::size_t> (t)], newLoopAt (t)) << "sample " << t;
    }
}

INSTANTIATE_TEST_SUITE_P (Table, PunchThroughTheProcessor, ::testing::ValuesIn (allPunchCases()),
                          [] (const auto& testInfo) { return punchNameOf (testInfo.param); });
