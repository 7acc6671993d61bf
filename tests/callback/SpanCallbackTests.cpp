#include <gtest/gtest.h>

#include "../support/ProcessorHarness.h"
#include "../support/SameEngineState.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <limits>
#include <random>
#include <sstream>
#include <string>
#include <vector>

// The callback in spans against the callback that runs the engines one sample at a time:
// identical seeded performances (parameter moves between blocks of random length or, in a third
// of them, as a CLAP host's parameter events inside the blocks, MIDI notes and taps anywhere in a
// block, the window's clicks, presses quantized to a song, late ones among them, record lengths,
// captures, recordings that wait for sound, the loop turned to play backwards and forwards again
// by its parameter, its note and the window, replacements, substitutions and insertions among
// the operations) into two
// processors, compared bit for bit (a NaN equal to any NaN) on every output sample, on every
// meter's published value after every block, and on both engines' whole state at the end. In
// half of them the presses come a few short blocks apart, so that most samples are recorded,
// copied or faded. The input reaches the loops finite, so the performances that play odd values
// also play blocks of huge values, which add up to infinities in the loops (and a feedback of 0
// turns them into NaN); the run checks that some loops came to hold them.
// QUILLMOOR_SPAN_RUNS=n scales the number of performances (n / 20 here);
// QUILLMOOR_SPAN_SEED=s replays the performance a failure names.
namespace
{
using sameState::same;

long environmentNumber (const char* name, long fallback)
{
    const char* text = std::getenv (name);
    return text != nullptr && *text != '\0' ? std::strtol (text, nullptr, 10) : fallback;
}

quillmoor::Parameter parameterOf (const char* id)
{
    for (std::size_t p = 0; p < quillmoor::numParameters; ++p)
        if (std::string (quillmoor::parameterTable[p].id) == id)
            return static_cast<quillmoor::Parameter> (p);

    ADD_FAILURE() << "no parameter " << id;
    return quillmoor::Parameter::record;
}

constexpr const char* operationIds[] = { "record", "overdub", "multiply",   "retrig", "undo",   "redo",
                                         "reset",  "replace", "substitute", "insert", "capture" };
// Replace, substitute and insert have no note until one is learnt: these are learnt.
constexpr int operationNotes[] = { 60, 61, 62, 63, 64, 65, 67, 71, 72, 73 };
constexpr std::size_t operationButtons[] = { 0,
                                             1,
                                             2,
                                             3,
                                             4,
                                             5,
                                             7,
                                             quillmoor::operationOf (quillmoor::Parameter::replace),
                                             quillmoor::operationOf (quillmoor::Parameter::substitute),
                                             quillmoor::operationOf (quillmoor::Parameter::insert) };
constexpr int reverseNote = 70;
constexpr int speedNote = 74;

bool holdsNonFinite (LooperAudioProcessor& processor)
{
    for (const auto& engine : ProcessorProbe (processor).engines())
        if (std::any_of (engine.buffer.begin(), engine.buffer.end(),
                         [] (float x) { return !std::isfinite (x); }))
            return true;

    return false;
}

// A song at a steady tempo, its position given at each block's start.
class TempoHead final : public juce::AudioPlayHead
{
public:
    double quartersPerMinute = 120.0;
    int numerator = 4;
    long sample = 0;
    double jumped = 0.0; // quarters the transport has jumped by
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        const auto quarters =
            jumped + static_cast<double> (sample) * quartersPerMinute / (60.0 * harness::sampleRate);
        info.setIsPlaying (playing);
        info.setBpm (quartersPerMinute);
        info.setPpqPosition (quarters);
        info.setTimeSignature (TimeSignature{ numerator, 4 });
        info.setPpqPositionOfLastBarStart (std::floor (quarters / numerator) * numerator);
        return info;
    }
};

