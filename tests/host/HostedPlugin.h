#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <memory>

// Where the built plug-ins are: compiled in by CMake, or taken from the environment so the
// same tests can check an installed copy.
namespace hosted
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

inline const juce::StringArray parameterNames{ "Record",    "Overdub",  "Multiply", "Trigger",  "Undo",
                                               "Redo",      "Mute",     "Reset",    "Feedback", "Level",
                                               "Push Mode", "Mix Mode", "Quantize" };

inline juce::String fromEnvironment (const char* name, const char* fallback)
{
    const auto* value = std::getenv (name);
    return value != nullptr && *value != 0 ? juce::String (value) : juce::String (fallback);
}

inline juce::String vst3Bundle()
{
    return fromEnvironment ("QUILLMOOR_VST3_BUNDLE", QUILLMOOR_VST3_BUNDLE);
}
inline juce::String lv2Bundle()
{
    return fromEnvironment ("QUILLMOOR_LV2_BUNDLE", QUILLMOOR_LV2_BUNDLE);
}
inline juce::String lv2Uri()
{
    return QUILLMOOR_LV2_URI;
}

/** Gives a hosted VST3 another "settings" element, as a host restoring a project would: the
    plug-in's own block, inside JUCE's hosting state, is rewritten around it. */
inline bool restoreSettings (juce::AudioPluginInstance& plugin, const juce::String& settingsXml)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    auto head =
        juce::AudioProcessor::getXmlFromBinary (hostState.getData(), static_cast<int> (hostState.getSize()));
    auto* component = head != nullptr ? head->getChildByName ("IComponent") : nullptr;
    juce::MemoryBlock block;

    if (component == nullptr || !block.fromBase64Encoding (component->getAllSubText()) || block.getSize() < 9)
        return false;

    // The block: "VC2!", the text's length, the text, a zero; JUCE's own data follows it.
    const auto length = static_cast<size_t> (juce::ByteOrder::littleEndianInt (block.begin() + 4));
    juce::String text (juce::CharPointer_UTF8 (block.begin() + 8), length);
    const auto at = text.indexOf ("<settings");

    if (at < 0)
        return false;

    const auto end = text.indexOf (at, "/>") + 2;
    text = text.replaceSection (at, end - at, settingsXml);

    juce::MemoryOutputStream rewritten;
    rewritten.write (block.begin(), 4);
    rewritten.writeInt (static_cast<int> (text.getNumBytesAsUTF8()));
    rewritten.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    rewritten.write (block.begin() + 8 + length, block.getSize() - 8 - length);

    component->deleteAllTextElements();
    component->addTextElement (rewritten.getMemoryBlock().toBase64Encoding());
    juce::MemoryBlock newState;
    juce::AudioProcessor::copyXmlToBinary (*head, newState);
    plugin.setStateInformation (newState.getData(), static_cast<int> (newState.getSize()));
    return true;
}

inline std::unique_ptr<juce::AudioPluginInstance>
load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrIdentifier);

    if (types.size() != 1)
    {
        error = "found " + juce::String (types.size()) + " plug-ins in " + fileOrIdentifier;
        return {};
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}
} // namespace hosted
