#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "Parameters.h"

// State blocks a host may hand over from a damaged or foreign project file, shared by the tests
// that restore them in process and through the built plug-in. Blocks that stay within the
// bounds of a saved state's text are accepted and restore level 0.5 and a 720 x 720 window.
namespace hostile
{
inline const std::string declaration = R"(<?xml version="1.0" encoding="UTF-8"?> )";

constexpr float acceptedLevel = 0.5f;
constexpr int acceptedSize = 720;

struct Block
{
    std::string name;
    std::vector<unsigned char> bytes;
    bool accepted;
    bool refusedOnceParsed = false; // refused for the block its tree would save
};

/** The header, the text, the zero byte; the length field as given. */
inline std::vector<unsigned char> blockOf (const std::string& text, std::uint32_t lengthField)
{
    std::vector<unsigned char> block{ 'V', 'C', '2', '!' };

    for (int shift = 0; shift < 32; shift += 8)
        block.push_back (static_cast<unsigned char> ((lengthField >> shift) & 0xff));

    block.insert (block.end(), text.begin(), text.end());
    block.push_back (0);
    return block;
}

inline std::vector<unsigned char> blockOf (const std::string& text)
{
    return blockOf (text, static_cast<std::uint32_t> (text.size()));
}

inline std::string repeated (const std::string& part, std::size_t count)
{
    std::string text;
    text.reserve (part.size() * count);

    for (std::size_t i = 0; i < count; ++i)
        text += part;

    return text;
}

/** A whole saved state that restores the accepted values, with more in its root: attributes
    after the size, content after the "settings" element. Whole, so that a restore leaves the
    framework nothing to add and the next save is the same tree. */
inline std::string document (const std::string& attributes, const std::string& content)
{
    std::string parameters;

    for (const auto& parameter : quillmoor::parameterTable)
    {
        const std::string id (parameter.id);
        const auto value = id == "level" ? std::string ("0.5") : std::to_string (parameter.defaultValue);
        parameters += R"(<PARAM id=")" + id + R"(" value=")" + value + R"("/>)";
    }

    return declaration + R"(<parameters editorWidth="720" editorHeight="720")" + attributes + ">" +
           parameters + "<settings/>" + content + "</parameters>";
}

// The root, the parameters and "settings".
constexpr std::size_t elementsOfADocument = quillmoor::parameterTable.size() + 2;

inline std::string numberedAttributes (std::size_t count)
{
    std::string text;

    for (std::size_t i = 0; i < count; ++i)
        text += " a" + std::to_string (i) + R"(="1")";

    return text;
}

/** Elements nested `levels` deep inside the root, so that the deepest is at levels + 1. */
inline std::string nested (std::size_t levels, bool closed = true)
{
    return repeated ("<a>", levels) + (closed ? repeated ("</a>", levels) : "");
}

/** A comment that makes document ("", filler) exactly `total` bytes long. */
inline std::string fillerFor (std::size_t total)
{
    const auto bare = document ("", "<!---->").size();
    return "<!--" + std::string (total - bare, 'x') + "-->";
}

// JUCE's VST3 wrapper appends a section of its own after the plug-in's block and strips it on
// restore, reading its length from the eight bytes before the marker at the very end.
inline const std::string jucePrivateDataMarker = "JUCEPrivateData";

inline std::vector<unsigned char> withJucePrivateDataMarker()
{
    auto block = blockOf (document ("", ""));
    block.insert (block.end(), 8, 0xff);
    block.insert (block.end(), jucePrivateDataMarker.begin(), jucePrivateDataMarker.end());
    return block;
}

inline bool endsWithJucePrivateDataMarker (const std::vector<unsigned char>& block)
{
    return block.size() >= jucePrivateDataMarker.size() &&
           std::equal (jucePrivateDataMarker.begin(), jucePrivateDataMarker.end(),
                       block.end() - static_cast<std::ptrdiff_t> (jucePrivateDataMarker.size()));
}

inline std::vector<Block> blocks()
{
    constexpr std::uint32_t maximumLength = 0x7fffffff;
    const auto mebibyte = std::size_t{ 1 } << 20;
    const auto bigDocument = document ("", fillerFor (2 * mebibyte));
    const auto startTag = declaration + R"(<parameters editorWidth="720" editorHeight="720")";

    return {
        // What the parser cannot be trusted with.
        { "an entity that refers to itself through a character-reference-like name",
          blockOf (declaration +
                   R"(<!DOCTYPE parameters [<!ENTITY a "&xa;">]> <parameters editorWidth="&a;"/>)"),
          false },
        { "entities that refer to each other",
          blockOf (declaration + R"(<!DOCTYPE parameters [<!ENTITY a "&b;"><!ENTITY b "&a;">]>)" +
                   R"(<parameters editorWidth="&a;"/>)"),
          false },
        { "entities that explode",
          blockOf (declaration + R"(<!DOCTYPE parameters [<!ENTITY a0 "lol">)" +
                   []
                   {
                       std::string entities;
                       for (int i = 1; i < 10; ++i)
                           entities += "<!ENTITY a" + std::to_string (i) + " \"" +
                                       repeated ("&a" + std::to_string (i - 1) + ";", 10) + "\">";
                       return entities;
                   }() +
                   R"(]><parameters editorWidth="&a9;"/>)"),
          false },
        { "an external entity",
          blockOf (declaration + R"(<!DOCTYPE parameters [<!ENTITY e SYSTEM "/etc/passwd">]>)" +
                   R"(<parameters editorWidth="&e;"/>)"),
          false },
        { "an external document type",
          blockOf (declaration + R"(<!DOCTYPE parameters SYSTEM "/etc/passwd"><parameters/>)"), false },
        { "100,000 nested elements, closed", blockOf (document ("", nested (100000))), false },
        { "100,000 nested elements, not closed", blockOf (document ("", nested (100000, false))), false },
        { "an element with 100,000 attributes", blockOf (document (numberedAttributes (100000), "")), false },
        { "100,000 children", blockOf (document ("", repeated ("<a/>", 100000))), false },
        { "a 4 MB attribute", blockOf (document (R"( big=")" + std::string (4 * mebibyte, 'x') + R"(")", "")),
          false },
        { "an unknown entity whose name is nested start tags",
          blockOf (document ("", "&" + nested (100000, false) + ";")), false },
        { "an unknown entity whose name opens a comment around nested start tags",
          blockOf (document ("", "&<!--;" + nested (100000, false) + "-->")), false },
        { "nested start tags inside what an unquoted value leaves as text",
          blockOf (document ("", R"(<PARAM id=x ")" + nested (100000, false) + R"("/>)")), false },
        { "a raw '<' in an attribute value", blockOf (document (R"( note="a<b")", "")), false },
        // The parser copies a value whole for each reference in it.
        { "an attribute value with 1025 references",
          blockOf (document (" note=\"" + repeated ("&amp;", 1025) + "\"", "")), false },
        { "a bare '&' in text", blockOf (document ("", "fish & chips")), false },
        { "binary data of a negative size", blockOf (document (R"( base64:blob="-1.")", "")), false },
        { "binary data declaring 2 GB in a few bytes",
          blockOf (document (R"( base64:blob="2000000000.QUWZrwVau8lb")", "")), false },
        { "binary data whose size is spelt with references",
          blockOf (document (R"( base64:blob="&#57;.QUWZrwVau8lb")", "")), false },
        // Kept as text under the binary name, whose save writes "-1&gt;": a block the next
        // restore would refuse.
        { "binary data with no '.' and a '>'", blockOf (document (R"( base64:blob="-1>")", "")), false },
        { "binary data with no '.'", blockOf (document (R"( base64:blob="QUWZ")", "")), false },
        { "binary data named by the prefix alone", blockOf (document (R"( base64:="9.QUWZrwVau8lb")", "")),
          false },

        // Within the bounds, but not the block its save would be.
        { "300,000 quotes, which a save writes as 1.8 MB of references",
          blockOf (document (" note='" + std::string (300000, '"') + "'", "")), false, true },
        { "1025 quotes, which a save writes as references",
          blockOf (document (" note='" + std::string (1025, '"') + "'", "")), false, true },
        { "4096 elements without the parameters, which a save adds",
          blockOf (declaration + R"(<parameters editorWidth="720" editorHeight="720"><settings/>)" +
                   repeated ("<a/>", 4096 - 2) + "</parameters>"),
          false, true },
        { "256 attributes on a root without the window size, which a save adds",
          blockOf (document ("", "").replace (
              declaration.size(), std::strlen (R"(<parameters editorWidth="720" editorHeight="720")"),
              "<parameters" + numberedAttributes (256))),
          false, true },

        // One past each bound.
        { "an element at depth 17", blockOf (document ("", nested (16))), false },
        { "an element with 257 attributes", blockOf (document (numberedAttributes (255), "")), false },
        { "4097 elements", blockOf (document ("", repeated ("<a/>", 4097 - elementsOfADocument))), false },
        { "a text of 1 MiB and a byte", blockOf (document ("", fillerFor (mebibyte + 1))), false },

        // Lengths that lie.
        { "a start tag cut short by the stored length",
          blockOf (document ("", ""), static_cast<std::uint32_t> (startTag.size())), false },
        { "a negative stored length", blockOf (document ("", ""), 0xffffffffu), false },
        { "the largest stored length, on a text longer than the bound", blockOf (bigDocument, maximumLength),
          false },

        // Within the bounds.
        { "a 100 KB comment", blockOf (document ("", "<!--" + std::string (100000, '-') + "-->")), true },
        { "a 100 KB CDATA section", blockOf (document ("", "<![CDATA[" + std::string (100000, '<') + "]]>")),
          true },
        { "an element at depth 16", blockOf (document ("", nested (15))), true },
        { "an element with 256 attributes", blockOf (document (numberedAttributes (254), "")), true },
        { "4096 elements", blockOf (document ("", repeated ("<a/>", 4096 - elementsOfADocument))), true },
        { "a text of exactly 1 MiB", blockOf (document ("", fillerFor (mebibyte))), true },
        { "references", blockOf (document (R"( note="&amp;&lt;&#60;&#x3c;&#X3C;&quot;&gt;&apos;")", "")),
          true },
        { "an attribute value with 1024 references",
          blockOf (document (" note=\"" + repeated ("&amp;", 1024) + "\"", "")), true },
        { "1024 quotes, which a save writes as references",
          blockOf (document (" note='" + std::string (1024, '"') + "'", "")), true },
        { "binary data as JUCE writes it", blockOf (document (R"( base64:blob="9.QUWZrwVau8lb")", "")),
          true },
        { "empty binary data", blockOf (document (R"( base64:blob="0.")", "")), true },
        { "binary data with a '>' among its characters", blockOf (document (R"( base64:blob="3.QU>WZ")", "")),
          true },
        { "the largest stored length, on a text within the bound", blockOf (document ("", ""), maximumLength),
          true },
        { "a trailer like JUCE's private data, with a length beyond the block", withJucePrivateDataMarker(),
          true },
    };
}
} // namespace hostile
