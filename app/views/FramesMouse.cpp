/*
 * Turns mouse, wheel and modifier-key events over a view of image tiles into viewing gestures,
 * selections, crops and drawn annotations. A press picks a gesture from the current tool, or from
 * the mouse options for the other buttons, and records it as a flag in the view; drags and
 * releases then follow those flags. Handlers of drawn shapes take a phase: 0 for a press, 1 for
 * movement, 2 for a release. Flags, start points, step counter and the open outline live in the
 * view, so one gesture spans several calls, and a change of tool resets them. A finished selection
 * goes to FramesSelection, after which a timer steps its outline while the region exists.
 */
#include "FramesMouse.h"

#include "FramesSelection.h"
#include "NSViewFrames.h"
#include "TileGeometry.h"
#include "shell/AppDelegate.h"
#include "shell/SeriesAccess.h"

#include "PlatformTimer.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <QMenu>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace
{
// How far (view pixels) a release must lie from its press to end a drag rather than a click.
constexpr double kDragDistance = 4.0;

// The function-local static is built on first use, so the handler can be set at any point of
// start-up. One slot serves all FramesMouse objects, and while it is empty RequestCrop does
// nothing.
FramesMouse::CropHandler& CropHandlerSlot()
{
    static FramesMouse::CropHandler handler;
    return handler;
}

// Shared by all FramesMouse objects like the crop slot. While it is empty, ShowMenu runs the menu
// itself with QMenu::exec.
FramesMouse::MenuPresenter& MenuPresenterSlot()
{
    static FramesMouse::MenuPresenter presenter;
    return presenter;
}

// Control and Shift as the tools read them: 1 Control, 2 Shift, 3 both.
uint8_t KeyState(bool bControl, bool bShift)
{
    // The same number is later cast to FramesSelection::Op, so the bits here and the values of
    // that enum have to change together.
    return static_cast<uint8_t>((bControl ? 1 : 0) | (bShift ? 2 : 0));
}

uint8_t KeyState(const QMouseEvent& event)
{
    return KeyState(event.modifiers() & Qt::ControlModifier, event.modifiers() & Qt::ShiftModifier);
}

// The rectangle spanned by two points, in whole pixels, left <= right and top <= bottom.
CRect Span(QPointF a, QPointF b)
{
    // The casts cut off fractions: (10.9, 4.2) and (3.5, 8.7) give left 3, top 4, right 10, bottom
    // 8.
    const int x0 = static_cast<int>(a.x()), y0 = static_cast<int>(a.y());
    const int x1 = static_cast<int>(b.x()), y1 = static_cast<int>(b.y());
    return CRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// Clamps each edge on its own, so a rectangle wholly outside the limit collapses onto its nearest
// edge: with limits 0 to 100, a left of 120 and a right of 150 both become 100. The limit must be
// ordered (left <= right, top <= bottom), as std::clamp requires.
CRect LimitTo(CRect rc, const CRect& limit)
{
    rc.left = std::clamp(rc.left, limit.left, limit.right);
    rc.right = std::clamp(rc.right, limit.left, limit.right);
    rc.top = std::clamp(rc.top, limit.top, limit.bottom);
    rc.bottom = std::clamp(rc.bottom, limit.top, limit.bottom);
    return rc;
}

// Decides which handler draws a distance for tool 13. Press, movement and release each ask again,
// so one drawing stays with one handler only as long as the answer does not change. The series
// must not be null.
bool HasUSRegion(CDicomSeries* pSeries)
{
    CDicomFile* pFile = pSeries->IsUSModality() ? pSeries->GetDicomFile() : nullptr;
    return pFile != nullptr && pFile->GetUSRegion() != nullptr;
}

// Accepts a null series and a series without a frame; both count as having no region. This is the
// condition for the selection timer to start and to go on.
bool RegionExists(CDicomSeries* pSeries)
{
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    return pFrame != nullptr && pFrame->GetRegion()->Exists();
}
} // namespace

FramesToolState::FramesToolState() = default;

FramesToolState::~FramesToolState()
{
    DropOpenDrawing();
}

// The three flags double as the mark of ownership: while one is set, pAnnotation is an unfinished
// shape that is deleted here; otherwise the pointer is only cleared. It must therefore run before
// the flags are reset. A second call is harmless, because the pointer is null by then.
void FramesToolState::DropOpenDrawing()
{
    if (bArrow || bMeasureDistance || bMeasureAngle)
        delete pAnnotation;
    pAnnotation = nullptr;
}

// Keeps a reference to the view, which must outlive this object. The timer is created once here
// and reused for each selection.
FramesMouse::FramesMouse(NSViewFrames& view) : m_rView(view), m_pTimer(std::make_unique<PlatformTimer>()) {}

FramesMouse::~FramesMouse() = default;

void FramesMouse::setCropHandler(CropHandler handler)
{
    CropHandlerSlot() = std::move(handler);
}

void FramesMouse::setMenuPresenter(MenuPresenter presenter)
{
    MenuPresenterSlot() = std::move(presenter);
}

// Moves a label step by step: each movement shifts it by the distance since the last one, and
// ptStart then becomes the new point. The press must have left ptStart in image coordinates. From
// (10, 10), a move to image point (13.6, 9) shifts by (3, -1). A release returns true although it
// clears the flag, which tells MoveChain that the event is used up; an idle label returns false
// and lets the chain go on.
bool FramesMouse::DragLabel(int nPhase, int nTile, QPointF p, bool& bFlag,
                            const std::function<void(int, int)>& offsetBy)
{
    if (nPhase == 1 && bFlag)
    {
        QPointF q = p;
        screenToImage(nTile, q, true);
        offsetBy(static_cast<int>(q.x() - m_rView.ptStart.x()), static_cast<int>(q.y() - m_rView.ptStart.y()));
        m_rView.ptStart = q;
        Redraw();
        return true;
    }
    if (nPhase == 2 && bFlag)
    {
        bFlag = false;
        Redraw();
        return true;
    }
    return bFlag;
}

void FramesMouse::RequestCrop(CDicomSeries* pSeries, const CRect& rc) const
{
    if (CropHandlerSlot())
        CropHandlerSlot()(pSeries, rc);
}

// Callers take a negative result to mean that the point lies in no tile.
int FramesMouse::TileOf(QPointF p) const
{
    return m_rView.getTileOfPoint(p);
}

// A tile of -1 turns into the largest unsigned value here. mouseDown and EndSelection still test
// the tile number with a series in hand, so a series alone must not be read as proof of a tile.
CDicomSeries* FramesMouse::SeriesOf(int nTile) const
{
    return m_rView.getDicomSeriesOfTile(static_cast<unsigned int>(nTile));
}

FramesMouse::TileSeries FramesMouse::SeriesAt(QPointF p) const
{
    const int nTile = TileOf(p);
    return {nTile, SeriesOf(nTile)};
}

// The gate used by the event handlers: null for a missing series as well as for one without an
// image, so the code behind it can use the series unchecked.
CDicomSeries* FramesMouse::SeriesWithImage(int nTile) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    return pSeries != nullptr && pSeries->GetImage() != nullptr ? pSeries : nullptr;
}

