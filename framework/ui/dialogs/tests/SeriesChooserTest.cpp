// The series chooser and the import chooser over series made at test time: the rows they
// list, what each selects at start, and the rows OK answers, every dialog answered by script.

#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "series/CDicomSeries.h"
#include "tests/WidgetTest.h"
#include "ui/dialogs/NSImportSeries.h"
#include "ui/dialogs/NSPreviewSeries.h"
#include "ui/dialogs/NSSelectSeries.h"
#include "ui/dialogs/TableImportSeries.h"

#include <QTableView>

#include <functional>
#include <memory>

using namespace dicomfile_test;

// Fontconfig keeps its configuration for the life of the process. Weak, so that another test
// file of this program may say the same.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
// A one-frame 4 x 4 series with these header lines.
std::unique_ptr<CDicomSeries> MakeSeries(const TempDir& dir, const std::string& name, const std::string& lines)
{
    // One byte per pixel: 16 bytes of value 9 fill the 4 x 4 frame. The contents do not matter to
    // the choosers, which show header fields.
    const std::string path =
        MakeDicom(dir, name, GreyLines(4, 4, 8, 8, 0) + lines, std::vector<unsigned char>(16, 9), "OB");
    auto* file = new CDicomFile();
    // A failed read is reported with its path, but the function goes on, as fatal assertions are
    // not allowed where a value is returned.
    EXPECT_TRUE(file->ReadFile(path.c_str(), true)) << path;
    return std::make_unique<CDicomSeries>(file, nullptr);
}

// Gives each test three series. m_owned keeps them alive while m_list holds the plain pointers the
// choosers take; the two match index by index after SetUp.
class SeriesChooserTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        for (int n = 0; n < 3; ++n)
        {
            // The number in the study description tells the series apart; the cell test reads
            // "Study 1" back from row 1.
            m_owned.push_back(
                MakeSeries(m_dir, "s" + std::to_string(n), "(0008,1030) LO [Study " + std::to_string(n) + "]\n"));
            // The pointer stays valid when m_owned grows, because moving a unique_ptr does not
            // move the series it owns.
            m_list.push_back(m_owned.back().get());
        }
    }
    void TearDown() override
    {
        // The presenter is static and a test's lambda refers to a local vector, so it must not
        // survive the test.
        NSImportSeries::setPreviewPresenter(nullptr);
        WidgetTest::TearDown();
    }

    TempDir m_dir;
    std::vector<std::unique_ptr<CDicomSeries>> m_owned;
    std::vector<CDicomSeries*> m_list;
};
} // namespace

TEST_F(SeriesChooserTest, TheSeriesChooserStartsWithEveryRowAndOKAnswersThem)
{
    NSSelectSeries chooser;
    chooser.setSeries(&m_list);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // Row numbers count from 0 and come back in ascending order.
            EXPECT_EQ(chooser.selectedRows(), (std::vector<long>{0, 1, 2}));
            EXPECT_TRUE(chooser.buttonSelectAll->isEnabled());
            EXPECT_TRUE(chooser.buttonPreview->isEnabled());
            EXPECT_EQ(chooser.tableView->model()->rowCount(), 3);
            window.PressOK();
        });
    EXPECT_EQ(chooser.runModal(), 1);
    // The answer is read after runModal() has returned: vSelected holds indices into the list
    // given to setSeries, not pointers.
    EXPECT_EQ(chooser.vSelected, (std::vector<int64_t>{0, 1, 2}));
}

TEST_F(SeriesChooserTest, TheImportChooserStartsWithTheFirstRowAndAnswersTheChoiceAscending)
{
    NSImportSeries chooser;
    chooser.setSeries(&m_list);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            EXPECT_EQ(chooser.selectedRows(), std::vector<long>{0});
            // Chosen as 2 then 0, answered as 0 then 2: the result follows row order, not the
            // order of picking.
            chooser.selectRows({2, 0});
            window.PressOK();
        });
    EXPECT_EQ(chooser.runModal(), 1);
    EXPECT_EQ(chooser.vSelected, (std::vector<int64_t>{0, 2}));
}

