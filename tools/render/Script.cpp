/*
 * Turns a script's text into events in order of their sample, or into the first error found with
 * its line. Each line is split into words, then a parser that remembers the previous time and
 * whether 'end' was seen checks them and appends events. Only then are the events sorted, since a
 * tap stores its release ahead of lines that may come earlier in time. The check against 'end' and
 * the search for presses the plug-in would miss come last, because both rely on that order.
 */
#include "Script.h"

#include "Operations.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace quillmoor::render
{

namespace
{
// A footswitch tap: long enough for any host to see both edges in separate blocks.
constexpr double defaultTapSeconds = 0.01;

// overflowed is set for a number too large for a double.
std::optional<double> parseReal (const juce::String& token, bool* overflowed = nullptr)
{
    // strtod converts nothing in an empty text but leaves end at the text's end, so without this
    // check it would pass as 0.
    if (token.isEmpty())
        return std::nullopt;

    const auto text = token.toStdString();
    // strtod accepts "inf", "nan" and hex; a script number is plain decimal.
    if (text.find_first_not_of ("0123456789.-+eE") != std::string::npos)
        return std::nullopt;

    char* end = nullptr;
    // strtod sets errno on an error but does not clear it, so an older value would look like a
    // failure here.
    errno = 0;
    const auto value = std::strtod (text.c_str(), &end);

    // Texts such as "1.5.2" or "1-2" hold only allowed characters, but strtod stops partway
    // through them.
    if (end != text.c_str() + text.size())
        return std::nullopt;

    // ERANGE can also mean a number too small for a double; the value tells the two apart. "1e999"
    // sets the flag, "1e-999" does not.
    if (errno == ERANGE && std::abs (value) == HUGE_VAL && overflowed != nullptr)
        *overflowed = true;

    if (errno != 0 || !std::isfinite (value))
        return std::nullopt;

    return value;
}

// Digits only, so the result is not negative and callers check just the upper bound where 0 is
// allowed. Fifteen digits fit easily in 64 bits and are exact as a double.
std::optional<juce::int64> parseInteger (const juce::String& token)
{
    if (token.isEmpty() || !token.containsOnly ("0123456789") || token.length() > 15)
        return std::nullopt;

    return token.getLargeIntValue();
}

// A time that is too large is a result of its own, not a malformed one, so that the caller can say
// which limit it passed.
struct Time
{
    juce::int64 sample = 0;
    bool tooLarge = false;  // past the longest performance; sample is then meaningless
    bool inSamples = false; // written in samples ("72000smp")
};

// Both units are three characters long, which parseTime relies on when it drops the last three.
constexpr const char* samplesUnit = "smp";
constexpr const char* secondsUnit = "sec";

// Seconds are plain ("1.5") or marked "1.5sec"; samples are marked "72000smp". Returns nothing
// for a malformed or negative time.
std::optional<Time> parseTime (const juce::String& token, double sampleRate)
{
    if (token.endsWith (samplesUnit))
    {
        const auto digits = token.dropLastCharacters (3);

        // parseInteger refuses more than 15 digits, which would be reported as malformed; caught
        // first, such a count is reported as too large.
        if (digits.isNotEmpty() && digits.containsOnly ("0123456789") && digits.length() > 15)
            return Time{ 0, true, true };

        const auto samples = parseInteger (digits);

        if (!samples)
            return std::nullopt;

        return Time{ *samples, *samples > maximumLength, true };
    }

    const auto number = token.endsWith (secondsUnit) ? token.dropLastCharacters (3) : token;
    auto overflowed = false;
    const auto seconds = parseReal (number, &overflowed);

    // parseReal gives no value on an overflow, so this comes before the test for one. A negative
    // overflow goes on to be refused as malformed.
    if (overflowed && !number.startsWithChar ('-'))
        return Time{ 0, true, false };

    if (!seconds || *seconds < 0.0)
        return std::nullopt;

    // Compared as doubles before rounding, so that llround is not given a value beyond 64 bits.
    if (*seconds * sampleRate > static_cast<double> (maximumLength))
        return Time{ 0, true, false };

    // Rounded to the nearest sample: at 48000 Hz, 1.5 gives 72000 and 0.0001, which is 4.8
    // samples, gives 5.
    return Time{ static_cast<juce::int64> (std::llround (*seconds * sampleRate)), false, false };
}

// A number with a bare 's' after it, which could mean either unit.
bool hasBareS (const juce::String& token)
{
    // True for "1.5s", but not for a word that merely ends in 's'. Callers ask this before
    // parseTime, which would call the same token just malformed.
    return token.length() > 1 && token.endsWithChar ('s') && !token.endsWith (samplesUnit) &&
           parseReal (token.dropLastCharacters (1)).has_value();
}

juce::String bareSMessage (const juce::String& what, const juce::String& token)
{
    const auto number = token.dropLastCharacters (1);
    return what + " '" + token + "' has a bare 's': write " + number + "sec (or " + number +
           ") for seconds, or " + number + "smp for samples";
}

juce::String pastTheLongest (const juce::String& what, const juce::String& token)
{
    // The 10 minutes are written out by hand, so this text has to change together with
    // maximumLength.
    return what + " '" + token + "' is past the longest performance (" + juce::String (maximumLength) +
           " samples, 10 minutes at 48 kHz)";
}

// A time in the unit the script used for another: seconds with at most six decimals, or samples.
juce::String timeText (juce::int64 sample, double sampleRate, bool inSamples)
{
    if (inSamples)
        return juce::String (sample) + samplesUnit;

    auto text = juce::String (static_cast<double> (sample) / sampleRate, 6);

    // Zeros go first and the point after them: "10.000000" becomes "10." and then "10". Trimming
    // both at once would leave "1", and so would trimming zeros from a text without a point.
    if (text.containsChar ('.'))
        text = text.trimCharactersAtEnd ("0").trimCharactersAtEnd (".");

    return text;
}

// By its ID or by the name hosts show ("triggerMode" or "Push Mode"), in any case.
int findParameter (const juce::String& name, ParameterKind kind)
{
    // kind only separates operations from the rest: any other kind, such as gain, searches all
    // parameters that are not operations. The result is an index into parameterTable, or -1.
    const auto& table = parameterTable;

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto matchesKind = kind == ParameterKind::operation ? table[i].kind == ParameterKind::operation
                                                                  : table[i].kind != ParameterKind::operation;

        if (matchesKind && (name.equalsIgnoreCase (table[i].id) || name.equalsIgnoreCase (table[i].name)))
            return static_cast<int> (i);
    }

    return -1;
}

// The IDs of the operations, or else of the other parameters, as a list.
juce::String parameterList (bool operations)
{
    juce::StringArray names;

    for (const auto& info : parameterTable)
        if ((info.kind == ParameterKind::operation) == operations)
            names.add (info.id);

    return names.joinIntoString (", ");
}

// Holds what must last from line to line. parseLine is called once for each line that has words,
// in the script's order, and the caller stops at the first error, so a half-handled line does not
// matter.
struct LineParser
{
    double sampleRate;
    Script script;
    // The time of the latest line, not of the latest event: a tap's release may lie beyond it
    // without holding back the next line.
    juce::int64 lastTime = 0;
    bool ended = false;

    // Checks what all lines share, then branches on the action. Returns nothing on success, with
    // the line's events added to script.
    std::optional<ScriptError> parseLine (int lineNumber, const juce::StringArray& tokens)
    {
        const auto fail = [lineNumber] (const juce::String& message) {
            return ScriptError{ lineNumber, message };
        };

        // Comments and blank lines may still follow, as they give no words and do not get here.
        if (ended)
            return fail ("nothing may follow 'end'");

        if (tokens.size() < 2)
            return fail ("expected 'TIME ACTION [ARGS]'");

        if (hasBareS (tokens[0]))
            return fail (bareSMessage ("time", tokens[0]));

        const auto parsedTime = parseTime (tokens[0], sampleRate);

        if (!parsedTime)
            return fail ("malformed time '" + tokens[0] +
                         "' (seconds like 1.5 or 1.5sec, or samples like 72000smp)");

        if (parsedTime->tooLarge)
            return fail (pastTheLongest ("time", tokens[0]));

        const auto time = std::optional<juce::int64> (parsedTime->sample);

        // Equal times are allowed, so several actions can share a sample. The message gives the
        // previous time in this line's unit, so the two can be compared.
        if (*time < lastTime)
            return fail ("time " + tokens[0] + " goes backwards (the previous event is at " +
                         timeText (lastTime, sampleRate, parsedTime->inSamples) + ")");

        lastTime = *time;

        const auto& action = tokens[1];
        const auto argumentCount = tokens.size() - 2;
        // An error for an action given `got` arguments where it takes `least` to `most` (`before`
        // what, if anything).
        const auto wrongCount = [&] (int least, int most, int got, const juce::String& before)
        {
            return fail (
                "'" + action + "' takes " +
                (least == most ? juce::String (least) : juce::String (least) + " or " + juce::String (most)) +
                (most == 1 ? " argument" : " arguments") + before + ", got " + juce::String (got));
        };
        const auto wantArguments = [&] (int least, int most) -> std::optional<ScriptError>
        {
            if (argumentCount < least || argumentCount > most)
                return wrongCount (least, most, argumentCount, {});
            return std::nullopt;
        };

        // The braces fill Event's members in the order they are declared, so the two must stay in
        // step. The returned reference lets callers set the channel, number, beat or controller
        // value; the next add may move the events and leave it dangling, so it is used at once.
        const auto add = [&] (juce::int64 sample, Action kind, int parameter, float value, int note,
                              juce::String label) -> Event&
        {
            script.events.push_back (
                { sample, lineNumber, kind, parameter, value, note, 0, 1, std::move (label) });
            return script.events.back();
        };

        // A MIDI message's channel, given last as "ch C"; 1 when it is not given.
        auto channel = 1;
        // The count without a trailing "ch C". It is right only after wantMidiArguments has run,
        // and so is channel.
        auto midiArguments = argumentCount;
        const auto takeChannel = [&]() -> std::optional<ScriptError>
        {
            // For "0 note-on 60 100 ch 2" the second word from the end is "ch", which leaves 4 - 2
            // = 2 MIDI arguments. The test for two arguments keeps the look back from reaching the
            // time or the action.
            if (argumentCount < 2 || tokens[tokens.size() - 2] != "ch")
                return std::nullopt;

            const auto given = parseInteger (tokens[tokens.size() - 1]);

            if (!given || *given < 1 || *given > 16)
                return fail ("malformed channel '" + tokens[tokens.size() - 1] + "' (1 to 16)");

            channel = static_cast<int> (*given);
            midiArguments -= 2;
            return std::nullopt;
        };
        // The channel comes off first, so that "ch" and its number are not counted as a velocity
        // or a controller value.
        const auto wantMidiArguments = [&] (int least, int most) -> std::optional<ScriptError>
        {
            if (auto error = takeChannel())
                return error;

            if (midiArguments < least || midiArguments > most)
                return wrongCount (least, most, midiArguments, " before 'ch C'");
            return std::nullopt;
        };
        const auto midiLabel = [&] (const juce::String& text)
        { return channel == 1 ? text : text + " ch " + juce::String (channel); };

        if (action == "press" || action == "release" || action == "tap")
        {
            if (auto error = wantArguments (1, action == "tap" ? 2 : 1))
                return error;

            const auto index = findParameter (tokens[2], ParameterKind::operation);

            if (index < 0)
                return fail ("unknown operation '" + tokens[2] + "' (one of " + parameterList (true) + ")");

            if (action == "press" || action == "release")
            {
                add (*time, Action::setParameter, index, action == "press" ? 1.0f : 0.0f, 0,
                     action + " " + tokens[2]);
                return std::nullopt;
            }

            // 0.01 seconds are 480 samples at 48000 Hz.
            auto length = static_cast<juce::int64> (std::llround (defaultTapSeconds * sampleRate));

            if (argumentCount == 2)
            {
                if (hasBareS (tokens[3]))
                    return fail (bareSMessage ("tap length", tokens[3]));

                const auto given = parseTime (tokens[3], sampleRate);

                if (!given)
                    return fail ("malformed tap length '" + tokens[3] + "' (a positive time)");

                if (given->tooLarge)
                    return fail (pastTheLongest ("tap length", tokens[3]));

                // A length of 0 may have been written as 0 or have been rounded down to it: at
                // 48000 Hz, 0.00001 is 0.48 samples and gives 0. Reading the token again as a
                // plain number picks the fitting message.
                if (given->sample <= 0)
                    return fail (parseReal (tokens[3]).value_or (0.0) > 0.0
                                     ? "tap length '" + tokens[3] + "' is shorter than one sample at " +
                                           juce::String (sampleRate, 0) + " Hz"
                                     : "tap length '" + tokens[3] + "' is not a positive time");

                length = given->sample;
            }

            // A tap is a press and a release. The release has no label, so the plot shows one
            // marker for the pair.
            add (*time, Action::setParameter, index, 1.0f, 0, tokens[2]);
            // At least one sample apart, even where the default length rounds to 0 at a very low
            // rate: on the same sample the plug-in would see neither edge.
            add (*time + std::max<juce::int64> (length, 1), Action::setParameter, index, 0.0f, 0, {});
            return std::nullopt;
        }

        if (action == "note-on" || action == "note-off")
        {
            // Only note-on takes a velocity.
            if (auto error = wantMidiArguments (1, action == "note-on" ? 2 : 1))
                return error;

            const auto note = parseInteger (tokens[2]);

            if (!note || *note > 127)
                return fail ("malformed note number '" + tokens[2] + "' (0 to 127)");

            // Used when none is given, as 100 / 127, about 0.79. A note-off carries it too, so the
            // value does not tell a press from a release.
            auto velocity = 100;

            if (midiArguments == 2)
            {
                const auto given = parseInteger (tokens[3]);

                // 0 is refused because MIDI reads a note-on with velocity 0 as a note-off.
                if (!given || *given < 1 || *given > 127)
                    return fail ("malformed velocity '" + tokens[3] + "' (1 to 127)");

                velocity = static_cast<int> (*given);
            }

            add (*time, action == "note-on" ? Action::noteOn : Action::noteOff, -1,
                 static_cast<float> (velocity) / 127.0f, static_cast<int> (*note),
                 midiLabel (action + " " + tokens[2]))
                .channel = channel;
            return std::nullopt;
        }

        if (action == "cc")
        {
            if (auto error = wantMidiArguments (2, 2))
                return error;

            const auto number = parseInteger (tokens[2]);

            if (!number || *number > 127)
                return fail ("malformed controller number '" + tokens[2] + "' (0 to 127)");

            const auto value = parseInteger (tokens[3]);

            if (!value || *value > 127)
                return fail ("malformed controller value '" + tokens[3] + "' (0 to 127)");

            // The controller's number travels in the event's note field, where the renderer reads
            // it.
            auto& event = add (*time, Action::controller, -1, 0.0f, static_cast<int> (*number),
                               midiLabel ("cc " + tokens[2] + " " + tokens[3]));
            event.controllerValue = static_cast<int> (*value);
            event.channel = channel;
            return std::nullopt;
        }

        if (action == "set")
        {
            if (auto error = wantArguments (2, 2))
                return error;

            // Passing gain here means any parameter that is not an operation, so settings with
            // choices are found too; the branch below tells them apart.
            const auto index = findParameter (tokens[2], ParameterKind::gain);

            if (index < 0)
                return fail ("unknown setting '" + tokens[2] + "' (one of " + parameterList (false) + ")");

            const auto& info = parameterTable[static_cast<size_t> (index)];
            float value = 0.0f;

            if (info.kind == ParameterKind::gain)
            {
                const auto number = parseReal (tokens[3]);

                if (!number)
                    return fail ("malformed " + tokens[2] + " value '" + tokens[3] + "' (0 to 1)");

                if (*number < 0.0 || *number > 1.0)
                    return fail (tokens[2] + " value '" + tokens[3] + "' is out of range (0 to 1)");

                value = static_cast<float> (*number);
            }
            else
            {
                const auto& choices = info.choices;
                // The position found becomes the value: of three choices the second has index 1
                // and gives 1 / 2 = 0.5. The division needs a table entry with at least two
                // choices.
                const auto found =
                    std::find_if (choices.begin(), choices.end(),
                                  [&] (const char* choice) { return tokens[3].equalsIgnoreCase (choice); });

                if (found == choices.end())
                    return fail ("unknown " + tokens[2] + " '" + tokens[3] + "' (one of " +
                                 juce::StringArray (choices.begin(), static_cast<int> (choices.size()))
                                     .joinIntoString (", ") +
                                 ")");

                // A choice's normalised value spreads its indices evenly over 0..1.
                value =
                    static_cast<float> (found - choices.begin()) / static_cast<float> (choices.size() - 1);
            }

            add (*time, Action::setParameter, index, value, 0, tokens[2] + " " + tokens[3]);
            return std::nullopt;
        }

        if (action == "tempo")
        {
            if (auto error = wantArguments (1, 1))
                return error;

            const auto bpm = parseReal (tokens[2]);

            // The lower bound also keeps 0 out of the tempo, by which a bar's length is divided.
            if (!bpm || !(*bpm >= 1.0 && *bpm <= 999.0))
                return fail ("malformed tempo '" + tokens[2] + "' (quarter notes a minute, 1 to 999)");

            // Whether there is a song to change is not known here; the renderer refuses the line,
            // by its number, when there is none.
            add (*time, Action::tempo, -1, 0.0f, 0, "tempo " + tokens[2]).number = *bpm;
            return std::nullopt;
        }

        if (action == "locate")
        {
            if (auto error = wantArguments (1, 1))
                return error;

            // BAR or BAR.BEAT, both counted from 1.
            const auto& place = tokens[2];
            // Split at the first point: "3.2" is bar 3, beat 2, and "3" is bar 3, beat 1. "3."
            // leaves an empty beat and "3.2.1" leaves "2.1", which parseInteger refuses.
            const auto dot = place.indexOfChar ('.');
            const auto bar = parseInteger (dot < 0 ? place : place.substring (0, dot));
            const auto beat =
                dot < 0 ? std::optional<juce::int64> (1) : parseInteger (place.substring (dot + 1));

            // The limit of 32 is only a general one, as the meter is not known here; the renderer
            // checks the beat against the song's own bar.
            if (!bar || !beat || *bar < 1 || *bar > 100000 || *beat < 1 || *beat > 32)
                return fail ("malformed place '" + place + "' (BAR or BAR.BEAT, from 1.1)");

            auto& event = add (*time, Action::locate, -1, 0.0f, 0, "locate " + place);
            event.number = static_cast<double> (*bar);
            event.beat = static_cast<int> (*beat);
            return std::nullopt;
        }

        if (action == "end")
        {
            if (auto error = wantArguments (0, 0))
                return error;

            if (*time == 0)
                return fail ("'end' at 0 leaves nothing to render");

            // The first sample that is not played, and so also the performance's length.
            script.endSample = *time;
            script.endLine = lineNumber;
            ended = true;
            return std::nullopt;
        }

        return fail ("unknown action '" + action +
                     "' (press, release, tap, note-on, note-off, cc, set, tempo, locate or end)");
    }
};

// Splits a line into words at blanks; '#' outside quotes starts a comment. A word in double
// quotes may hold blanks and '#' ("Push Mode"); a quote must begin or end a word.
std::optional<juce::String> tokenise (const juce::String& line, juce::StringArray& tokens)
{
    const auto isBlank = [] (juce::juce_wchar c) { return c == ' ' || c == '\t' || c == '\r'; };
    auto p = line.getCharPointer();

    // A returned text is an error; nothing returned means the line was split to its end. The words
    // are appended to tokens, so the caller passes an empty list.
    for (;;)
    {
        while (isBlank (*p))
            ++p;

        if (p.isEmpty() || *p == '#')
            return std::nullopt;

        juce::String word;

        // An empty pair of quotes still adds a word, an empty one, which counts as an argument.
        if (*p == '"')
        {
            for (++p; !p.isEmpty() && *p != '"'; ++p)
                word += *p;

            if (p.isEmpty())
                return juce::String ("a quote is not closed");

            ++p;

            if (!p.isEmpty() && !isBlank (*p) && *p != '#')
                return "a word follows the quote that ends \"" + word + "\" with no blank between them";
        }
        else
        {
            // A '#' ends the word but is not consumed, so the next turn finds it and treats the
            // rest as a comment.
            for (; !p.isEmpty() && !isBlank (*p) && *p != '#'; ++p)
            {
                if (*p == '"')
                    return "a quote inside the word '" + word + "\"...' (quote whole words: \"Push Mode\")";

                word += *p;
            }
        }

        tokens.add (word);
    }
}

// The plug-in sees an operation's parameter and its note as one control, and only as it stands
// between two blocks: a press fires only where that control goes from released to held, and the
// renderer starts a new block at every event's sample.
std::optional<ScriptError> findUnseenPress (const std::vector<Event>& events)
{
    constexpr auto operations = static_cast<int> (numOperations);

    // One operation as the plug-in sees it: held while its parameter or its note is down, and
    // released only when both are up.
    struct Control
    {
        bool parameter = false, note = false;
        int line = 0; // of the press that holds it

        bool held() const { return parameter || note; }
    };

    // The operations' parameters and default notes; the note of a flip (mute's) toggles, it holds
    // nothing.
    const auto operationFor = [] (const Event& event)
    {
        for (int op = 0; op < operations; ++op)
        {
            const auto& info = operationTable[static_cast<size_t> (op)];

            if (event.action == Action::setParameter &&
                event.parameterIndex == static_cast<int> (indexOf (info.parameter)))
                return op;

            if ((event.action == Action::noteOn || event.action == Action::noteOff) &&
                info.kind == OperationKind::momentary && info.defaultNote >= 0 &&
                event.note == info.defaultNote)
                return op;
        }

        return -1;
    };

    // The action decides for notes, since a note-off carries a velocity too; for a parameter the
    // value does, 1 for a press and 0 for a release.
    const auto isPress = [] (const Event& event) {
        return event.action == Action::noteOn || (event.action == Action::setParameter && event.value > 0.5f);
    };

    std::array<Control, operations> controls{};

    // Each turn takes all events on one sample, as the plug-in sees only what they add up to. The
    // group holds at least the event at first, so the loop moves on.
    for (size_t first = 0; first < events.size();)
    {
        auto last = first;

        while (last < events.size() && events[last].sample == events[first].sample)
            ++last;

        // The state before this sample, kept as a copy because the loop below changes controls
        // while both checks need the earlier one.
        const auto before = controls;
        std::array<bool, operations> released{}, pressed{};

        for (auto i = first; i < last; ++i)
        {
            const auto& event = events[i];
            const auto operation = operationFor (event);

            if (operation < 0)
                continue;

            const auto index = static_cast<size_t> (operation);
            auto& control = controls[index];
            const auto press = isPress (event);

            // Refuses a second press within the group, or one of a control held from before that
            // the group has not fully released. With a press at 0 and another at 100, the second
            // is refused and the first one's line named. A release and then a press at 100 pass
            // here and are judged below.
            if (press && (pressed[index] || (before[index].held() && !released[index])))
                return ScriptError{ event.line, juce::String (idOf (operationTable[index].parameter)) +
                                                    " is pressed again while it is still held from line " +
                                                    juce::String (control.line) +
                                                    ": a press fires only after a release" };

            (event.action == Action::setParameter ? control.parameter : control.note) = press;

            if (press)
            {
                control.line = event.line;
                pressed[index] = true;
            }
            else if (!control.held())
            {
                released[index] = true;
            }
        }

        // A press with its release, or a release with a new press, on one sample: unseen, unless
        // notes alone make them, which the plug-in plays on separate samples.
        std::array<bool, operations> byParameter{};

        // A single parameter event is enough to put all of the operation's events on this sample
        // under the check below.
        for (auto i = first; i < last; ++i)
            if (const auto operation = operationFor (events[i]); operation >= 0)
                byParameter[static_cast<size_t> (operation)] |= events[i].action == Action::setParameter;

        for (auto i = first; i < last; ++i)
        {
            const auto operation = operationFor (events[i]);

            if (operation < 0 || !isPress (events[i]) || !byParameter[static_cast<size_t> (operation)])
                continue;

            const auto index = static_cast<size_t> (operation);

            // Held before means a release and a new press, which looks held throughout; not held
            // afterwards means a press and its release, which looks released throughout. In both
            // cases the control does not change between blocks.
            if (before[index].held() || !controls[index].held())
                return ScriptError{ events[i].line,
                                    juce::String (idOf (operationTable[index].parameter)) +
                                        " is pressed and released on the same sample, so the plug-in sees "
                                        "neither: leave a sample between them" };
        }

        first = last;
    }

    return std::nullopt;
}
} // namespace

