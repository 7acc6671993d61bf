// Notes act on their own sample, taps are never lost, and presses keep time with the host's song.

#include "../support/ClickDetector.h"
#include "../support/ProcessorHarness.h"
#include "../support/SongSession.h"

#include <gtest/gtest.h>

#include <functional>
#include <tuple>

namespace
{
using quillmoor::GridDivision;

using songs::join;
using songs::Note;
using songs::SongHead;
using songs::tap;

// Runs `length` samples of noise in blocks of blockSize with the notes on their samples: the same
// noise in every block.
void run (LooperAudioProcessor& processor, juce::int64 from, juce::int64 length, int blockSize,
          const std::vector<Note>& notes, SongHead* head = nullptr)
{
    const auto input = harness::noise (static_cast<size_t> (blockSize), 3);
    songs::play (processor, from, length, blockSize, notes, head,
                 [&] (juce::int64 sample)
                 { return input[static_cast<std::size_t> ((sample - from) % blockSize)]; });
}

using songs::currentLayer;
using songs::layerLength;

float meter (LooperAudioProcessor& processor, size_t operation)
{
    return ProcessorProbe (processor).operationMeters()[operation].value.exchange (0.0f);
}

// A processor with a 4,800-sample loop playing, its meters cleared.
std::unique_ptr<LooperAudioProcessor> withLoop (bool hold)
{
    auto processor = harness::makeProcessor();
    harness::set (*processor, "triggerMode", hold ? 1.0f : 0.0f);
    run (*processor, 0, 10'000, 100,
         join ({ tap (1000, 60, hold ? 4800 : 0), hold ? std::vector<Note>{} : tap (5800, 60) }));

    for (size_t op = 0; op < quillmoor::numOperations; ++op)
        meter (*processor, op);

    return processor;
}
} // namespace

TEST (Taps, ANoteOnAndItsNoteOffInOneBlockFireTheirOperationWhereverTheyFall)
{
    struct Operation
    {
        const char* name;
        int note;
        size_t meter;
        bool droppedInHold; // a recording shorter than its fade-in
    };

    const Operation operations[] = {
        { "record", 60, 0, true },  { "overdub", 61, 1, false }, { "multiply", 62, 2, false },
        { "retrig", 63, 3, false }, { "undo", 64, 4, false },    { "redo", 65, 5, false },
        { "mute", 66, 6, false },   { "reset", 67, 7, false },
    };

    for (const auto hold : { false, true })
    {
        for (const auto& op : operations)
        {
            // On one sample at the block's start, inside it and on its last sample, and two apart.
            for (const auto& [offset, apart] :
                 { std::pair{ 0, 0 }, std::pair{ 200, 0 }, std::pair{ 511, 0 }, std::pair{ 300, 2 } })
            {
                SCOPED_TRACE (testing::Message()
                              << op.name << (hold ? " in Hold" : " in Toggle") << ", on sample " << offset
                              << ", released " << apart << " later");
                auto processor = withLoop (hold);
                const auto loopStart = currentLayer (*processor).start;

                run (*processor, 10'000, 512, 512, tap (10'000 + offset, op.note, apart));

                // A press lights its meter fully at once; what is left of the loop's own recording
                // has long fallen below half.
                const auto level = meter (*processor, op.meter);
                run (*processor, 10'512, 512, 512, {});

                if (hold && op.droppedInHold)
                {
                    EXPECT_LT (level, 0.5f) << "dropped as if never pressed";
                    EXPECT_EQ (currentLayer (*processor).start, loopStart);
                    EXPECT_FALSE (currentLayer (*processor).isCapturing());
                }
                else
                {
                    EXPECT_GE (level, 0.99f);
                }
            }
        }
    }
}

