#include <gtest/gtest.h>

#include "../support/ProcessorHarness.h"
#include "../support/SameEngineState.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

// Control values that no control may take (not finite, or outside its range) as a host's bad
// automation point or a damaged project might send them, stored straight into the parameters'
// live values. Two processors play the same performance: one gets the bad value, the other what
// the callback must make of it (nothing for a value that is not finite, the clamped value for one
// out of range). Their outputs must match bit for bit, and the bad one's output must stay finite
// and no louder than the loudest input sample plus the loudest sample its loops held before.
namespace
{
constexpr int loopLength = 2400;
constexpr float inf = std::numeric_limits<float>::infinity();
const float nan = std::numeric_limits<float>::quiet_NaN();

struct BadValue
{
    float value;
    std::optional<float> meaning; // what the callback takes it as; none: the last good value stays
};

struct Control
{
    const char* id;
    std::vector<BadValue> values;
};

const std::vector<BadValue> notFinite{ { nan, {} }, { inf, {} }, { -inf, {} } };

std::vector<BadValue> withNotFinite (std::vector<BadValue> values)
{
    values.insert (values.end(), notFinite.begin(), notFinite.end());
    return values;
}

const auto gainValues =
    withNotFinite ({ { 5.0f, 1.0f }, { 3.0e38f, 1.0f }, { -5.0f, 0.0f }, { -3.0e38f, 0.0f } });

// An operation taken outside its range presses or releases, as the latch tests show; here only
// what must change nothing.
const std::vector<Control> controls{
    { "feedback", gainValues },
    { "level", gainValues },
    { "mute", gainValues },
    // A mode is its value's integer part; beyond the items "Hold", "Mix" and "Off".
    { "triggerMode",
      withNotFinite ({ { 7.0f, 1.0f }, { -3.0f, 1.0f }, { 1.0e30f, 1.0f }, { -0.5f, 0.0f } }) },
    { "mixMode", withNotFinite ({ { 7.0f, 0.0f }, { -3.0f, 0.0f }, { 1.0e30f, 0.0f }, { 2.5f, 2.0f } }) },
    { "quantize", withNotFinite ({ { 7.0f, 0.0f }, { -3.0f, 0.0f }, { 1.0e30f, 0.0f }, { 1.5f, 1.0f } }) },
    { "recordLength",
      withNotFinite ({ { 9.0f, 0.0f }, { -3.0f, 0.0f }, { 1.0e30f, 0.0f }, { 3.5f, 3.0f } }) },
    { "record", notFinite },
    { "overdub", notFinite },
    { "multiply", notFinite },
    { "retrig", notFinite },
    { "undo", notFinite },
    { "redo", notFinite },
    { "reset", notFinite },
    { "capture", notFinite },
};

enum class Phase
{
    recording,
    overdubbing,
    multiplying
};

struct Setting
{
    Phase phase;
    bool hold;
    int mixMode;
    bool oneByOne;

    std::string name() const
    {
        static const char* const phases[] = { "recording", "overdubbing", "multiplying" };
        static const char* const mixes[] = { "Mix", "Insert", "Gate" };
        std::ostringstream out;
        out << phases[static_cast<int> (phase)] << ", " << (hold ? "Hold" : "Toggle") << ", "
            << mixes[mixMode] << (oneByOne ? ", one by one" : ", in spans");
        return out.str();
    }
};

float loudestOf (const std::vector<float>& samples)
{
    auto loudest = 0.0f;

    for (auto x : samples)
        loudest = std::max (loudest, std::abs (x));

    return loudest;
}

/** The loudest sample of an engine's layers. The layers lie one after the other from the
    store's start, and these performances stay far from its end. */
float loudestHeld (const looper::Engine& engine)
{
    std::int64_t end = 0;

    for (const auto& layer : engine.operations)
        if (layer.type != looper::LayerType::None)
            end = std::max (end, std::int64_t{ layer.end } + 1);

    const auto& store = engine.buffer;
    return loudestOf (
        { store.begin(), store.begin() + std::min (end, static_cast<std::int64_t> (store.size())) });
}

// The same performance into both processors: the one that gets the bad values and its reference.
struct Pair
{
    explicit Pair (const Setting& s) : setting (s)
    {
        setBoth ("triggerMode", setting.hold ? 1.0f : 0.0f);
        setBoth ("mixMode", static_cast<float> (setting.mixMode));

        // The latches learn the released state, then a take of loopLength samples, closed unless
        // the phase is recording; in "Hold" a press lasts while its control stays at 1.
        const auto press = [this] (const char* id, int length)
        {
            setBoth (id, 1.0f);
            play (1);

            if (!setting.hold)
                setBoth (id, 0.0f);

            play (length - 1);
        };

        setBoth ("record", 0.0f);
        play (1);

        if (setting.phase == Phase::recording)
        {
            press ("record", loopLength / 2);
            return;
        }

        press ("record", loopLength);

        if (setting.hold)
        {
            setBoth ("record", 0.0f);
            play (1);
        }
        else
        {
            press ("record", 1);
        }

        press (setting.phase == Phase::overdubbing ? "overdub" : "multiply", loopLength + loopLength / 3);
    }

