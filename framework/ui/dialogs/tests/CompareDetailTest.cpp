// The closer comparison windows: sequences item by item over two files that dump2dcm makes at
// test time, reached by a double click in the file comparison; the numbers of two elements;
// and the review of a file's changes with its report. Every window answered by script.

#include "core/tests/TestSupport.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "tests/WidgetTest.h"
#include "ui/dialogs/ComparisonReport.h"
#include "ui/dialogs/NSCompareFiles.h"
#include "ui/dialogs/NSCompareNumbers.h"
#include "ui/dialogs/NSCompareSQ.h"
#include "ui/dialogs/NSReviewModifications.h"
#include "ui/dialogs/TableCompareFiles.h"
#include "ui/dialogs/TableCompareNumbers.h"
#include "ui/dialogs/TableCompareSQ.h"

#include <QComboBox>
#include <QTableView>

#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <limits>
#include <map>
#include <unistd.h>

using namespace dicomfile_test;

// LeakSanitizer calls this hook by name and ignores leaks whose stack passes through fontconfig.
// Being weak, it yields to a strong definition elsewhere in the program instead of clashing with
// it.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
// Builds the body of a sequence in dump2dcm's text form, one start and end marker around each
// item. Every item text must end in a line feed, and an empty list leaves only the sequence end,
// which makes a sequence without items.
std::string Items(const std::vector<std::string>& items)
{
    std::string text;
    for (const std::string& each : items)
        text += "(fffe,e000) na\n" + each + "(fffe,e00d) na\n";
    return text + "(fffe,e0dd) na\n";
}

// An item of four elements; the instance and name tell the items apart.
std::string Plain(int i)
{
    // With a one-digit number the name has five characters, so it is stored with a padding blank:
    // "Doe^2" is read back as "Doe^2 ". The expected values below count on that.
    return "(0008,0020) DA [20240131]\n(0008,1150) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,1155) UI [1.2.3." +
           std::to_string(i) + "]\n(0010,0010) PN [Doe^" + std::to_string(i) + "]\n";
}

// The first file's Referenced Image Sequence has three items, the second's five: its first
// item adds its own character set (Cyrillic) and an instance number; its third item holds a
// name in that set. Referenced Series: empty against one item; Referenced Study: both empty.
std::pair<std::string, std::string> MakePair(const TempDir& dir)
{
    const std::string first = MakeDicom(dir, "first",
                                        "(0008,1110) SQ\n" + Items({}) + "(0008,1115) SQ\n" + Items({}) +
                                            "(0008,1140) SQ\n" + Items({Plain(0), Plain(1), Plain(2)}),
                                        {});
    // The third item names no character set itself and leaves out the date and the class UID, so
    // comparing it with Plain(2) must also give rows found only in the first file.
    const std::string second =
        MakeDicom(dir, "second",
                  "(0008,1110) SQ\n" + Items({}) + "(0008,1115) SQ\n" + Items({"(0020,000e) UI [1.2.3.9]\n"}) +
                      "(0008,1140) SQ\n" +
                      Items({"(0008,0005) CS [ISO_IR 144]\n" + Plain(0) + "(0020,0013) IS [1]\n", Plain(1),
                             "(0008,1155) UI [1.2.3.2]\n(0010,0010) PN [\xb0]\n", Plain(3), Plain(4)}),
                  {});
    return {first, second};
}

// Keyed by tag, so a whole table can be checked with one comparison whatever the row order. If a
// tag occurred twice, the later row would win.
std::map<std::string, int> Codes(const TableCompareFiles& table)
{
    std::map<std::string, int> codes;
    for (const NSCompareItem& item : table.theArray)
        codes[item.tag] = item.result;
    return codes;
}

// Tags are matched as text, in the form "0008, 1140" with the blank. Tests index the rows with the
// result directly, so the tag they ask for has to be present; -1 means it is not.
long RowOf(const TableCompareFiles& table, const std::string& tag)
{
    for (size_t row = 0; row < table.theArray.size(); ++row)
        if (table.theArray[row].tag == tag)
            return static_cast<long>(row);
    return -1;
}

