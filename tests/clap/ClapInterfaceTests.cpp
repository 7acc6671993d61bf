// What a CLAP host reads before it plays anything: the factory and the descriptor, the ports and
// the parameters, through the plain C ABI.

#include "HostedClap.h"

#include <algorithm>
#include <cstring>

namespace
{
using hostedClap::HostedClap;

// Reads the descriptor's feature list, a C array of string pointers that ends with a null pointer
// rather than carrying a count. A null array gives an empty vector. The texts are copied into
// std::string so that callers compare contents, not addresses.
std::vector<std::string> featuresOf (const clap_plugin_descriptor& descriptor)
{
    std::vector<std::string> features;

    for (auto* const* feature = descriptor.features; feature != nullptr && *feature != nullptr; ++feature)
        features.emplace_back (*feature);

    return features;
}

TEST_F (HostedClap, TheFactoryOffersQuillmoorAloneAsAnAudioEffectThatTakesNotes)
{
    ASSERT_EQ (library->count(), 1u);
    const auto* descriptor = library->descriptor (0);
    // ASSERT rather than EXPECT, because the lines below dereference the pointer and the test must
    // stop here if it is null.
    ASSERT_NE (descriptor, nullptr);
    EXPECT_TRUE (clap_version_is_compatible (descriptor->clap_version));
    EXPECT_STREQ (descriptor->id, "org.fenwater.quillmoor");
    EXPECT_STREQ (descriptor->name, "Quillmoor");
    EXPECT_STREQ (descriptor->vendor, "Fenwater");
    EXPECT_STREQ (descriptor->version, QUILLMOOR_VERSION);

    // Hosts put an audio effect on an audio track; an instrument would go where no audio comes in.
    const auto features = featuresOf (*descriptor);
    // Vectors compare element by element, so the order counts as well as the set: an added
    // "instrument" fails, and so does swapping "delay" and "stereo".
    EXPECT_EQ (features, (std::vector<std::string>{ "audio-effect", "delay", "stereo" }));
}

TEST_F (HostedClap, AnotherIdMakesNoPlugin)
{
    const auto& factory = library->factory();
    // A complete host whose callbacks can all be called: it offers no extension and ignores the
    // three requests. The fields are filled by position, in the order of the C struct, and the
    // lambdas capture nothing because only such lambdas convert to C function pointers.
    clap_host host{ CLAP_VERSION,
                    nullptr,
                    "test",
                    "",
                    "",
                    "1",
                    [] (const clap_host*, const char*) -> const void* { return nullptr; },
                    [] (const clap_host*) {},
                    [] (const clap_host*) {},
                    [] (const clap_host*) {} };
    // One id continues the real one and the other is cut short, so a comparison by prefix in
    // either direction would create a plug-in here. Only a match of the whole id passes both
    // lines.
    EXPECT_EQ (factory.create_plugin (&factory, &host, "org.fenwater.quillmoor.other"), nullptr);
    EXPECT_EQ (factory.create_plugin (&factory, &host, "org.fenwater"), nullptr);
}

TEST_F (HostedClap, OneStereoInputAndOutputInPlaceAndOneMidiNoteInput)
{
    const auto plugin = make();
    ASSERT_NE (plugin, nullptr);

    const auto inputs = plugin->audioPorts (true);
    const auto outputs = plugin->audioPorts (false);
    ASSERT_EQ (inputs.size(), 1u);
    ASSERT_EQ (outputs.size(), 1u);

    for (const auto* port : { &inputs[0], &outputs[0] })
    {
        EXPECT_EQ (port->channels, 2u);
        EXPECT_EQ (port->type, CLAP_PORT_STEREO);
        // The main port, 32-bit only.
        EXPECT_EQ (port->flags, static_cast<std::uint32_t> (CLAP_AUDIO_PORT_IS_MAIN));
    }

    // Each port must name the other's id as its pair. Together the two lines tell a host that it
    // may hand over one buffer for both input and output.
    EXPECT_EQ (inputs[0].inPlacePair, outputs[0].id);
    EXPECT_EQ (outputs[0].inPlacePair, inputs[0].id);

    const auto notesIn = plugin->notePorts (true);
    ASSERT_EQ (notesIn.size(), 1u);
    // The preferred dialect is a single value, so it is compared whole. The supported dialects are
    // a bit mask, so the next line tests one bit and further dialects would still pass.
    EXPECT_EQ (notesIn[0].preferredDialect, static_cast<std::uint32_t> (CLAP_NOTE_DIALECT_MIDI));
    EXPECT_NE (notesIn[0].supportedDialects & CLAP_NOTE_DIALECT_MIDI, 0u);
    EXPECT_TRUE (plugin->notePorts (false).empty());
    expectQuiet (*plugin);
}

struct ExpectedParameter
{
    const char* name;
    clap_id id; // what a host saved its automation and mappings under: never changes
    // No minimum is stored, since the test expects 0 for every parameter. For a choice the maximum
    // is the last item's index: "Record Length" has eight texts, 0 to 7, hence 7.0.
    double maximum, defaultValue;
    // Left empty for a continuous parameter, which skips the check of its texts.
    std::vector<const char*> items; // a choice's texts at 0, 1, ...
};

// The plug-in's own parameters, in order, and nothing else: no bypass, and none of the VST3's
// emulated MIDI controllers (CLAP carries MIDI as MIDI).
const std::vector<ExpectedParameter> expectedParameters{
    { "Record", 3360058449u, 1.0, 0.0, {} },
    { "Overdub", 3203672221u, 1.0, 0.0, {} },
    { "Multiply", 653829668u, 1.0, 0.0, {} },
    { "Trigger", 3360567503u, 1.0, 0.0, {} },
    { "Undo", 3594468u, 1.0, 0.0, {} },
    { "Redo", 3496446u, 1.0, 0.0, {} },
    { "Mute", 3363353u, 1.0, 0.0, {} },
    { "Reset", 108404047u, 1.0, 0.0, {} },
    { "Feedback", 4103465861u, 1.0, 1.0, {} },
    { "Level", 102865796u, 1.0, 1.0, {} },
    { "Push Mode", 3613812603u, 1.0, 0.0, { "Toggle", "Hold" } },
    { "Mix Mode", 1072940575u, 2.0, 0.0, { "Mix", "Insert", "Gate" } },
    { "Quantize", 3009963313u, 2.0, 0.0, { "Off", "Beat", "Bar" } },
    { "Reverse", 1099846370u, 1.0, 0.0, { "Off", "On" } },
    { "Speed", 109641799u, 2.0, 1.0, { "Half", "Normal", "Double" } },
    { "Replace", 1094496948u, 1.0, 0.0, {} },
    { "Substitute", 3553928346u, 1.0, 0.0, {} },
    { "Insert", 3111174841u, 1.0, 0.0, {} },
    { "Record Length",
      1628525207u,
      7.0,
      0.0,
      { "Free", "1 Beat", "2 Beats", "1 Bar", "2 Bars", "4 Bars", "8 Bars", "16 Bars" } },
    { "Capture", 552585030u, 1.0, 0.0, {} },
};

TEST_F (HostedClap, TheParametersAreThePluginsOwnWithStableIdsAndTheirRanges)
{
    const auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    const auto parameters = plugin->parameters();
    // Parameters are matched to the table by position, so reordering them fails even with every id
    // unchanged. Stopping on a different size keeps the index inside both lists.
    ASSERT_EQ (parameters.size(), expectedParameters.size());

    for (size_t i = 0; i < parameters.size(); ++i)
    {
        const auto& info = parameters[i];
        const auto& expected = expectedParameters[i];
        SCOPED_TRACE (expected.name);
        EXPECT_EQ (info.name, expected.name);
        EXPECT_EQ (info.id, expected.id);
        EXPECT_EQ (info.minimum, 0.0);
        EXPECT_EQ (info.maximum, expected.maximum);
        EXPECT_EQ (info.defaultValue, expected.defaultValue);
        EXPECT_EQ (plugin->value (info.id), expected.defaultValue);
        EXPECT_NE (info.flags & CLAP_PARAM_IS_AUTOMATABLE, 0u);
        // The three flags are tested in one mask: any one of them being set leaves a nonzero
        // result.
        EXPECT_EQ (info.flags & (CLAP_PARAM_IS_BYPASS | CLAP_PARAM_IS_HIDDEN | CLAP_PARAM_IS_READONLY), 0u);
        EXPECT_NE (info.cookie, nullptr);

        // A choice's value is its item's index.
        for (size_t item = 0; item < expected.items.size(); ++item)
            EXPECT_EQ (plugin->text (info.id, static_cast<double> (item)), expected.items[item]);
    }

    expectQuiet (*plugin);
}

TEST_F (HostedClap, AValueFlushedBeforeActivationIsTheOneThePluginReportsAndSaves)
{
    auto plugin = make();
    ASSERT_NE (plugin, nullptr);
    const auto mixMode = idOf (*plugin, "Mix Mode");
    const auto feedback = idOf (*plugin, "Feedback");

    // As a host setting up a track from its project before the audio starts.
    quillmoor::clapHost::InputEvents events;
    quillmoor::clapHost::OutputEvents output;
    // Values travel in the parameter's own range, not scaled to 0..1: 2.0 is the index of "Gate"
    // among the three mix modes.
    events.parameter (0, mixMode, cookieOf (*plugin, mixMode), 2.0);
    // 0.25 is exact in binary, in float as in double, so the equality checks below need no
    // tolerance.
    events.parameter (0, feedback, cookieOf (*plugin, feedback), 0.25);
    plugin->flush (events, output);

    EXPECT_EQ (plugin->value (mixMode), 2.0);
    EXPECT_EQ (plugin->text (mixMode, *plugin->value (mixMode)), "Gate");
    EXPECT_EQ (plugin->value (feedback), 0.25);

    std::vector<std::uint8_t> state;
    ASSERT_TRUE (plugin->save (state));
    // A fresh instance starts at the defaults, 0.0 for "Mix Mode" and 1.0 for "Feedback". Both
    // differ from the flushed values, so finding 2.0 and 0.25 in it shows that they came through
    // the saved state.
    auto second = make();
    ASSERT_NE (second, nullptr);
    ASSERT_TRUE (second->load (state.data(), state.size()));
    EXPECT_EQ (second->value (mixMode), 2.0);
    EXPECT_EQ (second->value (feedback), 0.25);
    expectQuiet (*plugin);
    expectQuiet (*second);
}

} // namespace
