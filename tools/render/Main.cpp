// quillmoor-render: plays a scripted performance through the built plug-in and writes the result.

#include "AudioFiles.h"
#include "Host.h"
#include "LoopLength.h"
#include "OutputFile.h"
#include "Plot.h"
#include "Render.h"
#include "StateFiles.h"

#include <juce_events/juce_events.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <tuple>
#include <unistd.h>

namespace
{
// The exit status of each failure that goes through fail(), from a mistyped option to an output
// that can't be written. A run stopped by a signal ends with 128 plus the signal's number instead.
constexpr int badInput = 2;

// The first part of usage(). The defaults and limits told here are plain text: they repeat the
// starting values and checks in run(), and nothing ties the two together, so a change there needs
// one here.
const char* const options =
    "usage: quillmoor-render [options] SCRIPT\n"
    "  -o, --output FILE.wav   where the rendered audio goes (32-bit float WAV; required)\n"
    "  -i, --input FILE.wav    the audio to play in (mono or stereo; default: a generated phrase)\n"
    "      --signal pluck|sine the generated input (default pluck)\n"
    "      --channels 1|2      channels of the generated input (default 2)\n"
    "      --rate HZ           sample rate of the generated input (default 48000)\n"
    "      --block N           block size (default 512)\n"
    "      --tempo BPM         play a song from the first sample at BPM quarter notes a minute,\n"
    "                          through the plug-in's play head (default: no play head)\n"
    "      --meter N/D         the song's time signature (default 4/4; needs --tempo)\n"
    "      --format vst3|lv2|clap  plug-in format (default: told by --plugin, else vst3)\n"
    "      --plugin PATH|URI   the plug-in (default the installed ~/.vst3/Quillmoor.vst3, its LV2 URI,\n"
    "                          or ~/.clap/Quillmoor.clap)\n"
    "      --plot FILE.png     also draw input, output and events\n"
    "      --state-in FILE     restore this saved state (from --state-out) before the performance\n"
    "      --state-out FILE    save the plug-in's state after the performance\n"
    "      --quiet             no progress bar and no summary\n"
    "      --version           print the version\n"
    "An output that is a character device or a FIFO (-o /dev/null) is written straight into.\n";

// The script's syntax in brief, with the names from the parameter table.
std::string usage()
{
    // One pass over the parameter table sorts it in two: operations go into the OP list for press,
    // release and tap, and the rest become lines under "set". A parameter added to the table thus
    // shows up in the help by itself.
    juce::StringArray operations, settings;

    for (const auto& parameter : quillmoor::parameterTable)
    {
        if (parameter.kind == quillmoor::ParameterKind::operation)
        {
            operations.add (parameter.id);
            continue;
        }

        auto setting = juce::String (parameter.id) + " (\"" + parameter.name + "\"): ";

        if (parameter.kind == quillmoor::ParameterKind::gain)
            setting += "0 to 1";
        else
            setting +=
                juce::StringArray (parameter.choices.begin(), static_cast<int> (parameter.choices.size()))
                    .joinIntoString (", ");

        settings.add ("      " + setting);
    }

    return std::string (options) +
           "\nSCRIPT: one event a line, TIME ACTION [ARGS]; '#' starts a comment; \"double quotes\"\n"
           "keep a word with blanks whole. TIME (and a tap's LENGTH) is in seconds, 1.5 or 1.5sec,\n"
           "or in samples, 72000smp, and never goes backwards.\n"
           "  press OP | release OP | tap OP [LENGTH]     (a tap lasts 0.01 s unless told)\n"
           "      OP: " +
           operations.joinIntoString (", ").toStdString() +
           "\n"
           "  set NAME VALUE     NAME: the ID or the name hosts show; VALUE:\n" +
           settings.joinIntoString ("\n").toStdString() +
           "\n"
           "  note-on N [VELOCITY] [ch C] | note-off N [ch C] | cc N VALUE [ch C]\n"
           "  tempo BPM          the --tempo song goes on at BPM quarter notes a minute\n"
           "  locate BAR[.BEAT]  the --tempo song's transport jumps there (from 1.1)\n"
           "  end                the render stops here\n"
           "The whole description: docs/render.md (installed in /usr/share/doc/quillmoor/docs).\n";
}

// "a VST3", "an LV2", "a CLAP".
juce::String withArticle (const juce::String& format)
{
    return (format == "lv2" ? "an " : "a ") + format.toUpperCase();
}

// Prints one line to stderr and hands back the exit status, so that a caller can stop with "return
// fail (...)". The first argument is the file, script line or plug-in at fault, as in
// "quillmoor-render: out.wav: is a directory"; when it is empty, the message follows the program's
// name directly.
int fail (const juce::String& where, const juce::String& message)
{
    std::cerr << "quillmoor-render: " << (where.isNotEmpty() ? where + ": " : juce::String()) << message
              << std::endl;
    return badInput;
}

// Compares the paths first, then asks the file system, which also sees through symbolic and hard
// links. The overload with an error code doesn't throw: if the files can't be compared, say
// because neither exists yet, it gives false and only equal paths count.
bool sameFile (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return a == b || std::filesystem::equivalent (a.getFullPathName().toStdString(),
                                                  b.getFullPathName().toStdString(), error);
}

// Two outputs may share a character device: -o /dev/null --plot /dev/null discards both.
bool sameOutput (const juce::File& a, const juce::File& b)
{
    std::error_code error;
    return sameFile (a, b) && !std::filesystem::is_character_file (a.getFullPathName().toStdString(), error);
}

class ProgressBar
{
public:
    explicit ProgressBar (bool show) : visible (show) {}

