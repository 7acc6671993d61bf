/*
 * Checks which bus layouts the looper processor takes. One test puts a table of input and output
 * channel sets to checkBusesLayoutSupported; the other offers layouts through setBusesLayout and
 * reads the channel counts back. Both build their layouts with layoutOf. The second test depends
 * on its order: the refused layout has to be offered while the processor still has its starting
 * stereo layout.
 */
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

namespace
{
struct LayoutCase
{
    const char* name;
    juce::AudioChannelSet input;
    juce::AudioChannelSet output;
    bool accepted;
};

// A disabled set is still added as a bus with zero channels, so the "nothing at all" row has one
// bus each way rather than none.
juce::AudioProcessor::BusesLayout layoutOf (const LayoutCase& c)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (c.input);
    layout.outputBuses.add (c.output);
    return layout;
}
} // namespace

TEST (ProcessorLayouts, AcceptsOnlyMonoToMonoAndStereoToStereo)
{
    // Two discrete channels number the same as stereo but form a different set, so that row
    // catches a check that merely counts channels.
    const std::vector<LayoutCase> cases{
        { "mono to mono", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true },
        { "stereo to stereo", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::stereo(), true },
        { "mono to stereo", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false },
        { "stereo to mono", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::mono(), false },
        { "no input to stereo", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::stereo(), false },
        { "no input to mono", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::mono(), false },
        { "stereo to no output", juce::AudioChannelSet::stereo(), juce::AudioChannelSet::disabled(), false },
        { "nothing at all", juce::AudioChannelSet::disabled(), juce::AudioChannelSet::disabled(), false },
        { "5.1 to 5.1", juce::AudioChannelSet::create5point1(), juce::AudioChannelSet::create5point1(),
          false },
        { "quadraphonic to quadraphonic", juce::AudioChannelSet::quadraphonic(),
          juce::AudioChannelSet::quadraphonic(), false },
        { "two discrete channels", juce::AudioChannelSet::discreteChannels (2),
          juce::AudioChannelSet::discreteChannels (2), false },
    };

    LooperAudioProcessor processor;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layoutOf (c)), c.accepted);
    }
}

TEST (ProcessorLayouts, StartsStereoAndKeepsItsLayoutWhenARefusedOneIsOffered)
{
    LooperAudioProcessor processor;
    EXPECT_EQ (processor.getBusCount (true), 1);
    EXPECT_EQ (processor.getBusCount (false), 1);
    EXPECT_EQ (processor.getBus (true, 0)->getName(), "Input");
    EXPECT_EQ (processor.getBus (false, 0)->getName(), "Output");
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    // The refused layout would give 1 input and 2 outputs, so counts of 2 and 2 show that no part
    // of it was applied.
    EXPECT_FALSE (processor.setBusesLayout (
        layoutOf ({ "", juce::AudioChannelSet::mono(), juce::AudioChannelSet::stereo(), false })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 2);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 2);

    EXPECT_TRUE (processor.setBusesLayout (
        layoutOf ({ "", juce::AudioChannelSet::mono(), juce::AudioChannelSet::mono(), true })));
    EXPECT_EQ (processor.getTotalNumInputChannels(), 1);
    EXPECT_EQ (processor.getTotalNumOutputChannels(), 1);
}
