// Feedback and level as the callback hears them, from a controller or from a host's parameter
// events on their samples (the CLAP's), and their hand-off to the parameters: a controller's
// value tells the host, a host's value goes through the host setter, which does not; a newer
// value that comes while the hand-off runs is kept.

#include "PluginProcessor.h"
#include "midi/ControllerGains.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
juce::RangedAudioParameter* parameterOf (LooperAudioProcessor& processor, const char* id)
{
    return processor.parameterState().getParameter (id);
}

float plainValue (juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

// Counts the changes the processor's listeners (a format's wrapper, and through it the host) hear.
struct HostListener final : juce::AudioProcessorListener
{
    int changes = 0;
    void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override { ++changes; }
    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
};

struct Fixture
{
    LooperAudioProcessor processor;
    juce::RangedAudioParameter& feedback = *parameterOf (processor, "feedback");
    juce::RangedAudioParameter& level = *parameterOf (processor, "level");
    quillmoor::ControllerGains gains{ &feedback, &level };
    HostListener host;
    std::vector<std::pair<int, float>> setQuietly;

    Fixture() { processor.addListener (&host); }
    ~Fixture() { processor.removeListener (&host); }

    // As the CLAP's wrapper takes a host's value: the parameter is set and its own listeners
    // told; the wrapper keeps the change from the host, as the host sent it.
    void useHostSetter (std::function<void()> meanwhile = {})
    {
        gains.useHostSetter (
            [this, meanwhile] (int index, float value)
            {
                setQuietly.emplace_back (index, value);

                if (meanwhile)
                    meanwhile();

                auto& parameter = index == feedback.getParameterIndex() ? feedback : level;
                const auto normalised = parameter.convertTo0to1 (value);
                parameter.setValue (normalised);
                parameter.sendValueChangedMessageToListeners (normalised);
            });
    }
};
} // namespace

TEST (ControllerGains, AHostsValueIsHeardAtOnceAndReachesTheParameterThroughTheHostSetter)
{
    Fixture f;
    f.useHostSetter();

    f.gains.setFromHost (0, 0.25f);
    f.gains.setFromHost (1, 0.5f);
    EXPECT_EQ (f.gains.value (0).load(), 0.25f);
    EXPECT_EQ (f.gains.value (1).load(), 0.5f);
    EXPECT_EQ (plainValue (f.feedback), 1.0f) << "the parameter waits for the message thread";

    f.gains.forward();
    EXPECT_EQ (plainValue (f.feedback), 0.25f);
    EXPECT_EQ (plainValue (f.level), 0.5f);
    const std::vector<std::pair<int, float>> quietly{ { f.feedback.getParameterIndex(), 0.25f },
                                                      { f.level.getParameterIndex(), 0.5f } };
    EXPECT_EQ (f.setQuietly, quietly);

    // Nothing new: nothing handed over again.
    f.gains.forward();
    EXPECT_EQ (f.setQuietly.size(), 2u);

    // A controller's value is the plug-in's own: the host hears of it.
    const auto toldBefore = f.host.changes;
    f.gains.set (0, 0.75f);
    f.gains.forward();
    EXPECT_EQ (plainValue (f.feedback), 0.75f);
    EXPECT_EQ (f.setQuietly.size(), 2u);
    EXPECT_EQ (f.host.changes, toldBefore + 1);

    // A controller's move followed by a host's in the same block: the host's is the newer.
    f.gains.set (1, 0.1f);
    f.gains.setFromHost (1, 0.9f);
    f.gains.forward();
    EXPECT_EQ (plainValue (f.level), 0.9f);
    EXPECT_EQ (f.setQuietly.back(), (std::pair<int, float>{ f.level.getParameterIndex(), 0.9f }));
}

TEST (ControllerGains, ANewerValueThatComesWhileTheHandOffRunsIsKeptAndHandedOverNext)
{
    Fixture f;

    // The audio thread hears the host's next value while the message thread sets the parameter
    // to the one before it.
    auto raced = false;
    f.useHostSetter (
        [&]
        {
            if (!std::exchange (raced, true))
                f.gains.setFromHost (0, 0.125f);
        });

    f.gains.setFromHost (0, 0.5f);
    f.gains.forward();
    EXPECT_EQ (plainValue (f.feedback), 0.5f);
    EXPECT_EQ (f.gains.value (0).load(), 0.125f) << "the hand-off's own change took back a newer value";

    f.gains.forward();
    EXPECT_EQ (plainValue (f.feedback), 0.125f);

    // A change the parameter takes from elsewhere (the knob, a restore) is newer than a host's
    // value not handed over yet: it is heard, and the hand-off gives way.
    f.gains.setFromHost (1, 0.3f);
    f.level.setValueNotifyingHost (0.6f);
    EXPECT_EQ (f.gains.value (1).load(), 0.6f);
    const auto handedOver = f.setQuietly.size();
    f.gains.forward();
    EXPECT_EQ (plainValue (f.level), 0.6f);
    EXPECT_EQ (f.setQuietly.size(), handedOver);
}
