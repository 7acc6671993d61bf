// The built CLAP playing: notes and controllers on their own samples at any block size, the
// host's transport behind the song's grid, the state with its loop in a second instance, and
// the plug-in's main-thread work on the host's timers.

#include "HostedClap.h"

#include <chrono>
#include <cstring>
#include <thread>

namespace
{
using hostedClap::Channels;
using hostedClap::Event;
using hostedClap::expectLoop;
using hostedClap::HostedClap;
using hostedClap::Song;
using hostedClap::takeUntil;

struct NoteCase
{
    const char* name;
    std::vector<Event> events; // record pressed and released at R, closed at R + L
    std::string settings = {}; // the "settings" element restored first, if any
};

void PrintTo (const NoteCase& c, std::ostream* stream)
{
    *stream << c.name;
}

constexpr int R = 1003; // off every block boundary below
constexpr int L = 9601;

const std::vector<NoteCase> noteCases{
    // CLAP note events, held for a few samples.
    { "ClapNoteEvents",
      { Event::noteOn (R, 60), Event::noteOff (R + 7, 60), Event::noteOn (R + L, 60),
        Event::noteOff (R + L + 3, 60) } },
    // A tap on one sample: the release follows the press on the next sample.
    { "MidiTapsOnOneSampleOnChannel5",
      { Event::midi (R, 0x94, 60, 100), Event::midi (R, 0x84, 60, 0), Event::midi (R + L, 0x94, 60, 100),
        Event::midi (R + L, 0x84, 60, 0) } },
    // A MIDI note-on of velocity 0 is the release.
    { "MidiVelocityZeroReleases",
      { Event::midi (R, 0x90, 60, 90), Event::midi (R + 1, 0x90, 60, 0), Event::midi (R + L, 0x90, 60, 90),
        Event::midi (R + L + 1, 0x90, 60, 0) } },
    // CLAP carries controllers as MIDI: there are no controller parameters to route them through.
    // Controller 64 on channel 3, bound to record and listened to on that channel.
    { "MidiControllerBoundToRecord",
      { Event::midi (R, 0xb2, 64, 127), Event::midi (R + 5, 0xb2, 64, 0), Event::midi (R + L, 0xb2, 64, 100),
        Event::midi (R + L + 5, 0xb2, 64, 0) },
      R"(<settings recordMidiCc="64" midiChannel="3"/>)" },
};

/** A state of the plug-in's with another "settings" element, as a host restoring a project. */
std::vector<std::uint8_t> withSettings (const std::vector<std::uint8_t>& state, const std::string& settings)
{
    // "VC2!", the text's length, the text, a zero; whatever follows is kept as it is.
    if (state.size() < 9)
        return {};

    const auto length = static_cast<size_t> (state[4]) | static_cast<size_t> (state[5]) << 8 |
                        static_cast<size_t> (state[6]) << 16 | static_cast<size_t> (state[7]) << 24;
    std::string text (state.begin() + 8, state.begin() + 8 + static_cast<long> (length));
    const auto at = text.find ("<settings/>");

    if (at == std::string::npos)
        return {};

    text.replace (at, std::strlen ("<settings/>"), settings);
    std::vector<std::uint8_t> rewritten (state.begin(), state.begin() + 4);

    for (int shift = 0; shift < 32; shift += 8)
        rewritten.push_back (static_cast<std::uint8_t> (text.size() >> shift));

    rewritten.insert (rewritten.end(), text.begin(), text.end());
    rewritten.insert (rewritten.end(), state.begin() + 8 + static_cast<long> (length), state.end());
    return rewritten;
}

class ClapNotes : public HostedClap, public testing::WithParamInterface<NoteCase>
{
};

TEST_P (ClapNotes, RecordALoopOnTheirOwnSamplesAtEveryBlockSize)
{
    const auto& notes = GetParam();
    const auto input = takeUntil (R + L, R + 4 * L, 11);

    for (const auto blockSize : { 1, 100, 512, 4096 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto plugin = make();
        ASSERT_NE (plugin, nullptr);

        if (!notes.settings.empty())
        {
            std::vector<std::uint8_t> state;
            ASSERT_TRUE (plugin->save (state));
            const auto rewritten = withSettings (state, notes.settings);
            ASSERT_FALSE (rewritten.empty());
            ASSERT_TRUE (plugin->load (rewritten.data(), rewritten.size()));
        }

        const auto output = play (*plugin, input, notes.events, blockSize);
        expectLoop (output, input, R, L, 3);
        expectQuiet (*plugin);
    }
}

INSTANTIATE_TEST_SUITE_P (Notes, ClapNotes, testing::ValuesIn (noteCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (HostedClap, AControllerOnAChannelNotListenedToDoesNothing)
{
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    std::vector<std::uint8_t> state;
    ASSERT_TRUE (plugin->save (state));
    const auto rewritten = withSettings (state, R"(<settings recordMidiCc="64" midiChannel="3"/>)");
    ASSERT_TRUE (plugin->load (rewritten.data(), rewritten.size()));

    const auto input = takeUntil (R + L, R + 2 * L, 12);
    const auto output = play (*plugin, input,
                              { Event::midi (R, 0xb0, 64, 127), Event::midi (R + 5, 0xb0, 64, 0),
                                Event::midi (R + L, 0xb0, 64, 127), Event::midi (R + L + 5, 0xb0, 64, 0) },
                              256);
    EXPECT_EQ (output, input);
}

// Performances that touch every block boundary case: notes on a block's last sample, taps on
// one sample, overdub, undo and redo by notes, presses on the song's bar lines; and the same by
// the parameters' events, with every other parameter moved inside blocks.
struct BlockSizeCase
{
    const char* name;
    // The performance, given the plug-in's ID of each parameter by name.
    std::vector<Event> (*events) (const std::function<clap_id (const char*)>& id);
};

void PrintTo (const BlockSizeCase& c, std::ostream* stream)
{
    *stream << c.name;
}

class ClapBlockSizes : public HostedClap, public testing::WithParamInterface<BlockSizeCase>
{
};

// Bar lines at 30,000, 66,000, 102,000 and 138,000. Record from the first to the second, an
// overdub from the third to the fourth, then undo and redo at once (they never wait).
const BlockSizeCase blockSizeCases[] = {
    { "Notes",
      [] (const std::function<clap_id (const char*)>& id)
      {
          return std::vector<Event>{ Event::set (0, id ("Quantize"), 2.0),
                                     Event::noteOn (4095, 60),
                                     Event::noteOff (4095, 60),
                                     Event::midi (40000, 0x90, 60, 100),
                                     Event::midi (40001, 0x80, 60, 0),
                                     Event::midi (70000, 0x91, 61, 100),
                                     Event::midi (70000, 0x81, 61, 0),
                                     Event::noteOn (103000, 61),
                                     Event::noteOff (103511, 61),
                                     Event::noteOn (140000, 64),
                                     Event::noteOff (140000, 64),
                                     Event::noteOn (145000, 65),
                                     Event::noteOff (145001, 65) };
      } },
    { "ParameterEvents",
      [] (const std::function<clap_id (const char*)>& id)
      {
          const auto record = id ("Record"), overdub = id ("Overdub"), quantize = id ("Quantize");
          const auto level = id ("Level"), mute = id ("Mute");
          return std::vector<Event>{
              Event::set (0, quantize, 2.0),
              Event::set (4095, record, 1.0), // on a 4,096 block's last sample, released on the next
              Event::set (4096, record, 0.0),
              Event::set (40000, record, 1.0),
              Event::set (40001, record, 0.0),
              Event::set (70000, overdub, 1.0),
              Event::set (70001, overdub, 0.0),
              Event::set (80001, id ("Feedback"), 0.5),
              Event::set (85003, level, 0.7),
              Event::set (103000, overdub, 1.0),
              Event::set (103511, overdub, 0.0),
              Event::set (110007, id ("Mix Mode"), 1.0),
              Event::set (120013, mute, 1.0),
              Event::set (125021, mute, 0.0),
              Event::set (130001, quantize, 1.0),
              Event::set (140000, id ("Undo"), 1.0),
              Event::set (140001, id ("Undo"), 0.0),
              Event::set (145000, id ("Redo"), 1.0),
              Event::set (145001, id ("Redo"), 0.0),
              Event::set (146003, id ("Push Mode"), 1.0),
              Event::set (147000, id ("Trigger"), 1.0),
              Event::set (147777, id ("Trigger"), 0.0),
              Event::set (149999, level, 1.0),
          };
      } },
};

TEST_P (ClapBlockSizes, ThePerformanceSoundsTheSameAtEveryBlockSize)
{
    const auto input = hostedClap::noise (150000, 21);
    const Song song{ 240.0, 3, 4, 0.5 }; // bars of 36,000 samples, the song starting mid-bar
    std::optional<Channels> reference;

    for (const auto blockSize : { 1, 64, 512, 1024, 4096 })
    {
        SCOPED_TRACE ("block size " + std::to_string (blockSize));
        auto plugin = make();
        ASSERT_NE (plugin, nullptr);
        const auto events = GetParam().events ([&] (const char* name) { return idOf (*plugin, name); });
        const auto output = play (*plugin, input, events, blockSize, song);

        if (!reference)
        {
            // Not vacuous: the loop was heard over the input.
            EXPECT_NE (output, input);
            reference = output;
            continue;
        }

        for (size_t c = 0; c < 2; ++c)
            ASSERT_EQ (hostedClap::firstDifference (
                           output[c], [&] (int n) { return (*reference)[c][static_cast<size_t> (n)]; }, 0,
                           static_cast<int> (input[0].size())),
                       -1)
                << "channel " << c;

        expectQuiet (*plugin);
    }
}

INSTANTIATE_TEST_SUITE_P (Performances, ClapBlockSizes, testing::ValuesIn (blockSizeCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

struct TransportCase
{
    const char* name;
    std::optional<Song> song;
    int start, close; // where the loop starts and closes for presses at 10,000 and 60,000
};

void PrintTo (const TransportCase& c, std::ostream* stream)
{
    *stream << c.name;
}

// At 240 quarter notes a minute and 48 kHz, a quarter note is 12,000 samples.
const std::vector<TransportCase> transportCases{
    // Bars of 48,000 samples.
    { "FourFourFromTheSongsStart", Song{ 240.0, 4, 4, 0.0 }, 48000, 96000 },
    // Bar lines at 36,000 and 84,000: the bar's start comes from the host.
    { "FourFourFromAQuarterNoteIn", Song{ 240.0, 4, 4, 1.0 }, 36000, 84000 },
    // Bars of three quarter notes.
    { "SixEight", Song{ 240.0, 6, 8, 0.0 }, 36000, 72000 },
    // Presses act at once.
    { "TransportStopped", Song{ 240.0, 4, 4, 0.0, false }, 10000, 60000 },
    { "NoTransport", std::nullopt, 10000, 60000 },
};

class ClapTransport : public HostedClap, public testing::WithParamInterface<TransportCase>
{
};

TEST_P (ClapTransport, PutsPressesOnTheSongsBarLines)
{
    const auto& transport = GetParam();
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    const auto length = transport.close + 3 * (transport.close - transport.start);
    const auto input = takeUntil (transport.close, length, 31);

    const auto output =
        play (*plugin, input,
              { Event::set (0, idOf (*plugin, "Quantize"), 2.0), Event::noteOn (10000, 60),
                Event::noteOff (10001, 60), Event::noteOn (60000, 60), Event::noteOff (60001, 60) },
              480, transport.song);

    expectLoop (output, input, transport.start, transport.close - transport.start, 2);
    expectQuiet (*plugin);
}

INSTANTIATE_TEST_SUITE_P (Songs, ClapTransport, testing::ValuesIn (transportCases),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

TEST_F (HostedClap, ASavedStateRestoresTheLoopAndTheParametersIntoASecondInstance)
{
    constexpr int start = 1000, length = 4800, settle = 200;
    auto first = make();
    ASSERT_NE (first, nullptr);
    const auto feedback = idOf (*first, "Feedback");
    const auto take = takeUntil (start + length, start + length + 3000, 41);
    play (*first, take,
          { Event::set (0, feedback, 0.5), Event::noteOn (start, 60), Event::noteOff (start + 1, 60),
            Event::noteOn (start + length, 60), Event::noteOff (start + length + 1, 60) },
          512);

    std::vector<std::uint8_t> state;
    ASSERT_TRUE (first->save (state));

    // A second instance, as a host reopening the project: the state goes in before activation.
    auto second = make();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->load (state.data(), state.size()));
    EXPECT_EQ (second->value (feedback), 0.5);

    const Channels silence (2, std::vector<float> (4 * length));
    const auto output = play (*second, silence, {}, 333);

    // The loop from its start, round and round, but for its seam's first fade.
    for (size_t c = 0; c < 2; ++c)
        for (int n = settle; n < 4 * length; ++n)
        {
            if (n % length < settle)
                continue;

            ASSERT_EQ (output[c][static_cast<size_t> (n)], take[c][static_cast<size_t> (start + n % length)])
                << "channel " << c << ", sample " << n;
        }

    expectQuiet (*first);
    expectQuiet (*second);
}

TEST_F (HostedClap, TheMuteNoteReachesTheHostsMuteParameterThroughTheHostsTimers)
{
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    const auto mute = idOf (*plugin, "Mute");
    const Channels silence (2, std::vector<float> (512));
    play (*plugin, silence, { Event::noteOn (100, 66), Event::noteOff (200, 66) }, 512);

    // The mute acts on the audio thread at once; the parameter follows on the plug-in's message
    // thread, which runs only when the host's timers call it.
    EXPECT_EQ (plugin->value (mute), 0.0);

    quillmoor::clapHost::InputEvents none;
    quillmoor::clapHost::OutputEvents output;
    bool told = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    Channels block (2, std::vector<float> (512));
    const float* in[] = { block[0].data(), block[1].data() };
    float* out[] = { block[0].data(), block[1].data() };

    while (!told && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
        plugin->idle (true);
        output.clear();
        plugin->process (in, out, 512, none, nullptr, output);

        for (const auto& change : output.parameterValues())
            told = told || (change.id == mute && change.value == 1.0);
    }

    EXPECT_TRUE (told) << "the host never heard of the mute";
    EXPECT_EQ (plugin->value (mute), 1.0);
    expectQuiet (*plugin);
}

} // namespace
