#include "../support/RateChanges.h"
#include "../support/Watchdog.h"
#include "HostedPlugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>

// A loop saved at one rate and reopened at another, through the built VST3 and LV2 in JUCE's own
// hosting: the state given before the first prepare, before a prepare again, or after the
// prepare, in real time and offline. Every order must return and play the loop resampled.
namespace
{
struct Format
{
    const char* name;
    std::function<std::unique_ptr<juce::AudioPluginFormat>()> make;
    std::function<juce::String()> location;
    // JUCE's LV2 client prepares the plug-in once, when it is made, and tells it only block by
    // block that the host runs offline (freewheeling): a restore there always comes in from
    // another thread. A VST3 is prepared offline when the host sets up an offline bounce.
    bool preparesOffline;
};

void PrintTo (const Format& format, std::ostream* stream)
{
    *stream << format.name;
}

std::unique_ptr<juce::AudioPluginInstance> loadAt (juce::AudioPluginFormat& format,
                                                   const juce::String& location, double rate)
{
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, location);

    if (types.size() != 1)
    {
        ADD_FAILURE() << "found " << types.size() << " plug-ins in " << location;
        return {};
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*types[0], rate, hosted::blockSize, error);
    EXPECT_NE (instance, nullptr) << error;
    return instance;
}

/** Plays blocks of the signal (or silence) with the notes at their samples; returns channel 0. */
std::vector<float> play (juce::AudioPluginInstance& plugin, const std::function<float (int)>& signal,
                         int length, const std::vector<std::pair<int, juce::MidiMessage>>& notes = {})
{
    std::vector<float> heard;

    for (int start = 0; start < length; start += hosted::blockSize)
    {
        const auto count = std::min (hosted::blockSize, length - start);
        juce::AudioBuffer<float> buffer (2, count);
        juce::MidiBuffer midi;

        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c)
                buffer.setSample (c, i, signal (start + i));

        for (const auto& [sample, message] : notes)
            if (sample >= start && sample < start + count)
                midi.addEvent (message, sample - start);

        plugin.processBlock (buffer, midi);
        heard.insert (heard.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + count);
    }

    return heard;
}

class RateChange : public testing::TestWithParam<Format>
{
};

TEST_P (RateChange, ALoopFromAnotherRatePlaysResampledWhateverTheOrderAndMode)
{
    using ratechanges::Order;
    const auto& format = GetParam();
    const auto pluginFormat = format.make();

    // The loop recorded by the record note.
    const auto saveLoopAt = [&] (double rate)
    {
        auto original = loadAt (*pluginFormat, format.location(), rate);

        if (original == nullptr)
            return juce::MemoryBlock();

        original->prepareToPlay (rate, hosted::blockSize);
        const auto half = static_cast<int> (rate / 2.0);
        play (*original, [rate] (int n) { return ratechanges::sineAt (static_cast<std::size_t> (n), rate); },
              half + 8000,
              { { 100, juce::MidiMessage::noteOn (1, 60, juce::uint8{ 100 }) },
                { 110, juce::MidiMessage::noteOff (1, 60) },
                { 100 + half, juce::MidiMessage::noteOn (1, 60, juce::uint8{ 100 }) },
                { 110 + half, juce::MidiMessage::noteOff (1, 60) } });
        juce::MemoryBlock state;
        original->getStateInformation (state);
        original->releaseResources();
        return state;
    };
    const std::map<double, juce::MemoryBlock> saved{ { 44100.0, saveLoopAt (44100.0) },
                                                     { 48000.0, saveLoopAt (48000.0) } };

    for (const auto& c : ratechanges::cases())
    {
        const auto name = std::string (format.name) + ": " + c.name;
        SCOPED_TRACE (name);
        const testsupport::Watchdog watchdog (std::chrono::seconds (60), name);
        const auto played = c.playedRate;
        const auto& state = saved.at (c.savedRate);
        ASSERT_GT (state.getSize(), 0u);

        auto plugin = loadAt (*pluginFormat, format.location(), played);
        ASSERT_NE (plugin, nullptr);

        if (c.order == Order::restoreThenPrepareAgain)
            plugin->prepareToPlay (played, hosted::blockSize);

        plugin->setNonRealtime (c.offline);

        if (c.order == Order::prepareThenRestore)
            plugin->prepareToPlay (played, hosted::blockSize);

        plugin->setStateInformation (state.getData(), static_cast<int> (state.getSize()));

        // As a host setting up a bounce: JUCE's VST3 hosting skips a prepare at the same rate
        // and block size unless the plug-in was released first.
        if (c.order == Order::restoreThenPrepareAgain)
            plugin->releaseResources();

        if (c.order != Order::prepareThenRestore)
            plugin->prepareToPlay (played, hosted::blockSize);

        // Prepared offline, the loop plays from the first block, as the same bounce must always
        // give the same samples; else it comes in within a few blocks.
        const auto silence = [] (int) { return 0.0f; };
        const auto loop = static_cast<int> (played / 2.0);
        auto heard = play (*plugin, silence, 3 * loop);

        if (c.offline && format.preparesOffline)
        {
            EXPECT_NEAR (ratechanges::risingCrossings (heard.data(), heard.size()), 661.5, 2.0)
                << "not from the first block";
        }

        for (int tries = 0;
             tries < 400 && std::all_of (heard.begin(), heard.end(), [] (float x) { return x == 0.0f; });
             ++tries)
        {
            juce::Thread::sleep (5);
            heard = play (*plugin, silence, 3 * loop);
        }

        heard = play (*plugin, silence, static_cast<int> (2.0 * played));
        plugin->releaseResources();

        // At its pitch: the rising zero crossings of two seconds, 882 at 441 Hz ...
        EXPECT_NEAR (ratechanges::risingCrossings (heard.data(), heard.size()), 882, 2);

        // ... and as long in seconds: each pass repeats the last.
        float largest = 0.0f;

        for (std::size_t i = 0; i < static_cast<std::size_t> (loop); ++i)
            largest = std::max (largest, std::abs (heard[i + static_cast<std::size_t> (loop)] - heard[i]));

        EXPECT_LT (largest, 1.0e-6f);
    }
}

INSTANTIATE_TEST_SUITE_P (
    Formats, RateChange,
    testing::Values (
        Format{ "vst3", [] { return std::make_unique<juce::VST3PluginFormat>(); }, hosted::vst3Bundle, true },
        Format{ "lv2",
                []
                {
                    auto lv2 = std::make_unique<juce::LV2PluginFormat>();
                    lv2->searchPathsForPlugins (
                        juce::FileSearchPath (
                            juce::File (hosted::lv2Bundle()).getParentDirectory().getFullPathName()),
                        false, false);
                    return lv2;
                },
                hosted::lv2Uri, false }),
    [] (const auto& test) { return std::string (test.param.name); });
} // namespace
