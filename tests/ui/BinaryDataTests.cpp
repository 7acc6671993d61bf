/*
 * Checks the lookups of BinaryData for its two resources, a font whose bytes must match the
 * installed file and an empty placeholder. A lookup by name returns a pointer and writes the
 * length through its second argument, so the tests start that variable at a value no correct
 * result has. The later tests pin down how names are matched and that the lists of names and
 * original filenames share one order.
 */
#include <gtest/gtest.h>

#include <BinaryData.h>
#include <juce_core/juce_core.h>

#include <cstring>

namespace
{
// The face is staged from the installed package; its size follows that file.
const juce::File installedFont (QUILLMOOR_FONT_FILE);
} // namespace

TEST (BinaryData, FontResourceIsTheStagedFaceByNameAndSize)
{
    int size = -1;
    const auto* data = BinaryData::getNamedResource ("SFProTextBold_otf", size);

    ASSERT_NE (data, nullptr);
    EXPECT_EQ (data, BinaryData::SFProTextBold_otf);
    EXPECT_EQ (size, BinaryData::SFProTextBold_otfSize);
    EXPECT_EQ (size, static_cast<int> (installedFont.getSize()));
    // OTTO is the tag that opens an OpenType font with CFF outlines.
    EXPECT_EQ (std::memcmp (data, "OTTO", 4), 0);

    juce::MemoryBlock installed;
    ASSERT_TRUE (installedFont.loadFileAsData (installed));
    EXPECT_EQ (std::memcmp (data, installed.getData(), installed.getSize()), 0);
}

TEST (BinaryData, PlaceholderIsAValidEmptyResource)
{
    int size = -1;
    const auto* data = BinaryData::getNamedResource ("_gitkeep", size);

    EXPECT_NE (data, nullptr);
    EXPECT_EQ (data, BinaryData::_gitkeep);
    EXPECT_EQ (size, 0);
    EXPECT_EQ (BinaryData::_gitkeepSize, 0);
}

TEST (BinaryData, UnknownNamesFindNothingAndReportNoSize)
{
    // Besides null and the empty string these are near misses: a name without its suffix, both
    // original filenames, and a name in the wrong case.
    const char* const names[] = {
        nullptr, "", "SFProTextBold", "SF-Pro-Text-Bold.otf", ".gitkeep", "_GITKEEP"
    };

    for (const auto* name : names)
    {
        SCOPED_TRACE (name == nullptr ? "null" : name);
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (BinaryData, LookupComparesHashesOnly)
{
    // "Aa" and "BB" share the 31-based hash, so a name colliding with a resource's hash finds it.
    // Build one for "_gitkeep" by trading one unit of a character for 31 units of the next.
    char collision[] = "_gitkeep";
    // The hash multiplies by 31 per character, so 'e', 'p' gives 101 * 31 + 112 = 3243 and 'f',
    // 'Q' gives 102 * 31 + 81 = 3243.
    collision[6] = static_cast<char> (collision[6] + 1);
    collision[7] = static_cast<char> (collision[7] - 31);

    int size = -1;
    EXPECT_EQ (BinaryData::getNamedResource (collision, size), BinaryData::_gitkeep);
    EXPECT_EQ (size, 0);
    // The filename lookup turns the same string down, so it does not go by the hash alone.
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (collision), nullptr);
}

TEST (BinaryData, ListsAndOriginalFilenames)
{
    // Fatal on a mismatch, because the lines below index entries 0 and 1.
    ASSERT_EQ (BinaryData::namedResourceListSize, 2);
    EXPECT_STREQ (BinaryData::namedResourceList[0], "SFProTextBold_otf");
    EXPECT_STREQ (BinaryData::namedResourceList[1], "_gitkeep");
    EXPECT_STREQ (BinaryData::originalFilenames[0], "SF-Pro-Text-Bold.otf");
    EXPECT_STREQ (BinaryData::originalFilenames[1], ".gitkeep");

    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("SFProTextBold_otf"), "SF-Pro-Text-Bold.otf");
    EXPECT_STREQ (BinaryData::getNamedResourceOriginalFilename ("_gitkeep"), ".gitkeep");
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename (""), nullptr);
    EXPECT_EQ (BinaryData::getNamedResourceOriginalFilename ("SF-Pro-Text-Bold.otf"), nullptr);
}
