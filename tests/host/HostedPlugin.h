/*
 * Shared by the tests that load the built plug-in: the audio settings, the parameter names to
 * expect, where the bundles are, and a loader that turns a bundle path or identifier into one
 * instance. The caller still has to prepare that instance before processing.
 */
#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "../support/HostedSettings.h"

#include <cstdlib>
#include <memory>

// Where the built plug-ins are: compiled in by CMake, or taken from the environment so the
// same tests can check an installed copy.
namespace hosted
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

inline const juce::StringArray parameterNames{ "Record",     "Overdub", "Multiply",      "Trigger",
                                               "Undo",       "Redo",    "Mute",          "Reset",
                                               "Feedback",   "Level",   "Push Mode",     "Mix Mode",
                                               "Quantize",   "Reverse", "Speed",         "Replace",
                                               "Substitute", "Insert",  "Record Length", "Capture" };

inline juce::String fromEnvironment (const char* name, const char* fallback)
{
    // A variable that is set but empty counts as unset and gives the fallback.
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
    // Compiled in only, with no override from the environment, so an installed copy is looked up
    // by this same URI.
    return QUILLMOOR_LV2_URI;
}

inline std::unique_ptr<juce::AudioPluginInstance>
load (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier, juce::String& error)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, fileOrIdentifier);

    // Several matches are refused as well as none, so a test cannot run on an arbitrary one of
    // them.
    if (types.size() != 1)
    {
        error = "found " + juce::String (types.size()) + " plug-ins in " + fileOrIdentifier;
        return {};
    }

    return format.createInstanceFromDescription (*types[0], sampleRate, blockSize, error);
}
} // namespace hosted
