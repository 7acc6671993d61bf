#include <gtest/gtest.h>

#include "../support/ProcessorHarness.h"
#include "callback/SongLock.h"
#include "state/LoopChunk.h"
#include "state/SongChunk.h"
#include "state/StateBlock.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

// A loop recorded on the song's bar lines stays in phase with the song: after a jump or a cycle
// of the transport, after a restore (at another rate too), when the transport starts again, for a
// hundred passes of a loop whose length is no whole number of samples. What plays is checked
// against what was recorded at the same place in the song, from outside the lock.
namespace
{
namespace stateBlock = quillmoor::stateBlock;
namespace songChunk = quillmoor::songChunk;
namespace loopChunk = quillmoor::loopChunk;

// The song as a host's play head tells it at each block's start. With onlyOnChange it tells it
// only when it starts, stops or jumps, as LV2 hosts such as Ardour do.
class Song final : public juce::AudioPlayHead
{
public:
    double rate = 48000.0;
    double quartersPerMinute = 120.0;
    bool playing = true;
    bool onlyOnChange = false;

    juce::Optional<PositionInfo> getPosition() const override
    {
        if (onlyOnChange && !changed)
            return {};

        changed = false;
        PositionInfo info;
        const auto quarters = quarter();
        info.setIsPlaying (playing);
        info.setBpm (quartersPerMinute);
        info.setPpqPosition (quarters);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setPpqPositionOfLastBarStart (std::floor (quarters / 4.0) * 4.0);
        return info;
    }

    double quarter() const { return from + static_cast<double> (played) * quartersPerMinute / (60.0 * rate); }

    /** The transport goes to `quarter` (and plays or stops there). */
    void locate (double quarter, bool play = true)
    {
        from = quarter;
        played = 0;
        playing = play;
        changed = true;
    }

    void advance (long samples)
    {
        if (playing)
            played += samples;
    }

private:
    double from = 0.0;
    long played = 0;
    mutable bool changed = true;
};

constexpr double loopStartQuarter = 4.0; // bar 2
constexpr double loopQuarters = 8.0;     // two bars

/** A mono processor at a rate, following a song, with presses waiting for its bars. */
struct Session
{
    explicit Session (double sampleRate, double tempo = 120.0)
    {
        song.rate = sampleRate;
        song.quartersPerMinute = tempo;
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        processor->setBusesLayout (layout);
        processor->setNonRealtime (true);
        processor->prepareToPlay (sampleRate, 4096);
        processor->setPlayHead (&song);
        harness::set (*processor, "quantize", 2.0f);
    }

    ~Session() { processor->setPlayHead (nullptr); }

    double samplesPerQuarter() const { return 60.0 * song.rate / song.quartersPerMinute; }

    /** Plays n samples in blocks, of the input from `input` on (silence without one); note 60
        (record) pressed and let go at the first block's start when `press`. */
    std::vector<float> play (long n, int block = 512, const float* input = nullptr, bool press = false)
    {
        std::vector<float> out;

        for (long done = 0; done < n;)
        {
            const auto size = static_cast<int> (std::min<long> (block, n - done));
            std::vector<std::vector<float>> channels{ std::vector<float> (static_cast<std::size_t> (size)) };

            if (input != nullptr)
                std::copy (input + done, input + done + size, channels[0].begin());

            std::vector<juce::MidiMessage> midi;

            if (press && done == 0)
                midi = { harness::noteOn (60), harness::noteOff (60) };

            harness::processBlock (*processor, channels, 0, size, midi);
            song.advance (size);
            out.insert (out.end(), channels[0].begin(), channels[0].end());
            done += size;
        }

        return out;
    }

