// A host's parameter events on their own samples, as the CLAP hands them on: each acts exactly as
// the same change at the start of a block beginning on its sample does, at every block size, in
// spans as one sample at a time; a tap inside one block is a tap, as a note's is; and however many
// come, the last value of each parameter arrives.

#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
#include <vector>

namespace
{
using quillmoor::Parameter;
using Channels = std::vector<std::vector<float>>;

struct Move
{
    int sample;
    Parameter parameter;
    float value; // in the parameter's own range
};

struct Note
{
    int sample;
    juce::MidiMessage message;
};

// A song at 240 quarter notes a minute in 4/4 from sample 0: bars of 48,000 samples.
class SongHead final : public juce::AudioPlayHead
{
public:
    juce::int64 sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto quarters = static_cast<double> (sample) * 240.0 / (60.0 * harness::sampleRate);
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (240.0);
        info.setPpqPosition (quarters);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setPpqPositionOfLastBarStart (std::floor (quarters / 4.0) * 4.0);
        return info;
    }
};

struct Performance
{
    const char* name;
    std::vector<Move> moves;
    std::vector<Note> notes = {};
    bool song = false;
    int length = 48000;
    int inputUntil = 48000; // silence after it, so that what the loop holds is heard alone
};

void PrintTo (const Performance& performance, std::ostream* stream)
{
    *stream << performance.name;
}

enum class Delivery
{
    blocksSplitAtMoves, // each move set between blocks, as the other formats' hosts do
    eventsOnTheirSamples
};

Channels play (const Performance& performance, int blockSize, Delivery way, bool oneByOne = false)
{
    auto processor = harness::makeProcessor (2, 4096);
    ProcessorProbe probe (*processor);
    processor->parameterState()
        .state.getChildWithName ("settings")
        .setProperty ("reverseMidiNote", 70, nullptr);
    processor->parameterState()
        .state.getChildWithName ("settings")
        .setProperty ("speedMidiNote", 71, nullptr);
    probe.usePerSampleReference (oneByOne);
    SongHead head;

    if (performance.song)
        processor->setPlayHead (&head);

    Channels channels{ harness::noise (static_cast<size_t> (performance.length), 3),
                       harness::noise (static_cast<size_t> (performance.length), 4) };

    for (auto& channel : channels)
        std::fill (channel.begin() + performance.inputUntil, channel.end(), 0.0f);

    size_t nextMove = 0, nextNote = 0;

    for (int start = 0; start < performance.length;)
    {
        auto end = std::min (performance.length, (start / blockSize + 1) * blockSize);

        if (way == Delivery::blocksSplitAtMoves)
        {
            for (; nextMove < performance.moves.size() && performance.moves[nextMove].sample <= start;
                 ++nextMove)
            {
                const auto& move = performance.moves[nextMove];
                harness::set (*processor, quillmoor::idOf (move.parameter), move.value);
            }

            if (nextMove < performance.moves.size())
                end = std::min (end, performance.moves[nextMove].sample);
        }
        else
        {
            for (; nextMove < performance.moves.size() && performance.moves[nextMove].sample < end;
                 ++nextMove)
            {
                const auto& move = performance.moves[nextMove];
                probe.addParameterEvent (move.sample - start, move.parameter, move.value);
            }
        }

        std::vector<std::pair<int, juce::MidiMessage>> midi;

        for (; nextNote < performance.notes.size() && performance.notes[nextNote].sample < end; ++nextNote)
            midi.emplace_back (performance.notes[nextNote].sample - start,
                               performance.notes[nextNote].message);

        head.sample = start;
        harness::processBlock (*processor, channels, start, end - start, midi);
        // The message thread's share: the reverse and speed notes' values passed to the parameters.
        probe.forwardReverseNote();
        probe.forwardSpeedNote();
        start = end;
    }

    return channels;
}

int firstDifference (const Channels& a, const Channels& b)
{
    for (size_t i = 0; i < a[0].size(); ++i)
        for (size_t c = 0; c < a.size(); ++c)
            if (a[c][i] != b[c][i])
                return static_cast<int> (i);

    return -1;
}

Move press (int sample, Parameter operation)
{
    return { sample, operation, 1.0f };
}

Move release (int sample, Parameter operation)
{
    return { sample, operation, 0.0f };
}

constexpr int L = 9601; // a loop's length, off every block size below

