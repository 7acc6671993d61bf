// The loop played backwards through the processor: what is heard for every operation either way
// against the tape model, the flip by its learned note and controller, by the parameter and by
// the window, and the direction saved, restored and laid out with a restored loop.

#include "../support/ProcessorHarness.h"
#include "../support/TapeModel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <thread>

namespace
{
using tape::Action;
using tape::Way;

constexpr int reverseNote = 70;
constexpr auto reverseOperation = quillmoor::operationOf (quillmoor::Parameter::reverse);

juce::ValueTree settingsTree (LooperAudioProcessor& processor)
{
    return processor.parameterState().state.getChildWithName ("settings");
}

// Both engines play the same way; the second runs only for a second channel.
void expectEnginesInStep (LooperAudioProcessor& processor)
{
    const auto& engines = ProcessorProbe (processor).engines();

    if (processor.getTotalNumInputChannels() == 2)
    {
        EXPECT_EQ (engines[0].reversed, engines[1].reversed);
    }
}

bool enginesReversed (LooperAudioProcessor& processor)
{
    expectEnginesInStep (processor);
    return ProcessorProbe (processor).engines()[0].reversed;
}

struct Case
{
    std::string gesture;
    Way way;
    bool hold;
    int channels;
    long loop;
};

std::string nameOf (const ::testing::TestParamInfo<Case>& info)
{
    const auto& c = info.param;
    auto name = c.gesture +
                (c.way == Way::forwards    ? " forwards"
                 : c.way == Way::backwards ? " backwards"
                                           : " turning") +
                (c.hold ? " hold " : " toggle ") + (c.channels == 1 ? "mono " : "stereo ") +
                std::to_string (c.loop);

    for (auto& ch : name)
        if (ch == ' ')
            ch = '_';

    return name;
}

std::vector<Case> allCases()
{
    std::vector<Case> cases;

    for (const char* gesture :
         { "overdub", "multiply", "undo and redo", "retrig", "reset", "mute", "record" })
        for (auto way : { Way::forwards, Way::backwards, Way::turning })
            for (bool hold : { false, true })
                for (int channels : { 1, 2 })
                    cases.push_back ({ gesture, way, hold, channels, 2000 });

    // Loops longer than half the longest, so that the layers come round the store.
    for (const char* gesture : { "overdub", "undo and redo", "multiply" })
        for (auto way : { Way::backwards, Way::turning })
            cases.push_back ({ gesture, way, false, 2, 900000 });

    return cases;
}

void PrintTo (const Case& c, std::ostream* out)
{
    *out << nameOf ({ c, 0 });
}

class ReverseThroughTheProcessor : public ::testing::TestWithParam<Case>
{
};
} // namespace