// The frame number is tested before the cast, since a negative one would become a huge unsigned
// index.
CDicomFrame* FramesMouse::FrameOfTile(int nTile) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    const int nFrame = m_rView.getFrameOfTile(static_cast<unsigned int>(nTile));
    return pSeries != nullptr && nFrame >= 0 ? pSeries->GetFrame(static_cast<unsigned long>(nFrame)) : nullptr;
}

// A negative active frame means there is none; it has to be caught before the cast to unsigned.
CDicomFrame* FramesMouse::ActiveFrame(CDicomSeries* pSeries) const
{
    if (pSeries == nullptr || pSeries->GetActiveFrame() < 0)
        return nullptr;
    return pSeries->GetFrame(static_cast<unsigned long>(pSeries->GetActiveFrame()));
}

// Gives a frame only under the shape's own drawing tool or under tool 23, the one that runs
// MoveChain. Null under other tools keeps a shape from being edited by a tool that did not draw
// it.
CDicomFrame* FramesMouse::ShapeFrame(int nTile, int nDrawingTool) const
{
    const int nTool = NSTool::getTool();
    return nTool == nDrawingTool || nTool == 23 ? ActiveFrame(SeriesOf(nTile)) : nullptr;
}

// Turns a negative tile number into null before the unsigned cast, so callers need one null check
// for both cases.
CTile* FramesMouse::Tile(int nTile) const
{
    return nTile < 0 ? nullptr : m_rView.getTile(static_cast<unsigned int>(nTile));
}

void FramesMouse::Redraw() const
{
    m_rView.update();
}

// The view always tracks the mouse; the flag says that movements matter to a tool.
void FramesMouse::InstallTracking() const
{
    m_rView.trackingArea = true;
}

void FramesMouse::RemoveTracking() const
{
    m_rView.trackingArea = false;
}

// Needs at least three entries: tool 1 reads the first, tool 3 the second, and tools 25 to 27
// share the third. For other tools the null result leaves the middle button without a gesture,
// while the wheel falls back to a global setting. The pointer leads into the global list, so use
// it at once and do not store it.
const NSMouseOption* FramesMouse::MouseOption() const
{
    if (!g_arMouseOptions || g_arMouseOptions->size() < 3)
        return nullptr;
    switch (NSTool::getTool())
    {
        case 1: return &(*g_arMouseOptions)[0];
        case 3: return &(*g_arMouseOptions)[1];
        case 25:
        case 26:
        case 27: return &(*g_arMouseOptions)[2];
        default: return nullptr;
    }
}

// --- left button ------------------------------------------------------------------------------

void FramesMouse::mouseDown(const QMouseEvent& event)
{
    NSViewFrames& v = m_rView;
    const QPointF p = event.position();
    // The two on-screen buttons get the press before the tiles beneath them. Here they are only
    // marked as pressed; the command runs in mouseUp if the release is inside too.
    if (v.rectTiles.contains(p))
    {
        v.m_bImgTilesChecked = true;
        Redraw();
        return;
    }
    if (v.rectClose.contains(p))
    {
        v.m_bImgCloseChecked = true;
        Redraw();
        return;
    }
    const int nTile = TileOf(p);
    CDicomSeries* pSeries = SeriesWithImage(nTile);
    if (pSeries == nullptr)
        return;
    int nTool = NSTool::getTool();
    // Stays in view pixels, unlike ptStart, which some handlers convert to image coordinates.
    // mouseUp measures from it whether the button was clicked or dragged.
    v.ptPress = p;
    // Qt sends the second press of a double click as MouseButtonDblClick instead of an ordinary
    // press. When DoubleClick has no use for it, the code goes on as for a single press, so quick
    // clicks still place points.
    if (event.type() == QEvent::MouseButtonDblClick && DoubleClick(nTool, pSeries, nTile, p))
        return;
    // A press ends movie playback and also acts with the tool that comes back, so the tool has to
    // be read again before it is used below.
    if (nTool == NSTool::kMoviePlayback)
    {
        NSTool::restoreTool();
        nTool = NSTool::getTool();
    }
    // EndSelection and ClosePolygon read this value when the shape is complete, to choose how the
    // new selection combines with the old. flagsChanged may still update it in the meantime.
    v.nKeyState = KeyState(event);
    // A press in an inactive tile just activates that tile's frame and starts no tool, so the user
    // must press again to draw there.
    if (nTile != -1 && nTile != v.getActiveTile())
    {
        // An empty tile past the last frame activates nothing.
        const int nFrame = v.getFrameOfTile(static_cast<unsigned int>(nTile));
        if (nFrame < static_cast<int>(pSeries->GetFrameCount()) && AppDelegate::shared() != nullptr)
            AppDelegate::shared()->setActiveFrame(nFrame);
        return;
    }
    // Comparing the state before and after finds the one press that opens a shape. Only that press
    // records the series; presses that add further points leave the record alone.
    const bool bWasOpen = ShapeOpen(nTool);
    LeftToolPress(nTool, nTile, pSeries, p, event);
    if (!bWasOpen && ShapeOpen(nTool))
    {
        v.pDrawingSeries = pSeries;
        v.nDrawingSeriesID = pSeries->GetSeriesID();
    }
}

// Returns true when the double click is used up. With crop enabled under tool 20, position 1
// accepts the crop, 2 or more starts a change of the rectangle, and anything else switches
// cropping off and lets the press go on to the tool. Under tool 33 it finishes the open polyline.
bool FramesMouse::DoubleClick(int nTool, CDicomSeries* pSeries, int nTile, QPointF p)
{
    NSViewFrames& v = m_rView;
    if (nTool == 20 && pSeries->GetCropEnabled())
    {
        v.nRectPos = cursorInsideCrop(nTile, p);
        if (v.nRectPos == 1)
        {
            pSeries->SetCropEnabled(false);
            const CRect rc = pSeries->GetCropRectangle();
            MCImage* pImage = pSeries->GetImage();
            // The right and bottom edges are inclusive, so in a 512 x 512 image the rectangle 0,
            // 0, 511, 511 covers everything, and no crop is requested for it.
            if (pImage != nullptr &&
                (rc.left != 0 || rc.top != 0 || rc.right != static_cast<int>(pImage->GetWidth()) - 1 ||
                 rc.bottom != static_cast<int>(pImage->GetHeight()) - 1))
                RequestCrop(pSeries, rc);
            Redraw();
            return true;
        }
        if (v.nRectPos >= 2)
        {
            v.bChangeCrop = true;
            // Stored before the drag alters the rectangle; afterwards the old one could no longer
            // be read from the series.
            pSeries->SetPreviousCropRectangle(pSeries->GetCropRectangle());
            v.ptStart = p;
            Redraw();
            return true;
        }
        pSeries->SetCropEnabled(false);
        Redraw();
        return false;
    }
    if (nTool == 33 && v.nStep != 0 && v.bPolyline)
    {
        // The line must reach the frame before clPolyline is reset below. Without an active frame
        // it is dropped.
        if (CDicomFrame* pFrame = ActiveFrame(pSeries))
            pFrame->AddPolyline(&v.clPolyline);
        v.clPolyline.DeleteLine();
        v.bPolyline = false;
        v.nStep = 0;
        RemoveTracking();
        Redraw();
        return true;
    }
    return false;
}