// The times in the result are samples at sampleRate, so the performance has to be rendered at that
// same rate.
std::variant<Script, ScriptError> parseScript (const juce::String& text, double sampleRate)
{
    LineParser parser{ sampleRate, {} };
    juce::StringArray lines;
    lines.addLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        // A fresh list for each line, as tokenise only appends.
        juce::StringArray tokens;

        if (auto error = tokenise (lines[i], tokens))
            return ScriptError{ i + 1, *error };

        // Skipped lines still count, so the numbers in errors match the text.
        if (tokens.isEmpty())
            continue;

        if (auto error = parser.parseLine (i + 1, tokens))
            return *error;
    }

    auto& events = parser.script.events;
    // At 48000 Hz a tap at 0 stores 0 and 480, and a press at 0.005 then adds 240; sorting gives
    // 0, 240, 480. Events on one sample keep the order they were added in, which the renderer
    // plays and findUnseenPress judges.
    std::stable_sort (events.begin(), events.end(),
                      [] (const Event& a, const Event& b) { return a.sample < b.sample; });

    // After sorting, the last event speaks for all of them. It may be a tap's release, which is
    // reported with the tap's line.
    if (parser.script.endSample && !events.empty() && events.back().sample >= *parser.script.endSample)
        return ScriptError{ events.back().line, "this event falls at or after 'end' and would never play" };

    if (auto error = findUnseenPress (events))
        return *error;

    return parser.script;
}

} // namespace quillmoor::render
