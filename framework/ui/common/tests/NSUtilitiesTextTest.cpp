/*
 * Checks the text helpers of NSUtilities: dates, times, file names, patient and series lines,
 * annotation texts, font sizes and shortened strings. Most tests run a table of inputs through one
 * helper and compare the result with a literal. Where a helper reads a data set, the test builds
 * it in memory with Header and passes it on. The font tests also depend on the global annotation
 * list and font factor, which FontSizeTest prepares, and they check sizes by measuring text with
 * PlatformFont. The numeric locale and the resources folder belong to the whole process, so the
 * tests that change them set them again afterwards.
 */
#include "OptionsTestFixture.h"
#include "PlatformFolders.h"
#include "PlatformFont.h"
#include "core/tests/TestSupport.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "ui/common/NSDefaultAnnotation.h"
#include "ui/common/NSUtilities.h"

#include <QImage>
#include <clocale>

namespace
{

struct TextCase
{
    const char* input;
    const char* expected;
};

// A data set in memory holding the given elements.
struct Header
{
    CDicomHeader header;
    // Returns the object itself so that calls can be chained. An element that is never added stays
    // missing, which is a different case from one added with an empty value.
    Header& Add(unsigned short group, unsigned short element, const char* value)
    {
        CDicomTag tag(group, element, value); // the data set keeps a copy
        header.AddTag(&tag);
        return *this;
    }
};

NSDefaultAnnotation Item(const char* prefix, int group, int element, const char* suffix)
{
    return NSDefaultAnnotation{prefix, group, element, suffix};
}

} // namespace

TEST(NSUtilitiesText, FormatDate)
{
    // Eight digits, or ten characters with dots or dashes, become slashed dates. Anything else
    // comes back unchanged: "2000101" has seven digits, and "abcdefgh" has the right length but no
    // digits.
    const TextCase cases[] = {{"20000101", "2000/01/01"}, {"2000.01.01", "2000/01/01"}, {"2000-12-31", "2000/12/31"},
                              {"2000/1/1", "2000/1/1"},   {"2000101", "2000101"},       {"", ""},
                              {"abcdefgh", "abcdefgh"}};
    for (const TextCase& c : cases)
        EXPECT_STREQ(NSUtilities::formatDate(c.input), c.expected) << c.input;
}

TEST(NSUtilitiesText, FormatTime)
{
    // Six digits are needed before any dot, so "12345.6" and "1234" stay as they are. A dot with
    // nothing behind it is dropped: "123456." gives "12:34:56".
    const TextCase cases[] = {{"123456", "12:34:56"},
                              {"123456.5", "12:34:56.5"},
                              {"123456.05", "12:34:56.5"},
                              {"123456.", "12:34:56"},
                              {"1234", "1234"},
                              {"12:34:56", "12:34:56"},
                              {"12345.6", "12345.6"},
                              {"", ""},
                              {"ab3456", "ab3456"},
                              {"123456.123456", "12:34:56.123456"}};
    for (const TextCase& c : cases)
        EXPECT_STREQ(NSUtilities::formatTime(c.input), c.expected) << c.input;
}

TEST(NSUtilitiesText, RemoveExtension)
{
    // An extension goes only when it has two or three characters and does not start with a number
    // above zero. So ".dcm" and ".000" go, while ".001" and ".1ab" stay, as do ".a" and ".dicom"
    // for their length. The dot in "/a.b/scan" belongs to a folder and does not count.
    const TextCase cases[] = {{"scan.dcm", "scan"},         {"scan.ab", "scan"},        {"scan.001", "scan.001"},
                              {"scan.dicom", "scan.dicom"}, {"scan.000", "scan"},       {"scan", "scan"},
                              {"scan.a", "scan.a"},         {"/a.b/scan", "/a.b/scan"}, {"x.1ab", "x.1ab"}};
    for (const TextCase& c : cases)
    {
        const CStringA path(c.input);
        EXPECT_EQ(NSUtilities::removeExtension(&path), c.expected) << c.input;
    }
    const CStringA full("/a/b/scan.dcm");
    EXPECT_EQ(NSUtilities::removePathAndExtension(&full), "scan");
    // A null path is allowed and gives an empty string.
    EXPECT_EQ(NSUtilities::removeExtension(nullptr), "");
}

