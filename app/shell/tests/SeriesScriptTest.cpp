// A person's session, scripted in process: open a folder through File > Open Folder, step
// frames, drag a window, change the tile layout and close, each step checked on the document
// and on a grab of the frames view against the series model's display images.

#include <gtest/gtest.h>

#include "browsers/NSOpenFolder.h"
#include "file/tests/CDicomFileTestUtil.h"
#include "shell/tests/DelegateFixture.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewFrames.h"

#include "PlatformImageQt.h"
#include "PlatformInteraction.h"
#include "PlatformWindowController.h"
#include "UserDefaults.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <QApplication>
#include <QMouseEvent>

#include <filesystem>

using namespace dicomfile_test;

namespace
{
// Drives the application through a whole viewing session on five generated CT slices and compares
// what the frames view paints with the display images of the series model. The fixture writes the
// slices before launch; each test queues its answers for panels, dialogs and alerts before the
// action that asks for them. After a step, the tile check serves events until the decoded frames
// have arrived, then grabs the view and compares one pixel per pattern block.
std::string Slice(const TempDir& dir, int instance)
{
    std::vector<int> values;
    // Blocks of 8 x 8 pixels in eight grey steps from 100 to 3600, shifted by the instance: the
    // top left block holds 600 in instance 1 and 1100 in instance 2. No block is equal in two of
    // the five slices, so a tile showing the wrong frame cannot pass.
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            values.push_back(((x / 8 + y / 8 + instance) % 8) * 500 + 100);
    std::filesystem::create_directories(dir.File("ct"));
    // Centre 2000 and width 4000 span about 0 to 4000, so none of the eight steps is clipped to
    // black or white.
    const std::string path = MakeDicom(dir, "ct/s" + std::to_string(instance),
                                       GreyLines(64, 64, 16, 12, 0) + "(0028,1050) DS [2000]\n(0028,1051) DS [4000]\n" +
                                           "(0008,0060) CS [CT]\n(0020,0013) IS [" + std::to_string(instance) + "]\n",
                                       Words(values));
    // Each slice gets its own SOP Instance UID; -nb keeps dcmodify from leaving a backup copy in
    // the folder the tests open.
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.7." + std::to_string(instance), path});
    return path;
}

class SeriesScript : public DelegateFixture
{
protected:
    void SetUp() override
    {
        for (int instance : {1, 2, 3, 4, 5})
            Slice(m_dir, instance);
        Launch();
        m_delegate->getFramesView()->resize(600, 500);
        QApplication::processEvents();
    }

    void TearDown() override
    {
        // Shut down first, so that failures recorded while closing are counted too.
        ShutDown();
        EXPECT_TRUE(m_script.Failures().empty());
    }

    // Serves the event loop until every tile has its frame: decoded frames arrive as events.
    bool WaitUntilShown()
    {
        ServeEventsUntil([&] { return view().tilesShowTheirFrames(); });
        return view().tilesShowTheirFrames();
    }

    NSViewFrames& view() { return *m_delegate->getFramesView(); }
    DICOMDocument& doc() { return *m_delegate->getDocument(); }
    // Null once no series is open, which the close step relies on.
    CDicomSeries* series() { return m_delegate->activeDicomSeries(); }

    // Each tile of the grab shows its frame's display image of the series model.
    void ExpectTilesShowTheirFrames()
    {
        // A fatal assertion in this helper leaves only the helper; the calling test goes on with
        // its next step.
        ASSERT_TRUE(WaitUntilShown());
        // Both sides are converted to RGB32, so pixel() compares colours without a difference in
        // format or alpha.
        const QImage grab = view().grab().toImage().convertToFormat(QImage::Format_RGB32);
        for (unsigned int t = 0; t < view().getTilesCount(); ++t)
        {
            QRect dest, source;
            const int nFrame = view().getFrameOfTile(t);
            // A tile without an image is passed over before its frame number is used as an index.
            if (!view().imageRectsOfTile(t, dest, source))
                continue;
            const QImage model = ToQImage(*series()->GetFrame(static_cast<unsigned long>(nFrame))->GetUIImage())
                                     .convertToFormat(QImage::Format_RGB32);
            // The mapping below holds only when the whole slice is shown, not a part of it.
            ASSERT_EQ(source, QRect(0, 0, 64, 64));
            for (int by = 4; by < 64; by += 8)
                for (int bx = 4; bx < 64; bx += 8)
                {
                    // Samples block centres, away from edges where scaling may blend two greys.
                    // With a tile image 480 wide, bx 4 lands on 4 * 480 / 64 = 30, the middle of a
                    // block 60 wide.
                    const int sx = dest.x() + bx * dest.width() / 64, sy = dest.y() + by * dest.height() / 64;
                    ASSERT_EQ(grab.pixel(sx, sy), model.pixel(bx, by))
                        << "tile " << t << " frame " << nFrame << " block " << bx << "," << by;
                }
        }
    }

    void Mouse(QEvent::Type type, const QPointF& at, Qt::MouseButtons buttons)
    {
        // The buttons argument is the state after the event, hence none on release. sendEvent
        // delivers at once, so the view has handled it on return.
        QMouseEvent event(type, at, view().mapToGlobal(at), Qt::LeftButton, buttons, Qt::NoModifier);
        QApplication::sendEvent(&view(), &event);
    }
};
} // namespace

