/*
 * Checks the palette widgets against a small generated palette whose colours can be worked out
 * from the entry number. Ramp builds the entries, a test hands them to the view, the table model
 * or the viewer window, and the outcome is read back as pixels, cell texts or the modal result.
 * Painting is checked on images grabbed from the widgets. The viewer runs modally, so a scripted
 * answer has to be in place before it starts.
 */
#include "PlatformInteraction.h"
#include "QtSupport.h"
#include "ui/common/NSButtonColor.h"
#include "ui/common/NSPaletteView.h"
#include "ui/common/NSViewPalette.h"
#include "ui/common/TablePalette.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QTableView>

#include <vector>

namespace
{

// Entry i is red i, green 255 - i, blue i / 2, so entry 100 is (100, 155, 50) and a mix-up of
// channels shows. The count must not exceed 256, or the bytes wrap around.
std::vector<tagINVRGBQUAD> Ramp(int count)
{
    std::vector<tagINVRGBQUAD> palette(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i)
        palette[static_cast<size_t>(i)] = {static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i),
                                           static_cast<uint8_t>(i / 2), 0};
    return palette;
}

} // namespace

TEST(PaletteWidgets, ColorButtonKeepsComponents)
{
    ASSERT_TRUE(EnsureGuiApplication());
    NSButtonColor button;
    EXPECT_EQ(button.getColor(), PlatformColor::White());
    button.setColor(PlatformColor::FromRgb(0.2, 0.4, 0.6, 0.5));
    EXPECT_EQ(button.getColor(), PlatformColor::FromRgb(0.2, 0.4, 0.6, 0.5));
    // Red sits in the low byte of the packed value, so 0x3366CC is red CC, green 66, blue 33.
    // QImage keeps red in the high byte, hence 0xCC6633 below.
    button.setColor(PlatformColor::FromPacked(0x3366CC));
    button.resize(20, 10);
    const QImage face = button.grab().toImage();
    // The whole face is the colour.
    EXPECT_EQ(face.pixelColor(0, 0).rgb() & 0xFFFFFF, 0xCC6633u);
    EXPECT_EQ(face.pixelColor(19, 9).rgb() & 0xFFFFFF, 0xCC6633u);
}

TEST(PaletteWidgets, PaletteViewDrawsOneLinePerEntry)
{
    ASSERT_TRUE(EnsureGuiApplication());
    const std::vector<tagINVRGBQUAD> palette = Ramp(256);
    NSPaletteView view;
    view.resize(512, 20);
    // Before a palette is set, the view paints plain white.
    const QImage empty = view.grab().toImage();
    EXPECT_EQ(empty.pixelColor(100, 10), QColor(Qt::white));
    view.setPalette(palette.data(), 256);
    const QImage image = view.grab().toImage();
    // 256 entries in 512 points: lines 2 points wide, entry i covering x = 2i.
    for (int i : {0, 1, 100, 255})
    {
        // The left point of the entry's line; the last one, 255, is at x = 510.
        const QColor pixel = image.pixelColor(2 * i, 10);
        EXPECT_EQ(pixel.red(), i) << i;
        EXPECT_EQ(pixel.green(), 255 - i) << i;
        EXPECT_EQ(pixel.blue(), i / 2) << i;
    }
}

TEST(PaletteWidgets, TableTexts)
{
    const std::vector<tagINVRGBQUAD> palette = Ramp(12);
    TablePalette table;
    EXPECT_EQ(table.numberOfRowsInTableView(), 0);
    table.setPalette(palette.data(), 12);
    EXPECT_EQ(table.numberOfRowsInTableView(), 12);
    // Rows count from 0 but are numbered from 1, and the numbers are padded to four characters.
    EXPECT_EQ(table.tableViewObjectValue("#", 0), "   1");
    EXPECT_EQ(table.tableViewObjectValue("#", 11), "  12");
    EXPECT_EQ(table.tableViewObjectValue("Red", 10), "  10");
    EXPECT_EQ(table.tableViewObjectValue("Green", 10), " 245");
    EXPECT_EQ(table.tableViewObjectValue("Blue", 10), "   5");
    // The colour column has no text, and neither has a row past the end: 12 entries end at row 11.
    EXPECT_FALSE(table.tableViewObjectValue("Color", 1).has_value());
    EXPECT_FALSE(table.tableViewObjectValue("Red", 12).has_value());
    // Column 4 shows the entry as its background. For row 3 this is 3, 255 - 3 = 252 and 3 / 2 =
    // 1.
    EXPECT_EQ(table.data(table.index(3, 4), Qt::BackgroundRole).value<QColor>(), QColor(3, 252, 1));
    EXPECT_EQ(table.headerData(4, Qt::Horizontal, Qt::DisplayRole).toString(), "Color");
}

TEST(PaletteWidgets, ViewerAnswersOneWhicheverWayItCloses)
{
    ASSERT_TRUE(EnsureGuiApplication());
    const std::vector<tagINVRGBQUAD> palette = Ramp(16);
    ScriptedInteraction script;
    script.SetFailureHook([](const std::string& what) { ADD_FAILURE() << what; });
    // Pointers to member functions let one loop body try the three ways to close the window, each
    // on a new viewer.
    for (auto gesture : {&PlatformWindowController::PressOK, &PlatformWindowController::PressCloseBox,
                         &PlatformWindowController::PressEscape})
    {
        NSViewPalette viewer;
        viewer.setPalette(palette.data(), 16);
        // Stays at -1 if the scripted answer never runs, so the check for 16 rows would fail.
        int rows = -1;
        script.AnswerWindow(
            [&](PlatformWindowController& controller)
            {
                // Read while the window is open, before the gesture ends the modal run.
                rows = viewer.tableView->model()->rowCount();
                (controller.*gesture)();
            });
        EXPECT_EQ(viewer.runModal(), 1);
        EXPECT_EQ(rows, 16);
        EXPECT_EQ(viewer.viewPalette->nPaletteSize, 16u);
    }
}