std::string meterDifference (LooperAudioProcessor& a, LooperAudioProcessor& b)
{
    for (size_t m = 0; m < ProcessorProbe (a).operationMeters().size(); ++m)
        if (!same (ProcessorProbe (a).operationMeters()[m].value.load(),
                   ProcessorProbe (b).operationMeters()[m].value.load()))
            return "operation meter " + std::to_string (m) + " differs";

    if (!same (ProcessorProbe (a).loopMeter().value.load(), ProcessorProbe (b).loopMeter().value.load()))
        return "loop meter differs";

    return {};
}

struct Outcome
{
    std::string failure; // empty if both callbacks agreed everywhere
    bool loopsHeldNonFinite = false;
    bool playedBackwards = false; // a loop was heard backwards after some block
    bool punched = false;         // a replacement, a substitution or an insertion ran after some block
    bool placed = false;          // a loop was placed by the song's grid
    bool playedAtAnotherSpeed = false;
    bool punchedAtAnotherSpeed = false; // after some block, at half or double speed
};

Outcome perform (std::uint64_t seed)
{
    std::mt19937_64 random (seed);
    const auto pick = [&random] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (random); };
    const auto uniform = [&random] (float lo, float hi)
    { return std::uniform_real_distribution<float> (lo, hi) (random); };

    const auto channels = pick (0, 2) == 0 ? 1 : 2;
    auto reference = harness::makeProcessor (channels, 4096);
    auto spans = harness::makeProcessor (channels, 4096);
    ProcessorProbe (*reference).usePerSampleReference (true);

    // In a third of the performances the moves made while it plays come as a CLAP host sends
    // them, as parameter events on samples inside the next block.
    const auto eventsOnTheirSamples = seed % 3 == 2;
    auto playing = false;
    std::vector<std::pair<const char*, float>> moves;

    const auto setBoth = [&] (const char* id, float value)
    {
        if (playing && eventsOnTheirSamples)
        {
            moves.emplace_back (id, value);
            return;
        }

        harness::set (*reference, id, value);
        harness::set (*spans, id, value);
    };

    setBoth ("triggerMode", static_cast<float> (pick (0, 1)));
    setBoth ("mixMode", static_cast<float> (pick (0, 2)));

    // In half the performances controllers are bound to feedback, level, a latching switch on
    // undo and a pedal on overdub (whose notes then do nothing). Reverse and speed always have a
    // note.
    for (auto* p : { reference.get(), spans.get() })
    {
        auto settings = p->parameterState().state.getChildWithName ("settings");
        settings.setProperty ("reverseMidiNote", reverseNote, nullptr);
        settings.setProperty ("replaceMidiNote", 71, nullptr);
        settings.setProperty ("substituteMidiNote", 72, nullptr);
        settings.setProperty ("insertMidiNote", 73, nullptr);
        settings.setProperty ("speedMidiNote", speedNote, nullptr);

        if (seed % 2 == 0)
            continue;

        settings.setProperty ("feedbackMidiCc", 7, nullptr);
        settings.setProperty ("levelMidiCc", 11, nullptr);
        settings.setProperty ("undoMidiCc", 80, nullptr);
        settings.setProperty ("undoMidiCcLatching", 1, nullptr);
        settings.setProperty ("overdubMidiCc", 64, nullptr);
    }

    // In a third of the performances the timed presses wait for a fast song's beat or bar.
    TempoHead song;
    song.quartersPerMinute = static_cast<double> (pick (200, 900));
    song.numerator = static_cast<int> (pick (2, 7));

    // The song jumps and stops now and then, from a stream of its own; in some performances a
    // locked loop waits silent while it is stopped.
    std::mt19937_64 songRandom (seed ^ 0x5019u);
    const auto songPick = [&songRandom] (long lo, long hi)
    { return std::uniform_int_distribution<long> (lo, hi) (songRandom); };

    for (auto* p : { reference.get(), spans.get() })
        p->setTimingSetting (quillmoor::TimingSetting::songStops, seed % 4 == 1 ? 1 : 0);

    if (const auto quantize = pick (0, 2); quantize > 0)
    {
        setBoth ("quantize", static_cast<float> (quantize));
        reference->setPlayHead (&song);
        spans->setPlayHead (&song);
    }

    // Record lengths, late presses of any window, what follows a set length, a capture's length,
    // and in a quarter of the performances recordings that wait for sound.
    setBoth ("recordLength", static_cast<float> (pick (0, 7)));
    const int lateWindows[] = { 0, 25, 50, 150 };
    const auto late = lateWindows[pick (0, 3)];
    const auto after = static_cast<int> (pick (0, 1));
    const auto threshold = pick (0, 3) == 0 ? -24 : 0;

    for (auto* p : { reference.get(), spans.get() })
    {
        p->setTimingSetting (quillmoor::TimingSetting::latePressMs, late);
        p->setTimingSetting (quillmoor::TimingSetting::afterSetLength, after);
        p->setTimingSetting (quillmoor::TimingSetting::captureSeconds, 2);
        p->setTimingSetting (quillmoor::TimingSetting::recordThresholdDb, threshold);
    }

    // In a quarter of the performances now and then a value the loops may not sound or rewrite
    // as they are, NaNs of any kind among them; the infinities and the NaNs reach them as 0.
    const bool oddValues = pick (0, 3) == 0;
    const auto odd = [&pick]
    {
        const float values[] = { -0.0f,
                                 1.0e-40f,
                                 std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(),
                                 3.0e38f,
                                 sameState::floatOf (0xffc00000u),
                                 sameState::floatOf (0x7fc01234u),
                                 sameState::floatOf (0x7f800001u) };
        return values[pick (0, static_cast<long> (std::size (values)) - 1)];
    };

    const bool dense = pick (0, 1) == 1;

    const auto length = pick (100000, 300000);
    std::vector<std::vector<float>> in (static_cast<size_t> (channels), std::vector<float> (4096));
    std::vector<std::vector<float>> expected, actual;
    long sample = 0;
    long block = 0;
    Outcome outcome;

    playing = true;

    while (sample < length)
    {
        // Between blocks: now and then a control moves, mostly an operation.
        std::vector<juce::MidiMessage> midi;
        moves.clear();

        // The odd performances overdub and multiply more, over huge values recorded before.
        if (oddValues && !ProcessorProbe (*reference).engines()[0].empty && pick (0, 7) == 0)
        {
            setBoth (pick (0, 1) == 0 ? "overdub" : "multiply", static_cast<float> (pick (0, 1)));
        }
        else if (dense ? pick (0, 3) != 0 : pick (0, 3) == 0)
        {
            const auto kind = pick (0, 23);

            if (kind < 8)
            {
                setBoth (operationIds[pick (0, 10)], static_cast<float> (pick (0, 1)));
            }
            else if (kind < 10)
            {
                // A controller, now and then two in one block.
                const int controllers[] = { 7, 11, 80, 64 };

                for (auto n = pick (1, 2); n > 0; --n)
                    midi.push_back (juce::MidiMessage::controllerEvent (static_cast<int> (pick (1, 16)),
                                                                        controllers[pick (0, 3)],
                                                                        static_cast<int> (pick (0, 127))));
            }
            else if (kind < 13)
            {
                // A note, now and then the mute's, the reverse's or the speed's, now and then a tap
                // whose edges share the block.
                const auto note = pick (0, 7) == 0   ? 66
                                  : pick (0, 7) == 0 ? reverseNote
                                  : pick (0, 7) == 0 ? speedNote
                                                     : operationNotes[pick (0, 9)];
                midi.push_back (pick (0, 1) == 0 ? harness::noteOn (note, static_cast<int> (pick (1, 16)))
                                                 : harness::noteOff (note));

                if (pick (0, 2) == 0)
                    midi.push_back (midi.back().isNoteOn() ? harness::noteOff (note)
                                                           : harness::noteOn (note));
            }
            else if (kind < 15)
            {
                setBoth ("feedback",
                         pick (0, 1) == 0 ? static_cast<float> (pick (0, 1)) : uniform (0.0f, 1.0f));
            }
            else if (kind < 17)
            {
                setBoth ("level", pick (0, 1) == 0 ? static_cast<float> (pick (0, 1)) : uniform (0.0f, 1.0f));
            }
            else if (kind == 17)
            {
                setBoth ("mute", pick (0, 2) == 0 ? uniform (0.0f, 1.0f) : static_cast<float> (pick (0, 1)));
            }
            else if (kind == 18)
            {
                setBoth ("mixMode", static_cast<float> (pick (0, 2)));
            }
            else if (kind == 19)
            {
                setBoth ("triggerMode", static_cast<float> (pick (0, 1)));
            }
            else if (kind == 20)
            {
                setBoth ("reverse", static_cast<float> (pick (0, 1)));
            }
            else if (kind == 21)
            {
                reference->flipReverse();
                spans->flipReverse();
            }
            else
            {
                setBoth ("speed", static_cast<float> (pick (0, 2)));
            }
        }

        // The window's buttons, now and then a click that comes and goes between two blocks.
        if (pick (0, 15) == 0)
        {
            const auto button = operationButtons[pick (0, 9)];
            const auto down = pick (0, 1) == 0;
            const auto click = down && pick (0, 1) == 0;

            for (auto* p : { reference.get(), spans.get() })
            {
                p->pressFromWindow (button, down);

                if (click)
                    p->pressFromWindow (button, false);
            }
        }

        // Dense: mostly blocks shorter than a fade (120 samples), now and then a long one.
        const auto longest = dense ? (pick (0, 7) == 0 ? 4096l : 160l) : 4096l;
        const auto size = static_cast<int> (
            std::min (length - sample, pick (0, 3) == 0 ? pick (1, 64) : pick (1, longest)));

        // Now and then a block of one huge value, mostly positive.
        const auto huge = oddValues && pick (0, 2) == 0 ? (pick (0, 3) != 0 ? 3.0e38f : -3.0e38f) : 0.0f;

        for (auto& channel : in)
            for (int i = 0; i < size; ++i)
                channel[static_cast<size_t> (i)] = huge != 0.0f                       ? huge
                                                   : oddValues && pick (0, 9999) == 0 ? odd()
                                                                                      : uniform (-0.5f, 0.5f);

        std::vector<std::pair<int, juce::MidiMessage>> timed;

        for (const auto& message : midi)
            timed.emplace_back (static_cast<int> (pick (0, size - 1)), message);

        std::stable_sort (timed.begin(), timed.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });

        std::vector<std::pair<int, std::pair<const char*, float>>> events;

        for (const auto& move : moves)
            events.emplace_back (static_cast<int> (pick (0, size - 1)), move);

        std::stable_sort (events.begin(), events.end(),
                          [] (const auto& a, const auto& b) { return a.first < b.first; });

        for (const auto& [at, move] : events)
            for (auto* p : { reference.get(), spans.get() })
                ProcessorProbe (*p).addParameterEvent (at, parameterOf (move.first), move.second);

        expected = in;
        actual = in;
        song.sample = sample;

        if (const auto move = songPick (0, 99); move < 2)
            song.jumped += static_cast<double> (songPick (-64, 64)) / 4.0;
        else if (move == 2)
            song.playing = !song.playing;

        harness::processBlock (*reference, expected, 0, size, timed);
        harness::processBlock (*spans, actual, 0, size, timed);

        for (size_t c = 0; c < in.size(); ++c)
            for (int i = 0; i < size; ++i)
                if (!same (expected[c][static_cast<size_t> (i)], actual[c][static_cast<size_t> (i)]))
                {
                    std::ostringstream out;
                    out << "channel " << c << " differs at sample " << sample + i << " (block " << block
                        << ")";
                    outcome.failure = out.str();
                    return outcome;
                }

        if (const auto meters = meterDifference (*reference, *spans); !meters.empty())
        {
            outcome.failure = meters + " after block " + std::to_string (block);
            return outcome;
        }

        const auto& first = ProcessorProbe (*reference).engines()[0];
        outcome.playedBackwards = outcome.playedBackwards || (first.reversed && !first.empty);
        const auto& heard = first.operations[first.current];
        const bool punching = !first.empty && ((heard.replaces && heard.isOverdubbing()) ||
                                               heard.type == looper::LayerType::Insert);
        const bool atAnotherSpeed =
            ProcessorProbe (*reference).varispeed().speed() != looper::Varispeed::normal && !first.empty;
        outcome.punched = outcome.punched || punching;
        outcome.playedAtAnotherSpeed = outcome.playedAtAnotherSpeed || atAnotherSpeed;
        outcome.punchedAtAnotherSpeed = outcome.punchedAtAnotherSpeed || (punching && atAnotherSpeed);
        outcome.placed = outcome.placed || first.songPlace.placed;

        if (oddValues && !outcome.loopsHeldNonFinite && block % 32 == 0)
            outcome.loopsHeldNonFinite = holdsNonFinite (*reference);

        sample += size;
        ++block;
    }

    for (size_t e = 0; e < ProcessorProbe (*reference).engines().size(); ++e)
        if (const auto d = sameState::difference (ProcessorProbe (*reference).engines()[e],
                                                  ProcessorProbe (*spans).engines()[e]);
            !d.empty())
        {
            outcome.failure = "engine " + std::to_string (e) + ": " + d;
            return outcome;
        }

    return outcome;
}
} // namespace