TEST_F(SeriesScript, OpenStepDragWindowChangeLayoutAndClose)
{
    // Open: the panel answers the folder, the open-folder dialog opens its one study.
    m_script.AnswerPanel({m_dir.File("ct")});
    m_script.AnswerWindow(
        [](PlatformWindowController& dialog)
        {
            // The cast to a reference throws if another window came up, so a wrong dialog is not
            // clicked through.
            dynamic_cast<NSOpenFolder&>(dialog).buttonOpen->click();
            dialog.PressCancel();
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFolder:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    ASSERT_EQ(doc().getActiveSeries(), 0);
    ASSERT_NE(series(), nullptr);
    EXPECT_EQ(series()->GetFrameCount(), 5u);
    EXPECT_EQ(series()->GetActiveFrame(), 0);
    ExpectTilesShowTheirFrames();

    // Next and previous frame, with the first step back doing nothing.
    const struct
    {
        const char* action;
        // Counted from 0 and dependent on the row before: Next on the last frame, 4, stays at 4.
        int frame;
    } steps[] = {{"onMenuImageViewPreviousImage:", 0}, {"onMenuImageViewNextImage:", 1},
                 {"onMenuImageViewNextImage:", 2},     {"onMenuImageViewPreviousImage:", 1},
                 {"onMenuImageViewLastImage:", 4},     {"onMenuImageViewNextImage:", 4},
                 {"onMenuImageViewFirstImage:", 0}};
    for (const auto& step : steps)
    {
        m_delegate->performAction(step.action);
        EXPECT_EQ(series()->GetActiveFrame(), step.frame) << step.action;
        EXPECT_EQ(view().getFrameOfTile(0), step.frame) << step.action;
        ExpectTilesShowTheirFrames();
    }

    // Window and level: a drag to the right widens the window, down raises the centre.
    ASSERT_TRUE(m_delegate->performAction("onMenuToolsLevelWindow:"));
    const int nCenter = series()->GetCurrentCenter(0), nWidth = series()->GetCurrentWidth(0);
    QRect dest, source;
    ASSERT_TRUE(view().imageRectsOfTile(0, dest, source));
    const QPointF start = dest.center();
    Mouse(QEvent::MouseButtonPress, start, Qt::LeftButton);
    Mouse(QEvent::MouseMove, start + QPointF(60, 30), Qt::LeftButton);
    Mouse(QEvent::MouseMove, start + QPointF(120, 60), Qt::LeftButton);
    // Released where the last move ended, so the release adds no distance to the drag.
    Mouse(QEvent::MouseButtonRelease, start + QPointF(120, 60), Qt::NoButton);
    EXPECT_GT(series()->GetCurrentWidth(0), nWidth);
    EXPECT_GT(series()->GetCurrentCenter(0), nCenter);
    ExpectTilesShowTheirFrames();

    // Four tiles show four frames in order.
    m_delegate->setFramesLayout(2, 2);
    EXPECT_EQ(view().getTilesCount(), 4u);
    // The steps above ended on frame 0, so the grid starts there and the fifth frame has no tile.
    for (unsigned int t = 0; t < 4; ++t)
        EXPECT_EQ(view().getFrameOfTile(t), static_cast<int>(t));
    ExpectTilesShowTheirFrames();

    // Close: nothing is left to show.
    ASSERT_TRUE(m_delegate->performAction("onMenuFileClose:"));
    EXPECT_EQ(doc().getSeriesCount(), 0u);
    EXPECT_EQ(series(), nullptr);
    QRect closedDest, closedSource;
    EXPECT_FALSE(view().imageRectsOfTile(0, closedDest, closedSource));
    const QImage grab = view().grab().toImage();
    // A tile without width gives an empty rectangle, which stops the test before a meaningless
    // pixel is read.
    const QRect tileArea =
        view().getTile(0)->GetTileRect().Width() > 0
            ? QRect(view().getTile(0)->GetTileRect().left, view().getTile(0)->GetTileRect().top,
                    view().getTile(0)->GetTileRect().Width(), view().getTile(0)->GetTileRect().Height())
            : QRect();
    ASSERT_FALSE(tileArea.isEmpty());
    // The middle of the tile, where the image was, must be back to the plain grey background.
    EXPECT_EQ(QColor(grab.pixel(tileArea.center())).name().toStdString(), "#555555");
}

TEST_F(SeriesScript, AnUnreadableFileSaysWhyAndLeavesTheOpenSeries)
{
    m_script.AnswerPanel({m_dir.File("ct")});
    m_script.AnswerWindow(
        [](PlatformWindowController& dialog)
        {
            dynamic_cast<NSOpenFolder&>(dialog).buttonOpen->click();
            dialog.PressCancel();
        });
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFolder:"));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    // The temporary stream closes at the end of the statement, so the text is on disk before the
    // file is opened.
    std::ofstream(m_dir.File("broken.dcm")) << "not a DICOM file";
    m_script.AnswerAlert(1000);
    m_delegate->openPaths({QString::fromStdString(m_dir.File("broken.dcm"))});
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    // Finding the text at position 0 checks only how the message begins; the reason after it may
    // vary.
    EXPECT_EQ(m_script.Alerts()[0].message.rfind("Invalid DICOM file: broken.dcm", 0), 0u)
        << m_script.Alerts()[0].message;
    EXPECT_EQ(doc().getSeriesCount(), 1u);
    EXPECT_EQ(doc().getActiveSeries(), 0);
    ExpectTilesShowTheirFrames();

    // A path that is not there is said to be missing, not to be a wrong kind of file.
    for (const char* name : {"missing.dcm", "missing.png"})
    {
        m_script.AnswerAlert(1000);
        m_delegate->openPaths({QString::fromStdString(m_dir.File(name))});
        EXPECT_EQ(m_script.Alerts().back().message, "The file " + m_dir.File(name) + " does not exist.");
    }
    EXPECT_EQ(doc().getSeriesCount(), 1u);
}
