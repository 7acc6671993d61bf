// The performance script format: times, actions, arguments and the errors that name a line.

#include "Script.h"

#include <gtest/gtest.h>

namespace
{
using quillmoor::render::Action;
using quillmoor::render::Event;
using quillmoor::render::parseScript;
using quillmoor::render::Script;
using quillmoor::render::ScriptError;

// Parses a script that is expected to be good. A parse error is recorded as a test failure with
// its line and message, and the caller gets an empty Script, so the size check that follows in
// most tests fails too.
Script parseOk (const char* text, double rate = 48000.0)
{
    // The result is a variant holding either a Script or a ScriptError. The default rate of 48000
    // makes the sums easy to follow: 0.5 s is sample 24000.
    auto parsed = parseScript (text, rate);

    // ADD_FAILURE notes the fault and carries on. An ASSERT macro would not compile here, since it
    // returns without a value and this function must return a Script.
    if (const auto* error = std::get_if<ScriptError> (&parsed))
        ADD_FAILURE() << "line " << error->line << ": " << error->message;

    // std::get on the wrong alternative throws, hence the check before it. The empty Script stands
    // in after a failure, so callers must check the number of events before they index them.
    return std::holds_alternative<Script> (parsed) ? std::get<Script> (parsed) : Script{};
}

// The two fractional times lie on either side of a half sample: 24000.48 goes down to 24000 and
// 72000.504 goes up to 72001. Truncating would break the last one, rounding up the second.
TEST (Script, TimesInSecondsRoundToTheNearestSampleAndSampleTimesAreExact)
{
    // The first two presses land on one sample, 24000. That is accepted because they belong to
    // different operations; the same operation pressed twice there would be an error.
    const auto script = parseOk ("0.5 press record\n"
                                 "0.50001 press overdub\n" // 24000.48 samples
                                 "72000smp release record\n"
                                 "1.5000105 release overdub\n"); // 72000.504 samples

    // The size is asserted, not just expected, so that a short list ends the test before the lines
    // below read past its end.
    ASSERT_EQ (script.events.size(), 4u);
    EXPECT_EQ (script.events[0].sample, 24000);
    EXPECT_EQ (script.events[1].sample, 24000);
    EXPECT_EQ (script.events[2].sample, 72000);
    EXPECT_EQ (script.events[3].sample, 72001);
}

// The units of a tap's time and of its length are independent. The retrig tap gives both in
// seconds, 72000 and 72000 + 12000 = 84000; the undo tap mixes them, 2 s being 96000 and its
// release 96000 + 4800 = 100800.
TEST (Script, TimesInSecondsMayBeMarkedAndSampleTimesAreMarked)
{
    const auto script = parseOk ("0.5sec press record\n"
                                 "24001smp press overdub\n"
                                 "1.5sec tap retrig 0.25sec\n"
                                 "2 tap undo 4800smp\n");

    // Four lines make six events, because each of the two taps yields a press and a release.
    ASSERT_EQ (script.events.size(), 6u);
    EXPECT_EQ (script.events[0].sample, 24000);
    EXPECT_EQ (script.events[1].sample, 24001);
    EXPECT_EQ (script.events[2].sample, 72000);
    EXPECT_EQ (script.events[3].sample, 84000);
    EXPECT_EQ (script.events[4].sample, 96000);
    EXPECT_EQ (script.events[5].sample, 100800);
}

TEST (Script, ParametersGoByTheirIdsOrTheNamesHostsShowAndChoicesByTheirTexts)
{
    // Quoted words may hold blanks and '#'; names and choices are matched in any case.
    const auto script = parseOk ("0 set \"Push Mode\" \"Hold\"   # a host's name\n"
                                 "1 set triggermode toggle\n"
                                 "2 tap Trigger\n"
                                 "3 set \"Mix Mode\" Gate\n"
                                 "4 set Quantize \"Bar\"\n"
                                 "5 set \"Feedback\" 0.5\n"
                                 "5.5 set reverse On\n"
                                 "5.7 set Reverse off\n"
                                 "5.8 set speed Half\n"
                                 "5.9 set Speed double\n"
                                 "5.95 set speed normal\n"
                                 "6 tap \"record\"\n"
                                 "7 set recordLength \"2 Bars\"\n"
                                 "8 tap capture\n");

    // One row for each event, not for each script line: the fourteen lines include three taps,
    // which add a release each and bring the rows to seventeen.
    struct Expected
    {
        int parameter;
        // The value runs from 0 to 1. A choice becomes its place in the list, counted from 0,
        // divided by the last place: Half, normal and double give 0, 0.5 and 1, and the fifth of
        // eight items gives 4/7.
        float value;
    };

    // Record Length's "2 Bars" is its fifth item of eight.
    const Expected expected[] = { { 10, 1.0f }, { 10, 0.0f }, { 3, 1.0f },  { 3, 0.0f },  { 11, 1.0f },
                                  { 12, 1.0f }, { 8, 0.5f },  { 13, 1.0f }, { 13, 0.0f }, { 14, 0.0f },
                                  { 14, 1.0f }, { 14, 0.5f }, { 0, 1.0f },  { 0, 0.0f },  { 18, 4.0f / 7.0f },
                                  { 19, 1.0f }, { 19, 0.0f } };
    // A missing or extra event shifts the rows that follow it, so a wrong count ends the test here
    // before the loop compares unrelated pairs or indexes too far.
    ASSERT_EQ (script.events.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        // The trace adds the event's index to a failure inside the loop; the expectations alone
        // would not tell which row was wrong.
        SCOPED_TRACE ("event " + std::to_string (i));
        EXPECT_EQ (script.events[i].parameterIndex, expected[i].parameter);
        // The float comparison allows a few units in the last place, so a value such as 4/7 may be
        // computed by another route and still match.
        EXPECT_FLOAT_EQ (script.events[i].value, expected[i].value);
    }
}

// Checks the fields of an event for presses, releases, settings and notes, including the script
// line it came from, which later error messages rely on to point at the right place.
TEST (Script, EachActionBecomesItsParameterValueOrNote)
{
    const auto script = parseOk ("# a comment line\n"
                                 "\n"
                                 "0 press overdub   # trailing comment\n"
                                 "1smp release overdub\n"
                                 "1smp set feedback 0.25\n"
                                 "2smp set triggerMode Hold\n"
                                 "3smp set mixMode insert\n"
                                 "4smp set mixMode Gate\n"
                                 "5smp note-on 61 127\n"
                                 "6smp note-off 61\n"
                                 "7smp note-on 66\n");

    struct Expected
    {
        juce::int64 sample;
        Action action;
        // Compared for setParameter events alone; the -1 in the note rows is a filler that the
        // loop doesn't look at.
        int parameter;
        // A parameter's value, or a note-on's velocity divided by 127. The note-off row's 0 is not
        // compared.
        float value;
        // Compared for the note events alone; the parameter rows carry 0 as filler.
        int note;
        int line;
    };

    // The last row covers a note-on without a velocity: it gets 100, so its value is 100/127. The
    // row for note 61 names 127 and so reaches exactly 1.
    const Expected expected[] = {
        { 0, Action::setParameter, 1, 1.0f, 0, 3 },
        { 1, Action::setParameter, 1, 0.0f, 0, 4 },
        { 1, Action::setParameter, 8, 0.25f, 0, 5 },
        { 2, Action::setParameter, 10, 1.0f, 0, 6 },
        { 3, Action::setParameter, 11, 0.5f, 0, 7 },
        { 4, Action::setParameter, 11, 1.0f, 0, 8 },
        { 5, Action::noteOn, -1, 1.0f, 61, 9 },
        { 6, Action::noteOff, -1, 0.0f, 61, 10 },
        { 7, Action::noteOn, -1, 100.0f / 127.0f, 66, 11 },
    };

    ASSERT_EQ (script.events.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE ("event " + std::to_string (i));
        const auto& event = script.events[i];
        EXPECT_EQ (event.sample, expected[i].sample);
        EXPECT_EQ (event.action, expected[i].action);
        EXPECT_EQ (event.line, expected[i].line);

        // Which fields mean something depends on the action, so the sample, action and line are
        // checked for every event and the rest by kind.
        if (event.action == Action::setParameter)
        {
            EXPECT_EQ (event.parameterIndex, expected[i].parameter);
            EXPECT_FLOAT_EQ (event.value, expected[i].value);
        }
        else
        {
            EXPECT_EQ (event.note, expected[i].note);

            if (event.action == Action::noteOn)
            {
                EXPECT_FLOAT_EQ (event.value, expected[i].value);
            }
        }
    }
}

// Covers both forms of each MIDI action's channel: left out, it is 1; given as "ch C", it may go
// up to 16. The label that describes the event is checked too.
TEST (Script, MidiMessagesGoOnChannelOneUnlessTheyNameAnother)
{
    const auto script = parseOk ("1smp note-on 60\n"
                                 "2smp note-on 61 90 ch 16\n"
                                 "3smp note-off 61 ch 16\n"
                                 "4smp cc 64 127\n"
                                 "5smp cc 0 0 ch 3\n");

    struct Expected
    {
        Action action;
        // The number is a note or a controller, and the event keeps either one in its note field.
        // The value is on MIDI's scale of 0 to 127, as the script writes it.
        int number, value, channel;
        // The label names the channel when it isn't 1 and leaves out a note's velocity: "note-on
        // 61 90 ch 16" becomes "note-on 61 ch 16". A controller's label does keep its value.
        const char* label;
    };

    const Expected expected[] = {
        { Action::noteOn, 60, 100, 1, "note-on 60" },
        { Action::noteOn, 61, 90, 16, "note-on 61 ch 16" },
        { Action::noteOff, 61, 0, 16, "note-off 61 ch 16" },
        { Action::controller, 64, 127, 1, "cc 64 127" },
        { Action::controller, 0, 0, 3, "cc 0 0 ch 3" },
    };

    ASSERT_EQ (script.events.size(), std::size (expected));

    for (size_t i = 0; i < std::size (expected); ++i)
    {
        SCOPED_TRACE (expected[i].label);
        const auto& event = script.events[i];
        EXPECT_EQ (event.action, expected[i].action);
        EXPECT_EQ (event.note, expected[i].number);
        EXPECT_EQ (event.channel, expected[i].channel);
        EXPECT_EQ (event.label, expected[i].label);

        // A controller's value stays a whole number from 0 to 127 while a note-on's velocity is
        // scaled to 0 to 1, so 90 is expected as 90/127. The note-off's value is not checked.
        if (event.action == Action::controller)
        {
            EXPECT_EQ (event.controllerValue, expected[i].value);
        }
        else if (event.action == Action::noteOn)
        {
            EXPECT_FLOAT_EQ (event.value, static_cast<float> (expected[i].value) / 127.0f);
        }
    }
}

// A tap is written on one line but its two events need not be neighbours: the parser puts the
// release where its sample belongs among the events of later lines.
TEST (Script, TapPressesThenReleasesAndItsReleaseIsOrderedAmongLaterEvents)
{
    // The events in order fall on samples 1000, 1200, 1480, 2000 and 2010. The second tap gives
    // its own length, 10 samples, in place of the default.
    const auto script = parseOk ("1000smp tap record\n"
                                 "1200smp set level 0.5\n"
                                 "2000smp tap undo 10smp\n");

    // Default tap: 10 ms, so the release at 1480 comes after the level change at 1200.
    ASSERT_EQ (script.events.size(), 5u);
    EXPECT_EQ (script.events[0].sample, 1000);
    // Exact equality is fine here, as 1 and 0 have exact float forms.
    EXPECT_EQ (script.events[0].value, 1.0f);
    EXPECT_EQ (script.events[1].sample, 1200);
    EXPECT_EQ (script.events[1].parameterIndex, 9);
    // 10 ms at 48 kHz is 480 samples, so the release is due at 1000 + 480 = 1480. Events kept in
    // line order would show the undo press in this place.
    EXPECT_EQ (script.events[2].sample, 1480);
    EXPECT_EQ (script.events[2].parameterIndex, 0);
    EXPECT_EQ (script.events[2].value, 0.0f);
    EXPECT_EQ (script.events[4].sample, 2010);
    EXPECT_EQ (script.events[4].parameterIndex, 4);
}

// The accepted side of the rule against presses that would not fire; the refused side is in the
// table of bad scripts. Notes 66 and 59 come on twice with no release between, which is refused
// for a note such as 67.
TEST (Script, APressAfterItsReleaseAndTheMuteNoteFireAsOften)
{
    // Each press here reaches the plug-in: one sample between release and press is enough, the
    // two sources of an operation act apart once both are released, and mute's note toggles.
    const auto script = parseOk ("1000smp tap record 10smp\n"
                                 "1011smp tap record\n"
                                 "2000smp press overdub\n"
                                 "2001smp release overdub\n"
                                 "2002smp note-on 61\n"
                                 "2003smp note-off 61\n"
                                 "3000smp note-on 66\n"
                                 "3001smp note-on 66\n"
                                 "4000smp note-on 59\n"
                                 "4001smp note-on 59\n");
    // Two taps give four events and the eight other lines one each, twelve in all. parseOk has
    // already reported any error; the count shows that nothing was dropped.
    EXPECT_EQ (script.events.size(), 12u);
}

// Pressing and releasing on one sample is an error for a parameter, so this test marks where notes
// differ, and where the two sources of one operation meet.
TEST (Script, ANoteTappedOnOneSampleIsNoError)
{
    // The plug-in plays a note's press on its sample and its release on the next, so taps of
    // notes alone may share a sample; one with its parameter's release may not.
    const auto script =
        parseOk ("1000smp note-on 60\n1000smp note-off 60\n1001smp note-on 60\n1001smp note-off 60\n"
                 "2000smp note-on 63\n2000smp note-off 63\n");
    EXPECT_EQ (script.events.size(), 6u);

    // parseScript is called directly because an error is wanted here, which parseOk would count as
    // a failure.
    const auto mixed =
        parseScript ("1 press record\n2 release record\n2 note-on 60\n2 note-off 60\n", 48000.0);
    // Asserted, because std::get below throws if the variant holds a Script.
    ASSERT_TRUE (std::holds_alternative<ScriptError> (mixed));
    EXPECT_EQ (std::get<ScriptError> (mixed).line, 3);
}

// A place is BAR or BAR.BEAT and not a decimal: "12.3" is bar 12, beat 3, and "7" means beat 1 of
// bar 7.
TEST (Script, TempoAndLocateMoveTheSongOnTheirSample)
{
    const auto script = parseOk ("1 tempo 97.5\n2 locate 7\n2 locate 12.3\n");
    ASSERT_EQ (script.events.size(), 3u);
    EXPECT_EQ (script.events[0].action, Action::tempo);
    EXPECT_EQ (script.events[0].sample, 48000);
    EXPECT_EQ (script.events[0].number, 97.5);
    EXPECT_EQ (script.events[1].action, Action::locate);
    EXPECT_EQ (script.events[1].number, 7.0);
    EXPECT_EQ (script.events[1].beat, 1);
    EXPECT_EQ (script.events[2].number, 12.0);
    EXPECT_EQ (script.events[2].beat, 3);
}

TEST (Script, EndSetsTheLengthAndNothingMayFollowIt)
{
    const auto script = parseOk ("0.25 tap record\n2 end\n# only comments after it\n");
    // Asserted before the optional is read, since dereferencing an empty one is undefined.
    ASSERT_TRUE (script.endSample.has_value());
    EXPECT_EQ (*script.endSample, 96000);
    // Without an 'end' line the script sets no length of its own, and the optional stays empty.
    EXPECT_FALSE (parseOk ("1 press mute\n").endSample.has_value());
}

// A script that must be refused, with the line to be blamed and a part of the message.
struct BadScript
{
    // Becomes part of the test's name, so it must be unique in the table and hold letters and
    // digits alone, as googletest requires.
    const char* name;
    const char* text;
    // Counted from 1, with comment lines included.
    int line;
    const char* message;
};

// googletest finds this by argument lookup when it describes a parameter. Without it the struct
// would be printed as raw bytes, pointers included, which differ from run to run.
void PrintTo (const BadScript& bad, std::ostream* stream)
{
    *stream << bad.name;
}

class ScriptErrors : public testing::TestWithParam<BadScript>
{
};

// A message is checked as a fragment, so rows can leave out the parts that other rows cover. The
// line number must match exactly.
TEST_P (ScriptErrors, NameTheLineAndTheFault)
{
    const auto& bad = GetParam();
    auto parsed = parseScript (bad.text, 48000.0);
    ASSERT_TRUE (std::holds_alternative<ScriptError> (parsed));
    const auto& error = std::get<ScriptError> (parsed);
    EXPECT_EQ (error.line, bad.line);
    EXPECT_TRUE (error.message.contains (bad.message)) << error.message;
    // The message has to stay on one line, because the tool prints an error as a single line
    // behind the file's name.
    EXPECT_FALSE (error.message.containsAnyOf ("\r\n"));
}

// The sums behind some rows, at 48 kHz: 600.001 s is 28800048 samples, 48 past the limit. A tap of
// 0.00001 s is 0.48 of a sample and rounds to none. A tap of overdub at 1 for 0.5 s holds until
// 1.5, so one at 1.2 overlaps it. A tap released at 1 + 0.5 = 1.5 is refused when 'end' is at 1.5,
// and the tap's line is blamed, not the line of 'end'.
const BadScript badScripts[] = {
    { "UnknownAction", "0 press record\n1 jump\n", 2, "unknown action 'jump'" },
    { "UnknownOperation", "# x\n1 tap loop\n", 2, "unknown operation 'loop'" },
    { "SettingIsNotAnOperation", "1 press feedback\n", 1, "unknown operation 'feedback'" },
    { "OperationIsNotASetting", "1 set record 1\n", 1, "unknown setting 'record'" },
    // The previous time in the unit of the one that goes back.
    { "TimeGoesBackwards", "96000smp tap record\n1.5 tap record\n", 2,
      "time 1.5 goes backwards (the previous event is at 2)" },
    { "TimeGoesBackwardsByAFraction", "1.0625 tap record\n1.0624 tap undo\n", 2,
      "(the previous event is at 1.0625)" },
    { "SampleTimeGoesBackwards", "2 tap record\n95999smp tap record\n", 2,
      "time 95999smp goes backwards (the previous event is at 96000smp)" },
    { "TimePastTheLongestPerformance", "600.001 tap record\n", 1,
      "time '600.001' is past the longest performance (28800000 samples, 10 minutes at 48 kHz)" },
    { "TimeTooLargeForANumber", "1e400 tap record\n", 1, "time '1e400' is past the longest performance" },
    { "SampleTimeTooLargeForANumber", "0 tap record\n99999999999999999999smp end\n", 2,
      "time '99999999999999999999smp' is past the longest performance" },
    { "EndAtTheStart", "# nothing yet\n0smp end\n", 2, "'end' at 0 leaves nothing to render" },
    { "MalformedTime", "1.2.3 tap record\n", 1, "malformed time '1.2.3'" },
    { "NegativeTime", "-1 tap record\n", 1, "malformed time '-1'" },
    { "FractionalSamples", "10.5smp tap record\n", 1, "malformed time '10.5smp'" },
    // A bare 's' could be either unit: it names both.
    { "TimeWithABareS", "1s tap record\n", 1,
      "time '1s' has a bare 's': write 1sec (or 1) for seconds, or 1smp for samples" },
    { "FractionalTimeWithABareS", "1.5s tap record\n", 1, "write 1.5sec (or 1.5) for seconds, or 1.5smp" },
    { "TapLengthWithABareS", "1 tap record 480s\n", 1,
      "tap length '480s' has a bare 's': write 480sec (or 480) for seconds, or 480smp for samples" },
    { "UnknownUnit", "1ms tap record\n", 1,
      "malformed time '1ms' (seconds like 1.5 or 1.5sec, or samples like 72000smp)" },
    { "UnitAlone", "sec tap record\n", 1, "malformed time 'sec'" },
    { "QuoteNotClosed", "1 set triggerMode \"Hold\n", 1, "a quote is not closed" },
    { "QuoteInsideAWord", "1 set trigger\"Mode\" Hold\n", 1, "a quote inside the word 'trigger\"...'" },
    { "WordAfterAQuote", "1 set \"Push Mode\"x Hold\n", 1,
      "a word follows the quote that ends \"Push Mode\" with no blank between them" },
    { "HostNameOfAnotherKind", "1 tap \"Push Mode\"\n", 1, "unknown operation 'Push Mode'" },
    { "NotANumber", "nan tap record\n", 1, "malformed time 'nan'" },
    { "MalformedGain", "0 set feedback half\n", 1, "malformed feedback value 'half'" },
    { "GainOutOfRange", "0 set level 1.5\n", 1, "level value '1.5' is out of range (0 to 1)" },
    { "GainBelowTheRange", "0 set feedback -0.1\n", 1, "feedback value '-0.1' is out of range (0 to 1)" },
    { "UnknownChoice", "0 set mixMode Blend\n", 1, "unknown mixMode 'Blend' (one of Mix, Insert, Gate)" },
    { "MalformedNote", "0 note-on sixty\n", 1, "malformed note number 'sixty'" },
    { "NoteOutOfRange", "0 note-off 128\n", 1, "malformed note number '128'" },
    { "VelocityZero", "0 note-on 60 0\n", 1, "malformed velocity '0'" },
    { "ChannelZero", "0 note-on 60 ch 0\n", 1, "malformed channel '0' (1 to 16)" },
    { "ChannelSeventeen", "0 cc 1 2 ch 17\n", 1, "malformed channel '17' (1 to 16)" },
    { "ChannelNotANumber", "0 note-off 60 ch one\n", 1, "malformed channel 'one' (1 to 16)" },
    { "ChannelWithoutNumber", "0 note-on 60 100 ch\n", 1,
      "'note-on' takes 1 or 2 arguments before 'ch C', got 3" },
    { "ControllerWithoutValue", "0 cc 64 ch 2\n", 1, "'cc' takes 2 arguments before 'ch C', got 1" },
    { "ControllerOutOfRange", "0 cc 128 0\n", 1, "malformed controller number '128' (0 to 127)" },
    { "ControllerValueOutOfRange", "0 cc 64 128\n", 1, "malformed controller value '128' (0 to 127)" },
    { "ControllerValueNegative", "0 cc 64 -1\n", 1, "malformed controller value '-1' (0 to 127)" },
    { "MissingArgument", "0 press\n", 1, "'press' takes 1 argument, got 0" },
    { "ExtraArgument", "0 release undo now\n", 1, "'release' takes 1 argument, got 2" },
    { "TimeOnly", "3\n", 1, "expected 'TIME ACTION [ARGS]'" },
    { "EventAfterEnd", "1 end\n2 tap record\n", 2, "nothing may follow 'end'" },
    { "TapReleaseAtEnd", "1 tap record 0.5\n1.5 end\n", 1, "at or after 'end'" },
    { "MalformedTapLength", "1 tap record soon\n", 1, "malformed tap length 'soon' (a positive time)" },
    { "ZeroTapLength", "1 tap record 0\n", 1, "tap length '0' is not a positive time" },
    { "TapShorterThanASample", "1 tap record 0.00001\n", 1,
      "tap length '0.00001' is shorter than one sample at 48000 Hz" },
    { "TapLongerThanTheLongestPerformance", "1 tap record 28800001smp\n", 1,
      "tap length '28800001smp' is past the longest performance" },
    // A press the plug-in never sees: its control is still held, or goes back on one sample.
    { "PressWhileHeld", "0.1 press record\n0.5 press record\n", 2,
      "record is pressed again while it is still held from line 1: a press fires only after a release" },
    { "OverlappingTaps", "1 tap overdub 0.5\n1.2 tap overdub\n", 2,
      "overdub is pressed again while it is still held from line 1" },
    { "NoteWhileItsParameterIsHeld", "1 press undo\n2 note-on 64\n3 release undo\n", 2,
      "undo is pressed again while it is still held from line 1" },
    { "ParameterWhileItsNoteIsHeld", "1 note-on 60\n2 tap record\n", 2,
      "record is pressed again while it is still held from line 1" },
    { "NoteOnTwice", "1 note-on 67\n2 note-on 67\n3 note-off 67\n", 2,
      "reset is pressed again while it is still held from line 1" },
    { "TwoPressesOnOneSample", "1 press multiply\n1 note-on 62\n", 2,
      "multiply is pressed again while it is still held from line 1" },
    { "ReleasedAndPressedOnOneSample", "1 tap retrig 0.5\n1.5 tap retrig\n", 2,
      "retrig is pressed and released on the same sample, so the plug-in sees neither" },
    { "PressedAndReleasedOnOneSample", "1 press redo\n1 release redo\n", 1,
      "redo is pressed and released on the same sample" },
    { "TempoZero", "1 tempo 0\n", 1, "malformed tempo '0' (quarter notes a minute, 1 to 999)" },
    { "TempoTooFast", "1 tempo 1000\n", 1, "malformed tempo '1000'" },
    { "TempoNotANumber", "1 tempo fast\n", 1, "malformed tempo 'fast'" },
    { "TempoWithoutBpm", "1 tempo\n", 1, "'tempo' takes 1 argument, got 0" },
    { "LocateBarZero", "1 locate 0\n", 1, "malformed place '0' (BAR or BAR.BEAT, from 1.1)" },
    { "LocateBeatZero", "1 locate 3.0\n", 1, "malformed place '3.0'" },
    { "LocateFractionalBeat", "1 locate 3.1.5\n", 1, "malformed place '3.1.5'" },
    { "LocateNegative", "1 locate -2\n", 1, "malformed place '-2'" },
};

// The generator names each test after its row, so one case can be picked with a filter; by default
// they would be numbered and shift when a row is added.
INSTANTIATE_TEST_SUITE_P (Script, ScriptErrors, testing::ValuesIn (badScripts),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

} // namespace