    /** Records the two bars from bar 2 on, of noise, from the song's start: both presses come a
        bar early and wait for their lines. */
    void recordTwoBars()
    {
        song.locate (0.0);
        const auto spq = samplesPerQuarter();
        const auto total = static_cast<long> (std::ceil (13.0 * spq));
        recorded = harness::noise (static_cast<std::size_t> (total), 7u);
        const auto pressAt = [spq] (double quarter) { return static_cast<long> (quarter * spq); };

        long at = 0;
        const auto playTo = [&] (long end, bool press)
        {
            play (end - at, 512, recorded.data() + at, press);
            at = end;
        };

        playTo (pressAt (1.0), false);
        playTo (pressAt (10.0), true);
        playTo (total, true);
        loopStart = static_cast<long> (std::ceil (loopStartQuarter * spq - 1.0e-4));
        length = heardLength();
    }

    /** The same two bars of noise with Record Length "2 Bars": one press a bar early, and the
        length closes the recording; or, with `capture`, nothing recorded and a capture pressed
        after them, which takes the last two bars up to the latest line. */
    void takeTwoBarsByLength (bool capture)
    {
        harness::set (*processor, "recordLength", 4.0f); // "2 Bars"
        song.locate (0.0);
        const auto spq = samplesPerQuarter();
        const auto total = static_cast<long> (std::ceil (13.0 * spq));
        recorded = harness::noise (static_cast<std::size_t> (total), 7u);
        const auto pressAt = static_cast<long> (1.0 * spq);

        if (capture)
        {
            play (total, 512, recorded.data());
            harness::set (*processor, "capture", 1.0f);
            play (512);
            harness::set (*processor, "capture", 0.0f);
            play (static_cast<long> (spq)); // the capture comes in once it is copied
        }
        else
        {
            play (pressAt, 512, recorded.data());
            play (total - pressAt, 512, recorded.data() + pressAt, true);
        }

        loopStart = static_cast<long> (std::ceil (loopStartQuarter * spq - 1.0e-4));
        length = heardLength();
    }

    std::int64_t heardLength() const
    {
        const auto& engine = ProcessorProbe (*processor).engines()[0];
        const auto& layer = engine.operations[engine.current];
        return std::int64_t{ layer.end } - layer.start + 1;
    }

    /** Where in the loop the samples heard next come from, found in what was recorded: -1 if
        they are not the loop's (a crossfade, silence). */
    long offsetHeard()
    {
        const auto out = play (32);

        for (long k = 0; k < length; ++k)
        {
            auto matches = true;

            for (long j = 0; j < 32 && matches; ++j)
                matches = out[static_cast<std::size_t> (j)] ==
                          recorded[static_cast<std::size_t> (loopStart + (k + j) % length)];

            if (matches)
                return k;
        }

        return -1;
    }

    /** Where in the loop the song is at `quarter`, in samples of the song's own time. */
    double offsetOfSong (double quarter) const
    {
        auto phase = std::fmod (quarter - loopStartQuarter, loopQuarters);
        phase += phase < 0.0 ? loopQuarters : 0.0;
        return phase * samplesPerQuarter();
    }

    /** How far what is heard next is from the song's place, in samples, or nothing if what is
        heard is not the loop's. */
    std::optional<double> phaseError()
    {
        const auto quarter = song.quarter();
        const auto heard = offsetHeard();

        if (heard < 0)
            return std::nullopt;

        auto d = static_cast<double> (heard) - offsetOfSong (quarter);
        const auto l = static_cast<double> (length);
        d -= d > l / 2 ? l : (d < -l / 2 ? -l : 0.0);
        return d;
    }

    /** The same from the engine's heads, for a loop resampled since. */
    double headError() const
    {
        const auto& engine = ProcessorProbe (*processor).engines()[0];
        const auto l = static_cast<double> (heardLength());
        auto phase = std::fmod (song.quarter() - loopStartQuarter, loopQuarters);
        phase += phase < 0.0 ? loopQuarters : 0.0;
        auto d = static_cast<double> (engine.nextOffset()) - phase / loopQuarters * l;
        d -= d > l / 2 ? l : (d < -l / 2 ? -l : 0.0);
        return d;
    }

    juce::MemoryBlock save()
    {
        juce::MemoryBlock block;
        processor->getStateInformation (block);
        return block;
    }

