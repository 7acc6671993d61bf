#include "../support/ProcessorProbe.h"
#include "../support/RealtimeGuard.h"
#include "PluginProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <mutex>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int maxBlockSize = 4096;

// What happens, and when (in samples): parameter moves as a host's automation sets them between
// blocks, and MIDI notes, so every operation and both trigger modes are exercised.
struct Cue
{
    int sample;
    const char* id; // a parameter, or nullptr for a MIDI note
    float value;    // the parameter's value, or the note's velocity (0: note off)
    int note = 0;
};

// Every press is held 0.1 s, longer than the largest block, so no press and its release fall
// into one block.
std::vector<Cue> performance()
{
    const auto s = [] (double t) { return static_cast<int> (t * sampleRate); };
    const auto press = [s] (double t, const char* id) {
        return std::vector<Cue>{ { s (t), id, 1.0f }, { s (t + 0.1), id, 0.0f } };
    };
    const auto note = [s] (double t, int n) {
        return std::vector<Cue>{ { s (t), nullptr, 100.0f, n }, { s (t + 0.1), nullptr, 0.0f, n } };
    };
    const auto move = [s] (double t, const char* id, float value) {
        return std::vector<Cue>{ { s (t), id, value } };
    };

    std::vector<Cue> cues;

    for (const auto& part : {
             press (0.1, "record"),
             press (0.6, "record"), // a 0.5 s loop
             press (0.8, "overdub"),
             note (1.4, 61), // overdub by parameter, stopped by note
             move (1.6, "feedback", 0.5f),
             note (1.7, 62),              // multiply by note
             move (1.9, "reverse", 1.0f), // which the turn waits for
             press (2.5, "multiply"),
             note (2.7, 66), // mute by note
             move (2.75, "mixMode", 1.0f),
             press (2.8, "undo"),
             note (3.0, 65),
             press (3.2, "retrig"),
             note (3.4, 66),
             move (3.5, "triggerMode", 1.0f),
             move (3.6, "level", 0.5f),
             note (3.65, 70), // forwards again by reverse's learnt note
             note (3.7, 61),
             press (4.0, "multiply"), // hold mode: 0.1 s each
             move (4.2, "mixMode", 2.0f),
             note (4.3, 64),
             press (4.5, "mute"),
             note (4.6, 70),
             note (4.7, 67),
             press (4.9, "redo"),
             press (5.1, "record"),
             press (5.4, "reset"),
             press (5.5, "record"),     // hold mode: a 0.1 s loop
             press (5.8, "replace"),    // backwards, since the note at 4.6
             press (6.0, "substitute"), // backwards too
             move (6.1, "reverse", 0.0f),
             press (6.2, "insert"),
             move (6.4, "reverse", 1.0f),
             press (6.5, "insert"), // refused backwards
             press (6.7, "replace"),
             move (6.9, "reverse", 0.0f),
             press (7.0, "reset"),
             press (7.1, "capture"), // on the empty looper: a loop of what was just played
         })
        cues.insert (cues.end(), part.begin(), part.end());

    std::stable_sort (cues.begin(), cues.end(),
                      [] (const Cue& a, const Cue& b) { return a.sample < b.sample; });
    return cues;
}

constexpr int performanceLength = static_cast<int> (7.6 * sampleRate);

// A host's transport playing a song at 240 BPM: the play head is asked on the audio thread.
class SongHead final : public juce::AudioPlayHead
{
public:
    juce::int64 sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto quarters = static_cast<double> (sample) * 240.0 / (60.0 * sampleRate);
        info.setIsPlaying (true);
        info.setBpm (240.0);
        info.setPpqPosition (quarters);
        info.setTimeSignature (TimeSignature{ 3, 4 });
        info.setBarCount (static_cast<juce::int64> (quarters / 3.0));
        return info;
    }
};

struct Outcome
{
    realtime::Counts counts;
    std::vector<looper::Operation::Type> layerTypesHeard;
    bool wentEmptyAgain = false;
    bool captured = false; // a loop came in after the reset
    bool playedBackwards = false;
};

