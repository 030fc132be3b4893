// The frame marking dialog over a four-frame file and the series order dialog over four
// series, both made at test time: the marks and the order they leave, the previews, and the
// buttons they enable, every dialog and alert answered by script.

#include "PlatformImageQt.h"
#include "file/CDicomFile.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "series/CDicomSeries.h"
#include "tests/WidgetTest.h"
#include "ui/common/DicomImage.h"
#include "ui/dialogs/NSPreviewSeries.h"
#include "ui/dialogs/NSSelectFrames.h"
#include "ui/dialogs/NSSortSeries.h"
#include "ui/dialogs/TableRowSelection.h"
#include "ui/dialogs/TableSelectFrames.h"
#include "ui/dialogs/TableSortSeries.h"

#include <QLabel>
#include <QTableView>

using namespace dicomfile_test;

extern "C" __attribute__((weak)) const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}

namespace
{
// A file of 4 x 4 frames; each frame's ramp starts at another pixel, so that windowed frames
// look different.
std::string MakeFrames(const TempDir& dir, const std::string& name, int frames, const std::string& lines = "")
{
    std::vector<int> values;
    for (int k = 0; k < frames; ++k)
        for (int i = 0; i < 16; ++i)
            values.push_back(((i + 5 * k) % 16) * 200);
    return MakeDicom(dir, name, GreyLines(4, 4, 16, 12, 0, "MONOCHROME2", frames) + lines, Words(values));
}

class FrameAndSeriesOrderTest : public WidgetTest
{
protected:
    TempDir m_dir;
};

std::vector<std::string> Column(const TableSelectFrames& table, const char* identifier)
{
    std::vector<std::string> cells;
    for (long row = 0; row < table.numberOfRowsInTableView(); ++row)
        cells.push_back(table.objectValue(identifier, row).toStdString());
    return cells;
}
} // namespace

TEST_F(FrameAndSeriesOrderTest, MarkedFramesComeBackOneMarkPerFrame)
{
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(MakeFrames(m_dir, "four", 4).c_str(), true));
    NSSelectFrames dialog;
    dialog.setDicomFile(&file);
    ASSERT_EQ(dialog.vSelected, std::vector<int8_t>(4, 0));
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            const TableSelectFrames& table = *dialog.tableSelectFrames;
            EXPECT_EQ(Column(table, "#"), (std::vector<std::string>{"0", "1", "2", "3"}));
            EXPECT_EQ(Column(table, "Frame"), (std::vector<std::string>{"0", "1", "2", "3"}));
            EXPECT_EQ(Column(table, "Status"), std::vector<std::string>(4, ""));
            EXPECT_EQ(dialog.selectedRows(), std::vector<long>{0});
            EXPECT_FALSE(dialog.imageView->pixmap().isNull());
            // OK without a mark is refused and the dialog stays.
            Script().AnswerAlert(1000);
            controller.PressOK();
            ASSERT_EQ(Script().Alerts().size(), 1u);
            EXPECT_EQ(Script().Alerts()[0].message, NSSelectFrames::kSelectOne);
            EXPECT_TRUE(dialog.window()->isVisible());
            // Several rows preview the highest: frame 3, not frame 1.
            dialog.selectRows({1, 3});
            const QImage shown = ToQImage(dialog.previewImage());
            EXPECT_EQ(shown, ToQImage(DicomImage::getImage(3u, &file)));
            EXPECT_NE(shown, ToQImage(DicomImage::getImage(1u, &file)));
            dialog.buttonSelect->click();
            EXPECT_EQ(Column(table, "Status"), (std::vector<std::string>{"", "Selected", "", "Selected"}));
            EXPECT_EQ(dialog.selectedRows(), (std::vector<long>{1, 3}));
            // Deselect clears a mark; Select puts it back.
            dialog.selectRows({3});
            dialog.buttonDeselect->click();
            EXPECT_EQ(table.objectValue("Status", 3).toStdString(), "");
            dialog.buttonSelect->click();
            // No selected row: no preview, and Select does nothing.
            dialog.selectRows({});
            EXPECT_TRUE(dialog.imageView->pixmap().isNull());
            dialog.buttonSelect->click();
            EXPECT_EQ(table.vSelected, dialog.vSelected);
            controller.PressOK();
        });
    EXPECT_EQ(dialog.runModal(), 1);
    EXPECT_EQ(dialog.vSelected, (std::vector<int8_t>{0, 1, 0, 1}));
}

TEST_F(FrameAndSeriesOrderTest, CancelLeavesTheMarksAndAFileWithoutFramesCannotBeConfirmed)
{
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(MakeFrames(m_dir, "two", 2).c_str(), true));
    NSSelectFrames dialog;
    dialog.setDicomFile(&file);
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            dialog.buttonSelect->click();
            controller.PressCancel();
        });
    EXPECT_EQ(dialog.runModal(), 0);
    EXPECT_EQ(dialog.vSelected, (std::vector<int8_t>{1, 0}));

    CDicomFile empty;
    ASSERT_TRUE(empty.ReadFile(MakeDicom(m_dir, "none", "", {}).c_str(), true));
    NSSelectFrames none;
    none.setDicomFile(&empty);
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            EXPECT_EQ(none.tableSelectFrames->numberOfRowsInTableView(), 0);
            none.buttonSelect->click();
            Script().AnswerAlert(1000);
            controller.PressOK();
            EXPECT_EQ(Script().Alerts().back().message, NSSelectFrames::kSelectOne);
            controller.PressCloseBox();
        });
    EXPECT_EQ(none.runModal(), 0);
}

