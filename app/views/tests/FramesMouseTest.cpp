// Scripted mouse sessions on the frames view: real mouse and wheel events sent to the view of
// a running delegate, each gesture checked on the series model (window, scale, frames, the
// selections, annotations, measurements, regions and crop it leaves), the measurements at two
// zoom factors on frames with a known pixel spacing.

#include <gtest/gtest.h>

#include "browsers/NSOpenFolder.h"
#include "dialogs/NSSelectionTolerance.h"
#include "file/tests/CDicomFileTestUtil.h"

#include "shell/tests/DelegateFixture.h"
#include "shell/AppDelegate.h"
#include "shell/NSMainWindow.h"
#include "shell/SeriesAccess.h"
#include "views/NSViewFrames.h"

#include "PlatformInteraction.h"
#include "PlatformWindowController.h"
#include "UserDefaults.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "image/MCImage.h"
#include "series/CRoi.h"
#include "ui/common/NSAddAnnotation.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"
#include "ui/editors/NSSelectTagFromHeader.h"
#include "ui/editors/TableHeader.h"

#include <QApplication>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSpinBox>
#include <QTableView>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <filesystem>
#include <map>

using namespace dicomfile_test;

namespace
{
constexpr int kSize = 128;
constexpr double kSpacing = 0.5;

// Three 128 x 128 slices, 0.5 mm pixels: the left half 100, the right half 3000.
void Slices(const TempDir& dir)
{
    std::vector<int> values;
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            values.push_back(x < kSize / 2 ? 100 : 3000);
    std::filesystem::create_directories(dir.File("ct"));
    for (int instance = 1; instance <= 3; ++instance)
    {
        const std::string path =
            MakeDicom(dir, "ct/s" + std::to_string(instance),
                      GreyLines(kSize, kSize, 16, 12, 0) + "(0028,1050) DS [1500]\n(0028,1051) DS [3000]\n" +
                          "(0028,0030) DS [0.5\\0.5]\n(0008,0060) CS [CT]\n(0020,0013) IS [" +
                          std::to_string(instance) + "]\n(0020,0032) DS [0\\0\\" + std::to_string(instance) + "]\n",
                      Words(values));
        RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.8." + std::to_string(instance), path});
    }
}

class FramesMouseSession : public DelegateFixture
{
protected:
    void SetUp() override
    {
        Slices(m_dir);
        Launch();
        // The session is on the frames tab; the viewer starts on the series tab.
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
        view().resize(600, 500);
        QApplication::processEvents();
        m_script.AnswerPanel({m_dir.File("ct")});
        // The open-folder dialog opens the folder's one study.
        m_script.AnswerWindow(
            [](PlatformWindowController& dialog)
            {
                dynamic_cast<NSOpenFolder&>(dialog).buttonOpen->click();
                dialog.PressCancel();
            });
        ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenFolder:"));
        ASSERT_NE(series(), nullptr);
        ASSERT_EQ(series()->GetFrameCount(), 3u);
        ASSERT_NE(series()->GetImage(), nullptr);
        Settle();
        SetApplyAnnotationsToRange(false);
        SetApplySelectionToRange(false);
        SetApplyZoomToRange(false);
        ::FramesMouse::setCropHandler([this](CDicomSeries*, const CRect& rc) { m_crops.push_back(rc); });
    }

    void TearDown() override
    {
        ::FramesMouse::setCropHandler({});
        ::FramesMouse::setMenuPresenter({});
        ShutDown();
        EXPECT_TRUE(m_script.Failures().empty());
    }

    NSViewFrames& view() { return *m_delegate->getFramesView(); }
    CDicomSeries* series() { return m_delegate->activeDicomSeries(); }
    CDicomFrame* frame(unsigned long n = 0) { return series()->GetFrame(n); }

    void Tool(const char* action) { ASSERT_TRUE(m_delegate->performAction(action)) << action; }
    void Scale(double s) { view().setScaleFactorOfTile(0, s, true); }

    // The view pixel a view point lies in.
    static QPoint Pixel(const QPointF& p)
    {
        return QPoint(static_cast<int>(std::floor(p.x())), static_cast<int>(std::floor(p.y())));
    }

    // The view point of an image pixel of tile 0.
    QPointF V(double x, double y)
    {
        QPointF p(x, y);
        view().mouse().imageToScreen(0, p);
        return p;
    }

    void Send(QEvent::Type type, QPointF at, Qt::MouseButton button, Qt::MouseButtons held,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        QMouseEvent event(type, at, view().mapToGlobal(at), button, held, mods);
        QApplication::sendEvent(&view(), &event);
    }
    void Press(QPointF at, Qt::MouseButton button = Qt::LeftButton, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Send(QEvent::MouseButtonPress, at, button, button, mods);
    }
    void Release(QPointF at, Qt::MouseButton button = Qt::LeftButton)
    {
        Send(QEvent::MouseButtonRelease, at, button, Qt::NoButton);
    }
    void Hover(QPointF at) { Send(QEvent::MouseMove, at, Qt::NoButton, Qt::NoButton); }
    void Click(QPointF at, Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Hover(at);
        Press(at, Qt::LeftButton, mods);
        Release(at);
    }
    // A press, four steps of drag and the release.
    void Drag(QPointF from, QPointF to, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        Press(from, button, mods);
        for (int i = 1; i <= 4; ++i)
            Send(QEvent::MouseMove, from + (to - from) * i / 4.0, Qt::NoButton, button, mods);
        Release(to, button);
    }
    // A polyline of two lines, (10, 10) to (40, 10) to (40, 50), drawn with the tool by clicks
    // and ended with the right button.
    void DrawPolyline()
    {
        Tool("onMenuToolsPolyline:");
        Click(V(10, 10));
        Hover(V(40, 10));
        Click(V(40, 10));
        Hover(V(40, 50));
        Click(V(40, 50));
        Press(V(40, 50), Qt::RightButton);
        Release(V(40, 50), Qt::RightButton);
    }
    // Serves the event loop until every tile shows its decoded frame: the series holds window
    // changes and ignores the mouse on frames still decoding.
    void Settle()
    {
        ServeEventsUntil([&] { return view().tilesShowTheirFrames(); });
        QApplication::processEvents();
        ASSERT_TRUE(view().tilesShowTheirFrames());
    }
    // A drag in one step, so that nothing is lost to the rounding of small steps.
    void Jump(QPointF from, QPointF to)
    {
        Press(from);
        Send(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton);
        Release(to);
    }
    void Wheel(int deltaY)
    {
        const QPointF at = V(64, 64);
        QWheelEvent event(at, view().mapToGlobal(at), QPoint(), QPoint(0, deltaY), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view(), &event);
    }

