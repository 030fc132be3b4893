// The polyline tool: a path of joined segments measured along its length, drawn click by
// click and ended by the right button, then edited by its points and its label.

#include "FramesMouse.h"

#include "NSViewFrames.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"

#include <cmath>
#include <cstdlib>

namespace
{
// The cast drops the fraction toward zero instead of rounding, so 12.9 becomes 12 and -0.5 becomes
// 0.
_POINT PolylinePoint(QPointF p)
{
    return _POINT{static_cast<int>(p.x()), static_cast<int>(p.y())};
}

// Sized for a label before the path has a length.
const char* const kPlaceholder = "100mm";
} // namespace

// A null series or polyline gives an empty string, so callers can pass on a lookup's result
// without testing it.
QString FramesMouse::PolylineText(CDicomSeries* pSeries, CPolyline* pPolyline) const
{
    if (pSeries == nullptr || pPolyline == nullptr)
        return QString();
    const CStringA text = pSeries->CalculatePolylineLength(pSeries->GetActiveFrame(), pPolyline);
    return QString::fromUtf8(static_cast<const char*>(text));
}

// The label goes to the left of the last click in the image's right half, and above it in the
// lower half.
void FramesMouse::PlacePolylineLabel(int nTile, const QString& text)
{
    NSViewFrames& v = m_rView;
    const CTile* pTile = Tile(nTile);
    if (pTile == nullptr)
        return;
    const QSizeF size = getPolylineTextSizeOfTile(nTile, text);
    const int iw = static_cast<int>(pTile->GetImageColumns()), ih = static_cast<int>(pTile->GetImageRows());
    // Everything is placed around ptStart, so the caller must have set it. For a 512 by 512 image,
    // a click at (400, 300) and a label of 50 by 20, x becomes 400 - 52 = 348; d is 12 and 288 is
    // past 256, so y becomes 300 - 24 = 276.
    double x = v.ptStart.x();
    if (v.ptStart.x() > iw / 2)
        x = v.ptStart.x() - (size.width() + 2);
    const double d = 0.5 * size.height() + 2;
    const double y = v.ptStart.y() - d > ih / 2 ? v.ptStart.y() - 2 * d : v.ptStart.y();
    QPointF at(x, y);
    screenToImage(nTile, at, true);
    v.clPolyline.SetOffsets(static_cast<int>(at.x()), static_cast<int>(at.y()));
}

// Phase 0 adds a point and phase 1 lets the last point follow the mouse. nStep counts the clicks:
// at 0 no path has been started, at 1 the label is still being placed. The result tells whether a
// path is in progress, but is false where the point has no series or tile.
bool FramesMouse::onPolylineAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr || Tile(nTile) == nullptr)
        return false;
    if (nPhase == 0)
    {
        if (NSTool::getTool() != 33 || cursorInsideImage(nTile, p) == 0)
            return v.bPolyline;
        QPointF q = p;
        screenToImage(nTile, q, true);
        const _POINT pt = PolylinePoint(q);
        if (v.nStep == 0)
        {
            v.bPolyline = true;
            // Both ends begin at the click, which gives phase 1 a last point to pull along.
            v.clPolyline.CreatePolyline(pt, pt);
            v.ptStart = p;
            PlacePolylineLabel(nTile, kPlaceholder);
            v.nStep = 1;
            InstallTracking();
        }
        else if (v.bPolyline)
        {
            // The second click fixes the label, still relative to the first click, so this must
            // run before ptStart moves on. Later clicks leave the label where it is.
            if (v.nStep == 1)
                PlacePolylineLabel(nTile, PolylineText(pSeries, &v.clPolyline));
            v.ptStart = p;
            v.clPolyline.AddPoint(pt);
            // An 8-bit counter: the 256th point wraps it, and the next click starts anew.
            ++v.nStep;
        }
        Redraw();
        return v.bPolyline;
    }
    if (nPhase == 1 && v.bPolyline)
    {
        const int nActive = v.getActiveTile();
        if (Tile(nActive) == nullptr)
            return v.bPolyline;
        if (v.nStep == 1)
            PlacePolylineLabel(nActive, PolylineText(pSeries, &v.clPolyline));
        // The point is cut to whole pixels and limited while still in the units of ptStart; only
        // then is it converted for the path.
        QPointF q(std::trunc(p.x()), std::trunc(p.y()));
        setPointInsideDestinationRect(nActive, v.ptStart, q);
        screenToImage(nActive, q, true);
        v.clPolyline.ModifyLastPoint(PolylinePoint(q));
        Redraw();
    }
    return v.bPolyline;
}

bool FramesMouse::onPolylineRightAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    CDicomFrame* pFrame = ActiveFrame(pSeries);
    if (pFrame == nullptr)
        return false;
    if (nPhase != 0 || NSTool::getTool() != 33 || v.nStep == 0 || !v.bPolyline)
        return v.bPolyline;
    // The segment that followed the mouse is not part of the path.
    v.clPolyline.DeleteLastLine();
    // After a single click the segment following the mouse was the only one, so nothing is left
    // and nothing is stored. AddPolyline has to come before DeleteLine clears the working path.
    if (v.clPolyline.GetLineCount() > 0)
        pFrame->AddPolyline(&v.clPolyline);
    v.clPolyline.DeleteLine();
    v.bPolyline = false;
    // Zero makes the next left click start a new path instead of extending this one.
    v.nStep = 0;
    RemoveTracking();
    Redraw();
    return true;
}

