// What an LV2 host reads from the bundle's metadata, read with Debian's lilv as hosts read it:
// the menus of the choice parameters, the maintainer and the presets. Also the metadata step on
// the layouts that each JUCE version writes, for parameters that the plug-in does not have yet.

#include <lilv/lilv.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace
{
namespace fs = std::filesystem;

// Ends in '#', so a term's name is appended to it directly. It is a plain char pointer, hence the
// std::string around it before each +.
constexpr auto lv2Core = "http://lv2plug.in/ns/lv2core#";
// The parameters' IRIs are this, a colon and the parameter's id, as in ":mixMode" below. It has to
// stay above fixtureManifest, which is built from it when the statics are initialised in order of
// definition.
const std::string pluginUri = QUILLMOOR_LV2_URI;

using ScalePoints = std::vector<std::pair<std::string, float>>; // label and value, in value order

// One parameter as lilv reads it. The zeros are only starting values: writableParameters
// overwrites them, and a property that the metadata lacks then reads as -1.0e9.
struct ParameterView
{
    float minimum = 0, maximum = 0, defaultValue = 0;
    bool enumeration = false;
    ScalePoints points;
};

// One lilv world with one bundle loaded, as a host that found it on its LV2_PATH sees it.
class BundleView
{
public:
    explicit BundleView (const fs::path& bundle) : world (lilv_world_new(), lilv_world_free)
    {
        // A bundle's URI has to end in a slash, because the relative names in its manifest, such
        // as <dsp.ttl>, are resolved against it.
        auto* bundleNode = lilv_new_file_uri (world.get(), nullptr, (bundle.string() + "/").c_str());
        lilv_world_load_bundle (world.get(), bundleNode);
        lilv_node_free (bundleNode);

        auto* uri = node (pluginUri);
        // The plugin belongs to the world and is not freed here. It is null when the bundle does
        // not declare this URI, so each test asserts on get() before it goes on.
        plugin = lilv_plugins_get_by_uri (lilv_world_get_all_plugins (world.get()), uri);
        lilv_node_free (uri);
    }

    const LilvPlugin* get() const { return plugin; }

    // Every parameter the host may write, by its IRI, as a generic UI builds its controls.
    std::map<std::string, ParameterView> writableParameters() const
    {
        std::map<std::string, ParameterView> result;
        auto* writable = node ("http://lv2plug.in/ns/ext/patch#writable");
        // Asked through the plugin and not the world, because lilv then first loads the files that
        // the manifest names with rdfs:seeAlso. The world queries in number, has and scalePoints
        // rely on that data being there.
        auto* parameters = lilv_plugin_get_value (plugin, writable);

        LILV_FOREACH (nodes, i, parameters)
        {
            const auto* parameter = lilv_nodes_get (parameters, i);
            // The key is a copy of the IRI, so the map outlives the nodes freed below.
            auto& view = result[lilv_node_as_uri (parameter)];
            view.minimum = number (parameter, std::string (lv2Core) + "minimum");
            view.maximum = number (parameter, std::string (lv2Core) + "maximum");
            view.defaultValue = number (parameter, std::string (lv2Core) + "default");
            view.enumeration = has (parameter, std::string (lv2Core) + "portProperty",
                                    std::string (lv2Core) + "enumeration");
            view.points = scalePoints (parameter);
        }

        lilv_nodes_free (parameters);
        lilv_node_free (writable);
        return result;
    }

    // Gives every object of the statements with this subject and predicate as text, or an empty
    // vector when nothing matches. The null passed to lilv is the wildcard for the object.
    std::vector<std::string> objects (const LilvNode* subject, const std::string& predicate) const
    {
        std::vector<std::string> result;
        auto* p = node (predicate);
        auto* found = lilv_world_find_nodes (world.get(), subject, p, nullptr);

        LILV_FOREACH (nodes, i, found)
        result.push_back (lilv_node_as_string (lilv_nodes_get (found, i)));

        lilv_nodes_free (found);
        lilv_node_free (p);
        return result;
    }

    // Makes a new node on each call. The caller owns it and frees it with lilv_node_free while the
    // world is still alive.
    LilvNode* node (const std::string& uri) const { return lilv_new_uri (world.get(), uri.c_str()); }
    LilvWorld* lilvWorld() const { return world.get(); }

private:
    float number (const LilvNode* subject, const std::string& predicate) const
    {
        auto* p = node (predicate);
        auto* value = lilv_world_get (world.get(), subject, p, nullptr);
        // A value that is absent reads as -1.0e9 and not as 0, since 0 is a real minimum here and
        // would let a parameter without one pass the comparisons.
        const auto result = value != nullptr ? lilv_node_as_float (value) : -1.0e9f;
        lilv_node_free (value);
        lilv_node_free (p);
        return result;
    }

    bool has (const LilvNode* subject, const std::string& predicate, const std::string& object) const
    {
        auto* p = node (predicate);
        auto* o = node (object);
        const auto result = lilv_world_ask (world.get(), subject, p, o);
        lilv_node_free (o);
        lilv_node_free (p);
        return result;
    }

    // Each scale point is a node of its own with a label and a value, so this takes two steps:
    // find the points of the parameter, then ask the world for both properties of each.
    ScalePoints scalePoints (const LilvNode* parameter) const
    {
        ScalePoints result;
        auto* scalePoint = node (std::string (lv2Core) + "scalePoint");
        auto* label = node ("http://www.w3.org/2000/01/rdf-schema#label");
        auto* value = node ("http://www.w3.org/1999/02/22-rdf-syntax-ns#value");
        auto* points = lilv_world_find_nodes (world.get(), parameter, scalePoint, nullptr);

        LILV_FOREACH (nodes, i, points)
        {
            const auto* point = lilv_nodes_get (points, i);
            auto* text = lilv_world_get (world.get(), point, label, nullptr);
            auto* number = lilv_world_get (world.get(), point, value, nullptr);
            // The label is copied into the result here, before the nodes that hold the text are
            // freed. A point without a value gets -1.0e9, sorts to the front and so fails the
            // comparison with the minimum.
            result.emplace_back (text != nullptr ? lilv_node_as_string (text) : "",
                                 number != nullptr ? lilv_node_as_float (number) : -1.0e9f);
            lilv_node_free (number);
            lilv_node_free (text);
        }

        lilv_nodes_free (points);
        lilv_node_free (value);
        lilv_node_free (label);
        lilv_node_free (scalePoint);
        // RDF statements carry no order, so lilv may return the points in any sequence. Sorting by
        // value lets the tests compare whole lists and take front and back as the lowest and
        // highest value.
        std::sort (result.begin(), result.end(),
                   [] (const auto& a, const auto& b) { return a.second < b.second; });
        return result;
    }

    // Owns all that lilv loaded, the plugin below included, so a pointer from get() is good for as
    // long as this BundleView lives.
    std::unique_ptr<LilvWorld, void (*) (LilvWorld*)> world;
    const LilvPlugin* plugin = nullptr;
};

// Reads the bytes unchanged, which the comparison before and after a second metadata step needs. A
// file that cannot be opened gives an empty string.
std::string readFile (const fs::path& path)
{
    std::ifstream in (path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeFile (const fs::path& path, const std::string& text)
{
    // The stream is a temporary that closes at the end of this statement, so the text is on disk
    // before the metadata step, a separate process, opens the file.
    std::ofstream (path, std::ios::binary) << text;
}

// Runs the tool on the bundle folder and waits for it, so its changes to the files can be read on
// return. Zero means success. The single quotes keep a path with spaces together as one argument.
int runMetadataStep (const fs::path& bundle)
{
    return std::system (
        (std::string ("'") + QUILLMOOR_LV2_METADATA_TOOL + "' '" + bundle.string() + "'").c_str());
}

// A scratch folder that goes with the test.
struct ScratchBundle
{
    // The process id and the test's name keep test programs that run side by side apart. The name
    // comes from the running test, so this can only be constructed inside one.
    ScratchBundle()
        : path (fs::temp_directory_path() /
                ("quillmoor-lv2-" + std::to_string (::getpid()) + "-" +
                 testing::UnitTest::GetInstance()->current_test_info()->name() + ".lv2"))
    {
        // Clears what an earlier run with the same process id may have left, so that no old file
        // is loaded along with the new ones.
        fs::remove_all (path);
        fs::create_directories (path);
    }

    // Also runs when a failed ASSERT leaves the test early.
    ~ScratchBundle() { fs::remove_all (path); }

    fs::path path;
};
} // namespace

TEST (Lv2Metadata, ChoicesAreListedByTheValuesThePlugInTakes)
{
    const BundleView bundle (QUILLMOOR_LV2_BUNDLE);
    ASSERT_NE (bundle.get(), nullptr) << "no " << pluginUri << " in " << QUILLMOOR_LV2_BUNDLE;

    const std::map<std::string, ScalePoints> expected = {
        { pluginUri + ":triggerMode", { { "Toggle", 0.0f }, { "Hold", 1.0f } } },
        { pluginUri + ":mixMode", { { "Mix", 0.0f }, { "Insert", 1.0f }, { "Gate", 2.0f } } },
    };

    const auto parameters = bundle.writableParameters();
    // The twelve, and whatever later versions append.
    EXPECT_GE (parameters.size(), 12u);

    for (const auto& [iri, points] : expected)
    {
        SCOPED_TRACE (iri);
        // Stops here if the parameter is absent, because at() below would throw.
        ASSERT_EQ (parameters.count (iri), 1u);
        EXPECT_EQ (parameters.at (iri).points, points);
        EXPECT_TRUE (parameters.at (iri).enumeration);
    }

    // Every parameter with scale points (the ones above and any added later): its points are its
    // range's values one step apart, and its default is one of them.
    for (const auto& [iri, parameter] : parameters)
    {
        if (parameter.points.empty())
            continue;

        SCOPED_TRACE (iri);
        // Front and back are the lowest and highest value because scalePoints has sorted them.
        EXPECT_EQ (parameter.points.front().second, parameter.minimum);
        EXPECT_EQ (parameter.points.back().second, parameter.maximum);

        // For mixMode with minimum 0 the points have to be 0, 1 and 2. Exact comparison works, as
        // small whole numbers have exact float values.
        for (std::size_t i = 0; i < parameter.points.size(); ++i)
            EXPECT_EQ (parameter.points[i].second, parameter.minimum + static_cast<float> (i));

        EXPECT_TRUE (std::any_of (parameter.points.begin(), parameter.points.end(),
                                  [&parameter] (const auto& point)
                                  { return point.second == parameter.defaultValue; }))
            << parameter.defaultValue;
    }
}

TEST (Lv2Metadata, TheMaintainerHasNoMailboxThatIsAFilePath)
{
    const BundleView bundle (QUILLMOOR_LV2_BUNDLE);
    ASSERT_NE (bundle.get(), nullptr);

    auto* maintainerProperty = bundle.node ("http://usefulinc.com/ns/doap#maintainer");
    auto* maintainers = lilv_plugin_get_value (bundle.get(), maintainerProperty);
    // With exactly one maintainer, the first node below is the one that all the checks are about.
    ASSERT_EQ (lilv_nodes_size (maintainers), 1u);
    const auto* maintainer = lilv_nodes_get_first (maintainers);

    EXPECT_EQ (bundle.objects (maintainer, "http://xmlns.com/foaf/0.1/name"),
               std::vector<std::string>{ "Fenwater" });

    // rfind with position 0 matches only at the start, so this is a prefix test. A maintainer
    // without a mailbox passes too.
    for (const auto& mailbox : bundle.objects (maintainer, "http://xmlns.com/foaf/0.1/mbox"))
        EXPECT_EQ (mailbox.rfind ("mailto:", 0), 0u) << mailbox;

    // What a host shows as the author's mail.
    if (auto* email = lilv_plugin_get_author_email (bundle.get()))
    {
        EXPECT_EQ (std::string (lilv_node_as_uri (email)).rfind ("mailto:", 0), 0u)
            << lilv_node_as_uri (email);
        lilv_node_free (email);
    }

    lilv_nodes_free (maintainers);
    lilv_node_free (maintainerProperty);
}

TEST (Lv2Metadata, OffersNoPresetWithoutAName)
{
    const BundleView bundle (QUILLMOOR_LV2_BUNDLE);
    ASSERT_NE (bundle.get(), nullptr);

    auto* presetClass = bundle.node ("http://lv2plug.in/ns/ext/presets#Preset");
    auto* presets = lilv_plugin_get_related (bundle.get(), presetClass);

    LILV_FOREACH (nodes, i, presets)
    {
        const auto* preset = lilv_nodes_get (presets, i);
        // A preset's label may stand in a file of its own that the manifest only points to, so
        // that file is loaded before the label is looked up. A bundle without presets passes.
        lilv_world_load_resource (bundle.lilvWorld(), preset);
        const auto labels = bundle.objects (preset, "http://www.w3.org/2000/01/rdf-schema#label");
        EXPECT_TRUE (!labels.empty() && !labels.front().empty()) << lilv_node_as_uri (preset);
    }

    lilv_nodes_free (presets);
    lilv_node_free (presetClass);
}

namespace
{
// A parameter block as JUCE's helper writes it, with its scale points as given.
std::string parameterBlock (const std::string& id, const std::string& minimum, const std::string& maximum,
                            const std::vector<std::pair<std::string, std::string>>& points)
{
    // The default is the minimum. Numbers are passed as text and written as given, so a case can
    // hold the exact digits of a layout, such as 0.333333343.
    std::string text = "plug:" + id + "\n\ta lv2:Parameter ;\n\trdfs:label \"" + id +
                       "\" ;\n\trdfs:range atom:Float ;\n\tlv2:default " + minimum + " ;\n\tlv2:minimum " +
                       minimum + " ;\n\tlv2:maximum " + maximum;

    // Without points the block ends after the maximum and has no enumeration property, which makes
    // a continuous parameter.
    if (points.empty())
        return text + " .\n\n";

    text += "\t ;\n\tlv2:portProperty lv2:enumeration ;\n\tlv2:scalePoint ";

    for (std::size_t i = 0; i < points.size(); ++i)
        text += (i != 0 ? ", [\n" : "[\n") + std::string ("\t\trdfs:label \"") + points[i].first +
                "\" ;\n\t\trdf:value " + points[i].second + " ;\n\t]";

    return text + " .\n\n";
}

std::string fixtureDsp (const std::string& parameters)
{
    // The plug: prefix ends in a colon, so plug:bars becomes the IRI that the test looks up as
    // pluginUri + ":bars". The three names under patch:writable are fixed, and the blocks passed
    // in have to define them. The mailbox <> is an empty relative IRI, which resolves to the
    // address of dsp.ttl itself: the file path that the maintainer test rules out.
    return "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
           "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
           "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
           "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
           "@prefix patch: <http://lv2plug.in/ns/ext/patch#> .\n"
           "@prefix plug:  <" +
           pluginUri +
           ":> .\n"
           "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
           "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n\n" +
           parameters + "<" + pluginUri +
           ">\n\ta lv2:InstrumentPlugin ;\n\tdoap:name \"Quillmoor\" ;\n"
           "\tdoap:maintainer [\n\t\ta foaf:Person ;\n\t\tfoaf:name \"Fenwater\" ;\n"
           "\t\tfoaf:mbox <> ;\n\t] ;\n"
           "\tpatch:writable\n\t\tplug:quantize ,\n\t\tplug:bars ,\n\t\tplug:gain ;\n"
           "\tlv2:port [\n\t\ta lv2:InputPort , lv2:AudioPort ;\n\t\tlv2:index 0 ;\n"
           "\t\tlv2:symbol \"audio_in_1\" ;\n\t\tlv2:name \"Audio In 1\" ;\n\t] .\n";
}

// The binary named here is not created in the scratch folder. Reading metadata does not open it,
// so the two Turtle files are enough.
const std::string fixtureManifest = "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                                    "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n\n"
                                    "<" +
                                    pluginUri +
                                    ">\n\ta lv2:Plugin ;\n\tlv2:binary <libQuillmoor.so> ;\n"
                                    "\trdfs:seeAlso <dsp.ttl> .\n";

struct LayoutCase
{
    const char* writer;
    // Label and value text of each scale point, in the form that parameterBlock takes.
    std::vector<std::pair<std::string, std::string>> quantize, bars;
};
} // namespace

// Later parameters: a choice appended after the twelve, and an integer whose range starts at 1,
// as JUCE 7 writes them (points from 0 to 1) and as JUCE 8 does (the values themselves).
TEST (Lv2Metadata, TheMetadataStepGivesEveryDiscreteParameterItsValuesOnBothLayouts)
{
    // Both cases describe the same parameters. A JUCE 7 point is a fraction of the range: "2" of
    // bars, from 1 to 4, is 1 + 0.333333343 * 3 = 2, and "Beat" of quantize, from 0 to 2, is 0.5 *
    // 2 = 1. The number 1 therefore means bar 4 in the first layout and bar 1 in the second.
    const LayoutCase cases[] = {
        { "JUCE 7",
          { { "Off", "0" }, { "Beat", "0.5" }, { "Bar", "1" } },
          { { "1", "0" }, { "2", "0.333333343" }, { "3", "0.666666687" }, { "4", "1" } } },
        { "JUCE 8",
          { { "Off", "0" }, { "Beat", "1" }, { "Bar", "2" } },
          { { "1", "1" }, { "2", "2" }, { "3", "3" }, { "4", "4" } } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.writer);
        // Made anew for each case, so the second layout starts from an empty folder.
        const ScratchBundle scratch;
        writeFile (scratch.path / "manifest.ttl", fixtureManifest);
        writeFile (scratch.path / "dsp.ttl", fixtureDsp (parameterBlock ("quantize", "0", "2", c.quantize) +
                                                         parameterBlock ("bars", "1", "4", c.bars) +
                                                         parameterBlock ("gain", "0", "1", {})));

        ASSERT_EQ (runMetadataStep (scratch.path), 0);
        // Kept for the failure messages and as the text that the second run is compared with.
        const auto corrected = readFile (scratch.path / "dsp.ttl");

        {
            const BundleView bundle (scratch.path);
            ASSERT_NE (bundle.get(), nullptr) << corrected;
            const auto parameters = bundle.writableParameters();
            ASSERT_EQ (parameters.size(), 3u) << corrected;

            // The expected lists are the same for both layouts: the fractions have to be turned
            // into values, and values that are already right have to stay.
            EXPECT_EQ (parameters.at (pluginUri + ":quantize").points,
                       (ScalePoints{ { "Off", 0.0f }, { "Beat", 1.0f }, { "Bar", 2.0f } }));
            EXPECT_EQ (parameters.at (pluginUri + ":bars").points,
                       (ScalePoints{ { "1", 1.0f }, { "2", 2.0f }, { "3", 3.0f }, { "4", 4.0f } }));
            // A parameter without points must not gain any, and its range stays as written.
            EXPECT_TRUE (parameters.at (pluginUri + ":gain").points.empty());
            EXPECT_EQ (parameters.at (pluginUri + ":gain").maximum, 1.0f);
        }

        // Looks at the text itself. The fixture's one mailbox is <>, and the whole statement has
        // to be gone.
        EXPECT_EQ (corrected.find ("foaf:mbox"), std::string::npos) << corrected;

        // Running it again changes nothing.
        ASSERT_EQ (runMetadataStep (scratch.path), 0);
        // Guards against scaling twice: if the values 0, 1, 2 of quantize were taken for fractions
        // again, "Bar" would become 2 * 2 = 4.
        EXPECT_EQ (readFile (scratch.path / "dsp.ttl"), corrected);
    }
}
