// The annotation tools: texts, arrows, moving a whole annotation or one end of an arrow or a
// distance, and the eraser.

#include "FramesMouse.h"

#include "NSViewFrames.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/CRoi.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSAddAnnotation.h"
#include "ui/common/NSUserOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace
{
// Builds annotations on a tile's frame and handles the mouse work that draws, drags and erases
// them. The handlers share their state through the view: phase 0 is a press, 1 a move and 2 a
// release, while nStep, pAnnotation and the flags carry the action from one call to the next.
// pAnnotation has two kinds of ownership: while an arrow is drawn it is a heap preview that the
// handler deletes after inserting it, but during a move it points at a stored annotation and is
// merely dropped. Points are kept in image pixels, so view positions are converted before they are
// stored.
_POINT Whole(QPointF p)
{
    // The casts cut toward zero, so 12.9 becomes 12 and -0.5 becomes 0.
    return _POINT{static_cast<int>(p.x()), static_cast<int>(p.y())};
}
} // namespace

namespace
{
// A new annotation of the type over the tile's frame, sized to the tile's image; null without a
// series, frame, image or tile.
CAnnotation* NewAnnotation(CDicomSeries* pSeries, CDicomFrame* pFrame, const CTile* pTile, _MANNOTATION::TYPE type)
{
    if (pSeries == nullptr || pFrame == nullptr || pFrame->GetImage() == nullptr || pTile == nullptr)
        return nullptr;
    // The caller owns the returned object. It is in no series yet, so it must be inserted and then
    // deleted, as the arrow tool does.
    auto* a = new CAnnotation(type);
    // Labels and hit areas are sized for the image they lie on.
    a->SetImageWidth(pTile->GetImageColumns());
    a->SetParentRect(CRect(0, 0, static_cast<int>(pTile->GetImageColumns()), static_cast<int>(pTile->GetImageRows())));
    return a;
}
} // namespace

// Null when NewAnnotation refuses the tile; otherwise the caller owns the result.
CAnnotation* FramesMouse::createTextAnnotationOnTile(int nTile, const char* text) const
{
    CAnnotation* a = NewAnnotation(SeriesOf(nTile), FrameOfTile(nTile), Tile(nTile), _MANNOTATION::TEXT);
    if (a != nullptr)
        a->CreateText(text, nullptr);
    return a;
}

// Point 0 is the tail and point 1 the head; the arrow tool passes the same point twice and then
// moves point 1 with the mouse.
CAnnotation* FramesMouse::createArrowAnnotationOnTile(int nTile, QPointF a, QPointF b) const
{
    CAnnotation* pArrow = NewAnnotation(SeriesOf(nTile), FrameOfTile(nTile), Tile(nTile), _MANNOTATION::ARROW);
    if (pArrow != nullptr)
    {
        pArrow->SetPoint(0, Whole(a));
        pArrow->SetPoint(1, Whole(b));
    }
    return pArrow;
}

// nRegion is 0 for a plain distance; the ultrasound tool passes its region index plus one, so that
// index 0 stays distinct from no region.
CAnnotation* FramesMouse::createDistanceAnnotationOnTile(int nTile, QPointF a, QPointF b, unsigned nRegion) const
{
    CAnnotation* d = NewAnnotation(SeriesOf(nTile), FrameOfTile(nTile), Tile(nTile), _MANNOTATION::DISTANCE);
    if (d == nullptr)
        return nullptr;
    d->SetPoint(0, Whole(a));
    d->SetPoint(1, Whole(b));
    d->SetUSRegion(nRegion);
    char text[128];
    // The distance is taken from the stored whole-pixel points, not from the arguments, so the
    // text agrees with what the annotation holds.
    std::snprintf(text, sizeof text, "%.2f", CAnnotation::CalculateDistance(d->GetPoint(0), d->GetPoint(1)));
    d->SetText(text);
    return d;
}

// Point 0 is the vertex, and points 1 and 2 end the two arms; PlaceAngleLabel and the angle tool
// count on this order.
CAnnotation* FramesMouse::createAngleAnnotationOnTile(int nTile, QPointF a, QPointF b, QPointF c) const
{
    CAnnotation* pAngle = NewAnnotation(SeriesOf(nTile), FrameOfTile(nTile), Tile(nTile), _MANNOTATION::ANGLE);
    if (pAngle != nullptr)
    {
        pAngle->SetPoint(0, Whole(a));
        pAngle->SetPoint(1, Whole(b));
        pAngle->SetPoint(2, Whole(c));
    }
    return pAngle;
}