TEST(NSUtilitiesText, ArithmeticExtension)
{
    // A name without an extension counts as arithmetic too, and so does the empty name. In "a.b/c"
    // the dot is in the folder part, so the file "c" has no extension.
    for (const char* yes : {"IM0001", "IM.123", "a.b/c", "/x/y/IM.1", ""})
        EXPECT_TRUE(NSUtilities::hasArithmeticExtension(yes)) << yes;
    // One letter among the digits is enough for a no, as "12a" shows.
    for (const char* no : {"IM.dcm", "IM.12a", "/a/b.dcm"})
        EXPECT_FALSE(NSUtilities::hasArithmeticExtension(no)) << no;
}

TEST(NSUtilitiesText, SafeFileName)
{
    // Separators and control characters become underscores, and leading dots are dropped.
    // "../../etc/passwd" first turns into ".._.._etc_passwd" and then loses its two leading dots.
    // When nothing remains, as with "..", the name is a single underscore.
    const TextCase cases[] = {{"Doe^John", "Doe^John"},
                              {"../../etc/passwd", "_.._etc_passwd"},
                              {"..", "_"},
                              {".hidden", "hidden"},
                              {"a/b\\c", "a_b_c"},
                              {"", "_"},
                              {"tab\there", "tab_here"}};
    for (const TextCase& c : cases)
        EXPECT_EQ(NSUtilities::safeFileName(c.input), c.expected) << c.input;
    // Long names are cut to 255 bytes of whole characters.
    std::string greek;
    // Each letter takes two bytes in UTF-8, so the name has 400 bytes. A cut at 255 would split
    // the 128th letter, so 127 letters remain, which is 254 bytes.
    for (int i = 0; i < 200; ++i)
        greek += "\u03A9";
    const std::string cut = NSUtilities::safeFileName(greek);
    EXPECT_EQ(cut.size(), 254u);
    // With one byte per character the limit is reached exactly.
    EXPECT_EQ(NSUtilities::safeFileName(std::string(300, 'a')).size(), 255u);
}

TEST(NSUtilitiesText, PatientAndSeriesLines)
{
    struct Case
    {
        const char* name;
        const char* sex;
        const char* birth;
        const char* expected;
    };
    // Parts that are missing or empty take their comma with them, and blanks around the name are
    // trimmed. A null here leaves the element out of the data set, while "" adds it without a
    // value.
    const Case cases[] = {
        {"Doe^John", "M", "19700102", "Doe^John, M, 1970/01/02"},
        {"", "F", "19700102", "F, 1970/01/02"},
        {"  Doe^Jane  ", nullptr, nullptr, "Doe^Jane"},
        {nullptr, nullptr, "19700102", "1970/01/02"},
    };
    for (const Case& c : cases)
    {
        Header h;
        if (c.name)
            h.Add(0x0010, 0x0010, c.name);
        if (c.sex)
            h.Add(0x0010, 0x0040, c.sex);
        if (c.birth)
            h.Add(0x0010, 0x0030, c.birth);
        EXPECT_EQ(NSUtilities::patientLine(&h.header), c.expected);
    }
    Header series;
    series.Add(0x0008, 0x0020, "20240131").Add(0x0008, 0x103E, "Chest");
    EXPECT_EQ(NSUtilities::seriesLine(&series.header), "Chest, 2024/01/31");
    // Both dates are now present, and the series date (0008,0021) wins over the study date
    // (0008,0020) used before.
    series.Add(0x0008, 0x0021, "20240201");
    EXPECT_EQ(NSUtilities::seriesLine(&series.header), "Chest, 2024/02/01");
    Header dateOnly;
    dateOnly.Add(0x0008, 0x0020, "20240131");
    EXPECT_EQ(NSUtilities::seriesLine(&dateOnly.header), "2024/01/31");
}

