// A quantized press that comes at most "Late presses" after a line acts as if it had come on the
// line: once the correction's fades are over, the looper plays and holds what it would have, had
// the press been on the line. A later one waits for the next line.

#include "../support/SameEngineState.h"
#include "../support/SongSession.h"

#include <gtest/gtest.h>

namespace
{
using quillmoor::GridDivision;
using quillmoor::TimingSetting;
using songs::join;
using songs::Note;
using songs::SongHead;
using songs::tap;

// At 120 BPM a beat lasts half a second, 24,000 samples at 48 kHz, so a bar of four beats is the
// 96,000 samples below.
const Song song{ 48000, 120, 4, 4 };
constexpr juce::int64 bar = 96'000;
constexpr juce::int64 fade = 120;

// The engine state that matters: every retained layer and the material in its region.
std::string difference (LooperAudioProcessor& a, LooperAudioProcessor& b)
{
    // Only the first engine of each processor is compared.
    const auto& x = ProcessorProbe (a).engines()[0];
    const auto& y = ProcessorProbe (b).engines()[0];

    // The walk below takes its slots from x and indexes both engines with them, so the two
    // histories must agree on their ends first.
    if (x.oldest != y.oldest || x.current != y.current || x.newest != y.newest || x.empty != y.empty)
        return "history differs";

    // The history is a ring, so the slot wraps: with 8 slots, oldest 6 and newest 1, it visits 6,
    // 7, 0 and 1. The exit stands at the foot of the loop so that a history of one layer, where
    // oldest equals newest, is still compared once.
    for (auto slot = x.oldest;; slot = (slot + 1) % x.operations.size())
    {
        const auto& layer = x.operations[slot];

        if (!sameState::sameLayer (layer, y.operations[slot]))
            return "slot " + std::to_string (slot) + " differs";

        const auto size = static_cast<juce::int64> (x.buffer.size());

        // The region's end is inclusive. A layer of type None has no material to compare, so only
        // its fields are checked above.
        for (auto p = juce::int64{ layer.start }; layer.type != looper::LayerType::None && p <= layer.end;
             ++p)
        {
            // C++ keeps the sign of the dividend in a remainder, so one modulo would give a
            // negative index for a position below zero. With a size of 10, position -3 gives -3,
            // then 7, then 7.
            const auto e = static_cast<std::size_t> (((p % size) + size) % size);

            if (!sameState::same (x.buffer[e], y.buffer[e]))
                return "slot " + std::to_string (slot) + " differs at " + std::to_string (p);
        }

        if (slot == x.newest)
            break;
    }

    // An empty text means the states are the same, which is what the test expects.
    return {};
}

struct Operation
{
    const char* name;
    std::vector<Note> before; // what comes before the press, on lines
    int note;                 // the press, near bar 5's line
    bool hold = false;
    bool release = false; // the press is the release of a note held since bar 4
};

// A loop of one bar from bar 1, by presses on the lines.
std::vector<Note> lateWithLoop (std::vector<Note> more)
{
    return join ({ tap (bar, 60), tap (2 * bar, 60), std::move (more) });
}

// Notes 60 to 63 press record, overdub, multiply and retrig. Where the press ends something, that
// began at bar 3 and has run two bars by bar 5's line.
const Operation operations[] = {
    { "a record press starting a loop", {}, 60 },
    { "a record press closing a loop", { { 3 * bar, 60, true }, { 3 * bar, 60, false } }, 60 },
    { "an overdub press starting an overdub", lateWithLoop ({}), 61 },
    { "an overdub press stopping an overdub", lateWithLoop (tap (3 * bar, 61)), 61 },
    { "a multiply press starting a multiplication", lateWithLoop ({}), 62 },
    { "a multiply press ending a multiplication", lateWithLoop (tap (3 * bar, 62)), 62 },
    { "a retrig press", lateWithLoop ({}), 63 },
    { "a retrig press while overdubbing", lateWithLoop (tap (3 * bar, 61)), 63 },
    { "an overdub release in Hold", lateWithLoop ({ { 4 * bar, 61, true } }), 61, true, true },
};
} // namespace

