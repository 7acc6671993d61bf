// The built LV2 in a small host of the test's own, written with lilv and the LV2 atom forge, that
// sends the transport's position the way Ardour does: only when the transport starts, stops or
// jumps. JUCE's own LV2 hosting sends one every block, so it cannot show what JUCE's LV2 client
// does between positions (it gives the plug-in no play head at all there).

#include <lilv/lilv.h>
#include <lv2/atom/atom.h>
#include <lv2/atom/forge.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/patch/patch.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace
{
constexpr double sampleRate = 44100.0;
constexpr int blockSize = 512;
constexpr double tempo = 123.0; // quarter notes a minute, in 4/4

class UridMap
{
public:
    LV2_URID_Map feature{ this, &UridMap::map };

    LV2_URID operator() (const char* uri) { return map (this, uri); }

private:
    static LV2_URID map (LV2_URID_Map_Handle handle, const char* uri)
    {
        auto& ids = static_cast<UridMap*> (handle)->ids;
        const auto [it, added] = ids.emplace (uri, static_cast<LV2_URID> (ids.size() + 1));
        return it->second;
    }

    std::map<std::string, LV2_URID> ids;
};

struct Note
{
    std::int64_t sample;
    std::uint8_t note;
    bool on;
};

// What the host sends in a block besides notes.
enum class Positions
{
    everyBlock,   // as JUCE's own LV2 hosting does
    onChangeOnly, // as Ardour does: when the transport starts, and when it jumps
};

class Host
{
public:
    Host()
    {
        world = lilv_world_new();
        const auto bundle = std::string ("file://") + QUILLMOOR_LV2_BUNDLE + "/";
        auto* bundleNode = lilv_new_uri (world, bundle.c_str());
        lilv_world_load_bundle (world, bundleNode);
        lilv_node_free (bundleNode);

        auto* uri = lilv_new_uri (world, QUILLMOOR_LV2_URI);
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world), uri);
        lilv_node_free (uri);

        if (plugin == nullptr)
            return;

        const auto maxBlock = static_cast<std::int32_t> (blockSize);
        options = { LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, map (LV2_BUF_SIZE__maxBlockLength),
                                        sizeof (std::int32_t), map (LV2_ATOM__Int), &maxBlock },
                    LV2_Options_Option{ LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr } };
        maxBlockValue = maxBlock;
        options[0].value = &maxBlockValue;

        mapFeature = { LV2_URID__map, &urids.feature };
        optionsFeature = { LV2_OPTIONS__options, options.data() };
        boundedFeature = { LV2_BUF_SIZE__boundedBlockLength, nullptr };
        const LV2_Feature* features[] = { &mapFeature, &optionsFeature, &boundedFeature, nullptr };
        instance = lilv_plugin_instantiate (plugin, sampleRate, features);

        if (instance == nullptr)
            return;

        for (auto& channel : in)
            channel.assign (blockSize, 0.0f);
        for (auto& channel : out)
            channel.assign (blockSize, 0.0f);

        lilv_instance_connect_port (instance, 0, in[0].data());
        lilv_instance_connect_port (instance, 1, in[1].data());
        lilv_instance_connect_port (instance, 2, out[0].data());
        lilv_instance_connect_port (instance, 3, out[1].data());
        lilv_instance_connect_port (instance, 4, control.data());
        lilv_instance_connect_port (instance, 5, notifications.data());
        lilv_instance_connect_port (instance, 6, &latency);
        lilv_instance_connect_port (instance, 7, &freeWheeling);
        lilv_instance_connect_port (instance, 8, &enabled);
        lilv_instance_activate (instance);
        lv2_atom_forge_init (&forge, &urids.feature);
    }

    ~Host()
    {
        if (instance != nullptr)
        {
            lilv_instance_deactivate (instance);
            lilv_instance_free (instance);
        }

        lilv_world_free (world);
    }

    bool loaded() const { return instance != nullptr; }

    /** Plays `input` (one channel, sent to both) with the notes, quantize at Bar and the mix at
        Gate, so that the output is the loop alone; returns the left channel. */
    std::vector<float> play (const std::vector<float>& input, const std::vector<Note>& notes,
                             Positions positions, std::optional<std::int64_t> jumpAt = std::nullopt)
    {
        std::vector<float> result;
        auto nextNote = notes.begin();
        auto songSample = std::int64_t{ 0 };

        for (std::int64_t start = 0; start < static_cast<std::int64_t> (input.size()); start += blockSize)
        {
            const auto count = static_cast<int> (
                std::min<std::int64_t> (blockSize, static_cast<std::int64_t> (input.size()) - start));
            beginSequence();

            // The transport jumps two bars and a bit ahead: a position says so.
            const auto jumped = jumpAt && start == *jumpAt;

            if (jumped)
                songSample += 190'000;

            if (start == 0)
            {
                setParameter ("quantize", 2.0f);
                setParameter ("mixMode", 2.0f);
            }

            if (start == 0 || jumped || positions == Positions::everyBlock)
                position (songSample);

            for (; nextNote != notes.end() && nextNote->sample < start + count; ++nextNote)
                midi (static_cast<std::uint32_t> (nextNote->sample - start), nextNote->note, nextNote->on);

            for (int i = 0; i < count; ++i)
                in[0][static_cast<size_t> (i)] = in[1][static_cast<size_t> (i)] =
                    input[static_cast<size_t> (start + i)];

            auto* outSequence = reinterpret_cast<LV2_Atom_Sequence*> (notifications.data());
            outSequence->atom.type = 0;
            outSequence->atom.size = static_cast<std::uint32_t> (notifications.size() - sizeof (LV2_Atom));

            lilv_instance_run (instance, static_cast<std::uint32_t> (count));
            result.insert (result.end(), out[0].begin(), out[0].begin() + count);
            songSample += count;
        }

        return result;
    }

    LV2_URID map (const char* uri) { return urids (uri); }