const std::vector<Performance> performances{
    // Every operation by its parameter, a tap of record inside one block among them.
    { "OperationsOnOddSamples",
      { press (392, Parameter::record),     release (393, Parameter::record),
        press (392 + L, Parameter::record), release (400 + L, Parameter::record),
        press (15001, Parameter::overdub),  release (15003, Parameter::overdub),
        press (22000, Parameter::overdub),  release (22001, Parameter::overdub),
        press (24001, Parameter::undo),     release (24100, Parameter::undo),
        press (26111, Parameter::redo),     release (26112, Parameter::redo),
        press (29000, Parameter::multiply), release (29001, Parameter::multiply),
        press (31007, Parameter::multiply), release (31500, Parameter::multiply),
        press (36003, Parameter::retrig),   release (36004, Parameter::retrig),
        press (44444, Parameter::reset),    release (44445, Parameter::reset) },
      {},
      false,
      48000,
      30000 },
    // Feedback, level and mute moved inside blocks over a loop being overdubbed.
    { "GainsMoveMidBlock",
      { press (1003, Parameter::record),
        release (1004, Parameter::record),
        press (1003 + L, Parameter::record),
        release (1004 + L, Parameter::record),
        { 12345, Parameter::feedback, 0.5f },
        { 13001, Parameter::level, 0.25f },
        press (14000, Parameter::overdub),
        release (14001, Parameter::overdub),
        { 20001, Parameter::feedback, 0.0f },
        { 22222, Parameter::feedback, 0.75f },
        { 25000, Parameter::level, 1.0f },
        { 27000, Parameter::mute, 1.0f },
        { 30011, Parameter::mute, 0.0f },
        { 33333, Parameter::mute, 0.4f },
        { 40001, Parameter::level, 0.0f } },
      {},
      false,
      48000,
      26000 },
    // The choices moved inside blocks: the mix while the input plays, Hold between a press and
    // its release, quantize against a song while presses wait.
    { "ChoicesMidBlock",
      { { 5001, Parameter::mixMode, 2.0f },
        { 7777, Parameter::mixMode, 1.0f },
        press (8003, Parameter::record),
        { 8200, Parameter::triggerMode, 1.0f },
        release (8003 + L, Parameter::record),
        { 20005, Parameter::mixMode, 0.0f },
        { 21011, Parameter::quantize, 2.0f },
        press (22000, Parameter::overdub),
        release (22001, Parameter::overdub),
        { 23005, Parameter::reverse, 1.0f },
        { 47999, Parameter::triggerMode, 0.0f },
        { 52003, Parameter::quantize, 1.0f },
        press (60001, Parameter::retrig),
        release (60002, Parameter::retrig),
        press (70000, Parameter::overdub),
        release (70001, Parameter::overdub),
        { 70500, Parameter::reverse, 0.0f },
        { 71999, Parameter::quantize, 0.0f } },
      {},
      true,
      96000,
      96000 },
    // The mute parameter among the mute note's presses, some of them in the same block.
    { "MuteAmongMuteNotes",
      { press (500, Parameter::record),
        release (501, Parameter::record),
        press (500 + L, Parameter::record),
        release (501 + L, Parameter::record),
        { 12010, Parameter::mute, 1.0f },
        { 15000, Parameter::mute, 0.0f },
        { 17001, Parameter::mute, 1.0f },
        { 20003, Parameter::mute, 0.0f } },
      { { 12000, harness::noteOn (66) },
        { 12001, harness::noteOff (66) },
        { 12020, harness::noteOn (66) },
        { 12021, harness::noteOff (66) },
        { 16999, harness::noteOn (66) },
        { 17000, harness::noteOff (66) },
        { 20010, harness::noteOn (66) },
        { 20011, harness::noteOff (66) } },
      false,
      30000,
      11000 },
    // The direction's parameter and its learnt note's presses in turn, over a loop being
    // overdubbed; each note's direction passed to the parameter before the next move comes.
    { "ReverseAndItsNote",
      { press (500, Parameter::record),
        release (501, Parameter::record),
        press (500 + L, Parameter::record),
        release (501 + L, Parameter::record),
        press (11000, Parameter::overdub),
        release (11001, Parameter::overdub),
        { 17001, Parameter::reverse, 0.0f },
        { 21003, Parameter::reverse, 1.0f },
        { 30500, Parameter::reverse, 1.0f },
        { 35011, Parameter::reverse, 0.0f } },
      { { 12000, harness::noteOn (70) },
        { 12001, harness::noteOff (70) },
        { 26000, harness::noteOn (70) },
        { 26001, harness::noteOff (70) } },
      false,
      40000,
      25000 },
    // The speed's parameter and its learnt note's presses in turn, over a loop being overdubbed
    // and played backwards; then, against a song with quantize on, moves that wait for the bar
    // (one taken back before it comes).
    { "SpeedAndItsNote",
      { press (500, Parameter::record),
        release (501, Parameter::record),
        press (500 + L, Parameter::record),
        release (501 + L, Parameter::record),
        press (11000, Parameter::overdub),
        release (11001, Parameter::overdub),
        { 17001, Parameter::speed, 2.0f },
        { 21003, Parameter::speed, 0.0f },
        { 23000, Parameter::reverse, 1.0f },
        { 30500, Parameter::speed, 0.0f },
        { 35011, Parameter::speed, 1.0f },
        { 40003, Parameter::quantize, 2.0f },
        { 50001, Parameter::speed, 2.0f },
        { 101000, Parameter::speed, 0.0f },
        { 120000, Parameter::speed, 1.0f } },
      { { 12000, harness::noteOn (71) },
        { 12001, harness::noteOff (71) },
        { 26000, harness::noteOn (71) },
        { 26001, harness::noteOff (71) },
        { 110000, harness::noteOn (71) },
        { 110001, harness::noteOff (71) } },
      true,
      160000,
      25000 },
};

