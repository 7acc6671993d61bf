#pragma once

// The built CLAP in the project's own CLAP host (tools/clap-host), with no framework: a
// performance of events on their samples played through it in blocks of any size.

#include "ClapHost.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace hostedClap
{
namespace clapHost = quillmoor::clapHost;

constexpr double sampleRate = 48000.0;
constexpr auto pluginId = "org.fenwater.quillmoor";

/** The built .clap, or the one QUILLMOOR_CLAP_FILE names (to check an installed copy). */
inline std::string clapFile()
{
    const auto* value = std::getenv ("QUILLMOOR_CLAP_FILE");
    return value != nullptr && *value != 0 ? std::string (value) : std::string (QUILLMOOR_CLAP_FILE);
}

using Channels = std::vector<std::vector<float>>;

/** Deterministic noise, different for every seed. */
inline Channels noise (int length, unsigned seed, float gain = 0.3f)
{
    Channels channels (2, std::vector<float> (static_cast<size_t> (length)));
    auto state = seed * 2654435761u + 1u;

    for (auto& channel : channels)
        for (auto& sample : channel)
        {
            state = state * 1664525u + 1013904223u;
            sample = gain * (static_cast<float> (state >> 8) / static_cast<float> (1u << 24) * 2.0f - 1.0f);
        }

    return channels;
}

/** Noise up to `until`, silence after it. */
inline Channels takeUntil (int until, int length, unsigned seed)
{
    auto input = noise (length, seed);

    for (auto& channel : input)
        std::fill (channel.begin() + until, channel.end(), 0.0f);

    return input;
}

/** In "Mix" with silence after the loop closed: the input passes while the loop records from
    `start` for `length` samples, and every pass after it repeats the recording exactly, apart
    from the seam's crossfade. */
inline void expectLoop (const Channels& output, const Channels& input, int start, int length, int passes)
{
    constexpr int fade = 2 * 120; // twice the 2.5 ms crossfade at 48 kHz

    for (size_t c = 0; c < 2; ++c)
    {
        SCOPED_TRACE ("channel " + std::to_string (c));

        for (int i = 0; i < length; ++i)
            ASSERT_EQ (output[c][static_cast<size_t> (start + i)], input[c][static_cast<size_t> (start + i)])
                << "recording, sample " << i;

        for (int pass = 0; pass < passes; ++pass)
            for (int i = fade; i < length; ++i)
                ASSERT_EQ (output[c][static_cast<size_t> (start + (pass + 1) * length + i)],
                           input[c][static_cast<size_t> (start + i)])
                    << "pass " << pass << ", sample " << i;
    }
}

/** One event of a performance, at its sample from the performance's start. */
struct Event
{
    enum class Kind
    {
        noteOn, // a CLAP note event
        noteOff,
        midi, // three MIDI bytes, as a host hands MIDI to a MIDI-dialect note port
        parameter
    };

    int sample;
    Kind kind;
    int a = 0, b = 0, c = 0; // note: channel, key; midi: the three bytes
    clap_id parameter = 0;
    double value = 0.0;
    bool cookie = true; // a parameter event with the parameter's cookie, as hosts mostly send them

    static Event noteOn (int sample, int key, int channel = 0)
    {
        return { sample, Kind::noteOn, channel, key };
    }
    static Event noteOff (int sample, int key, int channel = 0)
    {
        return { sample, Kind::noteOff, channel, key };
    }
    static Event midi (int sample, int status, int data1, int data2)
    {
        return { sample, Kind::midi, status, data1, data2 };
    }
    static Event set (int sample, clap_id id, double plainValue)
    {
        Event event{ sample, Kind::parameter };
        event.parameter = id;
        event.value = plainValue;
        return event;
    }
    /** As a host that names parameters by their IDs alone sends it. */
    static Event setWithoutCookie (int sample, clap_id id, double plainValue)
    {
        auto event = set (sample, id, plainValue);
        event.cookie = false;
        return event;
    }
};

/** A song playing at a steady tempo, at songStart quarter notes when the performance starts. */
struct Song
{
    double tempo = 120.0;
    int numerator = 4, denominator = 4;
    double songStart = 0.0;
    bool playing = true;

    clapHost::Transport at (long long sample) const
    {
        clapHost::Transport transport;
        const auto barBeats = 4.0 * numerator / denominator;
        transport.playing = playing;
        transport.tempo = tempo;
        transport.beats = songStart + static_cast<double> (sample) * tempo / (60.0 * sampleRate);
        const auto bar = std::floor (transport.beats / barBeats + 1.0e-9);
        transport.bar = static_cast<std::int32_t> (bar);
        transport.barStartBeats = bar * barBeats;
        transport.seconds = transport.beats * 60.0 / tempo;
        transport.numerator = static_cast<std::uint16_t> (numerator);
        transport.denominator = static_cast<std::uint16_t> (denominator);
        return transport;
    }
};

/** The library opened once per test, and instances made from it. */
class HostedClap : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string error;
        library = clapHost::Library::open (clapFile(), error);
        ASSERT_NE (library, nullptr) << clapFile() << ": " << error;
    }

    std::unique_ptr<clapHost::Plugin> make()
    {
        std::string error;
        auto plugin = clapHost::Plugin::create (*library, pluginId, "Quillmoor's tests", error);
        EXPECT_NE (plugin, nullptr) << error;
        return plugin;
    }

    /** The ID the plug-in gives the parameter of that name. */
    static clap_id idOf (const clapHost::Plugin& plugin, const std::string& name)
    {
        for (const auto& info : plugin.parameters())
            if (info.name == name)
                return info.id;

        ADD_FAILURE() << "no parameter " << name;
        return CLAP_INVALID_ID;
    }

    /** The cookie the plug-in gave the parameter, which hosts hand back with its events. */
    static void* cookieOf (const clapHost::Plugin& plugin, clap_id id)
    {
        for (const auto& info : plugin.parameters())
            if (info.id == id)
                return info.cookie;

        return nullptr;
    }

    /** Plays the input through the plug-in (activated for blocks of blockSize, as a host
        would), each event on its own sample of its block, with the song's transport at each
        block's start; returns what came out. The plug-in is left active and processing. */
    static Channels play (clapHost::Plugin& plugin, const Channels& input, const std::vector<Event>& events,
                          int blockSize, const std::optional<Song>& song = {})
    {
        if (!plugin.isActive())
        {
            EXPECT_TRUE (plugin.activate (sampleRate, 1, static_cast<std::uint32_t> (blockSize)));
            EXPECT_TRUE (plugin.startProcessing());
        }

        const auto length = static_cast<int> (input[0].size());
        Channels output (2, std::vector<float> (static_cast<size_t> (length)));
        Channels in (2, std::vector<float> (static_cast<size_t> (blockSize)));
        Channels out (2, std::vector<float> (static_cast<size_t> (blockSize)));
        clapHost::InputEvents blockEvents;
        clapHost::OutputEvents outputEvents;
        size_t next = 0;

        for (int start = 0; start < length; start += blockSize)
        {
            const auto frames = std::min (blockSize, length - start);
            blockEvents.clear();

            for (; next < events.size() && events[next].sample < start + frames; ++next)
            {
                const auto& e = events[next];
                const auto time = static_cast<std::uint32_t> (e.sample - start);

                if (e.kind == Event::Kind::noteOn)
                    blockEvents.noteOn (time, static_cast<std::int16_t> (e.a),
                                        static_cast<std::int16_t> (e.b), 0.8);
                else if (e.kind == Event::Kind::noteOff)
                    blockEvents.noteOff (time, static_cast<std::int16_t> (e.a),
                                         static_cast<std::int16_t> (e.b));
                else if (e.kind == Event::Kind::midi)
                    blockEvents.midi (time, static_cast<std::uint8_t> (e.a), static_cast<std::uint8_t> (e.b),
                                      static_cast<std::uint8_t> (e.c));
                else
                    blockEvents.parameter (time, e.parameter,
                                           e.cookie ? cookieOf (plugin, e.parameter) : nullptr, e.value);
            }

            for (int channel = 0; channel < 2; ++channel)
                std::copy_n (input[static_cast<size_t> (channel)].begin() + start, frames,
                             in[static_cast<size_t> (channel)].begin());

            const float* inputs[] = { in[0].data(), in[1].data() };
            float* outputs[] = { out[0].data(), out[1].data() };
            std::optional<clap_event_transport> transport;

            if (song)
                transport = song->at (start).toClap();

            outputEvents.clear();
            EXPECT_EQ (plugin.process (inputs, outputs, static_cast<std::uint32_t> (frames), blockEvents,
                                       transport ? &*transport : nullptr, outputEvents),
                       CLAP_PROCESS_CONTINUE);

            for (int channel = 0; channel < 2; ++channel)
                std::copy_n (out[static_cast<size_t> (channel)].begin(), frames,
                             output[static_cast<size_t> (channel)].begin() + start);
        }

        return output;
    }

    /** Nothing the plug-in logged: no complaint about this host, no fault of its own. */
    static void expectQuiet (const clapHost::Plugin& plugin)
    {
        for (const auto& entry : plugin.log())
            ADD_FAILURE() << "the plug-in logged (" << entry.severity << "): " << entry.message;
    }

    std::unique_ptr<clapHost::Library> library;
};

/** The first sample of channel where output and expected differ, from..to, or -1. */
inline int firstDifference (const std::vector<float>& output, const std::function<float (int)>& expected,
                            int from, int to)
{
    for (int n = from; n < to; ++n)
        if (output[static_cast<size_t> (n)] != expected (n))
            return n;

    return -1;
}

} // namespace hostedClap