    // Every frame of the series forgets its annotations, shapes, regions and selection.
    void ClearFrames()
    {
        for (unsigned long i = 0; i < series()->GetFrameCount(); ++i)
        {
            frame(i)->DeleteAllAnnotations();
            frame(i)->DeleteAllPolylines();
            frame(i)->DeleteAllRois();
            while (frame(i)->GetCobbAngleCount() > 0)
                frame(i)->DeleteCobbAngle(0);
            frame(i)->GetRegion()->DeleteRegion();
        }
    }

    std::vector<CRect> m_crops;
};

CPoint Point(const CAnnotation* a, int i)
{
    const CPoint p = a->GetPoint(i);
    return CPoint(p.x + a->GetOffsetX(), p.y + a->GetOffsetY());
}
} // namespace

// Each measurement drawn by clicks lands on the image pixels clicked, whatever the zoom, so
// its value in pixels and in millimetres is the same at both scales.
TEST_F(FramesMouseSession, MeasurementsKeepTheirImagePointsAtEveryZoom)
{
    series()->SetUnit(MC_UNIT_MILLIMETERS);
    // A shape of two points, drawn by a click, a move and a click, as the frame's newest
    // annotation; null unless it is the count-th and of the type, from and to the pixels clicked.
    const auto twoPoints = [this](const char* action, CPoint from, CPoint to, _MANNOTATION::TYPE type,
                                  unsigned long count) -> const CAnnotation*
    {
        Tool(action);
        Click(V(from.x, from.y));
        Hover(V((from.x + to.x) / 2, (from.y + to.y) / 2));
        Click(V(to.x, to.y));
        EXPECT_EQ(frame()->GetAnnotationCount(), count) << action;
        const CAnnotation* a = frame()->GetAnnotationCount() == count ? frame()->GetAnnotation(count - 1) : nullptr;
        if (a == nullptr)
            return nullptr;
        EXPECT_EQ(a->GetType(), type) << action;
        EXPECT_EQ(Point(a, 0), from) << action;
        EXPECT_EQ(Point(a, 1), to) << action;
        return a->GetType() == type ? a : nullptr;
    };
    for (double s : {1.0, 2.5})
    {
        SCOPED_TRACE(s);
        ClearFrames();
        Scale(s);

        const CAnnotation* d =
            twoPoints("onMenuToolsMeasureDistance:", CPoint(20, 30), CPoint(80, 110), _MANNOTATION::DISTANCE, 1);
        ASSERT_NE(d, nullptr);
        // The pixel measure counts the pixels covered, both ends included.
        EXPECT_DOUBLE_EQ(CAnnotation::CalculateDistance(d->GetPoint(0), d->GetPoint(1)), 101.0);
        double sx = 0, sy = 0;
        ASSERT_TRUE(series()->GetPixelSpacing(0, sx, sy));
        EXPECT_DOUBLE_EQ(CAnnotation::CalculateDistance(d->GetPoint(0), d->GetPoint(1), sx, sy), 100.0 * kSpacing);

        // Both angle orders: tool 14 clicks the vertex first, tool 15 second.
        for (const char* action : {"onMenuToolsMeasureAngle1:", "onMenuToolsMeasureAngle2:"})
        {
            frame()->DeleteAllAnnotations();
            Tool(action);
            const bool bVertexFirst = std::string(action) == "onMenuToolsMeasureAngle1:";
            Click(bVertexFirst ? V(60, 60) : V(100, 60));
            Click(bVertexFirst ? V(100, 60) : V(60, 60));
            Hover(V(60, 20));
            Click(V(60, 20));
            ASSERT_EQ(frame()->GetAnnotationCount(), 1u) << action;
            const CAnnotation* a = frame()->GetAnnotation(0ul);
            EXPECT_EQ(a->GetType(), _MANNOTATION::ANGLE);
            EXPECT_EQ(a->GetPoint(0), CPoint(60, 60)) << action;
            EXPECT_EQ(a->GetPoint(1), CPoint(100, 60)) << action;
            EXPECT_EQ(a->GetPoint(2), CPoint(60, 20)) << action;
            EXPECT_NEAR(CAnnotation::CalculateAngle(a->GetPoint(0), a->GetPoint(1), a->GetPoint(2)), 90.0, 1e-9);
        }

        Tool("onMenuToolsMeasureCobbAngle:");
        for (QPointF p : {V(20, 20), V(100, 20), V(20, 40), V(100, 80)})
            Click(p);
        ASSERT_EQ(frame()->GetCobbAngleCount(), 1u);
        double dCobb = 0;
        ASSERT_TRUE(frame()->GetCobbAngle(0)->GetAngle(dCobb));
        EXPECT_NEAR(dCobb, std::atan(40.0 / 80.0) * 180 / M_PI, 0.05);

        DrawPolyline();
        ASSERT_EQ(frame()->GetPolylineCount(), 1u);
        CPolyline* pPolyline = frame()->GetPolyline(0);
        ASSERT_EQ(pPolyline->GetLineCount(), 2u);
        EXPECT_EQ(pPolyline->GetLine(1)->GetLastPoint(), CPoint(40, 50));
        EXPECT_STREQ(series()->CalculatePolylineLength(0, pPolyline), " 35.00mm ");

        EXPECT_NE(twoPoints("onMenuToolsAnnotationArrow:", CPoint(30, 30), CPoint(90, 70), _MANNOTATION::ARROW, 2),
                  nullptr);

        // Regions of interest are dragged; their statistics come from the left half's 100s.
        Tool("onMenuToolsRectangularROITool:");
        Drag(V(20, 20), V(60, 50));
        Tool("onMenuToolsROITool:");
        Drag(V(25, 65), V(55, 95));
        ASSERT_EQ(frame()->GetRoiCount(), 2u);
        EXPECT_EQ(frame()->GetRoi(0)->GetROIRect(), CRect(20, 20, 60, 50));
        EXPECT_TRUE(frame()->GetRoi(0)->IsRectangle());
        EXPECT_DOUBLE_EQ(frame()->GetRoi(0)->GetROIMeanValue(), 100.0);
        const CRect ellipse = frame()->GetRoi(1)->GetROIRect();
        EXPECT_FALSE(frame()->GetRoi(1)->IsRectangle());
        EXPECT_NEAR(ellipse.left, 25, 1);
        EXPECT_NEAR(ellipse.right, 55, 1);
        EXPECT_NEAR(ellipse.top, 65, 1);
        EXPECT_NEAR(ellipse.bottom, 95, 1);
    }
}

