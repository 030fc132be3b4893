/*
 * Checks the translation tables declared by the locale header: their sizes, the printf conversions
 * and encoding of their strings, and a few rows at fixed positions. The table-wide tests walk the
 * list from Tables() and judge each string with two local parsers, one of which has a test of its
 * own.
 */
#include "locale/LocaleTables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

// The printf conversions of a text, in order. A '%' that starts no conversion ("10% (",
// "% of image width") is a plain percent sign; "%%" is left out since it prints one.
std::vector<std::string> Placeholders(const char* text)
{
    std::vector<std::string> found;
    for (const char* p = text; *p; ++p)
    {
        if (*p != '%')
            continue;
        const char* q = p + 1;
        if (*q == '%')
        {
            p = q;
            continue;
        }
        // Space is a printf flag too but is not accepted here; otherwise "% of image width" would
        // read as the conversion "% o".
        q += std::strspn(q, "-+#0");
        q += std::strspn(q, "0123456789*");
        if (*q == '.')
        {
            ++q;
            q += std::strspn(q, "0123456789*");
        }
        q += std::strspn(q, "hlLzjt");
        // strchr also finds the terminating null, so without the zero test a text ending in "%"
        // would count as a conversion and q + 1 would pass the end.
        if (*q != 0 && std::strchr("diouxXeEfFgGaAcspn", *q) != nullptr)
        {
            found.emplace_back(p, q + 1);
            p = q;
        }
    }
    return found;
}

bool IsUtf8(const char* text)
{
    const auto* p = reinterpret_cast<const unsigned char*>(text);
    while (*p)
    {
        // The lead byte tells how many continuation bytes follow: 0xCE gives 1, 0xE2 gives 2, and
        // a stray 0x80 gives -1. 0xC0 and 0xC1 could only start overlong forms of ASCII and are
        // refused.
        int more = *p < 0x80 ? 0 : (*p & 0xE0) == 0xC0 ? 1 : (*p & 0xF0) == 0xE0 ? 2 : (*p & 0xF8) == 0xF0 ? 3 : -1;
        if (more < 0 || (more == 1 && *p < 0xC2))
            return false;
        ++p;
        // The terminating null is no continuation byte either, so a sequence cut short fails here
        // before p runs past the end.
        for (; more > 0; --more, ++p)
            if ((*p & 0xC0) != 0x80)
                return false;
    }
    return true;
}

struct Table
{
    const char* name;
    const LocaleRow* rows;
    int count;
};

std::vector<Table> Tables()
{
    return {{"lc_en", lc_en, lc_en_count()}, {"lc_el", lc_el, lc_el_count()}, {"lc_de", lc_de, lc_de_count()}};
}

TEST(LocaleTablesTest, RowCounts)
{
    EXPECT_EQ(lc_en_count(), 6);
    EXPECT_EQ(lc_el_count(), 2333);
    EXPECT_EQ(lc_de_count(), 226);
}

TEST(LocaleTablesTest, PlaceholderParsing)
{
    EXPECT_EQ(Placeholders("File Size: %0.2f KB"), std::vector<std::string>{"%0.2f"});
    EXPECT_EQ(Placeholders("Opening series %ld from %d..."), (std::vector<std::string>{"%ld", "%d"}));
    EXPECT_TRUE(Placeholders("Zoom in by 10% (increases) 100%% of image width").empty());
}

// A translated text is used as a format string with the key's arguments.
TEST(LocaleTablesTest, EveryTextKeepsThePlaceholdersOfItsKeyInOrder)
{
    for (const Table& table : Tables())
        for (int i = 0; i < table.count; ++i)
        {
            const LocaleRow& row = table.rows[i];
            // An empty text has no conversions and would fail against a key that has some.
            if (*row.text == 0)
                continue;
            EXPECT_EQ(Placeholders(row.text), Placeholders(row.key)) << table.name << " row " << i << ": " << row.key;
        }
}

TEST(LocaleTablesTest, EveryKeyAndTextIsUtf8)
{
    for (const Table& table : Tables())
        for (int i = 0; i < table.count; ++i)
        {
            EXPECT_TRUE(IsUtf8(table.rows[i].key)) << table.name << " row " << i;
            EXPECT_TRUE(IsUtf8(table.rows[i].text)) << table.name << " row " << i;
        }
}

TEST(LocaleTablesTest, ConstantRowsInTheirPlaces)
{
    EXPECT_STREQ(lc_en[0].key, "Series(p)");
    EXPECT_STREQ(lc_el[0].key, "OK");
    EXPECT_STREQ(lc_el[lc_el_count() - 1].key, "Export Search Results As CSV File");
    EXPECT_STREQ(lc_de[0].text, "D&atei");
    EXPECT_STREQ(lc_de[49].text, "Betrachtung");
    EXPECT_STREQ(lc_de[lc_de_count() - 1].key, "Help");
}

} // namespace
