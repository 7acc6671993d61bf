#include "Host.h"

#if QUILLMOOR_RENDER_CLAP
#include "ClapPlugin.h"
#endif

#include <cstdlib>

namespace quillmoor::render
{

namespace
{
constexpr auto quillmoorUri = "https://fenwater.example/plugins/quillmoor";

// The URI of the plug-in a bundle declares: the subject of its "a lv2:Plugin" statement.
juce::String uriOfBundle (const juce::File& bundle)
{
    juce::StringArray lines;
    lines.addLines (bundle.getChildFile ("manifest.ttl").loadFileAsString());

    for (int i = 1; i < lines.size(); ++i)
    {
        if (lines[i].trim() != "a lv2:Plugin ;")
            continue;

        const auto subject = lines[i - 1].trim();

        if (subject.startsWithChar ('<') && subject.endsWithChar ('>'))
            return subject.substring (1, subject.length() - 1);
    }

    return {};
}

// lilv keeps the first bundle it meets for a URI and JUCE searches the standard folders first,
// so a copy installed there would silently stand in for the bundle asked for.
juce::File shadowingBundle (const juce::File& wanted, const juce::String& uri,
                            const juce::FileSearchPath& standard)
{
    for (int i = 0; i < standard.getNumPaths(); ++i)
    {
        for (const auto& entry :
             juce::RangedDirectoryIterator (standard[i], false, "*.lv2", juce::File::findDirectories))
        {
            const auto bundle = entry.getFile();

            if (bundle.getLinkedTarget() != wanted.getLinkedTarget() && uriOfBundle (bundle) == uri)
                return bundle;
        }
    }

    return {};
}

struct Lv2Host
{
    std::unique_ptr<juce::LV2PluginFormat> format;
    juce::FileSearchPath searched; // the folders it loaded when it started
};

// JUCE's LV2 hosting loads every bundle in ~/.lv2 and the system folders as it starts. With
// HOME elsewhere for that moment, a bundle named by its path is not hidden by the copy that the
// main job installs in ~/.lv2; copies in the system folders still are.
Lv2Host startLv2Host (bool withoutUserFolder)
{
    if (!withoutUserFolder)
    {
        auto format = std::make_unique<juce::LV2PluginFormat>();
        auto searched = format->getDefaultLocationsToSearch();
        return { std::move (format), searched };
    }

    const auto* home = std::getenv ("HOME");
    const std::optional<std::string> savedHome =
        home != nullptr ? std::optional<std::string> (home) : std::nullopt;
    const juce::TemporaryFile nowhere; // only a name: it is never made
    setenv ("HOME", nowhere.getFile().getFullPathName().toRawUTF8(), 1);

    auto format = std::make_unique<juce::LV2PluginFormat>();
    // Its entries expand "~" when read: read them now.
    juce::FileSearchPath searched;

    for (int i = 0; i < format->getDefaultLocationsToSearch().getNumPaths(); ++i)
        searched.add (format->getDefaultLocationsToSearch()[i]);

    if (savedHome)
        setenv ("HOME", savedHome->c_str(), 1);
    else
        unsetenv ("HOME");

    return { std::move (format), searched };
}

// Where to go from a plug-in not found.
const char* const findingAPlugin =
    "name one with --plugin, or build and install Quillmoor with scripts/main.sh";

// "there" when the user named the place in full, else the place in full.
juce::String placeOf (const juce::File& bundle, const juce::String& location)
{
    return bundle.getFullPathName() == location ? juce::String ("there") : "at " + bundle.getFullPathName();
}

juce::String folderList (const juce::FileSearchPath& folders)
{
    juce::StringArray names;

    for (int i = 0; i < folders.getNumPaths(); ++i)
        names.add (folders[i].getFullPathName());

    return names.joinIntoString (", ");
}

bool hasUriScheme (const juce::String& text)
{
    const auto scheme = text.upToFirstOccurrenceOf (":", false, false);
    return text.containsChar (':') && scheme.isNotEmpty() && juce::CharacterFunctions::isLetter (scheme[0]) &&
           scheme.containsOnly ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+.-");
}
} // namespace

juce::String formatOfPlugin (const juce::String& location)
{
    const auto file = juce::File::getCurrentWorkingDirectory().getChildFile (location);

    if (file.isDirectory())
    {
        if (file.getChildFile ("manifest.ttl").existsAsFile())
            return "lv2";

        if (file.getChildFile ("Contents").isDirectory())
            return "vst3";
    }

    if (file.hasFileExtension ("lv2"))
        return "lv2";

    if (file.hasFileExtension ("vst3"))
        return "vst3";

    if (file.hasFileExtension ("clap"))
        return "clap";

    if (!file.exists() && hasUriScheme (location))
        return "lv2";

    return {};
}

juce::String defaultPluginLocation (const juce::String& format)
{
    if (format == "lv2")
        return quillmoorUri;

    if (format == "clap")
        return juce::File ("~/.clap/Quillmoor.clap").getFullPathName();

    return juce::File ("~/.vst3/Quillmoor.vst3").getFullPathName();
}

LoadedPlugin loadPlugin (const juce::String& format, const juce::String& location, double sampleRate,
                         int blockSize, juce::String& error)
{
    LoadedPlugin loaded;
    juce::OwnedArray<juce::PluginDescription> types;

    // The CLAP goes through the project's own CLAP host: JUCE hosts no CLAP.
    if (format == "clap")
    {
#if QUILLMOOR_RENDER_CLAP
        loaded.instance = loadClap (juce::File::getCurrentWorkingDirectory().getChildFile (location), error);
#else
        error = "this quillmoor-render was built without CLAP (see docs/building.md)";
#endif
        return loaded;
    }

    if (format == "vst3")
    {
        const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (location));

        if (!bundle.exists())
        {
            error = "plug-in not found: no VST3 bundle " + placeOf (bundle, location) + " (" +
                    findingAPlugin + ")";
            return loaded;
        }

        loaded.format = std::make_unique<juce::VST3PluginFormat>();
        loaded.format->findAllTypesForFile (types, bundle.getFullPathName());
    }
    else
    {
        auto uri = location;
        const auto byUri = !juce::File::getCurrentWorkingDirectory().getChildFile (location).exists() &&
                           hasUriScheme (location);
        auto [lv2, searched] = startLv2Host (!byUri);

        if (!byUri)
        {
            const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (location));

            if (!bundle.isDirectory())
            {
                error = "plug-in not found: no LV2 bundle " + placeOf (bundle, location) + " (" +
                        findingAPlugin + ")";
                return loaded;
            }

            uri = uriOfBundle (bundle);

            if (uri.isEmpty())
            {
                error = "not an LV2 bundle (no plug-in in its manifest.ttl)";
                return loaded;
            }

            if (const auto other = shadowingBundle (bundle, uri, searched); other != juce::File())
            {
                error = "hidden by " + other.getFullPathName() + ", which declares the same URI";
                return loaded;
            }

            lv2->searchPathsForPlugins (juce::FileSearchPath (bundle.getParentDirectory().getFullPathName()),
                                        false, false);
        }

        // Looked up by URI alone: JUCE 8's findAllTypesForFile also tries the URI as a file,
        // which a checked build reports as a failed assertion.
        juce::PluginDescription description;
        description.pluginFormatName = lv2->getName();
        description.fileOrIdentifier = uri;

        if (!lv2->doesPluginStillExist (description))
        {
            error = "plug-in not found: " +
                    (byUri ? "no LV2 bundle in " + folderList (searched) + " declares it"
                           : juce::String ("its bundle declares it, but it does not load")) +
                    " (" + findingAPlugin + ")";
            return loaded;
        }

        types.add (new juce::PluginDescription (description));
        loaded.format = std::move (lv2);
    }

    if (types.isEmpty())
    {
        error = "does not load as a " + format.toUpperCase() + " plug-in";
        return loaded;
    }

    juce::String message;
    loaded.instance =
        loaded.format->createInstanceFromDescription (*types[0], sampleRate, blockSize, message);

    if (loaded.instance == nullptr)
        error = "does not load" + (message.isNotEmpty() ? ": " + message : juce::String());

    return loaded;
}

} // namespace quillmoor::render
