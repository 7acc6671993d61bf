// MIDI through the processor: notes and controllers bound by the settings, the channel listened
// to, MIDI learn, and the settings saved and restored with the state.

#include "../support/MessageLoop.h"
#include "../support/ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace
{
using TriggerMember = std::int32_t looper::Engine::*;
// Index of mute in operations. Tests treat it apart because mute has no engine trigger and a press
// toggles it.
constexpr std::size_t muteOperation = 6;

struct Operation
{
    const char* id;
    TriggerMember trigger; // null for mute
};

// The order is part of the tests: a row's index is the number passed to only, learn and forget,
// and its default note is 60 plus that index, so record is 60, mute 66 and reset 67. Moving a row
// breaks all of these.
const Operation operations[] = {
    { "record", &looper::Engine::recordTrigger },
    { "overdub", &looper::Engine::overdubTrigger },
    { "multiply", &looper::Engine::multiplyTrigger },
    { "retrig", &looper::Engine::retrigTrigger },
    { "undo", &looper::Engine::undoTrigger },
    { "redo", &looper::Engine::redoTrigger },
    { "mute", nullptr },
    { "reset", &looper::Engine::resetTrigger },
};

// A ValueTree is a handle to shared data, so the tree returned by value is still the processor's
// own, and a write to it changes the live settings.
juce::ValueTree liveSettings (LooperAudioProcessor& processor)
{
    return processor.parameterState().state.getChildWithName ("settings");
}

// The null undo manager means the change is written at once and can't be undone.
void setSetting (LooperAudioProcessor& processor, const char* key, const juce::var& value)
{
    liveSettings (processor).setProperty (key, value, nullptr);
}

// The arguments run number, value, channel, while JUCE's own call takes the channel first.
juce::MidiMessage cc (int number, int value, int channel = 1)
{
    return juce::MidiMessage::controllerEvent (channel, number, value);
}

// The signal that each engine trigger carried on the last sample, in operation order, and, in
// mute's place, the mute the audio thread used for it (its meter is fed that value).
std::vector<int> heard (LooperAudioProcessor& processor)
{
    // Has one entry per row of operations, so it can be compared whole with what only returns. The
    // mute meter's 0.0 or 1.0 becomes 0 or 1.
    std::vector<int> signals;

    for (const auto& op : operations)
        signals.push_back (
            op.trigger != nullptr
                ? ProcessorProbe (processor).engines()[0].*(op.trigger)
                : static_cast<int> (ProcessorProbe (processor).operationMeters()[6].value.load()));

    return signals;
}

// Comparing against the whole vector also proves that no other operation fired. With a signal of 0
// it is all zeros: nothing fired and mute is off.
std::vector<int> only (std::size_t operation, int signal)
{
    std::vector<int> signals (std::size (operations), 0);
    signals[operation] = signal;
    return signals;
}

// One sample with the given MIDI, after the mute meter is made to publish its first input.
std::vector<int> afterSample (LooperAudioProcessor& processor, const std::vector<juce::MidiMessage>& midi)
{
    ProcessorProbe (processor).operationMeters()[6].prepare ({ harness::sampleRate, 512, 1 }, 0.0f, 250.0f);
    // Clears what an earlier sample left, so a 1 read afterwards was published by this sample.
    ProcessorProbe (processor).operationMeters()[6].value.store (0.0f);
    harness::processSample (processor, midi);
    return heard (processor);
}

// Cuts away what restoreText puts around the text: two 4-byte integers in front and one zero byte
// behind. A block of 109 bytes holds 100 characters of text, hence 8 and 9.
std::string savedText (LooperAudioProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation (block);
    return { static_cast<const char*> (block.getData()) + 8, block.getSize() - 9 };
}

// The inverse of savedText. The second integer is the length of the text in bytes without the
// closing zero, so it has to be taken from the text actually written.
void restoreText (LooperAudioProcessor& processor, const std::string& text)
{
    juce::MemoryOutputStream block;
    block.writeInt (0x21324356);
    block.writeInt (static_cast<int> (text.size()));
    block.write (text.data(), text.size());
    block.writeByte (0);
    processor.setStateInformation (block.getData(), static_cast<int> (block.getDataSize()));
}

// The state of a fresh processor with another "settings" element in it.
std::string stateWithSettings (const std::string& settings)
{
    LooperAudioProcessor fresh;
    auto text = savedText (fresh);
    const auto at = text.find ("<settings/>");
    // Relies on a fresh processor saving an empty settings element. If that text is not found,
    // replace throws std::out_of_range, and the test fails instead of running on unchanged
    // settings.
    return text.replace (at, std::strlen ("<settings/>"), settings);
}
} // namespace

