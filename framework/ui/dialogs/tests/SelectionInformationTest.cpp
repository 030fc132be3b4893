// The current selection statistics over a three-frame series made at test time, whose pixels
// and selections are known: the cells and the export against values worked out by hand, the
// calibration rules, and the pixel spacing dialog writing the files, answered by script.

#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "tests/WidgetTest.h"
#include "ui/dialogs/NSCurrentSelectionInformation.h"
#include "ui/dialogs/NSKeptSelectionInformation.h"
#include "ui/dialogs/NSPixelSpacing.h"
#include "ui/dialogs/TableKeptSelectionInformation.h"
#include "ui/dialogs/TableSelectionInformation.h"

#include <QLabel>
#include <QLineEdit>
#include <QApplication>
#include <QTableView>

#include <filesystem>
#include <fstream>

using namespace dicomfile_test;

// LeakSanitizer looks this hook up by name and takes its suppression list from it. Weak linkage
// lets several test files linked into one program each carry a definition without a duplicate
// symbol error.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    // One suppression per line: a leak is ignored when a frame of its allocation stack lies in a
    // module matching this name.
    return "leak:libfontconfig.so\n";
}

namespace
{
// Three 4 x 4 frames whose pixel i of frame k holds k * 100 + i; frame 0 has columns and rows 0
// to 1 selected (values 0 1 4 5), frame 2 rows 1 to 2 and columns 1 to 3 (205 206 207 209 210
// 211), frame 1 nothing.
std::unique_ptr<CDicomSeries> MakeSeries(const TempDir& dir, const std::string& name, const std::string& lines,
                                         bool bSelect = true)
{
    // Values go in frame by frame and row by row, so the pixel at column x, row y of frame k is k
    // * 100 + y * 4 + x; column 1, row 1 of frame 2 is 205.
    std::vector<int> values;
    for (int k = 0; k < 3; ++k)
        for (int i = 0; i < 16; ++i)
            values.push_back(k * 100 + i);
    // The caller's lines follow the common header, which is how a test chooses spacing, thickness
    // or rescale for its own file.
    const std::string path = MakeDicom(dir, name, GreyLines(4, 4, 16, 12, 0, "MONOCHROME2", 3) + lines, Words(values));
    auto* file = new CDicomFile();
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void and
    // this one returns the series.
    EXPECT_TRUE(file->ReadFile(path.c_str(), true)) << path;
    auto series = std::make_unique<CDicomSeries>(file, nullptr);
    if (bSelect)
    {
        // Corners are left, top, right, bottom and inclusive: (1, 1, 3, 2) is three columns by two
        // rows, six pixels. The rectangles are named variables because NewRegion takes a non-const
        // reference.
        CRect first(0, 0, 1, 1), third(1, 1, 3, 2);
        series->GetFrame(0UL)->NewRegion(first);
        series->GetFrame(2)->NewRegion(third);
    }
    return series;
}

// Fixture for tests that drive the window by script. The calculator launcher is static state
// shared by the tests, so it is cleared after each one.
class SelectionInformationTest : public WidgetTest
{
protected:
    void TearDown() override
    {
        // A test installs a lambda holding a reference to its own local counter. Clearing it here
        // keeps a later test from calling into a variable that is gone.
        NSCurrentSelectionInformation::setCalculatorLauncher(nullptr);
        WidgetTest::TearDown();
    }

    // Reads the table as text, one inner vector per row, with the cells in the order of
    // columnIdentifiers(). Expected rows must list their values in that same order.
    std::vector<std::vector<std::string>> Cells(TableSelectionInformation& table)
    {
        std::vector<std::vector<std::string>> rows;
        for (long row = 0; row < table.numberOfRowsInTableView(); ++row)
        {
            std::vector<std::string> cells;
            for (const QString& identifier : TableSelectionInformation::columnIdentifiers())
                cells.push_back(table.objectValue(identifier, row).toStdString());
            rows.push_back(cells);
        }
        return rows;
    }