// The tag number is the same for every case; only the VR decides how the bytes are read. The
// length counts bytes, not values, and with 0 no data is set, so the pointer may be null.
CDicomTag Numbers(const char* vr, const void* bytes, unsigned int length)
{
    CDicomTag tag(0x0028, 0x1101);
    tag.SetVR(vr);
    if (length > 0)
        tag.SetData(static_cast<const unsigned char*>(bytes), length);
    return tag;
}

class CompareDetailTest : public WidgetTest
{
protected:
    TempDir m_dir;
};
} // namespace

TEST_F(CompareDetailTest, ADoubleClickedSequenceComparesItsItemsOneByOne)
{
    const auto [first, second] = MakePair(m_dir);
    NSCompareFiles files;
    // The answer must be registered before runModal at the end, which blocks until the script
    // closes the window. The two paths are captured by name because a lambda cannot portably
    // capture structured bindings in C++17.
    Script().AnswerWindow(
        [&, first = first, second = second](PlatformWindowController& controller)
        {
            // Each panel answer is queued before the button that opens the panel, as the call
            // would otherwise find no answer waiting.
            Script().AnswerPanel({first});
            files.onButtonOpenFirstFile();
            Script().AnswerPanel({second});
            files.onButtonOpenSecondFile();
            files.selectRow(RowOf(*files.tableCompareFiles, "0008, 1140"));
            // Nested script: it is registered here but runs only when onViewTag below opens the
            // sequence window for the selected row.
            Script().AnswerWindow(
                [&](PlatformWindowController& window)
                {
                    auto& sq = dynamic_cast<NSCompareSQ&>(window);
                    EXPECT_EQ(sq.layoutName(), "NSCompareSQ");
                    // The chooser follows the longer sequence, five items against three. Its
                    // labels count from 1, its indexes from 0.
                    ASSERT_EQ(sq.comboBlock->count(), 5);
                    EXPECT_EQ(sq.comboBlock->itemText(4).toStdString(), "5");
                    EXPECT_EQ(sq.comboBlock->currentIndex(), 0);
                    // Item 1: four equal elements, two only in the second item; the date as stored.
                    const TableCompareSQ& table = *sq.tableCompareSQ;
                    // The whole map is compared, so an unexpected extra row fails as well as a
                    // missing one.
                    const std::map<std::string, int> firstItem = {
                        {"0008, 0005", NSCompareItem::kSecondOnly}, {"0008, 0020", NSCompareItem::kEqual},
                        {"0008, 1150", NSCompareItem::kEqual},      {"0008, 1155", NSCompareItem::kEqual},
                        {"0010, 0010", NSCompareItem::kEqual},      {"0020, 0013", NSCompareItem::kSecondOnly}};
                    EXPECT_EQ(Codes(table), firstItem);
                    EXPECT_EQ(table.theArray[static_cast<size_t>(RowOf(table, "0008, 0020"))].firstValue.value_or(""),
                              "20240131");
                    // Item 3: the name decodes with the set named in the second sequence's first item.
                    sq.comboBlock->setCurrentIndex(2);
                    // Fetched only after the item was switched, since the reference points into
                    // the rows of the item on show.
                    const NSCompareItem& name = table.theArray[static_cast<size_t>(RowOf(table, "0010, 0010"))];
                    EXPECT_EQ(name.result, NSCompareItem::kDifferent);
                    EXPECT_EQ(name.firstValue.value_or(""), "Doe^2 "); // as stored, padding included
                    // Byte b0 is the Cyrillic capital A (U+0410) in ISO_IR 144, which is d0 90 in
                    // UTF-8. The blank is the padding of the one-byte value to even length.
                    EXPECT_EQ(name.secondValue.value_or(""), "\xd0\x90 ");
                    EXPECT_EQ(Codes(table).at("0008, 0020"), NSCompareItem::kFirstOnly);
                    // Items 4 and 5 exist in the second sequence alone.
                    sq.comboBlock->setCurrentIndex(4);
                    // All four elements of Plain(4) must be there. The name has the highest tag of
                    // them, which is why the last row is checked for it below.
                    ASSERT_EQ(table.theArray.size(), 4u);
                    for (const NSCompareItem& item : table.theArray)
                        EXPECT_EQ(item.result, NSCompareItem::kSecondOnly);
                    EXPECT_EQ(table.theArray.back().secondValue.value_or(""), "Doe^4 ");
                    // Neither a sequence nor numbers: nothing opens.
                    sq.selectRow(0);
                    // Row 0 holds the date, 0008,0020.
                    EXPECT_FALSE(sq.onViewTag());
                    window.PressCloseBox();
                });
            EXPECT_EQ(files.onViewTag(), NSCompareFiles::Detail::Sequence);
            controller.PressCloseBox();
        });
    EXPECT_EQ(files.runModal(), 1);
}

