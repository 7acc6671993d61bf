/*
 * Checks the built LV2 bundle from outside in two ways: the lv2info tool must find it and list its
 * ports, and JUCE's own LV2 host must load it, show its parameters and pass audio through sample
 * for sample. Both are pointed at the bundle's parent folder, because an LV2 search path names
 * folders that contain bundles.
 */
#include "HostedPlugin.h"

#include <gtest/gtest.h>

namespace
{
// Runs a command with LV2_PATH pointing at the built bundle's folder; returns its output.
juce::String runWithLv2Path (juce::StringArray command, int& exitCode)
{
    // Both inserts go to the front, so the command ends up as env, LV2_PATH=folder, lv2info, URI;
    // the variable is set for the child process alone.
    command.insert (0, "LV2_PATH=" + juce::File (hosted::lv2Bundle()).getParentDirectory().getFullPathName());
    command.insert (0, "env");

    juce::ChildProcess process;

    if (!process.start (command))
    {
        // Not zero, so a tool that cannot be started fails the caller's check on the exit code.
        exitCode = -1;
        return {};
    }

    // Read before waiting: a child that fills its output pipe stops until someone reads it, and
    // would then never finish.
    const auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    exitCode = static_cast<int> (process.getExitCode());
    return output;
}
} // namespace

TEST (HostedLv2, Lv2infoFindsQuillmoorWithItsAudioAndEventPorts)
{
    int exitCode = 0;
    const auto info = runWithLv2Path ({ "lv2info", hosted::lv2Uri() }, exitCode);
    ASSERT_EQ (exitCode, 0) << info;

    EXPECT_TRUE (info.contains ("Name:              Quillmoor")) << info;
    EXPECT_TRUE (info.contains ("Author:            Fenwater")) << info;

    for (const auto* symbol : { "audio_in_1", "audio_in_2", "audio_out_1", "audio_out_2" })
        EXPECT_TRUE (info.contains (juce::String ("Symbol:      ") + symbol)) << symbol;

    // MIDI and parameter changes arrive through one atom input port.
    EXPECT_TRUE (info.contains ("atom#AtomPort")) << info;
}

TEST (HostedLv2, PassesAudioThroughUnchangedInMixMode)
{
    juce::LV2PluginFormat format;
    // Makes the bundle known to the format, so that load can find it by URI even outside the
    // default LV2 folders.
    format.searchPathsForPlugins (
        juce::FileSearchPath (juce::File (hosted::lv2Bundle()).getParentDirectory().getFullPathName()), false,
        false);

    juce::String error;
    auto plugin = hosted::load (format, hosted::lv2Uri(), error);
    ASSERT_NE (plugin, nullptr) << error;
    EXPECT_EQ (plugin->getName(), "Quillmoor");
    EXPECT_TRUE (plugin->getPluginDescription().isInstrument);

    // LV2 parameters have no index order (JUCE's host sorts them by URI); all the plug-in's are there,
    // beside the host's own bypass.
    juce::StringArray names;

    for (auto* parameter : plugin->getParameters())
        names.add (parameter->getName (100));

    for (const auto& name : hosted::parameterNames)
        EXPECT_TRUE (names.contains (name)) << name;

    // The 20 expected names and the host's bypass make 21; a parameter added to the plug-in but
    // not to the list fails here.
    EXPECT_EQ (names.size(), hosted::parameterNames.size() + 1) << names.joinIntoString (", ");

    plugin->prepareToPlay (hosted::sampleRate, hosted::blockSize);
    juce::Random random (5);

    for (int block = 0; block < 20; ++block)
    {
        juce::AudioBuffer<float> buffer (2, hosted::blockSize);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hosted::blockSize; ++i)
                buffer.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);

        // processBlock writes its output over its input, so the input is copied first.
        const juce::AudioBuffer<float> input (buffer);
        juce::MidiBuffer midi;
        plugin->processBlock (buffer, midi);

        // Compared exactly, without a tolerance: even a tiny gain change or a delay of one sample
        // would fail.
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < hosted::blockSize; ++i)
                ASSERT_EQ (buffer.getSample (c, i), input.getSample (c, i))
                    << "block " << block << " sample " << i;
    }

    plugin->releaseResources();
}
