#include "Parameters.h"
#include "PluginProcessor.h"
#include "ProcessorProbe.h"

#include <benchmark/benchmark.h>
#include <malloc.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <juce_events/juce_events.h>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

struct Rig
{
    LooperAudioProcessor processor;
    juce::AudioBuffer<float> buffer{ 2, blockSize };
    juce::MidiBuffer midi;
    juce::Random random{ 1 };

    Rig() { processor.prepareToPlay (sampleRate, blockSize); }

    void block()
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() - 0.5f);

        processor.processBlock (buffer, midi);
    }

    void seconds (double s)
    {
        for (int b = 0; b < static_cast<int> (s * sampleRate / blockSize); ++b)
            block();
    }

    // A press lasting one block; in toggle mode the release is ignored.
    void press (quillmoor::Parameter operation)
    {
        auto* parameter = processor.parameterState().getParameter (quillmoor::idOf (operation));
        parameter->setValueNotifyingHost (1.0f);
        block();
        parameter->setValueNotifyingHost (0.0f);
        block();
    }

    int retainedLayers()
    {
        const auto& engine = ProcessorProbe (processor).engines()[0];
        const auto slots = engine.operations.size();
        return static_cast<int> ((engine.newest + slots - engine.oldest) % slots) + 1;
    }
};

// A one-second loop and four overdub layers over it: five retained layers, all rendered on
// every sample. Ends overdubbing the fifth layer if `overdubbing`, else just playing it.
// The fifth plays for `lastSeconds` after its press: 1.1 takes it past its first pass.
void buildFiveLayers (Rig& rig, bool overdubbing, double lastSeconds = 1.1)
{
    rig.seconds (0.1);
    rig.press (quillmoor::Parameter::record);
    rig.seconds (1.0);
    rig.press (quillmoor::Parameter::record);

    for (int layer = 0; layer < 4; ++layer)
    {
        rig.press (quillmoor::Parameter::overdub);   // a new layer, overdubbing
        rig.seconds (layer < 3 ? 1.1 : lastSeconds); // past its first pass

        if (layer < 3 || !overdubbing)
            rig.press (quillmoor::Parameter::overdub); // stop overdubbing
    }
}

void setCounters (benchmark::State& state);

// The timed loop: the same input every block, so that nothing drifts over millions of blocks.
void timeBlocks (benchmark::State& state, Rig& rig)
{
    const juce::AudioBuffer<float> input (rig.buffer);

    for (auto _ : state)
    {
        rig.buffer.makeCopyOf (input, true);
        rig.processor.processBlock (rig.buffer, rig.midi);
        benchmark::ClobberMemory();
    }

    setCounters (state);
}

// The "speed" parameter's items, as its normalised values.
constexpr float atHalf = 0.0f;
constexpr float atNormal = 0.5f;
constexpr float atDouble = 1.0f;

void measure (benchmark::State& state, bool overdubbing, bool oneByOne, bool backwards = false,
              float speed = atNormal)
{
    Rig rig;
    ProcessorProbe (rig.processor).usePerSampleReference (oneByOne);
    buildFiveLayers (rig, overdubbing);

    // Turned by the parameters, as the window or a host turns them, before the pass below.
    if (backwards)
        rig.processor.parameterState().getParameter ("reverse")->setValueNotifyingHost (1.0f);

    rig.processor.parameterState().getParameter ("speed")->setValueNotifyingHost (speed);

    const auto& engine = ProcessorProbe (rig.processor).engines()[0];
    const auto isOverdubbing = engine.operations[engine.current].overdubFade.state == looper::Fade::State::On;

    if (rig.retainedLayers() != 5 || isOverdubbing != overdubbing)
    {
        state.SkipWithError ("the looper did not reach five layers in the intended state");
        return;
    }

    // One more pass of the loop, as a performance spends most of its time: by then the spans
    // know the four silent layers and read only the heard one.
    rig.seconds (1.1);

    if (engine.reversed != backwards)
    {
        state.SkipWithError ("the loop does not play the intended way");
        return;
    }

    const auto heard = ProcessorProbe (rig.processor).varispeed().speed();
    const auto asked = speed == atHalf     ? looper::Varispeed::half
                       : speed == atDouble ? looper::Varispeed::twice
                                           : looper::Varispeed::normal;

    if (heard != asked)
    {
        state.SkipWithError ("the loop does not play at the intended speed");
        return;
    }

    for (auto slot = engine.oldest; !oneByOne && slot != engine.newest; slot = (slot + 1) % 5)
        if (!engine.regionKnownPlain (slot))
        {
            state.SkipWithError ("the silent layers are not known after a pass");
            return;
        }

    timeBlocks (state, rig);
}

