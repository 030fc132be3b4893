// The file comparison window over files that dump2dcm makes at test time: the rows it lists
// and their codes, the texts and colours of the cells, what a failed read leaves, the copied
// values and the HTML report, every panel and alert answered by script.

#include "core/tests/TestSupport.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "tests/WidgetTest.h"
#include "ui/dialogs/ComparisonReport.h"
#include "ui/dialogs/NSCompareFiles.h"
#include "ui/dialogs/TableCompareFiles.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTableView>

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <map>
#include <unistd.h>

using namespace dicomfile_test;

namespace
{
// The common head of the fixtures.
const char kHead[] = "(0002,0010) UI =LittleEndianExplicit\n"
                     "(0008,0016) UI =SecondaryCaptureImageStorage\n"
                     "(0008,0018) UI [1.2.3.4.5.6.7]\n"
                     "(0008,0020) DA [20240131]\n"
                     "(0008,0030) TM [101530.25]\n"
                     "(0008,1030) LO [Knee <left> & \"right\"]\n";

// Builds one item in dump2dcm's text form: the item start, a class UID, the given instance UID and
// the item end. The instance UID is the one part that varies, so two items differ exactly when
// their arguments do.
std::string Item(const std::string& instance)
{
    return "(fffe,e000) na\n(0008,1150) UI [1.2.840.10008.5.1.4.1.1.7]\n(0008,1155) UI [" + instance +
           "]\n(fffe,e00d) na\n";
}

// Wraps one item per instance between the SQ line and the sequence end line. The tag comes without
// brackets, as "0008,1140", because they are added here.
std::string Sequence(const std::string& tag, const std::vector<std::string>& instances)
{
    std::string text = "(" + tag + ") SQ\n";
    for (const std::string& each : instances)
        text += Item(each);
    return text + "(fffe,e0dd) na\n";
}

// A file of the head and these lines; undefined lengths for sequences when asked.
std::string Make(const TempDir& dir, const std::string& name, const std::string& lines, bool bUndefined = false)
{
    // The name may hold a folder, as "left <&\"/a" does. Both paths share that folder, so it has
    // to exist before the text is written: an ofstream does not create folders and would fail
    // silently.
    const std::string text = dir.File(name + ".txt"), out = dir.File(name + ".dcm");
    std::filesystem::create_directories(std::filesystem::path(out).parent_path());
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // dump2dcm reads the file.
    std::ofstream(text) << kHead << lines;
    std::vector<std::string> args = {LUMORA_TOOL_DUMP2DCM, "-q"};
    if (bUndefined)
        args.push_back("-e");
    args.insert(args.end(), {text, out});
    // EXPECT rather than ASSERT, since ASSERT returns without a value and cannot stand in a
    // function that answers a string. The path is returned even when the tool failed.
    EXPECT_EQ(testsupport::RunTool(args).exitCode, 0) << lines;
    return out;
}

// LeakSanitizer looks this hook up by its C name and ignores leaks whose stack passes through
// libfontconfig. Being weak, it gives way to a strong definition and can stand in several test
// sources of one program.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

// Holds two files with a known set of differences and the means to drive the window over them. A
// test passes its checks to Run as a function, which executes while the window is open; afterwards
// the window no longer holds its files.
class CompareFilesTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        // The folder name contains <, & and a quote on purpose: the report prints this path, so
        // the report test can tell whether it was escaped.
        m_first =
            Make(m_dir, "left <&\"/a",
                 "(0010,0010) PN [Doe^John]\n" + Sequence("0008,1110", {"1.2.9"}) + Sequence("0008,1140", {"1.2.3.1"}) +
                     "(0018,0050) DS [1.5]\n(0009,0010) LO [TEST]\n(0009,1001) US 5\n");
        // Against the first file: another name, another instance in 0008,1140, 0020,0011 in place
        // of 0018,0050, and the private element 0009,1001 with the same value 5 but VR SS instead
        // of US. The sequence 0008,1110 is the same in both.
        m_second =
            Make(m_dir, "b",
                 "(0010,0010) PN [Doe^Jane]\n" + Sequence("0008,1110", {"1.2.9"}) + Sequence("0008,1140", {"1.2.3.2"}) +
                     "(0020,0011) IS [7]\n(0009,0010) LO [TEST]\n(0009,1001) SS 5\n");
    }

    // Runs the window; the script opens the files (an empty path skips a side) and then works.
    void Run(NSCompareFiles& window, const std::string& first, const std::string& second,
             const std::function<void()>& work)
    {
        // The script is queued before runModal, which does not return until the window closes. It
        // captures by reference, which is fine because it runs inside that call.
        Script().AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                if (!first.empty())
                {
                    // The panel's answer has to be waiting before the button handler asks for it.
                    Script().AnswerPanel({first});
                    window.onButtonOpenFirstFile();
                }
                if (!second.empty())
                {
                    Script().AnswerPanel({second});
                    window.onButtonOpenSecondFile();
                }
                work();
                // This ends the modal run. A failed ASSERT in work returns from that function
                // only, so the window is still closed and the test does not hang.
                controller.PressCloseBox();
            });
        EXPECT_EQ(window.runModal(), 1);
        // Both file pointers are null after the run, so anything that depends on them must be
        // checked inside work.
        EXPECT_EQ(window.pFile1, nullptr);
        EXPECT_EQ(window.pFile2, nullptr);
    }

    // The tag and code of every row that is not an equal pair.
    static std::map<std::string, int> Differences(const TableCompareFiles& table)
    {
        // Keyed by tag, so an expected list can be written in any order. Comparing whole maps
        // reports a surplus difference as well as a missing one.
        std::map<std::string, int> found;
        for (const NSCompareItem& item : table.theArray)
            if (item.result != NSCompareItem::kEqual)
                found[item.tag] = item.result;
        return found;
    }

    // Tags are in the table's own form, with a blank after the comma: "0010, 0010". The answer
    // points into theArray, so it holds only as long as the array is unchanged; it is null when no
    // row has the tag.
    static const NSCompareItem* RowOf(const TableCompareFiles& table, const std::string& tag)
    {
        for (const NSCompareItem& item : table.theArray)
            if (item.tag == tag)
                return &item;
        return nullptr;
    }

    TempDir m_dir;
    std::string m_first, m_second;
};
} // namespace

