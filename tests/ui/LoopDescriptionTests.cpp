// What the loop display says for each state of the loop: the words a performer reads.

#include <gtest/gtest.h>

#include "Operations.h"
#include "ui/LoopDescription.h"

namespace
{
using quillmoor::LoopSnapshot;
using quillmoor::LoopState;
using quillmoor::Parameter;

constexpr double rate = 48000.0;
constexpr double beat = 24000.0; // 120 BPM at 48 kHz

// The expected texts hold characters beyond ASCII, such as the middle dot, which juce::String's
// plain const char* constructor does not decode as UTF-8.
juce::String utf8 (const char* text)
{
    return juce::String (juce::CharPointer_UTF8 (text));
}

// Handed to LoopDescription::of as the source of button names, so the tests need no panel. The
// order follows the operation numbers, and a number past the eighth gives "?" instead of reading
// beyond the array.
juce::String captionOf (std::size_t operation)
{
    const char* const captions[] = { "REC", "OVER", "MULT", "TRIG", "UNDO", "REDO", "MUTE", "RESET" };
    return operation < std::size (captions) ? captions[operation] : "?";
}

// The bit is the operation's number, not the parameter's own value, so it matches the index that
// captionOf is asked for.
std::uint32_t bitOf (Parameter parameter)
{
    return 1u << quillmoor::operationOf (parameter);
}

// A loop of a single cycle, with no song, no wait and normal speed, since those fields keep their
// defaults. Length is in samples: 163000 / 48000 = 3.396, which reads "3.4 s".
LoopSnapshot loop (LoopState state, std::int64_t length, int layer, int undo, int redo)
{
    LoopSnapshot s;
    s.sampleRate = rate;
    s.state = state;
    s.length = length;
    s.cycle = length;
    s.layer = layer;
    s.undo = undo;
    s.redo = redo;
    return s;
}

// Takes and returns the snapshot by value, so the helpers can be nested inside a table row. These
// two fields turn the length from seconds into bars and beats; beatLength is in samples.
LoopSnapshot withSong (LoopSnapshot s, int beatsPerBar = 4, double beatLength = beat)
{
    s.beatLength = beatLength;
    s.beatsPerBar = beatsPerBar;
    return s;
}

// A wait for the grid, counted in samples: 60000 / 24000 reads "in 2.5 beats". Waits of another
// kind are filled in by hand in their cases.
LoopSnapshot waiting (LoopSnapshot s, std::uint32_t presses, std::int64_t samples)
{
    s.waitingPresses = presses;
    s.wait = quillmoor::WaitKind::grid;
    s.samplesToWait = samples;
    return s;
}

// The last four fields are the four texts expected of the display; an empty one means that text
// must be blank, not that it goes unchecked.
struct Case
{
    const char* name;
    LoopSnapshot snapshot;
    const char* state;
    const char* length;
    const char* layers;
    const char* waiting;
};
} // namespace