// Points and regions taken with the move tool (or Control under a drawing tool) follow the
// drag pixel for pixel; the eraser and Shift remove them.
TEST_F(FramesMouseSession, EditingMovesAndErases)
{
    Scale(2.0);
    Tool("onMenuToolsMeasureDistance:");
    Click(V(20, 30));
    Click(V(80, 110));
    ASSERT_EQ(frame()->GetAnnotationCount(), 1u);

    // Control on an end point with the distance tool drags that end only.
    Drag(V(80, 110), V(90, 100), Qt::LeftButton, Qt::ControlModifier);
    const CAnnotation* d = frame()->GetAnnotation(0ul);
    EXPECT_EQ(Point(d, 0), CPoint(20, 30));
    EXPECT_EQ(Point(d, 1), CPoint(90, 100));
    EXPECT_FALSE(view().bMoveDistancePoint);

    // The move tool drags the other end; far outside it stops on the image border.
    Tool("onMenuToolsMoveAnnotation:");
    Drag(V(20, 30), V(-40, 30));
    EXPECT_EQ(Point(d, 0).x, 0);

    // A rectangle moved with Control keeps its size and stops at the border.
    Tool("onMenuToolsRectangularROITool:");
    Drag(V(20, 20), V(60, 50));
    ASSERT_EQ(frame()->GetRoiCount(), 1u);
    Drag(V(40, 35), V(50, 45), Qt::LeftButton, Qt::ControlModifier);
    ASSERT_EQ(frame()->GetRoiCount(), 1u);
    EXPECT_EQ(frame()->GetRoi(0)->GetROIRect(), CRect(30, 30, 70, 60));
    Drag(V(50, 45), V(-100, 45), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(frame()->GetRoi(0)->GetROIRect(), CRect(0, 30, 40, 60));
    // Its right edge resized by its handle moves only that edge.
    Drag(V(40, 45), V(50, 45), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(frame()->GetRoi(0)->GetROIRect(), CRect(0, 30, 50, 60));
    // Shift on a handle erases it; inside, away from the handles, nothing goes.
    Click(V(25, 45), Qt::ShiftModifier);
    EXPECT_EQ(frame()->GetRoiCount(), 1u);
    Click(V(50, 60), Qt::ShiftModifier);
    EXPECT_EQ(frame()->GetRoiCount(), 0u);

    Tool("onMenuToolsEraseAnnotation:");
    const CPoint a = Point(d, 0), b = Point(d, 1);
    Click(V((a.x + b.x) / 2, (a.y + b.y) / 2));
    EXPECT_EQ(frame()->GetAnnotationCount(), 0u);
}

TEST_F(FramesMouseSession, TextIsTypedPlacedMovedAndErased)
{
    Scale(2.0);
    Tool("onMenuToolsAnnotationText:");
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& dialog = static_cast<NSAddAnnotation&>(window);
            dialog.textFieldAnnotationText->setText("Hello");
            window.PressOK();
        });
    Click(V(40, 40));
    ASSERT_EQ(frame()->GetAnnotationCount(), 1u);
    const CAnnotation* text = frame()->GetAnnotation(0ul);
    EXPECT_EQ(text->GetType(), _MANNOTATION::TEXT);
    EXPECT_STREQ(text->GetText(), "Hello");
    EXPECT_EQ(CPoint(text->GetOffsetX(), text->GetOffsetY()), CPoint(40, 40));

    // Cancel inserts nothing.
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressCancel(); });
    Click(V(90, 90));
    EXPECT_EQ(frame()->GetAnnotationCount(), 1u);

    Tool("onMenuToolsMoveAnnotation:");
    Drag(V(42, 42), V(52, 47));
    EXPECT_EQ(CPoint(text->GetOffsetX(), text->GetOffsetY()), CPoint(50, 45));

    // Shift with the text tool erases.
    Tool("onMenuToolsAnnotationText:");
    Click(V(52, 47), Qt::ShiftModifier);
    EXPECT_EQ(frame()->GetAnnotationCount(), 0u);
}

// The text comes from an element the person picks in the header of the clicked frame's file.
TEST_F(FramesMouseSession, TextTakenFromAnElementOfTheHeader)
{
    Tool("onMenuToolsAnnotationText:");
    bool bPickerOffered = false;
    m_script.AnswerWindow(
        [&](PlatformWindowController& window)
        {
            auto& dialog = static_cast<NSAddAnnotation&>(window);
            bPickerOffered = dialog.buttonFromHeader->isEnabled();
            dialog.buttonFromHeader->click();
            window.PressOK();
        });
    m_script.AnswerWindow(
        [](PlatformWindowController& window)
        {
            auto& picker = dynamic_cast<NSSelectTagFromHeader&>(window);
            picker.tableView->selectRow(picker.tableHeader->rowOfTag(0x0010, 0x0010));
            window.PressOK();
        });
    Click(V(40, 40));
    EXPECT_TRUE(bPickerOffered);
    ASSERT_EQ(frame()->GetAnnotationCount(), 1u);
    EXPECT_STREQ(frame()->GetAnnotation(0ul)->GetText(), "Test^Patient");
}