    void setBoth (const char* id, float value)
    {
        harness::set (*bad, id, value);
        harness::set (*reference, id, value);
    }

    void play (int length)
    {
        if (length <= 0)
            return;

        const auto input = harness::noise (static_cast<size_t> (length), seed++);
        const std::vector<std::vector<float>> channels{ input, input };
        const auto expected = harness::run (*reference, channels, 512, {});
        const auto actual = harness::run (*bad, channels, 512, {});
        ASSERT_EQ (expected, actual) << "the setup itself differs";
    }

    /** Two blocks with the bad value in place: every output sample checked. */
    void check (const char* id, const BadValue& badValue)
    {
        auto& badControl = *bad->parameterState().getRawParameterValue (id);
        auto& referenceControl = *reference->parameterState().getRawParameterValue (id);
        const auto before = badControl.load();
        badControl.store (badValue.value);

        if (badValue.meaning)
            referenceControl.store (*badValue.meaning);

        for (const auto length : { 300, 724 })
        {
            std::vector<std::vector<float>> channels{ harness::noise (static_cast<size_t> (length), seed),
                                                      harness::noise (static_cast<size_t> (length),
                                                                      seed + 1) };
            seed += 2;
            const auto loudestInput = std::max (loudestOf (channels[0]), loudestOf (channels[1]));
            const auto loopHeld = std::max (loudestHeld (ProcessorProbe (*bad).engines()[0]),
                                            loudestHeld (ProcessorProbe (*bad).engines()[1]));
            auto expected = channels;
            harness::processBlock (*reference, expected, 0, length);
            harness::processBlock (*bad, channels, 0, length);

            for (size_t c = 0; c < channels.size(); ++c)
                for (size_t i = 0; i < channels[c].size(); ++i)
                {
                    const auto y = channels[c][i];
                    ASSERT_TRUE (std::abs (y) <= loudestInput + loopHeld)
                        << "channel " << c << " sample " << i << ": " << y << " with input up to "
                        << loudestInput << " and loops up to " << loopHeld;
                    ASSERT_EQ (sameState::bitsOf (y), sameState::bitsOf (expected[c][i]))
                        << "channel " << c << " sample " << i << ": " << y << " instead of "
                        << expected[c][i];
                }
        }

        // Taken back by a block of its own, so that the next value that is not finite finds it
        // as the last good one.
        badControl.store (before);
        referenceControl.store (before);
        play (64);
    }

    Setting setting;
    std::unique_ptr<LooperAudioProcessor> bad = harness::makeProcessor();
    std::unique_ptr<LooperAudioProcessor> reference = harness::makeProcessor();
    unsigned seed = 1;
};

std::vector<Setting> everySetting()
{
    std::vector<Setting> settings;

    for (auto phase : { Phase::recording, Phase::overdubbing, Phase::multiplying })
        for (auto hold : { false, true })
            for (int mix = 0; mix < 3; ++mix)
                for (auto oneByOne : { false, true })
                    settings.push_back ({ phase, hold, mix, oneByOne });

    return settings;
}
} // namespace

TEST (BadAutomation, IsIgnoredOrClampedForEveryControlInEveryModeAndPhase)
{
    for (const auto& setting : everySetting())
    {
        SCOPED_TRACE (setting.name());
        Pair pair (setting);
        ASSERT_FALSE (testing::Test::HasFatalFailure());

        const auto& engine = ProcessorProbe (*pair.bad).engines()[0];
        const auto& layer = engine.operations[engine.current];
        const auto expectedType = setting.phase == Phase::recording     ? looper::LayerType::Record
                                  : setting.phase == Phase::multiplying ? looper::LayerType::Multiply
                                                                        : looper::LayerType::Overdub;
        ASSERT_EQ (layer.type, expectedType) << "not in the phase meant";
        ASSERT_TRUE (layer.isCapturing() || layer.isOverdubbing()) << "not writing";

        for (const auto& control : controls)
            for (const auto& value : control.values)
            {
                SCOPED_TRACE (testing::Message() << control.id << " = " << value.value);
                pair.check (control.id, value);
                ASSERT_FALSE (testing::Test::HasFatalFailure());
            }

        for (size_t e = 0; e < ProcessorProbe (*pair.bad).engines().size(); ++e)
            EXPECT_EQ (sameState::difference (ProcessorProbe (*pair.bad).engines()[e],
                                              ProcessorProbe (*pair.reference).engines()[e]),
                       "")
                << "engine " << e;
    }
}