TEST (MidiControl, EachOperationAnswersToItsBoundNoteOrControllerOnly)
{
    // One way to bind an operation, with the message that presses or releases it.
    struct Binding
    {
        const char* name;
        const char* suffix; // of the setting's key
        int number;
        std::function<juce::MidiMessage (bool down)> message;
    };

    // The rows cover the edges: number 0 is a valid binding, a note on with velocity 0 counts as a
    // release, and a controller is down from 64 and up at 63. They send on channels 2, 1 and 5,
    // which also shows that with no channel set, these are all heard.
    const Binding bindings[] = {
        { "note 90", "MidiNote", 90,
          [] (bool down) { return down ? harness::noteOn (90, 2) : harness::noteOff (90, 2); } },
        { "note 0", "MidiNote", 0, [] (bool down) { return harness::noteOn (0, 1, down ? 127 : 0); } },
        { "controller 64", "MidiCc", 64, [] (bool down) { return cc (64, down ? 127 : 0, 5); } },
        { "controller 0 at 64 and 63", "MidiCc", 0, [] (bool down) { return cc (0, down ? 64 : 63); } },
    };

    for (std::size_t op = 0; op < std::size (operations); ++op)
        for (const auto& b : bindings)
        {
            SCOPED_TRACE (juce::String (operations[op].id) + " on " + b.name);
            auto processor = harness::makeProcessor();
            // The joined string is a temporary that lives until the end of this statement, so the
            // raw pointer is good for the call and must not be kept.
            setSetting (*processor, (juce::String (operations[op].id) + b.suffix).toRawUTF8(), b.number);
            harness::processSample (*processor);

            // Its default note no longer reaches it.
            const auto defaultNote = 60 + static_cast<int> (op);
            EXPECT_EQ (afterSample (*processor, { harness::noteOn (defaultNote) }), only (op, 0));
            // The release is checked as well, since a default note still bound would give -1 here.
            EXPECT_EQ (afterSample (*processor, { harness::noteOff (defaultNote) }), only (op, 0));

            if (op == muteOperation)
            {
                // Each press toggles the mute, a release changes nothing.
                EXPECT_EQ (afterSample (*processor, { b.message (true) }), only (op, 1));
                // The mute entry is a held state, not a pulse, so it reads 1 again after the
                // release.
                EXPECT_EQ (afterSample (*processor, { b.message (false) }), only (op, 1));
                EXPECT_EQ (afterSample (*processor, { b.message (true) }), only (op, 0));
            }
            else
            {
                // A trigger is a pulse one sample long: 1 on the press, 0 while held, -1 on the
                // release.
                EXPECT_EQ (afterSample (*processor, { b.message (true) }), only (op, 1));
                EXPECT_EQ (afterSample (*processor, {}), only (op, 0));
                EXPECT_EQ (afterSample (*processor, { b.message (false) }), only (op, -1));
            }
        }
}