void setCounters (benchmark::State& state)
{
    const auto frames = static_cast<double> (state.iterations()) * blockSize;
    state.counters["ns_per_frame"] =
        benchmark::Counter (frames * 1.0e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["realtime_x"] = benchmark::Counter (frames / sampleRate, benchmark::Counter::kIsRate);
}

// The processor's own share (latches, mix, nine meters) with nothing recorded.
void empty (benchmark::State& state, bool oneByOne)
{
    Rig rig;
    ProcessorProbe (rig.processor).usePerSampleReference (oneByOne);
    rig.seconds (0.1);
    timeBlocks (state, rig);
}

void processBlockEmpty (benchmark::State& state)
{
    empty (state, false);
}
void processBlockEmptyOneByOne (benchmark::State& state)
{
    empty (state, true);
}
void processBlockPlayingFiveLayers (benchmark::State& state)
{
    measure (state, false, false);
}
void processBlockPlayingFiveLayersOneByOne (benchmark::State& state)
{
    measure (state, false, true);
}
void processBlockOverdubbingFiveLayers (benchmark::State& state)
{
    measure (state, true, false);
}
void processBlockOverdubbingFiveLayersOneByOne (benchmark::State& state)
{
    measure (state, true, true);
}
void processBlockPlayingFiveLayersBackwards (benchmark::State& state)
{
    measure (state, false, false, true);
}
void processBlockOverdubbingFiveLayersBackwards (benchmark::State& state)
{
    measure (state, true, false, true);
}
void processBlockPlayingFiveLayersAtHalf (benchmark::State& state)
{
    measure (state, false, false, false, atHalf);
}
void processBlockPlayingFiveLayersAtDouble (benchmark::State& state)
{
    measure (state, false, false, false, atDouble);
}
void processBlockPlayingFiveLayersAtHalfBackwards (benchmark::State& state)
{
    measure (state, false, false, true, atHalf);
}
void processBlockOverdubbingFiveLayersAtHalf (benchmark::State& state)
{
    measure (state, true, false, false, atHalf);
}
void processBlockOverdubbingFiveLayersAtDouble (benchmark::State& state)
{
    measure (state, true, false, false, atDouble);
}

// A minute of a busy performance against a song at 120 BPM: a two-second loop recorded, then every
// 0.1 to 0.4 s one of the operations (reset never) pressed and released 20 to 80 ms later
// (replace, substitute and insert pressed again 0.2 to 1 s later, a punched phrase), as a host
// passes a button's parameter changes between blocks, or the mute or the direction flipped, or the
// speed set to one of its three; and, from a generator of their own every 1 to 3 s, the Record
// Length moved (Free, a beat, two, a bar: recordings then close by themselves) or the looper reset
// and a capture pressed, which makes a loop of the last bar played. Each block is timed in the
// benchmark thread's own CPU time, so that another process taking the core does not count.
// Seeded: every run plays the same.
constexpr std::uint64_t busySeed = 20;
constexpr std::uint64_t busyLengthSeed = 21;
constexpr double busySeconds = 60.0;
constexpr int busyRuns = 15;

std::int64_t threadNanoseconds()
{
    timespec t{};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t> (t.tv_sec) * 1000000000 + t.tv_nsec;
}

/** What one reading of the clock adds to every timed interval: the median of empty intervals.
    On a virtual machine the thread's CPU clock is a system call, of the order of a microsecond,
    which would otherwise count as the callback's own time and pull the busy-to-steady ratio
    towards 1. */
double clockMicros()
{
    std::vector<std::int64_t> empty (2001);

    for (auto& e : empty)
    {
        const auto before = threadNanoseconds();
        e = threadNanoseconds() - before;
    }

    std::nth_element (empty.begin(), empty.begin() + 1000, empty.end());
    return static_cast<double> (empty[1000]) * 1.0e-3;
}

/** The page faults the calling thread has taken so far: a fault in a block is a trip into the
    kernel on the audio thread. */
long threadPageFaults()
{
    rusage usage{};
    getrusage (RUSAGE_THREAD, &usage);
    return usage.ru_minflt + usage.ru_majflt;
}

struct BlockFigures
{
    double mean = 0.0; // microseconds
    double percentile999 = 0.0;
    double slowest = 0.0;

    static BlockFigures of (std::vector<double> micros)
    {
        BlockFigures f;

        for (auto m : micros)
            f.mean += m;

        f.mean /= static_cast<double> (micros.size());
        const auto rank =
            static_cast<std::size_t> (std::ceil (0.999 * static_cast<double> (micros.size()))) - 1;
        std::nth_element (micros.begin(), micros.begin() + static_cast<std::ptrdiff_t> (rank), micros.end());
        f.percentile999 = micros[rank];
        f.slowest = *std::max_element (micros.begin(), micros.end());
        return f;
    }

    void keepBest (const BlockFigures& other)
    {
        mean = std::min (mean, other.mean);
        percentile999 = std::min (percentile999, other.percentile999);
        slowest = std::min (slowest, other.slowest);
    }
};

// Where set, the page faults taken inside the timed blocks add up, read outside the timing.
long* faultsInBlocks = nullptr;

/** Times one block of the rig's current input. */
double timedBlock (Rig& rig)
{
    const auto faultsBefore = faultsInBlocks != nullptr ? threadPageFaults() : 0;
    const auto before = threadNanoseconds();
    rig.processor.processBlock (rig.buffer, rig.midi);
    const auto after = threadNanoseconds();
    benchmark::ClobberMemory();

    if (faultsInBlocks != nullptr)
        *faultsInBlocks += threadPageFaults() - faultsBefore;

    return static_cast<double> (after - before) * 1.0e-3;
}

// A second of seeded noise, made once, that the timed blocks play round and round: making the input
// is not what is measured.
const std::vector<float>& busyNoise()
{
    static const auto noise = []
    {
        std::mt19937 random (busySeed);
        std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
        std::vector<float> samples (2 * 48000);

        for (auto& sample : samples)
            sample = uniform (random);

        return samples;
    }();

    return noise;
}

void fillInput (Rig& rig, int block)
{
    const auto& noise = busyNoise();
    const auto blocksInNoise = static_cast<int> (noise.size()) / (2 * blockSize);
    const auto* from = noise.data() + 2 * blockSize * (block % blocksInNoise);

    for (int c = 0; c < 2; ++c)
        rig.buffer.copyFrom (c, 0, from + c * blockSize, blockSize);
}

// The busy performance's song: its position at each block's start.
class SongHead final : public juce::AudioPlayHead
{
public:
    std::int64_t sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (120.0);
        info.setPpqPosition (static_cast<double> (sample) * 120.0 / (60.0 * sampleRate));
        info.setTimeSignature (TimeSignature{ 4, 4 });
        return info;
    }
};

