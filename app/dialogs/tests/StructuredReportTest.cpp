// The structured report window over a report written by DCMTK's dump2dcm, opened as View >
// File Content opens it: the sections, the title and the content tree as text, indented by
// depth, and the same text on the clipboard.

#include "commands/tests/CommandsFixture.h"

#include "core/tests/Corpus.h"
#include "dialogs/NSStructuredReport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QTextEdit>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <utility>
#include <vector>

using namespace commands_test;

namespace
{
// A content item line block: the concept name meaning, then the value elements.
std::string Item(const std::string& meaning, const std::string& values, const std::string& children = "")
{
    // The order of the parts matters: the item opens, the concept name sequence is written and
    // closed, the values follow, then the children, and the item closes last. values has to be
    // complete dump lines, each with its line end.
    std::string item = "(fffe,e000) na\n(0040,a043) SQ\n(fffe,e000) na\n(0008,0100) SH [C1]\n(0008,0102) SH [99X]\n"
                       "(0008,0104) LO [" +
                       meaning + "]\n(fffe,e00d) na\n(fffe,e0dd) na\n" + values;
    // Children are finished Item texts placed in a content sequence of their own. An item without
    // children gets no such sequence, not an empty one.
    if (!children.empty())
        item += "(0040,a730) SQ\n" + children + "(fffe,e0dd) na\n";
    return item + "(fffe,e00d) na\n";
}

// Writes the report as dump text, has dump2dcm turn it into a DICOM file and returns the path. The
// tree is built from the inside out, since Item takes its children as finished text.
std::string MakeReport(const TempDir& dir)
{
    // The unit has both a code, "mm", and a meaning, "millimeter". The window is expected to show
    // the code, as in "Diameter: 12.5 mm".
    const std::string numeric = Item("Diameter", "(0040,a300) SQ\n(fffe,e000) na\n(0040,a30a) DS [12.5]\n"
                                                 "(0040,08ea) SQ\n(fffe,e000) na\n(0008,0100) SH [mm]\n"
                                                 "(0008,0104) LO [millimeter]\n(fffe,e00d) na\n(fffe,e0dd) na\n"
                                                 "(fffe,e00d) na\n(fffe,e0dd) na\n");
    const std::string image =
        Item("Image", "(0008,1199) SQ\n(fffe,e000) na\n(0008,1150) UI [1.2.840.10008.5.1.4.1.1.2]\n"
                      "(0008,1155) UI [1.2.3.9]\n(fffe,e00d) na\n(fffe,e0dd) na\n");
    // The bar stands for a line break and is replaced in the finished file further down.
    const std::string deepest = Item("Note", "(0040,a160) UT [first line|second line]\n");
    const std::string middle = Item("Finding",
                                    "(0040,a168) SQ\n(fffe,e000) na\n(0008,0104) LO [Nodule]\n"
                                    "(fffe,e00d) na\n(fffe,e0dd) na\n",
                                    deepest);
    // The top item has no value of its own, so its line is the bare name. Its three children stand
    // side by side one level deeper, and the note lies one level below the finding.
    const std::string top = Item("Findings", "", middle + numeric + image);
    // There is no Study ID element, (0020,0010), in this data set. The window test relies on that
    // when it checks that a line without a value is left out.
    const std::string dump = "(0002,0010) UI =LittleEndianExplicit\n"
                             "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.88.11]\n"
                             "(0008,0018) UI [1.2.3.4.5.6.8]\n"
                             "(0008,0020) DA [20240105]\n"
                             "(0008,0030) TM [093000.05]\n"
                             "(0008,0060) CS [SR]\n"
                             "(0008,0070) LO [Maker]\n"
                             "(0010,0010) PN [DOE^JOHN]\n"
                             "(0010,0030) DA [19700101]\n"
                             "(0010,0040) CS [M]\n"
                             "(0020,000d) UI [1.2.3.4.5]\n"
                             "(0020,000e) UI [1.2.3.4.5.2]\n"
                             "(0040,a043) SQ\n(fffe,e000) na\n(0008,0104) LO [Chest Report]\n(fffe,e00d) na\n"
                             "(fffe,e0dd) na\n"
                             "(0040,a491) CS [COMPLETE]\n"
                             "(0040,a493) CS [UNVERIFIED]\n"
                             "(0040,a730) SQ\n" +
                             top + "(fffe,e0dd) na\n";
    // The stream is a temporary that closes at the end of this statement, so the text is
    // completely written before the tool reads it.
    std::ofstream(dir.File("sr.txt")) << dump;
    const std::string path = dir.File("sr.dcm");
    // A function that returns a string cannot use ASSERT, so a failure is recorded here and the
    // function goes on.
    EXPECT_EQ(dicomfile_test::RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File("sr.txt"), path}), 0);
    // A dump holds one value a line: the text's line break goes in afterwards, byte for byte.
    std::vector<unsigned char> bytes = dicomfile_test::ReadBytes(path);
    const std::string marker = "first line|";
    const auto at = std::search(bytes.begin(), bytes.end(), marker.begin(), marker.end());
    EXPECT_NE(at, bytes.end());
    // The bar is the last of the marker's 11 characters, at offset 10. One byte replaces another,
    // so the lengths stored in the file stay right. The test for the end keeps a missing marker
    // from being written through.
    if (at != bytes.end())
        *(at + static_cast<long>(marker.size()) - 1) = '\n';
    dicomfile_test::WriteBytes(path, bytes);
    return path;
}
} // namespace

