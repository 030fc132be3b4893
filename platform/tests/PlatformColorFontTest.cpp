/*
 * Checks how colours pack into integers, how font families are replaced, and how text is measured
 * under a locale with a decimal comma. The font tests expect DejaVu Sans as the substitute and
 * need the de_DE.UTF-8 locale installed.
 */
#include "PlatformColor.h"
#include "PlatformFont.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

// Fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer calls this hook itself and ignores leaks whose stack passes through a module
    // of this name.
    return "leak:libfontconfig.so\n";
}

TEST(PlatformColorTest, PacksRedGreenBlueLowByteFirst)
{
    EXPECT_FALSE(PlatformColor().IsValid());
    EXPECT_EQ(PlatformColor().Packed(), 0u);
    EXPECT_EQ(PlatformColor::FromRgb(0.5, 0.0, 1.0).Packed(), 128u | 255u << 16); // trunc(127.5 + 0.5)
    EXPECT_EQ(PlatformColor::Orange().Packed(), 0x0080FFu);
    EXPECT_EQ(PlatformColor::Magenta().Packed(), 0xFF00FFu);
    EXPECT_EQ(PlatformColor::White().Packed(), 0xFFFFFFu);
    // Red is the low byte: 0x123456 holds red 0x56, green 0x34 and blue 0x12.
    const PlatformColor c = PlatformColor::FromPacked(0x123456u);
    EXPECT_DOUBLE_EQ(c.Red(), 0x56 / 255.0);
    EXPECT_DOUBLE_EQ(c.Green(), 0x34 / 255.0);
    EXPECT_DOUBLE_EQ(c.Blue(), 0x12 / 255.0);
    EXPECT_DOUBLE_EQ(c.Alpha(), 1.0);
    EXPECT_EQ(c.Packed(), 0x123456u);
    // Out-of-range parts are clamped: 2.0 packs as 255, while -1.0 and NaN pack as 0.
    EXPECT_EQ(PlatformColor::FromRgb(2.0, -1.0, 0.0 / 0.0).Packed(), 0xFFu);
}

TEST(PlatformFontTest, SubstitutesTheSystemFamilies)
{
    for (const char* family : {"Geneva", "Lucida Grande", "Arial", "HelveticaNeue"})
        EXPECT_EQ(PlatformFont::SubstituteFamily(family), "DejaVu Sans") << family;
    EXPECT_EQ(PlatformFont::SubstituteFamily("DejaVu Serif"), "DejaVu Serif");
}

TEST(PlatformFontTest, WidthGrowsWithSizeAndKeepsTheLocale)
{
    // Copied into a string, because a later setlocale call may overwrite the returned text.
    const std::string previous = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr);
    const double small = PlatformFont::TextWidth("Geneva", 10, "Anonymous^Anonymous");
    const double large = PlatformFont::TextWidth("Geneva", 20, "Anonymous^Anonymous");
    EXPECT_GT(small, 10.0);
    // Doubling the size need only double the width to within a fifth of the small width.
    EXPECT_NEAR(large, 2 * small, small * 0.2);
    // The same family under both names measures alike.
    EXPECT_DOUBLE_EQ(PlatformFont::TextWidth("DejaVu Sans", 10, "Anonymous^Anonymous"), small);
    EXPECT_EQ(PlatformFont::TextWidth("Geneva", 0, "x"), 0.0);
    EXPECT_EQ(PlatformFont::TextWidth("Geneva", 12, ""), 0.0);
    // Making the application object left the caller's locale alone.
    EXPECT_STREQ(std::setlocale(LC_NUMERIC, nullptr), "de_DE.UTF-8");
    std::setlocale(LC_ALL, previous.c_str());
}