TEST (MidiControl, TheChannelSettingFiltersNotesAndControllers)
{
    // A setting of 0 listens to every channel, 1 to 16 to that channel alone.
    struct Case
    {
        int channelSetting;
        int sentOn;
        bool answers;
    };

    // Setting 5 is tried with both its neighbours, 4 and 6, so a comparison that is off by one
    // shows up.
    const Case cases[] = {
        { 0, 1, true },  { 0, 16, true },  { 5, 5, true },   { 5, 4, false },
        { 5, 6, false }, { 16, 16, true }, { 16, 1, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "listening to " << c.channelSetting << ", sent on " << c.sentOn);
        auto processor = harness::makeProcessor();
        setSetting (*processor, "midiChannel", c.channelSetting);
        // Undo gets a controller so that the filter is tried on notes and controllers alike.
        setSetting (*processor, "undoMidiCc", 20);
        harness::processSample (*processor);

        EXPECT_EQ (afterSample (*processor, { harness::noteOn (60, c.sentOn) }), only (0, c.answers ? 1 : 0));
        EXPECT_EQ (afterSample (*processor, { cc (20, 100, c.sentOn) }), only (4, c.answers ? 1 : 0));
        // Mute is checked last because it stays on: once toggled, it would put a 1 in the mute
        // entry of the later comparisons.
        EXPECT_EQ (afterSample (*processor, { harness::noteOn (66, c.sentOn) }), only (6, c.answers ? 1 : 0));
    }
}

TEST (MidiControl, TwoOperationsOnOneNoteOrControllerBothAnswer)
{
    auto processor = harness::makeProcessor();
    // 61 is also overdub's default note, so a set binding and a default one share it.
    setSetting (*processor, "undoMidiNote", 61);
    setSetting (*processor, "retrigMidiCc", 30);
    setSetting (*processor, "redoMidiCc", 30);
    harness::processSample (*processor);

    EXPECT_EQ (afterSample (*processor, { harness::noteOn (61) }),
               (std::vector<int>{ 0, 1, 0, 0, 1, 0, 0, 0 }));
    // Controller 30 reaches entries 3 and 5, retrig and redo.
    EXPECT_EQ (afterSample (*processor, { cc (30, 127) }), (std::vector<int>{ 0, 0, 0, 1, 0, 1, 0, 0 }));
}

TEST (MidiControl, ALatchingControllerTapsOnEveryStomp)
{
    auto processor = harness::makeProcessor();
    setSetting (*processor, "retrigMidiCc", 80);
    setSetting (*processor, "retrigMidiCcLatching", 1);
    setSetting (*processor, "muteMidiCc", 81);
    setSetting (*processor, "muteMidiCcLatching", 1);
    harness::processSample (*processor);

    // Each stomp presses, and the release follows by itself.
    for (const auto value : { 127, 0, 127 })
    {
        SCOPED_TRACE (value);
        // A value of 0 would be a release on an ordinary controller. Here it is a press like 127,
        // because a latching switch sends the two values in turn, one per stomp.
        EXPECT_EQ (afterSample (*processor, { cc (80, value) }), only (3, 1));
        // No message is sent for this sample, so the -1 comes from the processor itself.
        EXPECT_EQ (afterSample (*processor, {}), only (3, -1));
    }

    // Mute's latching switch toggles on every stomp.
    EXPECT_EQ (afterSample (*processor, { cc (81, 127) }), only (6, 1));
    EXPECT_EQ (afterSample (*processor, { cc (81, 0) }), only (6, 0));
}

