// The ultrasound statistics windows over a two-frame ultrasound file made at test time with
// three calibrated regions (a Doppler strip in sec and cm/sec, a tissue region in cm, a tissue
// region without a vertical delta): the region the windows open on, the cells and exports
// against values worked out here from the pixels, and the delta override, answered by script.

#include "core/tests/TestSupport.h"
#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "tests/WidgetTest.h"
#include "ui/dialogs/NSPhysicalDelta.h"
#include "ui/dialogs/NSUSROIInfo.h"
#include "ui/dialogs/NSUSSelectionInfo.h"
#include "ui/dialogs/TableUSKeptSelectionInfo.h"
#include "ui/dialogs/TableUSSelectionInfo.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTableView>

#include <cmath>
#include <cstdio>
#include <fstream>

using namespace dicomfile_test;

// Read by LeakSanitizer at run time. The weak definition may be repeated in other test files of
// the program without a link error.
extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
// Frames are 10 x 10. Region() spells the matching last index, 9, as text, so the two must change
// together.
const int kSide = 10;

// Writes one item of the ultrasound region sequence in the text form dump2dcm reads, from the
// item's opening tag to its closing one. The bounds run from 0 to 9 both ways, so a region covers
// the whole frame. The deltas are passed as text and go into the dump as they are, sign included.
std::string Region(int format, int type, int unitsX, int unitsY, const char* dx, const char* dy)
{
    return "(fffe,e000) na\n(0018,6012) US " + std::to_string(format) + "\n(0018,6014) US " + std::to_string(type) +
           "\n(0018,6016) UL 0\n(0018,6018) UL 0\n(0018,601a) UL 0\n(0018,601c) UL 9\n(0018,601e) UL 9\n"
           "(0018,6024) US " +
           std::to_string(unitsX) + "\n(0018,6026) US " + std::to_string(unitsY) + "\n(0018,602c) FD " + dx +
           "\n(0018,602e) FD " + dy + "\n(fffe,e00d) na\n";
}

// Pixel i of frame k holds k * 100 + i.
int Value(int k, int x, int y)
{
    // With 100 pixels to a frame the values do not overlap: frame 0 holds 0 to 99 and frame 1
    // holds 100 to 199, so statistics taken from the wrong frame are noticed.
    return k * 100 + y * kSide + x;
}

// The selection rectangles, inclusive: all of frame 0, and a 2 x 2 square on frame 1.
const CRect kWhole(0, 0, kSide - 1, kSide - 1), kSquare(1, 1, 2, 2);

// The texts the statistics of the pixels of frame k inside r give, worked out from the values.
struct Expected
{
    // Minimum and maximum are integers because the pixels are; mean and deviation are rounded
    // later, when they are printed.
    long n = 0;
    int min = 0, max = 0;
    double mean = 0, deviation = 0;
};

// Works the statistics out directly from Value(), without the code under test. The rectangle's
// edges are inclusive and it must hold at least one pixel, since the sums are divided by the
// count. For kSquare on frame 1 the values are 111, 112, 121 and 122.
Expected StatisticsOf(int k, const CRect& r)
{
    Expected e;
    // Starting from the opposite extremes lets the first pixel replace both.
    e.min = INT32_MAX;
    e.max = INT32_MIN;
    double sum = 0, squares = 0;
    for (int y = r.top; y <= r.bottom; ++y)
        for (int x = r.left; x <= r.right; ++x)
        {
            const int v = Value(k, x, y);
            ++e.n;
            sum += v;
            squares += static_cast<double>(v) * v;
            e.min = std::min(e.min, v);
            e.max = std::max(e.max, v);
        }
    e.mean = sum / static_cast<double>(e.n);
    // Population deviation, from the mean of the squares less the square of the mean. For kSquare
    // on frame 1 the variance is 101 / 4 = 25.25, which gives 5.02.
    e.deviation = std::sqrt(squares / static_cast<double>(e.n) - e.mean * e.mean);
    return e;
}

std::string Prefix(long number, const Expected& e)
{
    char text[128];
    std::snprintf(text, sizeof text, "%04ld\t%ld\t%d\t%d\t%.2f\t%.2f\t", number, e.n, e.min, e.max, e.mean,
                  e.deviation);
    return text;
}

