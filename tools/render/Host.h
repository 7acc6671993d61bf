#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace quillmoor::render
{

struct LoadedPlugin
{
    std::unique_ptr<juce::AudioPluginFormat> format; // outlives the instance
    std::unique_ptr<juce::AudioPluginInstance> instance;
};

// Loads a VST3 bundle by its path, an LV2 plug-in by its bundle path or its URI, or a CLAP by
// the path of its .clap file (then format stays null: the tool's own CLAP host loads it).
// On failure the instance is null and error holds a short reason.
LoadedPlugin loadPlugin (const juce::String& format, const juce::String& location, double sampleRate,
                         int blockSize, juce::String& error);

// A plug-in's format told by its name and contents: "vst3", "lv2", "clap", or empty when none
// shows.
juce::String formatOfPlugin (const juce::String& location);

// Where the tool looks when no plug-in is named: the installed copies.
juce::String defaultPluginLocation (const juce::String& format);

} // namespace quillmoor::render
