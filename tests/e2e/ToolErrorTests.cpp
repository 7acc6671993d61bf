// quillmoor-render's bad-input paths: one line on stderr naming the file (and line), status 2,
// and the folder as it was: nothing left behind, nothing replaced, no directory touched.

#include "E2eSupport.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <filesystem>
#include <map>

namespace
{
using e2e::ScratchDirectory;

// One failing run of the tool: how to fill the folder, what to pass, and the line it must print.
struct BadRun
{
    // The row's part of the test name: letters and digits alone, and unique in the table.
    const char* name;
    // Called on the fresh folder before its contents are recorded, so what it creates counts as
    // the state that the run must preserve.
    std::function<void (const ScratchDirectory&)> prepare;
    std::vector<std::string> arguments; // not juce types: gtest keeps its copies past JUCE's leak check
    const char* message;                // the whole line after "quillmoor-render: "
    bool frameworkAsserts = false;      // JUCE's own checks fire on this input in a checked build
};

// Shows a row by its name in googletest's output. The default would dump the bytes of the struct,
// its function object and strings included, which says nothing useful.
void PrintTo (const BadRun& run, std::ostream* stream)
{
    *stream << run.name;
}

// An ASSERT leaves the function it stands in, not the caller, so after a failed write the test is
// marked as failed but still goes on. The return type must be void for the macro to compile.
void writeText (const ScratchDirectory& directory, const char* name, const char* text)
{
    ASSERT_TRUE (directory.file (name).replaceWithText (text));
}

// A script with nothing wrong in it, so that a row using it fails for the one fault it is about.
// The tap's default length of 10 ms releases it at 0.11, well before the end at 0.2.
const auto goodScript = [] (const ScratchDirectory& directory)
{ writeText (directory, "perf.txt", "0.1 tap record\n0.2 end\n"); };

// Adds a good stereo input of 4800 samples at 48 kHz, for rows where the fault lies in how the
// options fit together.
const auto goodScriptAndInput = [] (const ScratchDirectory& directory)
{
    goodScript (directory);
    e2e::writeWav (directory.file ("in.wav"), e2e::noise (2, 4800, 1));
};

// An earlier render that a failed run must leave as it is.
const auto goodScriptAndEarlierOutput = [] (const ScratchDirectory& directory)
{
    // The script comes first and is good; the fault in the rows that use this is in the options
    // they pass.
    goodScript (directory);
    // Plain text is enough, since the file is compared by its contents and is not read as audio.
    writeText (directory, "out.wav", "an earlier render");
};

// Makes a preparation that puts a folder where the tool expects a file, or wants to write one. The
// caller picks the folder's name, hence a function that returns a function.
const auto goodScriptAndFolder = [] (const char* folder)
{
    // The pointer is captured, not the text behind it. The rows pass string literals, which live
    // as long as the program; the characters of a temporary string would be gone when the
    // preparation runs.
    return [folder] (const ScratchDirectory& directory)
    {
        goodScript (directory);
        ASSERT_TRUE (directory.file (folder).createDirectory());
    };
};

// Adds the low bytes of the value with the least significant first, the order WAV files use. 48000
// is 0xbb80, so four bytes come out as 80 bb 00 00.
void append (std::string& bytes, std::uint32_t value, int size)
{
    // The size must not exceed 4: shifting a 32-bit value by 32 or more is undefined. With a size
    // of 2 the upper half of the value is dropped.
    for (int i = 0; i < size; ++i)
        bytes += static_cast<char> ((value >> (8 * i)) & 0xff);
}

// A WAV header (16-bit PCM unless told) that claims dataBytes, followed by presentBytes of
// silence.
struct LyingHeader
{
    // The rows fill these by position, so their order matters: { 1, 8000, 8, 8, 6, 8 } is mono at
    // 8000 Hz, 8 bytes claimed and present, format 6, 8 bits. The unsigned type lets a row claim
    // values up to 0xffffffff.
    std::uint32_t channels = 2, rate = 48000, dataBytes = 0, presentBytes = 0, format = 1, bits = 16;
};

// Writes the header by hand, byte by byte, since a normal WAV writer would not produce one that
// contradicts its own file. The fields must keep this order and these sizes, 44 bytes in all
// before the samples.
void writeLyingWav (const juce::File& file, const LyingHeader& header)
{
    std::string bytes = "RIFF";
    // The size of what follows this field: 4 bytes of "WAVE", 24 of the format chunk and 8 of the
    // data chunk's head make 36, plus the samples. For a claim of 0xfffffff8 the unsigned sum
    // wraps to 28.
    append (bytes, 36 + header.dataBytes, 4);
    bytes += "WAVEfmt ";
    // The length of the format chunk's body: the six fields below take 2 + 2 + 4 + 4 + 2 + 2 = 16
    // bytes.
    append (bytes, 16, 4);
    append (bytes, header.format, 2);
    append (bytes, header.channels, 2);
    append (bytes, header.rate, 4);
    // Bytes per second. Bits are rounded up to whole bytes, so 12-bit samples take (12 + 7) / 8 =
    // 2 bytes and 4-bit ones take 1. For the absurd rate the product wraps, which is defined for
    // unsigned values.
    append (bytes, header.rate * header.channels * ((header.bits + 7) / 8), 4);
    // Bytes per frame, one sample of every channel. It is 0 for the row without channels, a value
    // that a reader must not divide by.
    append (bytes, header.channels * ((header.bits + 7) / 8), 2);
    append (bytes, header.bits, 2);
    bytes += "data";
    // The claimed length, which need not agree with the bytes added after it; the gap between the
    // two is what the lying rows are about.
    append (bytes, header.dataBytes, 4);
    bytes.append (header.presentBytes, '\0');
    // The length is passed along with the pointer because the bytes contain zeros, which would end
    // a plain C string.
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size()));
}