private:
    void beginSequence()
    {
        lv2_atom_forge_set_buffer (&forge, reinterpret_cast<std::uint8_t*> (control.data()), control.size());
        lv2_atom_forge_sequence_head (&forge, &sequenceFrame, 0);
    }

    void position (std::int64_t sample)
    {
        const auto quarters = static_cast<double> (sample) * tempo / (60.0 * sampleRate);
        const auto bar = std::floor (quarters / 4.0);

        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, map (LV2_TIME__Position));
        lv2_atom_forge_key (&forge, map (LV2_TIME__frame));
        lv2_atom_forge_long (&forge, sample);
        lv2_atom_forge_key (&forge, map (LV2_TIME__speed));
        lv2_atom_forge_float (&forge, 1.0f);
        lv2_atom_forge_key (&forge, map (LV2_TIME__bar));
        lv2_atom_forge_long (&forge, static_cast<std::int64_t> (bar));
        lv2_atom_forge_key (&forge, map (LV2_TIME__barBeat));
        lv2_atom_forge_float (&forge, static_cast<float> (quarters - bar * 4.0));
        lv2_atom_forge_key (&forge, map (LV2_TIME__beat));
        lv2_atom_forge_double (&forge, quarters);
        lv2_atom_forge_key (&forge, map (LV2_TIME__beatUnit));
        lv2_atom_forge_int (&forge, 4);
        lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerBar));
        lv2_atom_forge_float (&forge, 4.0f);
        lv2_atom_forge_key (&forge, map (LV2_TIME__beatsPerMinute));
        lv2_atom_forge_float (&forge, static_cast<float> (tempo));
        lv2_atom_forge_pop (&forge, &frame);
    }

    void setParameter (const char* id, float value)
    {
        const auto property = std::string (QUILLMOOR_LV2_URI) + ":" + id;
        LV2_Atom_Forge_Frame frame;
        lv2_atom_forge_frame_time (&forge, 0);
        lv2_atom_forge_object (&forge, &frame, 0, map (LV2_PATCH__Set));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__property));
        lv2_atom_forge_urid (&forge, map (property.c_str()));
        lv2_atom_forge_key (&forge, map (LV2_PATCH__value));
        lv2_atom_forge_float (&forge, value);
        lv2_atom_forge_pop (&forge, &frame);
    }

    void midi (std::uint32_t offset, std::uint8_t note, bool on)
    {
        const std::uint8_t message[] = { static_cast<std::uint8_t> (on ? 0x90 : 0x80), note,
                                         on ? std::uint8_t{ 100 } : std::uint8_t{ 0 } };
        lv2_atom_forge_frame_time (&forge, offset);
        lv2_atom_forge_atom (&forge, sizeof (message), map (LV2_MIDI__MidiEvent));
        lv2_atom_forge_write (&forge, message, sizeof (message));
    }

    UridMap urids;
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    LilvInstance* instance = nullptr;
    std::int32_t maxBlockValue = 0;
    std::vector<LV2_Options_Option> options;
    LV2_Feature mapFeature{}, optionsFeature{}, boundedFeature{};
    std::vector<float> in[2], out[2];
    std::vector<std::uint64_t> control = std::vector<std::uint64_t> (8192); // 8-byte aligned, as atoms are
    std::vector<std::uint64_t> notifications = std::vector<std::uint64_t> (8192);
    float latency = 0.0f, freeWheeling = 0.0f, enabled = 1.0f;
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequenceFrame{};
};