TEST (LatePresses, APressOnBeforeOrJustAfterALineActsOnItAndOneLaterWaitsForTheNext)
{
    const auto line = 5 * bar;

    for (const auto lateMs : { 50, 100 })
        for (const auto& op : operations)
        {
            // At 48 samples a millisecond, 50 ms is 2,400 samples and 100 ms is 4,800.
            const auto window = static_cast<juce::int64> (lateMs * 48);

            // The last two offsets are the edge itself: the window's last sample still counts as
            // on the line, the one after it does not.
            for (const auto offset : { juce::int64{ -1 }, juce::int64{ 0 }, juce::int64{ 1 },
                                       juce::int64{ 777 }, window, window + 1 })
            {
                SCOPED_TRACE (testing::Message() << op.name << ", late presses " << lateMs << " ms, "
                                                 << offset << " samples after the line");
                // With 50 ms, a press 2,400 samples after the line at 480,000 belongs to that
                // line; at 2,401 it belongs to 576,000.
                const auto expectedLine = offset <= window ? line : line + bar;

                const auto performance = [&] (juce::int64 at)
                {
                    auto notes = op.before;
                    notes.push_back ({ at, op.note, !op.release });

                    // A tap's note-off falls on the same sample as its note-on. In the release
                    // case the note-on is already in `before`, so only the note-off is sent.
                    if (!op.release && !op.hold)
                        notes.push_back ({ at, op.note, false });

                    return join ({ notes });
                };

                SongHead pressedHead (song);
                SongHead onTheLineHead (song);
                auto pressed = songs::processorFor (pressedHead, 2.0f, op.hold);
                auto onTheLine = songs::processorFor (onTheLineHead, 2.0f, op.hold);
                pressed->setTimingSetting (TimingSetting::latePressMs, lateMs);
                // The reference is pressed exactly on the expected line and needs no correction,
                // so its window is zero.
                onTheLine->setTimingSetting (TimingSetting::latePressMs, 0);

                // Two bars past the line leave a full bar to compare even when the press waits for
                // the next line.
                const auto end = line + 2 * bar;
                const auto heard = songs::play (*pressed, 0, end, 512, performance (line + offset),
                                                &pressedHead, songs::noise (11));
                const auto expected = songs::play (*onTheLine, 0, end, 512, performance (expectedLine),
                                                   &onTheLineHead, songs::noise (11));

                EXPECT_EQ (difference (*pressed, *onTheLine), "");

                // What is heard is the same from two fades after the press on.
                const auto from =
                    static_cast<std::size_t> (std::max (expectedLine, line + offset) + 2 * fade);

                // Playing starts at song sample 0, so an index is also a song position. A press
                // 2,400 samples late is compared from 482,640; one at 2,401 acts on 576,000 and is
                // compared from 576,240.
                for (auto i = from; i < heard.size(); ++i)
                    ASSERT_TRUE (sameState::same (heard[i], expected[i])) << "sample " << i;

                pressed->setPlayHead (nullptr);
                onTheLine->setPlayHead (nullptr);
            }
        }
}

TEST (LatePresses, ARecordingStartedLateHoldsTheInputSinceTheLineFromItsFirstSample)
{
    // At the song's very start too, where the history holds only what came since.
    for (const auto line : { juce::int64{ 0 }, 2 * bar })
    {
        SCOPED_TRACE (line);
        SongHead head (song);
        auto processor = songs::processorFor (head, 2.0f);
        const auto input = songs::noise (12);
        // Playing begins on the line itself and the press comes 2,000 samples, about 42 ms, later,
        // with the late-press setting left as it is by default.
        songs::play (*processor, line, 20'000, 512, tap (line + 2000, 60), &head, input);

        const auto& engine = ProcessorProbe (*processor).engines()[0];
        const auto& layer = songs::currentLayer (*processor);
        ASSERT_TRUE (layer.isCapturing());
        // Counted from the press, the length would be 18,000; the 2,000 samples before it belong
        // to the recording too.
        EXPECT_EQ (songs::layerLength (*processor), 20'000);

        for (juce::int64 k = 0; k < 20'000; ++k)
            ASSERT_EQ (engine.buffer[static_cast<std::size_t> (layer.start + k)], input (line + k)) << k;

        processor->setPlayHead (nullptr);
    }
}

TEST (LatePresses, WithQuantizeOffNoPressIsMoved)
{
    SongHead head (song);
    auto processor = songs::processorFor (head, 0.0f);
    songs::play (*processor, 0, 3 * bar, 512, join ({ tap (bar + 100, 60), tap (2 * bar + 100, 60) }), &head,
                 songs::noise (13));
    EXPECT_EQ (songs::layerLength (*processor), bar);
    // The length alone would not show a moved press, since moving both by 100 samples still leaves
    // one bar. The song length does: a loop placed on the lines has its beats there, as in the
    // next test.
    EXPECT_EQ (songs::currentLayer (*processor).songLength, 0.0);
    processor->setPlayHead (nullptr);
}

TEST (LatePresses, ARecordingStartedAndClosedLateIsPlacedOnItsLines)
{
    SongHead head (song);
    auto processor = songs::processorFor (head, 2.0f);
    songs::play (*processor, 0, 4 * bar, 512, join ({ tap (bar + 1000, 60), tap (3 * bar + 2000, 60) }),
                 &head, songs::noise (14));

    const auto& layer = songs::currentLayer (*processor);
    EXPECT_FALSE (layer.isCapturing());
    // The presses themselves lie 193,000 samples apart; the lines they belong to lie 192,000
    // apart.
    EXPECT_EQ (songs::layerLength (*processor), 2 * bar);
    // Song positions count in beats, so bar 1's line is 4 and two bars are 8.
    EXPECT_DOUBLE_EQ (layer.songStart, 4.0);
    EXPECT_DOUBLE_EQ (layer.songLength, 8.0);
    processor->setPlayHead (nullptr);
}