TEST_F(CompareFilesTest, TwoFilesListExactlyTheirDifferingElements)
{
    NSCompareFiles window;
    Run(window, m_first, m_second,
        [&]
        {
            const TableCompareFiles& table = *window.tableCompareFiles;
            // A value that differs, a sequence whose item differs, an element of one side
            // only, and the same tag with another VR.
            const std::map<std::string, int> expected = {{"0008, 1140", NSCompareItem::kDifferent},
                                                         {"0010, 0010", NSCompareItem::kDifferent},
                                                         {"0018, 0050", NSCompareItem::kFirstOnly},
                                                         {"0020, 0011", NSCompareItem::kSecondOnly},
                                                         {"0009, 1001", NSCompareItem::kDifferent}};
            EXPECT_EQ(Differences(table), expected);
            // Both files hold this sequence with the single instance 1.2.9, so a sequence is not
            // reported as different merely for being one.
            EXPECT_EQ(RowOf(table, "0008, 1110")->result, NSCompareItem::kEqual);
            // Rows in tag order.
            for (size_t i = 1; i < table.theArray.size(); ++i)
                EXPECT_LT(table.theArray[i - 1].tag, table.theArray[i].tag);
            const NSCompareItem& name = *RowOf(table, "0010, 0010");
            EXPECT_EQ(name.firstValue.value_or(""), "Doe^John");
            EXPECT_EQ(name.secondValue.value_or(""), "Doe^Jane");
            EXPECT_EQ(name.vr, "PN");
            const NSCompareItem& only = *RowOf(table, "0020, 0011");
            // A side without the element has no value at all, which is distinct from an empty one.
            EXPECT_FALSE(only.firstValue.has_value());
            // Values as stored, padding included.
            EXPECT_EQ(only.secondValue.value_or(""), "7 ");
            EXPECT_EQ(only.secondLength.value_or(""), "2");
            // Dates and times are shown formatted, unlike other values: 20240131 becomes
            // 2024/01/31, and 101530.25 becomes 10:15:30, without its fraction.
            EXPECT_EQ(RowOf(table, "0008, 0020")->firstValue.value_or(""), "2024/01/31");
            EXPECT_EQ(RowOf(table, "0008, 0030")->firstValue.value_or(""), "10:15:30");
            EXPECT_TRUE(window.buttonExportToHTML->isEnabled());
            EXPECT_FALSE(window.buttonCopyValues->isEnabled());
        });
}