    void restore (const juce::MemoryBlock& block)
    {
        processor->setStateInformation (block.getData(), static_cast<int> (block.getSize()));

        for (int i = 0; i < 4000 && !ProcessorProbe (*processor).keeper().isSettled(); ++i)
        {
            play (64);
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        ASSERT_TRUE (ProcessorProbe (*processor).keeper().isSettled());
    }

    const looper::SongPlace& place() const { return ProcessorProbe (*processor).engines()[0].songPlace; }

    Song song;
    std::unique_ptr<LooperAudioProcessor> processor = std::make_unique<LooperAudioProcessor>();
    std::vector<float> recorded;
    long loopStart = 0;
    std::int64_t length = 0;
};

// Past the crossfade of a jump (2.5 ms) and the block it came in.
constexpr long settleSamples = 1024;
} // namespace

TEST (SongLock, ALoopRecordedOnTheBarLinesIsPlacedWhereItStartedAndForItsLength)
{
    Session session (48000.0);
    session.recordTwoBars();

    ASSERT_TRUE (session.place().placed);
    EXPECT_EQ (session.place().startQuarter, loopStartQuarter);
    EXPECT_EQ (session.place().lengthQuarters, loopQuarters);
    EXPECT_EQ (session.place().quartersPerMinute, 120.0);
    EXPECT_EQ (session.length, 192000);

    // Played on undisturbed, it is where the song is.
    session.play (50000);
    const auto error = session.phaseError();
    ASSERT_TRUE (error.has_value());
    EXPECT_LT (std::abs (*error), 1.0);
}

TEST (SongLock, AJumpOrACycleOfTheTransportTakesTheLoopToTheSongsPlace)
{
    // Quarters the transport jumps to: back, forward, far on, into the loop's last sample, the
    // song's start, a cycle shorter than the loop (back by a bar) and one longer (back by three).
    const double targets[] = { 1.5, 37.25, 1001.37, 11.99999, 0.0, 9.0, 3.0 };

    for (const auto onlyOnChange : { false, true })
    {
        Session session (44100.0, 123.0);
        session.song.onlyOnChange = onlyOnChange;
        session.recordTwoBars();
        ASSERT_TRUE (session.place().placed);

        for (const auto target : targets)
        {
            session.song.locate (target);
            session.play (settleSamples);
            const auto error = session.phaseError();
            ASSERT_TRUE (error.has_value()) << "to " << target;
            EXPECT_LT (std::abs (*error), 1.5)
                << "to " << target << (onlyOnChange ? ", positions on change" : "");
        }
    }
}

TEST (SongLock, AHundredPassesOfALoopOfNoWholeNumberOfSamplesDriftLessThanASample)
{
    struct Case
    {
        double rate;
        double tempo;
        double songSamples; // two bars
    };

    // Two bars at 44.1 kHz and 123 BPM are 172,097.56 samples, and the loop 172,098: a sample
    // longer than the song every two passes or so, which the seam skips. At 48 kHz and 123 BPM
    // (187,317.07 in 187,317) and at 44.1 kHz and 101 BPM (209,584.16 in 209,584) the loop is
    // shorter, and the seam plays a sample again now and then.
    const Case cases[] = { { 44100.0, 123.0, 172097.56 },
                           { 48000.0, 123.0, 187317.07 },
                           { 44100.0, 101.0, 209584.16 } };

    for (const auto& c : cases)
    {
        Session session (c.rate, c.tempo);
        session.recordTwoBars();
        ASSERT_TRUE (session.place().placed);
        ASSERT_NEAR (static_cast<double> (session.length), c.songSamples, 1.0);
        ASSERT_NE (static_cast<double> (session.length), c.songSamples);

        for (int pass = 0; pass < 100; ++pass)
        {
            session.play (session.length - 32, 4096);
            const auto error = session.phaseError();
            ASSERT_TRUE (error.has_value()) << c.rate << " Hz, " << c.tempo << " BPM, pass " << pass;
            ASSERT_LT (std::abs (*error), 1.5) << c.rate << " Hz, " << c.tempo << " BPM, pass " << pass;
        }
    }
}

TEST (SongLock, ARestoredLoopPlaysInPhaseWithTheSongAtAnyPositionAndRate)
{
    Session recording (48000.0);
    recording.recordTwoBars();
    const auto block = recording.save();

    ASSERT_EQ (stateBlock::readChunks (block.getData(), static_cast<int> (block.getSize()),
                                       { { songChunk::magic, songChunk::version } })
                   .size(),
               1u);

    struct Case
    {
        double rate;
        double quarter; // where the song plays when the state comes back
    };

    // Bar 7 and one beat, the song's start, inside the loop's first bar, far on.
    const Case cases[] = { { 48000.0, 25.0 },    { 48000.0, 0.0 },  { 48000.0, 5.5 },   { 44100.0, 25.0 },
                           { 44100.0, 1001.37 }, { 96000.0, 25.0 }, { 22050.0, 13.125 } };

    for (const auto& c : cases)
    {
        Session restored (c.rate);
        restored.song.locate (c.quarter - 0.01);
        restored.restore (block);
        ASSERT_TRUE (restored.place().placed);
        restored.play (settleSamples);

        if (c.rate == 48000.0)
        {
            restored.recorded = recording.recorded;
            restored.loopStart = recording.loopStart;
            restored.length = recording.length;
            const auto error = restored.phaseError();
            ASSERT_TRUE (error.has_value()) << c.quarter;
            EXPECT_LT (std::abs (*error), 1.5) << c.quarter;
        }
        else
        {
            EXPECT_LT (std::abs (restored.headError()), 1.5) << c.rate << " Hz, " << c.quarter;
        }
    }
}

TEST (SongLock, ALoopPlacedByNoGridOrWithTheSettingOffPlaysOnFreely)
{
    struct Case
    {
        const char* what;
        bool quantize;
        bool follow;
    };

    const Case cases[] = { { "recorded without quantize", false, true },
                           { "with the setting off", true, false } };

    for (const auto& c : cases)
    {
        Session session (48000.0);

        if (!c.quantize)
            harness::set (*session.processor, "quantize", 0.0f);

        session.processor->setTimingSetting (quillmoor::TimingSetting::followSong, c.follow ? 1 : 0);
        session.recordTwoBars();
        EXPECT_EQ (session.place().placed, c.quantize) << c.what;

        const auto& engine = ProcessorProbe (*session.processor).engines()[0];
        const auto before = engine.nextOffset();
        session.song.locate (30.0);
        session.play (settleSamples);
        const auto length = session.heardLength();
        EXPECT_EQ (engine.nextOffset(), (before + settleSamples) % length) << c.what;
    }
}

TEST (SongLock, PlayingBackwardsSuspendsTheLockAndForwardsTakesItUpAgain)
{
    Session session (48000.0);
    session.recordTwoBars();
    const auto& engine = ProcessorProbe (*session.processor).engines()[0];

    // Quantize off, so that the turns come at once.
    harness::set (*session.processor, "quantize", 0.0f);
    harness::set (*session.processor, "reverse", 1.0f);
    session.play (settleSamples);
    ASSERT_TRUE (engine.reversed);
    const auto before = engine.nextOffset();
    session.song.locate (30.0);
    session.play (settleSamples);
    const auto length = session.heardLength();
    EXPECT_EQ (engine.nextOffset(), ((before - settleSamples) % length + length) % length);

    harness::set (*session.processor, "reverse", 0.0f);
    session.play (settleSamples);
    const auto error = session.phaseError();
    ASSERT_TRUE (error.has_value());
    EXPECT_LT (std::abs (*error), 1.5);
}

TEST (SongLock, AnotherTempoLeavesTheLoopItsLengthAndTakesItOffTheSong)
{
    Session session (48000.0);
    session.recordTwoBars();
    session.song.locate (session.song.quarter());
    session.song.quartersPerMinute = 100.0;
    session.play (512);
    EXPECT_FALSE (session.place().placed);
    EXPECT_EQ (session.heardLength(), 192000);
}

TEST (SongLock, WhenTheSongStopsTheLoopKeepsPlayingOrWaitsSilentAndComesBackInPhase)
{
    for (const auto stopAndWait : { false, true })
    {
        Session session (48000.0);
        session.processor->setTimingSetting (quillmoor::TimingSetting::songStops, stopAndWait ? 1 : 0);
        session.recordTwoBars();

        // Stopped: heard on, or silent after the fade.
        session.song.locate (session.song.quarter(), false);
        const auto stopped = session.play (4096);
        const auto peak = [] (const std::vector<float>& x, std::size_t from)
        {
            float p = 0.0f;

            for (auto k = from; k < x.size(); ++k)
                p = std::max (p, std::abs (x[k]));

            return p;
        };

        if (stopAndWait)
            EXPECT_EQ (peak (stopped, 200), 0.0f);
        else
            EXPECT_GT (peak (stopped, 200), 0.1f);

        // Started again from the song's start: in phase either way.
        session.song.locate (0.0);
        session.play (settleSamples);
        const auto error = session.phaseError();
        ASSERT_TRUE (error.has_value()) << stopAndWait;
        EXPECT_LT (std::abs (*error), 1.5) << stopAndWait;
    }
}

TEST (SongLock, AnOverdubRunningWhenTheSongStopsEndsWhenItWaitsSilent)
{
    Session session (48000.0);
    session.processor->setTimingSetting (quillmoor::TimingSetting::songStops, 1);
    session.recordTwoBars();
    const auto& engine = ProcessorProbe (*session.processor).engines()[0];
    ASSERT_TRUE (session.place().placed);

    // Quantize off for the overdub: it starts at once.
    harness::set (*session.processor, "quantize", 0.0f);
    harness::set (*session.processor, "overdub", 1.0f);
    session.play (512);
    harness::set (*session.processor, "overdub", 0.0f);
    session.play (512);
    ASSERT_TRUE (engine.operations[engine.current].isOverdubbing());

    session.song.locate (session.song.quarter(), false);
    session.play (512);
    EXPECT_FALSE (engine.operations[engine.current].isOverdubbing());
}

TEST (SongLock, TheSongsPlaceChunkRefusesFiguresNoSongHas)
{
    const auto nan = std::numeric_limits<double>::quiet_NaN();
    const looper::SongPlace good{ true, 4.0, 8.0, 120.0 };
    const looper::SongPlace bad[] = { { true, 4.0, 0.0, 120.0 }, { true, 4.0, -8.0, 120.0 },
                                      { true, nan, 8.0, 120.0 }, { true, 4.0, 8.0, 0.0 },
                                      { true, 4.0, 8.0, 1.0e9 }, { true, 1.0e300, 8.0, 120.0 } };

    const auto goodBytes = songChunk::encode (good);
    const auto decoded = songChunk::decode (goodBytes.data(), goodBytes.size());
    ASSERT_TRUE (decoded.has_value());
    EXPECT_TRUE (*decoded == good);
    EXPECT_FALSE (songChunk::decode (goodBytes.data(), goodBytes.size() - 1).has_value());

    for (const auto& place : bad)
    {
        const auto bytes = songChunk::encode (place);
        EXPECT_FALSE (songChunk::decode (bytes.data(), bytes.size()).has_value())
            << place.startQuarter << " " << place.lengthQuarters << " " << place.quartersPerMinute;
    }
}

TEST (SongLock, AStateWithoutTheSongsPlacePlaysItsLoopFreelyAsBefore)
{
    Session recording (48000.0);
    recording.recordTwoBars();
    const auto block = recording.save();

    // The same block without its "SONG" chunk, as this version's predecessors wrote it.
    const auto chunks = stateBlock::readChunks (block.getData(), static_cast<int> (block.getSize()),
                                                { { loopChunk::magic, loopChunk::version } });
    ASSERT_EQ (chunks.size(), 1u);
    const auto textBytes =
        juce::ByteOrder::littleEndianInt (static_cast<const char*> (block.getData()) + 4) + 9u;
    juce::MemoryBlock older (block.getData(), textBytes);
    stateBlock::appendChunk (older, loopChunk::magic, loopChunk::version, chunks[0].contents, chunks[0].size);

    Session restored (48000.0);
    restored.song.locate (25.0);
    restored.restore (older);
    EXPECT_FALSE (restored.place().placed);

    // It plays from its start, as a restored loop always did.
    const auto& engine = ProcessorProbe (*restored.processor).engines()[0];
    const auto before = engine.nextOffset();
    restored.play (settleSamples);
    EXPECT_EQ (engine.nextOffset(), before + settleSamples);
}

TEST (SongLock, ALoopResampledForANewRateStaysPlacedAndInPhase)
{
    Session session (48000.0);
    session.recordTwoBars();
    ASSERT_TRUE (session.place().placed);

    // The host prepares again at 44.1 kHz: the loop is resampled and keeps its place.
    session.processor->releaseResources();
    session.song.rate = 44100.0;
    session.song.locate (17.5);
    session.processor->prepareToPlay (44100.0, 4096);

    for (int i = 0; i < 4000 && !ProcessorProbe (*session.processor).keeper().isSettled(); ++i)
        session.play (64);

    ASSERT_TRUE (ProcessorProbe (*session.processor).keeper().isSettled());
    session.play (settleSamples);
    ASSERT_TRUE (session.place().placed);
    EXPECT_NEAR (static_cast<double> (session.heardLength()), 8.0 * 60.0 * 44100.0 / 120.0, 1.0);
    EXPECT_LT (std::abs (session.headError()), 1.5);
}

TEST (SongLock, ALoopItsRecordLengthClosedOrACaptureTookOnTheGridIsPlacedAndFollows)
{
    for (const auto capture : { false, true })
    {
        SCOPED_TRACE (capture ? "captured" : "closed by its Record Length");
        Session session (44100.0, 123.0);
        session.takeTwoBarsByLength (capture);
        ASSERT_TRUE (session.place().placed);
        EXPECT_EQ (session.place().lengthQuarters, loopQuarters);
        ASSERT_NEAR (static_cast<double> (session.length), 8.0 * session.samplesPerQuarter(), 1.0);

        for (const auto target : { 1.5, 37.25, 9.0 })
        {
            session.song.locate (target);
            session.play (settleSamples);
            const auto error = session.phaseError();
            ASSERT_TRUE (error.has_value()) << "to " << target;
            EXPECT_LT (std::abs (*error), 1.5) << "to " << target;
        }
    }
}

TEST (SongLock, AnotherSpeedSuspendsTheLockAndNormalTakesItUpAgain)
{
    Session session (48000.0);
    session.recordTwoBars();
    ASSERT_TRUE (session.place().placed);
    const auto& engine = ProcessorProbe (*session.processor).engines()[0];
    const auto& speed = ProcessorProbe (*session.processor).varispeed();

    // Quantize off, so that the speed changes at once.
    harness::set (*session.processor, "quantize", 0.0f);
    harness::set (*session.processor, "speed", 0.0f); // Half
    session.play (4096);
    ASSERT_EQ (speed.speed(), looper::Varispeed::half);

    // A jump at half speed is not followed: the loop is not moved.
    const auto retriggers = engine.operations[engine.current].retriggers;
    session.song.locate (30.0);
    session.play (settleSamples);
    EXPECT_EQ (engine.operations[engine.current].retriggers, retriggers);
    EXPECT_TRUE (session.place().placed);

    // Normal again: once the engines play on their own, the loop goes to the song's place.
    harness::set (*session.processor, "speed", 1.0f);

    for (int i = 0; i < 100 && !speed.steppedAside(); ++i)
        session.play (512);

    ASSERT_TRUE (speed.steppedAside());
    session.play (settleSamples);
    const auto error = session.phaseError();
    ASSERT_TRUE (error.has_value());
    EXPECT_LT (std::abs (*error), 1.5);
}