// mouseUp calls this as well, to place the next point of an open shape at the end of a drag, so
// the event may be a release. nKeyState must be set beforehand, since the choice between drawing,
// erasing and moving is made from it.
void FramesMouse::LeftToolPress(int nTool, int nTile, CDicomSeries* pSeries, QPointF p, const QMouseEvent& event)
{
    NSViewFrames& v = m_rView;
    // These test for exactly one key. With Control and Shift together the state is 3, both are
    // false, and the tool draws as if no key were held.
    const bool bShift = v.nKeyState == 2, bControl = v.nKeyState == 1;
    // The shapes' tools erase with Shift and edit their points (else move the whole
    // annotation) with Control, while no drawing is open.
    auto editOrDraw = [&](bool (FramesMouse::*movePoint)(int, QPointF), auto draw)
    {
        if (bShift && v.nStep == 0)
            onAnnotationEraseAction(0, p);
        else if (bControl && v.nStep == 0)
        {
            if (!(this->*movePoint)(0, p))
                onMoveAnnotationAction(0, p);
        }
        else
            draw();
    };
    switch (nTool)
    {
        case 1:
            v.bScroll = true;
            v.ptStart = p;
            break;
        case 2:
            v.bFrameBrowser = true;
            v.ptStart = p;
            break;
        case 3: StartLevelWindow(pSeries, p); break;
        case 4:
            v.clRegion.ClearRegionPoints();
            v.bSelRectangle = true;
            // Starts empty at the press, so a release without a drag does not reuse the rectangle
            // of an earlier gesture.
            v.rectWindow = Span(p, p);
            v.ptStart = p;
            break;
        case 5:
            v.ptStart = p;
            v.bSelPolygon = true;
            // The first point of a new outline also discards the end point left by an earlier
            // gesture.
            if (v.clRegion.m_nPointsNum == 0)
                v.ptEnd = QPointF(-1, -1);
            // Each press adds one corner, and the outline stays open across releases until a right
            // press closes it. The points remain in view pixels until ClosePolygon converts them.
            AppendOutlinePoint(p);
            InstallTracking();
            Redraw();
            break;
        case 6:
        case 7:
            // The press is the centre of a circle but a corner of an ellipse's bounding box;
            // mouseDragged treats ptStart accordingly.
            v.ptStart = v.ptEnd = p;
            (nTool == 6 ? v.bSelCircle : v.bSelEllipse) = true;
            v.rcSel = Span(p, p);
            break;
        case 8:
            v.ptStart = p;
            v.bSelFreeHand = true;
            if (v.clRegion.m_nPointsNum == 0)
                v.ptEnd = QPointF(-1, -1);
            AppendOutlinePoint(p);
            break;
        case 9:
        case 10:
        {
            CPoint q;
            // ImagePoint fills q with the position in the image, so q may be read only once both
            // tests have passed. A press outside the image selects nothing.
            if (cursorInsideImage(nTile, p) == 0 || !ImagePoint(nTile, p, q))
                break;
            const auto op = static_cast<FramesSelection::Op>(v.nKeyState);
            // A new selection by a click is remembered, so that a new tolerance redoes it.
            if (pSeries != nullptr)
                pSeries->KeepSelectionInfo(nTool, q, v.nKeyState == 0);
            if (nTool == 9)
                FramesSelection::MagicWand(op, pSeries, q.x, q.y);
            else
                FramesSelection::ColorPicker(op, pSeries, q.x, q.y);
            // Must follow the selection, because startTimer does nothing while the active series
            // has no region.
            startTimer();
            Redraw();
            break;
        }
        case 11:
            v.bLColorProbe = true;
            Redraw();
            break;
        case 13:
            editOrDraw(&FramesMouse::onMoveDistancePointAction,
                       [&]
                       {
                           if (HasUSRegion(pSeries))
                               onUSMeasurementAction(0, p);
                           else
                               onMeasureDistanceAction(0, p);
                       });
            break;
        case 14:
        case 15: editOrDraw(&FramesMouse::onMoveAnglePointAction, [&] { onMeasureAngleAction(0, p); }); break;
        case 16: editOrDraw(&FramesMouse::onMoveCobbAnglePointAction, [&] { onMeasureCobbAngleAction(0, p); }); break;
        case 20: onCropAction(0, p); break;
        case 21:
            if (bControl)
                onMoveAnnotationAction(0, p);
            else if (bShift)
                onAnnotationEraseAction(0, p);
            else
                onAnnotationTextAction(0, p);
            break;
        case 22: editOrDraw(&FramesMouse::onMoveArrowPointAction, [&] { onAnnotationArrowAction(0, p); }); break;
        case 23: MoveChain(0, p); break;
        case 24: onAnnotationEraseAction(0, p); break;
        // Control is read from the event and not from nKeyState, so Control together with Shift
        // still zooms out.
        case 25: ZoomClick(nTile, p, event.modifiers() & Qt::ControlModifier); break;
        case 26: StartZoomWindow(nTile, p); break;
        case 27: StartDynamicZoom(nTile, p); break;
        case 31:
        case 32:
            if (bShift)
                onEraseROIToolAction(0, p);
            else if (bControl)
            {
                // The text gets its chance only when no region of interest takes the press.
                if (!onMoveROIToolAction(0, p))
                    onMoveROITextAction(0, p);
            }
            else if (nTool == 31)
                onROIToolAction(0, p);
            else
                onRectROIToolAction(0, p);
            break;
        case 33:
            if (bShift)
            {
                // While a polyline is open, a Shift press belongs to the drawing; with none open
                // it erases.
                if (v.nStep != 0)
                    onPolylineAction(0, p);
                else
                    onAnnotationEraseAction(0, p);
            }
            else if (bControl && v.nStep == 0)
            {
                if (!onMovePolylinePointAction(0, p))
                    onMovePolylineTextAction(0, p);
            }
            else
                onPolylineAction(0, p);
            break;
        default: break;
    }
}

// Offers the event to one handler after another until one returns true, so the order of the table
// is the order of priority. The arrow, distance and angle points stand before the handler for
// whole annotations; otherwise a press on an end point could move the entire shape.
bool FramesMouse::MoveChain(int nPhase, QPointF p)
{
    using Action = bool (FramesMouse::*)(int, QPointF);
    static const Action chain[] = {
        &FramesMouse::onMoveArrowPointAction,    &FramesMouse::onMoveDistancePointAction,
        &FramesMouse::onMoveAnglePointAction,    &FramesMouse::onMoveCobbAnglePointAction,
        &FramesMouse::onMoveCobbAngleTextAction, &FramesMouse::onMoveAnnotationAction,
        &FramesMouse::onMoveROIToolAction,       &FramesMouse::onMoveROITextAction,
        &FramesMouse::onMovePolylinePointAction, &FramesMouse::onMovePolylineTextAction,
    };
    for (Action action : chain)
        if ((this->*action)(nPhase, p))
            return true;
    return false;
}