std::vector<float> noise (size_t length)
{
    std::vector<float> signal (length);
    std::uint32_t state = 12345;

    for (auto& sample : signal)
    {
        state = state * 1664525u + 1013904223u;
        sample = static_cast<float> (state >> 8) / static_cast<float> (1u << 24) - 0.5f;
    }

    return signal;
}

// The first sample at or after bar line n of the song.
std::int64_t barLine (int n)
{
    return static_cast<std::int64_t> (std::ceil (n * 4.0 * 60.0 * sampleRate / tempo - 1.0e-6));
}
} // namespace

TEST (Lv2Positions, BetweenPositionsSentOnlyOnChangeTheLoopStillStartsAndEndsOnBarLines)
{
    Host host;
    ASSERT_TRUE (host.loaded()) << "the LV2 at " << QUILLMOOR_LV2_BUNDLE << " did not instantiate";

    // Tapped between bars 0 and 1 and between bars 4 and 5: the loop is bars 1 to 5.
    const std::vector<Note> taps{
        { 50'000, 60, true }, { 50'000, 60, false }, { 400'000, 60, true }, { 400'000, 60, false }
    };
    const auto input = noise (600'000);

    const auto everyBlock = host.play (input, taps, Positions::everyBlock);
    Host other;
    const auto onChange = other.play (input, taps, Positions::onChangeOnly);
    ASSERT_EQ (everyBlock.size(), onChange.size());

    for (size_t i = 0; i < onChange.size(); ++i)
        ASSERT_EQ (onChange[i], everyBlock[i]) << "sample " << i;

    // After the loop closed, the output (the loop alone, in Gate mode) replays the input from the
    // first bar line on, past the crossfades.
    const auto start = barLine (1), end = barLine (5);

    for (std::int64_t k = 1000; k < 2000; ++k)
        ASSERT_EQ (onChange[static_cast<size_t> (end + k)], input[static_cast<size_t> (start + k)]) << k;
}

TEST (Lv2Positions, AfterAJumpTheGridFollowsTheNewPosition)
{
    Host host;
    ASSERT_TRUE (host.loaded());

    // The transport jumps 190,000 samples ahead at 102,400, before the closing tap; the loop
    // closes on the first bar line of the new position at or after the tap.
    const std::vector<Note> taps{
        { 50'000, 60, true }, { 50'000, 60, false }, { 150'000, 60, true }, { 150'000, 60, false }
    };
    const auto input = noise (500'000);
    const auto output = host.play (input, taps, Positions::onChangeOnly, 102'400);

    const auto start = barLine (1);
    // The song at host sample s is s + 190,000 from the jump on: the tap at 150,000 is song
    // sample 340,000, whose next bar line is bar 4.
    const auto end = barLine (4) - 190'000;

    for (std::int64_t k = 1000; k < 2000; ++k)
        ASSERT_EQ (output[static_cast<size_t> (end + k)], input[static_cast<size_t> (start + k)]) << k;
}