// The wand takes the tolerance of the series' panel, and a change there redoes the wand's
// selection from the same click; a selection that only added to another is left alone.
TEST_F(FramesMouseSession, ToleranceOfThePanelStepsTheWandSelection)
{
    // Columns of 10 x their number, so that the tolerance decides how many columns the wand takes.
    MCImage* image = frame()->GetImage();
    auto* bits = reinterpret_cast<uint16_t*>(image->GetImageBits());
    for (int y = 0; y < kSize; ++y)
        for (int x = 0; x < kSize; ++x)
            bits[y * kSize + x] = static_cast<uint16_t>(10 * x);
    image->CalculateMinMaxValues();

    ASSERT_TRUE(m_delegate->performAction("onMenuViewSelectionTolerancePanel:"));
    NSSelectionTolerance& panel = *m_delegate->getSelectionTolerancePanel();
    panel.tolerance.stepper->setValue(150);
    Tool("onMenuToolsSelectionMagicWand:");
    Click(V(50, 64));
    EXPECT_EQ(frame()->GetRegionRect(), CRect(35, 0, 65, kSize - 1));
    panel.tolerance.stepper->setValue(200);
    EXPECT_EQ(frame()->GetRegionRect(), CRect(30, 0, 70, kSize - 1));

    // Shift adds to the selection: nothing of it is redone by the panel.
    Click(V(100, 64), Qt::ShiftModifier);
    const CRect combined = frame()->GetRegionRect();
    panel.tolerance.stepper->setValue(50);
    EXPECT_EQ(frame()->GetRegionRect(), combined);
}

// The viewing gestures, each as the Part measures it from the press.
TEST_F(FramesMouseSession, ViewingGestures)
{
    CTile* pTile = view().getTile(0);
    ASSERT_NE(pTile, nullptr);

    Tool("onMenuToolsLevelWindow:");
    const int nCenter = series()->GetCurrentCenter(0), nWidth = series()->GetCurrentWidth(0);
    const double k = SeriesAccess::maxWidthOf(series()) / ((100.0 / GetMouseSensitivity()) * 1024.0);
    Drag(V(64, 64), V(64, 64) + QPointF(100, 50));
    Settle();
    EXPECT_EQ(series()->GetCurrentWidth(0), nWidth + static_cast<int>(std::trunc(100 * k)));
    EXPECT_EQ(series()->GetCurrentCenter(0), nCenter + static_cast<int>(std::trunc(50 * k)));
    // The width never drops below 1.
    Drag(V(64, 64), V(64, 64) - QPointF(5000, 0));
    Settle();
    EXPECT_EQ(series()->GetCurrentWidth(0), 1);

    Tool("onMenuToolsZoomInOut:");
    const struct
    {
        Qt::KeyboardModifiers mods;
        double from, to;
    } zooms[] = {{Qt::NoModifier, 1.0, 1.2}, {Qt::ControlModifier, 1.0, 0.8}, {Qt::ControlModifier, 0.2, 0.05}};
    for (const auto& zoom : zooms)
    {
        Scale(zoom.from);
        Click(V(64, 64), zoom.mods);
        EXPECT_NEAR(pTile->GetScale(), zoom.to, 1e-9) << zoom.from;
    }

    Tool("onMenuToolsDynamicZoom:");
    Scale(1.0);
    Drag(V(64, 64), V(64, 64) - QPointF(0, 50));
    EXPECT_NEAR(pTile->GetScale(), 2.0, 1e-9);
    Drag(V(64, 64), V(64, 64) + QPointF(0, 400));
    EXPECT_NEAR(pTile->GetScale(), 0.05, 1e-9);

    // Zooming onto a window half the image area's size doubles the scale.
    Tool("onMenuToolsZoomWindow:");
    Scale(3.0);
    const CRect area = pTile->GetImageAreaRect();
    const QPointF c(area.left + area.Width() / 2, area.top + area.Height() / 2);
    Drag(c - QPointF(area.Width() / 4, area.Height() / 4), c + QPointF(area.Width() / 4, area.Height() / 4));
    EXPECT_NEAR(pTile->GetScale(), 6.0, 0.05);

    // Pan at scale 6: a drag of 60 points right moves the image 10 pixels right.
    Tool("onMenuToolsPanHand:");
    Scale(6.0);
    const int nLeft = pTile->GetSourceRect().left;
    ASSERT_GT(nLeft, 10);
    Jump(c, c + QPointF(60, 0));
    EXPECT_EQ(pTile->GetSourceRect().left, nLeft - 10);
    // Limited by the image border.
    Jump(c, c + QPointF(200, 0));
    EXPECT_EQ(pTile->GetSourceRect().left, 0);

    // The frame browser steps one frame per step of the area's height / frames / 1.5.
    Tool("onMenuToolsFrameBrowser:");
    Scale(1.0);
    const double step = pTile->GetImageAreaRect().Height() / 3.0 / 1.5;
    Jump(c, c + QPointF(0, step));
    EXPECT_EQ(series()->GetActiveFrame(), 1);
    Settle();
    Jump(c, c + QPointF(0, 1.6 * step));
    EXPECT_EQ(series()->GetActiveFrame(), 2);
    Settle();

    // The wheel steps frames for tools without a mouse record.
    Tool("onMenuToolsMeasureDistance:");
    Wheel(120);
    EXPECT_EQ(series()->GetActiveFrame(), 1);
    Settle();
    Wheel(-120);
    EXPECT_EQ(series()->GetActiveFrame(), 2);
}