TEST_F(SeriesChooserTest, EveryWayOutButOKAnswersNothing)
{
    // The names serve as failure messages, telling which gesture went wrong.
    const std::vector<std::pair<const char*, std::function<void(PlatformWindowController&)>>> gestures = {
        {"Cancel", [](PlatformWindowController& w) { w.PressCancel(); }},
        {"Esc", [](PlatformWindowController& w) { w.PressEscape(); }},
        {"close box", [](PlatformWindowController& w) { w.PressCloseBox(); }},
    };
    for (const auto& [name, gesture] : gestures)
    {
        // A new chooser for each gesture, so that no result can carry over from the one before.
        NSSelectSeries chooser;
        chooser.setSeries(&m_list);
        Script().AnswerWindow(gesture);
        EXPECT_EQ(chooser.runModal(), 0) << name;
        // This chooser opens with its rows selected, so an empty vSelected shows that the
        // selection is copied out on OK and not on the way in.
        EXPECT_TRUE(chooser.vSelected.empty()) << name;
    }
}

TEST_F(SeriesChooserTest, AnEmptyListDisablesTheButtonsAndOKAnswersNoRows)
{
    std::vector<CDicomSeries*> none;
    NSSelectSeries chooser;
    chooser.setSeries(&none);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            EXPECT_FALSE(chooser.buttonPreview->isEnabled());
            EXPECT_FALSE(chooser.buttonSelectAll->isEnabled());
            window.PressOK();
        });
    // OK on an empty list still answers 1. A caller therefore has to look at vSelected as well as
    // the code before using a first element.
    EXPECT_EQ(chooser.runModal(), 1);
    EXPECT_TRUE(chooser.vSelected.empty());
}

TEST_F(SeriesChooserTest, PreviewShowsTheFirstSelectedSeriesAndNothingWithoutASelection)
{
    std::vector<CDicomSeries*> previewed;
    // Records the series instead of opening a preview window. The setter belongs to
    // NSImportSeries, yet it serves the NSSelectSeries chooser used here.
    NSImportSeries::setPreviewPresenter([&](QDialog&, CDicomSeries& series) { previewed.push_back(&series); });
    NSSelectSeries chooser;
    chooser.setSeries(&m_list);
    Script().AnswerWindow(
        [&](PlatformWindowController& window)
        {
            // Picked with row 2 first, but the preview takes the lowest selected row, 1.
            chooser.selectRows({2, 1});
            chooser.buttonPreview->click();
            chooser.selectRows({});
            // Still enabled with rows in the table, but nothing to show.
            EXPECT_TRUE(chooser.buttonPreview->isEnabled());
            chooser.buttonPreview->click();
            chooser.onButtonSelectAll();
            EXPECT_EQ(chooser.selectedRows(), (std::vector<long>{0, 1, 2}));
            window.PressOK();
        });
    chooser.runModal();
    // One entry for two clicks: the click without a selection called no presenter.
    EXPECT_EQ(previewed, std::vector<CDicomSeries*>{m_list[1]});
}

TEST_F(SeriesChooserTest, TheCellsComeFromEachSeriesFile)
{
    // Ten series so that the last row's number takes two places.
    std::vector<CDicomSeries*> list(m_list);
    struct Case
    {
        const char* lines;
        const char* date;
        const char* time;
    };
    // The first case has acquisition date and time, formatted with separators and without the
    // fraction of a second. The second has none, so the series date and time stand in, and 0915
    // gives 09:15. In the third the date is a digit short and the time has hours alone; both are
    // shown as stored.
    const Case cases[] = {
        {"(0008,0022) DA [20240131]\n(0008,0032) TM [101530.25]\n", "2024/01/31", "10:15:30"},
        {"(0008,0021) DA [20231201]\n(0008,0031) TM [0915]\n", "2023/12/01", "09:15"},
        {"(0008,0022) DA [2024013]\n(0008,0032) TM [10]\n", "2024013", "10"},
    };
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        // ISO_IR 100 is Latin-1, where byte e9 is an accented e; the cell must give the same
        // letter in Unicode. The study date differs from the other dates, so a mix-up of the
        // fields would show.
        m_owned.push_back(MakeSeries(m_dir, "c" + std::to_string(n),
                                     std::string("(0008,0005) CS [ISO_IR 100]\n(0008,0020) DA [20200202]\n"
                                                 "(0008,103e) LO [Axial \xe9]\n") +
                                         cases[n].lines));
        list.push_back(m_owned.back().get());
    }
    // Three series from the fixture and three cases make six, so the first series is repeated four
    // times; the table accepts the same pointer in several rows.
    while (list.size() < 10)
        list.push_back(m_list[0]);
    TableImportSeries table;
    table.setSeries(&list);
    ASSERT_EQ(table.count(), 10);
    for (size_t n = 0; n < std::size(cases); ++n)
    {
        // Rows 0 to 2 belong to the fixture's series, so case n sits in row 3 + n.
        const long row = static_cast<long>(3 + n);
        EXPECT_EQ(table.objectValue("Acquisition Date", row).toStdString(), cases[n].date) << n;
        EXPECT_EQ(table.objectValue("Acquisition Time", row).toStdString(), cases[n].time) << n;
        // Unlike the acquisition date, the study date is shown as the file stores it, without
        // slashes.
        EXPECT_EQ(table.objectValue("Study Date", row).toStdString(), "20200202") << n;
        EXPECT_EQ(table.objectValue("Series Description", row).toStdString(), "Axial \u00e9") << n;
        EXPECT_EQ(table.objectValue("Patient Name", row).toStdString(), "Test^Patient") << n;
    }
    EXPECT_EQ(table.objectValue("Study Description", 1).toStdString(), "Study 1");
    // Numbers count from 1 and are padded on the left to four places, so row 9 reads "  10".
    EXPECT_EQ(table.objectValue("#", 0).toStdString(), "   1");
    EXPECT_EQ(table.objectValue("#", 9).toStdString(), "  10");
    EXPECT_EQ(table.objectValue("Modality", 0).toStdString(), "");
    // Row 10 is one past the end and row -1 one before the start; both give empty text.
    EXPECT_EQ(table.objectValue("#", 10).toStdString(), "");
    EXPECT_EQ(table.objectValue("#", -1).toStdString(), "");
}