// Grows the array by one point, so m_lpPoint must be null or come from the malloc family. The
// result is checked before it is assigned: if realloc fails, the old array is still valid, the
// outline stays as it was and the new point is dropped.
void FramesMouse::AppendOutlinePoint(QPointF p)
{
    MCRegion& region = m_rView.clRegion;
    void* grown = realloc(region.m_lpPoint, sizeof(_POINT) * static_cast<size_t>(region.m_nPointsNum + 1));
    if (grown == nullptr)
        return;
    region.m_lpPoint = static_cast<_POINT*>(grown);
    region.m_lpPoint[region.m_nPointsNum++] = _POINT{static_cast<int>(p.x()), static_cast<int>(p.y())};
}

void FramesMouse::StartLevelWindow(CDicomSeries* pSeries, QPointF p)
{
    NSViewFrames& v = m_rView;
    // In DICOM a VOI LUT takes the place of the window centre and width, so it is switched off
    // before a drag that changes those two values.
    if (pSeries->HasVOILUT() && pSeries->IsVOILUTEnabled())
    {
        pSeries->EnableVOILUT(false);
        if (AppDelegate::shared() != nullptr)
            AppDelegate::shared()->onSeriesChanged(false);
    }
    v.bLevelWindow = true;
    v.ptStart = p;
    // The values at the press are the base for the whole drag; LevelWindowAt adds the full
    // distance to them each time.
    SeriesAccess::windowOf(pSeries, v.nKeepWinCenter, v.nKeepWinWidth);
}

void FramesMouse::LevelWindowAt(CDicomSeries* pSeries, QPointF p, int& nCenter, int& nWidth) const
{
    const NSViewFrames& v = m_rView;
    // Window units per pixel of movement. With a maximum width of 4096 and a sensitivity of 50, k
    // is 4096 / (2 * 1024) = 2, so 30 pixels to the right widen the window by 60 and 10 pixels up
    // lower the centre by 20. The lower bound of 1 keeps a sensitivity of zero from dividing by
    // zero.
    const double k = SeriesAccess::maxWidthOf(pSeries) / ((100.0 / std::max(1, GetMouseSensitivity())) * 1024.0);
    // The width never falls below 1, however far left the drag goes. Measuring from the press
    // point keeps rounding from adding up over many movements.
    nWidth = std::max(1, v.nKeepWinWidth + static_cast<int>(std::trunc((p.x() - v.ptStart.x()) * k)));
    nCenter = v.nKeepWinCenter + static_cast<int>(std::trunc((p.y() - v.ptStart.y()) * k));
}

void FramesMouse::ZoomClick(int nTile, QPointF p, bool bControl)
{
    // The clicked point is converted while the old scale still applies. After the change the same
    // screen position would name another image pixel, and the view would be centred on the wrong
    // spot.
    QPointF q = p;
    if (!screenToImage(nTile, q, true))
        return;
    const double s = m_rView.getScaleFactorOfTile(static_cast<unsigned int>(nTile)) +
                     (bControl ? -TileGeometry::kZoomStep : TileGeometry::kZoomStep);
    m_rView.setScaleFactorOfTile(static_cast<unsigned int>(nTile),
                                 std::clamp(s, TileGeometry::kMinScale, TileGeometry::kMaxScale), true);
    m_rView.centerPoint(q.x(), q.y(), static_cast<unsigned int>(nTile));
}

void FramesMouse::StartZoomWindow(int nTile, QPointF p)
{
    // The window has to start on the image, though its other corner may be dragged beyond it and
    // is then clamped.
    if (cursorInsideImage(nTile, p) == 0)
        return;
    m_rView.bZoomWindow = true;
    m_rView.rectWindow = Span(p, p);
    m_rView.ptStart = p;
}

void FramesMouse::StartDynamicZoom(int nTile, QPointF p)
{
    QPointF q = p;
    if (!screenToImage(nTile, q, true))
        return;
    // ptFirst is the fixed anchor in image coordinates, centred again at each zoom step, while
    // ptStart follows the pointer in view pixels.
    m_rView.ptFirst = q;
    m_rView.bZoomDynamic = true;
    m_rView.ptStart = p;
}

// The codes come from the mouse options and are not tool numbers. They set the same flags as the
// left button's tools, which is why DragViewingGesture and EndViewingGesture serve all buttons.
// Code 5, frame browsing, is ignored for the right button.
void FramesMouse::StartButtonGesture(int nCode, int nTile, CDicomSeries* pSeries, QPointF p, bool bControl, bool bRight)
{
    switch (nCode)
    {
        case 0:
            m_rView.bScroll = true;
            m_rView.ptStart = p;
            break;
        case 1: StartLevelWindow(pSeries, p); break;
        case 2: ZoomClick(nTile, p, bControl); break;
        case 3: StartZoomWindow(nTile, p); break;
        case 4: StartDynamicZoom(nTile, p); break;
        case 5:
            if (!bRight)
            {
                m_rView.bFrameBrowser = true;
                m_rView.ptStart = p;
            }
            break;
        default: break;
    }
}

void FramesMouse::mouseDragged(const QMouseEvent& event)
{
    NSViewFrames& v = m_rView;
    const QPointF p = event.position();
    // Leaving the button cancels it for good: dragging back inside does not mark it again, so the
    // release runs no command.
    if (v.m_bImgTilesChecked && !v.rectTiles.contains(p))
    {
        v.m_bImgTilesChecked = false;
        Redraw();
    }
    if (v.m_bImgCloseChecked && !v.rectClose.contains(p))
    {
        v.m_bImgCloseChecked = false;
        Redraw();
    }
    const int nTile = TileOf(p);
    CDicomSeries* pSeries = SeriesWithImage(nTile);
    // Viewing gestures come first, because the middle or right button can start one whatever shape
    // the left button's tool draws.
    if (pSeries == nullptr || DragViewingGesture(nTile, pSeries, p))
        return;
    if (v.bSelRectangle)
    {
        if (CTile* pTile = Tile(nTile))
            v.rectWindow = LimitTo(Span(v.ptStart, p), pTile->GetDestRect());
        v.ptEnd = p;
        Redraw();
    }
    else if (v.bSelCircle)
    {
        v.ptEnd = p;
        const QPointF d = p - v.ptStart;
        // Adding 0.5 before truncating rounds to the nearest pixel. A drag by (3, 4) has length 5,
        // so around a centre of (100, 100) the box runs from 95 to 105 both ways.
        const int r = static_cast<int>(std::trunc(std::sqrt(d.x() * d.x() + d.y() * d.y()) + 0.5));
        v.rcSel = CRect(static_cast<int>(v.ptStart.x() - r), static_cast<int>(v.ptStart.y() - r),
                        static_cast<int>(v.ptStart.x() + r), static_cast<int>(v.ptStart.y() + r));
        Redraw();
    }
    else if (v.bSelEllipse)
    {
        v.rcSel = Span(v.ptStart, p);
        Redraw();
    }
    else if (v.bSelFreeHand)
    {
        // Each movement adds a point, and ConnectLastPoints then joins it to the one before, so
        // the order of the two calls matters.
        AppendOutlinePoint(p);
        v.clRegion.ConnectLastPoints();
        Redraw();
    }
    else if (v.bLColorProbe)
        Redraw();
    else
        ToolDrag(NSTool::getTool(), p);
}