TEST (Taps, AHoldRecordingLongerThanItsFadeInIsKeptAndOneAsShortIsDropped)
{
    for (const auto& [hold, kept] :
         { std::pair{ 119, false }, std::pair{ 120, true }, std::pair{ 400, true } })
    {
        SCOPED_TRACE (hold);
        auto processor = harness::makeProcessor();
        harness::set (*processor, "triggerMode", 1.0f);
        run (*processor, 0, 2048, 1024, tap (1500, 60, hold));

        EXPECT_EQ (!ProcessorProbe (*processor).engines()[0].empty, kept);

        if (kept)
        {
            EXPECT_EQ (layerLength (*processor), hold);
        }
    }
}

// A release the press could not see, from the next block: by automation (which lands at a
// block's start), a note, a controller or a click. A recording it would close before its fade-in
// is over is taken back on the release's sample, whatever was playing, and what played before
// goes on as if nothing had been pressed; a longer one is kept.
TEST (Taps, AHoldRecordingShorterThanItsFadeInIsTakenBackWhenItsReleaseComesInALaterBlock)
{
    using Press = std::function<void (LooperAudioProcessor&, juce::MidiBuffer&, bool down)>;
    // The controller is bound to record in its source's run only: it replaces the note.
    const std::pair<const char*, Press> sources[] = {
        { "automation", [] (auto& p, auto&, bool down) { harness::set (p, "record", down ? 1.0f : 0.0f); } },
        { "a note", [] (auto&, auto& midi, bool down)
          { midi.addEvent (down ? harness::noteOn (60) : harness::noteOff (60), 0); } },
        { "a controller", [] (auto&, auto& midi, bool down)
          { midi.addEvent (juce::MidiMessage::controllerEvent (1, 64, down ? 127 : 0), 0); } },
        { "the window", [] (auto& p, auto&, bool down) { p.pressFromWindow (0, down); } },
    };

    constexpr int press = 20'000, fade = 120, after = 4 * 4800;
    const auto input = clicks::sine (press + 1000 + after, 0.0);

    // A 4,800-sample loop of the sine in Gate mode, or nothing, then the tap: the press on the
    // first sample of a block of `held` samples, the release on the first of the next.
    const auto play = [&] (const Press* source, int held, bool withLoop, bool byController)
    {
        auto processor = harness::makeProcessor();
        harness::set (*processor, "triggerMode", 1.0f);
        harness::set (*processor, "mixMode", 2.0f);

        if (byController)
            processor->parameterState()
                .state.getChildWithName ("settings")
                .setProperty ("recordMidiCc", 64, nullptr);

        std::vector<std::vector<float>> channels (2, input);
        std::vector<int> starts;

        for (int b = 0; b < press; b += 500)
            starts.push_back (b);

        starts.push_back (press);
        starts.push_back (press + held);

        for (int b = press + held + 500; b < static_cast<int> (input.size()); b += 500)
            starts.push_back (b);

        starts.push_back (static_cast<int> (input.size()));

        for (std::size_t k = 0; k + 1 < starts.size(); ++k)
        {
            juce::MidiBuffer midi;
            const auto at = starts[k];

            if (withLoop && (at == 1000 || at == 5500))
                harness::set (*processor, "record", at == 1000 ? 1.0f : 0.0f);

            if (source != nullptr && (at == press || at == press + held))
                (*source) (*processor, midi, at == press);

            std::vector<float*> pointers{ channels[0].data() + at, channels[1].data() + at };
            juce::AudioBuffer<float> buffer (pointers.data(), 2, starts[k + 1] - at);
            processor->processBlock (buffer, midi);
        }

        return std::pair{ std::move (processor), channels[0] };
    };

    for (const auto withLoop : { false, true })
    {
        const auto [untouched, expected] = play (nullptr, 1, withLoop, false);

        for (const auto& [name, source] : sources)
            for (const auto held : { 1, 48, fade - 1, fade, 400 })
            {
                SCOPED_TRACE (testing::Message() << name << ", held " << held << " samples"
                                                 << (withLoop ? " over a loop" : " on an empty looper"));
                const auto [processor, heard] =
                    play (&source, held, withLoop, std::string (name) == "a controller");
                const auto& engine = ProcessorProbe (*processor).engines()[0];

                if (held >= fade)
                {
                    ASSERT_FALSE (engine.empty);
                    EXPECT_EQ (layerLength (*processor), held);
                    continue;
                }

                EXPECT_EQ (engine.empty, !withLoop);

                if (withLoop)
                {
                    EXPECT_EQ (currentLayer (*processor).start, currentLayer (*untouched).start);
                    EXPECT_FALSE (currentLayer (*processor).isCapturing());
                }

                // Two fades past the release, exactly what was heard without the tap; before,
                // the loop dips and comes back without a click.
                const auto settled = static_cast<std::size_t> (press + held + 2 * fade);

                for (auto i = settled; i < heard.size(); ++i)
                    ASSERT_EQ (heard[i], expected[i]) << "sample " << i;

                const auto click = clicks::findClick (heard, clicks::amplitude);
                EXPECT_FALSE (click.has_value())
                    << "a step of " << click->step << " at sample " << click->sample;
            }
    }
}