// Each selection shape leaves its mask on the active frame; Shift adds to it, and the outline
// animation runs while there is one.
TEST_F(FramesMouseSession, SelectionsByShape)
{
    Scale(2.0);
    using Gesture = std::function<void()>;
    const struct
    {
        const char* tool;
        Gesture gesture;
        CRect expected;
    } cases[] = {
        {"onMenuToolsSelectionRectangle:", [&] { Drag(V(10, 10), V(50, 40)); }, CRect(10, 10, 50, 40)},
        {"onMenuToolsSelectionCircle:", [&] { Drag(V(64, 64), V(84, 64)); }, CRect(44, 44, 84, 84)},
        {"onMenuToolsSelectionEllipse:", [&] { Drag(V(30, 40), V(70, 60)); }, CRect(30, 40, 70, 60)},
        {"onMenuToolsSelectionFreeHand:",
         [&]
         {
             Press(V(20, 20));
             for (QPointF p : {V(80, 20), V(80, 70), V(20, 70)})
                 Send(QEvent::MouseMove, p, Qt::NoButton, Qt::LeftButton);
             Release(V(20, 70));
         },
         CRect(20, 20, 80, 70)},
        {"onMenuToolsSelectionPolygon:",
         [&]
         {
             for (QPointF p : {V(20, 20), V(90, 20), V(90, 60)})
                 Click(p);
             Press(V(90, 60), Qt::RightButton);
             Release(V(90, 60), Qt::RightButton);
         },
         CRect(20, 20, 90, 60)},
        {"onMenuToolsSelectionMagicWand:", [&] { Click(V(10, 10)); }, CRect(0, 0, 63, 127)},
    };
    for (const auto& c : cases)
    {
        ClearFrames();
        Tool(c.tool);
        EXPECT_FALSE(view().timerIsOn);
        c.gesture();
        ASSERT_TRUE(frame()->GetRegion()->Exists()) << c.tool;
        const CRect rc = frame()->GetRegionRect();
        EXPECT_NEAR(rc.left, c.expected.left, 2) << c.tool;
        EXPECT_NEAR(rc.top, c.expected.top, 2) << c.tool;
        EXPECT_NEAR(rc.right, c.expected.right, 2) << c.tool;
        EXPECT_NEAR(rc.bottom, c.expected.bottom, 2) << c.tool;
        EXPECT_TRUE(view().timerIsOn) << c.tool;
    }

    ClearFrames();
    Tool("onMenuToolsSelectionRectangle:");
    Drag(V(10, 10), V(20, 20));
    Drag(V(30, 30), V(40, 40), Qt::LeftButton, Qt::ShiftModifier);
    EXPECT_EQ(frame()->GetRegionRect(), CRect(10, 10, 40, 40));
    Tool("onMenuToolsPanHand:");
    EXPECT_FALSE(view().timerIsOn);
}

// The crop rectangle is dragged, resized by a handle, and applied by a click inside it.
TEST_F(FramesMouseSession, CropDrawResizeApply)
{
    Scale(2.0);
    Tool("onMenuToolsCropTool:");
    Drag(V(20, 20), V(100, 90));
    ASSERT_TRUE(series()->GetCropEnabled());
    EXPECT_EQ(series()->GetCropRectangle(), CRect(20, 20, 100, 90));
    Drag(V(100, 90), V(110, 100));
    EXPECT_EQ(series()->GetCropRectangle(), CRect(20, 20, 110, 100));
    EXPECT_TRUE(m_crops.empty());
    Click(V(60, 55));
    ASSERT_EQ(m_crops.size(), 1u);
    EXPECT_EQ(m_crops[0], CRect(20, 20, 110, 100));
    EXPECT_FALSE(series()->GetCropEnabled());

    // Too small to be a crop; a tool change cancels an enabled one.
    Drag(V(20, 20), V(22, 22));
    EXPECT_FALSE(series()->GetCropEnabled());
    Drag(V(20, 20), V(100, 90));
    EXPECT_TRUE(series()->GetCropEnabled());
    Tool("onMenuToolsPanHand:");
    EXPECT_FALSE(series()->GetCropEnabled());
}

// A right click on a measurement opens its menu; the chosen command acts on it.
TEST_F(FramesMouseSession, ContextMenuCopiesAndDeletes)
{
    std::vector<QStringList> menus;
    QString choice;
    ::FramesMouse::setMenuPresenter(
        [&](QMenu& menu, const QPointF&) -> QAction*
        {
            QStringList titles;
            QAction* chosen = nullptr;
            for (QAction* action : menu.actions())
            {
                titles << (action->isSeparator() ? QString("-") : action->text());
                if (action->text() == choice)
                    chosen = action;
            }
            menus.push_back(titles);
            return chosen;
        });
    Scale(2.0);
    Tool("onMenuToolsMeasureDistance:");
    Click(V(20, 64));
    Click(V(100, 64));
    ASSERT_EQ(frame()->GetAnnotationCount(), 1u);

    choice = "Add to frame range";
    Press(V(60, 64), Qt::RightButton);
    Release(V(60, 64), Qt::RightButton);
    ASSERT_EQ(menus.size(), 1u);
    EXPECT_EQ(menus[0], (QStringList{"Modify font and color...", "-", "Delete", "-", "Add to frame range"}));
    for (unsigned long i = 0; i < 3; ++i)
        EXPECT_EQ(frame(i)->GetAnnotationCount(), 1u) << i;

    choice = "Delete";
    Press(V(60, 64), Qt::RightButton);
    Release(V(60, 64), Qt::RightButton);
    EXPECT_EQ(frame(0)->GetAnnotationCount(), 0u);
    EXPECT_EQ(frame(1)->GetAnnotationCount(), 1u);

    // Nothing under the click, or a tool without menus: no menu.
    Press(V(60, 64), Qt::RightButton);
    Release(V(60, 64), Qt::RightButton);
    Tool("onMenuToolsMeasureCobbAngle:");
    Press(V(60, 64), Qt::RightButton);
    EXPECT_EQ(menus.size(), 2u);
}

// The items of an element's menu are enabled by what they need: the selected annotation of
// their kind, and more than one frame for the copies on the other frames.
TEST_F(FramesMouseSession, ContextMenuItemsAreEnabledByWhatTheyNeed)
{
    std::map<QString, bool> enabled;
    ::FramesMouse::setMenuPresenter(
        [&](QMenu& menu, const QPointF&) -> QAction*
        {
            enabled.clear();
            for (QAction* action : menu.actions())
                if (!action->isSeparator())
                    enabled[action->text()] = action->isEnabled();
            return nullptr;
        });
    const auto rightClick = [&](QPointF at)
    {
        Press(at, Qt::RightButton);
        Release(at, Qt::RightButton);
    };
    Scale(2.0);
    Tool("onMenuToolsMeasureDistance:");
    Click(V(20, 64));
    Click(V(100, 64));
    rightClick(V(60, 64));
    const std::map<QString, bool> all{
        {"Modify font and color...", true}, {"Delete", true}, {"Add to frame range", true}};
    EXPECT_EQ(enabled, all);

    // A series of one frame: nothing to copy to.
    std::filesystem::create_directories(m_dir.File("one"));
    std::filesystem::copy_file(m_dir.File("ct/s1.dcm"), m_dir.File("one/s1.dcm"));
    m_delegate->openPaths({QString::fromStdString(m_dir.File("one/s1.dcm"))});
    ASSERT_EQ(series()->GetFrameCount(), 1u);
    Settle();
    Scale(2.0);
    Click(V(20, 64));
    Click(V(100, 64));
    rightClick(V(60, 64));
    std::map<QString, bool> single = all;
    single["Add to frame range"] = false;
    EXPECT_EQ(enabled, single);
}