// Returns true while a viewing gesture is under way, even if this movement changed nothing, so
// that the caller does not hand the event to a drawing tool as well.
bool FramesMouse::DragViewingGesture(int nTile, CDicomSeries* pSeries, QPointF p)
{
    NSViewFrames& v = m_rView;
    const unsigned int uTile = static_cast<unsigned int>(nTile);
    if (v.bScroll)
    {
        // Pointer movement is divided by the scale to get image pixels: at scale 2, a drag of 10
        // view pixels scrolls by 5. ptStart is moved along, so each call handles only the latest
        // stretch.
        const double s = v.getScaleFactorOfTile(uTile);
        const double dx = (p.x() - v.ptStart.x()) / s, dy = (p.y() - v.ptStart.y()) / s;
        v.ptStart = p;
        v.scrollToPosition(uTile, static_cast<int>(std::trunc(dx)), -static_cast<int>(std::trunc(dy)));
    }
    else if (v.bLevelWindow)
    {
        int nCenter, nWidth;
        // This is only a preview on the series; the values are committed by EndViewingGesture at
        // the release.
        LevelWindowAt(pSeries, p, nCenter, nWidth);
        SeriesAccess::previewWindow(pSeries, nCenter, nWidth);
        Redraw();
    }
    else if (v.bFrameBrowser)
    {
        const CTile* pTile = Tile(nTile);
        const unsigned long n = pSeries->GetFrameCount();
        if (pTile == nullptr || n == 0)
            return true;
        // View pixels per frame. An image area 600 high with 100 frames gives 600 / 100 / 1.5 = 4,
        // so dragging down over two thirds of the height runs through the whole series.
        const double step = pTile->GetImageAreaRect().Height() / static_cast<double>(n) / 1.5;
        const int d = step != 0 ? static_cast<int>(std::trunc((p.y() - v.ptStart.y()) / step + 0.5)) : 0;
        if (d != 0)
        {
            // Moved only when the frame changes, so that small movements of a slow drag add up
            // until they reach the next frame.
            v.ptStart = p;
            const int f = std::clamp(pSeries->GetActiveFrame() + d, 0, static_cast<int>(n) - 1);
            if (AppDelegate::shared() != nullptr)
                AppDelegate::shared()->setActiveFrameOfSeries(f, pSeries);
        }
    }
    else if (v.bZoomWindow)
    {
        if (CTile* pTile = Tile(nTile))
            v.rectWindow = LimitTo(Span(v.ptStart, p), pTile->GetDestRect());
        v.ptEnd = p;
        Redraw();
    }
    else if (v.bZoomDynamic)
    {
        // Each pixel upward adds 0.02 to the scale: 10 pixels up take it from 1.0 to 1.2, within
        // the allowed limits.
        const double s = std::clamp(v.getScaleFactorOfTile(uTile) + (v.ptStart.y() - p.y()) * 0.02,
                                    TileGeometry::kMinScale, TileGeometry::kMaxScale);
        v.setScaleFactorOfTile(uTile, s, false);
        v.centerPoint(v.ptFirst.x(), v.ptFirst.y(), uTile);
        v.ptStart.setY(p.y());
    }
    else
        return false;
    return true;
}

// Passes a drag to the handler whose flag the press has set, as phase 1. A whole annotation being
// moved is tested first, because that move can begin under several different tools. If nothing
// claims the drag it counts as plain movement, which lets an open shape follow the pointer while
// the button is held.
void FramesMouse::ToolDrag(int nTool, QPointF p)
{
    NSViewFrames& v = m_rView;
    const bool bROITools = nTool == 31 || nTool == 32;
    if (v.bMoveAnnotation)
        onMoveAnnotationAction(1, p);
    else if (v.bEraser && nTool == 24)
        onAnnotationEraseAction(1, p);
    else if (v.bROITool && nTool == 31)
        onROIToolAction(1, p);
    else if (v.bRectROITool && nTool == 32)
        onRectROIToolAction(1, p);
    else if (bROITools && (v.bChangeROITool || v.bMoveROITool))
        onMoveROIToolAction(1, p);
    else if (bROITools && v.bMoveROIText)
        onMoveROITextAction(1, p);
    // A point or label taken with Control under a drawing tool follows the drag as with the
    // move tool.
    else if (nTool == 23 || v.bMoveArrowPoint || v.bMoveDistancePoint || v.bMoveAnglePoint || v.bMoveCobbAnglePoint ||
             v.bMoveCobbAngleText || v.bMovePolylinePoint || v.bMovePolylineText)
        MoveChain(1, p);
    else if (nTool == 20)
    {
        CDicomSeries* pSeries = SeriesOf(TileOf(p));
        // Besides a crop drag already under way, a series with crop enabled is enough to pass the
        // movement on.
        if (v.bMoveCrop || v.bCreateCrop || v.bChangeCrop || (pSeries != nullptr && pSeries->GetCropEnabled()))
            onCropAction(1, p);
    }
    else
        mouseMoved(p);
}

void FramesMouse::mouseUp(const QMouseEvent& event)
{
    NSViewFrames& v = m_rView;
    const QPointF p = event.position();
    AppDelegate* pDelegate = AppDelegate::shared();
    if (v.m_bImgTilesChecked && v.rectTiles.contains(p))
    {
        // Cleared and redrawn before the command runs, so the button no longer shows as pressed
        // while the command works.
        v.m_bImgTilesChecked = false;
        Redraw();
        // The application's own command is preferred; without it the view opens its chooser
        // itself.
        if (pDelegate != nullptr && pDelegate->hasAction("onMenuOptionsTilesLayout:"))
            pDelegate->performAction("onMenuOptionsTilesLayout:");
        else
            v.showTileChooser();
    }
    if (v.m_bImgCloseChecked && v.rectClose.contains(p))
    {
        v.m_bImgCloseChecked = false;
        Redraw();
        if (pDelegate != nullptr)
            pDelegate->performAction("onMenuFileClose:");
    }
    const int nTile = TileOf(p);
    CDicomSeries* pSeries = SeriesWithImage(nTile);
    if (pSeries == nullptr)
        return;
    if (v.bLColorProbe)
    {
        v.bLColorProbe = false;
        Redraw();
        return;
    }
    if (EndViewingGesture(nTile, pSeries, p))
        return;
    // The polygon is left out on purpose of the flow: its releases fall between corners, and only
    // a right press completes it.
    if (v.bSelRectangle || v.bSelCircle || v.bSelEllipse || v.bSelFreeHand)
    {
        EndSelection(nTile, pSeries, p);
        startTimer();
        Redraw();
        return;
    }
    const int nTool = NSTool::getTool();
    // Press, drag and release draws as two clicks do: a release away from its press is the
    // click that places the open shape's next point.
    const QPointF moved = p - v.ptPress;
    // With a press at (100, 100), a release at (103, 102) is about 3.6 away and counts as a click,
    // while (104, 103) is 5 away and places the next point.
    if (ShapeOpen(nTool) && std::hypot(moved.x(), moved.y()) > kDragDistance)
    {
        // The release now counts as a press of its own. The shape first gets the movement to this
        // position and then the press, the same order in which a second click would arrive.
        v.ptPress = p;
        mouseMoved(p);
        LeftToolPress(nTool, nTile, pSeries, p, event);
        return;
    }
    ToolRelease(nTool, pSeries, p);
}