CAnnotation* FramesMouse::getAnnotationOfTile(int nTile, QPointF p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    CDicomFrame* pFrame = FrameOfTile(nTile);
    if (pSeries == nullptr || pFrame == nullptr)
        return nullptr;
    // p is a by-value copy, so converting it to image pixels leaves the caller's view position
    // alone.
    screenToImage(nTile, p, true);
    return pSeries->GetAnnotation(pFrame, CPoint(Whole(p)));
}

// Looks under the view's ptGlobal instead of a position handed in by the caller.
CAnnotation* FramesMouse::getActiveAnnotationOfTile(int nTile) const
{
    return getAnnotationOfTile(nTile, m_rView.ptGlobal);
}

CAnnotation* FramesMouse::getSelectedAnnotationOfTile(int nTile) const
{
    CDicomFrame* pFrame = FrameOfTile(nTile);
    // The null test sits in the loop condition, so a tile without a frame falls through to null.
    // With several annotations selected, the lowest index wins.
    for (unsigned long i = 0; pFrame != nullptr && i < pFrame->GetAnnotationCount(); ++i)
        if (CAnnotation* a = pFrame->GetAnnotation(i); a != nullptr && a->IsSelected())
            return a;
    return nullptr;
}

void FramesMouse::onAnnotationTextAction(int nPhase, QPointF p)
{
    const auto [nTile, pSeries] = SeriesAt(p);
    // The whole action happens on the press; moves and releases fall out here, as does a press
    // beside the image.
    if (nPhase != 0 || pSeries == nullptr || cursorInsideImage(nTile, p) == 0)
        return;
    CAnnotation annotation(_MANNOTATION::TEXT);
    annotation.SetFontName(GetAnnotationFont()->lfFaceName);
    annotation.SetBold(false);
    annotation.SetItalics(false);
    annotation.SetUnderline(false);
    // The option packs red low, the annotation blue low.
    annotation.SetColor(_MRGBQUAD::FromOptionColor(GetAnnotationColor()));
    // The text's extent, and so its hit area, is sized for the image it lies on.
    if (const CTile* pTile = Tile(nTile))
        annotation.SetImageWidth(pTile->GetImageColumns());
    NSAddAnnotation dialog;
    dialog.setDicomSeries(pSeries);
    dialog.setAnnotation(&annotation);
    // A result of 0 leaves before anything is inserted, and the annotation on the stack simply
    // goes away.
    if (dialog.runModal() == 0)
        return;
    annotation = dialog.getAnnotation();
    // The press position becomes the text's offset. It is set after the dialog's annotation is
    // copied over, since that assignment would overwrite an offset set earlier.
    screenToImage(nTile, p, true);
    annotation.SetOffsetX(static_cast<int>(p.x()));
    annotation.SetOffsetY(static_cast<int>(p.y()));
    pSeries->InsertTextAnnotation(annotation, dialog.getApplyToAllFrames());
    Redraw();
}