// How many captured loops came in during the last busy performance.
int busyCaptures = 0;

// Quantized, the same performance waits for the beat, and the presses that come at most 150 ms
// after one (the widest window) act on it: the engines render the samples since again.
std::vector<double> playBusyPerformance (bool oneByOne, bool quantized = false)
{
    Rig rig;
    SongHead song;
    rig.processor.setPlayHead (&song);
    ProcessorProbe (rig.processor).usePerSampleReference (oneByOne);

    if (quantized)
    {
        auto* quantize = rig.processor.parameterState().getParameter ("quantize");
        quantize->setValueNotifyingHost (quantize->convertTo0to1 (1.0f));
        rig.processor.setTimingSetting (quillmoor::TimingSetting::latePressMs, 150);
    }
    std::mt19937 random (busySeed);
    const auto uniform = [&random] (double lo, double hi)
    { return std::uniform_real_distribution<double> (lo, hi) (random); };

    constexpr const char* operations[] = {
        "record", "overdub", "multiply", "retrig",  "undo",       "redo",
        "mute",   "reverse", "speed",    "replace", "substitute", "insert"
    };
    const auto blockSeconds = blockSize / sampleRate;
    const auto blocks = static_cast<int> (busySeconds / blockSeconds);
    std::vector<double> micros;
    micros.reserve (static_cast<std::size_t> (blocks));

    const auto set = [&rig] (const char* id, float value)
    { rig.processor.parameterState().getParameter (id)->setValueNotifyingHost (value); };

    // Presses and releases, in seconds from the start: the loop first, then the busy part.
    struct Move
    {
        double time;
        const char* id;
        float value;
    };

    std::vector<Move> moves{
        { 0.0, "record", 1.0f }, { 0.05, "record", 0.0f }, { 2.0, "record", 1.0f }, { 2.05, "record", 0.0f }
    };
    auto mute = false;
    auto reverse = false;

    for (auto t = 2.0 + uniform (0.1, 0.4); t < busySeconds; t += uniform (0.1, 0.4))
    {
        // Replace, substitute and insert share one turn among the others.
        auto pick = std::uniform_int_distribution<int> (0, 9) (random);
        pick = pick < 9 ? pick : pick + std::uniform_int_distribution<int> (0, 2) (random);
        const auto* id = operations[pick];

        if (std::string (id) == "speed")
        {
            // The window's button, or a host, picks one of the three.
            const auto item = std::uniform_int_distribution<int> (0, 2) (random);
            moves.push_back ({ t, id, static_cast<float> (item) / 2.0f });
            continue;
        }

        if (std::string (id) == "mute" || std::string (id) == "reverse")
        {
            // The window's buttons flip the parameters.
            auto& flipped = std::string (id) == "mute" ? mute : reverse;
            flipped = !flipped;
            moves.push_back ({ t, id, flipped ? 1.0f : 0.0f });
            continue;
        }

        moves.push_back ({ t, id, 1.0f });
        moves.push_back ({ t + uniform (0.02, 0.08), id, 0.0f });

        // Replace, substitute and insert punch a phrase: the second press ends it.
        if (const std::string name (id); name == "replace" || name == "substitute" || name == "insert")
        {
            const auto end = t + uniform (0.2, 1.0);
            moves.push_back ({ end, id, 1.0f });
            moves.push_back ({ end + uniform (0.02, 0.08), id, 0.0f });
        }
    }

    std::mt19937 lengths (busyLengthSeed);
    const auto lengthsUniform = [&lengths] (double lo, double hi)
    { return std::uniform_real_distribution<double> (lo, hi) (lengths); };

    for (auto t = 2.0 + lengthsUniform (1.0, 3.0); t < busySeconds; t += lengthsUniform (1.0, 3.0))
    {
        if (std::uniform_int_distribution<int> (0, 1) (lengths) == 0)
        {
            // Record Length is a choice: its value is the item's normalised index.
            const auto item = std::uniform_int_distribution<int> (0, 3) (lengths);
            moves.push_back ({ t, "recordLength", static_cast<float> (item) / 7.0f });
            continue;
        }

        moves.push_back ({ t, "reset", 1.0f });
        moves.push_back ({ t + 0.03, "reset", 0.0f });
        moves.push_back ({ t + 0.06, "capture", 1.0f });
        moves.push_back ({ t + 0.09, "capture", 0.0f });
    }

    std::stable_sort (moves.begin(), moves.end(),
                      [] (const Move& a, const Move& b) { return a.time < b.time; });
    std::size_t next = 0;
    const auto& engine = ProcessorProbe (rig.processor).engines()[0];
    auto wasEmpty = false;
    busyCaptures = 0;

    for (int b = 0; b < blocks; ++b)
    {
        for (; next < moves.size() && moves[next].time < (b + 1) * blockSeconds; ++next)
            set (moves[next].id, moves[next].value);

        fillInput (rig, b);
        song.sample = static_cast<std::int64_t> (b) * blockSize;
        micros.push_back (timedBlock (rig));

        // A loop that comes into the empty looper after a reset is a capture's.
        busyCaptures += wasEmpty && !engine.empty ? 1 : 0;
        wasEmpty = engine.empty;
    }

    rig.processor.setPlayHead (nullptr);
    return micros;
}