// Makes a preparation that writes the good script and a take.wav with the given header. The name
// take.wav is fixed here, so a row must pass that name to -i.
const auto goodScriptAndLyingInput = [] (LyingHeader header)
{
    // The header is captured by value, as the parameter is gone by the time the test calls the
    // preparation.
    return [header] (const ScratchDirectory& directory)
    {
        goodScript (directory);
        writeLyingWav (directory.file ("take.wav"), header);
    };
};

// Every file's contents and every directory, so that a replaced or removed one shows.
std::map<juce::String, juce::String> contentsOf (const ScratchDirectory& directory)
{
    // A map keeps its entries sorted by path, so two snapshots compare equal whatever order the
    // folder was walked in.
    std::map<juce::String, juce::String> contents;

    // The walk goes into subfolders and reports directories as well as files. Without the
    // directories, an empty one that the tool removed or created would go unnoticed.
    for (const auto& entry :
         juce::RangedDirectoryIterator (directory.get(), true, "*", juce::File::findFilesAndDirectories))
    {
        // A directory gets a fixed marker for its contents. A file above 1 MiB is represented by
        // its size, so loading the sparse recording of some 57 MB twice in a test is avoided; a
        // change within such a file that keeps its size doesn't show.
        const auto file = entry.getFile();
        // The sparse stand-in for a long recording is compared by its size.
        contents[file.getRelativePathFrom (directory.get())] =
            file.isDirectory()         ? juce::String ("(directory)")
            : file.getSize() > 1 << 20 ? "(" + juce::String (file.getSize()) + " bytes)"
                                       : file.loadFileAsString();
    }

    return contents;
}

// Adds the path of the built VST3 bundle. Without --plugin the tool looks for an installed plug-in
// under HOME and would stop there, before it reached the fault a row is about.
std::vector<std::string> withPluginArguments (std::vector<std::string> arguments)
{
    // The list was taken by value, so it can be extended in place and handed back.
    arguments.insert (arguments.end(), { "--plugin", e2e::vst3Bundle().getFullPathName().toStdString() });
    return arguments;
}

// Converts at the moment of the run, so the table itself holds no JUCE strings that would outlive
// JUCE's leak check.
juce::StringArray toStringArray (const std::vector<std::string>& arguments)
{
    juce::StringArray result;

    for (const auto& argument : arguments)
        result.add (argument);

    return result;
}