// Ends one gesture at a time and returns true if there was one, which stops the release from
// reaching the selection and drawing code.
bool FramesMouse::EndViewingGesture(int nTile, CDicomSeries* pSeries, QPointF p)
{
    NSViewFrames& v = m_rView;
    for (bool* pFlag : {&v.bScroll, &v.bFrameBrowser, &v.bZoomDynamic})
        if (*pFlag)
        {
            *pFlag = false;
            Redraw();
            return true;
        }
    if (v.bLevelWindow)
    {
        v.bLevelWindow = false;
        int nCenter, nWidth;
        // Computed again from the release point, so the committed window matches the final
        // position even if no movement was reported there.
        LevelWindowAt(pSeries, p, nCenter, nWidth);
        if (pSeries->GetFrame() != nullptr && AppDelegate::shared() != nullptr)
            AppDelegate::shared()->updateWindowCenter(nCenter, nWidth);
        return true;
    }
    if (v.bZoomWindow)
    {
        // Cleared before the zoom is applied, so the redraw that follows already sees the gesture
        // as ended.
        v.bZoomWindow = false;
        ZoomWindow();
        return true;
    }
    (void)nTile;
    return false;
}

void FramesMouse::ZoomWindow()
{
    NSViewFrames& v = m_rView;
    const int nTile = v.getActiveTile();
    CTile* pTile = Tile(nTile);
    if (pTile == nullptr)
        return;
    const CRect& rc = v.rectWindow;
    // A rectangle without width or height, as after a click without a drag, would give no usable
    // zoom factor, so the scale stays as it is.
    if (rc.right == rc.left || rc.bottom == rc.top)
    {
        Redraw();
        return;
    }
    // The middle is worked out in floating point (100 to 301 gives 200.5) and converted to image
    // coordinates before the scale changes. If that point misses the image, the new scale still
    // applies but nothing is centred.
    QPointF c(rc.left + (rc.right - rc.left) / 2.0, rc.top + (rc.bottom - rc.top) / 2.0);
    const bool bCentre = screenToImage(nTile, c, true);
    const double s = TileGeometry::ZoomWindowScale(pTile->GetScale(), pTile->GetImageAreaRect(), rc);
    v.setScaleFactorOfTile(static_cast<unsigned int>(nTile), s, false);
    if (bCentre)
        v.centerPoint(c.x(), c.y(), static_cast<unsigned int>(nTile));
    else
        Redraw();
}

void FramesMouse::EndSelection(int nTile, CDicomSeries* pSeries, QPointF p)
{
    NSViewFrames& v = m_rView;
    // A release outside the tiles still ends the shape drawn in the tile where it began.
    if (nTile < 0)
        nTile = TileOf(v.ptStart);
    const auto op = static_cast<FramesSelection::Op>(v.nKeyState);
    // View pixels per image pixel; the radii below are divided by it, since selections are made in
    // image coordinates.
    const double s = v.getScaleFactorOfTile(static_cast<unsigned int>(nTile));
    if (v.bSelRectangle)
    {
        v.bSelRectangle = false;
        RemoveTracking();
        v.nStartPos = 0;
        CRect rc = v.rectWindow;
        // A rectangle that cannot be converted to image coordinates leaves the selection as it
        // was.
        if (screenToImageRect(nTile, rc, false))
            FramesSelection::Rect(op, pSeries, rc);
    }
    else if (v.bSelCircle)
    {
        v.bSelCircle = false;
        // The radius vector has to be taken first, because the next line overwrites ptStart with
        // image coordinates.
        const QPointF d = p - v.ptStart;
        screenToImageNoTransform(nTile, v.ptStart, false);
        // Rounded twice, first to whole view pixels and then to whole image pixels: a radius of 25
        // at scale 2 gives 12.5 and becomes 13.
        const int r =
            static_cast<int>(std::trunc(std::trunc(std::sqrt(d.x() * d.x() + d.y() * d.y()) + 0.5) / s + 0.5));
        FramesSelection::Circle(op, pSeries, static_cast<int>(v.ptStart.x()), static_cast<int>(v.ptStart.y()), r);
    }
    else if (v.bSelEllipse)
    {
        v.bSelEllipse = false;
        // Half axes in whole view pixels: a box from 10 to 31 has hx = 10 and its centre at 20. At
        // scale 2 the half axis becomes 5 image pixels.
        const int hx = (v.rcSel.right - v.rcSel.left) / 2, hy = (v.rcSel.bottom - v.rcSel.top) / 2;
        v.ptStart = QPointF(v.rcSel.left + hx, v.rcSel.top + hy);
        screenToImage(nTile, v.ptStart, false);
        FramesSelection::Ellipse(op, pSeries, static_cast<int>(v.ptStart.x()), static_cast<int>(v.ptStart.y()),
                                 static_cast<int>(std::trunc(hx / s + 0.5)),
                                 static_cast<int>(std::trunc(hy / s + 0.5)));
    }
    else if (v.bSelFreeHand)
    {
        v.bSelFreeHand = false;
        MCRegion& region = v.clRegion;
        // Converts the points in place from view to image coordinates. This must come before they
        // are connected and turned into a selection.
        for (int i = 0; i < region.m_nPointsNum; ++i)
        {
            QPointF q(region.m_lpPoint[i].x, region.m_lpPoint[i].y);
            screenToImage(nTile, q, false);
            region.m_lpPoint[i] = _POINT{static_cast<int>(q.x()), static_cast<int>(q.y())};
        }
        region.ConnectRegionPoints();
        FramesSelection::Region(op, pSeries, &region);
        region.DeleteRegion();
    }
}

// The phase 2 counterpart of ToolDrag, reached when no shape is open or the release lies close to
// its press. Most branches test the flag together with the tool, so a leftover flag of one tool
// has no effect under another. The series must not be null.
void FramesMouse::ToolRelease(int nTool, CDicomSeries* pSeries, QPointF p)
{
    NSViewFrames& v = m_rView;
    const bool bROITools = nTool == 31 || nTool == 32;
    if (v.bMoveAnnotation)
        onMoveAnnotationAction(2, p);
    else if (v.bArrow && nTool == 22)
        onAnnotationArrowAction(2, p);
    else if (v.bMeasureDistance && nTool == 13)
    {
        if (HasUSRegion(pSeries))
            onUSMeasurementAction(2, p);
        else
            onMeasureDistanceAction(2, p);
    }
    else if (v.bMeasureAngle && (nTool == 14 || nTool == 15))
        onMeasureAngleAction(2, p);
    else if (v.bMeasureCobbAngle && nTool == 16)
        onMeasureCobbAngleAction(2, p);
    else if (v.bEraser && nTool == 24)
        onAnnotationEraseAction(2, p);
    else if (v.bROITool && nTool == 31)
        onROIToolAction(2, p);
    else if (v.bRectROITool && nTool == 32)
        onRectROIToolAction(2, p);
    else if (bROITools && (v.bChangeROITool || v.bMoveROITool))
        onMoveROIToolAction(2, p);
    else if (bROITools && v.bMoveROIText)
        onMoveROITextAction(2, p);
    else if (v.bPolyline && nTool == 33)
        onPolylineAction(2, p);
    else if (nTool == 23 || v.bMoveArrowPoint || v.bMoveDistancePoint || v.bMoveAnglePoint || v.bMoveCobbAnglePoint ||
             v.bMoveCobbAngleText || v.bMovePolylinePoint || v.bMovePolylineText)
        MoveChain(2, p);
    else if (nTool == 20 && (v.bCreateCrop || v.bChangeCrop || pSeries->GetCropEnabled()))
        onCropAction(2, p);
}

