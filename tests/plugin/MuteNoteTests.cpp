#include "../support/MessageLoop.h"
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
constexpr int muteNote = 66;

// Runs one sample and returns the mute the audio thread used for it: the mute meter is fed that
// value, and a freshly prepared meter publishes exactly its first input.
float muteOfNextSample (LooperAudioProcessor& processor, const std::vector<juce::MidiMessage>& midi = {})
{
    auto& meter = ProcessorProbe (processor).operationMeters()[6];
    meter.prepare ({ harness::sampleRate, 512, 1 }, 0.0f, 250.0f);
    meter.value.store (0.0f);
    harness::processSample (processor, midi);
    return meter.value.load();
}

struct ParameterChanges final : juce::AudioProcessorListener
{
    void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float value) override
    {
        changes.push_back ({ index, value });
    }

    void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

    std::vector<std::pair<int, float>> changes;
};
} // namespace

TEST (MuteNote, EachNoteOnTogglesMuteFromThatBlockAndTheParameterFollows)
{
    auto processor = harness::makeProcessor();
    ParameterChanges host;
    processor->addListener (&host);

    EXPECT_EQ (muteOfNextSample (*processor, { harness::noteOn (muteNote, 4) }), 1.0f);

    // The parameter catches up on the message thread, and the host hears of it there.
    EXPECT_EQ (harness::get (*processor, "mute"), 0.0f);
    ProcessorProbe (*processor).forwardMuteNote();
    EXPECT_EQ (harness::get (*processor, "mute"), 1.0f);
    EXPECT_EQ (processor->parameterState().getParameter ("mute")->getValue(), 1.0f);
    ASSERT_EQ (host.changes.size(), 1u);
    EXPECT_EQ (host.changes[0], (std::pair<int, float>{ 6, 1.0f }));

    // A note off changes nothing; the next note on unmutes.
    EXPECT_EQ (muteOfNextSample (*processor, { harness::noteOff (muteNote, 4) }), 1.0f);
    EXPECT_EQ (muteOfNextSample (*processor, { harness::noteOn (muteNote, 4, 1) }), 0.0f);
    ProcessorProbe (*processor).forwardMuteNote();
    EXPECT_EQ (harness::get (*processor, "mute"), 0.0f);

    processor->removeListener (&host);
}

TEST (MuteNote, TheAudioThreadKeepsItsValueUntilTheParameterHasIt)
{
    auto processor = harness::makeProcessor();

    harness::processSample (*processor, { harness::noteOn (muteNote) });

    // No message thread has run: every later block still plays muted, and a second note on
    // toggles from the value the audio thread already uses, not from the stale parameter.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ (muteOfNextSample (*processor), 1.0f);

    EXPECT_EQ (muteOfNextSample (*processor, { harness::noteOn (muteNote) }), 0.0f);
    EXPECT_EQ (muteOfNextSample (*processor), 0.0f);

    ProcessorProbe (*processor).forwardMuteNote();
    EXPECT_EQ (harness::get (*processor, "mute"), 0.0f);
}

TEST (MuteNote, TwoNoteOnsInOneBlockCancelOut)
{
    auto processor = harness::makeProcessor();
    EXPECT_EQ (muteOfNextSample (*processor, { harness::noteOn (muteNote), harness::noteOff (muteNote),
                                               harness::noteOn (muteNote) }),
               0.0f);
    ProcessorProbe (*processor).forwardMuteNote();
    EXPECT_EQ (harness::get (*processor, "mute"), 0.0f);
}

TEST (MuteNote, TogglesFromWhatTheWindowOrHostLastSet)
{
    auto processor = harness::makeProcessor();

    for (const auto& [set, expected] : std::vector<std::pair<float, float>>{
             { 1.0f, 0.0f }, { 0.0f, 1.0f }, { 0.7f, 0.0f }, { 0.2f, 1.0f } })
    {
        SCOPED_TRACE (set);
        harness::set (*processor, "mute", set);
        harness::processSample (*processor, { harness::noteOn (muteNote) });
        ProcessorProbe (*processor).forwardMuteNote();
        EXPECT_EQ (harness::get (*processor, "mute"), expected);
    }
}

