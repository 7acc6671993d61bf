// The main job's demo: its performance plays through the built VST3 and a loop is heard.

#include "E2eSupport.h"

#include <gtest/gtest.h>

namespace
{
TEST (Demo, PlaysAndLoopsThePhrase)
{
    const e2e::ScratchDirectory directory;
    const auto run = e2e::runTool ({ juce::File (QUILLMOOR_DEMO_SCRIPT).getFullPathName(), "-o", "demo.wav",
                                     "--plot", "demo.png", "--plugin", e2e::vst3Bundle().getFullPathName() },
                                   directory);
    ASSERT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.assertions.isEmpty()) << run.assertions.joinIntoString ("\n");
    EXPECT_TRUE (directory.file ("demo.png").existsAsFile());

    const auto output = e2e::readWav (directory.file ("demo.wav"));
    ASSERT_EQ (output.getNumChannels(), 2);
    ASSERT_EQ (output.getNumSamples(), static_cast<int> (19.875 * 48000));

    // Between closing the loop (1.875 s) and the overdub (4.875 s) "Insert" lets no input
    // through once the block that closed the loop is over: what plays is the 1.5 s loop alone,
    // repeating exactly.
    constexpr int loop = 72000;
    const auto played = output.getRMSLevel (0, 90000 + 1000, loop);
    EXPECT_GT (played, 0.01f);

    for (int channel = 0; channel < 2; ++channel)
        for (int t = 90000 + 1000; t + loop < 234000; ++t)
            ASSERT_EQ (output.getSample (channel, t + loop), output.getSample (channel, t))
                << channel << ", " << t;
}
} // namespace