// Formats one double; the format must hold exactly one floating-point conversion, because nothing
// else is passed.
std::string Fixed(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// An ultrasound image file of these header lines and pixels, made by dump2dcm.
std::string MakeUltrasound(const TempDir& dir, const std::string& name, const std::string& lines,
                           const std::vector<int>& values)
{
    // The pixels must be on disk before the tool runs, as the dump names this file instead of
    // holding the values.
    WriteBytes(dir.File(name + ".raw"), Words(values));
    // The stream is a temporary, destroyed at the end of the statement, so the text is flushed and
    // closed before dump2dcm opens it.
    std::ofstream(dir.File(name + ".txt")) << "(0002,0010) UI =LittleEndianExplicit\n"
                                              "(0008,0016) UI [1.2.840.10008.5.1.4.1.1.6.1]\n"
                                              "(0008,0018) UI [1.2.3.4.5.6.7]\n(0008,0060) CS [US]\n"
                                              "(0020,000d) UI [1.2.3.4.5]\n(0020,000e) UI [1.2.3.4.5.1]\n"
                                           << lines << "(7fe0,0010) OW =" << dir.File(name + ".raw") << "\n";
    const std::string out = dir.File(name + ".dcm");
    // A failure of the tool is reported with the header lines that caused it; the path is returned
    // regardless, and the read of it then fails in its turn.
    EXPECT_EQ(RunTool({LUMORA_TOOL_DUMP2DCM, "-q", dir.File(name + ".txt"), out}), 0) << lines;
    return out;
}

std::unique_ptr<CDicomSeries> MakeSeries(const TempDir& dir)
{
    // Filled frame by frame and row by row, the order in which Value() numbers the pixels.
    std::vector<int> values;
    for (int k = 0; k < 2; ++k)
        for (int y = 0; y < kSide; ++y)
            for (int x = 0; x < kSide; ++x)
                values.push_back(Value(k, x, y));
    // The order fixes the indices used below: 0 is the Doppler strip, 1 the tissue region with a
    // negative horizontal delta, 2 the tissue region whose vertical delta is 0. The last line
    // closes the sequence.
    const std::string regions = "(0018,6011) SQ\n" + Region(3, 3, 4, 7, "0.01", "0.5") +
                                Region(1, 1, 3, 3, "-0.01", "0.02") + Region(1, 1, 3, 3, "0.05", "0") +
                                "(fffe,e0dd) na\n";
    const std::string path =
        MakeUltrasound(dir, "us", GreyLines(kSide, kSide, 16, 12, 0, "MONOCHROME2", 2) + regions, values);
    auto* file = new CDicomFile();
    EXPECT_TRUE(file->ReadFile(path.c_str(), true)) << path;
    return std::make_unique<CDicomSeries>(file, nullptr);
}

// Builds the series anew for each test, which matters because one of the tests overwrites deltas
// inside its regions.
class UltrasoundStatisticsTest : public WidgetTest
{
protected:
    void SetUp() override
    {
        WidgetTest::SetUp();
        m_series = MakeSeries(m_dir);
        // A fatal failure in SetUp skips the test body, so the tests can use regions 0 to 2
        // without checking for them.
        ASSERT_TRUE(m_series->IsUSModality());
        ASSERT_EQ(m_series->GetDicomFile()->GetUSRegionCount(), 3u);
    }

    TempDir m_dir;
    // Declared after m_dir, so the series is destroyed before the folder object its file was read
    // from.
    std::unique_ptr<CDicomSeries> m_series;
};
} // namespace

