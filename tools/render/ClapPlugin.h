#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillmoor::render
{

/** The plug-in ID the tool looks for in a .clap file. */
inline constexpr auto quillmoorClapId = "org.fenwater.quillmoor";

/** Loads Quillmoor from a .clap file through the project's CLAP host (tools/clap-host), as a
    JUCE plug-in instance, so that the tool plays it exactly as it plays the other formats: its
    parameters are the CLAP's, a parameter set between blocks reaches it at the next block's
    first sample and one handed on a sample of the block (ChangesOnTheirSamples) as a parameter
    event on that sample, MIDI goes in as MIDI events on their samples, the play head's position
    becomes the block's transport, and the state is the CLAP's state stream. Null, with a short reason
    in error, when the file is missing, is no CLAP or holds no Quillmoor. */
std::unique_ptr<juce::AudioPluginInstance> loadClap (const juce::File& file, juce::String& error);

} // namespace quillmoor::render
