#pragma once

#include <cstddef>

/** A linear scan of a state block's XML text, made before JUCE's parser is given it.

    JUCE's parser recurses once per nesting level, expands entities declared in a document type
    declaration without bound, and takes time quadratic in an element's attributes, so a few
    hundred hostile bytes can take the host down while it loads a project. No saved state of
    this plug-in holds any of that: its text is an XML declaration and a root two levels deep.
    The scan refuses, without allocating and looking at each byte once:

    - a text longer than maxTextBytes;
    - a document type declaration, an entity declaration or any other "<!" markup that is not
      a comment or a CDATA section;
    - an element nested deeper than maxDepth (the root is at depth 1), more than maxElements
      elements, or an element with more than maxAttributesPerElement attributes;
    - a '<' inside an attribute value, and an '&' that does not begin a character or entity
      reference (JUCE reads an unknown entity's name back as markup);
    - more than maxReferencesInAValue references in one attribute value (JUCE grows the value
      by each one, copying it whole each time);
    - a binary ("base64:") attribute whose value is not binary data as JUCE writes it (digits,
      a '.', the characters), declares more bytes than it holds, or whose name ends with the
      prefix (one kept as text would save a block the next restore refuses);
    - a text that ends inside a tag, an attribute value, a comment, a CDATA section or a
      processing instruction (JUCE takes a start tag cut short as a whole element).

    Comments, CDATA sections and processing instructions are skipped as the parser skips them.
*/
namespace StateTextScan
{
// A saved state is about 500 bytes; later settings add a few dozen attributes, and restored
// trees may bring their own attributes and children.
inline constexpr std::size_t maxTextBytes = std::size_t{ 1 } << 20;
inline constexpr int maxDepth = 16;
inline constexpr int maxElements = 4096;
inline constexpr int maxAttributesPerElement = 256;
// A saved state's values hold none; a foreign tree's may quote a few.
inline constexpr int maxReferencesInAValue = 1024;

/** Whether the text may go to the parser: the first `length` bytes, or those before the first
    zero byte among them, which is where the parser stops. */
bool accepts (const char* text, std::size_t length) noexcept;
} // namespace StateTextScan