// What the last locked busy performance did: whether its loop was still placed at the end, and in
// how many blocks the song lock moved the loop (a jump followed, a start come back to).
bool busyLoopPlaced = false;
long busyLocates = 0;

// The song of the locked busy performance: 120 BPM in 4/4 from the start, jumping, stopping and
// starting again where the benchmark says, its position given at every block.
class BusySong final : public juce::AudioPlayHead
{
public:
    double from = 0.0;
    std::int64_t played = 0;
    bool playing = true;

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto quarter = from + static_cast<double> (played) * 120.0 / (60.0 * sampleRate);
        PositionInfo info;
        info.setIsPlaying (playing);
        info.setBpm (120.0);
        info.setPpqPosition (quarter);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setPpqPositionOfLastBarStart (std::floor (quarter / 4.0) * 4.0);
        return info;
    }
};

/** The busy minute locked to a song. The loop is recorded on the song's second and third bar lines (a
    bar, two seconds), and the song jumps to another bar and beat every one to four seconds, or
    stops for half a second, while a locked loop waits silent; the presses are those that keep the
    loop placed: overdub, mute and reverse. (A record or a retrig off the grid would take the loop
    off the song, an overdub after an undo that emptied the looper too, and a multiplication would
    leave it at another length, unlocked until an undo, which a multiplication refused backwards
    leaves to take back the layer before.) */
enum class BusySongMode
{
    none,        // the busy performance
    following,   // locked: the loop placed on the song's bars, following its jumps
    notFollowing // the same with "Follow the song" off: what following costs is the difference
};

