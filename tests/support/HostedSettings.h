#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// For tests that host the built plug-in: its settings changed as a host restoring a project
// would change them.
namespace hosted
{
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

} // namespace hosted
