#include "Host.h"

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

// Whether a location names the plug-in by its URI (it starts with a scheme, as "https:") rather
// than by its bundle's path. Decided here: JUCE 8's LV2 format takes any name ending in ".lv2"
// for an identifier as well.
bool isUri (const juce::String& location)
{
    const auto colon = location.indexOfChar (':');

    return colon > 0 && juce::CharacterFunctions::isLetter (location[0]) &&
           location.substring (0, colon).containsOnly (
               "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
}
} // namespace

juce::String defaultPluginLocation (const juce::String& format)
{
    if (format == "lv2")
        return quillmoorUri;

    return juce::File ("~/.vst3/Quillmoor.vst3").getFullPathName();
}

LoadedPlugin loadPlugin (const juce::String& format, const juce::String& location, double sampleRate,
                         int blockSize, juce::String& error)
{
    LoadedPlugin loaded;
    juce::OwnedArray<juce::PluginDescription> types;

    if (format == "vst3")
    {
        const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (location));

        if (!bundle.exists())
        {
            error = "plug-in not found";
            return loaded;
        }

        loaded.format = std::make_unique<juce::VST3PluginFormat>();
        loaded.format->findAllTypesForFile (types, bundle.getFullPathName());
    }
    else
    {
        auto uri = location;
        auto lv2 = std::make_unique<juce::LV2PluginFormat>();

        if (!isUri (location))
        {
            const juce::File bundle (juce::File::getCurrentWorkingDirectory().getChildFile (location));

            if (!bundle.isDirectory())
            {
                error = "plug-in not found";
                return loaded;
            }

            uri = uriOfBundle (bundle);

            if (uri.isEmpty())
            {
                error = "not an LV2 bundle (no plug-in in its manifest.ttl)";
                return loaded;
            }

            if (const auto other = shadowingBundle (bundle, uri, lv2->getDefaultLocationsToSearch());
                other != juce::File())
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
            error = "plug-in not found";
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
