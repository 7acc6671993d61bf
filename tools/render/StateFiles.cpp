#include "StateFiles.h"

#include <algorithm>
#include <string_view>

namespace quillmoor::render
{

bool readState (const juce::File& file, juce::MemoryBlock& state, juce::String& error)
{
    if (!file.existsAsFile())
    {
        error = "no such file";
        return false;
    }

    if (!file.loadFileAsData (state))
    {
        error = "cannot be read";
        return false;
    }

    // An empty file loads without failure, so it needs a test of its own.
    if (state.isEmpty())
    {
        error = "is empty, not a saved state";
        return false;
    }

    return true;
}

juce::String formatOfState (const juce::MemoryBlock& state)
{
    // Bytes, not text: a state need not be valid UTF-8 anywhere.
    const std::string_view bytes (static_cast<const char*> (state.getData()), state.getSize());

    // The Turtle text of JUCE's LV2 hosting: the state's subject, a preset (or, from another
    // writer, the prefixes first).
    if (bytes.substr (0, 7) == "@prefix" ||
        (bytes.substr (0, 1) == "<" &&
         bytes.substr (0, 512).find ("a pset:Preset") != std::string_view::npos))
        return "lv2";

    // Both the plug-in's block and JUCE's wrapping of a VST3's open with "VC2!", a length and an
    // XML document on one line; the document's root tells them apart.
    if (bytes.size() < 9 || bytes.substr (0, 4) != "VC2!")
        return {};

    auto text = bytes.substr (8, 256);
    const auto skipSpace = [&text]
    { text.remove_prefix (std::min (text.find_first_not_of (" \t\r\n"), text.size())); };
    skipSpace();

    if (text.substr (0, 5) == "<?xml")
    {
        const auto end = text.find ("?>");
        text.remove_prefix (end == std::string_view::npos ? text.size() : end + 2);
        skipSpace();
    }

    if (text.substr (0, 16) == "<VST3PluginState")
        return "vst3";

    if (text.substr (0, 11) == "<parameters")
        return "clap";

    return {};
}

bool writeState (std::ostream& stream, const juce::MemoryBlock& state)
{
    return stream
        .write (static_cast<const char*> (state.getData()), static_cast<std::streamsize> (state.getSize()))
        .good();
}

} // namespace quillmoor::render