TEST_F(CompareFilesTest, AFileAgainstItselfIsEqualEverywhereAndOneFileAloneIsOneSided)
{
    const std::string undefined = Make(m_dir, "u", Sequence("0008,1140", {"1.2.3.1"}), true);
    NSCompareFiles window;
    Run(window, undefined, undefined,
        [&]
        {
            const TableCompareFiles& table = *window.tableCompareFiles;
            ASSERT_FALSE(table.theArray.empty());
            EXPECT_TRUE(Differences(table).empty());
            // A sequence of undefined length stores the marker FFFFFFFF in place of a byte count,
            // and the table shows that marker as it is.
            EXPECT_EQ(RowOf(table, "0008, 1140")->firstLength.value_or(""), "FFFFFFFF");
            const QModelIndex cell = table.index(0, 0);
            EXPECT_EQ(table.data(cell, Qt::BackgroundRole).value<QColor>(), QColor(Qt::white));
        });

    NSCompareFiles second;
    Run(second, "", m_second,
        [&]
        {
            const TableCompareFiles& table = *second.tableCompareFiles;
            ASSERT_FALSE(table.theArray.empty());
            for (long row = 0; row < table.numberOfRowsInTableView(); ++row)
            {
                EXPECT_EQ(table.theArray[static_cast<size_t>(row)].result, NSCompareItem::kSecondOnly);
                EXPECT_FALSE(table.objectValue("First Value", row).has_value());
                EXPECT_TRUE(table.objectValue("Second Length", row).has_value());
            }
            // Cells of a one-sided row do not share one colour: column 4 is a pale grey, column 0
            // a light cyan.
            EXPECT_EQ(table.data(table.index(0, 4), Qt::BackgroundRole).value<QColor>(),
                      QColor::fromRgbF(0.95f, 0.95f, 0.9f));
            EXPECT_EQ(table.data(table.index(0, 0), Qt::BackgroundRole).value<QColor>(),
                      QColor::fromRgbF(0.7f, 1.0f, 1.0f));
            EXPECT_FALSE(second.buttonExportToHTML->isEnabled());
        });
}

TEST_F(CompareFilesTest, AFailedReadEmptiesThatSideAndWarns)
{
    const std::string broken = m_dir.File("broken.dcm");
    std::ofstream(broken) << "not a DICOM file";
    NSCompareFiles window;
    Run(window, m_first, "",
        [&]
        {
            Script().AnswerPanel({broken});
            Script().AnswerAlert(1000);
            window.onButtonOpenSecondFile();
            // ASSERT, because the next line indexes the first alert.
            ASSERT_EQ(Script().Alerts().size(), 1u);
            EXPECT_EQ(Script().Alerts()[0].message, "The file could not be read!");
            EXPECT_EQ(window.pFile2, nullptr);
            EXPECT_FALSE(window.buttonExportToHTML->isEnabled());
            for (const NSCompareItem& item : window.tableCompareFiles->theArray)
                EXPECT_EQ(item.result, NSCompareItem::kFirstOnly);
            // A cancelled panel changes nothing.
            Script().CancelPanel();
            window.onButtonOpenFirstFile();
            EXPECT_NE(window.pFile1, nullptr);
        });
}

TEST_F(CompareFilesTest, CopyValuesTakesTheSelectedRowsTwoValues)
{
    NSCompareFiles window;
    Run(window, m_first, m_second,
        [&]
        {
            const TableCompareFiles& table = *window.tableCompareFiles;
            // A tag that is not found leaves -1, which selectRow takes as no selection, so the
            // button check that follows would fail.
            long name = -1, only = -1;
            for (long row = 0; row < table.numberOfRowsInTableView(); ++row)
            {
                if (table.theArray[static_cast<size_t>(row)].tag == "0010, 0010")
                    name = row;
                if (table.theArray[static_cast<size_t>(row)].tag == "0018, 0050")
                    only = row;
            }
            window.selectRow(name);
            EXPECT_TRUE(window.buttonCopyValues->isEnabled());
            window.buttonCopyValues->click();
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "Doe^John\tDoe^Jane");
            window.selectRow(only);
            window.onButtonCopyValues();
            // The stored padding is copied too, so 1.5 comes out as "1.5 ", and a missing side is
            // written as (null).
            EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), "1.5 \t(null)");
            // One-sided rows and rows that are neither sequences nor numbers open nothing.
            EXPECT_EQ(window.onViewTag(), NSCompareFiles::Detail::None);
            window.selectRow(-1);
            EXPECT_FALSE(window.buttonCopyValues->isEnabled());
        });
}