TEST_F(CompareDetailTest, EmptySequencesGiveAShortOrAnEmptyChooser)
{
    const auto [first, second] = MakePair(m_dir);
    // Here the windows get addresses of local files, so these must outlive each window and stay
    // the test's to free.
    CDicomFile a, b;
    ASSERT_TRUE(a.ReadFile(first.c_str(), false));
    ASSERT_TRUE(b.ReadFile(second.c_str(), false));
    struct Case
    {
        unsigned short element;
        int choices;
        size_t rows;
    };
    // Empty against one item of one element; both empty.
    for (const Case& c : {Case{0x1115, 1, 1}, Case{0x1110, 0, 0}})
    {
        NSCompareSQ sq;
        sq.setFirstFile(&a);
        sq.setSecondFile(&b);
        sq.setTag1(a.GetTag(0x0008, c.element), b.GetTag(0x0008, c.element));
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // On failure the element is printed in decimal: 4373 is 0x1115 and 4368 is 0x1110.
                EXPECT_EQ(sq.comboBlock->count(), c.choices) << c.element;
                ASSERT_EQ(sq.tableCompareSQ->theArray.size(), c.rows) << c.element;
                // Keeps the first-row check away from the empty table of the second case.
                if (c.rows > 0)
                {
                    EXPECT_EQ(sq.tableCompareSQ->theArray[0].result, NSCompareItem::kSecondOnly);
                }
                window.PressCloseBox();
            });
        EXPECT_EQ(sq.runModal(), 1);
    }
    // Without a file the window stays empty.
    NSCompareSQ none;
    // The tags are the pair that gave five entries in the test above, so an empty chooser here can
    // only come from the files that were not set.
    none.setTag1(a.GetTag(0x0008, 0x1140), b.GetTag(0x0008, 0x1140));
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            EXPECT_EQ(none.comboBlock->count(), 0);
            EXPECT_TRUE(none.tableCompareSQ->theArray.empty());
            window.PressCloseBox();
        });
    EXPECT_EQ(none.runModal(), 1);
}