std::vector<double> playLockedBusyPerformance (bool oneByOne, BusySongMode mode)
{
    Rig rig;
    ProcessorProbe (rig.processor).usePerSampleReference (oneByOne);
    BusySong song;
    rig.processor.setPlayHead (&song);
    rig.processor.setTimingSetting (quillmoor::TimingSetting::songStops, 1);
    rig.processor.setTimingSetting (quillmoor::TimingSetting::followSong,
                                    mode == BusySongMode::following ? 1 : 0);
    rig.processor.parameterState().getParameter ("quantize")->setValueNotifyingHost (1.0f);

    std::mt19937 random (busySeed);
    const auto uniform = [&random] (double lo, double hi)
    { return std::uniform_real_distribution<double> (lo, hi) (random); };
    std::mt19937 songRandom (busySeed + 1);

    constexpr const char* operations[] = { "overdub", "mute", "mute", "mute",
                                           "mute",    "mute", "mute", "reverse" };
    const auto blockSeconds = blockSize / sampleRate;
    const auto blocks = static_cast<int> (busySeconds / blockSeconds);
    std::vector<double> micros;
    micros.reserve (static_cast<std::size_t> (blocks));

    const auto set = [&rig] (const char* id, float value)
    { rig.processor.parameterState().getParameter (id)->setValueNotifyingHost (value); };

    struct Move
    {
        double time;
        const char* id;
        float value;
    };

    // Both presses come before their bar lines (the song's first sample is no press: the latches
    // learn the controls there), and the busy part after the second, with quantize off.
    std::vector<Move> moves{ { 0.5, "record", 1.0f },
                             { 0.55, "record", 0.0f },
                             { 2.5, "record", 1.0f },
                             { 2.55, "record", 0.0f },
                             { 4.1, "quantize", 0.0f } };
    auto mute = false;
    auto reverse = false;

    for (auto t = 4.2 + uniform (0.1, 0.4); t < busySeconds; t += uniform (0.1, 0.4))
    {
        const auto* id = operations[std::uniform_int_distribution<int> (0, 7) (random)];

        if (std::string (id) == "mute" || std::string (id) == "reverse")
        {
            // The window's buttons flip the parameters.
            auto& flipped = std::string (id) == "mute" ? mute : reverse;
            flipped = !flipped;
            moves.push_back ({ t, id, flipped ? 1.0f : 0.0f });
            continue;
        }

        moves.push_back ({ t, id, 1.0f });
        moves.push_back ({ t + uniform (0.02, 0.08), id, 0.0f });
    }

    std::stable_sort (moves.begin(), moves.end(),
                      [] (const Move& a, const Move& b) { return a.time < b.time; });
    std::size_t next = 0;
    auto nextSongMove = 5.0;
    const auto& engine = ProcessorProbe (rig.processor).engines()[0];

    for (int b = 0; b < blocks; ++b)
    {
        for (; next < moves.size() && moves[next].time < (b + 1) * blockSeconds; ++next)
            set (moves[next].id, moves[next].value);

        if (b * blockSeconds >= nextSongMove)
        {
            if (!song.playing)
            {
                song.playing = true;
                nextSongMove += std::uniform_real_distribution<double> (1.0, 4.0) (songRandom);
            }
            else if (std::uniform_int_distribution<int> (0, 3) (songRandom) == 0)
            {
                song.playing = false;
                nextSongMove += 0.5;
            }
            else
            {
                song.from = 4.0 * std::uniform_int_distribution<int> (0, 63) (songRandom) +
                            std::uniform_int_distribution<int> (0, 3) (songRandom);
                song.played = 0;
                nextSongMove += std::uniform_real_distribution<double> (1.0, 4.0) (songRandom);
            }
        }

        fillInput (rig, b);
        const auto retriggers = engine.operations[engine.current].retriggers;
        const auto current = engine.current;
        micros.push_back (timedBlock (rig));
        busyLocates += engine.current == current && engine.operations[current].retriggers != retriggers;
        song.played += song.playing ? blockSize : 0;
    }

    busyLoopPlaced = engine.songPlace.placed;
    rig.processor.setPlayHead (nullptr);
    return micros;
}

// The steady five-layer overdub, timed block by block the same way, for the busy figures to be
// set against.
std::vector<double> playSteadyOverdub()
{
    Rig rig;
    buildFiveLayers (rig, true);
    rig.seconds (1.1);
    std::vector<double> micros;

    for (int b = 0; b < 2000; ++b)
    {
        fillInput (rig, b);
        micros.push_back (timedBlock (rig));
    }

    return micros;
}

void busyPerformance (benchmark::State& state, bool oneByOne, bool quantized = false,
                      BusySongMode mode = BusySongMode::none)
{
    const auto play = [oneByOne, quantized, mode]
    {
        return mode == BusySongMode::none ? playBusyPerformance (oneByOne, quantized)
                                          : playLockedBusyPerformance (oneByOne, mode);
    };
    busyLocates = 0;
    BlockFigures best;
    BlockFigures steady;
    std::vector<double> blockBest; // each block's best over the runs
    std::vector<double> clock;

    for (auto _ : state)
        for (int run = 0; run < busyRuns; ++run)
        {
            clock.push_back (clockMicros());
            const auto micros = play();
            const auto figures = BlockFigures::of (micros);
            run == 0 ? void (best = figures) : best.keepBest (figures);
            blockBest.resize (micros.size(), micros.front());

            for (std::size_t b = 0; b < micros.size(); ++b)
                blockBest[b] = run == 0 ? micros[b] : std::min (blockBest[b], micros[b]);

            if (!oneByOne)
            {
                const auto s = BlockFigures::of (playSteadyOverdub());
                run == 0 ? void (steady = s) : steady.keepBest (s);
            }
        }

    state.counters["mean_us"] = best.mean;
    state.counters["p999_us"] = best.percentile999;
    state.counters["slowest_us"] = best.slowest;
    state.counters["slowest_best_us"] = *std::max_element (blockBest.begin(), blockBest.end());

    if (!oneByOne)
        state.counters["steady_us"] = steady.mean;

    const auto middle = static_cast<std::ptrdiff_t> (clock.size() / 2);
    std::nth_element (clock.begin(), clock.begin() + middle, clock.end());
    state.counters["clock_us"] = clock[static_cast<std::size_t> (middle)];

    // Once more, untimed, counting the page faults inside the blocks.
    long faults = 0;
    faultsInBlocks = &faults;
    play();
    faultsInBlocks = nullptr;
    state.counters["faults"] = static_cast<double> (faults);

    if (mode == BusySongMode::none)
    {
        state.counters["captures"] = busyCaptures;

        if (busyCaptures == 0)
            state.SkipWithError ("no capture came in during the performance");
    }
    else if (mode == BusySongMode::following)
    {
        state.counters["locates_per_run"] = static_cast<double> (busyLocates) / (busyRuns + 1);

        if (!busyLoopPlaced || busyLocates == 0)
            state.SkipWithError ("the loop was not locked to the song");
    }
}