TEST (MuteNote, SavingTakesTheToggledValueAndRestoringOverridesAPendingOne)
{
    auto processor = harness::makeProcessor();
    harness::processSample (*processor, { harness::noteOn (muteNote) });

    juce::MemoryBlock saved;
    processor->getStateInformation (saved);
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (saved.getData()) + 8,
                                              static_cast<int> (saved.getSize()) - 9);
    EXPECT_TRUE (text.contains (R"(<PARAM id="mute" value="1.0"/>)")) << text;

    // A host may save on any thread, beside the message thread that passes the note on: the
    // save writes the toggled value into the block and leaves the parameter to the hand-off.
    EXPECT_EQ (harness::get (*processor, "mute"), 0.0f) << "the save wrote the parameter";
    ProcessorProbe (*processor).forwardMuteNote();
    EXPECT_EQ (harness::get (*processor, "mute"), 1.0f);

    // Pending toggle to 0, then a restore of the saved (muted) state: the restore wins.
    harness::processSample (*processor, { harness::noteOn (muteNote) });
    processor->setStateInformation (saved.getData(), static_cast<int> (saved.getSize()));
    ProcessorProbe (*processor).forwardMuteNote();
    EXPECT_EQ (harness::get (*processor, "mute"), 1.0f);

    EXPECT_EQ (muteOfNextSample (*processor), 1.0f);
}

TEST (MuteNote, ANoteThatArrivesWhileTheStateIsReplacedLosesToTheRestoredValue)
{
    // The audio thread's block runs from inside the restore, through a host listener that the
    // framework calls as each parameter takes its restored value: "feedback" comes before "mute"
    // in a saved state, "triggerMode" after it.
    struct BlockDuringRestore final : juce::AudioProcessorListener
    {
        void audioProcessorParameterChanged (juce::AudioProcessor*, int index, float) override
        {
            if (armed && index == parameterIndex)
            {
                armed = false;
                harness::processSample (*processor, { harness::noteOn (muteNote) });
            }
        }

        void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}

        LooperAudioProcessor* processor = nullptr;
        int parameterIndex = 0;
        bool armed = false;
    };

    for (const auto* between : { "feedback", "triggerMode" })
        for (const auto restored : { 0.0f, 1.0f })
        {
            SCOPED_TRACE (testing::Message()
                          << "a note when " << between << " is restored, mute " << restored);
            auto processor = harness::makeProcessor();

            // The state to restore, and a processor that differs from it in every value involved.
            harness::set (*processor, "mute", restored);
            harness::set (*processor, "feedback", 0.25f);
            harness::set (*processor, "triggerMode", 1.0f);
            juce::MemoryBlock state;
            processor->getStateInformation (state);
            harness::set (*processor, "mute", 1.0f - restored);
            harness::set (*processor, "feedback", 0.75f);
            harness::set (*processor, "triggerMode", 0.0f);

            // A note not yet passed on, then the restore with a note inside it.
            harness::processSample (*processor, { harness::noteOn (muteNote) });
            BlockDuringRestore host;
            host.processor = processor.get();
            host.parameterIndex = static_cast<int> (
                quillmoor::indexOf (between == std::string ("feedback") ? quillmoor::Parameter::feedback
                                                                        : quillmoor::Parameter::triggerMode));
            host.armed = true;
            processor->addListener (&host);
            processor->setStateInformation (state.getData(), static_cast<int> (state.getSize()));
            processor->removeListener (&host);
            ASSERT_FALSE (host.armed) << "the block never ran";

            ProcessorProbe (*processor).forwardMuteNote();
            EXPECT_EQ (harness::get (*processor, "mute"), restored);
            EXPECT_EQ (muteOfNextSample (*processor), restored);
        }
}

TEST (MuteNote, TheMessageThreadPassesItOnByItself)
{
    auto processor = harness::makeProcessor();
    harness::processSample (*processor, { harness::noteOn (muteNote) });

    // Let the message loop run for a while; the processor's timer does the rest.
    testsupport::runMessagesFor (300);

    EXPECT_EQ (harness::get (*processor, "mute"), 1.0f);
}

TEST (MuteNote, OtherNotesNeverTouchMute)
{
    auto processor = harness::makeProcessor();
    std::vector<juce::MidiMessage> notes;

    for (int note = 0; note < 128; ++note)
        if (note != muteNote)
            notes.push_back (harness::noteOn (note));

    EXPECT_EQ (muteOfNextSample (*processor, notes), 0.0f);
    ProcessorProbe (*processor).forwardMuteNote();
    EXPECT_EQ (harness::get (*processor, "mute"), 0.0f);
}