// A circle or ellipse selection being dragged shows as an oval stroked black and dashed white
// with white marks at the corners of its rubber band; a polygon shows its open edges in white.
TEST_F(FramesMouseSession, SelectionsBeingDrawnShowTheirOutline)
{
    const auto grabbed = [&] { return view().grab().toImage().convertToFormat(QImage::Format_RGB32); };
    const QPointF centre = V(64, 64);
    Tool("onMenuToolsSelectionCircle:");
    Press(centre);
    Send(QEvent::MouseMove, centre + QPointF(30, 0), Qt::NoButton, Qt::LeftButton);
    QImage grab = grabbed();
    const int l = static_cast<int>(centre.x()) - 30, t = static_cast<int>(centre.y()) - 30;
    // The corner marks run 10 pixels along the band's sides from each corner.
    for (const QPoint& p : {QPoint(l + 5, t), QPoint(l, t + 5), QPoint(l + 60 - 5, t), QPoint(l + 60, t + 60 - 5)})
        EXPECT_EQ(QColor(grab.pixel(p)), QColor(Qt::white)) << p.x() << "," << p.y();
    EXPECT_NE(QColor(grab.pixel(l + 15, t)), QColor(Qt::white));
    // The oval's leftmost point: black or white, nothing else.
    const QColor rim(grab.pixel(l, static_cast<int>(centre.y())));
    EXPECT_TRUE(rim == QColor(Qt::white) || rim == QColor(Qt::black)) << rim.name().toStdString();
    Release(centre + QPointF(30, 0));

    Tool("onMenuToolsSelectionPolygon:");
    Click(V(20, 20));
    Click(V(100, 20));
    Hover(V(100, 100));
    grab = grabbed();
    // The view pixels the edges' points lie in (the view keeps clicked points whole).
    EXPECT_EQ(QColor(grab.pixel(Pixel(V(60, 20)))), QColor(Qt::white));
    EXPECT_EQ(QColor(grab.pixel(Pixel(V(100, 60)))), QColor(Qt::white));
}

// A tool change abandons an open drawing; modifier keys set the state the tools read.
TEST_F(FramesMouseSession, ToolChangeAbandonsAndKeysSetTheState)
{
    Scale(2.0);
    Tool("onMenuToolsMeasureDistance:");
    Click(V(20, 30));
    EXPECT_TRUE(view().bMeasureDistance);
    EXPECT_EQ(view().nStep, 1);
    Tool("onMenuToolsMeasureAngle1:");
    EXPECT_FALSE(view().bMeasureDistance);
    EXPECT_EQ(view().nStep, 0);
    EXPECT_EQ(view().pAnnotation, nullptr);
    EXPECT_EQ(frame()->GetAnnotationCount(), 0u);

    const struct
    {
        std::vector<std::pair<QEvent::Type, Qt::Key>> keys;
        int state;
    } cases[] = {
        {{{QEvent::KeyPress, Qt::Key_Control}}, 1},
        {{{QEvent::KeyPress, Qt::Key_Shift}}, 2},
        {{{QEvent::KeyPress, Qt::Key_Control}, {QEvent::KeyPress, Qt::Key_Shift}}, 3},
        {{{QEvent::KeyPress, Qt::Key_Shift}, {QEvent::KeyPress, Qt::Key_Control}}, 3},
        {{{QEvent::KeyPress, Qt::Key_Shift}, {QEvent::KeyRelease, Qt::Key_Shift}}, 0},
    };
    for (const auto& c : cases)
    {
        Qt::KeyboardModifiers held = Qt::NoModifier;
        for (const auto& [type, key] : c.keys)
        {
            QKeyEvent event(type, key, held);
            QApplication::sendEvent(&view(), &event);
            const Qt::KeyboardModifier mod = key == Qt::Key_Control ? Qt::ControlModifier : Qt::ShiftModifier;
            held = type == QEvent::KeyPress ? (held | mod) : (held & ~mod);
        }
        EXPECT_EQ(view().nKeyState, c.state);
    }
}

// The Parts' failure rules: what is too small or too short is not kept.
TEST_F(FramesMouseSession, DegenerateShapesAreNotKept)
{
    Scale(2.0);
    const struct
    {
        const char* tool;
        std::function<void()> gesture;
    } cases[] = {
        {"onMenuToolsMeasureDistance:",
         [&]
         {
             Click(V(40, 40));
             Click(V(40, 40));
         }},
        {"onMenuToolsRectangularROITool:", [&] { Drag(V(40, 40), V(43, 60)); }},
        {"onMenuToolsROITool:", [&] { Drag(V(40, 40), V(60, 48)); }},
        {"onMenuToolsPolyline:",
         [&]
         {
             Click(V(40, 40));
             Press(V(60, 60), Qt::RightButton);
             Release(V(60, 60), Qt::RightButton);
         }},
        {"onMenuToolsSelectionPolygon:",
         [&]
         {
             Click(V(20, 20));
             Click(V(90, 20));
             Press(V(90, 60), Qt::RightButton);
             Release(V(90, 60), Qt::RightButton);
         }},
    };
    for (const auto& c : cases)
    {
        ClearFrames();
        Tool(c.tool);
        c.gesture();
        EXPECT_EQ(frame()->GetAnnotationCount(), 0u) << c.tool;
        EXPECT_EQ(frame()->GetRoiCount(), 0u) << c.tool;
        EXPECT_EQ(frame()->GetPolylineCount(), 0u) << c.tool;
        EXPECT_FALSE(frame()->GetRegion()->Exists()) << c.tool;
        EXPECT_EQ(view().nStep, 0) << c.tool;
    }
}