// The preview of a chosen series words its top-left lines itself: the patient line starts from
// "No patient name" when the file names nobody, and the window line has no frame number.
TEST_F(SeriesChooserTest, ThePreviewsTopLeftLinesNameThePatientAndTheWindow)
{
    const struct
    {
        const char* name; // null: the file has no name
        const char* lines;
        const char* patient;
    } cases[] = {
        {"DOE^JOHN", "(0010,0040) CS [M]\n(0010,0030) DA [19700101]\n", "DOE^JOHN, M, 1970/01/01"},
        {nullptr, "(0010,0040) CS [F]\n", "No patient name, F"},
        {"ROE", "(0010,0030) DA [20240105]\n", "ROE, 2024/01/05"},
        {nullptr, "", "No patient name"},
    };
    // Numbers the files, because two of the cases have no name to build one from.
    int n = 0;
    for (const auto& c : cases)
    {
        const std::string path =
            MakeDicom(m_dir, "p" + std::to_string(n++),
                      GreyLines(4, 4, 8, 8, 0) + c.lines + "(0028,1050) DS [40]\n(0028,1051) DS [400]\n",
                      std::vector<unsigned char>(16, 9), "OB");
        // With dcmodify, -m sets the patient's name and -e erases the element altogether; -nb
        // leaves no backup file beside it. This has to happen before the file is read below.
        ASSERT_EQ(RunTool({LUMORA_TOOL_DCMODIFY, "-nb", c.name ? "-m" : "-e",
                           c.name ? std::string("(0010,0010)=") + c.name : std::string("(0010,0010)"), path}),
                  0);
        auto* file = new CDicomFile();
        ASSERT_TRUE(file->ReadFile(path.c_str(), true)) << path;
        // Declared before the preview, so it is destroyed after it and the preview's pointer stays
        // valid to the end.
        CDicomSeries series(file, nullptr);
        NSPreviewSeries preview;
        // The script is queued here but runs inside runModal(), after initWithDicomSeries has
        // supplied the series.
        Script().AnswerWindow(
            [&](PlatformWindowController& window)
            {
                // Name, sex and birth date are joined with a comma and a space, and an absent part
                // leaves no gap: without a sex, "ROE" is followed directly by the date.
                EXPECT_EQ(preview.patientLine(), c.patient) << c.lines;
                EXPECT_EQ(preview.frameLine(), "WL: 40, WW: 400") << c.lines;
                EXPECT_FALSE(preview.picture().IsNull()) << c.lines;
                window.PressOK();
            });
        preview.initWithDicomSeries(&series);
        EXPECT_EQ(preview.runModal(), 1);
    }
    NSPreviewSeries empty;
    // Without a series the getters still answer: the fallback text for the name, an empty string
    // for the sex.
    EXPECT_EQ(empty.getPatientName(), "No patient name");
    EXPECT_EQ(empty.getPatientSex(), "");
}