    void update (double fraction)
    {
        // Cut down to whole cells: 0.5 gives 20 of the 40, and so does 0.51 (20.4), so that call
        // draws nothing. The fraction must lie between 0 and 1, as both strings below take their
        // lengths from it and a negative count would turn into a huge one.
        const auto filled = static_cast<int> (fraction * width);

        if (!visible || filled == drawn)
            return;

        drawn = filled;
        std::cerr << "\rrendering [" << std::string (static_cast<size_t> (filled), '#')
                  << std::string (static_cast<size_t> (width - filled), ' ') << "] "
                  << static_cast<int> (fraction * 100.0) << "%" << std::flush;
    }

    void finish()
    {
        // The longest line, at 100%, takes 57 columns, so 60 blanks cover it. Nothing is blanked
        // when no bar was drawn.
        if (visible && drawn >= 0)
            std::cerr << "\r" << std::string (width + 20, ' ') << "\r" << std::flush;
    }

private:
    static constexpr int width = 40;
    bool visible;
    // -1 matches no cell count, so that the first update draws even an empty bar.
    int drawn = -1;
};

// Takes plain decimals from 1 to 999, such as "120" or "98.5". The text is checked by hand because
// getDoubleValue reads as far as it can and doesn't report leftovers: "120x" would pass as 120.
std::optional<double> parseTempo (const juce::String& text)
{
    // The first and last point are at the same place when there is one, and both searches give -1
    // when there is none; "1.2.3" has them at 1 and 3 and is refused.
    if (text.isEmpty() || !text.containsOnly ("0123456789.") ||
        text.indexOfChar ('.') != text.lastIndexOfChar ('.') || text.startsWithChar ('.') ||
        text.endsWithChar ('.') || text.length() > 12)
        return std::nullopt;

    const auto value = text.getDoubleValue();
    return value >= 1.0 && value <= 999.0 ? std::optional<double> (value) : std::nullopt;
}

// Splits at the first slash, so "6/8" becomes 6 and 8. In "4/4/4" the second part is "4/4", whose
// slash fails the digits check.
std::optional<std::pair<int, int>> parseMeter (const juce::String& text)
{
    const auto numerator = text.upToFirstOccurrenceOf ("/", false, false);
    const auto denominator = text.fromFirstOccurrenceOf ("/", false, false);

    if (!text.containsChar ('/') || numerator.isEmpty() || denominator.isEmpty() ||
        !numerator.containsOnly ("0123456789") || !denominator.containsOnly ("0123456789") ||
        numerator.length() > 2 || denominator.length() > 2)
        return std::nullopt;

    const auto n = numerator.getIntValue();
    const auto d = denominator.getIntValue();

    if (n < 1 || n > 32 || (d != 1 && d != 2 && d != 4 && d != 8 && d != 16 && d != 32))
        return std::nullopt;

    return std::pair{ n, d };
}

// At most nine digits, so the largest value, 999999999, fits in an int. Signs, blanks and points
// are refused, and zero is too: "0" passes the digits check and fails at the end.
std::optional<int> parsePositive (const juce::String& text)
{
    if (text.isEmpty() || !text.containsOnly ("0123456789") || text.length() > 9)
        return std::nullopt;

    const auto value = text.getIntValue();
    return value > 0 ? std::optional<int> (value) : std::nullopt;
}

// What a good run wrote, how long it is, and how long a loop the plug-in closed.
juce::String summary (const juce::String& outputPath, const juce::AudioBuffer<float>& output,
                      double sampleRate, const juce::StringArray& alsoWritten,
                      std::optional<quillmoor::render::LoopLength> loop)
{
    const auto seconds = [] (double length) { return juce::String (length, 3) + " s"; };
    juce::StringArray written{ outputPath + " (" + seconds (output.getNumSamples() / sampleRate) + ", " +
                               (output.getNumChannels() == 1 ? "mono" : "stereo") + ", " +
                               juce::String (static_cast<int> (sampleRate)) + " Hz)" };

    for (const auto& path : alsoWritten)
        if (path.isNotEmpty())
            written.add (path);

    auto text = "wrote " + written.joinIntoString (", ");

    // The loop carries a sample rate of its own, and its length in seconds comes from that, not
    // from the render's: 96000 samples at 48000 Hz read "2.000 s (96000 samples)".
    if (loop)
        text += "; the loop is " + seconds (static_cast<double> (loop->samples) / loop->sampleRate) + " (" +
                juce::String (loop->samples) + " samples)";

    return text;
}

// This list and the branches in run() must name the same options. One missing here is reported as
// unknown before its branch is reached; one without a branch swallows its value and does nothing.
constexpr const char* optionsWithValues[] = {
    "-o",         "--output", "-i",      "--input", "--plot",  "--plugin",   "--format",   "--signal",
    "--channels", "--rate",   "--block", "--tempo", "--meter", "--state-in", "--state-out"
};

bool takesAValue (const juce::String& option)
{
    return std::any_of (std::begin (optionsWithValues), std::end (optionsWithValues),
                        [&] (const char* name) { return option == name; });
}

// A script or input named by the user: the reason it can't be read, or nothing.
std::optional<juce::String> unreadable (const juce::File& file)
{
    // Comes first, since existsAsFile() is false for a directory too and the user would read "no
    // such file".
    if (file.isDirectory())
        return juce::String ("is a directory");

    if (!file.existsAsFile())
        return juce::String ("no such file");

    return std::nullopt;
}

// The whole run in order: read the options, check what can be checked from names and input files,
// create the outputs, load the plug-in and play, write, then rename. Each failure returns at once,
// and the outputs' destructors clear away whatever temporaries exist by then. The cheap checks
// stand before loading and rendering so that a mistake shows before the long work.
int run (const juce::StringArray& arguments)
{
    juce::String scriptPath, outputPath, inputPath, plotPath, plugin, format, stateInPath, stateOutPath;
    juce::String signal = "pluck";
    int channels = 2, blockSize = 512;
    double sampleRate = 48000.0;
    bool rateGiven = false, quiet = false;
    std::optional<double> tempo;
    std::optional<std::pair<int, int>> meter;

    for (int i = 0; i < arguments.size(); ++i)
    {
        const auto& argument = arguments[i];

        // Help and version end the run as soon as they are reached, so that they need no script or
        // output; a bad option further left has already failed.
        if (argument == "-h" || argument == "--help")
        {
            std::cout << usage();
            return 0;
        }

        if (argument == "--version")
        {
            std::cout << "quillmoor-render " << QUILLMOOR_VERSION << std::endl;
            return 0;
        }

        if (argument == "--quiet")
        {
            quiet = true;
            continue;
        }

        if (!argument.startsWith ("-") || argument == "-")
        {
            if (scriptPath.isNotEmpty())
                return fail ({}, "more than one script given ('" + scriptPath + "' and '" + argument + "')");
            scriptPath = argument;
            continue;
        }

        if (!takesAValue (argument))
            return fail ({}, "unknown option " + argument + " (see --help)");

        if (i + 1 >= arguments.size())
            return fail ({}, "option " + argument + " needs a value");

        // The next argument is the value whatever it looks like, so "-o --quiet" names a file
        // "--quiet". The step of i keeps the loop from reading it again as an argument.
        const auto given = arguments[++i];

        if (argument == "-o" || argument == "--output")
            outputPath = given;
        else if (argument == "-i" || argument == "--input")
            inputPath = given;
        else if (argument == "--plot")
            plotPath = given;
        else if (argument == "--plugin")
            plugin = given;
        else if (argument == "--state-in")
            stateInPath = given;
        else if (argument == "--state-out")
            stateOutPath = given;
        else if (argument == "--format")
        {
            if (given != "vst3" && given != "lv2" && given != "clap")
                return fail ({}, "unknown format '" + given + "' (vst3, lv2 or clap)");
            format = given;
        }
        else if (argument == "--signal")
        {
            if (given != "pluck" && given != "sine")
                return fail ({}, "unknown signal '" + given + "' (pluck or sine)");
            signal = given;
        }
        else if (argument == "--channels")
        {
            if (given != "1" && given != "2")
                return fail ({}, "--channels takes 1 or 2, not '" + given + "'");
            channels = given.getIntValue();
        }
        else if (argument == "--rate")
        {
            const auto rate = parsePositive (given);
            if (!rate || *rate < static_cast<int> (quillmoor::render::lowestRate) ||
                *rate > static_cast<int> (quillmoor::render::highestRate))
                return fail ({}, "--rate takes a sample rate from 8000 to 384000, not '" + given + "'");
            sampleRate = *rate;
            // Remembers that the rate was asked for: only then does an input with another rate
            // fail. Without --rate the input's own rate replaces the default.
            rateGiven = true;
        }
        else if (argument == "--block")
        {
            const auto block = parsePositive (given);
            if (!block || *block > 65536)
                return fail ({}, "--block takes a size from 1 to 65536, not '" + given + "'");
            blockSize = *block;
        }
        else if (argument == "--tempo")
        {
            tempo = parseTempo (given);
            if (!tempo)
                return fail ({}, "--tempo takes quarter notes a minute from 1 to 999, not '" + given + "'");
        }
        else if (argument == "--meter")
        {
            meter = parseMeter (given);
            if (!meter)
                return fail ({},
                             "--meter takes a time signature like 4/4 or 6/8 (1 to 32 beats of 1, 2, 4, 8, "
                             "16 or 32), not '" +
                                 given + "'");
        }
    }

    // Checked after the loop, so that --meter may stand before --tempo on the command line.
    if (meter && !tempo)
        return fail ({}, "--meter needs --tempo");

    if (scriptPath.isEmpty())
        return fail ({}, "no script given (see --help)");

    if (outputPath.isEmpty())
        return fail ({}, "no output given: -o FILE.wav");

    // A bundle's kind shows in its name and contents; --format must agree with it.
    if (plugin.isNotEmpty())
    {
        // formatOfPlugin gives an empty string when it can't tell. Then a given --format stands as
        // it is, and without one the plug-in is taken for a VST3.
        const auto kind = quillmoor::render::formatOfPlugin (plugin);

        if (format.isEmpty())
            format = kind.isNotEmpty() ? kind : juce::String ("vst3");
        else if (kind.isNotEmpty() && kind != format)
            return fail (plugin, "is " + withArticle (kind) + " plug-in, not " + withArticle (format) +
                                     " one (--format " + format + ")");
    }
    else if (format.isEmpty())
    {
        format = "vst3";
    }

    // Relative paths count from the working directory; absolute ones are kept. An option not given
    // becomes an empty juce::File, the sign used below for "not asked for", because getChildFile
    // with an empty name would give the working directory itself.
    const auto cwd = juce::File::getCurrentWorkingDirectory();
    const auto scriptFile = cwd.getChildFile (scriptPath);
    const auto outputFile = cwd.getChildFile (outputPath);
    const auto plotFile = plotPath.isNotEmpty() ? cwd.getChildFile (plotPath) : juce::File();
    const auto stateInFile = stateInPath.isNotEmpty() ? cwd.getChildFile (stateInPath) : juce::File();
    const auto stateOutFile = stateOutPath.isNotEmpty() ? cwd.getChildFile (stateOutPath) : juce::File();

    // What the run writes, as named on the command line; an empty file is not written.
    const std::pair<juce::String, juce::File> written[] = { { outputPath, outputFile },
                                                            { plotPath, plotFile },
                                                            { stateOutPath, stateOutFile } };

    if (const auto reason = unreadable (scriptFile))
        return fail (scriptPath, *reason);

    juce::String text;

    if (juce::FileInputStream stream (scriptFile); stream.openedOk())
        text = stream.readEntireStreamAsString();
    else
        return fail (scriptPath, "cannot be read");

    // The input is read before the script is parsed because its sample rate becomes the run's, and
    // parseScript and the length check both work with that rate.
    std::optional<quillmoor::render::LoadedAudio> input;

    if (inputPath.isNotEmpty())
    {
        const auto inputFile = cwd.getChildFile (inputPath);
        juce::String error;
        input = quillmoor::render::readWav (inputFile, error);

        if (!input)
            return fail (inputPath, error);

        if (rateGiven && input->sampleRate != sampleRate)
            return fail (inputPath, "its sample rate " + juce::String (input->sampleRate) +
                                        " differs from --rate " + juce::String (sampleRate));

        sampleRate = input->sampleRate;

        // A commit would put the new file in the input's place, so each output is compared with
        // it, through links as well.
        for (const auto& [path, file] : written)
            if (file != juce::File() && sameFile (file, inputFile))
                return fail (path, "is the input; the input is never overwritten");
    }

    for (const auto& [path, file] : written)
        if (file != juce::File() && sameFile (file, scriptFile))
            return fail (path, "is the script; it is never overwritten");

    // Two outputs with one target would each be renamed to it, and the later would replace the
    // earlier. The next check does the same for the state.
    if (plotFile != juce::File() && sameOutput (plotFile, outputFile))
        return fail (plotPath, "is also the output");

    if (stateOutFile != juce::File() && ((plotFile != juce::File() && sameOutput (stateOutFile, plotFile)) ||
                                         sameOutput (stateOutFile, outputFile)))
        return fail (stateOutPath, "is also the output or the plot");

    juce::MemoryBlock stateIn;

    // Only read and checked here; the plug-in gets it once it is loaded. A state whose format
    // can't be told passes, as formatOfState gives an empty string for it.
    if (stateInFile != juce::File())
    {
        if (juce::String error; !quillmoor::render::readState (stateInFile, stateIn, error))
            return fail (stateInPath, error);

        // Each format's host keeps the state in a form of its own.
        if (const auto saved = quillmoor::render::formatOfState (stateIn);
            saved.isNotEmpty() && saved != format)
            return fail (stateInPath, "was saved through " + withArticle (saved) +
                                          ", and a state restores only "
                                          "into the format that saved it (--format " +
                                          saved + ")");
    }

    auto parsed = quillmoor::render::parseScript (text, sampleRate);

    // parseScript gives either a script or an error with its line, which is told in the
    // "file:line: message" form, starting for example with "take.txt:12:".
    if (const auto* error = std::get_if<quillmoor::render::ScriptError> (&parsed))
        return fail (scriptPath + ":" + juce::String (error->line), error->message);

    const auto& script = std::get<quillmoor::render::Script> (parsed);
    const auto length = quillmoor::render::performanceLength (
        script, input ? input->samples.getNumSamples() : 0, input.has_value(), sampleRate);

    if (length > quillmoor::render::maximumLength)
        return fail (scriptPath, "the performance lasts " +
                                     juce::String (static_cast<double> (length) / sampleRate, 1) +
                                     " s; at most " + juce::String (quillmoor::render::maximumLength) +
                                     " samples (10 minutes at 48 kHz) are rendered");

    // Both outputs are made under temporary names before anything is rendered, so that a folder
    // that can't take them fails at once, and renamed into place only once both are complete.
    quillmoor::render::OutputFile wavOutput (outputFile);
    // Empty when not asked for. Like wavOutput, they own their temporary files, so each early
    // return from here on removes what hasn't been committed.
    std::optional<quillmoor::render::OutputFile> plotOutput, stateOutput;

    if (plotFile != juce::File())
        plotOutput.emplace (plotFile);

    if (stateOutFile != juce::File())
        stateOutput.emplace (stateOutFile);

    // An output not asked for comes as a null pointer and is passed over. The state's extension is
    // empty, which lets its name end in anything, while the other two must be .wav and .png names
    // unless they lead to a device or a FIFO.
    for (const auto& [path, output, extension] :
         { std::tuple{ outputPath, &wavOutput, "wav" },
           std::tuple{ plotPath, plotOutput ? &*plotOutput : nullptr, "png" },
           std::tuple{ stateOutPath, stateOutput ? &*stateOutput : nullptr, "" } })
        if (juce::String error; output != nullptr && !output->create (path, extension, error))
            return fail (path, error);

    const auto audio =
        input ? input->samples : quillmoor::render::generateSignal (signal, channels, length, sampleRate);

    if (plugin.isEmpty())
        plugin = quillmoor::render::defaultPluginLocation (format);

    juce::String loadError;
    auto loaded = quillmoor::render::loadPlugin (format, plugin, sampleRate, blockSize, loadError);

    if (loaded.instance == nullptr)
        return fail (plugin, loadError);

    // As a host reopening a project: the state goes in before the plug-in is prepared.
    if (!stateIn.isEmpty())
        loaded.instance->setStateInformation (stateIn.getData(), static_cast<int> (stateIn.getSize()));

    std::optional<quillmoor::render::Song> song;

    if (tempo)
        song = quillmoor::render::Song{ *tempo, meter ? meter->first : 4, meter ? meter->second : 4 };

    // The bar redraws its line with carriage returns, which makes sense on a terminal only; in a
    // log or a pipe they would pile up.
    ProgressBar bar (!quiet && isatty (STDERR_FILENO) != 0);
    auto result = quillmoor::render::renderPerformance (*loaded.instance, script, audio, length,
                                                        { sampleRate, blockSize, song },
                                                        [&bar] (double fraction) { bar.update (fraction); });
    // Comes before the checks below, so that an error message starts on a blanked line.
    bar.finish();

    if (result.error)
        return fail (scriptPath + ":" + juce::String (result.error->line), result.error->message);

    if (result.failure.isNotEmpty())
        return fail (plugin, result.failure);

    juce::String writeError;

    // The state, for --state-out and for the loop's length in the summary.
    juce::MemoryBlock state;

    // Asked for after the performance, so that it holds what the playing changed. With --quiet and
    // no --state-out it is left empty, and nothing reads it then.
    if (stateOutput || !quiet)
        loaded.instance->getStateInformation (state);

    if (stateOutput)
    {
        // The three writes go into the temporary files, so a failure in one of them leaves earlier
        // files of those names as they were. A device or a FIFO has no temporary and gets its
        // bytes now.
        if (!stateOutput->write ([&state] (std::ostream& out)
                                 { return quillmoor::render::writeState (out, state); },
                                 writeError))
            return fail (stateOutPath, writeError);
    }

    if (!wavOutput.write ([&] (std::ostream& out)
                          { return quillmoor::render::writeWav (out, result.output, sampleRate); },
                          writeError))
        return fail (outputPath, writeError);

    if (plotOutput)
    {
        const auto title = "Quillmoor (" + format.toUpperCase() + "): " + scriptFile.getFileName() + ", " +
                           juce::String (static_cast<double> (length) / sampleRate, 2) + " s at " +
                           juce::String (static_cast<int> (sampleRate)) + " Hz";
        // Bar lines for a steady song only: one that changes tempo or jumps has no one bar length.
        const auto songMoves = std::any_of (script.events.begin(), script.events.end(),
                                            [] (const quillmoor::render::Event& e) {
                                                return e.action == quillmoor::render::Action::tempo ||
                                                       e.action == quillmoor::render::Action::locate;
                                            });
        const auto image = quillmoor::render::drawPlot (
            audio, result.output, script, sampleRate, title,
            song && !songMoves ? std::optional<double> (song->barInSamples (sampleRate)) : std::nullopt);

        if (!plotOutput->write ([&image] (std::ostream& out)
                                { return quillmoor::render::writePng (out, image); },
                                writeError))
            return fail (plotPath, writeError);
    }

    // Each commit renames one file, and the first starts only when the outputs are written. Three
    // renames are three steps: if the plot's fails, the WAV is already in place and stays.
    if (!wavOutput.commit (writeError))
        return fail (outputPath, writeError);

    if (plotOutput && !plotOutput->commit (writeError))
        return fail (plotPath, writeError);

    if (stateOutput && !stateOutput->commit (writeError))
        return fail (stateOutPath, writeError);

    if (!quiet)
        std::cerr << "quillmoor-render: "
                  << summary (outputPath, result.output, sampleRate, { plotPath, stateOutPath },
                              quillmoor::render::loopLengthIn (state))
                  << std::endl;

    return 0;
}
} // namespace

int main (int argc, char** argv)
{
    juce::StringArray arguments;

    for (int i = 1; i < argc; ++i)
        arguments.add (juce::String::fromUTF8 (argv[i]));

    // Before JUCE or the plug-in start any thread.
    quillmoor::render::OutputFile::removeTemporariesOnSignals();
    // Lives until run() has returned, so the plug-in instance held there is gone before JUCE shuts
    // down.
    const juce::ScopedJuceInitialiser_GUI juce;
    return run (arguments);
}