void processBlockBusyPerformance (benchmark::State& state)
{
    busyPerformance (state, false);
}
void processBlockBusyPerformanceOneByOne (benchmark::State& state)
{
    busyPerformance (state, true);
}
void processBlockBusyPerformanceQuantized (benchmark::State& state)
{
    busyPerformance (state, false, true);
}
void processBlockBusyPerformanceLocked (benchmark::State& state)
{
    busyPerformance (state, false, false, BusySongMode::following);
}
void processBlockBusyPerformanceLockedNotFollowing (benchmark::State& state)
{
    busyPerformance (state, false, false, BusySongMode::notFollowing);
}

// Recording a new loop while five layers are retained (the oldest dropped for the new one): the
// capture, three layers playing silently and the newest overdub, pressed 0.3 s before, copying the
// rest of its first pass silently, which is where recording used to leave the spans. Timed once
// the press's fades are over, while that layer still copies.
void recording (benchmark::State& state, bool oneByOne)
{
    Rig rig;
    ProcessorProbe (rig.processor).usePerSampleReference (oneByOne);
    buildFiveLayers (rig, true, 0.3);
    rig.press (quillmoor::Parameter::record);
    rig.seconds (0.05);

    const auto& engine = ProcessorProbe (rig.processor).engines()[0];
    const auto& layer = engine.operations[engine.current];
    const auto& copying = engine.operations[(engine.current + 4) % 5];

    if (rig.retainedLayers() != 5 || layer.type != looper::LayerType::Record || !layer.isCapturing() ||
        !copying.copying)
    {
        state.SkipWithError ("the looper is not recording over five retained layers, the newest copying");
        return;
    }

    timeBlocks (state, rig);

    if (!copying.copying)
        state.SkipWithError ("the first pass ended while the blocks were timed");
}

void processBlockRecordingOverFiveLayers (benchmark::State& state)
{
    recording (state, false);
}
void processBlockRecordingOverFiveLayersOneByOne (benchmark::State& state)
{
    recording (state, true);
}