TEST (MidiControl, FeedbackAndLevelFollowTheirControllersAndTheParametersCatchUp)
{
    auto processor = harness::makeProcessor();
    setSetting (*processor, "levelMidiCc", 11);
    setSetting (*processor, "feedbackMidiCc", 7);

    // From the sample after the one a value arrives on.
    harness::processSample (*processor, { cc (11, 0), cc (7, 64) });
    // The controller has arrived with this sample, but the engine still ran it with the old
    // feedback.
    EXPECT_EQ (ProcessorProbe (*processor).engines()[0].feedback, 1.0f);
    harness::processSample (*processor);
    // A controller value is divided by 127, so 64 gives about 0.504 and 127 gives exactly 1.
    EXPECT_EQ (ProcessorProbe (*processor).engines()[0].feedback, 64.0f / 127.0f);

    // The parameters follow on the message thread, and the knobs and the host with them.
    EXPECT_EQ (harness::get (*processor, "level"), 1.0f);
    // Until the message loop runs, the parameter keeps its old value even though the engine
    // already uses the new one.
    testsupport::runMessagesFor (100);
    EXPECT_EQ (harness::get (*processor, "level"), 0.0f);
    EXPECT_EQ (harness::get (*processor, "feedback"), 64.0f / 127.0f);

    // A parameter moved later wins: the knob, automation or a restore.
    harness::set (*processor, "feedback", 0.25f);
    // No new controller value has come since, so the earlier 64 must not be applied again over the
    // 0.25.
    harness::processSample (*processor);
    EXPECT_EQ (ProcessorProbe (*processor).engines()[0].feedback, 0.25f);
}

// Learning takes three steps: learn names the target, a processed block catches the message, and
// takeLearned turns the catch into a binding. Bindings are checked after takeLearned, as the catch
// alone doesn't end learning.
TEST (MidiControl, LearnBindsTheNextNoteOrControllerWithoutFiringAndIsSavedAndRestored)
{
    auto processor = harness::makeProcessor();
    auto& midi = processor->getMidiSettings();
    harness::processSample (*processor);

    // Learn record from a note: the note fires nothing, and record then answers to it.
    midi.learn (0);
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (70) }), only (0, 0));
    // The release of the learned note must stay silent too, or record would get a -1 without a
    // press.
    EXPECT_EQ (afterSample (*processor, { harness::noteOff (70) }), only (0, 0));
    midi.takeLearned();
    EXPECT_FALSE (midi.learning());
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (70) }), only (0, 1));
    EXPECT_EQ (afterSample (*processor, { harness::noteOff (70) }), only (0, -1));
    // The learned note replaces the default, so 60 no longer reaches record.
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (60) }), only (0, 0));

    // Learn level from a controller: the value that binds it moves nothing either.
    midi.learn (quillmoor::levelTarget);
    // Level can be bound to a controller but not to a note. Note 61 therefore passes through to
    // overdub, and controller 11 in the same block is the one caught.
    afterSample (*processor, { harness::noteOn (61), cc (11, 100) });
    midi.takeLearned();
    EXPECT_EQ (ProcessorProbe (*processor).engines()[0].overdubTrigger, 1)
        << "a note is no controller: it acts";
    // Had the value 100 been applied as well as caught, level would have left 1.
    EXPECT_EQ (midi.bindings().targets[quillmoor::levelTarget].controller, 11);
    EXPECT_EQ (harness::get (*processor, "level"), 1.0f);

    const auto saved = savedText (*processor);
    // The element holds just the two learned bindings; those left at their defaults are not
    // written.
    EXPECT_NE (saved.find (R"(<settings recordMidiNote="70" levelMidiCc="11"/>)"), std::string::npos)
        << saved;

    // Restored elsewhere, the bindings act there too.
    auto other = harness::makeProcessor();
    restoreText (*other, saved);
    other->prepareToPlay (harness::sampleRate, 512);
    harness::processSample (*other);
    EXPECT_EQ (afterSample (*other, { harness::noteOn (70) }), only (0, 1));

    // Forgotten, record answers to its default again; reset leaves the element as it was.
    midi.forget (0);
    // forget drops record's binding alone, so level keeps controller 11 until the reset below.
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (60) }), only (0, 1));
    midi.reset();
    EXPECT_NE (savedText (*processor).find ("<settings/>"), std::string::npos);
    EXPECT_EQ (midi.bindings(), quillmoor::MidiBindings::defaults());
}