TEST_F(UltrasoundStatisticsTest, TheCurrentSelectionsAreMeasuredInTheChosenRegionsUnits)
{
    // The cast fits the shared constant to NewRegion's non-const parameter. The rectangles are
    // const objects, so this holds as long as the call does not write to its argument.
    m_series->GetFrame(0UL)->NewRegion(const_cast<CRect&>(kWhole));
    m_series->GetFrame(1)->NewRegion(const_cast<CRect&>(kSquare));
    const Expected whole = StatisticsOf(0, kWhole), square = StatisticsOf(1, kSquare);
    // Checks the helper itself: inclusive edges must give 10 x 10 pixels.
    ASSERT_EQ(whole.n, 100);
    const std::string exported = m_dir.File("Selections.txt");
    NSUSSelectionInfo window;
    window.setSeries(m_series.get());
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            // The current region (the Doppler strip) cannot measure: the first tissue region is chosen.
            ASSERT_EQ(window.comboRegion->count(), 4);
            // Entry 0 is "None", so a region's entry is its index plus one, and the label shows
            // that number.
            EXPECT_EQ(window.comboRegion->itemText(1).toStdString(), "1: PW Spectral Doppler");
            EXPECT_EQ(window.comboRegion->itemText(2).toStdString(), "2: Tissue");
            EXPECT_EQ(window.comboRegion->currentIndex(), 2);
            // Shown as stored, with the minus sign; the sign is dropped when the area is worked
            // out.
            EXPECT_EQ(window.textFieldPhysicalDeltaX->text().toStdString(), "-0.010000");
            EXPECT_EQ(window.textFieldPhysicalDeltaY->text().toStdString(), "0.020000");
            EXPECT_TRUE(window.buttonExportToTextFile->isEnabled());
            TableUSSelectionInfo& table = *window.tableUSSelectionInfo;
            ASSERT_EQ(table.numberOfRowsInTableView(), 2);
            // Row 0 is frame 0 and row 1 frame 1. "Volume" is asked for to show that this table
            // has no such column and gives empty text.
            const std::vector<std::pair<const char*, std::vector<std::string>>> cells = {
                {"Frame", {"0000", "0001"}},
                {"Voxels", {"100", "4"}},
                {"Min Value", {Fixed("%.2f", whole.min), Fixed("%.2f", square.min)}},
                {"Mean Value", {Fixed("%.2f", whole.mean), Fixed("%.2f", square.mean)}},
                {"Std Deviation", {Fixed("%.2f", whole.deviation), Fixed("%.2f", square.deviation)}},
                // |-0.01 x 100 x 0.02| and |-0.01 x 4 x 0.02|.
                {"Area", {"0.0200", "0.0008"}},
                {"Units X", {"cm", "cm"}},
                {"Units Y", {"cm", "cm"}},
                {"Volume", {"", ""}},
            };
            for (const auto& [identifier, texts] : cells)
                for (long row = 0; row < 2; ++row)
                    EXPECT_EQ(table.objectValue(identifier, row).toStdString(), texts[static_cast<size_t>(row)])
                        << identifier << " " << row;
            // Reads a cell through the Qt model interface as the view does, whereas the loop above
            // calls objectValue() directly.
            EXPECT_EQ(table.data(table.index(0, 8), Qt::DisplayRole).toString().toStdString(), "cm");
            // The export happens while region 1 is chosen; the file is compared after the window
            // has closed, so the later region changes must not affect it.
            Script().AnswerPanel({exported});
            window.buttonExportToTextFile->click();
            EXPECT_EQ(Script().Panels().back().nameField, "Selections.txt");

            // A region without a vertical delta: an area of 0 in the table, a blank in the export.
            window.comboRegion->setCurrentIndex(3);
            EXPECT_EQ(table.objectValue("Area", 0).toStdString(), "0.0000");
            // The static export takes its calibration as an argument and does not look at the
            // combo box; region 2 is the one behind entry 3. The blank area is a single space.
            // After the units a line has two more tabs than the heading.
            EXPECT_EQ(NSUSSelectionInfo::exportText(
                          m_series.get(), UltrasoundCalibration::of(m_series->GetDicomFile()->GetUSRegion(2))),
                      "Frame\tVoxels\tMin\tMax\tMean\tStdDev\tArea\tUnits (X)\tUnits (Y)\r\n" + Prefix(0, whole) +
                          " \tcm\tcm\t\t\r\n" + Prefix(1, square) + " \tcm\tcm\t\t\r\n");
            // "None": no units, no area.
            window.comboRegion->setCurrentIndex(0);
            EXPECT_EQ(window.textFieldPhysicalDeltaX->text().toStdString(), "0.0");
            // Empty, where a region with a zero delta shows 0.0000: no calibration and an area of
            // nothing are told apart.
            EXPECT_EQ(table.objectValue("Area", 1).toStdString(), "");
            EXPECT_EQ(table.objectValue("Units X", 1).toStdString(), "");
            controller.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
    const std::string header = "Frame\tVoxels\tMin\tMax\tMean\tStdDev\tArea\tUnits (X)\tUnits (Y)\r\n";
    // The last test of the file cuts the heading off by this length, so a changed heading has to
    // be changed there too.
    EXPECT_EQ(header.size(), 59u);
    // The file gives the area with two decimals, the table with four: 0.0008 for the small square
    // becomes 0.00.
    EXPECT_EQ(testsupport::ReadText(exported),
              header + Prefix(0, whole) + "0.02\tcm\tcm\t\t\r\n" + Prefix(1, square) + "0.00\tcm\tcm\t\t\r\n");
}