class ParameterEvents : public testing::TestWithParam<Performance>
{
};

TEST_P (ParameterEvents, ActAsTheSameChangeAtTheStartOfABlockOnTheirSampleAtEveryBlockSize)
{
    const auto& performance = GetParam();
    const auto expected = play (performance, 4096, Delivery::blocksSplitAtMoves);

    // Not vacuous: the moves changed what is heard, and not before the first of them.
    auto unmoved = performance;
    unmoved.moves.clear();
    const auto difference = firstDifference (play (unmoved, 4096, Delivery::blocksSplitAtMoves), expected);
    ASSERT_NE (difference, -1);
    EXPECT_GE (difference, performance.moves.front().sample);

    for (const auto blockSize : { 1, 7, 64, 512, 4096 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        EXPECT_EQ (firstDifference (play (performance, blockSize, Delivery::eventsOnTheirSamples), expected),
                   -1);
    }

    // The spans against the reference that runs one sample at a time.
    EXPECT_EQ (firstDifference (play (performance, 4096, Delivery::eventsOnTheirSamples, true), expected),
               -1);
}

INSTANTIATE_TEST_SUITE_P (Performances, ParameterEvents, testing::ValuesIn (performances),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// In Hold mode a recording shorter than its fade-in is dropped when its release is known at its
// press: a parameter's press and release inside one block are known together, as a note's are.
// A press that began the recording would have its release take it back, and a redo then bring
// it back; a dropped press leaves nothing to redo.
TEST (ParameterEventsInABlock, AHoldTapShorterThanTheFadeIsDroppedAsANoteTapIs)
{
    const Move hold{ 0, Parameter::triggerMode, 1.0f };
    const std::vector<Move> redo{ press (2000, Parameter::redo), release (2001, Parameter::redo) };

    Performance byParameter{ "Parameter",
                             { hold, press (392, Parameter::record), release (397, Parameter::record) } };
    byParameter.moves.insert (byParameter.moves.end(), redo.begin(), redo.end());
    byParameter.length = byParameter.inputUntil = 4096;

    Performance byNote{ "Note", { hold }, { { 392, harness::noteOn (60) }, { 397, harness::noteOff (60) } } };
    byNote.moves.insert (byNote.moves.end(), redo.begin(), redo.end());
    byNote.length = byNote.inputUntil = 4096;

    // The input alone: nothing was recorded, and the redo found nothing.
    const auto input =
        play (Performance{ "Nothing", {}, {}, false, 4096, 4096 }, 4096, Delivery::eventsOnTheirSamples);
    EXPECT_EQ (firstDifference (play (byNote, 4096, Delivery::eventsOnTheirSamples), input), -1);
    EXPECT_EQ (firstDifference (play (byParameter, 4096, Delivery::eventsOnTheirSamples), input), -1);

    // Not vacuous: with the release in the next block the press began the recording, which the
    // redo brings back after the release took it back.
    EXPECT_NE (firstDifference (play (byParameter, 395, Delivery::eventsOnTheirSamples), input), -1);
}

// A host may send any number of events in a block: past the room each parameter's events merge,
// and the last value of each still comes, an operation's release among them.
TEST (ParameterEventsInABlock, PastTheRoomTheLastValueOfEachParameterStillComes)
{
    auto processor = harness::makeProcessor (2, 4096);
    ProcessorProbe probe (*processor);
    processor->parameterState()
        .state.getChildWithName ("settings")
        .setProperty ("reverseMidiNote", 70, nullptr);
    Channels channels (2, std::vector<float> (4096, 0.0f));

    // Record pressed and released over and over, ending released; feedback moved as often.
    for (int i = 0; i < 3000; ++i)
    {
        probe.addParameterEvent (i, Parameter::record, (i % 2 == 0) ? 1.0f : 0.0f);
        probe.addParameterEvent (i, Parameter::feedback, static_cast<float> (i % 100) / 100.0f);
    }

    probe.addParameterEvent (3001, Parameter::record, 0.0f);
    probe.addParameterEvent (3002, Parameter::feedback, 0.25f);
    harness::processBlock (*processor, channels, 0, 4096);

    EXPECT_EQ (harness::get (*processor, "record"), 0.0f);
    EXPECT_EQ (probe.triggerStates()[quillmoor::operationOf (Parameter::record)],
               quillmoor::ControlLatches::low)
        << "record is left held";
    EXPECT_EQ (probe.engines()[0].feedback, 0.25f);
}

} // namespace