// Takes the table's form of the arguments. It stands beside the overload in e2e, which takes a
// StringArray.
e2e::ToolRun runTool (const std::vector<std::string>& arguments, const ScratchDirectory& directory)
{
    return e2e::runTool (toStringArray (arguments), directory);
}

class ToolErrors : public testing::TestWithParam<BadRun>
{
};

// The one test behind all rows of the table. It records the folder, runs the tool, and then checks
// the status, JUCE's assertions, the exact output and the folder again.
TEST_P (ToolErrors, ReportOneLineExitTwoAndLeaveNothingBehind)
{
    const auto& bad = GetParam();
    // A new folder for every row, so no file of one case can reach another.
    const ScratchDirectory directory;
    bad.prepare (directory);
    // Must come after the preparation and before the run. Taken earlier, it would report the
    // prepared files as leftovers; taken later, it would miss what the tool changed.
    const auto before = contentsOf (directory);

    const auto run = runTool (bad.arguments, directory);

    EXPECT_EQ (run.exitCode, 2) << run.output;
    // Works both ways: a row that expects JUCE to assert fails when nothing does, and the other
    // rows fail on any assertion, which is then printed.
    EXPECT_EQ (run.assertions.isEmpty(), !bad.frameworkAsserts) << run.assertions.joinIntoString ("\n");
    // The test's HOME is its own folder.
    const auto message = juce::String (bad.message)
                             .replace ("{HOME}", directory.get().getFullPathName())
                             .replace ("{LV2}", e2e::lv2Bundle().getFullPathName())
                             .replace ("{VST3}", e2e::vst3Bundle().getFullPathName());
    // The whole output is compared, so a second line, a missing line end or a stray warning fails
    // the test as surely as a wrong message.
    EXPECT_EQ (run.output, "quillmoor-render: " + message + "\n");
    // Compared inside EXPECT_TRUE so that a failure prints the names of the files; EXPECT_EQ would
    // print both maps with the contents of every file.
    EXPECT_TRUE (contentsOf (directory) == before) << directory.fileNames().joinIntoString (", ");
}