TEST(NSUtilitiesText, ItemTexts)
{
    // Numbers are read and printed in the C locale even under a decimal-comma locale.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    // A later setlocale call may overwrite the string it returned earlier, so the name is copied
    // before the locale changes.
    const std::string saved = previous ? previous : "C";
    // If the locale is not installed, the test stops here with the old one still in force, so
    // nothing needs restoring.
    ASSERT_NE(std::setlocale(LC_NUMERIC, "de_DE.UTF-8"), nullptr) << "locales-all provides de_DE.UTF-8";

    Header h;
    h.Add(0x0008, 0x0060, "CT")
        .Add(0x0018, 0x0060, "120")
        .Add(0x0018, 0x0050, "2.500")
        .Add(0x0018, 0x1150, "333")
        .Add(0x0008, 0x0023, "20200304")
        .Add(0x0008, 0x0033, "101112")
        .Add(0x0008, 0x0090, "Smith^Anna")
        .Add(0x0020, 0x0062, "L")
        .Add(0x0018, 0x0080, "");
    struct Case
    {
        NSDefaultAnnotation item;
        const char* expected;
    };
    // A fraction is printed with two decimals and a whole number with none: "2.500" gives "2.50",
    // "333" stays "333". An item without a value gives no text at all, not even its prefix or
    // suffix. The laterality "L" is spelled out and replaces the prefix, and the caret in a
    // physician's name becomes a blank.
    const Case cases[] = {
        {Item("kV: ", 0x0018, 0x0060, ""), "kV: 120"},
        {Item("", 0x0018, 0x0050, " mm"), "2.50 mm"},
        {Item("", 0x0018, 0x1150, " ms"), "333 ms"},
        {Item("D: ", 0x0008, 0x0023, ""), "D: 2020/03/04"},
        {Item("T: ", 0x0008, 0x0033, ""), "T: 10:11:12"},
        {Item("Ref: ", 0x0008, 0x0090, ""), "Ref: Smith Anna"},
        {Item("Breast: ", 0x0020, 0x0062, ""), "LEFT"},
        {Item("x", 0x0018, 0x0080, "y"), ""},                // empty value
        {Item("x", 0x0018, 0x1151, "y"), ""},                // missing element
        {Item("ignored", 0, 0, "Fixed text"), "Fixed text"}, // group and element 0
        {Item("DFOV: ", 0x0018, 0x1100, " mm"), ""},         // no diameter, no spacing
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSUtilities::defaultAnnotationText(&h.header, c.item, 0), c.expected) << c.item.strPrefix;
    // The checks above do not leave the test when they fail, so this line is still reached and
    // later tests get their locale back.
    std::setlocale(LC_NUMERIC, saved.c_str());

    // The field of view from the columns and the pixel spacing.
    const NSDefaultAnnotation dfov = Item("DFOV: ", 0x0018, 0x1100, " mm");
    struct Spacing
    {
        const char* spacing;
        const char* diameter;
        const char* expected;
    };
    // Without a stored diameter the field is columns times spacing: 512 * 0.7 = 358.40, and 512 *
    // 0.5 = 256. A stored diameter takes precedence, so the third row shows 250 and not 256.
    const Spacing spacings[] = {{"0.7\\0.7", nullptr, "DFOV: 358.40 mm"},
                                {"0.5\\0.5", nullptr, "DFOV: 256 mm"},
                                {"0.5\\0.5", "250.00", "DFOV: 250 mm"},
                                {"0.5\\0.5", "249.5", "DFOV: 249.50 mm"}};
    for (const Spacing& s : spacings)
    {
        Header ct;
        ct.Add(0x0008, 0x0060, "CT").Add(0x0028, 0x0030, s.spacing);
        if (s.diameter)
            ct.Add(0x0018, 0x1100, s.diameter);
        // The width is set directly in the header's field; no columns element is added to the data
        // set.
        ct.header.m_nColumns = 512;
        EXPECT_EQ(NSUtilities::defaultAnnotationText(&ct.header, dfov, 0), s.expected) << s.spacing;
    }

    // Manufacturer and model: both when they add up to 30 characters or less.
    struct Maker
    {
        std::string manufacturer;
        std::string model;
        std::string expected;
    };
    // 12 + 20 = 32 is over the limit, so the model stands alone. 12 + 18 = 30 just fits, and the
    // blank between the two is not counted.
    const Maker makers[] = {
        {std::string(12, 'm'), std::string(20, 'd'), std::string(20, 'd')},
        {std::string(12, 'm'), std::string(18, 'd'), std::string(12, 'm') + " " + std::string(18, 'd')},
        {"Acme", "", "Acme"},
        {"", "X1", "X1"}};
    for (const Maker& m : makers)
    {
        Header mh;
        if (!m.manufacturer.empty())
            mh.Add(0x0008, 0x0070, m.manufacturer.c_str());
        if (!m.model.empty())
            mh.Add(0x0008, 0x1090, m.model.c_str());
        // The prefix "p" and the suffix "s" must not show up in the result.
        EXPECT_EQ(NSUtilities::defaultAnnotationText(&mh.header, Item("p", 0x0008, 0x0070, "s"), 0), m.expected);
    }
}

