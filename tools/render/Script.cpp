#include "Script.h"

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

std::optional<double> parseReal (const juce::String& token)
{
    if (token.isEmpty())
        return std::nullopt;

    const auto text = token.toStdString();
    // strtod accepts "inf", "nan" and hex; a script number is plain decimal.
    if (text.find_first_not_of ("0123456789.-+eE") != std::string::npos)
        return std::nullopt;

    char* end = nullptr;
    errno = 0;
    const auto value = std::strtod (text.c_str(), &end);

    if (errno != 0 || end != text.c_str() + text.size() || !std::isfinite (value))
        return std::nullopt;

    return value;
}

std::optional<juce::int64> parseInteger (const juce::String& token)
{
    if (token.isEmpty() || !token.containsOnly ("0123456789") || token.length() > 15)
        return std::nullopt;

    return token.getLargeIntValue();
}

// "1.5" is seconds, "72000s" is samples. Returns nothing for a malformed or negative time.
std::optional<juce::int64> parseTime (const juce::String& token, double sampleRate)
{
    if (token.endsWithChar ('s'))
        return parseInteger (token.dropLastCharacters (1));

    const auto seconds = parseReal (token);

    if (!seconds || *seconds < 0.0 || *seconds * sampleRate > 1.0e15)
        return std::nullopt;

    return static_cast<juce::int64> (std::llround (*seconds * sampleRate));
}

int findParameter (const juce::String& name, ParameterKind kind)
{
    const auto& table = parameterTable;

    for (size_t i = 0; i < table.size(); ++i)
    {
        const auto matchesKind = kind == ParameterKind::operation ? table[i].kind == ParameterKind::operation
                                                                  : table[i].kind != ParameterKind::operation;

        if (matchesKind && name == table[i].id)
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

struct LineParser
{
    double sampleRate;
    Script script;
    juce::int64 lastTime = 0;
    bool ended = false;

    std::optional<ScriptError> parseLine (int lineNumber, const juce::StringArray& tokens)
    {
        const auto fail = [lineNumber] (const juce::String& message) {
            return ScriptError{ lineNumber, message };
        };

        if (ended)
            return fail ("nothing may follow 'end'");

        if (tokens.size() < 2)
            return fail ("expected 'TIME ACTION [ARGS]'");

        const auto time = parseTime (tokens[0], sampleRate);

        if (!time)
            return fail ("malformed time '" + tokens[0] + "' (seconds like 1.5, or samples like 72000s)");

        if (*time < lastTime)
            return fail ("time " + tokens[0] + " goes backwards (the previous event is at sample " +
                         juce::String (lastTime) + ")");

        lastTime = *time;

        const auto& action = tokens[1];
        const auto argumentCount = tokens.size() - 2;
        const auto wantArguments = [&] (int least, int most) -> std::optional<ScriptError>
        {
            if (argumentCount < least || argumentCount > most)
                return fail ("'" + action + "' takes " +
                             (least == most ? juce::String (least)
                                            : juce::String (least) + " or " + juce::String (most)) +
                             (most == 1 ? " argument" : " arguments") + ", got " +
                             juce::String (argumentCount));
            return std::nullopt;
        };

        const auto add = [&] (juce::int64 sample, Action kind, int parameter, float value, int note,
                              juce::String label) {
            script.events.push_back ({ sample, lineNumber, kind, parameter, value, note, std::move (label) });
        };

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

            auto length = static_cast<juce::int64> (std::llround (defaultTapSeconds * sampleRate));

            if (argumentCount == 2)
            {
                const auto given = parseTime (tokens[3], sampleRate);

                if (!given || *given <= 0)
                    return fail ("malformed tap length '" + tokens[3] + "' (a positive time)");

                length = *given;
            }

            add (*time, Action::setParameter, index, 1.0f, 0, tokens[2]);
            add (*time + std::max<juce::int64> (length, 1), Action::setParameter, index, 0.0f, 0, {});
            return std::nullopt;
        }

        if (action == "note-on" || action == "note-off")
        {
            if (auto error = wantArguments (1, action == "note-on" ? 2 : 1))
                return error;

            const auto note = parseInteger (tokens[2]);

            if (!note || *note > 127)
                return fail ("malformed note number '" + tokens[2] + "' (0 to 127)");

            auto velocity = 100;

            if (argumentCount == 2)
            {
                const auto given = parseInteger (tokens[3]);

                if (!given || *given < 1 || *given > 127)
                    return fail ("malformed velocity '" + tokens[3] + "' (1 to 127)");

                velocity = static_cast<int> (*given);
            }

            add (*time, action == "note-on" ? Action::noteOn : Action::noteOff, -1,
                 static_cast<float> (velocity) / 127.0f, static_cast<int> (*note), action + " " + tokens[2]);
            return std::nullopt;
        }

        if (action == "set")
        {
            if (auto error = wantArguments (2, 2))
                return error;

            const auto index = findParameter (tokens[2], ParameterKind::gain);

            if (index < 0)
                return fail ("unknown setting '" + tokens[2] + "' (one of " + parameterList (false) + ")");

            const auto& info = parameterTable[static_cast<size_t> (index)];
            float value = 0.0f;

            if (info.kind == ParameterKind::gain)
            {
                const auto number = parseReal (tokens[3]);

                if (!number || *number < 0.0 || *number > 1.0)
                    return fail ("malformed " + tokens[2] + " value '" + tokens[3] + "' (0 to 1)");

                value = static_cast<float> (*number);
            }
            else
            {
                const auto& choices = info.choices;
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

        if (action == "end")
        {
            if (auto error = wantArguments (0, 0))
                return error;

            script.endSample = *time;
            ended = true;
            return std::nullopt;
        }

        return fail ("unknown action '" + action + "' (press, release, tap, note-on, note-off, set or end)");
    }
};
} // namespace

std::variant<Script, ScriptError> parseScript (const juce::String& text, double sampleRate)
{
    LineParser parser{ sampleRate, {} };
    juce::StringArray lines;
    lines.addLines (text);

    for (int i = 0; i < lines.size(); ++i)
    {
        const auto content = lines[i].upToFirstOccurrenceOf ("#", false, false).trim();

        if (content.isEmpty())
            continue;

        juce::StringArray tokens;
        tokens.addTokens (content, " \t", {});
        tokens.removeEmptyStrings();

        if (auto error = parser.parseLine (i + 1, tokens))
            return *error;
    }

    auto& events = parser.script.events;
    std::stable_sort (events.begin(), events.end(),
                      [] (const Event& a, const Event& b) { return a.sample < b.sample; });

    if (parser.script.endSample && !events.empty() && events.back().sample >= *parser.script.endSample)
        return ScriptError{ events.back().line, "this event falls at or after 'end' and would never play" };

    return parser.script;
}

} // namespace quillmoor::render