TEST (MidiControl, LearnListensOnlyToTheChannelAndCanBeCancelled)
{
    auto processor = harness::makeProcessor();
    auto& midi = processor->getMidiSettings();
    setSetting (*processor, "midiChannel", 2);
    harness::processSample (*processor);

    midi.learn (1);
    // Learning hears channel 2 here, so a controller on channel 3 is neither caught nor acted on.
    EXPECT_EQ (afterSample (*processor, { cc (40, 127, 3) }), only (1, 0));
    midi.takeLearned();
    // With nothing caught, takeLearned leaves the learning running for the same target.
    EXPECT_EQ (midi.learning(), std::optional<std::size_t> (1));

    midi.cancelLearning();
    // After the cancel a note on the right channel acts as usual instead of being caught.
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (61, 2) }), only (1, 1));
    midi.takeLearned();
    EXPECT_EQ (midi.bindings().targets[1].note, 61);
    // Checked apart from the note, since controller 40 would have been stored under this key.
    EXPECT_FALSE (liveSettings (*processor).hasProperty ("overdubMidiCc"));
}

TEST (MidiControl, BadSettingsInARestoredStateAreIgnoredOneByOneAndSavedAgainAsTheyCame)
{
    // Three of the values are bad: a word for a note, controller 300 above the limit of 127, and
    // channel 40 above 16. Overdub's note 72 and redo's controller 21 are good and must survive
    // beside them.
    const std::string settings =
        R"(<settings recordMidiNote="seventy" overdubMidiNote="72" undoMidiCc="300" redoMidiCc="21" )"
        R"(midiChannel="40"/>)";
    auto processor = harness::makeProcessor();
    restoreText (*processor, stateWithSettings (settings));
    processor->prepareToPlay (harness::sampleRate, 512);
    harness::processSample (*processor);

    // Record falls back to its default note 60. That channel 9 is heard shows that the bad channel
    // setting fell back to all channels.
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (60, 9) }), only (0, 1));
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (72, 9) }), only (1, 1));
    // Undo's bad controller leaves its default note 64 in force.
    EXPECT_EQ (afterSample (*processor, { harness::noteOn (64, 9) }), only (4, 1));
    EXPECT_EQ (afterSample (*processor, { cc (21, 127, 9) }), only (5, 1));

    // The second save shows that the first one did not clean up the bad values in the live
    // settings.
    for (int i = 0; i < 2; ++i)
        EXPECT_NE (savedText (*processor).find (settings), std::string::npos);
}