// Also called by ToolDrag and mouseUp, so an open shape follows the pointer whether or not the
// button is down. ptGlobal is updated before the series is checked and so stays current outside
// the images too.
void FramesMouse::mouseMoved(const QPointF& p)
{
    NSViewFrames& v = m_rView;
    v.ptGlobal = p;
    CDicomSeries* pSeries = SeriesWithImage(TileOf(p));
    if (pSeries == nullptr)
        return;
    const int nTool = NSTool::getTool();
    if (v.bSelPolygon && v.clRegion.m_nPointsNum > 0)
        Redraw();
    else if (v.bArrow && nTool == 22)
        onAnnotationArrowAction(1, p);
    else if (v.bMeasureDistance && nTool == 13)
    {
        if (HasUSRegion(pSeries))
            onUSMeasurementAction(1, p);
        else
            onMeasureDistanceAction(1, p);
    }
    else if (v.bMeasureAngle && (nTool == 14 || nTool == 15))
        onMeasureAngleAction(1, p);
    else if (v.bMeasureCobbAngle && nTool == 16)
        onMeasureCobbAngleAction(1, p);
    else if (v.bPolyline && nTool == 33)
        onPolylineAction(1, p);
    else if (nTool == 23 || nTool == 24)
        Redraw();
}

// --- middle and right buttons ---------------------------------------------------------------

void FramesMouse::otherMouseDown(const QMouseEvent& event)
{
    const QPointF p = event.position();
    const int nTile = TileOf(p);
    CDicomSeries* pSeries = SeriesWithImage(nTile);
    if (pSeries == nullptr)
        return;
    m_rView.ptMenu = p;
    // Without an option for the current tool the press starts nothing.
    if (const NSMouseOption* pOption = MouseOption())
        StartButtonGesture(static_cast<int>(pOption->middleTool), nTile, pSeries, p,
                           event.modifiers() & Qt::ControlModifier, false);
}

void FramesMouse::otherMouseDragged(const QMouseEvent& event)
{
    const QPointF p = event.position();
    const int nTile = TileOf(p);
    // Only viewing gestures are driven from here, so drawings and selections do not react to a
    // drag with this button.
    if (CDicomSeries* pSeries = SeriesWithImage(nTile))
        DragViewingGesture(nTile, pSeries, p);
}

void FramesMouse::otherMouseUp(const QMouseEvent& event)
{
    const QPointF p = event.position();
    const int nTile = TileOf(p);
    if (CDicomSeries* pSeries = SeriesWithImage(nTile))
        EndViewingGesture(nTile, pSeries, p);
}

// The first matching case wins: an enabled crop under tool 20, then the configured gesture of the
// viewing tools, then an open polygon or polyline, and last the annotation under the pointer.
// Under a viewing tool without options the press does nothing at all.
void FramesMouse::rightMouseDown(const QMouseEvent& event)
{
    NSViewFrames& v = m_rView;
    const QPointF p = event.position();
    const int nTile = TileOf(p);
    CDicomSeries* pSeries = SeriesWithImage(nTile);
    if (pSeries == nullptr)
        return;
    v.ptMenu = p;
    const int nTool = NSTool::getTool();
    if (nTool == 20 && pSeries->GetCropEnabled())
        onCropRightAction(0, p);
    else if (nTool == 1 || nTool == 3 || (nTool >= 25 && nTool <= 27))
    {
        if (const NSMouseOption* pOption = MouseOption())
            StartButtonGesture(static_cast<int>(pOption->rightTool), nTile, pSeries, p,
                               event.modifiers() & Qt::ControlModifier, true);
    }
    else if (v.bSelPolygon)
        ClosePolygon(nTile, pSeries);
    else if (v.bPolyline)
        onPolylineRightAction(0, p);
    else
        onRClickAnnotationOnPoint(p);
}

// Tells the caller whether the press was used here. False leaves the caller free to treat it in
// its own way; an open polygon or polyline takes the press in any case.
bool FramesMouse::seriesRightMouseDown(const QMouseEvent& event)
{
    const QPointF p = event.position();
    if (SeriesWithImage(TileOf(p)) == nullptr)
        return false;
    if (m_rView.bSelPolygon || m_rView.bPolyline)
    {
        rightMouseDown(event);
        return true;
    }
    return onRClickAnnotationOnPoint(p);
}

void FramesMouse::ClosePolygon(int nTile, CDicomSeries* pSeries)
{
    NSViewFrames& v = m_rView;
    v.bSelPolygon = false;
    RemoveTracking();
    MCRegion& region = v.clRegion;
    // Fewer than three corners enclose no area, so the outline is dropped and the existing
    // selection stays.
    if (region.m_nPointsNum < 3)
    {
        region.ClearRegionPoints();
        return;
    }
    // The loop below refills the region it would otherwise be reading from, so the corners are
    // taken from a copy.
    std::unique_ptr<MCRegion> copy(region.CopyRegion());
    region.ClearRegionPoints();
    for (int i = 0; copy && i < copy->m_nPointsNum; ++i)
    {
        QPointF q(copy->m_lpPoint[i].x, copy->m_lpPoint[i].y);
        screenToImage(nTile, q, false);
        AppendOutlinePoint(q);
        // The first point has no predecessor to be joined to; the side from the last corner back
        // to the first is added after the loop.
        if (i > 0)
            region.ConnectLastPoints();
    }
    region.ConnectStartEndPoints();
    copy.reset();
    FramesSelection::Region(static_cast<FramesSelection::Op>(v.nKeyState), pSeries, &region);
    region.DeleteRegion();
    startTimer();
    Redraw();
}

void FramesMouse::rightMouseDragged(const QMouseEvent& event)
{
    const QPointF p = event.position();
    // A crop being moved takes the right button's drag; otherwise the button drives viewing
    // gestures just as the middle one does.
    if (m_rView.bMoveCrop && NSTool::getTool() == 20)
    {
        onCropRightAction(1, p);
        return;
    }
    otherMouseDragged(event);
}

void FramesMouse::rightMouseUp(const QMouseEvent& event)
{
    const QPointF p = event.position();
    if (m_rView.bMoveCrop && NSTool::getTool() == 20)
    {
        onCropRightAction(2, p);
        return;
    }
    otherMouseUp(event);
}

// --- wheel and keys ---------------------------------------------------------------------------