TEST_F(CompareFilesTest, ADoubleClickOpensTheSequenceOrTheNumbersComparison)
{
    CDicomTag sq(0x0008, 0x1140);
    sq.SetVR("SQ");
    const CDicomTag us(0x0028, 0x0106, "US", "5", ""), ss(0x0028, 0x0106, "SS", "5", ""),
        fd(0x0018, 0x0050, "FD", "1", ""), ds(0x0018, 0x0050, "DS", "1", "");
    struct Case
    {
        const CDicomTag* a;
        const CDicomTag* b;
        NSCompareFiles::Detail detail;
    };
    // One SQ side is enough for the sequence view, provided the other side exists. The numbers
    // view needs a binary number on both sides, whose VRs may differ, as US with SS or SS with FD.
    // DS is text, so it opens nothing, even against another DS.
    const Case cases[] = {
        {&sq, &us, NSCompareFiles::Detail::Sequence}, {&us, &ss, NSCompareFiles::Detail::Numbers},
        {&ss, &fd, NSCompareFiles::Detail::Numbers},  {&ds, &ds, NSCompareFiles::Detail::None},
        {&us, &ds, NSCompareFiles::Detail::None},     {&sq, nullptr, NSCompareFiles::Detail::None},
    };
    for (const Case& c : cases)
        EXPECT_EQ(NSCompareFiles::detailOf(c.a, c.b), c.detail) << c.a->GetVR();

    std::vector<std::string> opened;
    // The presenter is set for the class, not for one window, and it refers to the local list. It
    // therefore has to be cleared before this test ends.
    NSCompareFiles::setDetailPresenter(NSCompareFiles::Detail::Numbers,
                                       [&](QDialog&, CDicomFile&, CDicomFile&, CDicomTag& a, CDicomTag& b)
                                       { opened.push_back(std::string(a.GetVR()) + std::string(b.GetVR())); });
    NSCompareFiles window;
    Run(window, m_first, m_second,
        [&]
        {
            const TableCompareFiles& table = *window.tableCompareFiles;
            for (long row = 0; row < table.numberOfRowsInTableView(); ++row)
                if (table.theArray[static_cast<size_t>(row)].tag == "0009, 1001")
                    window.selectRow(row);
            EXPECT_EQ(window.onViewTag(), NSCompareFiles::Detail::Numbers);
        });
    NSCompareFiles::setDetailPresenter(NSCompareFiles::Detail::Numbers, nullptr);
    // One call, with the first file's tag before the second's: US, then SS.
    EXPECT_EQ(opened, std::vector<std::string>{"USSS"});
}