// Two presses make an arrow: the first fixes the tail and sets nStep to 1, moves drag the head,
// and the second inserts the arrow and returns nStep to 0. The result mostly tells whether an
// arrow is being drawn.
bool FramesMouse::onAnnotationArrowAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    // The head follows the mouse, kept on the image along the line from the tail.
    auto head = [&]()
    {
        QPointF q = p;
        screenToImageNoTransform(nTile, q, true);
        setPointInsideImage(nTile, v.ptFirst, q);
        return q;
    };
    if (nPhase == 0 && NSTool::getTool() == 22 && v.nStep == 0)
    {
        v.bArrow = cursorInsideImage(nTile, p) != 0;
        if (!v.bArrow)
            return false;
        QPointF q = p;
        screenToImage(nTile, q, true);
        v.ptFirst = q;
        v.pAnnotation = createArrowAnnotationOnTile(nTile, q, q);
        if (v.pAnnotation == nullptr)
        {
            // The flag was already raised above; left set without a preview, it would make later
            // moves count as part of a drawing.
            v.bArrow = false;
            return true;
        }
        InstallTracking();
        v.nStep = 1;
        return v.bArrow;
    }
    if (nPhase == 1 && v.bArrow)
    {
        if (v.pAnnotation == nullptr)
            return true;
        if (v.pAnnotation->GetType() != _MANNOTATION::ARROW)
            return v.bArrow;
        v.pAnnotation->SetPoint(1, Whole(head()));
        Redraw();
        return v.bArrow;
    }
    if (nPhase == 0 && NSTool::getTool() == 22 && v.nStep == 1 && v.bArrow)
    {
        if (v.pAnnotation == nullptr)
            return true;
        if (v.pAnnotation->GetType() != _MANNOTATION::ARROW)
            return v.bArrow;
        RemoveTracking();
        // The head is set once more from the press itself, so the arrow ends there even if the
        // last move reported another position.
        v.pAnnotation->SetPoint(1, Whole(head()));
        pSeries->InsertArrowAnnotation(*v.pAnnotation);
        // The preview belongs to the view, so it is freed once the insertion has read it, and the
        // pointer is cleared before another drawing can use it.
        delete v.pAnnotation;
        v.pAnnotation = nullptr;
        v.bArrow = false;
        v.nStep = 0;
        Redraw();
        return true;
    }
    return v.bArrow;
}

// Drags a whole annotation by shifting its offsets, leaving its points alone. A press that hits
// none clears the frame's selection and returns false.
bool FramesMouse::onMoveAnnotationAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    if (nPhase == 0)
    {
        if (cursorInsideText(nTile, p) || cursorInsideArrow(nTile, p) || cursorInsideDistance(nTile, p) ||
            cursorInsideAngle(nTile, p))
        {
            QPointF q = p;
            screenToImage(nTile, q, true);
            // ptStart holds image pixels here, whereas MoveEndPoint keeps view pixels in it.
            v.ptStart = q;
            v.pAnnotation = getAnnotationOfTile(nTile, p);
            v.bMoveAnnotation = v.pAnnotation != nullptr;
            return v.bMoveAnnotation;
        }
        v.bMoveAnnotation = false;
        pSeries->SelectAnnotation(FrameOfTile(nTile), nullptr);
        Redraw();
        return false;
    }
    if (nPhase == 1 && v.bMoveAnnotation)
    {
        if (v.pAnnotation == nullptr)
            return true;
        QPointF q = p;
        screenToImage(nTile, q, true);
        v.pAnnotation->OffsetAnnotation(static_cast<int>(q.x() - v.ptStart.x()),
                                        static_cast<int>(q.y() - v.ptStart.y()));
        // The shift above is relative to the last move, so the reference must advance with it;
        // otherwise the earlier distance would be added again on each move.
        v.ptStart = q;
        Redraw();
        return true;
    }
    if (nPhase == 2)
    {
        // The annotation was found by lookup and is not owned here, so the pointer is dropped
        // without a delete.
        v.pAnnotation = nullptr;
        v.bMoveAnnotation = false;
        Redraw();
    }
    return false;
}