void FramesMouse::scrollWheel(const QWheelEvent& event)
{
    // A wheel notch (15 degrees) counts 15 units, as many image pixels when scrolling.
    const double dx = event.angleDelta().x() / 8.0, dy = event.angleDelta().y() / 8.0;
    // The option of the current tool overrides the global wheel setting, which applies to tools
    // without an option.
    const NSMouseOption* pOption = MouseOption();
    const long long nAction = pOption != nullptr ? pOption->middleScroll : g_nMiddleScrollType;
    AppDelegate* pDelegate = AppDelegate::shared();
    if (nAction == 0)
    {
        const int nTile = TileOf(event.position());
        if (nTile < 0)
            return;
        const double s = m_rView.getScaleFactorOfTile(static_cast<unsigned int>(nTile));
        m_rView.scrollToPosition(static_cast<unsigned int>(nTile), static_cast<int>(std::trunc(dx)),
                                 static_cast<int>(std::trunc(s * -dy)));
    }
    else if (nAction == 1)
    {
        // A negative dy zooms in. The application's command is tried first, and the view zooms by
        // itself only if that command does not exist.
        const char* action = dy < 0 ? "onMenuImageZoomIn:" : "onMenuImageZoomOut:";
        if (pDelegate != nullptr && pDelegate->hasAction(action))
            pDelegate->performAction(action);
        else if (dy < 0)
            m_rView.zoomIn();
        else
            m_rView.zoomOut();
    }
    else if (nAction == 2 && pDelegate != nullptr)
        pDelegate->performAction(dy < 0 ? "onMenuImageViewNextImage:" : "onMenuImageViewPreviousImage:");
}

// Keeps the key state current between presses, so a key pressed or let go during a selection drag
// still changes how the selection is applied at the release.
void FramesMouse::flagsChanged(bool bControl, bool bShift)
{
    m_rView.nKeyState = KeyState(bControl, bShift);
    Redraw();
}

void FramesMouse::keyDown()
{
    // A key press ends movie playback just as a mouse press does.
    if (NSTool::getTool() == NSTool::kMoviePlayback)
        NSTool::restoreTool();
}

// --- tool state and the selection outline ------------------------------------------------------

void FramesMouse::onToolChanged()
{
    NSViewFrames& v = m_rView;
    // Order matters: finishing and dropping an open drawing both come before the loop below, since
    // DropOpenDrawing reads the flags to decide whether the annotation must be deleted.
    FinishOpenDrawing();
    v.DropOpenDrawing();
    // Stopped directly, because stopTimer would keep the timer running while the active series
    // still has a region.
    m_pTimer->Stop();
    v.timerIsOn = false;
    v.nKeyState = v.nStep = 0;
    v.nRectPos = 0;
    // A new gesture flag has to be added to this list, or its gesture would carry on under the
    // next tool.
    for (bool* pFlag : {&v.bScroll,           &v.bLevelWindow,        &v.bFrameBrowser,      &v.bZoomWindow,
                        &v.bZoomDynamic,      &v.bSelRectangle,       &v.bSelPolygon,        &v.bSelCircle,
                        &v.bSelEllipse,       &v.bSelFreeHand,        &v.bLColorProbe,       &v.bArrow,
                        &v.bMeasureDistance,  &v.bMeasureAngle,       &v.bMeasureCobbAngle,  &v.bPolyline,
                        &v.bEraser,           &v.bMoveAnnotation,     &v.bMoveArrowPoint,    &v.bMoveDistancePoint,
                        &v.bMoveAnglePoint,   &v.bMoveCobbAnglePoint, &v.bMoveCobbAngleText, &v.bMovePolylinePoint,
                        &v.bMovePolylineText, &v.bMoveROIText,        &v.bROITool,           &v.bRectROITool,
                        &v.bChangeROITool,    &v.bMoveROITool,        &v.bCreateCrop,        &v.bMoveCrop,
                        &v.bChangeCrop,       &v.m_bImgTilesChecked})
        *pFlag = false;
    v.nAnnoOffsetX = v.nAnnoOffsetY = 0;
    v.nStartPos = 0;
    v.ptStart = QPointF(0, 0);
    v.nChangedPoint = -1;
    // These pointers are only cleared and not deleted, so no object picked under the old tool can
    // be changed under the new one.
    v.pActiveRoi = nullptr;
    v.pPolyline = nullptr;
    v.pSelectedLine = nullptr;
    v.pCobbAngle = nullptr;
    cancelCrop();
    RemoveTracking();
    Redraw();
    // Has to follow RemoveTracking, which would undo it. Tools 23 and 24 redraw on plain mouse
    // movement, even before a press.
    const int nTool = NSTool::getTool();
    if (nTool == 23 || nTool == 24)
        InstallTracking();
}

// Switches cropping off for the active tile's series only; the crop rectangle itself is left as it
// is.
void FramesMouse::cancelCrop()
{
    if (CDicomSeries* pSeries = SeriesOf(m_rView.getActiveTile()))
        pSeries->SetCropEnabled(false);
    m_rView.nRectPos = 0;
}

void FramesMouse::startTimer()
{
    // A second call while the timer runs is ignored, so repeated selections do not restart it. The
    // region must already exist, which is why callers apply the selection first.
    if (m_rView.timerIsOn || !RegionExists(SeriesOf(m_rView.getActiveTile())))
        return;
    m_pTimer->Start(0.033, true, [this]() { selectionTimer(); });
    m_rView.timerIsOn = true;
}

void FramesMouse::selectionTimer()
{
    // Runs from 0 to 11 and then starts over, so the outline repeats its pattern every 12 ticks.
    m_rView.nStartPos = (m_rView.nStartPos + 1) % 12;
    Redraw();
    // Checked on each tick, so the timer ends by itself once the selection is gone and nobody else
    // has to stop it.
    if (!RegionExists(SeriesOf(m_rView.getActiveTile())))
        stopTimer();
}

void FramesMouse::stopTimer()
{
    CDicomSeries* pSeries = SeriesOf(m_rView.getActiveTile());
    // Despite the call, the timer goes on while the series has a region. Without a series it is
    // stopped in any case.
    if (pSeries != nullptr && (!m_rView.timerIsOn || RegionExists(pSeries)))
        return;
    m_pTimer->Stop();
    m_rView.timerIsOn = false;
}

// --- contextual menu presentation ----------------------------------------------------------------

void FramesMouse::ShowMenu(const std::vector<std::pair<const char*, void (FramesMouse::*)()>>& items, QPointF p)
{
    QMenu menu(QStringLiteral("Contextual Menu"), &m_rView);
    for (const auto& [title, action] : items)
    {
        if (title == nullptr)
        {
            // A separator is an action of the menu too, so menu entries and items keep the same
            // positions: for A, separator, B, choosing B gives index 2 in both lists.
            menu.addSeparator();
            continue;
        }
        menu.addAction(QString::fromUtf8(title))->setEnabled(validateMenuItem(action));
    }
    // A presenter replaces the blocking exec and returns the chosen action itself; null means that
    // the menu was dismissed.
    QAction* chosen = MenuPresenterSlot() ? MenuPresenterSlot()(menu, p) : menu.exec(m_rView.mapToGlobal(p.toPoint()));
    if (chosen == nullptr || !chosen->isEnabled())
        return;
    const QList<QAction*> actions = menu.actions();
    const auto at = std::find(actions.begin(), actions.end(), chosen);
    // The action is looked up by position, so one that does not belong to this menu is ignored
    // instead of indexing past the items.
    if (at != actions.end())
        (this->*items[static_cast<size_t>(at - actions.begin())].second)();
}