TEST (SpanCallback, MatchesTheOneByOneCallbackBitForBitOnRandomPerformances)
{
    const auto only = environmentNumber ("QUILLMOOR_SPAN_SEED", -1);
    const auto count = only >= 0 ? 1 : std::max (1l, environmentNumber ("QUILLMOOR_SPAN_RUNS", 2000) / 20);

    long withNonFiniteLoops = 0;
    long playedBackwards = 0;
    long punched = 0;
    long placed = 0;
    long playedAtAnotherSpeed = 0;
    long punchedAtAnotherSpeed = 0;

    for (long n = 0; n < count; ++n)
    {
        const auto seed =
            only >= 0 ? static_cast<std::uint64_t> (only) : 5000001u + static_cast<std::uint64_t> (n);
        const auto outcome = perform (seed);
        ASSERT_TRUE (outcome.failure.empty()) << "seed " << seed << ": " << outcome.failure
                                              << " (replay with QUILLMOOR_SPAN_SEED=" << seed << ")";
        withNonFiniteLoops += outcome.loopsHeldNonFinite ? 1 : 0;
        playedBackwards += outcome.playedBackwards ? 1 : 0;
        punched += outcome.punched ? 1 : 0;
        placed += outcome.placed ? 1 : 0;
        playedAtAnotherSpeed += outcome.playedAtAnotherSpeed ? 1 : 0;
        punchedAtAnotherSpeed += outcome.punchedAtAnotherSpeed ? 1 : 0;
    }

    if (count >= 20)
    {
        EXPECT_GT (withNonFiniteLoops, 0) << "no loop came to hold an infinity or a NaN";
        EXPECT_GT (playedBackwards, count / 4) << "few loops were played backwards";
        EXPECT_GT (punched, count / 4) << "few loops were replaced into or opened";
        EXPECT_GT (placed, count / 20) << "few loops were placed by the song's grid";
        EXPECT_GT (playedAtAnotherSpeed, count / 4) << "few loops were played at another speed";
        EXPECT_GT (punchedAtAnotherSpeed, count / 5)
            << punchedAtAnotherSpeed << " of " << count
            << " loops were replaced into or opened at another speed";
    }
}