TEST_F(CompareDetailTest, NumbersAreComparedValueByValueAtEachVRsWidth)
{
    const uint16_t us123[] = {1, 2, 3}, us15[] = {1, 5}, allOnes16[] = {0xFFFF};
    const uint32_t allOnes32[] = {0xFFFFFFFFu};
    const float fl[] = {1.5f};
    const double nan[] = {std::numeric_limits<double>::quiet_NaN()}, zero[] = {0.0}, negativeZero[] = {-0.0};
    struct Row
    {
        // The texts expected in the two value columns and the result code: in the cases below 1
        // goes with equal values, 0 with different ones and 2 with a value on the left alone.
        const char* left;
        const char* right;
        int code;
    };
    struct Case
    {
        const char* name;
        CDicomTag a;
        CDicomTag b;
        std::vector<Row> rows;
    };
    // Six bytes of US are three values and four bytes are two, so the third row has no right side.
    // US against SS gives two rows for one value: ffff reads as 65535 unsigned and as -1 signed.
    // The last cases show that numbers are compared, not texts: nan differs from nan although both
    // print alike, while 0.0 equals -0.0 although they print differently.
    const Case cases[] = {
        {"us", Numbers("US", us123, 6), Numbers("US", us15, 4), {{"1", "1", 1}, {"2", "5", 0}, {"3", "", 2}}},
        // The unsigned run first, then both read as signed.
        {"us-ss", Numbers("US", allOnes16, 2), Numbers("SS", allOnes16, 2), {{"65535", "65535", 1}, {"-1", "-1", 1}}},
        {"ul", Numbers("UL", allOnes32, 4), Numbers("UL", allOnes32, 4), {{"4294967295", "4294967295", 1}}},
        {"fl", Numbers("FL", fl, 4), Numbers("FL", fl, 4), {{"1.500000", "1.500000", 1}}},
        {"nan", Numbers("FD", nan, 8), Numbers("FD", nan, 8), {{"nan", "nan", 0}}},
        {"zeros", Numbers("FD", zero, 8), Numbers("FD", negativeZero, 8), {{"0.000000", "-0.000000", 1}}},
        {"empty", Numbers("US", nullptr, 0), Numbers("US", nullptr, 0), {}},
    };
    for (const Case& c : cases)
    {
        TableCompareNumbers table;
        table.awakeFromNib();
        // setTag1 takes pointers to non-const tags, but the loop sees the cases as const.
        table.setTag1(const_cast<CDicomTag*>(&c.a), const_cast<CDicomTag*>(&c.b));
        ASSERT_EQ(table.numberOfRowsInTableView(), static_cast<long>(c.rows.size())) << c.name;
        for (size_t row = 0; row < c.rows.size(); ++row)
        {
            const long r = static_cast<long>(row);
            // Row numbers start at 1. A missing answer is turned into an empty text, so it would
            // show up here as a mismatch.
            EXPECT_EQ(table.objectValue("#", r).value_or("").toStdString(), std::to_string(row + 1)) << c.name;
            EXPECT_EQ(table.objectValue("Left", r).value_or("").toStdString(), c.rows[row].left) << c.name;
            // The empty right side of the "us" case is met by an empty text as well as by no
            // answer at all.
            EXPECT_EQ(table.objectValue("Right", r).value_or("").toStdString(), c.rows[row].right) << c.name;
            EXPECT_EQ(table.theArray[row].result, c.rows[row].code) << c.name << " row " << row;
        }
        // An unknown column title gives no value, and that holds for the "empty" case too, where
        // row 0 does not exist.
        EXPECT_FALSE(table.objectValue("Other", 0).has_value());
    }
}

TEST_F(CompareDetailTest, TheNumbersWindowColoursEveryCellOfARowByItsCode)
{
    const uint16_t a[] = {1, 2, 3}, b[] = {1, 5};
    // Declared before the window, so both tags outlive it.
    CDicomTag left = Numbers("US", a, 6), right = Numbers("US", b, 4);
    NSCompareNumbers window;
    window.setTag1(&left, &right);
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            const TableCompareNumbers& table = *window.tableCompareNumbers;
            ASSERT_EQ(table.rowCount(), 3);
            // One colour for each row: 1 against 1 is white, 2 against 5 light red, and 3 against
            // nothing light cyan.
            const QColor expected[] = {QColor(Qt::white), QColor::fromRgbF(1.0f, 0.7f, 0.7f),
                                       QColor::fromRgbF(0.7f, 1.0f, 1.0f)};
            for (int row = 0; row < 3; ++row)
                for (int column = 0; column < 3; ++column)
                    EXPECT_EQ(table.data(table.index(row, column), Qt::BackgroundRole).value<QColor>(), expected[row]);
            // The third column is the right side, which has only two values.
            EXPECT_EQ(table.data(table.index(2, 2), Qt::DisplayRole).toString(), "");
            controller.PressCloseBox();
        });
    EXPECT_EQ(window.runModal(), 1);
}