// The table is built before main, so the bundle paths must be available by then. File names are
// relative to the scratch folder. Sums behind some rows: a claim of 0xfffffff8 bytes at 4 a frame
// is 1073741822 samples, while the 16 bytes present hold 4. The last tap at 599 ends at 599.01,
// and two seconds more give 601.0, past the limit of 600 s. "./in.wav" and "in.wav" must be
// recognised as one file, though the message repeats the name as it was typed.
const BadRun badRuns[] = {
    { "UnknownAction", [] (const auto& d) { writeText (d, "perf.txt", "0 tap record\n# then\n1 jump\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:3: unknown action 'jump' (press, release, tap, note-on, note-off, cc, set, tempo, locate or "
      "end)" },
    { "LocateWithoutASong", [] (const auto& d) { writeText (d, "perf.txt", "0 tap record\n1 locate 3.2\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:2: 'locate' needs a song to move (--tempo)" },
    { "TempoWithoutASong", [] (const auto& d) { writeText (d, "perf.txt", "1 tempo 90\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: 'tempo' needs a song to move (--tempo)" },
    { "BeatPastTheMeter", [] (const auto& d) { writeText (d, "perf.txt", "1 locate 3.4\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--tempo", "100", "--meter", "3/4" }),
      "perf.txt:1: beat 4 is past the bar's 3 beats" },
    { "UnknownOperation", [] (const auto& d) { writeText (d, "perf.txt", "0.5 press loop\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: unknown operation 'loop' (one of record, overdub, multiply, retrig, undo, redo, mute, "
      "reset, replace, substitute, insert, capture)" },
    { "TimeGoesBackwards",
      [] (const auto& d) { writeText (d, "perf.txt", "1 tap record\n2 tap record\n1.5 tap undo\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:3: time 1.5 goes backwards (the previous event is at 2)" },
    { "MalformedNumber",
      [] (const auto& d) { writeText (d, "perf.txt", "0 tap record\n1 set feedback 0,5\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:2: malformed feedback value '0,5' (0 to 1)" },
    { "MalformedTime", [] (const auto& d) { writeText (d, "perf.txt", "1e tap record\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: malformed time '1e' (seconds like 1.5 or 1.5sec, or samples like 72000smp)" },
    { "TimeWithABareS", [] (const auto& d) { writeText (d, "perf.txt", "1s tap record\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: time '1s' has a bare 's': write 1sec (or 1) for seconds, or 1smp for samples" },
    { "GainOutOfRange", [] (const auto& d) { writeText (d, "perf.txt", "0 set feedback 1.5\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: feedback value '1.5' is out of range (0 to 1)" },
    { "QuoteNotClosed", [] (const auto& d) { writeText (d, "perf.txt", "0 set triggerMode \"Hold\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }), "perf.txt:1: a quote is not closed" },
    { "EndAtTheStart", [] (const auto& d) { writeText (d, "perf.txt", "# nothing yet\n0 end\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:2: 'end' at 0 leaves nothing to render" },
    // The last event, a tap's release at 599.01 s, and two seconds to hear it.
    { "PerformanceTooLong",
      [] (const auto& d) { writeText (d, "perf.txt", "1 tap record\n599 tap record\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt: the performance lasts 601.0 s; at most 28800000 samples (10 minutes at 48 kHz) are "
      "rendered" },
    { "TimePastTheLongestPerformance",
      [] (const auto& d) { writeText (d, "perf.txt", "1 tap record\n601 end\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:2: time '601' is past the longest performance (28800000 samples, 10 minutes at 48 kHz)" },
    { "TimeTooLarge", [] (const auto& d) { writeText (d, "perf.txt", "99999999999999999999 tap record\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: time '99999999999999999999' is past the longest performance (28800000 samples, 10 "
      "minutes at 48 kHz)" },
    { "TapShorterThanASample", [] (const auto& d) { writeText (d, "perf.txt", "1 tap record 0.00001\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: tap length '0.00001' is shorter than one sample at 48000 Hz" },
    { "PressWhileHeld",
      [] (const auto& d) { writeText (d, "perf.txt", "0.1 press record\n# no release\n0.5 press record\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:3: record is pressed again while it is still held from line 1: a press fires only after a "
      "release" },
    { "OverlappingTaps",
      [] (const auto& d) { writeText (d, "perf.txt", "1 tap overdub 0.5\n1.2 tap overdub\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:2: overdub is pressed again while it is still held from line 1: a press fires only after a "
      "release" },
    { "MissingScript", [] (const auto&) {}, withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt: no such file" },
    { "ScriptIsADirectory", [] (const auto& d) { ASSERT_TRUE (d.file ("perf.txt").createDirectory()); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }), "perf.txt: is a directory" },
    { "InputIsADirectory", goodScriptAndFolder ("take.wav"),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }), "take.wav: is a directory" },
    { "OutputIsAnEmptyDirectory", goodScriptAndFolder ("d1"),
      withPluginArguments ({ "perf.txt", "-o", "d1" }), "d1: is a directory" },
    { "PlotIsAnEmptyDirectory", goodScriptAndFolder ("d4"),
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--plot", "d4" }), "d4: is a directory" },
    { "PlotInAMissingFolder", goodScriptAndEarlierOutput,
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--plot", "nodir/x.png" }),
      "nodir/x.png: cannot be written: no such folder 'nodir'" },
    { "OutputInAMissingFolder", goodScript,
      withPluginArguments ({ "perf.txt", "-o", "renders/today/out.wav" }),
      "renders/today/out.wav: cannot be written: no such folder 'renders/today'" },
    { "EmptyWav",
      [] (const auto& d)
      {
          // The script must be good here: otherwise its error could be the one reported, and the
          // input would not be tested.
          goodScript (d);
          // A proper header over two channels of zero samples, so the file is readable and its
          // emptiness is the sole fault.
          e2e::writeWav (d.file ("take.wav"), juce::AudioBuffer<float> (2, 0));
      },
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }), "take.wav: holds no audio" },
    // WAV headers that lie, refused before anything is allocated for them.
    { "WavLengthBeyondTheFile", goodScriptAndLyingInput ({ 2, 48000, 0xfffffff8, 16 }),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: could not be read to its end (its header claims 1073741822 samples, the file holds 4)" },
    { "WavCutShort",
      [] (const auto& d)
      {
          goodScript (d);
          // One channel of 4800 samples at four bytes each; the header written here keeps claiming
          // that number after the cut below.
          e2e::writeWav (d.file ("take.wav"), e2e::noise (1, 4800, 5));
          // Cuts the file after 82 bytes of header, 4000 whole samples of four bytes, and half of
          // another. The half sample does not count, so the message says 4000. The 82 depends on
          // the header that writeWav produces and must change with it.
          std::filesystem::resize_file (d.file ("take.wav").getFullPathName().toStdString(),
                                        82 + 4 * 4000 + 2);
      },
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: could not be read to its end (its header claims 4800 samples, the file holds 4000)" },
    { "WavLongerThanTheLimit",
      [] (const auto& d)
      {
          // 3600 s at 8 kHz, mono: as large as it claims, but sparse.
          goodScriptAndLyingInput ({ 1, 8000, 2 * 28800001, 0 }) (d);
          // Grows the file to the size its header claims: 44 bytes of header and 28800001 samples
          // of two bytes, one sample over the limit. Since the length is honest, the tool must
          // refuse it for its duration and not as cut short. The header has to be written first,
          // because resize_file works on an existing file.
          std::filesystem::resize_file (d.file ("take.wav").getFullPathName().toStdString(),
                                        44 + 2 * 28800001);
      },
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: lasts 3600.0 s; at most 28800000 samples (10 minutes at 48 kHz) are rendered" },
    { "WavWithoutChannels", goodScriptAndLyingInput ({ 0, 48000, 0, 0 }),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: has 0 channels; 1 or 2 are needed" },
    { "WavAtAnAbsurdRate", goodScriptAndLyingInput ({ 1, 0xffffffff, 8, 8 }),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: its sample rate 4294967295 is outside 8000 to 384000 Hz" },
    { "WavAtNoRate", goodScriptAndLyingInput ({ 1, 0, 8, 8 }),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: its sample rate 0 is outside 8000 to 384000 Hz" },
    { "MissingWav", goodScript, withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: no such file" },
    { "UnreadableWav",
      [] (const auto& d)
      {
          goodScript (d);
          // Begins with the right four letters but has no valid chunks behind them, so the tool
          // can't tell what it is and gives the general message.
          writeText (d, "take.wav", "RIFF, but not really");
      },
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: not a readable WAV file; WAV files of 8-, 16-, 24- or 32-bit PCM or of 32-bit float are "
      "read" },
    // What a file holds, where the reader can tell, beside what it reads.
    { "FlacInput",
      [] (const auto& d)
      {
          goodScript (d);
          // The message goes by the mark at the start of the file, not by its name, which still
          // ends in .wav.
          writeText (d, "take.wav", "fLaC\x00\x00\x00\x22 and so on");
      },
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: is a FLAC file; WAV files of 8-, 16-, 24- or 32-bit PCM or of 32-bit float are read" },
    { "AlawInput", goodScriptAndLyingInput ({ 1, 8000, 8, 8, 6, 8 }),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: is a WAV file of A-law; WAV files of 8-, 16-, 24- or 32-bit PCM or of 32-bit float are "
      "read" },
    { "AdpcmInput", goodScriptAndLyingInput ({ 2, 44100, 8, 8, 2, 4 }),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: is a WAV file of Microsoft ADPCM; WAV files of 8-, 16-, 24- or 32-bit PCM or of 32-bit "
      "float are "
      "read" },
    { "TwelveBitInput", goodScriptAndLyingInput ({ 1, 48000, 8, 8, 1, 12 }),
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: is a WAV file of 12-bit PCM; WAV files of 8-, 16-, 24- or 32-bit PCM or of 32-bit float are "
      "read" },
    { "ThreeChannelWav",
      [] (const auto& d)
      {
          goodScript (d);
          // The audio itself is good; three channels are one more than the tool accepts.
          e2e::writeWav (d.file ("take.wav"), e2e::noise (3, 100, 2));
      },
      withPluginArguments ({ "perf.txt", "-i", "take.wav", "-o", "out.wav" }),
      "take.wav: has 3 channels; 1 or 2 are needed" },
    { "MissingState", goodScript,
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--state-in", "song.state" }),
      "song.state: no such file" },
    { "EmptyState",
      [] (const auto& d)
      {
          goodScript (d);
          // Creates a file of no bytes, which must be told apart from the missing file of the row
          // before.
          writeText (d, "song.state", "");
      },
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--state-in", "song.state" }),
      "song.state: is empty, not a saved state" },
    { "StateWouldOverwriteTheScript", goodScript,
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--state-out", "perf.txt" }),
      "perf.txt: is the script; it is never overwritten" },
    { "StateWouldOverwriteTheOutput", goodScript,
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--state-out", "out.wav" }),
      "out.wav: is also the output or the plot" },
    { "OutputWouldOverwriteTheInput", goodScriptAndInput,
      withPluginArguments ({ "perf.txt", "-i", "in.wav", "-o", "./in.wav" }),
      "./in.wav: is the input; the input is never overwritten" },
    { "PlotWouldOverwriteTheInput", goodScriptAndInput,
      withPluginArguments ({ "perf.txt", "-i", "in.wav", "-o", "out.wav", "--plot", "in.wav" }),
      "in.wav: is the input; the input is never overwritten" },
    { "RateDiffersFromTheInput", goodScriptAndInput,
      withPluginArguments ({ "perf.txt", "-i", "in.wav", "-o", "out.wav", "--rate", "44100" }),
      "in.wav: its sample rate 48000 differs from --rate 44100" },
    { "PluginNotFound",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--plugin", "nowhere/Quillmoor.vst3" },
      "nowhere/Quillmoor.vst3: plug-in not found: no VST3 bundle at {HOME}/nowhere/Quillmoor.vst3 (name one "
      "with "
      "--plugin, or build and install Quillmoor with scripts/main.sh)" },
    // The default plug-in is the installed one, and the test's HOME has none.
    { "DefaultPluginNotInstalled",
      goodScript,
      { "perf.txt", "-o", "out.wav" },
      "{HOME}/.vst3/Quillmoor.vst3: plug-in not found: no VST3 bundle there (name one with --plugin, or "
      "build and "
      "install Quillmoor with scripts/main.sh)" },
    { "PluginDoesNotLoad",
      [] (const auto& d)
      {
          goodScript (d);
          // Creates the missing parents as well, giving the layout of a VST3 bundle on Linux. The
          // bundle is therefore found, and the run fails at loading it instead of at the search.
          d.file ("Broken.vst3/Contents/x86_64-linux").createDirectory();
          // The library carries the bundle's name, as the VST3 layout demands, but holds plain
          // text that the system's loader rejects.
          writeText (d, "Broken.vst3/Contents/x86_64-linux/Broken.so", "not a shared object");
      },
      { "perf.txt", "-o", "out.wav", "--plugin", "Broken.vst3" },
      "Broken.vst3: does not load as a VST3 plug-in",
      true },
    { "NotAnLv2Bundle",
      [] (const auto& d)
      {
          goodScript (d);
          // The name says LV2 but there is no manifest.ttl inside, so the ending alone must not be
          // enough to accept the folder.
          d.file ("Empty.lv2").createDirectory();
      },
      { "perf.txt", "-o", "out.wav", "--format", "lv2", "--plugin", "Empty.lv2" },
      "Empty.lv2: not an LV2 bundle (no plug-in in its manifest.ttl)" },
    // A bundle's kind shows in its name and contents, whatever --format asks for.
    { "FormatDisagreesWithTheBundle",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--format", "vst3", "--plugin",
        e2e::lv2Bundle().getFullPathName().toStdString() },
      "{LV2}: is an LV2 plug-in, not a VST3 one (--format vst3)" },
    { "FormatDisagreesWithTheVst3Bundle",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--format", "lv2", "--plugin",
        e2e::vst3Bundle().getFullPathName().toStdString() },
      "{VST3}: is a VST3 plug-in, not an LV2 one (--format lv2)" },
    { "UnknownLv2Uri",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--format", "lv2", "--plugin", "https://fenwater.example/plugins/none" },
      "https://fenwater.example/plugins/none: plug-in not found: no LV2 bundle in {HOME}/.lv2, /usr/lib/lv2, "
      "/usr/local/lib/lv2 declares it (name one with --plugin, or build and install Quillmoor with "
      "scripts/main.sh)" },
    { "MissingLv2Bundle",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--plugin", "nowhere/Quillmoor.lv2" },
      "nowhere/Quillmoor.lv2: plug-in not found: no LV2 bundle at {HOME}/nowhere/Quillmoor.lv2 (name one "
      "with "
      "--plugin, or build and install Quillmoor with scripts/main.sh)" },
    { "OutputWithAnotherExtension", goodScript, withPluginArguments ({ "perf.txt", "-o", "out.mp3" }),
      "out.mp3: not a .wav name: this output is written as a WAV file" },
    { "PlotWithAnotherExtension", goodScriptAndEarlierOutput,
      withPluginArguments ({ "perf.txt", "-o", "out.wav", "--plot", "out.jpg" }),
      "out.jpg: not a .png name: this output is written as a PNG file" },
    { "UnknownOption",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--speed", "2" },
      "unknown option --speed (see --help)" },
    { "UnknownShortOptionAtTheEnd",
      goodScript,
      { "perf.txt", "-o", "out.wav", "-x" },
      "unknown option -x (see --help)" },
    { "OptionWithoutItsValue", goodScript, { "perf.txt", "-o" }, "option -o needs a value" },
    { "NoOutput", goodScript, { "perf.txt" }, "no output given: -o FILE.wav" },
    { "BadBlockSize",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--block", "0" },
      "--block takes a size from 1 to 65536, not '0'" },
    { "TempoOfZero",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--tempo", "0" },
      "--tempo takes quarter notes a minute from 1 to 999, not '0'" },
    { "TempoNotANumber",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--tempo", "1e2" },
      "--tempo takes quarter notes a minute from 1 to 999, not '1e2'" },
    { "MeterWithoutTempo",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--meter", "6/8" },
      "--meter needs --tempo" },
    { "MeterOfNoNoteValue",
      goodScript,
      { "perf.txt", "-o", "out.wav", "--tempo", "120", "--meter", "4/3" },
      "--meter takes a time signature like 4/4 or 6/8 (1 to 32 beats of 1, 2, 4, 8, 16 or 32), not '4/3'" },
    { "UnknownQuantize", [] (const auto& d) { writeText (d, "perf.txt", "0 set quantize Half\n"); },
      withPluginArguments ({ "perf.txt", "-o", "out.wav" }),
      "perf.txt:1: unknown quantize 'Half' (one of Off, Beat, Bar)" },
};

// The table is copied into the test parameters and each test takes its row's name, so a single bad
// input can be run by filter.
INSTANTIATE_TEST_SUITE_P (Tool, ToolErrors, testing::ValuesIn (badRuns),
                          [] (const auto& testInfo) { return std::string (testInfo.param.name); });

// The table's rows compare the folder as a whole; this test spells the promise out for an output
// that exists and a plot that doesn't. The first must stay as it was and the second must not
// appear.
TEST (Tool, AFailedRunKeepsAnEarlierOutputAsItWas)
{
    const ScratchDirectory directory;
    // The fault sits on the last line, after two good ones, so a tool that began writing before it
    // had read the whole script would be caught.
    writeText (directory, "perf.txt", "0 tap record\n1 tap retrig\n2 tap reord\n");
    writeText (directory, "out.wav", "an earlier render");

    // Passing a StringArray picks the overload in e2e, which is found through the type of the
    // directory argument; the one in this file takes a vector.
    const auto run =
        runTool (toStringArray (withPluginArguments ({ "perf.txt", "-o", "out.wav", "--plot", "out.png" })),
                 directory);

    EXPECT_EQ (run.exitCode, 2);
    // Just the start is compared, as the list of operations that follows is checked in full by a
    // row of the table.
    EXPECT_TRUE (run.output.startsWith ("quillmoor-render: perf.txt:3: unknown operation 'reord'"))
        << run.output;
    EXPECT_EQ (directory.file ("out.wav").loadFileAsString(), "an earlier render");
    // The complete list of names, so a leftover out.png or a temporary file would fail here.
    EXPECT_EQ (directory.fileNames(), (juce::StringArray{ "out.wav", "perf.txt" }));
}

} // namespace