// Prints, for each case, how much faster the callback in spans is than the one that runs the
// engines one sample at a time, and what share of one core it takes at 48 kHz.
class RatioReporter final : public benchmark::ConsoleReporter
{
public:
    void ReportRuns (const std::vector<Run>& runs) override
    {
        for (const auto& run : runs)
            if (run.error_message.empty() &&
                (run.run_type == Run::RT_Iteration ? !run.aggregate_name.size()
                                                   : run.aggregate_name == "median"))
            {
                secondsPerBlock[run.run_name.function_name] = run.GetAdjustedRealTime() * 1.0e-6;
                cpuSecondsPerBlock[run.run_name.function_name] = run.GetAdjustedCPUTime() * 1.0e-6;

                for (const auto& [counter, value] : run.counters)
                    counters[run.run_name.function_name][counter] = value;
            }

        ConsoleReporter::ReportRuns (runs);
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        const auto blockSeconds = blockSize / sampleRate;

        for (const auto* name : { "processBlockPlayingFiveLayers", "processBlockOverdubbingFiveLayers" })
        {
            const auto forwards = secondsPerBlock.find (name);
            const auto backwards = secondsPerBlock.find (std::string (name) + "Backwards");

            if (forwards != secondsPerBlock.end() && backwards != secondsPerBlock.end())
                std::printf ("%s backwards: %.2f times forwards\n", name,
                             backwards->second / forwards->second);
        }

        // Steady playback at another speed: at most 20 ns per stereo frame, in CPU time.
        for (const auto* name :
             { "processBlockPlayingFiveLayersAtHalf", "processBlockPlayingFiveLayersAtDouble",
               "processBlockPlayingFiveLayersAtHalfBackwards", "processBlockOverdubbingFiveLayersAtHalf",
               "processBlockOverdubbingFiveLayersAtDouble" })
        {
            const auto found = cpuSecondsPerBlock.find (name);

            if (found == cpuSecondsPerBlock.end())
                continue;

            const auto frame = found->second * 1.0e9 / blockSize;
            const auto normal =
                cpuSecondsPerBlock.find (std::string (name).substr (0, std::string (name).find ("At")));
            std::printf ("%s: %.2f ns per stereo frame", name, frame);

            if (normal != cpuSecondsPerBlock.end())
                std::printf (", %.2f times Normal", found->second / normal->second);

            std::printf (" (target for playing at most 20: %s)\n", frame <= 20.0 ? "met" : "MISSED");
        }

        for (const auto* name :
             { "processBlockEmpty", "processBlockPlayingFiveLayers", "processBlockOverdubbingFiveLayers" })
        {
            const auto spans = secondsPerBlock.find (name);
            const auto oneByOne = secondsPerBlock.find (std::string (name) + "OneByOne");

            if (spans == secondsPerBlock.end() || oneByOne == secondsPerBlock.end())
                continue;

            std::printf (
                "%s: %.1fx faster than one by one; %.4f%% of one core, %.0fx faster than real time\n", name,
                oneByOne->second / spans->second, 100.0 * spans->second / blockSeconds,
                blockSeconds / spans->second);
        }

        // In CPU time, as the busy performance.
        const auto recording = cpuSecondsPerBlock.find ("processBlockRecordingOverFiveLayers");
        const auto recordingOneByOne =
            cpuSecondsPerBlock.find ("processBlockRecordingOverFiveLayersOneByOne");

        if (recording != cpuSecondsPerBlock.end())
        {
            const auto frame = recording->second * 1.0e9 / blockSize;
            std::printf (
                "recording over five retained layers, the newest still copying: %.2f ns per stereo frame "
                "in spans",
                frame);

            if (recordingOneByOne != cpuSecondsPerBlock.end())
                std::printf (", %.0f one by one", recordingOneByOne->second * 1.0e9 / blockSize);

            std::printf (" (target at most 10 in spans: %s)\n", frame <= 10.0 ? "met" : "MISSED");
        }

        reportBusyPerformance (blockSeconds * 1.0e6, "processBlockBusyPerformance", "");
        reportBusyPerformance (blockSeconds * 1.0e6, "processBlockBusyPerformanceQuantized",
                               ", quantized to the beat, presses up to 150 ms late acting on it");
        reportBusyPerformance (blockSeconds * 1.0e6, "processBlockBusyPerformanceLocked",
                               " locked to a song that jumps and stops");

        const auto following = counters.find ("processBlockBusyPerformanceLocked");
        const auto notFollowing = counters.find ("processBlockBusyPerformanceLockedNotFollowing");

        if (following != counters.end() && notFollowing != counters.end())
            std::printf (
                "the same with \"Follow the song\" off: mean %.2f us, 99.9th percentile %.2f us; following "
                "costs %+.2f us a block on the mean\n",
                notFollowing->second["mean_us"], notFollowing->second["p999_us"],
                following->second["mean_us"] - notFollowing->second["mean_us"]);
    }

private:
    void reportBusyPerformance (double blockMicros, const std::string& benchmarkName, const char* how)
    {
        const auto spans = counters.find (benchmarkName);
        const auto oneByOne = counters.find (benchmarkName + "OneByOne");

        if (spans == counters.end())
            return;

        auto& s = spans->second;
        std::printf (
            "\nbusy performance%s: %.0f s, seed %llu, stereo, %.0f Hz, %d-sample blocks; thread CPU time "
            "per block, each figure the best of %d runs; %s\n",
            how, busySeconds, static_cast<unsigned long long> (busySeed), sampleRate, blockSize, busyRuns,
            machineName().c_str());
        std::printf ("%-22s %24s %24s %24s\n", "", "mean block", "99.9th percentile", "slowest block");

        const auto row = [blockMicros] (const char* label, std::map<std::string, double>& figures)
        {
            std::printf ("%-22s", label);

            for (const auto* name : { "mean_us", "p999_us", "slowest_us" })
                std::printf (" %12.2f us %7.3f %%", figures[name], 100.0 * figures[name] / blockMicros);

            std::printf ("\n");
        };

        row ("in spans", s);

        if (oneByOne != counters.end())
            row ("one by one", oneByOne->second);

        std::printf ("%-22s %24s %24s %12.2f us %7.3f %%\n", "in spans, each block", "", "",
                     s["slowest_best_us"], 100.0 * s["slowest_best_us"] / blockMicros);
        std::printf ("  (the slowest block once each block takes its best of the runs: what the machine adds "
                     "to a run's slowest block, the code's own slowest is not)\n");

        // The clock's own cost is in every block's figure, busy or steady alike; the ratio is
        // judged without it, the absolute targets with it (it can only make them look worse).
        const auto clock = s["clock_us"];
        const auto grossRatio = s["mean_us"] / s["steady_us"];
        const auto ratio = (s["mean_us"] - clock) / (s["steady_us"] - clock);
        std::printf (
            "steady five-layer overdub, timed the same way: %.2f us; the busy mean is %.2f times that\n",
            s["steady_us"], grossRatio);
        std::printf ("the clock itself adds %.2f us to every timed block (the median empty interval); "
                     "without it the busy mean is %.2f us, the steady overdub %.2f us, %.2f times\n",
                     clock, s["mean_us"] - clock, s["steady_us"] - clock, ratio);
        std::printf ("page faults inside the blocks of one more run, untimed: %.0f\n", s["faults"]);

        if (s.count ("captures") != 0)
            std::printf ("loops captured in it: %.0f\n", s["captures"]);

        if (s.count ("locates_per_run") != 0)
            std::printf ("blocks in which the loop went to the song's place, per run: %.0f\n",
                         s["locates_per_run"]);

        const auto verdict = [] (bool met) { return met ? "met" : "MISSED"; };
        std::printf ("targets: mean at most 1.5 times the steady overdub (the clock's cost taken out): %s; "
                     "mean at most 0.05 %% of the "
                     "block (%.2f us): %s; 99.9th percentile at most 30 us: %s; slowest at most 60 us: %s\n",
                     verdict (ratio <= 1.5), 0.0005 * blockMicros,
                     verdict (s["mean_us"] <= 0.0005 * blockMicros), verdict (s["p999_us"] <= 30.0),
                     verdict (s["slowest_us"] <= 60.0));
    }

