// Short performances through the built VST3, each with the result a listener would expect,
// checked on the rendered samples. A loop of L samples is recorded from R to C = R + L.

#include "../support/HostedSettings.h"
#include "E2eSupport.h"

#include <gtest/gtest.h>

namespace
{
using Buffer = juce::AudioBuffer<float>;

constexpr int L = 4800; // 100 ms at 48 kHz
constexpr int R = 1000;
// This is 5800, where the second tap closes the loop and its first pass starts. From here on the
// loop position of output sample t is (t - C) % L, which the checks below use to find a reference
// pass.
constexpr int C = R + L;
constexpr int settle = 200; // past every 2.5 ms (120-sample) fade

// The state of the built VST3 with the given "settings" element, as its host saves it.
juce::MemoryBlock vst3StateWithSettings (const juce::String& settings)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, e2e::vst3Bundle().getFullPathName());
    juce::MemoryBlock state;

    // ADD_FAILURE marks the test as failed but does not end it, so an empty block goes back to the
    // caller. renderThroughVst3 then leaves out --state-in and renders without a restored state.
    if (types.size() != 1)
    {
        ADD_FAILURE() << "no VST3 in " << e2e::vst3Bundle().getFullPathName();
        return state;
    }

    juce::String error;
    const auto plugin = format.createInstanceFromDescription (*types[0], 48000.0, 512, error);

    // The null test must come first, because the instance is dereferenced to restore the settings.
    // The state is read back from the instance afterwards, so the block holds whatever the plug-in
    // itself writes for these settings.
    if (plugin == nullptr || !hosted::restoreSettings (*plugin, settings))
        ADD_FAILURE() << "the settings could not be restored " << error;
    else
        plugin->getStateInformation (state);

    return state;
}

// Renders through the VST3, restored first from `state` if it holds anything.
Buffer renderThroughVst3 (const Buffer& input, const std::string& script, const juce::MemoryBlock& state = {})
{
    // The arguments below name their files without a path, so the files have to be written to the
    // same directory that runTool is given.
    const e2e::ScratchDirectory directory;
    e2e::writeWav (directory.file ("in.wav"), input);
    EXPECT_TRUE (directory.file ("perf.txt").replaceWithText (script));
    juce::StringArray arguments{
        "perf.txt", "-i", "in.wav", "-o", "out.wav", "--plugin", e2e::vst3Bundle().getFullPathName()
    };

    if (state.getSize() > 0)
    {
        EXPECT_TRUE (directory.file ("song.state").replaceWithData (state.getData(), state.getSize()));
        arguments.addArray ({ "--state-in", "song.state" });
    }

    const auto run = e2e::runTool (arguments, directory);
    EXPECT_EQ (run.exitCode, 0) << run.output;
    EXPECT_TRUE (run.assertions.isEmpty()) << run.assertions.joinIntoString ("\n");
    // A failed run gives an empty buffer. SoundAsExpected therefore asserts the length before its
    // check indexes any samples.
    return run.exitCode == 0 ? e2e::readWav (directory.file ("out.wav")) : Buffer{};
}

// Makes one script line, newline included, so that calls can be joined with +. For example, at (R,
// "tap record") gives "1000smp tap record" and a line end.
std::string at (int sample, const std::string& action)
{
    return std::to_string (sample) + "smp " + action + "\n";
}

// The mix mode is set at sample 0, before recording starts. The first tap at 1000 starts the
// recording and the second at 5800 closes it, which leaves a loop of 4800 samples.
std::string recordLoop (const char* mixMode)
{
    return at (0, std::string ("set mixMode ") + mixMode) + at (R, "tap record") + at (C, "tap record");
}

// Noise while the loop is recorded, then silence, with an optional second burst.
Buffer takeThenSilence (int length, int burstStart = 0, int burstEnd = 0)
{
    auto buffer = e2e::noise (1, length, 1);
    // Clearing from C keeps the noise before R as well, so the input already sounds before the
    // recording starts. The length must be at least C.
    buffer.clear (0, C, length - C);
    const auto burst = e2e::noise (1, length, 2);

    // With the default arguments the range is empty and nothing is added. The burst is copied from
    // a second noise buffer at its own position, so takeThenSilence (O + 3 * L, O, O + L) has
    // sound again from 20200 up to 25000.
    if (burstEnd > burstStart)
        buffer.copyFrom (0, burstStart, burst, 0, burstStart, burstEnd - burstStart);

    return buffer;
}