    // A fixture member, so it outlives the series and windows, which are locals of the test
    // bodies.
    TempDir m_dir;
};

// The exported heading in UTF-8: c2 b2 is the superscript two and c2 b3 the superscript three. The
// closing bracket after each also ends the hex escape, which would otherwise swallow further hex
// digits. Columns are split by tabs and the line ends in CR LF.
const char kHeader[] = "Frame\tVoxels\tMin\tMax\tMean\tStdDev\tArea(cm\xc2\xb2)\tVolume(cm\xc2\xb3)\r\n";
} // namespace

TEST_F(SelectionInformationTest, TheCellsAreTheStatisticsOfEachSelectedFrame)
{
    // Spacing 0.5 mm square, 2 mm slices: a pixel covers 0.0025 cm², a voxel 0.0005 cm³. The
    // deviations are the population ones: sqrt(17 / 4) and sqrt(28 / 6).
    auto series = MakeSeries(m_dir, "a", "(0028,0030) DS [0.5\\0.5]\n(0018,0050) DS [2]\n");
    TableSelectionInformation table;
    table.setSeries(series.get());
    // Frame 1 has no selection and so gets no row: row 1 of the table is frame 2. Area is pixels
    // times 0.0025, so 4 give 0.0100 and 6 give 0.0150; volume is pixels times 0.0005.
    const std::vector<std::vector<std::string>> expected = {
        {"0000", "4", "0.00", "5.00", "2.50", "2.06", "0.0100", "0.0020"},
        {"0002", "6", "205.00", "211.00", "208.00", "2.16", "0.0150", "0.0030"},
    };
    EXPECT_EQ(Cells(table), expected);
    // theMap leads from a row to its frame index, which differ as soon as a frame without a
    // selection is skipped.
    EXPECT_EQ(table.theMap.at(1), 2u);
    // An identifier that is not a column of this table gives empty text, not a failure.
    EXPECT_EQ(table.objectValue("Modality", 0).toStdString(), "");

    // The export formats differently from the cells: minimum and maximum are whole numbers here,
    // while mean, deviation, area and volume keep the decimals of the table.
    EXPECT_EQ(NSCurrentSelectionInformation::exportText(series.get()),
              std::string(kHeader) + "0000\t4\t0\t5\t2.50\t2.06\t0.0100\t0.0020\r\n"
                                     "0002\t6\t205\t211\t208.00\t2.16\t0.0150\t0.0030\r\n");
}

// Slope 1 and intercept -1024 move stored 0 to 5 to -1024 to -1019 and the mean 2.5 to -1021.50.
// The deviation stays 2.06, since a shift does not change it.
TEST_F(SelectionInformationTest, RescaledValuesAndTheCalibrationWithoutElements)
{
    struct Case
    {
        const char* name;
        const char* lines;
        const char* area;
        const char* volume;
        const char* exportLine;
    };
    // With the defaults four pixels of 1 mm² make 0.04 cm², and 0.05 cm of thickness makes 0.002
    // cm³. Absent and zero thickness are separate cases: the first falls back to a default, the
    // second leaves the volume blank.
    const Case cases[] = {
        // No spacing: 1 mm; no thickness: 0.5 mm.
        {"none", "", "0.0400", "0.0020", "0000\t4\t-1024\t-1019\t-1021.50\t2.06\t0.0400\t0.0020\r\n"},
        // A thickness of 0: no volume, the line ends after the area and its tab.
        {"zero", "(0018,0050) DS [0]\n", "0.0400", "", "0000\t4\t-1024\t-1019\t-1021.50\t2.06\t0.0400\t\r\n"},
    };
    for (const Case& c : cases)
    {
        // The case name is also the file name, so the two cases write separate files.
        auto series = MakeSeries(m_dir, c.name, std::string("(0028,1052) DS [-1024]\n(0028,1053) DS [1]\n") + c.lines);
        TableSelectionInformation table;
        table.setSeries(series.get());
        // Fatal, because the cells of row 0 read below mean nothing if the rows are not there.
        ASSERT_EQ(table.count(), 2u) << c.name;
        EXPECT_EQ(table.objectValue("Min Value", 0).toStdString(), "-1024.00") << c.name;
        EXPECT_EQ(table.objectValue("Max Value", 0).toStdString(), "-1019.00") << c.name;
        EXPECT_EQ(table.objectValue("Area", 0).toStdString(), c.area) << c.name;
        EXPECT_EQ(table.objectValue("Volume", 0).toStdString(), c.volume) << c.name;
        const std::string text = NSCurrentSelectionInformation::exportText(series.get());
        // Compares the heading and frame 0's line and leaves out the line of frame 2. Both lengths
        // are in bytes, which matters because the heading holds two-byte characters.
        EXPECT_EQ(text.substr(0, std::strlen(kHeader) + std::strlen(c.exportLine)), std::string(kHeader) + c.exportLine)
            << c.name;
    }
}