TEST_F(UltrasoundStatisticsTest, OverriddenDeltasStayInTheRegionAndACancelledDialogChangesNothing)
{
    m_series->GetFrame(0UL)->NewRegion(const_cast<CRect&>(kWhole));
    // Region 1 is the one the window opens on, so the dialog is expected to write into this
    // object.
    CUSRegion* tissue = m_series->GetDicomFile()->GetUSRegion(1);
    NSUSSelectionInfo window;
    window.setSeries(m_series.get());
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            // Queued before the button's method is called, because that method opens the deltas
            // dialog and returns after it has closed.
            Script().AnswerWindow(
                [](PlatformWindowController& dialog)
                {
                    // Throws if the answer reached another kind of window.
                    auto& deltas = dynamic_cast<NSPhysicalDelta&>(dialog);
                    // The dialog starts from the region's present deltas, not from its own default
                    // of 0.0.
                    EXPECT_EQ(deltas.textFieldDeltaX->text().toStdString(), "-0.010000");
                    deltas.textFieldDeltaX->setText("0.1");
                    deltas.textFieldDeltaY->setText("0.2");
                    dialog.PressOK();
                });
            window.onButtonSetPhysicalDeltaXandY();
            // The new numbers are stored in the file's region object, not in a copy held by the
            // window.
            EXPECT_DOUBLE_EQ(tissue->m_dPhysicalDeltaX, 0.1);
            EXPECT_DOUBLE_EQ(tissue->m_dPhysicalDeltaY, 0.2);
            EXPECT_EQ(window.textFieldPhysicalDeltaY->text().toStdString(), "0.200000");
            // 0.1 x 100 x 0.2 = 2, so the table works with the new deltas straight after the
            // dialog.
            EXPECT_EQ(window.tableUSSelectionInfo->objectValue("Area", 0).toStdString(), "2.0000");
            Script().AnswerWindow(
                [](PlatformWindowController& dialog)
                {
                    // A value that would be easy to spot in the region if Cancel let it through.
                    dynamic_cast<NSPhysicalDelta&>(dialog).textFieldDeltaX->setText("7");
                    dialog.PressCancel();
                });
            window.onButtonSetPhysicalDeltaXandY();
            EXPECT_DOUBLE_EQ(tissue->m_dPhysicalDeltaX, 0.1);
            controller.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
    // The override outlives the window.
    EXPECT_DOUBLE_EQ(m_series->GetDicomFile()->GetUSRegion(1)->m_dPhysicalDeltaX, 0.1);
}