// The gestures of the engine's table, played into the processor as a performer would: every
// operation by its note on its own sample inside the blocks, the loop turned by its learned
// note and by the parameter in turn. With the engines' fades made instant (the mix's are not:
// the samples of a mute's ramp are not compared), what is heard on each channel is the tape
// model's, bit for bit, in Gate mode where the loop alone is heard.
TEST_P (ReverseThroughTheProcessor, WhatIsHeardIsTheTapeModels)
{
    const auto& c = GetParam();
    long end = 0;
    auto steps = tape::gestureSteps (c.gesture, c.way, c.loop, end);

    // Nothing presses on the very first sample, where the latches learn where the controls stand.
    constexpr long lead = 100;

    for (auto& step : steps)
        step.sample += lead;

    end += lead;

    auto processor = harness::makeProcessor (c.channels, 512);
    harness::set (*processor, "mixMode", 2.0f);
    harness::set (*processor, "feedback", 0.5f);
    harness::set (*processor, "triggerMode", c.hold ? 1.0f : 0.0f);
    settingsTree (*processor).setProperty ("reverseMidiNote", reverseNote, nullptr);

    for (auto& engine : ProcessorProbe (*processor).engines())
        engine.captureFadeTimes = engine.outputFadeTimes = engine.retriggerFadeTimes = { 0.0f, 0.0f };

    // Each step's notes and parameter moves, by sample. A second step of record, overdub or
    // multiply in Hold mode is its release; every other step is a tap.
    std::map<long, std::vector<juce::MidiMessage>> notes;
    std::map<long, float> reverseMoves;
    std::map<long, std::vector<Action>> actions;
    bool held[3] = {};
    auto flips = 0;
    auto asked = false;

    for (const auto& step : steps)
    {
        actions[step.sample].push_back (step.action);
        const auto tap = [&] (int note)
        {
            notes[step.sample].push_back (harness::noteOn (note));
            notes[step.sample + 1].push_back (harness::noteOff (note));
        };

        switch (step.action)
        {
            case Action::record:
            case Action::overdub:
            case Action::multiply:
            {
                const auto op = static_cast<int> (step.action);

                if (c.hold)
                    notes[step.sample].push_back (held[op] ? harness::noteOff (60 + op)
                                                           : harness::noteOn (60 + op));
                else
                    tap (60 + op);

                held[op] = !held[op];
                break;
            }
            case Action::retrig:
                tap (63);
                break;
            case Action::undo:
                tap (64);
                break;
            case Action::redo:
                tap (65);
                break;
            case Action::mute:
                tap (66);
                break;
            case Action::reset:
                tap (67);
                break;
            case Action::flip:
                // By the note and by the parameter in turn, starting with the other in stereo.
                asked = !asked;

                if ((flips++ + c.channels) % 2 == 1)
                    tap (reverseNote);
                else
                    reverseMoves[step.sample] = asked ? 1.0f : 0.0f;

                break;
        }
    }

    const auto inputOf = [] (int channel, long sample)
    {
        const auto x = static_cast<float> (sample % 100003 + 1);
        return channel == 0 ? x : -0.5f * x;
    };

    std::vector<tape::TapeModel> models (static_cast<size_t> (c.channels), tape::TapeModel (0.5f));
    auto muted = false;
    long mutedAt = -1000;
    long heardBackwards = 0;
    std::vector<std::vector<float>> channels (static_cast<size_t> (c.channels));

    for (long start = 0; start < end;)
    {
        // Blocks of 512, split where the parameter moves: a host hands a move to the block it
        // falls in from that block's first sample.
        auto length = std::min (512l, end - start);
        const auto move = reverseMoves.upper_bound (start);

        if (move != reverseMoves.end() && move->first < start + length)
            length = move->first - start;

        if (const auto here = reverseMoves.find (start); here != reverseMoves.end())
            harness::set (*processor, "reverse", here->second);

        std::vector<std::pair<int, juce::MidiMessage>> midi;

        for (auto it = notes.lower_bound (start); it != notes.end() && it->first < start + length; ++it)
            for (const auto& message : it->second)
                midi.emplace_back (static_cast<int> (it->first - start), message);

        for (int ch = 0; ch < c.channels; ++ch)
        {
            auto& channel = channels[static_cast<size_t> (ch)];
            channel.resize (static_cast<size_t> (length));

            for (long i = 0; i < length; ++i)
                channel[static_cast<size_t> (i)] = inputOf (ch, start + i);
        }

        harness::processBlock (*processor, channels, 0, static_cast<int> (length), midi);
        ProcessorProbe (*processor).forwardReverseNote();
        expectEnginesInStep (*processor);

        for (long i = 0; i < length; ++i)
        {
            const auto sample = start + i;
            const auto found = actions.find (sample);
            const auto& now = found != actions.end() ? found->second : std::vector<Action>{};

            if (std::find (now.begin(), now.end(), Action::mute) != now.end())
            {
                muted = !muted;
                mutedAt = sample;
            }

            for (int ch = 0; ch < c.channels; ++ch)
            {
                const auto modelled = models[static_cast<size_t> (ch)].process (inputOf (ch, sample), now);
                const auto heard = channels[static_cast<size_t> (ch)][static_cast<size_t> (i)];

                // Past the mute's 2.5 ms ramp, the loop is heard whole or not at all.
                if (sample - mutedAt > 130)
                {
                    ASSERT_EQ (heard, muted ? 0.0f : modelled) << "channel " << ch << " sample " << sample;
                }
            }

            heardBackwards +=
                models[0].playsBackwards() && channels[0][static_cast<size_t> (i)] != 0.0f ? 1 : 0;
        }

        start += length;
    }

    EXPECT_EQ (heardBackwards > 0, c.way != Way::forwards);
    EXPECT_EQ (harness::get (*processor, "reverse"), asked ? 1.0f : 0.0f);
}

