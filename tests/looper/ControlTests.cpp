/*
 * Plays two slow sequences, one in toggle mode and one in hold mode, through looper::Engine and
 * LiteralEngine and compares the outputs sample by sample. Both engines get the same settings,
 * events and input, so a difference can come only from the engine type. The output must also pass
 * the click detector and be loud enough to show that something was played.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "Clicks.h"

using scenario::Event;
using scenario::Signal;

// Controls for the click-free mends: slow sequences of every operation, where no transition
// meets another, sound exactly as under the original rules, and without a click.
namespace
{
using LiteralEngine = looper::BasicEngine<std::int32_t, false>;

struct Control
{
    const char* name;
    // Has to match the events: with true each press is paired with a release, with false a second
    // press ends what the first began.
    bool hold;
    std::vector<Event> events; // a 4800-sample loop from 1013, then every operation, slowly
};

template <typename EngineType>
std::vector<float> perform (EngineType& engine, const Control& control)
{
    scenario::setTriggerMode (engine, control.hold);
    scenario::setFadeTimes (engine, scenario::fadeSeconds);
    engine.feedback = 0.5f;
    // The last event of both sequences is at 75000, which leaves 5000 samples to hear its effect.
    return scenario::play (engine, control.events, 80000, clicks::sineInput (0.7));
}

class SlowControl : public ::testing::TestWithParam<Control>
{
};
} // namespace

TEST_P (SlowControl, KeepsItsExactOutputAndHasNoClick)
{
    looper::Engine engine (48000, 5);
    LiteralEngine literal (48000, 5);
    const auto output = perform (engine, GetParam());
    const auto expected = perform (literal, GetParam());

    // Differences are counted, not asserted one by one, so a mismatch gives one message with the
    // first sample and not thousands of lines.
    long differences = 0;
    long first = -1;

    for (std::size_t i = 0; i < output.size(); ++i)
    {
        // The comparison is exact, with no tolerance. The increment runs only on a mismatch, and
        // its old value is 0 just once, so `first` keeps the earliest one.
        if (output[i] != expected[i] && differences++ == 0)
            first = static_cast<long> (i);
    }

    EXPECT_EQ (differences, 0) << "first at sample " << first;
    const auto click = clicks::firstClick (output);
    EXPECT_EQ (click.sample, -1) << "a step of " << click.step << " (at most " << click.bound << ")";

    // Two silent outputs would be equal and free of clicks, so the checks above could pass on
    // nothing. The input peaks at 0.5, which puts 0.4 just below a loop heard at full level.
    float peak = 0.0f;

    for (float sample : output)
        peak = std::max (peak, std::abs (sample));

    EXPECT_GT (peak, 0.4f); // the loop was heard
}

// Neighbouring events are at least 2000 samples apart, against 120 for a 2.5 ms ramp at 48 kHz, so
// each ramp is over before the next begins. The overdubs last 6000 samples or more and the
// multiplications 5000 or more, longer than the first loop's 4800. Events placed closer together
// could let transitions meet, and the two engines may then rightly differ.
INSTANTIATE_TEST_SUITE_P (
    Sequences, SlowControl,
    ::testing::Values (
        Control{ "Toggle", false, { { 1013, Signal::recordPress },    { 5813, Signal::recordPress },
                                    { 8000, Signal::overdubPress },   { 14000, Signal::overdubPress },
                                    { 16000, Signal::multiplyPress }, { 21000, Signal::multiplyPress },
                                    { 24000, Signal::retrig },        { 27000, Signal::undo },
                                    { 30000, Signal::undo },          { 33000, Signal::redo },
                                    { 36000, Signal::redo },          { 39000, Signal::overdubPress },
                                    { 45000, Signal::overdubPress },  { 48000, Signal::reset },
                                    { 51000, Signal::redo },          { 54000, Signal::recordPress },
                                    { 60000, Signal::recordPress },   { 64000, Signal::undo },
                                    { 67000, Signal::recordPress },   { 72000, Signal::recordPress },
                                    { 75000, Signal::retrig } } },
        Control{ "Hold",
                 true,
                 { { 1013, Signal::recordPress },
                   { 5813, Signal::recordRelease },
                   { 8000, Signal::overdubPress },
                   { 14000, Signal::overdubRelease },
                   { 16000, Signal::multiplyPress },
                   { 21000, Signal::multiplyRelease },
                   { 24000, Signal::retrig },
                   { 27000, Signal::undo },
                   { 30000, Signal::redo },
                   { 33000, Signal::overdubPress },
                   { 40000, Signal::overdubRelease },
                   { 43000, Signal::reset },
                   { 46000, Signal::redo },
                   { 49000, Signal::undo },
                   { 52000, Signal::multiplyPress },
                   { 58000, Signal::multiplyRelease },
                   { 62000, Signal::recordPress },
                   { 70000, Signal::recordRelease },
                   { 75000, Signal::retrig } } }),
    [] (const auto& testCase) { return std::string (testCase.param.name); });