TEST (LoopDescription, EachStateReadsAsThePerformerExpects)
{
    // Some rows traced: 132000 samples are 5.5 beats, so a bar of four and 1.5 more; 300000
    // samples without a song are 6.25 s, rounded up to 6.3. The layers text is blank when there is
    // neither a layer nor anything to redo, but an empty loop with two layers to redo says "no
    // layer" and the redo count.
    const Case cases[] = {
        { "empty", loop (LoopState::empty, 0, 0, 0, 0), "Empty", "", "", "" },
        { "armed: REC waits for the bar",
          waiting (withSong (loop (LoopState::armed, 0, 0, 0, 0)), bitOf (Parameter::record), 60000), "Armed",
          "", "", "REC in 2.5 beats" },
        { "armed: REC waits for sound",
          []
          {
              // No samplesToWait is set, because the moment a sound arrives cannot be counted
              // down; the text names the press and gives no number.
              auto s = loop (LoopState::armed, 0, 0, 0, 0);
              s.waitingPresses = bitOf (Parameter::record);
              s.wait = quillmoor::WaitKind::sound;
              return s;
          }(),
          "Armed", "", "", "REC waiting for sound" },
        { "recording that its Record Length closes",
          []
          {
              // No bit is set in waitingPresses: the kind of wait alone brings up "REC closes",
              // and the 60000 samples give its 2.5 beats.
              auto s = withSong (loop (LoopState::recording, 36000, 1, 0, 0));
              s.wait = quillmoor::WaitKind::setLength;
              s.samplesToWait = 60000;
              return s;
          }(),
          "Recording", "1.5 beats", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "REC closes in 2.5 beats" },
        { "recording, no song", loop (LoopState::recording, 163000, 1, 0, 0), "Recording", "3.4 s",
          "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "" },
        { "recording with a song", withSong (loop (LoopState::recording, 132000, 1, 0, 0)), "Recording",
          "1 bar 1.5 beats", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "" },
        { "playing, three layers, one undone", withSong (loop (LoopState::playing, 192000, 3, 2, 1)),
          "Playing", "2 bars", "layer 3 \xc2\xb7 undo 2 \xc2\xb7 redo 1", "" },
        { "overdub", loop (LoopState::overdub, 96000, 2, 1, 0), "Overdub", "2.0 s",
          "layer 2 \xc2\xb7 undo 1 \xc2\xb7 redo 0", "" },
        { "multiply", loop (LoopState::multiply, 300000, 2, 1, 0), "Multiply", "6.3 s",
          "layer 2 \xc2\xb7 undo 1 \xc2\xb7 redo 0", "" },
        { "muted", loop (LoopState::muted, 96000, 1, 0, 0), "Muted", "2.0 s",
          "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "" },
        { "replace", loop (LoopState::replace, 96000, 2, 1, 0), "Replace", "2.0 s",
          "layer 2 \xc2\xb7 undo 1 \xc2\xb7 redo 0", "" },
        { "substitute", withSong (loop (LoopState::substitute, 96000, 3, 2, 0)), "Substitute", "1 bar",
          "layer 3 \xc2\xb7 undo 2 \xc2\xb7 redo 0", "" },
        // The operation's word, not the mix mode's "Insert"; the length is the loop's as it will be.
        { "inserting", loop (LoopState::inserting, 120000, 2, 1, 0), "Inserting", "2.5 s",
          "layer 2 \xc2\xb7 undo 1 \xc2\xb7 redo 0", "" },
        { "replacing backwards",
          []
          {
              // The direction is added to the state's word and changes neither the length nor the
              // layers.
              auto s = loop (LoopState::replace, 96000, 2, 1, 0);
              s.reversed = true;
              return s;
          }(),
          "Replace \xc2\xb7 Reverse", "2.0 s", "layer 2 \xc2\xb7 undo 1 \xc2\xb7 redo 0", "" },
        { "every layer undone", loop (LoopState::empty, 0, 0, 0, 2), "Empty", "", "no layer \xc2\xb7 redo 2",
          "" },
        { "two presses wait for the same beat",
          waiting (withSong (loop (LoopState::playing, 96000, 1, 0, 0)),
                   bitOf (Parameter::record) | bitOf (Parameter::retrig), 12000),
          "Playing", "1 bar", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "REC, TRIG in 0.5 beats" },
        { "a press that fires on the next block",
          waiting (withSong (loop (LoopState::playing, 96000, 1, 0, 0)), bitOf (Parameter::overdub), 0),
          "Playing", "1 bar", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "OVER in 0 beats" },
        // The song stopped under a waiting press: it fires at the next block, with no beat to count.
        { "waiting without a song",
          waiting (loop (LoopState::playing, 96000, 1, 0, 0), bitOf (Parameter::overdub), 0), "Playing",
          "2.0 s", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "OVER waits" },
        { "playing backwards",
          []
          {
              auto s = loop (LoopState::overdub, 96000, 2, 1, 0);
              s.reversed = true;
              return s;
          }(),
          "Overdub \xc2\xb7 Reverse", "2.0 s", "layer 2 \xc2\xb7 undo 1 \xc2\xb7 redo 0", "" },
        { "at half speed",
          []
          {
              // The length stays that of the loop as kept, 96000 / 48000 = 2.0 s, although a pass
              // at half speed takes twice as long.
              auto s = loop (LoopState::playing, 96000, 1, 0, 0);
              s.speed = 0.5;
              return s;
          }(),
          "Playing \xc2\xb7 Half", "2.0 s", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "" },
        { "backwards at double speed",
          []
          {
              // With both set the order is fixed: state, direction, speed, joined by middle dots.
              auto s = loop (LoopState::overdub, 96000, 2, 1, 0);
              s.reversed = true;
              s.speed = 2.0;
              return s;
          }(),
          "Overdub \xc2\xb7 Reverse \xc2\xb7 Double", "2.0 s", "layer 2 \xc2\xb7 undo 1 \xc2\xb7 redo 0",
          "" },
        { "a speed of no name",
          []
          {
              // Half and double have words; a speed without one is written with two decimals and a
              // multiplication sign. Normal speed adds nothing, as the other rows show.
              auto s = loop (LoopState::muted, 96000, 1, 0, 0);
              s.speed = 1.5;
              return s;
          }(),
          "Muted \xc2\xb7 1.50\xc3\x97", "2.0 s", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "" },
        { "no loop yet, at half speed",
          []
          {
              // A snapshot left at its defaults reads as empty, yet a speed chosen before there is
              // a loop is still shown.
              LoopSnapshot s;
              s.sampleRate = 48000.0;
              s.speed = 0.5;
              return s;
          }(),
          "Empty \xc2\xb7 Half", "", "", "" },
        { "presses waiting but no wait told",
          []
          {
              // The mask alone is not enough: wait keeps its default here, and without a kind of
              // wait the text stays blank.
              auto s = loop (LoopState::playing, 96000, 1, 0, 0);
              s.waitingPresses = bitOf (Parameter::record);
              return s;
          }(),
          "Playing", "2.0 s", "layer 1 \xc2\xb7 undo 0 \xc2\xb7 redo 0", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto d = LoopDescription::of (c.snapshot, captionOf);
        EXPECT_EQ (d.state, utf8 (c.state));
        EXPECT_EQ (d.length, utf8 (c.length));
        EXPECT_EQ (d.layers, utf8 (c.layers));
        EXPECT_EQ (d.waiting, utf8 (c.waiting));
    }
}

// With a song a length is counted in bars and beats of its meter, to a tenth of a beat (a loop cut
// on the grid is off by a sample at most); without one in seconds to a tenth.
TEST (LoopDescription, LengthsInBarsAndBeatsWithASongAndInSecondsWithout)
{
    struct Length
    {
        std::int64_t samples;
        int beatsPerBar;
        double beatLength;
        const char* text;
    };

    // Rounding to a tenth has to come before the split into bars. 190900 / 24000 = 7.954 beats
    // rounds to 8.0, which is two bars; split first, it would be one bar and 3.954 beats, rounding
    // to the "4 beats" that must not appear. Whole beats drop their decimal, exactly one beat is
    // singular, and a remainder of zero is left out after a bar. Seconds always keep one decimal,
    // and 2400 samples, 0.05 s, round up to 0.1.
    const Length lengths[] = {
        { 192000, 4, beat, "2 bars" },
        { 191999, 4, beat, "2 bars" },
        { 192001, 4, beat, "2 bars" },
        { 96000, 4, beat, "1 bar" },
        { 216000, 4, beat, "2 bars 1 beat" },
        { 240000, 4, beat, "2 bars 2 beats" },
        { 72000, 4, beat, "3 beats" },
        { 24000, 4, beat, "1 beat" },
        { 36000, 4, beat, "1.5 beats" },
        { 132000, 4, beat, "1 bar 1.5 beats" },
        { 95000, 4, beat, "1 bar" }, // 3.96 beats: to a tenth, the whole bar
        { 93600, 4, beat, "3.9 beats" },
        { 190900, 4, beat, "2 bars" }, // 7.95 beats: never "1 bar 4 beats"
        { 0, 4, beat, "0 beats" },
        { 72000, 6, 12000.0, "1 bar" }, // 6/8 at 120 quarters a minute: a bar is six eighths
        { 84000, 6, 12000.0, "1 bar 1 beat" },
        { 72000, 3, beat, "1 bar" },
        // Without a song.
        { 192000, 0, 0.0, "4.0 s" },
        { 47999, 0, 0.0, "1.0 s" },
        { 2400, 0, 0.0, "0.1 s" },
        { 0, 0, 0.0, "0.0 s" },
        { 1440000, 0, 0.0, "30.0 s" },
    };

    for (const auto& l : lengths)
    {
        // The trace shows only the samples, and 72000 occurs under three meters: 3 beats in a bar
        // of four, but a whole bar with six beats of 12000 or three of 24000.
        SCOPED_TRACE (l.samples);
        EXPECT_EQ (LoopDescription::lengthText (l.samples, rate, l.beatLength, l.beatsPerBar), l.text);
    }

    EXPECT_EQ (LoopDescription::lengthText (48000, 0.0, 0.0, 0), "") << "no rate before a block: no length";
}

TEST (LoopDescription, AKnobReadsInPercentAndDecibels)
{
    struct Reading
    {
        double gain;
        const char* text;
    };

    // Decibels are 20 * log10 (gain): 0.85 gives -1.41 and 0.5 gives -6.02. The minus is the
    // typographic one, three bytes in UTF-8. Its literal is closed before the digits because a hex
    // escape takes in every hex digit that follows, so \x92 and "1.4" written together would be
    // read as one longer escape. A gain of zero has no logarithm and reads as minus infinity.
    const Reading readings[] = {
        { 1.0, "FEEDBACK 100% \xc2\xb7 0.0 dB" },
        { 0.85, "FEEDBACK 85% \xc2\xb7 \xe2\x88\x92"
                "1.4 dB" },
        { 0.5, "FEEDBACK 50% \xc2\xb7 \xe2\x88\x92"
               "6.0 dB" },
        { 0.001, "FEEDBACK 0% \xc2\xb7 \xe2\x88\x92"
                 "60.0 dB" },
        { 0.0, "FEEDBACK 0% \xc2\xb7 \xe2\x88\x92\xe2\x88\x9e dB" },
        { 0.9999, "FEEDBACK 100% \xc2\xb7 0.0 dB" }, // not "-0.0 dB"
    };

    for (const auto& r : readings)
    {
        SCOPED_TRACE (r.gain);
        EXPECT_EQ (LoopDescription::knobText ("FEEDBACK", r.gain), utf8 (r.text));
    }
}

TEST (LoopDescription, EveryStateHasAWordOfItsOwn)
{
    juce::StringArray words;

    // The states are listed by hand, so a new LoopState is only covered once it is added here.
    for (auto state : { LoopState::empty, LoopState::armed, LoopState::recording, LoopState::overdub,
                        LoopState::multiply, LoopState::playing, LoopState::muted, LoopState::replace,
                        LoopState::substitute, LoopState::inserting })
    {
        const auto word = LoopDescription::wordFor (state);
        EXPECT_TRUE (word.isNotEmpty());
        EXPECT_FALSE (word.containsChar (' ')) << "one word: " << word;
        EXPECT_FALSE (words.contains (word)) << word;
        // Added after the checks, so each word is compared only with those before it and never
        // with itself.
        words.add (word);
    }
}