INSTANTIATE_TEST_SUITE_P (DirectionByOperation, ReverseThroughTheProcessor, ::testing::ValuesIn (allCases()),
                          nameOf);

TEST (ReverseFlip, EachPressOfItsLearnedNoteOrControllerTurnsTheLoopAndTheParameterFollows)
{
    auto processor = harness::makeProcessor();
    auto& midi = processor->getMidiSettings();

    // No note turns it until one is learnt: not the operations' notes, not those above them.
    for (int note = 60; note < 128; ++note)
    {
        harness::processSample (*processor, { harness::noteOn (note) });
        harness::processSample (*processor, { harness::noteOff (note) });
        ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].reverse) << note;
    }

    ProcessorProbe (*processor).forwardReverseNote();
    EXPECT_EQ (harness::get (*processor, "reverse"), 0.0f);

    // Learnt from the next note-on, as any target is.
    midi.learn (reverseOperation);
    harness::processSample (*processor, { harness::noteOn (90) });
    midi.takeLearned();
    ASSERT_EQ (midi.bindings().targets[reverseOperation].note, 90);
    ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].reverse) << "the learning press turned nothing";

    struct Press
    {
        std::vector<juce::MidiMessage> midi;
        bool reverse; // asked of the engines after it
    };

    const Press notePresses[] = {
        { { harness::noteOn (90) }, true },
        { { harness::noteOff (90) }, true },
        { { harness::noteOn (90, 5) }, false }, // any channel, while every channel is listened to
        { { harness::noteOff (90) }, false },
        { { harness::noteOn (90), harness::noteOff (90) }, true },
        { { harness::noteOn (90), harness::noteOff (90), harness::noteOn (90) }, true }, // two cancel
    };

    for (const auto& press : notePresses)
    {
        harness::processSample (*processor, press.midi);
        ASSERT_EQ (ProcessorProbe (*processor).engines()[0].reverse, press.reverse);
        ASSERT_EQ (ProcessorProbe (*processor).engines()[1].reverse, press.reverse);
        ProcessorProbe (*processor).forwardReverseNote();
        EXPECT_EQ (harness::get (*processor, "reverse"), press.reverse ? 1.0f : 0.0f);
    }

    // A controller instead: a pedal turns it where it goes down, a latching foot switch on every
    // stomp, whichever value it sends.
    settingsTree (*processor).setProperty ("reverseMidiCc", 20, nullptr);
    const auto cc = [] (int value) { return juce::MidiMessage::controllerEvent (1, 20, value); };

    for (const auto latching : { false, true })
    {
        SCOPED_TRACE (latching ? "latching" : "pedal");
        settingsTree (*processor).setProperty ("reverseMidiCcLatching", latching ? 1 : 0, nullptr);
        auto reverse = ProcessorProbe (*processor).engines()[0].reverse;

        for (const auto value : { 127, 0, 127, 0 })
        {
            harness::processSample (*processor, { cc (value) });
            reverse = latching || value == 127 ? !reverse : reverse;
            EXPECT_EQ (ProcessorProbe (*processor).engines()[0].reverse, reverse) << value;
        }
    }

    const auto before = ProcessorProbe (*processor).engines()[0].reverse;
    harness::processSample (*processor, { harness::noteOn (90) });
    EXPECT_EQ (ProcessorProbe (*processor).engines()[0].reverse, before) << "the note no longer turns it";
}

TEST (ReverseFlip, ResetMidiToDefaultsLeavesItUnbound)
{
    auto processor = harness::makeProcessor();
    settingsTree (*processor).setProperty ("reverseMidiNote", 90, nullptr);
    processor->getMidiSettings().reset();

    EXPECT_EQ (processor->getMidiSettings().bindings().targets[reverseOperation], quillmoor::MidiBinding{});
    harness::processSample (*processor, { harness::noteOn (90) });
    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].reverse);
}

TEST (ReverseFlip, TheWindowTurnsOverTheDirectionInUseANotesAmongThem)
{
    auto processor = harness::makeProcessor();
    settingsTree (*processor).setProperty ("reverseMidiNote", reverseNote, nullptr);

    // The note turned it on the audio thread; the parameter has not taken it yet.
    harness::processSample (*processor, { harness::noteOn (reverseNote) });
    ASSERT_EQ (harness::get (*processor, "reverse"), 0.0f);

    processor->flipReverse();
    EXPECT_EQ (harness::get (*processor, "reverse"), 0.0f) << "turned back, not on again";
    harness::processSample (*processor);
    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].reverse);

    processor->flipReverse();
    EXPECT_EQ (harness::get (*processor, "reverse"), 1.0f);
    harness::processSample (*processor);
    EXPECT_TRUE (ProcessorProbe (*processor).engines()[0].reverse);
}

