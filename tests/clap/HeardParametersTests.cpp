// What the CLAP's callback hears of its parameters: each parameter's own value, or a host's value
// from the sample it arrived on, whichever came last, handed to the parameter by the message
// thread; a newer value that comes while the hand-off runs is kept, and a change from elsewhere
// wins over a host's value not handed over yet.

#include "PluginProcessor.h"
#include "clap/HeardParameters.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace
{
using quillmoor::indexOf;
using quillmoor::Parameter;

float plainValue (const juce::RangedAudioParameter& parameter)
{
    return parameter.convertFrom0to1 (parameter.getValue());
}

struct Fixture
{
    LooperAudioProcessor processor;
    std::array<juce::RangedAudioParameter*, quillmoor::numParameters> parameters{};
    std::unique_ptr<quillmoor::HeardParameters> heard;
    std::array<std::atomic<float>*, quillmoor::numParameters> values{};
    std::vector<std::pair<int, float>> handedOver;

    explicit Fixture (std::function<void()> meanwhile = {})
    {
        // All but feedback and level, as the CLAP hears them.
        for (std::size_t p = 0; p < quillmoor::numParameters; ++p)
            if (p != indexOf (Parameter::feedback) && p != indexOf (Parameter::level))
                parameters[p] = processor.parameterState().getParameter (quillmoor::parameterTable[p].id);

        heard = std::make_unique<quillmoor::HeardParameters> (parameters);
        values = heard->values();

        // As the CLAP's wrapper sets a parameter from a host's value: the parameter and its own
        // listeners, not the host.
        heard->useSetter (
            [this, meanwhile] (int index, float value)
            {
                handedOver.emplace_back (index, value);

                if (meanwhile)
                    meanwhile();

                auto& parameter = *parameters[static_cast<std::size_t> (index)];
                const auto normalised = parameter.convertTo0to1 (value);
                parameter.setValue (normalised);
                parameter.sendValueChangedMessageToListeners (normalised);
            });
    }

    juce::RangedAudioParameter& parameter (Parameter p) { return *parameters[indexOf (p)]; }
    std::atomic<float>& value (Parameter p) { return *values[indexOf (p)]; }
};
} // namespace

TEST (HeardParameters, FollowTheParametersAndHandTheHostsValuesToThem)
{
    Fixture f;
    EXPECT_EQ (f.values[indexOf (Parameter::feedback)], nullptr);
    EXPECT_EQ (f.values[indexOf (Parameter::level)], nullptr);
    EXPECT_EQ (f.value (Parameter::record).load(), 0.0f);

    // The window moves a parameter: it is heard at once.
    f.parameter (Parameter::mixMode)
        .setValueNotifyingHost (f.parameter (Parameter::mixMode).convertTo0to1 (2.0f));
    EXPECT_EQ (f.value (Parameter::mixMode).load(), 2.0f);
    f.heard->forward();
    EXPECT_TRUE (f.handedOver.empty()) << "the parameter holds what is heard";

    // The host's values, heard by the audio thread, reach the parameters from the message thread.
    f.value (Parameter::mixMode).store (1.0f);
    f.value (Parameter::record).store (1.0f);
    EXPECT_EQ (plainValue (f.parameter (Parameter::mixMode)), 2.0f);

    f.heard->forward();
    EXPECT_EQ (plainValue (f.parameter (Parameter::mixMode)), 1.0f);
    EXPECT_EQ (plainValue (f.parameter (Parameter::record)), 1.0f);
    const std::vector<std::pair<int, float>> expected{
        { static_cast<int> (indexOf (Parameter::record)), 1.0f },
        { static_cast<int> (indexOf (Parameter::mixMode)), 1.0f }
    };
    EXPECT_EQ (f.handedOver, expected);

    f.heard->forward();
    EXPECT_EQ (f.handedOver.size(), 2u) << "nothing new, nothing handed over";

    // A restore, or the window, after a host's value the parameter has not taken yet: the
    // parameter's change is the newer, and is heard; the hand-off gives way.
    f.value (Parameter::quantize).store (2.0f);
    f.parameter (Parameter::quantize)
        .setValueNotifyingHost (f.parameter (Parameter::quantize).convertTo0to1 (1.0f));
    EXPECT_EQ (f.value (Parameter::quantize).load(), 1.0f);
    f.heard->forward();
    EXPECT_EQ (plainValue (f.parameter (Parameter::quantize)), 1.0f);
    EXPECT_EQ (f.handedOver.size(), 2u);
}

TEST (HeardParameters, ANewerValueThatComesWhileTheHandOffRunsIsKeptAndHandedOverNext)
{
    // The audio thread hears the host's next value while the message thread sets the parameter
    // to the one before it.
    std::atomic<float>* record = nullptr;
    auto raced = false;
    Fixture f (
        [&]
        {
            if (!std::exchange (raced, true))
                record->store (0.0f);
        });
    record = &f.value (Parameter::record);

    record->store (1.0f);
    f.heard->forward();
    EXPECT_EQ (plainValue (f.parameter (Parameter::record)), 1.0f);
    EXPECT_EQ (record->load(), 0.0f) << "the hand-off's own change took back a newer value";

    f.heard->forward();
    EXPECT_EQ (plainValue (f.parameter (Parameter::record)), 0.0f);
}