    static std::string machineName()
    {
        std::ifstream cpuinfo ("/proc/cpuinfo");
        std::string line;
        std::string model = "unknown processor";
        int cores = 0;

        while (std::getline (cpuinfo, line))
        {
            if (line.rfind ("model name", 0) == 0 && line.find (':') != std::string::npos)
                model = line.substr (line.find (':') + 2);

            if (line.rfind ("processor", 0) == 0)
                ++cores;
        }

        // Other work on the machine slows these figures down, CPU time or not (shared caches, the
        // other thread of a core): the load says how much there was.
        double load[1]{};
        char loadText[32] = "unknown";

        if (getloadavg (load, 1) == 1)
            std::snprintf (loadText, sizeof loadText, "%.1f", load[0]);

        return model + ", " + std::to_string (cores) + " logical cores, load average " + loadText;
    }

    std::map<std::string, double> secondsPerBlock;
    std::map<std::string, double> cpuSecondsPerBlock;
    std::map<std::string, std::map<std::string, double>> counters;
};
// The heap a prepared processor holds (glibc's count of allocated bytes, mapped blocks included),
// and how much of it is not the engines' two sample stores.
void printMemory()
{
    const auto heap = []
    {
        const auto info = mallinfo2();
        return static_cast<long long> (info.uordblks + info.hblkhd);
    };

    const auto before = heap();
    auto processor = std::make_unique<LooperAudioProcessor>();
    processor->prepareToPlay (sampleRate, blockSize);
    const auto held = heap() - before;
    long long stores = 0;

    for (const auto& engine : ProcessorProbe (*processor).engines())
        stores += static_cast<long long> (engine.buffer.size() * sizeof (float));

    std::printf ("memory: %lld bytes held, %lld of them the two sample stores, %lld beyond them "
                 "(the processor object itself: %zu bytes)\n",
                 held, stores, held - stores, sizeof (LooperAudioProcessor));
}
} // namespace

// Stereo, 48 kHz, 512-sample blocks, meters included.
BENCHMARK (processBlockEmpty)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockEmptyOneByOne)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayersOneByOne)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayers)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayersOneByOne)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayersBackwards)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayersBackwards)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayersAtHalf)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayersAtDouble)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockPlayingFiveLayersAtHalfBackwards)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayersAtHalf)->Unit (benchmark::kMicrosecond);
BENCHMARK (processBlockOverdubbingFiveLayersAtDouble)->Unit (benchmark::kMicrosecond);
// A fixed count: the overdub's first pass must still be copying after the timed blocks.
BENCHMARK (processBlockRecordingOverFiveLayers)->Unit (benchmark::kMicrosecond)->Iterations (40);
BENCHMARK (processBlockRecordingOverFiveLayersOneByOne)->Unit (benchmark::kMicrosecond)->Iterations (40);
// Each iteration plays the whole performance several times and keeps the best of each figure.
BENCHMARK (processBlockBusyPerformance)->Unit (benchmark::kMillisecond)->Iterations (1)->Repetitions (1);
BENCHMARK (processBlockBusyPerformanceOneByOne)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (1);
BENCHMARK (processBlockBusyPerformanceQuantized)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (1);
BENCHMARK (processBlockBusyPerformanceLocked)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (1);
BENCHMARK (processBlockBusyPerformanceLockedNotFollowing)
    ->Unit (benchmark::kMillisecond)
    ->Iterations (1)
    ->Repetitions (1);

int main (int argc, char** argv)
{
    // The processor starts a message-thread timer, which needs JUCE's message manager.
    const juce::ScopedJuceInitialiser_GUI juce;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    printMemory();
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks (&reporter);
    benchmark::Shutdown();
    return 0;
}