TEST_F(FrameAndSeriesOrderTest, SeriesMoveOneAtATimeAndTheListKeepsTheNewOrder)
{
    // Series A to D by their description; A has an acquisition date and time, B only a series
    // date and time, which stand in for them.
    const char* lines[] = {
        "(0008,0020) DA [20240131]\n(0008,0022) DA [20230405]\n(0008,0032) TM [101530.25]\n(0008,103e) LO [A]\n",
        "(0008,0021) DA [20220102]\n(0008,0031) TM [0945]\n(0008,103e) LO [ B ]\n",
        "(0008,103e) LO [C]\n",
        "(0008,103e) LO [D]\n",
    };
    std::vector<std::unique_ptr<CDicomSeries>> owned;
    NSSortSeries dialog;
    for (int i = 0; i < 4; ++i)
    {
        auto* file = new CDicomFile();
        ASSERT_TRUE(file->ReadFile(MakeFrames(m_dir, "s" + std::to_string(i), 1, lines[i]).c_str(), true));
        owned.push_back(std::make_unique<CDicomSeries>(file, nullptr));
        dialog.vcSeries.push_back(owned.back().get());
    }
    const auto order = [&]
    {
        std::string names;
        for (CDicomSeries* each : dialog.vcSeries)
            names += std::string(each->GetDicomFile()->GetSeriesDescription()).substr(0, 2);
        return names;
    };
    const auto enabled = [&]
    {
        std::string flags;
        for (QPushButton* button :
             {dialog.buttonFirst, dialog.buttonPrevious, dialog.buttonNext, dialog.buttonLast, dialog.buttonPreview})
            flags += button->isEnabled() ? '1' : '0';
        return flags;
    };
    Script().AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            TableSortSeries& table = *dialog.tableSortSeries;
            EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{0});
            // Top and Up are off on the top row.
            EXPECT_EQ(enabled(), "00111");
            EXPECT_EQ(table.objectValue("#", 0).toStdString(), "   1");
            EXPECT_EQ(table.objectValue("Patient Name", 0).toStdString(), "Test^Patient");
            EXPECT_EQ(table.objectValue("Study Date", 0).toStdString(), "20240131");
            EXPECT_EQ(table.objectValue("Acquisition Date", 0).toStdString(), "2023/04/05");
            EXPECT_EQ(table.objectValue("Acquisition Time", 0).toStdString(), "10:15:30");
            EXPECT_EQ(table.objectValue("Series Description", 1).toStdString(), "B");
            EXPECT_EQ(table.objectValue("Acquisition Date", 1).toStdString(), "2022/01/02");
            EXPECT_EQ(table.objectValue("Acquisition Time", 1).toStdString(), "09:45");
            EXPECT_EQ(table.objectValue("Modality", 1).toStdString(), "");

            table.tableView->selectRow(2);
            dialog.buttonFirst->click();
            EXPECT_EQ(order(), "CABD");
            EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{0});
            dialog.buttonLast->click();
            EXPECT_EQ(order(), "ABDC");
            EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{3});
            // Down and Bottom are off on the bottom row and do nothing there.
            EXPECT_EQ(enabled(), "11001");
            dialog.buttonMoveNext();
            EXPECT_EQ(order(), "ABDC");
            // The numbers stay in place; the rows move with their series.
            EXPECT_EQ(table.objectValue("#", 3).toStdString(), "   4");
            EXPECT_EQ(table.objectValue("Series Description", 3).toStdString(), "C");

            // With rows 1 and 3 selected, Down moves row 1 alone.
            SelectTableRows(*table.tableView, {1, 3});
            dialog.buttonNext->click();
            EXPECT_EQ(order(), "ADBC");
            EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{2});
            dialog.buttonPrevious->click();
            EXPECT_EQ(order(), "ABDC");

            // The preview shows the chosen series.
            Script().AnswerWindow(
                [&](PlatformWindowController& preview)
                {
                    EXPECT_EQ(preview.layoutName(), "NSPreviewSeries");
                    EXPECT_EQ(dynamic_cast<NSPreviewSeries&>(preview).fileCount(), 1u);
                    preview.PressCloseBox();
                });
            dialog.buttonPreview->click();

            table.tableView->clearSelection();
            EXPECT_EQ(enabled(), "00000");
            dialog.buttonMoveFirst();
            EXPECT_EQ(order(), "ABDC");
            controller.PressCancel();
        });
    // Cancel answers 0 and leaves the moved order for the caller to ignore.
    EXPECT_EQ(dialog.runModal(), 0);
    EXPECT_EQ(order(), "ABDC");
}