TEST_F(CompareFilesTest, TheReportHoldsEveryRowWithItsValuesAsText)
{
    const std::string report = m_dir.File("out/comparison.html");
    std::filesystem::create_directories(m_dir.File("out"));
    // The old content must be replaced, not kept in front of the report; the check of the report's
    // beginning below depends on that.
    std::ofstream(report) << "old";
    NSCompareFiles window;
    Run(window, m_first, m_second,
        [&]
        {
            Script().AnswerPanel({report});
            window.onButtonExportToHTMLFile();
            ASSERT_EQ(Script().Panels().back().nameField, "comparison");
            EXPECT_EQ(Script().Panels().back().allowedTypes, std::vector<std::string>{"html"});
            // The descriptor form writes the same document.
            const std::string again = m_dir.File("again.html");
            // The test opens this descriptor and closes it itself, before the text is read back.
            const int fd = ::open(again.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
            ASSERT_GE(fd, 0);
            window.exportDicomTagsInFile(fd);
            ::close(fd);
            EXPECT_EQ(testsupport::ReadText(again), testsupport::ReadText(report));
        });
    const std::string html = testsupport::ReadText(report);
    // A search from the end limited to position 0 matches only a prefix. ASSERT stops here on an
    // empty report, for which size() - 7 below would wrap around.
    ASSERT_EQ(html.rfind("<html>\n<head>\n<title>File comparison</title>\n", 0), 0u) << html.substr(0, 80);
    EXPECT_EQ(html.substr(html.size() - 7), "</html>");
    EXPECT_NE(html.find("<h3><font face=\"Verdana\">File comparison</font></h3>\r\n</head>\n"), std::string::npos);
    // The path with mark-up characters stays text.
    EXPECT_NE(html.find("Left File: " + ComparisonReport::escaped(m_first) + "</font>"), std::string::npos);
    EXPECT_NE(html.find("left &lt;&amp;&quot;"), std::string::npos);
    EXPECT_EQ(html.find("left <&"), std::string::npos);
    // The differing name: both sides marked, the values as references.
    const std::string john = ComparisonReport::valueReferences("Doe^John");
    // The 8 is the length of "Doe^John", which is even and needs no padding. The report writes the
    // tag without the blank that the table has after the comma.
    EXPECT_NE(html.find("\n<td>0010,0010</td>\n<td>Patient's Name</td>\n<td>PN</td>\n<TD bgcolor=\"#ffdddd\">8</td>"
                        "\n<TD bgcolor=\"#ffdddd\">" +
                        john + "</td>"),
              std::string::npos)
        << html;
    // The description value with < & " is written as references only.
    EXPECT_EQ(html.find("Knee <left>"), std::string::npos);
    EXPECT_NE(html.find(ComparisonReport::valueReferences("Knee <left> & \"right\"")), std::string::npos);
    // One-sided rows.
    EXPECT_NE(html.find("\n<td>0018,0050</td>"), std::string::npos);
    // "1.5 " has length 4 and the codes 49, 46, 53 and 32. The absent side still gets its two
    // cells, filled with &nbsp, so the columns stay aligned.
    EXPECT_NE(html.find("<TD bgcolor=\"#ddffdd\">4</td>\n<TD bgcolor=\"#ddffdd\">&#49&#46&#53&#32</td>\n<td>&nbsp</td>"
                        "\n<td>&nbsp</td>"),
              std::string::npos);
    EXPECT_NE(html.find("\n<td>&nbsp</td>\n<td>&nbsp</td>\n<TD bgcolor=\"#bbeeff\">2</td>\n<TD bgcolor=\"#bbeeff\">"
                        "&#55&#32</td>"),
              std::string::npos);
}

TEST_F(CompareFilesTest, ValueCellsAreCharacterReferencesOfAtMost512Units)
{
    struct Case
    {
        std::string text;
        std::string expected;
    };
    // A reference is the decimal code point without a semicolon. The UTF-8 bytes CE 91 are U+0391,
    // thus 913; the four-byte character U+1F600 gives the single reference 128512, not two
    // surrogates.
    const Case cases[] = {
        {"AB", "&#65&#66"},
        {"", "&nbsp"},
        {"\xce\x91", "&#913"},
        {"\xf0\x9f\x98\x80", "&#128512"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ComparisonReport::valueReferences(c.text), c.expected) << c.text;
    // Of 600 characters, the first 512 are written and the rest dropped, with no sign of the cut.
    const std::string long600(600, '7');
    std::string expected;
    for (int i = 0; i < 512; ++i)
        expected += "&#55";
    EXPECT_EQ(ComparisonReport::valueReferences(long600), expected);
    // The apostrophe stays as it is, and the & signs of the inserted entities are not escaped a
    // second time.
    EXPECT_EQ(ComparisonReport::escaped("<a href=\"x\">&'"), "&lt;a href=&quot;x&quot;&gt;&amp;'");
}

TEST_F(CompareFilesTest, AReportThatCannotBeCreatedWarnsAndLeavesNoFile)
{
    // Neither parent folder exists, so creating the file fails.
    const std::string report = m_dir.File("missing/folder/comparison.html");
    NSCompareFiles window;
    Run(window, m_first, m_second,
        [&]
        {
            Script().AnswerPanel({report});
            Script().AnswerAlert(1000);
            window.onButtonExportToHTMLFile();
            ASSERT_EQ(Script().Alerts().size(), 1u);
            EXPECT_EQ(Script().Alerts()[0].message, "The file could not be created.");
        });
    EXPECT_FALSE(std::filesystem::exists(report));
}