// Each input goes through both functions, since a text that is not of the expected form must come
// back unchanged: "20240105" is a date for one and plain text for the other.
TEST(StructuredReport, DatesAndTimes)
{
    // A date needs eight digits, with or without dots between its parts. A time needs six, and a
    // fraction after a point is kept: "093000.05" gives "09:30:00.05". Four or seven digits are
    // not taken as a time.
    const struct
    {
        const char* in;
        const char* date;
        const char* time;
    } cases[] = {
        {"20240105", "2024/01/05", "20240105"},
        {"2024.01.05", "2024/01/05", "2024.01.05"},
        {"2024015", "2024015", "2024015"},
        {"2024xx05", "2024xx05", "2024xx05"},
        {"093000", "093000", "09:30:00"},
        {"093000.05", "093000.05", "09:30:00.05"},
        {"0930", "0930", "0930"},
        {"0930001", "0930001", "0930001"},
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ(NSStructuredReport::formatDate(c.in), c.date) << c.in;
        EXPECT_EQ(NSStructuredReport::formatTime(c.in), c.time) << c.in;
    }
}

// Adds nothing to CommandsTest and just gives these tests a suite name of their own.
class StructuredReportWindow : public CommandsTest
{
};

TEST_F(StructuredReportWindow, FileContentShowsTheReport)
{
    ASSERT_NE(Open(MakeReport(m_dir)), nullptr);
    std::string shown;
    // The answer is queued before Perform, which opens the window and runs it to its end. The text
    // is copied out while the window is still up.
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto* window = dynamic_cast<NSStructuredReport*>(&controller);
            ASSERT_NE(window, nullptr);
            shown = window->text();
            EXPECT_TRUE(window->buttonCopyToPasteboard->isEnabled());
            window->buttonCopyToPasteboard->click();
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuViewFileContent:"));
    // Whole lines, indentation included: siblings stand at the same depth.
    const std::string lines = "\r\n" + shown;
    // Each text is searched for with a line feed before it, so the tabs have to match exactly: an
    // item one level too deep is not found. "Chest Report" brings a line break of its own and so
    // also requires an empty line above it.
    for (const char* line :
         {"PATIENT INFORMATION\r\n", "Patient Name: DOE^JOHN\r\n", "Birth Date: 1970/01/01\r\n", "Sex: M\r\n",
          "Study Date: 2024/01/05, 09:30:00.05\r\n", "Manufacturer: Maker\r\n", "Completion Flag: COMPLETE\r\n",
          "Verification Flag: UNVERIFIED\r\n", "\r\nChest Report\r\n", "Findings\r\n", "\tFinding: Nodule\r\n",
          "\t\tNote: first line\r\n\t\tsecond line\r\n", "\tDiameter: 12.5 mm\r\n",
          "\tImage: 1.2.840.10008.5.1.4.1.1.2  1.2.3.9\r\n"})
        EXPECT_NE(lines.find(std::string("\n") + line), std::string::npos) << line << "\n" << shown;
    // Sections come in their order and no study line is left without a value.
    EXPECT_LT(shown.find("PATIENT"), shown.find("STUDY INFORMATION"));
    EXPECT_LT(shown.find("STUDY INFORMATION"), shown.find("STRUCTURED REPORT INFORMATION"));
    // The report has no study ID, so its label must not appear either.
    EXPECT_EQ(shown.find("Study ID: "), std::string::npos);
    EXPECT_EQ(QGuiApplication::clipboard()->text().toStdString(), shown);
}