// Compares channel 0 alone and does not check bounds, so both ranges must lie inside their
// buffers. A result of 0 is used below to demand sample-exact equality, and a result above 0.1 to
// show that two passages really differ.
float largestDifference (const Buffer& a, int aStart, const Buffer& b, int bStart, int length)
{
    auto largest = 0.0f;

    for (int i = 0; i < length; ++i)
        largest = std::max (largest, std::abs (a.getSample (0, aStart + i) - b.getSample (0, bStart + i)));

    return largest;
}

// Mostly a guard in the checks: two silent passages would also compare as equal, so a level above
// 0.1 first proves that there is something to compare.
float rms (const Buffer& buffer, int start, int length)
{
    return buffer.getRMSLevel (0, start, length);
}

// Input and script are functions, so the noise buffers are made when a test runs and not while the
// static table is initialised. A script's "end" has to fall on the input's length, since
// SoundAsExpected requires output and input to be equally long.
struct Performance
{
    const char* name;
    std::function<Buffer()> input;
    std::function<std::string()> script;
    std::function<void (const Buffer& in, const Buffer& out)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// Performance. Without it a failing parameter would be printed as raw bytes.
void PrintTo (const Performance& performance, std::ostream* stream)
{
    *stream << performance.name;
}

class AudibleResults : public testing::TestWithParam<Performance>
{
};

TEST_P (AudibleResults, SoundAsExpected)
{
    const auto& performance = GetParam();
    const auto input = performance.input();
    const auto output = renderThroughVst3 (input, performance.script());
    ASSERT_EQ (output.getNumSamples(), input.getNumSamples());
    performance.check (input, output);
}

// This is 20200. It lies a whole number of passes after C, so it is a loop start too, and (t - O)
// % L and (t - C) % L give the same loop position.
constexpr int O = C + 3 * L; // where later operations begin: the loop has played three passes

const Performance performances[] = {
    { "ClosedLoopRepeatsTheTakeExactly", [] { return e2e::noise (1, C + 4 * L, 1); },
      [] { return recordLoop ("Gate") + at (C + 4 * L, "end"); },
      [] (const Buffer& in, const Buffer& out)
      {
          EXPECT_EQ (out.getMagnitude (0, 0, C), 0.0f) << "in Gate mode nothing is heard while recording";

          // For pass 1 and k = 200 this compares output sample 10800 with input sample 1200. The
          // input goes on sounding after C, so exact equality also shows that Gate keeps it out of
          // the playback.
          for (int pass = 0; pass < 4; ++pass)
              for (int k = settle; k < L; ++k)
                  ASSERT_EQ (out.getSample (0, C + pass * L + k), in.getSample (0, R + k))
                      << "pass " << pass << ", " << k;

          // The comparison above skips the start of each pass. This one runs straight across the
          // later seams, so the crossfaded samples there must repeat as well.
          for (int t = C + settle; t < C + 3 * L; ++t)
              ASSERT_EQ (out.getSample (0, t + L), out.getSample (0, t)) << t;
      } },

    // A tap of a millisecond on the parameter (automation: its release lands in a later block)
    // in Hold mode records nothing, over a loop or on an empty looper.
    { "AHoldTapShorterThanItsFadeRecordsNothing", [] { return e2e::noise (1, O + 3 * L, 1); },
      []
      {
          // 0.001 seconds is 48 samples at 48 kHz, shorter than the 120-sample fade. The first
          // such tap meets an empty looper, the second a loop made by holding record from R to C.
          return at (0, "set triggerMode Hold") + at (0, "set mixMode Gate") + at (200, "tap record 0.001") +
                 at (R, "press record") + at (C, "release record") + at (O, "tap record 0.001") +
                 at (O + 3 * L, "end");
      },
      [] (const Buffer&, const Buffer& out)
      {
          // In Gate mode a loop left by the tap at 200 would be heard before R, so this stretch
          // has to be silent.
          EXPECT_EQ (out.getMagnitude (0, 0, R), 0.0f) << "no loop of 48 samples";

          // The reference is the second pass, 10600 to 15400, which was over before the tap at O.
          // For t = 20600 the loop position is 14800 % 4800 = 400, so output sample 25400 must
          // equal sample 11000.
          for (int t = O + 2 * settle; t < O + 2 * L; ++t)
              ASSERT_EQ (out.getSample (0, t + L), out.getSample (0, C + L + (t - C) % L)) << t;
      } },

    { "OverdubAddsTheInputToTheLoop", [] { return takeThenSilence (O + 3 * L, O, O + L); },
      [] {
          return recordLoop ("Gate") + at (O, "tap overdub") + at (O + L, "tap overdub") +
                 at (O + 3 * L, "end");
      },
      [] (const Buffer& in, const Buffer& out)
      {
          ASSERT_GT (rms (in, O, L), 0.1f);

          // In Gate the output during the overdub is the old loop alone, so the next pass must be
          // that plus the input. Both ends are trimmed by settle because the overdub fades in and
          // out, and the tolerance allows for rounding in the sum.
          for (int t = O + settle; t < O + L - settle; ++t)
              ASSERT_NEAR (out.getSample (0, t + L), out.getSample (0, t) + in.getSample (0, t), 1.0e-6f)
                  << t;

          // Once the overdub has stopped the new layer repeats as it is.
          EXPECT_EQ (largestDifference (out, O + L + settle, out, O + 2 * L + settle, L - settle), 0.0f);
      } },

    { "FeedbackHalfHalvesTheLoopOnEveryOverdubbedPass", [] { return takeThenSilence (O + 4 * L); },
      []
      {
          // The input is silent after C, so the overdub adds nothing and what changes is the
          // feedback's doing. Setting it one pass early, at 15400, lets the check compare a pass
          // with feedback but no overdub against the one before.
          return recordLoop ("Gate") + at (O - L, "set feedback 0.5") + at (O, "tap overdub") +
                 at (O + 4 * L, "end");
      },
      [] (const Buffer&, const Buffer& out)
      {
          ASSERT_GT (rms (out, O + settle, L - settle), 0.1f);
          EXPECT_EQ (largestDifference (out, O - L, out, O - 2 * L, L), 0.0f)
              << "feedback alone changes nothing";

          // The passes after O play at 1/2, 1/4 and 1/8 of the level. Halving a float of ordinary
          // size is exact, so no tolerance is needed.
          for (int t = O + settle; t < O + 3 * L; ++t)
              ASSERT_EQ (out.getSample (0, t + L), 0.5f * out.getSample (0, t)) << t;
      } },

    { "MultiplyDoublesTheLength",
      // A burst overdubbed into the first half of the multiplication tells the halves apart.
      [] { return takeThenSilence (O + 6 * L, O + 500, O + L - 500); },
      []
      {
          // The multiplication spans two passes, 20200 to 29800, and the overdub inside it ends
          // with the first, so the burst lands in one half of the new 9600-sample loop.
          return recordLoop ("Gate") + at (O, "tap multiply") + at (O + 10, "tap overdub") +
                 at (O + L, "tap overdub") + at (O + 2 * L, "tap multiply") + at (O + 6 * L, "end");
      },
      [] (const Buffer&, const Buffer& out)
      {
          const auto start = O + 2 * L + settle;

          for (int t = start; t < O + 4 * L; ++t)
              ASSERT_EQ (out.getSample (0, t + 2 * L), out.getSample (0, t)) << t;

          // A loop still L long would also repeat after 2 * L and pass the comparison above. The
          // burst in one half makes the two halves differ, which rules that out.
          EXPECT_GT (largestDifference (out, start, out, start + L, L), 0.1f)
              << "the loop is not still L long";
      } },

    { "UndoReturnsToThePreviousLayerAndRedoBringsTheOverdubBack",
      [] { return takeThenSilence (O + 9 * L, O, O + L); },
      []
      {
          // Undo and redo come 1234 and 321 samples into a pass, so the check also shows that the
          // loop keeps its position when the layer changes.
          return recordLoop ("Gate") + at (O, "tap overdub") + at (O + L, "tap overdub") +
                 at (O + 3 * L + 1234, "tap undo") + at (O + 6 * L + 321, "tap redo") + at (O + 9 * L, "end");
      },
      [] (const Buffer&, const Buffer& out)
      {
          // The first layer alone, as heard before the overdub began: one pass of it.
          const auto firstLayer = [&out] (int t) { return out.getSample (0, C + L + (t - C) % L); };
          // Takes its reference from the pass between O + 2 * L and O + 3 * L, after the overdub
          // has stopped and before undo.
          const auto overdubbed = [&out] (int t) { return out.getSample (0, O + 2 * L + (t - O) % L); };

          // Both lambdas resolve to loop position 777, at output samples 30577 and 11377. If the
          // layers were equal there, the comparisons below could not tell undo from redo.
          ASSERT_GT (std::abs (overdubbed (O + 2 * L + 777) - firstLayer (O + 2 * L + 777)), 0.0f);

          for (int t = O + 3 * L + 1234 + settle; t < O + 6 * L + 321; ++t)
              ASSERT_EQ (out.getSample (0, t), firstLayer (t)) << "after undo, " << t;

          for (int t = O + 6 * L + 321 + settle; t < O + 9 * L; ++t)
              ASSERT_EQ (out.getSample (0, t), overdubbed (t)) << "after redo, " << t;
      } },

    { "MuteRampsTheLoopOutButNotTheDryInput", [] { return e2e::noise (1, O + 4 * L, 1); },
      []
      {
          // The edges lie 37 samples into a pass, so neither mute nor unmute coincides with the
          // loop's seam.
          return recordLoop ("Mix") + at (O + 37, "press mute") + at (O + 2 * L + 37, "release mute") +
                 at (O + 4 * L, "end");
      },
      [] (const Buffer& in, const Buffer& out)
      {
          // In Mix the output is the input plus the loop, so subtracting the input leaves the
          // loop. The subtraction rounds, hence the small tolerance where the loop is compared
          // with itself.
          const auto loop = [&] (int t) { return out.getSample (0, t) - in.getSample (0, t); };

          EXPECT_GT (largestDifference (out, C + L, in, C + L, L), 0.1f) << "the loop is heard before mute";

          // Mute ramps the loop out over 2.5 ms, then only the input is heard.
          for (int t = O + 37 + settle; t < O + 2 * L + 37; ++t)
              ASSERT_EQ (out.getSample (0, t), in.getSample (0, t)) << t;

          // The loop ran on while muted: it comes back in step with the passes before.
          for (int t = O + 2 * L + 37 + settle; t < O + 4 * L; ++t)
              ASSERT_NEAR (loop (t), loop (C + L + (t - C - L) % L), 1.0e-6f) << t;
      } },
};

// The names become part of the test names, so they must be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P (Vst3, AudibleResults, testing::ValuesIn (performances),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// Each operation fired by its MIDI note and by its parameter, at the same samples.
struct Operation
{
    const char* name;
    int note;
    int sample;
};

// Entries are in time order because the scripts are built by appending. Both tests release an
// operation 100 samples after its press, so neighbours must lie further apart than that. Mute is
// left out and has its own test, since its note toggles.
constexpr Operation operations[] = {
    { "record", 60, R },
    { "record", 60, C },
    { "overdub", 61, O },
    { "overdub", 61, O + L },
    { "retrig", 63, O + 2 * L + 99 },
    { "multiply", 62, O + 3 * L },
    { "multiply", 62, O + 5 * L },
    { "undo", 64, O + 7 * L },
    { "redo", 65, O + 8 * L },
    { "reset", 67, O + 9 * L },
};

TEST (MidiNotes, FireTheOperationsTheirParametersFire)
{
    const auto length = O + 10 * L;
    const auto input = e2e::noise (1, length, 3);
    std::string byParameter = at (0, "set mixMode Gate");
    std::string byNote = byParameter;

    for (const auto& operation : operations)
    {
        byParameter += at (operation.sample, std::string ("press ") + operation.name) +
                       at (operation.sample + 100, std::string ("release ") + operation.name);
        byNote += at (operation.sample, "note-on " + std::to_string (operation.note)) +
                  at (operation.sample + 100, "note-off " + std::to_string (operation.note));
    }

    byParameter += at (length, "end");
    byNote += at (length, "end");

    const auto parameterOutput = renderThroughVst3 (input, byParameter);
    const auto noteOutput = renderThroughVst3 (input, byNote);
    ASSERT_EQ (noteOutput.getNumSamples(), length);
    ASSERT_EQ (parameterOutput.getNumSamples(), length);

    // Without these two checks a pair of silent renders would satisfy the comparison that follows.
    // The silence after reset starts at 63600, once the fade is over.
    EXPECT_GT (rms (noteOutput, C, O + 9 * L - C), 0.1f) << "the notes made a loop";
    EXPECT_EQ (noteOutput.getMagnitude (0, O + 9 * L + settle, L - settle), 0.0f) << "and reset it";
    EXPECT_EQ (largestDifference (noteOutput, 0, parameterOutput, 0, length), 0.0f);
}

TEST (MidiNotes, AnyChannelFiresByDefaultAndAControllerNothingUntilTheSettingsBindIt)
{
    const auto length = O + 10 * L;
    const auto input = e2e::noise (1, length, 3);
    std::string byParameter = at (0, "set mixMode Gate");
    std::string byChannel = byParameter, byController = byParameter;
    auto channel = 0;

    for (const auto& operation : operations)
    {
        // The remainder is taken before the addition, so the ten operations go out on channels 1
        // to 10.
        const auto ch = " ch " + std::to_string (1 + channel++ % 16);
        byParameter += at (operation.sample, std::string ("press ") + operation.name) +
                       at (operation.sample + 100, std::string ("release ") + operation.name);
        byChannel += at (operation.sample, "note-on " + std::to_string (operation.note) + " 90" + ch) +
                     at (operation.sample + 100, "note-off " + std::to_string (operation.note) + ch);
        // Controller 64 is sent wherever the other scripts fire an operation. With no settings
        // restored it must do nothing, so the whole render has to be silent.
        byController += at (operation.sample, "cc 64 127" + ch) + at (operation.sample + 100, "cc 64 0" + ch);
    }

    // Going through pointers appends the end to the three scripts themselves and not to copies.
    for (auto* script : { &byParameter, &byChannel, &byController })
        *script += at (length, "end");

    const auto parameterOutput = renderThroughVst3 (input, byParameter);
    const auto channelOutput = renderThroughVst3 (input, byChannel);
    const auto controllerOutput = renderThroughVst3 (input, byController);
    ASSERT_EQ (channelOutput.getNumSamples(), length);
    ASSERT_EQ (controllerOutput.getNumSamples(), length);

    EXPECT_EQ (largestDifference (channelOutput, 0, parameterOutput, 0, length), 0.0f);
    EXPECT_EQ (controllerOutput.getMagnitude (0, 0, length), 0.0f) << "no loop, and Gate passes no input";
}

TEST (MidiNotes, ControllersBoundInARestoredProjectFireAsTheParametersDo)
{
    // Record on a latching switch (a stomp each to start and to close the loop), overdub on a
    // pedal held for the pass, both on channel 3, and level on an expression pedal.
    const auto length = O + 2 * L;
    const auto input = e2e::noise (1, length, 5);
    const auto state = vst3StateWithSettings (R"(<settings recordMidiCc="80" recordMidiCcLatching="1" )"
                                              R"(overdubMidiCc="64" levelMidiCc="11" midiChannel="3"/>)");

    // The latching switch sends one value per stomp, 127 and later 0, and each matches a full
    // press and release here. The held pedal matches a press and a release a pass apart, and its
    // values 100 and 10 show that it need not reach 127 or 0.
    const auto byParameter = renderThroughVst3 (
        input, at (R, "press record") + at (R + 1, "release record") + at (C, "press record") +
                   at (C + 1, "release record") + at (O, "press overdub") + at (O + L, "release overdub") +
                   at (O + L + 1, "press overdub") + at (O + L + 2, "release overdub") +
                   at (O + L + 500, "set level 0") + at (length, "end"));
    const auto byController =
        renderThroughVst3 (input,
                           at (R, "cc 80 127 ch 3") + at (C, "cc 80 0 ch 3") + at (O, "cc 64 127 ch 3") +
                               at (O + L, "cc 64 0 ch 3") + at (O + L + 1, "cc 64 100 ch 3") +
                               at (O + L + 2, "cc 64 10 ch 3") + at (O + L + 499, "cc 11 0 ch 3") +
                               // Not the channel listened to: nothing.
                               at (O + L + 600, "cc 80 127 ch 4") + at (length, "end"),
                           state);

    ASSERT_EQ (byController.getNumSamples(), length);
    EXPECT_GT (rms (byController, C, O - C), 0.1f) << "the switch made a loop";
    EXPECT_EQ (largestDifference (byController, 0, byParameter, 0, length), 0.0f);
}

TEST (MidiNotes, MuteNoteTogglesMuteAsTheMuteParameterDoesRampingTheLoopOut)
{
    const auto length = O + 4 * L;
    const auto input = e2e::noise (1, length, 4);
    const auto byParameter =
        renderThroughVst3 (input, recordLoop ("Mix") + at (O, "press mute") + at (O + 2 * L, "release mute") +
                                      at (length, "end"));
    // The note-offs come 100 samples after the note-ons and must not unmute. The first note-on
    // matches the parameter's press and the second, two passes later, its release.
    const auto byNote = renderThroughVst3 (
        input, recordLoop ("Mix") + at (O, "note-on 66") + at (O + 100, "note-off 66") +
                   at (O + 2 * L, "note-on 66") + at (O + 2 * L + 100, "note-off 66") + at (length, "end"));

    ASSERT_EQ (byNote.getNumSamples(), length);
    EXPECT_EQ (largestDifference (byNote, O + settle, input, O + settle, 2 * L - settle), 0.0f)
        << "muted between the two note-ons, once the loop has ramped out";
    EXPECT_GT (largestDifference (byNote, O + 2 * L, input, O + 2 * L, 2 * L), 0.1f)
        << "unmuted after the second";
    EXPECT_EQ (largestDifference (byNote, 0, byParameter, 0, length), 0.0f);
}

} // namespace