// Plays the whole performance in blocks whose sizes cycle through `blockSizes`; only the
// processBlock calls run guarded.
Outcome play (int channels, const std::vector<int>& blockSizes, bool quantized = false)
{
    LooperAudioProcessor processor;
    SongHead song;

    // Quantized to the beat of a song: the timed presses wait, and some are cancelled, some come
    // late; recordings close by their length, and in stereo they wait for sound.
    if (quantized)
    {
        processor.setPlayHead (&song);
        auto* quantize = processor.parameterState().getParameter ("quantize");
        quantize->setValueNotifyingHost (quantize->convertTo0to1 (1.0f));
        auto* recordLength = processor.parameterState().getParameter ("recordLength");
        recordLength->setValueNotifyingHost (recordLength->convertTo0to1 (3.0f));
        processor.setTimingSetting (quillmoor::TimingSetting::latePressMs, 150);

        if (channels == 2)
            processor.setTimingSetting (quillmoor::TimingSetting::recordThresholdDb, -24);
    }

    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (set);
    layout.outputBuses.add (set);
    processor.setBusesLayout (layout);
    processor.prepareToPlay (sampleRate, maxBlockSize);

    processor.parameterState()
        .state.getChildWithName ("settings")
        .setProperty ("reverseMidiNote", 70, nullptr);

    juce::AudioBuffer<float> storage (channels, maxBlockSize);
    juce::MidiBuffer midi;
    midi.ensureSize (4096);
    juce::Random random (42);

    const auto cues = performance();
    auto nextCue = cues.begin();
    Outcome outcome;
    auto wasEmpty = true;
    realtime::reset();

    for (int start = 0, block = 0; start < performanceLength; ++block)
    {
        const auto length =
            std::min (blockSizes[static_cast<size_t> (block) % blockSizes.size()], performanceLength - start);

        midi.clear();

        // Noise to loop, and a SysEx message in every block: long events must cost nothing either.
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < length; ++i)
                storage.setSample (c, i, random.nextFloat() - 0.5f);

        const juce::uint8 sysex[] = { 0x7e, 0x7f, 0x06, 0x01, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60 };
        midi.addEvent (juce::MidiMessage::createSysExMessage (sysex, static_cast<int> (sizeof (sysex))), 0);

        for (; nextCue != cues.end() && nextCue->sample < start + length; ++nextCue)
        {
            if (nextCue->id != nullptr)
            {
                auto* parameter = processor.parameterState().getParameter (nextCue->id);
                parameter->setValueNotifyingHost (parameter->convertTo0to1 (nextCue->value));
            }
            else if (nextCue->value > 0.0f)
            {
                midi.addEvent (
                    juce::MidiMessage::noteOn (1, nextCue->note, static_cast<juce::uint8> (nextCue->value)),
                    std::max (0, nextCue->sample - start));
            }
            else
            {
                midi.addEvent (juce::MidiMessage::noteOff (1, nextCue->note),
                               std::max (0, nextCue->sample - start));
            }
        }

        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), channels, length);

        // Now and then a click on a window button comes and goes between two blocks.
        if (block % 97 == 5)
        {
            processor.pressFromWindow (static_cast<size_t> (block / 97 % 4), true);
            processor.pressFromWindow (static_cast<size_t> (block / 97 % 4), false);
        }

        song.sample = start;

        {
            const realtime::ScopedGuard guard;
            processor.processBlock (buffer, midi);
        }

        // The message thread's share: pass the mute and reverse notes on, as the timers would.
        ProcessorProbe (processor).forwardMuteNote();
        ProcessorProbe (processor).forwardReverseNote();
        outcome.playedBackwards = outcome.playedBackwards || ProcessorProbe (processor).engines()[0].reversed;

        const auto& engine = ProcessorProbe (processor).engines()[0];
        const auto type = engine.operations[engine.current].type;

        if (!engine.empty && (outcome.layerTypesHeard.empty() || outcome.layerTypesHeard.back() != type))
            outcome.layerTypesHeard.push_back (type);

        outcome.wentEmptyAgain = outcome.wentEmptyAgain || (engine.empty && !wasEmpty);
        wasEmpty = engine.empty;
        start += length;
    }

    outcome.counts = realtime::counts();
    outcome.captured = !ProcessorProbe (processor).engines()[0].empty;
    processor.setPlayHead (nullptr);
    return outcome;
}

// Keeps the compiler from removing an allocation whose result is unused.
void* (*volatile allocate) (size_t) = std::malloc;
void (*volatile release) (void*) = std::free;
} // namespace