TEST (ReverseFlip, ASaveHoldsTheDirectionANoteTurnedAndARestoreWinsOverOneNotPassedOn)
{
    auto processor = harness::makeProcessor();
    settingsTree (*processor).setProperty ("reverseMidiNote", reverseNote, nullptr);
    harness::processSample (*processor, { harness::noteOn (reverseNote) });

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    EXPECT_EQ (harness::get (*processor, "reverse"), 0.0f) << "a save moves no parameter";

    LooperAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (harness::get (reopened, "reverse"), 1.0f);

    // A note turned it back, and a restore came before the parameter took that: the restored
    // direction stands.
    ProcessorProbe (*processor).forwardReverseNote();
    ASSERT_EQ (harness::get (*processor, "reverse"), 1.0f);
    harness::set (*processor, "reverse", 0.0f);
    juce::MemoryBlock forwards;
    processor->getStateInformation (forwards);
    harness::processSample (*processor, { harness::noteOff (reverseNote) });
    harness::processSample (*processor, { harness::noteOn (reverseNote) });
    processor->setStateInformation (forwards.getData(), static_cast<int> (forwards.getSize()));
    ProcessorProbe (*processor).forwardReverseNote();
    EXPECT_EQ (harness::get (*processor, "reverse"), 0.0f);
    harness::processSample (*processor);
    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].reverse);
}

// A loop that comes in with new engines (restored with a state that asks for it backwards, or
// resampled for a new rate while it plays backwards) plays from its last sample backwards on
// its first sample, with no turn: the keeper lays it out that way.
TEST (ReverseFlip, ALoopLaidOutAnewBackwardsPlaysFromItsEndWithoutATurn)
{
    constexpr int loop = 9600;
    auto source = harness::makeProcessor (1);
    const auto recorded = harness::noise (20000, 5);
    harness::run (*source, recorded, 512,
                  harness::join ({ harness::tap (100, "record"),
                                   harness::tap (100 + loop, "record"),
                                   { { 15000, "reverse", 1.0f } } }));
    ASSERT_TRUE (enginesReversed (*source));

    juce::MemoryBlock saved;
    source->getStateInformation (saved);

    for (const auto* how : { "restored while forwards", "restored while playing backwards", "resampled" })
    {
        SCOPED_TRACE (how);
        const std::string way (how);
        auto owned = way == "resampled" ? std::move (source) : harness::makeProcessor (1);
        auto* target = owned.get();
        harness::set (*target, "mixMode", 2.0f);

        if (way == "resampled")
        {
            target->prepareToPlay (44100.0, 512);
        }
        else
        {
            harness::set (*target, "reverse", way == "restored while forwards" ? 0.0f : 1.0f);
            harness::run (*target, std::vector<float> (512, 0.0f), 512, {});
            target->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
        }

        for (int block = 0; block < 400 && !ProcessorProbe (*target).keeper().isSettled(); ++block)
        {
            harness::run (*target, std::vector<float> (64, 0.0f), 64, {});
            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }

        ASSERT_TRUE (ProcessorProbe (*target).keeper().isSettled());
        const auto& engine = ProcessorProbe (*target).engines()[0];
        ASSERT_FALSE (engine.empty);
        const auto& layer = engine.operations[engine.current];
        EXPECT_TRUE (engine.reversed);
        EXPECT_TRUE (layer.reversed);
        EXPECT_EQ (layer.turns, 0u);

        // Once the old loop has faded out, the loop's samples come from its end backwards.
        const auto played = harness::run (*target, std::vector<float> (loop, 0.0f), 512, {})[0];
        const auto headAt = std::int64_t{ layer.position };
        EXPECT_EQ (played.back(), engine.buffer[static_cast<size_t> (headAt)]);
        EXPECT_EQ (played[played.size() - 2],
                   engine.buffer[static_cast<size_t> (headAt == layer.end ? layer.start : headAt + 1)]);
    }
}
