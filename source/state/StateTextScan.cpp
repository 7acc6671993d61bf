#include "state/StateTextScan.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace
{
constexpr auto npos = static_cast<std::size_t> (-1);

bool isDigit (unsigned char c) noexcept
{
    return c >= '0' && c <= '9';
}

bool isHexDigit (unsigned char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// Bytes from 0x80 are parts of multi-byte characters, never markup.
bool isNameByte (unsigned char c) noexcept
{
    return isDigit (c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-' ||
           c == '.' || c == ':' || c >= 0x80;
}

// Every step returns the index just past what it read, or npos for a text it refuses. Each
// byte is looked at once: no step goes back.
class Scanner
{
public:
    Scanner (const unsigned char* textToScan, std::size_t size) noexcept : text (textToScan), end (size) {}

    bool run() noexcept
    {
        for (std::size_t i = 0; i < end;)
        {
            const auto c = text[i];

            if (c == '&')
                i = referenceEnd (i);
            else if (c != '<')
                ++i;
            else if (startsWith (i, "<!--"))
                i = skipPast (i + 4, "-->");
            else if (startsWith (i, "<![CDATA["))
                i = skipPast (i + 9, "]]>");
            else if (startsWith (i, "<?"))
                i = skipPast (i + 2, "?>");
            else if (startsWith (i, "<!"))
                return false;
            else if (startsWith (i, "</"))
                i = endTagEnd (i + 2);
            else
                i = startTagEnd (i + 1);

            if (i == npos)
                return false;
        }

        return true;
    }

private:
    bool startsWith (std::size_t at, const char* prefix) const noexcept
    {
        const auto n = std::strlen (prefix);
        return end - at >= n && std::memcmp (text + at, prefix, n) == 0;
    }

    std::size_t skipPast (std::size_t from, const char* terminator) const noexcept
    {
        const auto n = std::strlen (terminator);

        for (auto i = from; end - i >= n; ++i)
            if (std::memcmp (text + i, terminator, n) == 0)
                return i + n;

        return npos;
    }

    // At an '&': a reference is a name, "#" and decimal digits, or "#x" and hex digits, then ';'.
    std::size_t referenceEnd (std::size_t at) const noexcept
    {
        auto i = at + 1;
        auto* isPart = isNameByte;

        if (i < end && text[i] == '#')
        {
            ++i;
            isPart = isDigit;

            if (i < end && (text[i] == 'x' || text[i] == 'X'))
            {
                ++i;
                isPart = isHexDigit;
            }
        }

        const auto first = i;

        while (i < end && isPart (text[i]))
            ++i;

        return i > first && i < end && text[i] == ';' ? i + 1 : npos;
    }

    // The parser skips to the first '>', whatever the name; a stray end tag is not an element.
    std::size_t endTagEnd (std::size_t from) noexcept
    {
        depth = std::max (0, depth - 1);
        return skipPast (from, ">");
    }

    std::size_t startTagEnd (std::size_t from) noexcept
    {
        if (++elements > StateTextScan::maxElements || ++depth > StateTextScan::maxDepth)
            return npos;

        int attributes = 0;
        std::size_t nameStart = from, nameEnd = from;

        for (auto i = from; i < end;)
        {
            const auto c = text[i];

            if (c == '>')
                return i + 1;

            if (c == '/' && i + 1 < end && text[i + 1] == '>')
            {
                --depth;
                return i + 2;
            }

            if (c == '"' || c == '\'')
            {
                if (++attributes > StateTextScan::maxAttributesPerElement)
                    return npos;

                i = isBinaryName (nameStart, nameEnd) ? binaryValueEnd (i, nameEnd - nameStart)
                                                      : quotedEnd (i);
            }
            else if (isNameByte (c))
            {
                // The attribute's name, if a value follows it.
                nameStart = i;

                while (i < end && isNameByte (text[i]))
                    ++i;

                nameEnd = i;
            }
            else if (c == '&')
            {
                i = referenceEnd (i);
            }
            else if (c == '<')
            {
                // The parser skips these wherever it skips white space inside a tag.
                if (startsWith (i, "<!--"))
                    i = skipPast (i + 4, "-->");
                else if (startsWith (i, "<?"))
                    i = skipPast (i + 2, "?>");
                else
                    return npos;
            }
            else
            {
                ++i;
            }

            if (i == npos)
                return npos;
        }

        return npos;
    }

    // A raw '<' in a value is refused: the parser may be reading the same bytes as text, where
    // it would be markup this scan did not count. The parser grows a value by each reference
    // in it, copying it whole each time: a few hundred thousand take seconds and gigabytes.
    std::size_t quotedEnd (std::size_t at) const noexcept
    {
        const auto quote = text[at];
        int valueReferences = 0;

        for (auto i = at + 1; i < end;)
        {
            const auto c = text[i];

            if (c == quote)
                return i + 1;

            if (c == '<' || (c == '&' && ++valueReferences > StateTextScan::maxReferencesInAValue))
                return npos;

            i = c == '&' ? referenceEnd (i) : i + 1;

            if (i == npos)
                return npos;
        }

        return npos;
    }

    // A tree takes an attribute whose name starts with "base64:" as binary data, and JUCE sizes
    // the data as the digits before its first '.' say before reading any of it: "-1." throws
    // std::bad_alloc out of the restore, and a few digits ask for gigabytes. A value with no '.'
    // stays text under the binary name, and its save writes a '>' or a quote in it as a
    // reference, which the value may not hold.
    static constexpr std::size_t prefixLength = 7;

    bool isBinaryName (std::size_t start, std::size_t finish) const noexcept
    {
        return finish - start >= prefixLength && std::memcmp (text + start, "base64:", prefixLength) == 0;
    }

    // Such a value is binary data as JUCE writes it: plain digits, a '.', and characters that
    // hold at least the bytes declared, six bits each. References are refused, as they could
    // spell the digits; so is a name with nothing after the prefix, which the tree cannot hold.
    std::size_t binaryValueEnd (std::size_t at, std::size_t nameLength) const noexcept
    {
        if (nameLength == prefixLength)
            return npos;

        const auto quote = text[at];
        std::uint64_t declared = 0;
        std::uint64_t characters = 0;
        int digits = 0;
        auto dot = false;
        auto plain = true;

        for (auto i = at + 1; i < end; ++i)
        {
            const auto c = text[i];

            if (c == quote)
                return dot && plain && declared * 8 <= characters * 6 ? i + 1 : npos;

            if (c == '<' || c == '&')
                return npos;

            if (dot)
                ++characters;
            else if (c == '.')
                dot = true;
            else if (isDigit (c) && ++digits <= 12)
                declared = declared * 10 + static_cast<std::uint64_t> (c - '0');
            else
                plain = false;
        }

        return npos;
    }

    const unsigned char* text;
    std::size_t end;
    int depth = 0;
    int elements = 0;
};
} // namespace

bool StateTextScan::accepts (const char* text, std::size_t length) noexcept
{
    if (length == 0)
        return true;

    const auto searched = std::min (length, maxTextBytes + 1);
    const auto* zero = static_cast<const char*> (std::memchr (text, 0, searched));
    const auto size = zero != nullptr ? static_cast<std::size_t> (zero - text) : searched;

    if (size > maxTextBytes)
        return false;

    return Scanner (reinterpret_cast<const unsigned char*> (text), size).run();
}