TEST_F(UltrasoundStatisticsTest, KeptSelectionsOfTheActiveFrameOpenWithNoRowChosen)
{
    // The active frame (1) keeps two selections; the table and the export show its pixels.
    CDicomFrame& frame = *m_series->GetFrame(1);
    m_series->SetActiveFrame(1);
    // GetFrame() without an argument is the active frame, the one whose kept selections the window
    // lists.
    ASSERT_EQ(m_series->GetFrame(), &frame);
    frame.NewRegion(const_cast<CRect&>(kWhole));
    ASSERT_TRUE(frame.KeepSelection(nullptr));
    frame.NewRegion(const_cast<CRect&>(kSquare));
    ASSERT_TRUE(frame.KeepSelection(nullptr));
    // Computed for frame 1: the whole frame runs from 100 to 199, with a mean of 149.50.
    const Expected whole = StatisticsOf(1, kWhole), square = StatisticsOf(1, kSquare);
    const std::string exported = m_dir.File("kept.txt");
    const std::string pixels = m_dir.File("pixels.txt");
    NSUSROIInfo window;
    window.setSeries(m_series.get());
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            EXPECT_EQ(window.layoutName(), "NSUSROIInfo");
            // The same opening rule as in the other window: the Doppler strip is passed over for
            // the first tissue region.
            EXPECT_EQ(window.comboRegion->currentIndex(), 2);
            EXPECT_TRUE(window.tableView->selectionModel()->selectedRows().isEmpty());
            // These controls act on a chosen row or on the list, and stay disabled until a row is
            // picked, even though two selections are listed.
            for (QWidget* control : std::initializer_list<QWidget*>{
                     window.buttonRemove, window.buttonRemoveAll, window.buttonExportToTextFile,
                     window.buttonSetAsSelection, window.buttonChangeColor, window.colorWell})
                EXPECT_FALSE(control->isEnabled());
            TableUSKeptSelectionInfo& table = *window.tableUSKeptSelectionInfo;
            ASSERT_EQ(table.numberOfRowsInTableView(), 2);
            // The number of the kept selection, counted from 0, not of the frame; both rows belong
            // to frame 1.
            EXPECT_EQ(table.objectValue("Frame", 1).toStdString(), "0001");
            EXPECT_EQ(table.objectValue("Mean Value", 0).toStdString(), Fixed("%.2f", whole.mean));
            EXPECT_EQ(table.objectValue("Area", 0).toStdString(), "0.0200");
            EXPECT_EQ(table.objectValue("Units Y", 1).toStdString(), "cm");
            Script().AnswerPanel({exported});
            // The table has its own export. The button named buttonExportToTextFile, clicked
            // further down, writes the chosen selection's pixels instead.
            window.onButtonExportTableToTextFile();
            EXPECT_EQ(Script().Panels().back().nameField, "Table of kept selections.txt");
            // With "None" every line has a blank area and no units.
            window.comboRegion->setCurrentIndex(0);
            // An empty calibration stands for "None". The area is still a single space, so the
            // column does not vanish.
            EXPECT_EQ(NSUSROIInfo::exportText(m_series.get(), {}),
                      "ROI\tVoxels\tMin\tMax\tMean\tStdDev\tArea\tUnits (X)\tUnits (Y)\r\n" + Prefix(0, whole) +
                          " \t\t\t\t\r\n" + Prefix(1, square) + " \t\t\t\t\r\n");
            // Picking a row enables its controls; the kept window's actions work here too.
            window.tableView->selectRow(1);
            EXPECT_TRUE(window.buttonRemove->isEnabled());
            // The chosen selection's pixels, stored values row by row, named after the frame from 1.
            Script().AnswerPanel({pixels});
            window.buttonExportToTextFile->click();
            EXPECT_EQ(Script().Panels().back().nameField, "Frame 2-selection.txt");
            EXPECT_EQ(Script().Panels().back().allowedTypes, std::vector<std::string>{"txt"});
            // Comes after the pixel export, which needs the row that is removed here.
            window.onButtonRemove();
            EXPECT_EQ(m_series->GetSelectionCount(), 1u);
            controller.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
    // Positions are pixel coordinates counted from 0, and rows are the outer loop, so the first
    // line after the heading reads 1, 1, 111.
    std::string expected = "XPos\tYPos\tLuminance\r\n";
    for (int y = kSquare.top; y <= kSquare.bottom; ++y)
        for (int x = kSquare.left; x <= kSquare.right; ++x)
            expected += std::to_string(x) + "\t" + std::to_string(y) + "\t" + std::to_string(Value(1, x, y)) + "\r\n";
    EXPECT_EQ(testsupport::ReadText(pixels), expected);
    // Written while the tissue region was chosen, before the switch to "None", hence the areas and
    // units.
    EXPECT_EQ(testsupport::ReadText(exported), "ROI\tVoxels\tMin\tMax\tMean\tStdDev\tArea\tUnits (X)\tUnits (Y)\r\n" +
                                                   Prefix(0, whole) + "0.02\tcm\tcm\t\t\r\n" + Prefix(1, square) +
                                                   "0.00\tcm\tcm\t\t\r\n");
}

TEST_F(UltrasoundStatisticsTest, AFileWithoutRegionsOffersOnlyNone)
{
    std::vector<int> values(16, 7);
    // The same ultrasound header without a region sequence, holding sixteen pixels of value 7.
    const std::string path = MakeUltrasound(m_dir, "plain", GreyLines(4, 4, 16, 12, 0), values);
    auto* file = new CDicomFile();
    ASSERT_TRUE(file->ReadFile(path.c_str(), true));
    CDicomSeries series(file, nullptr);
    CRect all(0, 0, 3, 3);
    series.GetFrame(0UL)->NewRegion(all);
    NSUSSelectionInfo window;
    window.setSeries(&series);
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            EXPECT_EQ(window.comboRegion->count(), 1);
            // The list holds "None" but no entry is current, so code reading the index has to
            // expect -1 as well as 0.
            EXPECT_EQ(window.comboRegion->currentIndex(), -1);
            EXPECT_EQ(window.tableUSSelectionInfo->objectValue("Area", 0).toStdString(), "");
            // Skips the 59 bytes of the heading. Equal pixels give a deviation of 0.00, and
            // without a calibration the area is a space and the units are empty.
            EXPECT_EQ(NSUSSelectionInfo::exportText(&series, {}).substr(59),
                      "0000\t16\t7\t7\t7.00\t0.00\t \t\t\t\t\r\n");
            controller.PressOK();
        });
    EXPECT_EQ(window.runModal(), 1);
}
