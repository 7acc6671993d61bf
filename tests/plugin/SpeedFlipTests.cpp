// The speed asked of the loop through the processor: by the "speed" parameter, and by the learnt
// note or controller that flips Normal to Half and Half or Double back to Normal; the parameter
// follows a note's press, and a save holds it.

#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <utility>
#include <vector>

namespace
{
using looper::Varispeed;

constexpr int speedNote = 71;

juce::ValueTree speedSettings (LooperAudioProcessor& processor)
{
    return processor.parameterState().state.getChildWithName ("settings");
}

Varispeed::Ticks asked (LooperAudioProcessor& processor)
{
    return ProcessorProbe (processor).varispeed().requestedSpeed();
}
} // namespace

TEST (SpeedFlip, ItsLearntNoteTurnsNormalIntoHalfAndAnyOtherSpeedBackIntoNormal)
{
    auto processor = harness::makeProcessor();

    // No note moves it until one is learnt.
    for (int note = 60; note < 128; ++note)
    {
        harness::processSample (*processor, { harness::noteOn (note) });
        harness::processSample (*processor, { harness::noteOff (note) });
        ASSERT_EQ (asked (*processor), Varispeed::normal) << note;
    }

    speedSettings (*processor).setProperty ("speedMidiNote", speedNote, nullptr);

    struct Step
    {
        const char* what;
        std::optional<float> parameter; // set before the sample, in its own range
        std::vector<juce::MidiMessage> midi;
        Varispeed::Ticks speed; // asked of the engines after it
        float parameterAfter;   // once the note's value is passed on
    };

    const Step steps[] = {
        { "a press at Normal", {}, { harness::noteOn (speedNote) }, Varispeed::half, 0.0f },
        { "its release", {}, { harness::noteOff (speedNote) }, Varispeed::half, 0.0f },
        { "a press at Half", {}, { harness::noteOn (speedNote, 9) }, Varispeed::normal, 1.0f },
        { "Double by the parameter", 2.0f, {}, Varispeed::twice, 2.0f },
        { "a press at Double", {}, { harness::noteOn (speedNote) }, Varispeed::normal, 1.0f },
        { "two presses on a sample",
          {},
          { harness::noteOn (speedNote), harness::noteOff (speedNote), harness::noteOn (speedNote) },
          Varispeed::normal,
          1.0f },
        { "Half by the parameter", 0.0f, {}, Varispeed::half, 0.0f },
        { "a press, a release, a press at Half",
          {},
          { harness::noteOn (speedNote), harness::noteOff (speedNote), harness::noteOn (speedNote),
            harness::noteOff (speedNote), harness::noteOn (speedNote) },
          Varispeed::normal,
          1.0f },
    };

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.what);

        if (step.parameter)
            harness::set (*processor, "speed", *step.parameter);

        harness::processSample (*processor, step.midi);
        EXPECT_EQ (asked (*processor), step.speed);
        ProcessorProbe (*processor).forwardSpeedNote();
        EXPECT_EQ (harness::get (*processor, "speed"), step.parameterAfter);
    }

    // A pedal flips it where it goes down, a latching foot switch on every stomp.
    speedSettings (*processor).setProperty ("speedMidiCc", 21, nullptr);
    const auto cc = [] (int value) { return juce::MidiMessage::controllerEvent (1, 21, value); };

    for (const auto latching : { false, true })
    {
        SCOPED_TRACE (latching ? "latching" : "pedal");
        speedSettings (*processor).setProperty ("speedMidiCcLatching", latching ? 1 : 0, nullptr);
        auto half = asked (*processor) == Varispeed::half;

        for (const auto value : { 127, 0, 127, 0 })
        {
            harness::processSample (*processor, { cc (value) });
            half = latching || value == 127 ? !half : half;
            EXPECT_EQ (asked (*processor), half ? Varispeed::half : Varispeed::normal) << value;
        }
    }
}

TEST (SpeedFlip, ASaveHoldsTheSpeedANoteAskedForBeforeTheParameterTookIt)
{
    auto processor = harness::makeProcessor();
    speedSettings (*processor).setProperty ("speedMidiNote", speedNote, nullptr);
    harness::processSample (*processor, { harness::noteOn (speedNote) });
    ASSERT_EQ (harness::get (*processor, "speed"), 1.0f) << "not passed on yet";

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    EXPECT_EQ (harness::get (*processor, "speed"), 1.0f) << "a save moves no parameter";

    LooperAudioProcessor reopened;
    reopened.setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    EXPECT_EQ (harness::get (reopened, "speed"), 0.0f);
}

namespace
{
// A song at 240 quarter notes a minute in 4/4 from sample 0: bars of 48,000 samples.
class SpeedSong final : public juce::AudioPlayHead
{
public:
    juce::int64 sample = 0;

    juce::Optional<PositionInfo> getPosition() const override
    {
        const auto quarters = static_cast<double> (sample) * 240.0 / (60.0 * harness::sampleRate);
        PositionInfo info;
        info.setIsPlaying (true);
        info.setBpm (240.0);
        info.setPpqPosition (quarters);
        info.setTimeSignature (TimeSignature{ 4, 4 });
        info.setPpqPositionOfLastBarStart (std::floor (quarters / 4.0) * 4.0);
        return info;
    }
};
} // namespace

// With Quantize on, a change of speed, by the parameter or by the note, waits for the song's next
// bar line, its button's press shown waiting meanwhile; the speed asked last before the line is
// the one taken up there.
TEST (SpeedFlip, WithQuantizeAChangeWaitsForTheBarAndTheLastOneAskedIsTakenThere)
{
    constexpr int blockSize = 512;
    auto processor = harness::makeProcessor (2, blockSize);
    speedSettings (*processor).setProperty ("speedMidiNote", speedNote, nullptr);
    SpeedSong head;
    processor->setPlayHead (&head);
    harness::set (*processor, "quantize", 2.0f); // "Bar"
    const auto speedBit = 1u << quillmoor::operationOf (quillmoor::Parameter::speed);
    std::vector<std::vector<float>> silence (2, std::vector<float> (blockSize, 0.0f));

    const auto playBlock = [&] (const std::vector<std::pair<int, juce::MidiMessage>>& midi = {})
    {
        harness::processBlock (*processor, silence, 0, blockSize, midi);
        head.sample += blockSize;
    };

    playBlock();
    harness::set (*processor, "speed", 2.0f);
    playBlock();
    EXPECT_EQ (asked (*processor), Varispeed::normal);
    EXPECT_NE (harness::waitingPresses (*processor) & speedBit, 0u);

    // Half by the note, in the middle of the bar, instead.
    harness::set (*processor, "speed", 1.0f);
    playBlock();
    playBlock ({ { 100, harness::noteOn (speedNote) } });
    EXPECT_EQ (asked (*processor), Varispeed::normal);

    // The block before the line, and the one the line falls in (48,000 is in [47,616, 48,128)).
    while (head.sample + blockSize <= 48000)
        playBlock();

    EXPECT_EQ (asked (*processor), Varispeed::normal);
    EXPECT_NE (harness::waitingPresses (*processor) & speedBit, 0u);
    playBlock();
    EXPECT_EQ (asked (*processor), Varispeed::half);
    EXPECT_EQ (harness::waitingPresses (*processor) & speedBit, 0u);
    processor->setPlayHead (nullptr);
}