// One routine serves both types: bFlag refers to the view's flag for the type, and tool 23 or the
// type's own tool (22 for arrows, 13 for distances) may start the drag.
bool FramesMouse::MoveEndPoint(int nPhase, QPointF p, _MANNOTATION::TYPE type)
{
    NSViewFrames& v = m_rView;
    const bool bArrow = type == _MANNOTATION::ARROW;
    bool& bFlag = bArrow ? v.bMoveArrowPoint : v.bMoveDistancePoint;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    if (nPhase == 0)
    {
        const int nTool = NSTool::getTool();
        if (nTool != 23 && nTool != (bArrow ? 22 : 13))
            return false;
        if (!(bArrow ? cursorInArrowPoint(nTile, p) : cursorInDistancePoint(nTile, p)))
            return false;
        CAnnotation* a = getAnnotationOfTile(nTile, p);
        if (a == nullptr || a->GetType() != type)
            return false;
        v.nChangedPoint = -1;
        QPointF q = p;
        screenToImage(nTile, q, true);
        for (int i = 0; i < 2 && v.nChangedPoint < 0; ++i)
        {
            const CPoint pt = a->GetPoint(i);
            // The offset is added because the annotation may have been moved as a whole: point
            // (10, 10) with offset (5, 0) is hit around (15, 10), within 3 image pixels each way.
            // If both ends are that close, point 0 wins.
            if (std::abs(pt.x + a->GetOffsetX() - q.x()) <= 3 && std::abs(pt.y + a->GetOffsetY() - q.y()) <= 3)
            {
                v.nChangedPoint = i;
                const CPoint other = a->GetPoint(1 - i);
                // ptFirst keeps the end that stays and ptSecond the grabbed end as it was at the
                // press, both without the offset.
                v.ptFirst = QPointF(other.x, other.y);
                v.ptSecond = QPointF(pt.x, pt.y);
            }
        }
        if (v.nChangedPoint < 0)
            return false;
        v.pAnnotation = a;
        v.ptStart = p;
        bFlag = true;
        return true;
    }
    if (nPhase == 1 && bFlag)
    {
        const CTile* pTile = Tile(nTile);
        if (v.pAnnotation == nullptr || pTile == nullptr)
            return bFlag;
        const double s = pTile->GetScale();
        const QPointF offset(v.pAnnotation->GetOffsetX(), v.pAnnotation->GetOffsetY());
        // Measured from the press, so rounding does not accumulate; rounded half up either way,
        // so that a drag up or left lands on the pixel under the mouse.
        QPointF moved =
            v.ptSecond +
            QPointF(std::floor((p.x() - v.ptStart.x()) / s + 0.5), std::floor((p.y() - v.ptStart.y()) / s + 0.5)) +
            offset;
        // The limit applies to the place on the image, so the offset is included for this test and
        // taken off again before the point is stored; keeping it would shift the end twice.
        if (setPointInsideImage(nTile, v.ptFirst + offset, moved))
        {
            v.pAnnotation->SetPoint(v.nChangedPoint, Whole(moved - offset));
            Redraw();
        }
        return bFlag;
    }
    if (nPhase == 2 && bFlag)
    {
        v.pAnnotation = nullptr;
        bFlag = false;
        Redraw();
        return true;
    }
    return bFlag;
}

void FramesMouse::onAnnotationEraseAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return;
    if (nPhase == 2)
    {
        v.bEraser = false;
        return;
    }
    // Moves erase nothing, so one press removes at most one shape. The tests below run in a fixed
    // order: annotations, Cobb angles, polylines, then the active ROI.
    if (nPhase != 0)
        return;
    v.bEraser = true;
    if (cursorInsideText(nTile, p) || cursorInsideArrow(nTile, p) || cursorInsideDistance(nTile, p) ||
        cursorInsideAngle(nTile, p))
    {
        if (CAnnotation* a = getAnnotationOfTile(nTile, p))
            pSeries->DeleteAnnotation(a->GetID());
    }
    else if (cursorInCobbAnglePoint(nTile, p) || cursorInCobbAngleText(nTile, p))
    {
        // A negative index means that no angle was found, and it must not reach the delete call.
        const long long k = getCobbAngleOfTile(nTile, p);
        if (CDicomFrame* pFrame = ActiveFrame(pSeries); k >= 0 && pFrame != nullptr)
            pFrame->DeleteCobbAngle(k);
    }
    else if (cursorInPolylinePoint(nTile, p) || cursorInsidePolylineText(nTile, p))
    {
        const long long k = getPolylineOfTile(nTile, p);
        if (CDicomFrame* pFrame = ActiveFrame(pSeries); k >= 0 && pFrame != nullptr)
            pFrame->DeletePolyline(k);
    }
    else
    {
        const int nFrame = v.getFrameOfTile(static_cast<unsigned int>(nTile));
        if (cursorInsideROICorner(nTile, p) >= 2 && v.pActiveRoi != nullptr && nFrame >= 0)
        {
            // The ROI is copied and the view's pointer cleared before the deletion, so neither the
            // argument nor the view depends on the stored object while it is removed.
            CRoi roi = *v.pActiveRoi;
            v.pActiveRoi = nullptr;
            pSeries->DeleteRoi(static_cast<unsigned long>(nFrame), roi);
        }
        // A press that hits none of the shapes still gives up the active ROI.
        v.pActiveRoi = nullptr;
    }
    Redraw();
}