// Loads the default annotation items and fixes the font factor, since the expected sizes depend on
// both.
class FontSizeTest : public OptionsTest
{
protected:
    void SetUp() override
    {
        OptionsTest::SetUp();
        g_arDefaultAnnotation.clear();
        LoadDefaultAnnotations();
        // Has to follow OptionsTest::SetUp, which puts the factor at 50.
        nAnnotationFontFactor = 38;
    }
    void TearDown() override
    {
        // Resetting the options does not touch this list, so it is emptied here to keep the items
        // out of later tests.
        g_arDefaultAnnotation.clear();
        OptionsTest::TearDown();
    }
};

TEST_F(FontSizeTest, SizesForTileWidths)
{
    Header h;
    h.Add(0x0008, 0x0060, "OT").Add(0x0010, 0x0010, "Doe^John");
    h.header.m_nColumns = 512;
    // Sizes of the sample line in DejaVu Sans at factor 38 (the limit is 38 % of the tile).
    struct Case
    {
        unsigned int tileWidth;
        int expected;
    };
    // Width 0 stands for the image's own 512 columns, so it gives 9 just like 512. Width 2 is too
    // small to measure against and gets the fixed size 12. The results are otherwise bounded by 1
    // and 36.
    const Case cases[] = {{2, 12}, {0, 9}, {512, 9}, {256, 4}, {1024, 18}, {2048, 36}, {30, 1}};
    for (const Case& c : cases)
    {
        const int size = NSUtilities::getFontSize(&h.header, 0, c.tileWidth);
        EXPECT_EQ(size, c.expected) << c.tileWidth;
        // The answer is the largest size whose sample line fits the limit.
        const double limit = (c.tileWidth ? c.tileWidth : 512) * 38 / 100;
        // Size 1 is the floor and may be too wide even so, and 12 is the fixed size, so neither is
        // measured.
        if (size > 1 && size != 12)
        {
            EXPECT_LE(PlatformFont::TextWidth("Geneva", size, "Anonymous^Anonymous, M, 01/01/2000"), limit);
        }
        // At 36 the next size might fit as well, because the upper bound stopped the growth and
        // not the width.
        if (size > 1 && size < 36 && size != 12)
        {
            EXPECT_GT(PlatformFont::TextWidth("Geneva", size + 1, "Anonymous^Anonymous, M, 01/01/2000"), limit);
        }
    }
    EXPECT_EQ(NSUtilities::getFontSize(nullptr, 0, 512), 0);
}