TEST_F(SelectionInformationTest, RowsSpacedFartherThanColumnsCountTheImagePixel)
{
    // Rows 1 mm apart, columns 0.5 mm: the ratio 2 halves the vertical spacing.
    auto series = MakeSeries(m_dir, "r", "(0028,0030) DS [1.0\\0.5]\n");
    // DICOM stores the spacing between rows first and between columns second, so this file has the
    // taller pixel. The expectation is derived from what the series reports, which pins the
    // halving of y and the untouched x rather than literal spacings.
    const SelectionCalibration c = SelectionCalibration::of(series.get());
    double x = 0, y = 0;
    series->GetPixelSpacing(0, x, y);
    EXPECT_DOUBLE_EQ(c.x, x);
    EXPECT_DOUBLE_EQ(c.y, y / 2);
}

TEST_F(SelectionInformationTest, TheWindowShowsTheRowsAndExportsThem)
{
    auto series = MakeSeries(m_dir, "w", "(0028,0030) DS [0.5\\0.5]\n(0018,0050) DS [2]\n");
    const std::string path = m_dir.File("Selections.txt");
    int nCalculator = 0;
    // Replaces the launching of a calculator with a count. The reference to nCalculator stays
    // valid because TearDown drops the lambda.
    NSCurrentSelectionInformation::setCalculatorLauncher([&] { ++nCalculator; });
    NSCurrentSelectionInformation window;
    window.setSeries(series.get());
    // The answer is queued before runModal(), which does not return until the window closes; the
    // lambda runs while it is open. Dialogs and panels opened from inside need their own answers
    // queued in the same way.
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            EXPECT_EQ(window.tableView->model()->rowCount(), 2);
            // Row 0 stands for frame 0 at opening. Row 1 chosen next must answer 2, the frame, and
            // not 1, the row.
            EXPECT_EQ(window.tableSelectionInformation->getFrameNumberFromSelectedRow(*window.tableView), 0u);
            window.tableView->selectRow(1);
            // A row's frame is recorded when its cells are drawn.
            QApplication::processEvents();
            // Grabbing renders the view into a pixmap and so forces the cells to be drawn, which
            // the lookup on the next line depends on.
            window.tableView->grab();
            EXPECT_EQ(window.tableSelectionInformation->getFrameNumberFromSelectedRow(*window.tableView), 2u);
            EXPECT_EQ(window.textFieldPixelSpacingX->text().toStdString(), "0.5");
            EXPECT_EQ(window.textFieldSliceThickness->text().toStdString(), "2");
            EXPECT_TRUE(window.buttonExportToTextFile->isEnabled());
            // Queued before the click, since the save panel opens and must be answered within it.
            Script().AnswerPanel({path});
            window.buttonExportToTextFile->click();
            // The proposed name, recorded by the script, is independent of the path it answered
            // with.
            EXPECT_EQ(Script().Panels().back().nameField, "Selections.txt");
            window.onButtonCalculator();
            controller.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
    // The text written while the window was open must be what exportText() gives for the same
    // series, so the checks on that function hold for the file as well.
    EXPECT_EQ(testsupport::ReadText(path), NSCurrentSelectionInformation::exportText(series.get()));
    EXPECT_EQ(nCalculator, 1);
}