TEST_F(CompareDetailTest, TheReviewListsTheChangesAndReportsThemUnderTheFirstFilesName)
{
    // Together the two files give every kind of row: 0018,0050 differs, 0009,1001 is only in the
    // first and 0020,0011 only in the second.
    const std::string original = MakeDicom(m_dir, "CT0001", "(0018,0050) DS [1.5]\n(0009,1001) US 5\n", {});
    const std::string changed = MakeDicom(m_dir, "changed", "(0018,0050) DS [2.5]\n(0020,0011) IS [7]\n", {});
    const auto read = [](const std::string& path)
    {
        // Ownership passes to the review window, which frees the file, so the test must not delete
        // it. EXPECT is used because ASSERT cannot stand in a function that returns a value.
        auto* file = new CDicomFile();
        EXPECT_TRUE(file->ReadFile(path.c_str(), false)) << path;
        return file;
    };
    const std::string report = m_dir.File("CT0001-changes.html");
    NSReviewModifications review;
    review.setFirstFile(read(original));
    review.setSecondFile(read(changed));
    std::vector<NSCompareFiles::Detail> opened;
    // Replaces what opens for a pair of numbers with a recorder, so a window opened by mistake is
    // noticed. The setting is static and the lambda refers to a local vector, so it must be reset
    // before this test returns.
    NSCompareFiles::setDetailPresenter(NSCompareFiles::Detail::Numbers,
                                       [&](QDialog&, CDicomFile&, CDicomFile&, CDicomTag&, CDicomTag&)
                                       { opened.push_back(NSCompareFiles::Detail::Numbers); });
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            const TableCompareFiles& table = *review.tableCompareFiles;
            // Looking a tag up with at() throws if its row is missing, so each line also checks
            // that the row exists.
            const std::map<std::string, int> codes = Codes(table);
            EXPECT_EQ(codes.at("0018, 0050"), NSCompareItem::kDifferent);
            EXPECT_EQ(codes.at("0009, 1001"), NSCompareItem::kFirstOnly);
            EXPECT_EQ(codes.at("0020, 0011"), NSCompareItem::kSecondOnly);
            EXPECT_EQ(codes.at("0010, 0010"), NSCompareItem::kEqual);
            EXPECT_TRUE(review.buttonExportToHTML->isEnabled());
            // One-sided rows open nothing.
            review.selectRow(RowOf(table, "0009, 1001"));
            EXPECT_FALSE(review.onViewTag());
            Script().AnswerPanel({report});
            review.onButtonExportToHTMLFile();
            // The suggested name is the first file's name without its extension plus "-changes";
            // the panel takes the extension from the allowed type.
            EXPECT_EQ(Script().Panels().back().nameField, "CT0001-changes");
            EXPECT_EQ(Script().Panels().back().allowedTypes, std::vector<std::string>{"html"});
            controller.PressCloseBox();
        });
    EXPECT_EQ(review.runModal(), 1);
    NSCompareFiles::setDetailPresenter(NSCompareFiles::Detail::Numbers, nullptr);
    EXPECT_TRUE(opened.empty());
    // After the run the window no longer holds either file.
    EXPECT_EQ(review.pFile1, nullptr);
    EXPECT_EQ(review.pFile2, nullptr);
    const std::string html = testsupport::ReadText(report);
    // The heading uses the first file's name with its extension. On failure only the first 600
    // characters of the report are printed.
    EXPECT_NE(html.find("Changes of file: CT0001.dcm</font>"), std::string::npos) << html.substr(0, 600);
    EXPECT_EQ(html.find("Left File:"), std::string::npos);
    // The value is looked for with its padding blank, as stored. Using the report's own conversion
    // keeps the test independent of how it writes characters.
    EXPECT_NE(html.find(ComparisonReport::valueReferences("2.5 ")), std::string::npos);

    // One file alone: one-sided rows and no report.
    NSReviewModifications alone;
    alone.setFirstFile(read(original));
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            EXPECT_FALSE(alone.buttonExportToHTML->isEnabled());
            // Without this check the loop below would pass on an empty table without testing
            // anything.
            ASSERT_FALSE(alone.tableCompareFiles->theArray.empty());
            for (const NSCompareItem& item : alone.tableCompareFiles->theArray)
                EXPECT_EQ(item.result, NSCompareItem::kFirstOnly);
            const std::string nothing = m_dir.File("nothing.html");
            const int fd = ::open(nothing.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            // Called directly because the button is disabled. The file was just created empty, so
            // reading back an empty text proves that nothing was written.
            alone.exportDicomTagsInFile(fd);
            ::close(fd);
            EXPECT_EQ(testsupport::ReadText(nothing), "");
            controller.PressCloseBox();
        });
    EXPECT_EQ(alone.runModal(), 1);
    // A window that never runs frees what it was given (the leak checker watches).
    NSReviewModifications unused;
    unused.setFirstFile(read(original));
}