TEST_F(FontSizeTest, EveryCornerTextMustFit)
{
    // The largest size at which a long patient line fits, not the sample's size.
    const std::string name(60, 'W');
    Header h;
    h.Add(0x0008, 0x0060, "OT").Add(0x0010, 0x0010, name.c_str());
    const int size = NSUtilities::getFontSize(&h.header, 0, 4096);
    // The division is done in integers: 4096 * 38 / 100 = 1556, without the fraction.
    const double limit = 4096 * 38 / 100;
    EXPECT_LT(size, 36);
    EXPECT_LE(PlatformFont::TextWidth("Geneva", size, name), limit);
    EXPECT_GT(PlatformFont::TextWidth("Geneva", size + 1, name), limit);

    // A long item counts only when the frame is given.
    Header ct;
    ct.Add(0x0008, 0x0060, "CT").Add(0x0008, 0x0080, name.c_str());
    // Frame -1 leaves the item texts out, so the long institution name does not hold the size
    // below the maximum.
    EXPECT_EQ(NSUtilities::getFontSize(&ct.header, -1, 4096), 36);
    EXPECT_EQ(NSUtilities::getFontSize(&ct.header, 0, 4096), size);
    // An unknown modality uses the CT set.
    Header pt;
    pt.Add(0x0008, 0x0060, "PT").Add(0x0008, 0x0080, name.c_str());
    EXPECT_EQ(NSUtilities::getFontSize(&pt.header, 0, 4096), size);
}

TEST_F(FontSizeTest, DataSetWithoutColumnsMeasuresAgainstTheStopPicture)
{
    Header h;
    h.Add(0x0008, 0x0060, "SR").Add(0x0010, 0x0010, "Doe^John");
    // Without the picture there is no width: the small fixed size.
    EXPECT_EQ(NSUtilities::getFontSize(&h.header, 0, 0), 12);
    testsupport::TempFolder resources("lumora_resources");
    QImage picture(1024, 16, QImage::Format_ARGB32);
    picture.fill(Qt::red);
    ASSERT_TRUE(picture.save(QString::fromStdString(resources.File("stop_image.png"))));
    PlatformFolders::SetResourcesFolder(resources.Path());
    // The picture is 1024 wide, so a tile width of 0 must now give the same size as a tile width
    // of 1024.
    EXPECT_EQ(NSUtilities::getFontSize(&h.header, 0, 0), NSUtilities::getFontSize(&h.header, 0, 1024));
    PlatformFolders::SetResourcesFolder("");
}

TEST(NSUtilitiesText, AdjustString)
{
    const TextAttributes attributes{"Geneva", 12};
    const std::string text = "Series description of some length";
    const double full = PlatformFont::TextWidth("Geneva", 12, text);
    // The text has to fit into one less than the given width. The cast drops a fraction, and
    // adding 2 makes up for both.
    const int64_t wide = static_cast<int64_t>(full) + 2;
    EXPECT_EQ(NSUtilities::adjustString(text, wide, attributes), text);
    // Slightly too wide: the last three characters become "...".
    const std::string dotted = text.substr(0, text.size() - 3) + "...";
    const int64_t justDotted = static_cast<int64_t>(PlatformFont::TextWidth("Geneva", 12, dotted)) + 2;
    // Runs only when the full text would not fit at this width; otherwise it would come back whole
    // and there would be no dots to check.
    if (justDotted < wide - 1)
    {
        EXPECT_EQ(NSUtilities::adjustString(text, justDotted, attributes), dotted);
    }
    // Much too wide: characters before the "..." go one at a time until it fits.
    const std::string shortened = NSUtilities::adjustString(text, 60, attributes);
    // Guards the subtraction below, which would wrap around for a shorter string.
    ASSERT_GE(shortened.size(), 3u);
    EXPECT_EQ(shortened.substr(shortened.size() - 3), "...");
    EXPECT_LE(PlatformFont::TextWidth("Geneva", 12, shortened), 59);
    // Puts back one character of the text. This must be too wide, which proves that no more was
    // cut than needed.
    const std::string longer = text.substr(0, shortened.size() - 3 + 1) + "...";
    EXPECT_GT(PlatformFont::TextWidth("Geneva", 12, longer), 59);
    // The dots are the least that remains, even where they do not fit themselves.
    EXPECT_EQ(NSUtilities::adjustString(text, 1, attributes), "...");
}