TEST_F(SelectionInformationTest, WithoutSelectionsOnlyTheHeaderIsExported)
{
    // The last argument leaves the three frames without a region.
    auto series = MakeSeries(m_dir, "e", "", false);
    NSCurrentSelectionInformation window;
    window.setSeries(series.get());
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            EXPECT_EQ(window.tableView->model()->rowCount(), 0);
            EXPECT_FALSE(window.buttonExportToTextFile->isEnabled());
            controller.PressCloseBox();
        });
    // Closing by the close box answers 0, where OK answers 1.
    EXPECT_EQ(window.runModal(), 0);
    // The static export still works with nothing selected and gives the bare heading, although the
    // button for it is disabled.
    EXPECT_EQ(NSCurrentSelectionInformation::exportText(series.get()), kHeader);
}

TEST_F(SelectionInformationTest, ANewPixelSpacingGoesIntoTheFilesAndTheCells)
{
    auto series = MakeSeries(m_dir, "p", "(0028,0030) DS [0.5\\0.5]\n(0018,0050) DS [2]\n");
    NSCurrentSelectionInformation window;
    window.setSeries(series.get());
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            // The dialog first cancelled, then answered with 1 mm and 4 mm.
            Script().AnswerWindow([](PlatformWindowController& dialog) { dialog.PressCancel(); });
            // Runs the spacing dialog to its end before returning, so the next line already sees
            // the outcome of the cancel.
            window.onButtonSetPixelSpacingAndSliceThickness();
            EXPECT_EQ(window.textFieldPixelSpacingX->text().toStdString(), "0.5");
            Script().AnswerWindow(
                [](PlatformWindowController& dialog)
                {
                    // A cast to a reference throws std::bad_cast if some other window took this
                    // answer, so a mix-up in the queue shows at once.
                    auto& spacing = dynamic_cast<NSPixelSpacing&>(dialog);
                    EXPECT_DOUBLE_EQ(spacing.dPixelSpacingX, 0.5);
                    EXPECT_DOUBLE_EQ(spacing.dSliceThickness, 2);
                    for (QLineEdit* field : {spacing.textFieldPixelSpacingX, spacing.textFieldPixelSpacingY})
                    {
                        // Setting text from code does not emit textEdited in Qt; the signal is
                        // sent by hand to act as a user's typing would.
                        field->setText("1");
                        emit field->textEdited("1");
                    }
                    spacing.textFieldSliceThickness->setText("4");
                    emit spacing.textFieldSliceThickness->textEdited("4");
                    dialog.PressOK();
                });
            window.onButtonSetPixelSpacingAndSliceThickness();
            EXPECT_EQ(window.textFieldPixelSpacingX->text().toStdString(), "1");
            EXPECT_EQ(window.textFieldSliceThickness->text().toStdString(), "4");
            // Four pixels of 1 mm²: 0.04 cm², 0.016 cm³.
            EXPECT_EQ(window.tableSelectionInformation->objectValue("Area", 0).toStdString(), "0.0400");
            EXPECT_EQ(window.tableSelectionInformation->objectValue("Volume", 0).toStdString(), "0.0160");
            controller.PressOK();
        });
    window.runModal();
    double x = 0, y = 0;
    // Asks the file object and not the window, to show that the new spacing reached the file
    // behind the series and not just the labels.
    ASSERT_TRUE(series->GetDicomFile(0UL)->GetPixelSpacing(0UL, x, y));
    EXPECT_DOUBLE_EQ(x, 1);
    EXPECT_DOUBLE_EQ(y, 1);
}