// A region's label goes below it in the upper half and above it in the lower half, aligned with
// the side of the image it lies in.
TEST_F(FramesMouseSession, RegionLabelsFaceTheImageCentre)
{
    Scale(2.0);
    Tool("onMenuToolsRectangularROITool:");
    Drag(V(10, 10), V(40, 40));
    Drag(V(80, 80), V(110, 110));
    ASSERT_EQ(frame()->GetRoiCount(), 2u);
    const CRoi* upperLeft = frame()->GetRoi(0);
    const CRoi* lowerRight = frame()->GetRoi(1);
    EXPECT_EQ(upperLeft->GetOffsetX(), 10);
    EXPECT_EQ(upperLeft->GetOffsetY(), 45);
    EXPECT_LT(lowerRight->GetOffsetX(), 110);
    EXPECT_LT(lowerRight->GetOffsetY(), 80 - 5);
}

// Control and Shift together intersect with the rectangle tool, but the distance tool takes
// them as no modifier and starts a new distance.
TEST_F(FramesMouseSession, BothModifiersIntersectOrDraw)
{
    Scale(2.0);
    const Qt::KeyboardModifiers both = Qt::ControlModifier | Qt::ShiftModifier;
    Tool("onMenuToolsSelectionRectangle:");
    Drag(V(10, 10), V(50, 50));
    Drag(V(30, 30), V(70, 70), Qt::LeftButton, both);
    EXPECT_EQ(frame()->GetRegionRect(), CRect(30, 30, 50, 50));
    // Control alone subtracts.
    Drag(V(30, 30), V(50, 40), Qt::LeftButton, Qt::ControlModifier);
    EXPECT_EQ(frame()->GetRegionRect(), CRect(30, 41, 50, 50));

    Tool("onMenuToolsMeasureDistance:");
    Press(V(20, 20), Qt::LeftButton, both);
    Release(V(20, 20));
    EXPECT_TRUE(view().bMeasureDistance);
    Click(V(60, 20), both);
    EXPECT_EQ(frame()->GetAnnotationCount(), 1u);
}

// The middle button and the wheel follow the mouse record of the current tool.
TEST_F(FramesMouseSession, MouseRecordsDriveMiddleButtonAndWheel)
{
    std::vector<NSMouseOption> records(3);
    records[0].middleTool = 1;   // pan: middle button does window and level
    records[0].middleScroll = 2; // and the wheel steps frames
    records[1].rightTool = 4;    // window and level: right button zooms dynamically
    records[1].middleScroll = 1; // and the wheel zooms
    g_arMouseOptions = records;
    CTile* pTile = view().getTile(0);

    Tool("onMenuToolsPanHand:");
    const int nWidth = series()->GetCurrentWidth(0);
    Drag(V(64, 64), V(64, 64) + QPointF(100, 0), Qt::MiddleButton);
    Settle();
    EXPECT_GT(series()->GetCurrentWidth(0), nWidth);
    Wheel(-120);
    EXPECT_EQ(series()->GetActiveFrame(), 1);
    Settle();

    Tool("onMenuToolsLevelWindow:");
    Scale(1.0);
    Drag(V(64, 64), V(64, 64) - QPointF(0, 25), Qt::RightButton);
    EXPECT_NEAR(pTile->GetScale(), 1.5, 1e-9);
    Wheel(-120);
    EXPECT_NEAR(pTile->GetScale(), 1.7, 1e-9);
    g_arMouseOptions.reset();
}

// While a distance is open, its segment follows the mouse on the screen.
TEST_F(FramesMouseSession, OpenDrawingIsShown)
{
    Scale(2.0);
    Tool("onMenuToolsMeasureDistance:");
    Click(V(20, 64));
    Hover(V(100, 64));
    const QImage grab = view().grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QPoint mid = Pixel(V(60, 64));
    EXPECT_EQ(QColor(grab.pixel(mid)), QColor(Qt::yellow));
    EXPECT_NE(QColor(grab.pixel(mid + QPoint(0, 6))), QColor(Qt::yellow));
}

// The delegate's crop: the series is cut to the rectangle, both edges included; one outside
// the image is refused with its alert and changes nothing.
TEST_F(FramesMouseSession, TheDelegateCropsTheSeries)
{
    ASSERT_EQ(series()->GetFrame(0)->GetImage()->GetWidth(), 128u);
    EXPECT_TRUE(m_delegate->cropToRectangle(series(), CRect(10, 20, 74, 60)));
    Settle();
    ASSERT_NE(series()->GetFrame(0)->GetImage(), nullptr);
    EXPECT_EQ(series()->GetFrame(0)->GetImage()->GetWidth(), 65u);
    EXPECT_EQ(series()->GetFrame(0)->GetImage()->GetHeight(), 41u);
    m_script.AnswerAlert(1000);
    EXPECT_FALSE(m_delegate->cropToRectangle(series(), CRect(200, 200, 300, 300)));
    EXPECT_EQ(series()->GetFrame(0)->GetImage()->GetWidth(), 65u);
}