// The press finds a segment end and keeps pointers into the frame's own polylines; moves work
// through those pointers and the release drops them. Moves and releases without a successful press
// change nothing.
bool FramesMouse::onMovePolylinePointAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const int nTile = TileOf(p);
    CDicomFrame* pFrame = ShapeFrame(nTile, 33);
    if (pFrame == nullptr)
        return false;
    if (nPhase == 0)
    {
        v.bMovePolylinePoint = false;
        v.pPolyline = nullptr;
        v.pSelectedLine = nullptr;
        CPoint q;
        if (!cursorInPolylinePoint(nTile, p) || !ImagePoint(nTile, p, q))
            return false;
        // The first hit wins: the flag stops this loop and the break stops the inner one. Where
        // two segments of a path both have an end near the pointer, the earlier segment is taken.
        for (unsigned long i = 0; i < pFrame->GetPolylineCount() && !v.bMovePolylinePoint; ++i)
        {
            CPolyline* pLine = pFrame->GetPolyline(static_cast<long long>(i));
            for (unsigned long j = 0; pLine != nullptr && j < pLine->GetLineCount(); ++j)
            {
                CLine* pSegment = pLine->GetLine(j);
                const int nEnd = LineEndNear(pSegment, q);
                if (nEnd < 0)
                    continue;
                v.pSelectedLine = pSegment;
                v.nChangedPoint = nEnd;
                v.pPolyline = pLine;
                v.bMovePolylinePoint = true;
                Redraw();
                break;
            }
        }
        return v.bMovePolylinePoint;
    }
    if (nPhase == 1 && v.bMovePolylinePoint && v.pPolyline != nullptr && v.pSelectedLine != nullptr)
    {
        const int nActive = v.getActiveTile();
        QPointF q = p;
        screenToImageNoTransform(nActive, q, true);
        // The end that stays put serves as the anchor for limiting the dragged one: with
        // nChangedPoint 0 the first point moves and the last is the anchor.
        const CPoint other = v.nChangedPoint == 0 ? v.pSelectedLine->GetLastPoint() : v.pSelectedLine->GetFirstPoint();
        setPointInsideImage(nActive, QPointF(other.x, other.y), q);
        v.pPolyline->ModifyPoint(v.pSelectedLine, v.nChangedPoint, CPoint(PolylinePoint(q)));
        Redraw();
        return true;
    }
    if (nPhase == 2 && v.bMovePolylinePoint)
    {
        v.pPolyline = nullptr;
        v.pSelectedLine = nullptr;
        v.bMovePolylinePoint = false;
        Redraw();
        return true;
    }
    return v.bMovePolylinePoint;
}

bool FramesMouse::onMovePolylineTextAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const int nTile = TileOf(p);
    CDicomFrame* pFrame = ShapeFrame(nTile, 33);
    if (pFrame == nullptr)
        return false;
    if (nPhase == 0)
    {
        if (!cursorInsidePolylineText(nTile, p))
            return false;
        const long long k = getPolylineOfTile(nTile, p);
        if (k < 0)
            return v.bMovePolylineText;
        v.pPolyline = pFrame->GetPolyline(k);
        QPointF q = p;
        screenToImage(nTile, q, true);
        // Kept in image pixels here, unlike while drawing, because the label's offsets are image
        // positions too.
        v.ptStart = q;
        v.bMovePolylineText = v.pPolyline != nullptr;
        return v.bMovePolylineText;
    }
    if (v.pPolyline == nullptr)
        return v.bMovePolylineText;
    // The reference is taken before a release clears pPolyline, so the last DragLabel call can
    // still shift the label.
    CPolyline& line = *v.pPolyline;
    if (nPhase == 2)
        v.pPolyline = nullptr;
    return DragLabel(nPhase, nTile, p, v.bMovePolylineText,
                     [&](int dx, int dy) { line.SetOffsets(line.GetOffsetX() + dx, line.GetOffsetY() + dy); });
}

// Returns the index of the first polyline with a segment end or label under the point, or -1. Both
// tests are made on one polyline before the next, so an earlier label wins over a later polyline's
// point.
long long FramesMouse::getPolylineOfTile(int nTile, QPointF p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    CDicomFrame* pFrame = FrameOfTile(nTile);
    QPointF q = p;
    if (pSeries == nullptr || pFrame == nullptr || !screenToImage(nTile, q, true))
        return -1;
    for (unsigned long i = 0; i < pFrame->GetPolylineCount(); ++i)
    {
        CPolyline* pLine = pFrame->GetPolyline(static_cast<long long>(i));
        if (pLine == nullptr)
            continue;
        const CPoint at(static_cast<int>(q.x()), static_cast<int>(q.y()));
        for (unsigned long j = 0; j < pLine->GetLineCount(); ++j)
            if (LineEndNear(pLine->GetLine(j), at) >= 0)
                return static_cast<long long>(i);
        const QSizeF size = getPolylineTextSizeOfTile(nTile, PolylineText(pSeries, pLine));
        // The offsets are the label's top left corner and the edges count as hits: at x offset 100
        // and width 40, an x of 140 is inside and 141 is not.
        if (pLine->GetOffsetX() <= q.x() && q.x() <= pLine->GetOffsetX() + size.width() &&
            pLine->GetOffsetY() <= q.y() && q.y() <= pLine->GetOffsetY() + size.height())
            return static_cast<long long>(i);
    }
    return -1;
}

CPolyline* FramesMouse::getActivePolylineOfTile(int nTile) const
{
    // The position comes from ptGlobal, not from the caller, so the answer follows the last
    // position stored there.
    const long long k = getPolylineOfTile(nTile, m_rView.ptGlobal);
    CDicomFrame* pFrame = FrameOfTile(nTile);
    return k >= 0 && pFrame != nullptr ? pFrame->GetPolyline(k) : nullptr;
}