TEST_F(SelectionInformationTest, KeptSelectionsAreListedRecolouredRemovedAndMadeCurrent)
{
    // Frame 0 keeps two selections: values 0 1 4 5, then 5 6 7 9 10 11.
    auto series = MakeSeries(m_dir, "k", "(0028,0030) DS [0.5\\0.5]\n(0018,0050) DS [2]\n", false);
    CDicomFrame& frame = *series->GetFrame(0UL);
    CRect first(0, 0, 1, 1), second(1, 1, 3, 2);
    frame.NewRegion(first);
    // Adds the current region to the kept ones; a second region is then drawn and kept, so the
    // order of calls gives the row order of the table.
    ASSERT_TRUE(frame.KeepSelection(nullptr));
    frame.NewRegion(second);
    ASSERT_TRUE(frame.KeepSelection(nullptr));
    // A current selection beside the kept ones is not listed: the count below stays 2.
    frame.NewRegion(first);

    TableKeptSelectionInformation table;
    table.setSeries(series.get());
    ASSERT_EQ(table.count(), 2u);
    // Under "Frame" this table numbers the kept selections: both lie in frame 0, yet the cells
    // read 0000 and 0001. The second has mean 48 / 6 = 8 and deviation sqrt(28 / 6), or 2.16.
    const std::vector<std::pair<const char*, std::vector<std::string>>> expected = {
        {"Frame", {"0000", "0001"}},      {"Voxels", {"4", "6"}},           {"Min Value", {"0.00", "5.00"}},
        {"Max Value", {"5.00", "11.00"}}, {"Mean Value", {"2.50", "8.00"}}, {"Std Deviation", {"2.06", "2.16"}},
        {"Area", {"0.0100", "0.0150"}},   {"Volume", {"0.0020", "0.0030"}},
    };
    for (const auto& [identifier, cells] : expected)
        for (long row = 0; row < 2; ++row)
            EXPECT_EQ(table.objectValue(identifier, row).toStdString(), cells[static_cast<size_t>(row)])
                << identifier << " " << row;
    // Same layout as the export of current selections, apart from the first heading, which is ROI.
    EXPECT_EQ(NSKeptSelectionInformation::exportText(series.get()),
              "ROI\tVoxels\tMin\tMax\tMean\tStdDev\tArea(cm\xc2\xb2)\tVolume(cm\xc2\xb3)\r\n"
              "0000\t4\t0\t5\t2.50\t2.06\t0.0100\t0.0020\r\n"
              "0001\t6\t5\t11\t8.00\t2.16\t0.0150\t0.0030\r\n");

    NSKeptSelectionInformation window;
    window.setSeries(series.get());
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            EXPECT_TRUE(window.buttonRemove->isEnabled());
            window.tableView->selectRow(1);
            // Components run from 0 to 1 and end up as 0xRRGGBB: 1.0 gives FF, and 0.5 gives
            // 127.5, rounded up to 80 hex.
            window.changeROIColor(1.0, 0.5, 0.0);
            MCRegion* kept = nullptr;
            ASSERT_TRUE(series->GetSelection(1, &kept));
            EXPECT_EQ(kept->GetColor(), 0xFF8000);
            // Acts on the chosen row 1, the six-pixel selection, so the four-pixel one remains and
            // becomes row 0.
            window.onButtonRemove();
            ASSERT_EQ(series->GetSelectionCount(), 1u);
            // The first row is chosen again; making it current leaves none kept.
            EXPECT_EQ(window.tableView->selectionModel()->selectedRows().size(), 1);
            window.buttonSetAsSelection->click();
            EXPECT_EQ(series->GetSelectionCount(), 0u);
            // Four pixels: the remaining kept selection was the first rectangle, and it is now the
            // frame's region.
            EXPECT_EQ(frame.GetRegion()->GetPixels(), 4);
            // The element type is spelled out because the controls are of different widget classes
            // and a bare list would not deduce a common one.
            for (QWidget* control : std::initializer_list<QWidget*>{window.buttonRemove, window.buttonRemoveAll,
                                                                    window.buttonSetAsSelection,
                                                                    window.buttonChangeColor, window.colorWell})
                EXPECT_FALSE(control->isEnabled());
            controller.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
}