TEST (MidiControl, TheDefaultNotesActExactlyAsTheParametersDoSampleForSample)
{
    // The same performance twice: once on the default notes, on any channel, among messages
    // no default binding answers; once on the parameters. The output must match bit for bit.
    constexpr int length = 48000 * 8;
    const auto input = harness::noise (length, 11);
    // The fixed seed gives the same moves on every run, so a failure can be repeated.
    juce::Random random (5);

    // A press or a release at a sample position. The channel matters to the run on notes alone.
    struct Move
    {
        int sample;
        int operation;
        bool down;
        int channel;
    };

    // A loop recorded and closed, every operation on it in turn, then at random; reset, and
    // again.
    std::vector<int> taps{ 0, 0, 1, 1, 2, 2, 3, 4, 5, 6, 6 };

    for (int round = 0; round < 2; ++round)
    {
        // Draws 1 to 6, overdub to mute. Record and reset are left out so that the loop lasts
        // through the round.
        for (int i = 0; i < 12; ++i)
            taps.push_back (1 + random.nextInt (6));

        // Resets, then records and closes a new loop for what follows.
        taps.insert (taps.end(), { 7, 0, 0 });
    }

    // Positions rise strictly: a tap is held for 200 to 999 samples and followed by a gap of 2000
    // to 7999. The play loop relies on this to move forward.
    std::vector<Move> moves;
    auto sample = 2000;

    for (const auto op : taps)
    {
        const auto channel = 1 + random.nextInt (16);
        moves.push_back ({ sample, op, true, channel });
        sample += 200 + random.nextInt (800);
        moves.push_back ({ sample, op, false, channel });
        sample += 2000 + random.nextInt (6000);
    }

    // There are 41 taps of at most 8998 samples each, so the moves end by 2000 + 41 * 8998 =
    // 370918, below the length of 384000. More taps or longer gaps could break this and cut off
    // the end of the performance.
    ASSERT_LT (sample, length);

    const auto play = [&] (bool byNotes)
    {
        auto processor = harness::makeProcessor (2, 4096);
        // The audio is processed in place: these start as the input and are returned as the
        // output.
        std::vector<std::vector<float>> channels (2, input);
        // A note toggles mute but the parameter takes a value, so the run on parameters keeps the
        // state itself: a press flips it, a release sets the same value again.
        auto mute = false;
        auto next = moves.begin();

        for (int start = 0; start < length;)
        {
            // Notes 59 and 68 lie just outside the default range of 60 to 67, and controllers have
            // no default binding. Both runs get them, so the runs differ in the moves alone.
            std::vector<juce::MidiMessage> midi{ cc (64, 127), cc (60, 127), harness::noteOn (59),
                                                 harness::noteOn (68) };

            // Takes every move due at this position, so the next one lies further on and the block
            // below is never empty.
            for (; next != moves.end() && next->sample == start; ++next)
            {
                const auto id = operations[static_cast<size_t> (next->operation)].id;

                if (byNotes)
                    midi.push_back (next->down ? harness::noteOn (60 + next->operation, next->channel)
                                               : harness::noteOff (60 + next->operation, next->channel));
                else if (next->operation == static_cast<int> (muteOperation))
                    harness::set (*processor, id, (mute = next->down ? !mute : mute) ? 1.0f : 0.0f);
                else
                    harness::set (*processor, id, next->down ? 1.0f : 0.0f);
            }

            // Blocks are cut at the moves because a parameter takes effect from the start of a
            // block. Both runs use the same cuts, so the size of a block can't cause a difference.
            const auto end = next != moves.end() ? std::min (next->sample, length) : length;
            harness::processBlock (*processor, channels, start, end - start, midi);
            start = end;
        }

        return channels;
    };

    const auto byNotes = play (true);
    const auto byParameters = play (false);

    for (size_t c = 0; c < 2; ++c)
        for (int i = 0; i < length; ++i)
            ASSERT_EQ (byNotes[c][static_cast<size_t> (i)], byParameters[c][static_cast<size_t> (i)])
                << "channel " << c << " sample " << i;
}

TEST (MidiControl, AControllersHoldRecordingShorterThanItsFadeInIsDroppedAsANotesIs)
{
    // The release is known at the press when both lie in one block: the press looks ahead
    // through the controller as it does through a note.
    for (const auto& [hold, kept] :
         { std::pair{ 119, false }, std::pair{ 120, true }, std::pair{ 400, true } })
    {
        // A hold of 119 samples is dropped and one of 120 is kept, which pins the limit to the
        // sample; 400 is well above it.
        SCOPED_TRACE (hold);
        auto processor = harness::makeProcessor (2, 1024);
        setSetting (*processor, "recordMidiCc", 64);
        harness::set (*processor, "triggerMode", 1.0f);
        harness::processSample (*processor);

        std::vector<std::vector<float>> channels (2, harness::noise (1024, 4));
        std::vector<float*> pointers{ channels[0].data(), channels[1].data() };
        // The buffer refers to the memory of channels and doesn't own it, so channels has to
        // outlive it.
        juce::AudioBuffer<float> buffer (pointers.data(), 2, 1024);
        juce::MidiBuffer midi;
        midi.addEvent (cc (64, 127), 100);
        // Even the longest hold releases at 500, inside the block of 1024, so the press can always
        // see its release.
        midi.addEvent (cc (64, 0), 100 + hold);
        processor->processBlock (buffer, midi);

        // A dropped recording leaves the engine empty, as if record had never been pressed.
        EXPECT_EQ (!ProcessorProbe (*processor).engines()[0].empty, kept);
    }
}
