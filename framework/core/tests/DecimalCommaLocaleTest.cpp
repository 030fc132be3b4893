#include "core/CStringA.h"
#include "core/Portability.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <cstring>
#include <string>

namespace
{

// Runs a test under German conventions (decimal comma, '.' grouping, dictionary collation),
// as the application's process is after its UI library adopts the user's locale.
class DecimalCommaLocaleTest : public testing::Test
{
protected:
    void SetUp() override
    {
        m_previous = std::setlocale(LC_ALL, nullptr);
        ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr) << "locales-all provides de_DE.UTF-8";
        char probe[16];
        std::snprintf(probe, sizeof probe, "%.1f", 1.5);
        ASSERT_STREQ(probe, "1,5") << "the locale must really use a decimal comma";
    }
    void TearDown() override { std::setlocale(LC_ALL, m_previous.c_str()); }

private:
    std::string m_previous;
};

} // namespace

TEST_F(DecimalCommaLocaleTest, FormatPrintsCLocaleNumbers)
{
    CStringA s;
    s.Format("%.2f|%g|%'d|%e", 1.5, 0.25, 1234567, 1e-3);
    EXPECT_STREQ(s, "1.50|0.25|1234567|1.000000e-03");
    // The caller's own locale is back afterwards.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    EXPECT_STREQ(probe, "2,5");
}

TEST_F(DecimalCommaLocaleTest, DateAndTimeHelpersStayTheSame)
{
    EXPECT_STREQ(FormatDate("20240131"), "2024/01/31");
    EXPECT_STREQ(FormatTime("123045.5", true), "12:30:45.5");
    CStringA dateTime("19991231235959");
    EXPECT_STREQ(FormatDateTime(dateTime), "1999/12/31 23:59:59");
}

TEST_F(DecimalCommaLocaleTest, CollateOrdersBytes)
{
    // Dictionary order would put "a" before "B" and ignore case differences at first.
    ASSERT_LT(std::strcoll("a", "B"), 0);
    EXPECT_GT(CStringA("a").Collate("B"), 0);
    EXPECT_LT(CStringA("Z").Collate("a"), 0);
    EXPECT_GT(CStringA("\xC3\xA4").Collate("b"), 0);
    EXPECT_LT(CStringA("a").CollateNoCase("B"), 0);
    EXPECT_EQ(CStringA("abc").CollateNoCase("ABC"), 0);
}

TEST_F(DecimalCommaLocaleTest, DecimalStringsReadWithAPoint)
{
    EXPECT_DOUBLE_EQ(AtofC("0.488281"), 0.488281);
    EXPECT_DOUBLE_EQ(AtofC(" -12.5e1"), -125.0);
    EXPECT_DOUBLE_EQ(AtofC("3\\0.5"), 3.0); // the first value of a multi-valued string
    EXPECT_DOUBLE_EQ(AtofC(""), 0.0);
    EXPECT_DOUBLE_EQ(AtofC(nullptr), 0.0);
}