TEST (RealtimeGuard, CatchesAllocationsFreesAndLocksOnTheGuardedThreadOnly)
{
    realtime::reset();
    {
        const realtime::ScopedGuard guard;
        release (allocate (64));
        delete new std::vector<int> (3);
        std::mutex mutex;
        const std::lock_guard<std::mutex> lock (mutex);
        const juce::CriticalSection section;
        const juce::ScopedLock scopedLock (section);
    }

    const auto caught = realtime::counts();
    EXPECT_EQ (caught.allocations, 3);
    EXPECT_EQ (caught.frees, 3);
    EXPECT_EQ (caught.locks, 2);

    realtime::reset();
    void* unguarded = allocate (64);
    release (unguarded);
    EXPECT_EQ (realtime::counts().total(), 0);
}

TEST (RealtimeGuard, CatchesAParameterSetFromTheAudioThread)
{
    // Why the mute note hands its value to the message thread: this takes the listener locks.
    LooperAudioProcessor processor;
    auto* mute = processor.parameterState().getParameter ("mute");
    realtime::reset();
    {
        const realtime::ScopedGuard guard;
        mute->setValueNotifyingHost (1.0f);
    }

    EXPECT_GT (realtime::counts().locks, 0);
}

TEST (RealtimeProcessBlock, AWholePerformanceNeitherAllocatesNorLocks)
{
    struct Pattern
    {
        const char* name;
        std::vector<int> blockSizes;
    };

    const std::vector<Pattern> patterns{
        { "1", { 1 } },
        { "64", { 64 } },
        { "512", { 512 } },
        { "4096", { 4096 } },
        { "mixed 1 to 4096", { 1, 4096, 17, 2048, 3, 512, 1000, 4095, 2, 128, 1023 } },
    };

    for (auto channels : { 1, 2 })
        for (const auto quantized : { false, true })
            for (const auto& pattern : patterns)
            {
                SCOPED_TRACE (testing::Message() << channels << " channel(s), blocks of " << pattern.name
                                                 << (quantized ? ", quantized to a song" : ""));
                const auto outcome = play (channels, pattern.blockSizes, quantized);

                EXPECT_EQ (outcome.counts.allocations, 0);
                EXPECT_EQ (outcome.counts.frees, 0);
                EXPECT_EQ (outcome.counts.locks, 0);

                // The performance really went through the looper's states. Quantized, where a
                // press lands depends on where the blocks let the parameters move, so only the
                // loop is sure.
                using Type = looper::Operation::Type;
                const auto& heard = outcome.layerTypesHeard;
                EXPECT_NE (std::find (heard.begin(), heard.end(), Type::Record), heard.end());
                EXPECT_TRUE (outcome.wentEmptyAgain);
                EXPECT_TRUE (outcome.captured);
                EXPECT_TRUE (outcome.playedBackwards);

                if (!quantized)
                {
                    EXPECT_NE (std::find (heard.begin(), heard.end(), Type::Overdub), heard.end());
                    EXPECT_NE (std::find (heard.begin(), heard.end(), Type::Multiply), heard.end());
                    EXPECT_NE (std::find (heard.begin(), heard.end(), Type::Insert), heard.end());
                }
            }
}

TEST (RealtimeProcessBlock, BadValuesNonFiniteInputAndHostMistakesNeitherAllocateNorLock)
{
    LooperAudioProcessor unprepared;
    LooperAudioProcessor processor;
    processor.prepareToPlay (sampleRate, maxBlockSize);

    juce::AudioBuffer<float> storage (2, 512);
    juce::MidiBuffer midi;
    midi.addEvent (juce::MidiMessage::noteOn (1, 66, 0.8f), 0); // the mute note: a post each block
    midi.addEvent (juce::MidiMessage::noteOn (1, 61, 0.8f), 0); // overdub, once there is a loop

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const float badValues[] = { nan, inf, -inf, 5.0f, -5.0f, 1.0e30f };
    std::vector<std::atomic<float>*> values;

    for (auto* parameter : processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter))
            values.push_back (processor.parameterState().getRawParameterValue (ranged->getParameterID()));

    // A loop to play and overdub: record pressed and pressed again by its parameter.
    auto* record = processor.parameterState().getParameter ("record");

    for (const auto press : { 0.0f, 1.0f, 0.0f, 1.0f, 0.0f })
    {
        record->setValueNotifyingHost (press);
        juce::MidiBuffer none;
        processor.processBlock (storage, none);
    }

    realtime::reset();
    auto playedALoop = false;

    for (int block = 0; block < 60; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                storage.setSample (c, i, i % 7 == 0 ? badValues[i % 6] : 0.25f);

        values[static_cast<size_t> (block) % values.size()]->store (badValues[block % 6]);
        const auto channels = block % 10 == 9 ? 1 : 2;
        juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), channels, 512);

        {
            const realtime::ScopedGuard guard;
            processor.processBlock (buffer, midi);
            unprepared.processBlock (buffer, midi);
        }

        // A bad value may press reset, and another record: a loop is played somewhere in between.
        playedALoop = playedALoop || !ProcessorProbe (processor).engines()[0].empty;
    }

    const auto counts = realtime::counts();
    EXPECT_EQ (counts.allocations, 0);
    EXPECT_EQ (counts.frees, 0);
    EXPECT_EQ (counts.locks, 0);
    EXPECT_TRUE (playedALoop) << "no loop was played";
}