TEST (Taps, AShortHoldTapOnARecordingBegunInToggleClosesItAndTakesNothingBack)
{
    // Recording since sample 1000 in Toggle; then Hold, and a tap of 48 samples on the parameter,
    // pressed at a block's start and released at the next one's: the press goes on with the
    // recording and the release closes it, as in Hold.
    auto processor = harness::makeProcessor();
    run (*processor, 0, 2000, 500, tap (1000, 60));
    ASSERT_TRUE (currentLayer (*processor).isCapturing());

    harness::set (*processor, "triggerMode", 1.0f);
    harness::set (*processor, "record", 1.0f);
    run (*processor, 2000, 48, 48, {});
    harness::set (*processor, "record", 0.0f);
    run (*processor, 2048, 1000, 500, {});

    ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
    EXPECT_FALSE (currentLayer (*processor).isCapturing());
    EXPECT_EQ (layerLength (*processor), 2048 - 1000);
}

TEST (Taps, AWindowButtonPressedAndReleasedBetweenTwoBlocksFiresOnce)
{
    struct Case
    {
        const char* name;
        bool parameterToo; // as the editor does: the parameter moves as well
        float parameterLeftAt;
    };

    const Case cases[] = {
        { "the hand-off alone", false, 0.0f },
        { "the parameter moved up and down as well", true, 0.0f },
        { "the parameter still up when the block reads it", true, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto processor = harness::makeProcessor();
        run (*processor, 0, 512, 512, {});

        processor->pressFromWindow (0, true);
        if (c.parameterToo)
            harness::set (*processor, "record", 1.0f);
        processor->pressFromWindow (0, false);
        if (c.parameterToo)
            harness::set (*processor, "record", c.parameterLeftAt);

        run (*processor, 512, 512, 512, {});

        // One press in Toggle: recording, from the block's first sample. A second press would
        // have closed it.
        ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
        EXPECT_TRUE (currentLayer (*processor).isCapturing());
        EXPECT_EQ (layerLength (*processor), 512);

        harness::set (*processor, "record", 0.0f);
        run (*processor, 1024, 512, 512, {});
        EXPECT_TRUE (currentLayer (*processor).isCapturing()) << "the parameter's release presses nothing";
    }
}

TEST (Quantize, APressOffTheGridLandsOnTheNextLineOrOnTheLastIfItCameAtMostTheLateWindowAfterIt)
{
    const std::vector<Song> songs{
        { 48000, 120, 4, 4 }, { 44100, 123, 3, 4 }, { 48000, 90, 6, 8 }, { 44100, 97, 4, 4 }
    };

    for (const auto& song : songs)
    {
        for (auto division : { GridDivision::beat, GridDivision::bar })
        {
            for (const auto& [hold, from, lateMs] : { std::tuple{ false, juce::int64{ 100'000 }, 50 },
                                                      std::tuple{ true, juce::int64{ 100'000 }, 50 },
                                                      std::tuple{ false, juce::int64{ 8'600'000 }, 50 },
                                                      std::tuple{ false, juce::int64{ 100'000 }, 0 },
                                                      std::tuple{ true, juce::int64{ 8'600'000 }, 150 } })
            {
                // Near the song's start and a hundred bars or more into it.
                const auto line = song.lineAtOrAfter (division, from);
                const auto window = static_cast<std::remove_const_t<decltype (line)>> (
                    std::lround (lateMs * song.rate / 1000.0));

                for (auto press : { line - 1, line, line + 1, line + window, line + window + 1 })
                {
                    SCOPED_TRACE (testing::Message()
                                  << song.rate << " Hz " << song.beatsPerMinute << " BPM " << song.numerator
                                  << "/" << song.denominator
                                  << (division == GridDivision::bar ? " bar" : " beat")
                                  << (hold ? " Hold" : " Toggle") << ", late presses " << lateMs
                                  << " ms, press " << press - line << " from the line");
                    auto processor = std::make_unique<LooperAudioProcessor>();
                    processor->prepareToPlay (song.rate, 512);
                    SongHead head (song);
                    processor->setPlayHead (&head);
                    processor->setTimingSetting (quillmoor::TimingSetting::latePressMs, lateMs);
                    harness::set (*processor, "quantize", division == GridDivision::bar ? 2.0f : 1.0f);
                    harness::set (*processor, "triggerMode", hold ? 1.0f : 0.0f);

                    const auto expected =
                        press <= line + window ? line : song.lineAtOrAfter (division, press);
                    const auto end = std::max (expected, press) + 1000;
                    run (*processor, line - 3000, end - (line - 3000), 512, { { press, 60, true } }, &head);

                    ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
                    EXPECT_EQ (end - layerLength (*processor), expected);
                    processor->setPlayHead (nullptr);
                }
            }
        }
    }
}

TEST (Quantize, RecordingsStartedAndClosedOnBarLinesAreWholeBars)
{
    struct Case
    {
        Song song;
        juce::int64 firstPress, secondPress;
        std::vector<juce::int64> lengths; // the loop's length may be any of these
    };

    const Case cases[] = {
        { { 48000, 120, 4, 4 }, 10'000, 100'000, { 96'000 } },
        { { 48000, 120, 4, 4 }, 10'000, 200'000, { 192'000 } },
        { { 48000, 120, 3, 4 }, 60'000, 200'000, { 144'000 } },
        // 100 bars into a song at 123 BPM, two bars are 172,097.56 samples.
        { { 44100, 123, 4, 4 }, 8'600'000, 8'700'000, { 172'097, 172'098 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.song.rate);
        auto processor = std::make_unique<LooperAudioProcessor>();
        processor->prepareToPlay (c.song.rate, 4096);
        SongHead head (c.song);
        processor->setPlayHead (&head);
        harness::set (*processor, "quantize", 2.0f);

        const auto closeLine = c.song.lineAtOrAfter (GridDivision::bar, c.secondPress);
        run (*processor, c.firstPress - 4096, closeLine + 4096 - (c.firstPress - 4096), 4096,
             join ({ tap (c.firstPress, 60), tap (c.secondPress, 60) }), &head);

        ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
        EXPECT_FALSE (currentLayer (*processor).isCapturing());
        EXPECT_NE (std::find (c.lengths.begin(), c.lengths.end(), layerLength (*processor)), c.lengths.end())
            << layerLength (*processor);
        processor->setPlayHead (nullptr);
    }
}

TEST (Quantize, WithoutAPlayingSongPressesActAtOnce)
{
    for (const auto* how : { "no play head", "transport stopped" })
    {
        SCOPED_TRACE (how);
        auto processor = harness::makeProcessor();
        SongHead head ({ 48000, 120, 4, 4 });
        head.playing = false;

        if (juce::String (how) == "transport stopped")
            processor->setPlayHead (&head);

        harness::set (*processor, "quantize", 2.0f);
        run (*processor, 0, 2000, 512, tap (777, 60), &head);
        ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
        EXPECT_EQ (layerLength (*processor), 2000 - 777);
        processor->setPlayHead (nullptr);
    }
}

TEST (Quantize, ASecondPressBeforeTheLineCancelsTheFirst)
{
    auto processor = harness::makeProcessor();
    SongHead head ({ 48000, 120, 4, 4 });
    processor->setPlayHead (&head);
    harness::set (*processor, "quantize", 2.0f);

    run (*processor, 0, 90'112, 512, join ({ tap (10'000, 60), tap (20'000, 60) }), &head);
    EXPECT_EQ (harness::waitingPresses (*processor), 0u);
    run (*processor, 90'112, 20'000, 512, {}, &head);

    EXPECT_TRUE (ProcessorProbe (*processor).engines()[0].empty) << "nothing fired on the bar line";
    processor->setPlayHead (nullptr);
}

TEST (Quantize, AWaitingPressIsPublishedForTheWindowUntilItFires)
{
    auto processor = harness::makeProcessor();
    SongHead head ({ 48000, 120, 4, 4 });
    processor->setPlayHead (&head);
    harness::set (*processor, "quantize", 2.0f);

    // Further after the song's first line than a late press may come: it waits for the next.
    run (*processor, 0, 4096, 512, tap (3000, 61), &head);
    EXPECT_EQ (harness::waitingPresses (*processor), 1u << 1)
        << "overdub waits (and starts the first recording)";

    run (*processor, 4096, 96'000, 512, {}, &head);
    EXPECT_EQ (harness::waitingPresses (*processor), 0u);
    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
    EXPECT_EQ (layerLength (*processor), 4096);
    processor->setPlayHead (nullptr);
}

TEST (Quantize, UndoRedoMuteAndResetActAtOnce)
{
    auto processor = withLoop (false);
    SongHead head ({ 48000, 120, 4, 4 });
    processor->setPlayHead (&head);
    harness::set (*processor, "quantize", 2.0f);

    // Far from a bar line: each fires in the block it is played in.
    for (const auto& [note, meterIndex] : { std::pair{ 64, size_t{ 4 } }, std::pair{ 65, size_t{ 5 } },
                                            std::pair{ 66, size_t{ 6 } }, std::pair{ 67, size_t{ 7 } } })
    {
        SCOPED_TRACE (note);
        run (*processor, 20'000, 512, 512, tap (20'100, note), &head);
        EXPECT_GE (meter (*processor, meterIndex), 0.99f);
    }

    EXPECT_TRUE (ProcessorProbe (*processor).engines()[0].empty) << "reset";
    processor->setPlayHead (nullptr);
}

TEST (Quantize, PositionsSentOnlyOnChangeKeepTheGridAsPositionsSentEveryBlockDo)
{
    const Song song{ 44100, 123, 4, 4 };
    const auto notes = join ({ tap (50'000, 60), tap (400'000, 60) });
    std::vector<juce::int64> lengths;

    for (const auto onlyOnChange : { false, true })
    {
        auto processor = std::make_unique<LooperAudioProcessor>();
        processor->prepareToPlay (song.rate, 1000);
        SongHead head (song);
        head.onlyOnChange = onlyOnChange;
        processor->setPlayHead (&head);
        harness::set (*processor, "quantize", 2.0f);

        run (*processor, 0, 600'000, 1000, notes, &head);
        ASSERT_FALSE (ProcessorProbe (*processor).engines()[0].empty);
        lengths.push_back (layerLength (*processor));
        processor->setPlayHead (nullptr);
    }

    EXPECT_EQ (lengths[0], lengths[1]);
    EXPECT_EQ (lengths[0], song.lineAtOrAfter (GridDivision::bar, 400'000) -
                               song.lineAtOrAfter (GridDivision::bar, 50'000));
}

// The direction waits for the grid as record's press does, whether its note or its parameter
// turns it, and lands on the line's very sample.
TEST (Quantize, AReverseFlipLandsOnTheNextLineAsARecordPressDoes)
{
    constexpr int reverseNote = 70;
    constexpr auto reverseOperation = quillmoor::operationOf (quillmoor::Parameter::reverse);
    const Song song{ 48000, 120, 4, 4 };

    for (auto division : { GridDivision::beat, GridDivision::bar })
    {
        const auto line = song.lineAtOrAfter (division, 100'000);

        for (const auto byNote : { true, false })
        {
            for (auto press : { line - 1, line, line + 1 })
            {
                SCOPED_TRACE (testing::Message() << (division == GridDivision::bar ? "bar" : "beat")
                                                 << (byNote ? ", by its note" : ", by its parameter")
                                                 << ", turned " << press - line << " from the line");
                auto processor = harness::makeProcessor();
                SongHead head (song);
                processor->setPlayHead (&head);
                harness::set (*processor, "quantize", division == GridDivision::bar ? 2.0f : 1.0f);
                processor->parameterState()
                    .state.getChildWithName ("settings")
                    .setProperty ("reverseMidiNote", reverseNote, nullptr);

                const auto expected = press <= line ? line : song.lineAtOrAfter (division, press);
                const auto from = line - 3000;
                run (*processor, from, press - from, 512, {}, &head);

                const auto notes = byNote ? tap (press, reverseNote) : std::vector<Note>{};

                if (!byNote)
                    harness::set (*processor, "reverse", 1.0f);

                if (expected > press)
                {
                    run (*processor, press, expected - press, 512, notes, &head);
                    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].reverse);
                    EXPECT_EQ (harness::waitingPresses (*processor), 1u << reverseOperation);
                }

                run (*processor, expected, 1, 1, expected > press ? std::vector<Note>{} : notes, &head);
                EXPECT_TRUE (ProcessorProbe (*processor).engines()[0].reverse);
                EXPECT_TRUE (ProcessorProbe (*processor).engines()[1].reverse);
                EXPECT_EQ (harness::waitingPresses (*processor), 0u);
                processor->setPlayHead (nullptr);
            }
        }
    }
}

TEST (Quantize, ASecondReverseFlipBeforeTheLineTakesTheFirstBack)
{
    auto processor = harness::makeProcessor();
    SongHead head ({ 48000, 120, 4, 4 });
    processor->setPlayHead (&head);
    harness::set (*processor, "quantize", 2.0f);
    processor->parameterState()
        .state.getChildWithName ("settings")
        .setProperty ("reverseMidiNote", 70, nullptr);

    constexpr auto reverseOperation = quillmoor::operationOf (quillmoor::Parameter::reverse);
    run (*processor, 0, 15'360, 512, tap (10'000, 70), &head);
    EXPECT_EQ (harness::waitingPresses (*processor), 1u << reverseOperation);
    run (*processor, 15'360, 90'112 - 15'360, 512, tap (20'000, 70), &head);
    EXPECT_EQ (harness::waitingPresses (*processor), 0u);
    run (*processor, 90'112, 20'000, 512, {}, &head);
    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].reverse) << "nothing turned on the bar line";

    // Turned on, and back by the parameter before the line: nothing turns either.
    run (*processor, 110'112, 1000, 512, tap (110'500, 70), &head);
    harness::set (*processor, "reverse", 0.0f);
    ProcessorProbe (*processor).forwardReverseNote();
    harness::set (*processor, "reverse", 0.0f);
    run (*processor, 111'112, 100'000, 512, {}, &head);
    EXPECT_FALSE (ProcessorProbe (*processor).engines()[0].reverse);
    EXPECT_EQ (harness::get (*processor, "reverse"), 0.0f);
    processor->setPlayHead (nullptr);
}