// Press, drag and release draws a two-click shape as two clicks do (and places an angle's
// second point); a release within a few pixels of its press stays a click. Real mouse events
// of the test library, sent to the view.
TEST_F(FramesMouseSession, PressDragReleaseDrawsAsClicksDo)
{
    Scale(2.0);
    const auto drag = [this](QPointF from, QPointF to)
    {
        QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, Pixel(from));
        for (int i = 1; i <= 4; ++i)
            QTest::mouseMove(&view(), Pixel(from + (to - from) * i / 4.0));
        QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, Pixel(to));
    };
    const struct
    {
        const char* tool;
        _MANNOTATION::TYPE type;
    } lines[] = {
        {"onMenuToolsMeasureDistance:", _MANNOTATION::DISTANCE},
        {"onMenuToolsAnnotationArrow:", _MANNOTATION::ARROW},
    };
    for (const auto& line : lines)
    {
        ClearFrames();
        Tool(line.tool);
        drag(V(20, 30), V(80, 110));
        ASSERT_EQ(frame()->GetAnnotationCount(), 1u) << line.tool;
        const CAnnotation* a = frame()->GetAnnotation(0ul);
        EXPECT_EQ(a->GetType(), line.type) << line.tool;
        EXPECT_EQ(Point(a, 0), CPoint(20, 30)) << line.tool;
        EXPECT_EQ(Point(a, 1), CPoint(80, 110)) << line.tool;
        EXPECT_EQ(view().nStep, 0) << line.tool;
    }

    // An angle: the drag gives the vertex and the first arm, a click the second arm.
    ClearFrames();
    Tool("onMenuToolsMeasureAngle1:");
    drag(V(60, 60), V(100, 60));
    EXPECT_EQ(view().nStep, 2);
    Hover(V(60, 20));
    QTest::mouseClick(&view(), Qt::LeftButton, Qt::NoModifier, Pixel(V(60, 20)));
    ASSERT_EQ(frame()->GetAnnotationCount(), 1u);
    const CAnnotation* angle = frame()->GetAnnotation(0ul);
    EXPECT_EQ(angle->GetPoint(1), CPoint(100, 60));
    EXPECT_EQ(angle->GetPoint(2), CPoint(60, 20));

    // A click whose release slips by a pixel or two is a click: the distance stays open.
    ClearFrames();
    Tool("onMenuToolsMeasureDistance:");
    QTest::mousePress(&view(), Qt::LeftButton, Qt::NoModifier, Pixel(V(20, 30)));
    QTest::mouseRelease(&view(), Qt::LeftButton, Qt::NoModifier, Pixel(V(20, 30)) + QPoint(2, 1));
    EXPECT_EQ(view().nStep, 1);
    EXPECT_EQ(frame()->GetAnnotationCount(), 0u);
}

// A shape that shows its value is not lost when its drawing is broken off: a tool change or a
// change of tab keeps the line as it shows.
TEST_F(FramesMouseSession, BrokenOffDrawingsKeepTheShapeTheyShow)
{
    Scale(2.0);
    const std::function<void()> breaks[] = {
        [this] { Tool("onMenuToolsMeasureAngle1:"); },
        [this] { ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewSeries:")); },
    };
    for (const auto& breakOff : breaks)
    {
        ClearFrames();
        ASSERT_TRUE(m_delegate->performAction("onMenuWindowViewFrames:"));
        Scale(2.0);
        Tool("onMenuToolsMeasureDistance:");
        Click(V(20, 30));
        Hover(V(50, 70));
        breakOff();
        ASSERT_EQ(frame()->GetAnnotationCount(), 1u);
        const CAnnotation* d = frame()->GetAnnotation(0ul);
        EXPECT_EQ(d->GetType(), _MANNOTATION::DISTANCE);
        EXPECT_EQ(Point(d, 0), CPoint(20, 30));
        EXPECT_EQ(Point(d, 1), CPoint(50, 70));
        EXPECT_EQ(view().pAnnotation, nullptr);
    }
}

// Copy Series writes the marks drawn through the view into the copies, as the current pixels
// are: DCMTK reads every shape's sequence with its items and the distance's points.
TEST_F(FramesMouseSession, CopySeriesCarriesTheMarksDrawn)
{
    Tool("onMenuToolsMeasureDistance:");
    Click(V(20, 30));
    Hover(V(80, 110));
    Click(V(80, 110));
    Tool("onMenuToolsAnnotationArrow:");
    Click(V(30, 30));
    Hover(V(90, 70));
    Click(V(90, 70));
    Tool("onMenuToolsMeasureAngle1:");
    Click(V(60, 60));
    Click(V(100, 60));
    Hover(V(60, 20));
    Click(V(60, 20));
    Tool("onMenuToolsMeasureCobbAngle:");
    for (QPointF p : {V(20, 20), V(100, 20), V(20, 40), V(100, 80)})
        Click(p);
    DrawPolyline();
    Tool("onMenuToolsRectangularROITool:");
    Drag(V(20, 20), V(60, 50));
    Tool("onMenuToolsROITool:");
    Drag(V(25, 65), V(55, 95));
    ASSERT_EQ(frame()->GetAnnotationCount(), 3u);
    ASSERT_EQ(frame()->GetRoiCount(), 2u);
    ASSERT_EQ(frame()->GetPolylineCount(), 1u);
    ASSERT_EQ(frame()->GetCobbAngleCount(), 1u);

    std::filesystem::create_directories(m_dir.File("out"));
    m_script.AnswerPanel({m_dir.File("out")});
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCopySeriesToFolder:"));
    ASSERT_EQ(m_script.Alerts().back().message, "The series copied successfully");
    std::string marked;
    int copies = 0;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(m_dir.File("out")))
        if (entry.is_regular_file() && entry.path().filename().string().rfind("IM", 0) == 0)
        {
            ++copies;
            const std::string dump = DumpText(m_dir, entry.path().string());
            ASSERT_FALSE(dump.empty()) << entry.path();
            if (dump.find("US 20\\30\\80\\110") != std::string::npos)
                marked = dump;
        }
    EXPECT_EQ(copies, 3);
    ASSERT_FALSE(marked.empty()) << "no copy holds the distance";
    const struct
    {
        const char* sequence;
        int items;
    } shapes[] = {{"(3715,1020)", 1}, {"(3715,1030)", 1}, {"(3715,1040)", 1},
                  {"(3715,1050)", 2}, {"(3715,1060)", 1}, {"(3715,1070)", 1}};
    for (const auto& shape : shapes)
        EXPECT_NE(marked.find(std::string(shape.sequence) +
                              " SQ (Sequence with undefined length #=" + std::to_string(shape.items) + ")"),
                  std::string::npos)
            << shape.sequence << "\n"
            << marked;
    EXPECT_NE(marked.find("US 30\\30\\90\\70"), std::string::npos) << "the arrow";
    EXPECT_NE(marked.find("US 60\\60\\100\\60\\60\\20"), std::string::npos) << "the angle";
}