// pydicom's test-SR.dcm (a report DCMTK wrote, nested five levels deep): every content item
// with a concept name stands at the depth dsrdump gives it, one tab a level below the root.
TEST_F(StructuredReportWindow, ContentItemsStandAtTheDepthDsrdumpGivesThem)
{
    const std::string path = corpus::Path("test_files/test-SR.dcm");
    ASSERT_NE(Open(path), nullptr);
    std::string shown;
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            shown = dynamic_cast<NSStructuredReport&>(controller).text();
            controller.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuViewFileContent:"));

    const std::vector<std::string> args = {LUMORA_TOOL_DSRDUMP, path};
    const testsupport::ToolResult dump = testsupport::RunTool(args, "", 120);
    testsupport::ExpectJudgeExited(args, dump);
    // dsrdump: two blanks a level, the concept name's meaning in (,,"meaning").
    std::vector<std::pair<std::string, size_t>> expected;
    std::istringstream dumped(dump.output);
    for (std::string line; std::getline(dumped, line);)
    {
        const size_t start = line.find_first_not_of(' ');
        const size_t name = line.find(":(");
        // Content items begin with "<" and name their concept after ":(". The root, which has no
        // indentation, is left out, as are lines without such a name.
        if (start == std::string::npos || line[start] != '<' || start == 0 || name == std::string::npos)
            continue;
        const size_t open = line.find(",\"", name);
        const size_t close = open == std::string::npos ? open : line.find("\")", open + 2);
        // A closing bracket before the first quoted text means the concept name has ended already,
        // so the quotes belong to something else and the line is skipped.
        if (open == std::string::npos || close == std::string::npos || line.find(')', name) < open)
            continue;
        // The two characters skipped are the comma and the opening quote. Two blanks of
        // indentation become 0 tabs and four become 1, because the level directly below the root
        // starts at the margin.
        expected.emplace_back(line.substr(open + 2, close - open - 2), start / 2 - 1);
    }
    // Guards the final comparison: had nothing been read from the dump, two empty lists would
    // count as equal.
    ASSERT_GT(expected.size(), 10u);
    // The window: the first line of each item that starts with the expected meaning, in order.
    std::vector<std::string> lines;
    std::istringstream text(shown);
    // Splitting at the line feed leaves the carriage return at the end of each line, so the line
    // is cut there.
    for (std::string line; std::getline(text, line);)
        lines.push_back(line.substr(0, line.find('\r')));
    std::vector<std::pair<std::string, size_t>> found;
    // The position carries on from one item to the next, so items must appear in the window in the
    // order of the dump. One that is missing uses up the remaining lines and leaves found shorter
    // than expected.
    size_t at = 0;
    for (const auto& [meaning, level] : expected)
    {
        for (; at < lines.size(); ++at)
        {
            const size_t tabs = lines[at].find_first_not_of('\t');
            if (tabs == std::string::npos || lines[at].compare(tabs, meaning.size(), meaning) != 0)
                continue;
            const size_t after = tabs + meaning.size();
            // The name must end the line or be followed by a colon, so that "Finding" does not
            // match a line that says "Findings".
            if (after == lines[at].size() || lines[at][after] == ':')
            {
                found.emplace_back(meaning, tabs);
                // The break skips the loop's own step, so the line is passed here. Otherwise a
                // following item with the same name could match it again.
                ++at;
                break;
            }
        }
    }
    // The pairs hold name and depth, with tabs counted in the window on one side and blanks in the
    // dump on the other, so a wrong indentation fails just as a missing item does.
    EXPECT_EQ(found, expected) << shown;
}

TEST_F(StructuredReportWindow, AnImageFileShowsNothing)
{
    Open(MakeFrames(m_dir, "image", 1));
    // The window is created directly and given the open series, without going through the menu
    // command, so that it meets a file that is not a report.
    NSStructuredReport window;
    window.setDicomSeries(series());
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& report = dynamic_cast<NSStructuredReport&>(controller);
            // With no report there is no text, and both the Copy and the file header buttons must
            // be disabled.
            EXPECT_TRUE(report.text().empty());
            EXPECT_FALSE(report.buttonCopyToPasteboard->isEnabled());
            EXPECT_FALSE(report.buttonViewFileHeader->isEnabled());
            controller.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
}
