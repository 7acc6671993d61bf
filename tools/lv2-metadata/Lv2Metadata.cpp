// Corrects the metadata that JUCE's LV2 helper writes into a bundle, so that hosts read it right:
//
//   - scale points of discrete parameters (choices) are written as normalised values by JUCE 7
//     (0, 0.5, 1 for a range of 0 to 2), so a host that offers them as a menu sends the wrong
//     choice; they become the parameter's own values, as JUCE 8 writes them;
//   - an empty foaf:mbox (no company e-mail) reads as the file's own path, and an address
//     without a scheme as a relative path: the first is dropped, the second becomes a mailto:;
//   - presets without a name (the one program every JUCE processor has) are dropped;
//   - the UI's ui:noUserResize is a feature, not extension data, and opts:interface is extension
//     data, not a feature: each is dropped where it is declared as the other;
//   - the plug-in, which carries doap:maintainer and doap:release, is declared a doap:Project.
//
// Usage: quillmoor-lv2-metadata BUNDLE.lv2   (rewrites its .ttl files in place; idempotent)
//
// It works on the layout that JUCE's helper writes (one statement per block, one predicate or
// object per line), which JUCE 7 and JUCE 8 share.

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{
using Lines = std::vector<std::string>;

std::string trim (const std::string& text)
{
    const auto first = text.find_first_not_of (" \t");

    if (first == std::string::npos)
        return {};

    return text.substr (first, text.find_last_not_of (" \t") - first + 1);
}

bool startsWith (const std::string& text, const std::string& prefix)
{
    return text.compare (0, prefix.size(), prefix) == 0;
}

// The statements of a Turtle file, each the lines up to and including the one that ends it with a
// '.' outside brackets, IRIs and strings. Lines between statements (blank ones) are statements of their
// own, so that writing them all back gives the file.
std::vector<Lines> splitStatements (const std::string& text)
{
    std::vector<Lines> statements;
    Lines current;
    int depth = 0;
    std::istringstream stream (text);

    for (std::string line; std::getline (stream, line);)
    {
        current.push_back (line);
        bool inString = false, inIri = false;
        char last = 0;

        for (std::size_t i = 0; i < line.size(); ++i)
        {
            const auto c = line[i];

            if (inString)
            {
                if (c == '\\')
                    ++i;
                else if (c == '"')
                    inString = false;
                continue;
            }

            if (inIri)
            {
                inIri = c != '>';
                last = c;
                continue;
            }

            if (c == '"')
                inString = true;
            else if (c == '<')
                inIri = true;
            else if (c == '[' || c == '(')
                ++depth;
            else if (c == ']' || c == ')')
                --depth;
            else if (c == '#')
                break;

            if (c != ' ' && c != '\t')
                last = c;
        }

        if ((depth == 0 && last == '.') || trim (line).empty())
        {
            statements.push_back (current);
            current.clear();
        }
    }

    if (!current.empty())
        statements.push_back (current);

    return statements;
}

// The first token after a predicate on a line "<indent>predicate token ;".
std::optional<std::string> objectOf (const std::string& line, const std::string& predicate)
{
    const auto text = trim (line);

    if (!startsWith (text, predicate + " ") && !startsWith (text, predicate + "\t"))
        return std::nullopt;

    const auto rest = trim (text.substr (predicate.size()));
    return rest.substr (0, rest.find_first_of (" \t;,"));
}

std::optional<double> numberOf (const std::string& line, const std::string& predicate)
{
    const auto token = objectOf (line, predicate);

    if (!token || token->empty())
        return std::nullopt;

    char* end = nullptr;
    const auto value = std::strtod (token->c_str(), &end);

    if (end != token->c_str() + token->size())
        return std::nullopt;

    return value;
}

std::string formatNumber (double value)
{
    if (value == std::round (value) && std::abs (value) < 1.0e15)
        return std::to_string (static_cast<long long> (value));

    std::ostringstream out;
    out.precision (9);
    out << value;
    return out.str();
}

// JUCE 7 writes the scale points of a discrete parameter as i / (steps - 1), from 0 to 1, whatever
// its range; JUCE 8 writes the values themselves, from the minimum to the maximum. Points that
// run from 0 to 1 over a range that is not 0 to 1 are the former, and are mapped onto the range
// (choices and integers have linear ranges).
void correctScalePoints (Lines& statement)
{
    std::optional<double> minimum, maximum;
    std::vector<std::size_t> valueLines;

    for (std::size_t i = 0; i < statement.size(); ++i)
    {
        if (const auto low = numberOf (statement[i], "lv2:minimum"))
            minimum = low;
        else if (const auto high = numberOf (statement[i], "lv2:maximum"))
            maximum = high;
        else if (numberOf (statement[i], "rdf:value"))
            valueLines.push_back (i);
    }

    if (!minimum || !maximum || *maximum <= *minimum || valueLines.size() < 2)
        return;

    const auto first = *numberOf (statement[valueLines.front()], "rdf:value");
    const auto last = *numberOf (statement[valueLines.back()], "rdf:value");
    const auto normalised = first == 0.0 && last == 1.0 && !(*minimum == 0.0 && *maximum == 1.0);

    if (!normalised)
        return;

    const auto span = *maximum - *minimum;

    for (const auto index : valueLines)
    {
        auto& line = statement[index];
        auto value = *minimum + *numberOf (line, "rdf:value") * span;

        // The normalised points were written in single precision.
        if (std::abs (value - std::round (value)) < 1.0e-4 * span)
            value = std::round (value);

        const auto at = line.find ("rdf:value");
        line = line.substr (0, at) + "rdf:value " + formatNumber (value) + " ;";
    }
}

void correctMailbox (Lines& statement)
{
    for (auto line = statement.begin(); line != statement.end();)
    {
        const auto text = trim (*line);

        if (!startsWith (text, "foaf:mbox <"))
        {
            ++line;
            continue;
        }

        const auto close = text.find ('>');
        const auto address = text.substr (11, close - 11);

        if (address.empty())
        {
            line = statement.erase (line);
            continue;
        }

        if (address.find (':') == std::string::npos)
            line->replace (line->find ("<" + address + ">"), address.size() + 2, "<mailto:" + address + ">");

        ++line;
    }
}

bool contains (const Lines& statement, const std::string& text)
{
    for (const auto& line : statement)
        if (trim (line) == text)
            return true;

    return false;
}

bool isUnnamedPreset (const Lines& statement)
{
    return contains (statement, "a pset:Preset ;") && contains (statement, "rdfs:label \"\" ;");
}

// Drops one object from a predicate's list written one object a line, keeping the punctuation:
//     predicate
//         object ,
//         object ;
void dropObject (Lines& statement, const std::string& predicate, const std::string& object)
{
    for (std::size_t p = 0; p < statement.size(); ++p)
    {
        if (trim (statement[p]) != predicate)
            continue;

        for (auto o = p + 1; o < statement.size(); ++o)
        {
            const auto text = trim (statement[o]);
            const auto terminator = text.empty() ? ' ' : text.back();

            if (trim (text.substr (0, text.size() - 1)) == object)
            {
                if (terminator != ',')
                {
                    // The last object: the one before it takes its terminator, or the predicate
                    // goes too when it was the only one.
                    if (o == p + 1)
                    {
                        statement.erase (statement.begin() + static_cast<long> (p),
                                         statement.begin() + static_cast<long> (o) + 1);
                        return;
                    }

                    auto& previous = statement[o - 1];
                    previous = previous.substr (0, previous.find_last_not_of (" \t,")) + " " + terminator;
                }

                statement.erase (statement.begin() + static_cast<long> (o));
                return;
            }

            if (terminator != ',')
                break;
        }
    }
}

void declareProject (Lines& statement)
{
    bool describesAProject = false;

    for (const auto& line : statement)
        describesAProject = describesAProject || startsWith (trim (line), "doap:maintainer") ||
                            startsWith (trim (line), "doap:release");

    if (!describesAProject)
        return;

    // The subject's own types come first, before any nested description (the maintainer's).
    for (auto& line : statement)
    {
        const auto text = trim (line);

        if (!startsWith (text, "a "))
            continue;

        if (text.back() == ';' && text.find ("doap:Project") == std::string::npos)
            line = line.substr (0, line.find_last_not_of (" \t;") + 1) + " , doap:Project ;";

        return;
    }
}

std::string correct (const std::string& text)
{
    auto statements = splitStatements (text);
    std::string result;

    for (std::size_t i = 0; i < statements.size(); ++i)
    {
        auto& statement = statements[i];

        if (isUnnamedPreset (statement))
        {
            // Its blank separator goes with it.
            if (i + 1 < statements.size() && statements[i + 1].size() == 1 &&
                trim (statements[i + 1][0]).empty())
                ++i;
            continue;
        }

        correctScalePoints (statement);
        correctMailbox (statement);
        dropObject (statement, "lv2:extensionData", "ui:noUserResize");
        dropObject (statement, "lv2:optionalFeature", "opts:interface");
        declareProject (statement);

        for (const auto& line : statement)
            result += line + "\n";
    }

    // A trailing blank line left after a dropped last statement.
    while (result.size() >= 2 && result.compare (result.size() - 2, 2, "\n\n") == 0)
        result.pop_back();

    return result;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 2 || !std::filesystem::is_directory (argv[1]))
    {
        std::cerr << "usage: quillmoor-lv2-metadata BUNDLE.lv2\n";
        return 2;
    }

    for (const auto& entry : std::filesystem::directory_iterator (argv[1]))
    {
        if (entry.path().extension() != ".ttl")
            continue;

        std::ifstream in (entry.path(), std::ios::binary);
        std::ostringstream text;

        if (!in.is_open() || !(text << in.rdbuf()))
        {
            std::cerr << "quillmoor-lv2-metadata: cannot read " << entry.path() << "\n";
            return 1;
        }

        const auto corrected = correct (text.str());

        if (corrected == text.str())
            continue;

        std::ofstream out (entry.path(), std::ios::binary | std::ios::trunc);
        out << corrected;

        if (!out.flush())
        {
            std::cerr << "quillmoor-lv2-metadata: cannot write " << entry.path() << "\n";
            return 1;
        }
    }

    return 0;
}