namespace
{
// A song that jumps, cycles, stops and starts, at 123 BPM in 4/4.
class MovingSong final : public juce::AudioPlayHead
{
public:
    double from = 0.0;
    juce::int64 played = 0;
    bool playing = true;

    double quarter() const { return from + static_cast<double> (played) * 123.0 / (60.0 * sampleRate); }

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (123.0);
        info.setPpqPosition (quarter());
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setPpqPositionOfLastBarStart (std::floor (quarter() / 4.0) * 4.0);
        return info;
    }
};
} // namespace

TEST (RealtimeProcessBlock, ALoopLockedToTheSongNeitherAllocatesNorLocksThroughJumpsStopsAndTurns)
{
    for (const auto blockSize : { 1, 64, 4096 })
    {
        SCOPED_TRACE (testing::Message() << "blocks of " << blockSize);
        LooperAudioProcessor processor;
        MovingSong song;
        processor.setPlayHead (&song);
        processor.prepareToPlay (sampleRate, maxBlockSize);
        processor.setTimingSetting (quillmoor::TimingSetting::songStops, 1);
        const auto set = [&processor] (const char* id, float value)
        {
            auto* parameter = processor.parameterState().getParameter (id);
            parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
        };
        set ("quantize", 2.0f);

        juce::AudioBuffer<float> storage (2, maxBlockSize);
        juce::MidiBuffer midi;
        midi.ensureSize (4096);
        juce::Random random (7);
        const auto spq = 60.0 * sampleRate / 123.0;
        const auto& engine = ProcessorProbe (processor).engines()[0];
        long locates = 0;
        realtime::reset();

        // Record note pressed a bar early twice: a loop of two bars from bar 2; then the song moves.
        for (juce::int64 start = 0; start < static_cast<juce::int64> (60.0 * spq);)
        {
            midi.clear();
            const auto q = song.quarter();
            const auto pressNow = [&] (double at)
            { return q < at && song.quarter() + blockSize / spq >= at; };

            if (pressNow (1.0) || pressNow (10.0))
            {
                midi.addEvent (juce::MidiMessage::noteOn (1, 60, static_cast<juce::uint8> (100)), 0);
                midi.addEvent (juce::MidiMessage::noteOff (1, 60), 0);
            }

            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < blockSize; ++i)
                    storage.setSample (c, i, q < 13.0 ? random.nextFloat() - 0.5f : 0.0f);

            juce::AudioBuffer<float> buffer (storage.getArrayOfWritePointers(), 2, blockSize);
            const auto retriggers = engine.operations[engine.current].retriggers;

            {
                const realtime::ScopedGuard guard;
                processor.processBlock (buffer, midi);
            }

            locates += engine.operations[engine.current].retriggers != retriggers ? 1 : 0;
            song.played += song.playing ? blockSize : 0;
            start += blockSize;

            // Past the recording: every so often a jump, a stop and a start, a turn and back.
            const auto step = start / static_cast<juce::int64> (spq) % 7;

            if (q > 14.0 && start % static_cast<juce::int64> (spq) < blockSize)
            {
                if (step == 0)
                {
                    song.from = song.quarter() - 5.5;
                    song.played = 0;
                }
                else if (step == 2)
                {
                    song.playing = false;
                }
                else if (step == 3)
                {
                    song.playing = true;
                }
                else if (step == 5)
                {
                    set ("quantize", 0.0f);
                    set ("reverse",
                         1.0f - processor.parameterState().getRawParameterValue ("reverse")->load());
                    set ("quantize", 2.0f);
                }
            }
        }

        const auto counts = realtime::counts();
        processor.setPlayHead (nullptr);
        EXPECT_EQ (counts.allocations, 0);
        EXPECT_EQ (counts.frees, 0);
        EXPECT_EQ (counts.locks, 0);
        EXPECT_TRUE (engine.songPlace.placed);
        EXPECT_GT (locates, 3);
    }
}
