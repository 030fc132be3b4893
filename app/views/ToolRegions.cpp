// The region-of-interest tools (ellipses and rectangles with their statistics, moved, resized
// and erased by their handles) and the crop rectangle.

#include "FramesMouse.h"

#include "NSViewFrames.h"

#include "PlatformFont.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/CRoi.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <algorithm>
#include <cmath>

namespace
{
// The rubber band of a drag: the rectangle between the press and the point, in whole pixels.
CRect Band(QPointF a, QPointF b)
{
    const int x0 = static_cast<int>(a.x()), y0 = static_cast<int>(a.y());
    const int x1 = static_cast<int>(b.x()), y1 = static_cast<int>(b.y());
    return CRect(std::min(x0, x1), std::min(y0, y1), std::max(x0, x1), std::max(y0, y1));
}

// Marks a previous rectangle as absent; no rectangle inside an image has these negative edges.
const CRect kNoRect(-1, -1, -1, -1);
} // namespace

// Handles phases 0 and 1 for both region tools and returns true for them; false tells the caller
// that the drag is over and the shape can be made. bFlag is the calling tool's own flag, set here
// and cleared by the caller. rcSel stays in view pixels throughout.
bool FramesMouse::RoiBand(int nPhase, QPointF p, bool& bFlag)
{
    NSViewFrames& v = m_rView;
    if (nPhase == 0)
    {
        v.clRegion.ClearRegionPoints();
        v.ptStart = p;
        bFlag = true;
        // An empty band at the press makes a click without a move fail the size test on release,
        // rather than reuse the last selection.
        v.rcSel = Band(p, p);
        return true;
    }
    if (nPhase == 1)
    {
        v.rcSel = v.rcPrevRect = Band(v.ptStart, p);
        Redraw();
        return true;
    }
    return false;
}

void FramesMouse::onROIToolAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return;
    if (RoiBand(nPhase, p, v.bROITool))
        return;
    if (v.bROITool)
    {
        // Cleared before the size test, so a drag too small to make a region still ends.
        v.bROITool = false;
        const int w = v.rcSel.Width(), h = v.rcSel.Height();
        QPointF c(v.rcSel.left + w / 2, v.rcSel.top + h / 2);
        screenToImageNoTransform(nTile, c, true);
        const double s = v.getScaleFactorOfTile(static_cast<unsigned int>(nTile));
        // Half the width is rounded in view pixels, then again after dividing by the scale: a
        // width of 31 at scale 2 gives 16, then 8.5, then 8. Both half axes must come out at 5 or
        // more.
        const int rx = static_cast<int>(std::trunc(std::trunc(0.5 * w + 0.5) / s + 0.5));
        const int ry = static_cast<int>(std::trunc(std::trunc(0.5 * h + 0.5) / s + 0.5));
        if (rx > 4 && ry > 4)
        {
            const int cx = static_cast<int>(c.x()), cy = static_cast<int>(c.y());
            const CPoint label =
                getROITextPosOfFrame(pSeries->GetActiveFrame(), nTile, CRect(cx - rx, cy - ry, cx + rx, cy + ry));
            // With false as the last argument the numbers are a centre and two half axes; with
            // true, as in onRectROIToolAction, they are a corner and a full width and height.
            pSeries->CreateRoi(cx, cy, rx, ry, label, false);
        }
        Redraw();
    }
}

void FramesMouse::onRectROIToolAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return;
    if (RoiBand(nPhase, p, v.bRectROITool))
        return;
    if (v.bRectROITool)
    {
        v.bRectROITool = false;
        v.rcPrevRect = kNoRect;
        // Converts rcSel in place, so the size test, the label and the new region below all work
        // in image pixels. A width or height of 4 is still refused.
        screenToImageRect(nTile, v.rcSel, true);
        if (v.rcSel.Width() > 4 && v.rcSel.Height() > 4)
        {
            const CPoint label = getROITextPosOfFrame(pSeries->GetActiveFrame(), nTile, v.rcSel);
            pSeries->CreateRoi(v.rcSel.left, v.rcSel.top, v.rcSel.Width(), v.rcSel.Height(), label, true);
        }
        Redraw();
    }
}

// Gives the label's top left corner in image pixels, or (0, 0) when the frame number is negative
// or the tile, frame or image cannot be found.
CPoint FramesMouse::getROITextPosOfFrame(int nFrame, int nTile, const CRect& rc) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    const CTile* pTile = Tile(nTile);
    CDicomFrame* pFrame =
        pSeries != nullptr && nFrame >= 0 ? pSeries->GetFrame(static_cast<unsigned long>(nFrame)) : nullptr;
    MCImage* pImage = pFrame != nullptr ? pFrame->GetImage() : nullptr;
    if (pTile == nullptr || pImage == nullptr)
        return CPoint(0, 0);
    // The label is three lines; it is sized for the widest values they can show.
    const std::string family = GetMeasurementFontName();
    const double size = GetMeasurementFontSize(static_cast<int>(pTile->GetImageColumns()));
    double W = 0, H = 0;
    for (const QString& sample : {QString::asprintf("%d: Min/Max: %d/%d", 99, 9999, 9999),
                                  QString::asprintf("%d: Mean/SD: %.2f/%.2f", 99, 9999.9, 9999.9),
                                  QString::asprintf("%d: Area: %.2f sq.cm", 99, 99.99)})
    {
        W = std::max(W, size > 0 ? PlatformFont::TextWidth(family, size, sample.toStdString()) : 0.0);
        H = std::max(H, size > 0 ? PlatformFont::LineHeight(family, size) : 0.0);
    }
    const int iw = static_cast<int>(pImage->GetWidth()), ih = static_cast<int>(pImage->GetHeight());
    const int cx = rc.left + (rc.right - rc.left) / 2, cy = rc.top + (rc.bottom - rc.top) / 2;
    // The label leans toward the middle of the image. For a 512 by 512 image, a region from (300,
    // 300) to (400, 380), W 120 and H 14, the centre (350, 340) is past 256 both ways, so x is 400
    // - 120 = 280 and y is 300 - 42 - 5 = 253.
    const int x = cx > iw / 2 ? rc.right - static_cast<int>(W) : rc.left;
    const int y = cy > ih / 2 ? rc.top - 3 * static_cast<int>(H) - 5 : rc.bottom + 5;
    return CPoint(x, y);
}

// Changes a region's shape by deleting it and creating another of the same kind, with the label
// placed afresh from rc. pActiveRoi must not be null on entry and is null on return, so a caller
// that goes on dragging has to look the new region up again.
void FramesMouse::ReplaceRoi(CDicomSeries* pSeries, unsigned long nFrame, const CRect& rc, int nTile)
{
    NSViewFrames& v = m_rView;
    const CPoint label = getROITextPosOfFrame(pSeries->GetActiveFrame(), nTile, rc);
    const bool bRectangle = v.pActiveRoi->IsRectangle();
    // The region is removed by value: the pointer lives in the list it is removed from.
    CRoi roi = *v.pActiveRoi;
    v.pActiveRoi = nullptr;
    pSeries->DeleteRoi(nFrame, roi);
    if (bRectangle)
        pSeries->CreateRoi(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top, label, true);
    else
        pSeries->CreateRoi(rc.left + (rc.right - rc.left) / 2, rc.top + (rc.bottom - rc.top) / 2,
                           (rc.right - rc.left) / 2, (rc.bottom - rc.top) / 2, label, false);
}

// Supplies the checks that ReplaceRoi leaves to its callers; without a series, an active region or
// an active frame nothing happens.
void FramesMouse::createROIOfSeries(CDicomSeries* pSeries, const CRect& rc, int nTile)
{
    if (pSeries != nullptr && m_rView.pActiveRoi != nullptr && pSeries->GetActiveFrame() >= 0)
        ReplaceRoi(pSeries, static_cast<unsigned long>(pSeries->GetActiveFrame()), rc, nTile);
}

// Press picks the region and the handle, each move rebuilds the region from the rectangle it had
// at the press, and release rebuilds it once more and clears the state. Release returns false even
// when it ended a drag.
bool FramesMouse::onMoveROIToolAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    const CTile* pTile = Tile(nTile);
    if (pSeries == nullptr)
        return false;
    if (nPhase == 0)
    {
        v.pActiveRoi = nullptr;
        // The lookup also sets pActiveRoi, which is why that is cleared before and tested after.
        // Code 1 moves the whole region. The branches below show the rest: 2, 3 and 4 move the top
        // edge, 7, 8 and 9 the bottom, 2, 5 and 7 the left, 4, 6 and 9 the right, so a corner such
        // as 2 moves two edges.
        v.nRectPos = cursorInsideROITool(nTile, p);
        if (v.pActiveRoi == nullptr)
            return false;
        v.rcROITool = v.pActiveRoi->GetROIRect();
        if (v.nRectPos == 0)
        {
            v.pActiveRoi = nullptr;
            return false;
        }
        v.bMoveROITool = v.nRectPos == 1;
        v.bChangeROITool = v.nRectPos != 1;
        v.ptStart = p;
        // Stays fixed for the whole drag. Moves apply the full distance from ptStart to it, so
        // rounding does not add up from one move to the next.
        v.rcPrevROITool = v.rcROITool;
        return true;
    }
    if (nPhase == 1)
    {
        if (pTile == nullptr || !(v.bChangeROITool || v.bMoveROITool))
            return false;
        const double s = pTile->GetScale();
        const int iw = static_cast<int>(pTile->GetImageColumns()), ih = static_cast<int>(pTile->GetImageRows());
        // Start minus current, so the distance is subtracted to follow the pointer: 30 view pixels
        // to the right at scale 2 give dx -15, and l - dx moves the edge 15 to the right.
        int dx = static_cast<int>((v.ptStart.x() - p.x()) / s), dy = static_cast<int>((v.ptStart.y() - p.y()) / s);
        const int l = v.rcPrevROITool.left, t = v.rcPrevROITool.top, r = v.rcPrevROITool.right,
                  b = v.rcPrevROITool.bottom;
        CRect rc = v.rcPrevROITool;
        if (v.bChangeROITool && v.pActiveRoi != nullptr)
        {
            // An ellipse grows about its centre: the opposite side moves the other way. Both
            // stop 3 pixels short of meeting.
            const bool bEllipse = !v.pActiveRoi->IsRectangle();
            const int code = v.nRectPos;
            if (code == 2 || code == 3 || code == 4)
            {
                // For an ellipse with t 100 and b 140, dragging the top down by 30 gives dy -30;
                // 107 is less than 130, so dy becomes -37 / 2 = -18 and the edges stop at 118 and
                // 122.
                if (b + dy - 3 < t - dy)
                    dy = (t - (b - 3)) / 2;
                if (dy != 0)
                {
                    rc.top = std::max(0, t - dy);
                    if (bEllipse)
                        rc.bottom = std::min(b + dy, ih - 1);
                }
            }
            if (code == 7 || code == 8 || code == 9)
            {
                // Mirror of the top edge case, with the sign of dy reversed because the bottom
                // moves inward when the pointer goes up.
                if (b - dy < t + dy + 3)
                    dy = (b - (t + 3)) / 2;
                if (dy != 0)
                {
                    rc.bottom = std::min(b - dy, ih - 1);
                    if (bEllipse)
                        rc.top = std::max(0, t + dy);
                }
            }
            if (code == 2 || code == 5 || code == 7)
            {
                if (r + dx - 3 < l - dx)
                    dx = (l - (r - 3)) / 2;
                if (dx != 0)
                {
                    rc.left = std::max(0, l - dx);
                    if (bEllipse)
                        rc.right = std::min(r + dx, iw - 1);
                }
            }
            if (code == 4 || code == 6 || code == 9)
            {
                if (r - dx < l + dx + 3)
                    dx = (r - (l + 3)) / 2;
                if (dx != 0)
                {
                    rc.right = std::min(r - dx, iw - 1);
                    if (bEllipse)
                        rc.left = std::max(0, l + dx);
                }
            }
        }
        else
        {
            // Moved whole, its size kept, stopping at the image border.
            const int w = r - l, h = b - t;
            // The right edge is assigned inside the else-if condition, so that test must be
            // evaluated whenever the left border was not hit. With iw 512, a region from 400 to
            // 500 moved right by 30 would reach 530 and is set to 411 and 511. The vertical part
            // works the same way.
            rc.left = l - dx;
            if (rc.left < 0)
                rc.left = 0, rc.right = w;
            else if ((rc.right = r - dx) >= iw)
                rc.right = iw - 1, rc.left = rc.right - w;
            rc.top = t - dy;
            if (rc.top < 0)
                rc.top = 0, rc.bottom = h;
            else if ((rc.bottom = b - dy) >= ih)
                rc.bottom = ih - 1, rc.top = rc.bottom - h;
        }
        v.rcROITool = rc;
        if (v.pActiveRoi != nullptr)
        {
            // Replacing the region clears pActiveRoi, so the lookup that follows has to find the
            // new one under the pointer. Its returned code is ignored: nRectPos keeps the handle
            // chosen at the press.
            createROIOfSeries(pSeries, rc, nTile);
            cursorInsideROITool(nTile, p);
        }
        Redraw();
        return true;
    }
    if (nPhase == 2 && (v.bChangeROITool || v.bMoveROITool))
    {
        const int nFrame = v.getFrameOfTile(static_cast<unsigned int>(nTile));
        // The last lookup during the drag may have found no region, hence the null test before
        // ReplaceRoi, which needs one.
        if (v.pActiveRoi != nullptr && nFrame >= 0)
            ReplaceRoi(pSeries, static_cast<unsigned long>(nFrame), v.rcROITool, nTile);
        v.pActiveRoi = nullptr;
        v.bChangeROITool = v.bMoveROITool = false;
        v.nRectPos = 0;
        Redraw();
    }
    return false;
}

bool FramesMouse::onMoveROITextAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const int nTool = NSTool::getTool();
    const auto [nTile, pSeries] = SeriesAt(p);
    if ((nTool != 31 && nTool != 32 && nTool != 23) || ActiveFrame(pSeries) == nullptr)
        return false;
    if (nPhase == 0)
    {
        // The order matters: the hit test runs first and pActiveRoi is read after it, since the
        // drag needs the region as well as the hit.
        if (!cursorInsideROIText(nTile, p) || v.pActiveRoi == nullptr)
            return false;
        QPointF q = p;
        screenToImage(nTile, q, true);
        v.ptStart = q;
        v.bMoveROIText = true;
        return true;
    }
    if (v.pActiveRoi == nullptr)
        return v.bMoveROIText;
    // Bound before a release clears pActiveRoi, so the callback still has its region for the final
    // DragLabel call.
    CRoi& roi = *v.pActiveRoi;
    if (nPhase == 2)
        v.pActiveRoi = nullptr;
    return DragLabel(nPhase, nTile, p, v.bMoveROIText,
                     [&](int dx, int dy) { roi.SetOffsets(roi.GetOffsetX() + dx, roi.GetOffsetY() + dy); });
}

bool FramesMouse::onEraseROIToolAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    if (nPhase == 0)
    {
        const int nFrame = v.getFrameOfTile(static_cast<unsigned int>(nTile));
        // Only handle codes, 2 and up, erase; a press inside the region does not. The region is
        // copied and the pointer dropped before the deletion, for the same reason as in
        // ReplaceRoi.
        if (cursorInsideROICorner(nTile, p) >= 2 && v.pActiveRoi != nullptr && nFrame >= 0)
        {
            CRoi roi = *v.pActiveRoi;
            v.pActiveRoi = nullptr;
            pSeries->DeleteRoi(static_cast<unsigned long>(nFrame), roi);
        }
        v.pActiveRoi = nullptr;
        Redraw();
    }
    else if (nPhase == 1)
        Redraw();
    return true;
}

// With no crop enabled, a drag draws a new rectangle, held in view pixels until release converts
// it to image pixels and enables it. With one enabled, a press inside asks for the crop, a press
// on a handle starts a resize, and a press elsewhere dismisses the rectangle.
void FramesMouse::onCropAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    // A derived series (a reformatted plane) is cropped through its source, never itself.
    if (pSeries == nullptr || pSeries->GetParentSeries() != nullptr)
        return;
    MCImage* pImage = pSeries->GetImage();
    const int iw = pImage != nullptr ? static_cast<int>(pImage->GetWidth()) : 0;
    const int ih = pImage != nullptr ? static_cast<int>(pImage->GetHeight()) : 0;
    const double s = v.getScaleFactorOfTile(static_cast<unsigned int>(nTile));
    const int dx = static_cast<int>((v.ptStart.x() - p.x()) / s), dy = static_cast<int>((v.ptStart.y() - p.y()) / s);
    if (nPhase == 0 && !pSeries->GetCropEnabled())
    {
        v.clRegion.ClearRegionPoints();
        v.ptStart = p;
        v.bCreateCrop = true;
        pSeries->SetCropRectangle(Band(p, p));
        pSeries->SetPreviousCropRectangle(Band(p, p));
    }
    else if (nPhase == 0)
    {
        v.nRectPos = cursorInsideCrop(nTile, p);
        // Switched off first for every press; only the handle branch turns it on again, because
        // resizing keeps the rectangle in use.
        pSeries->SetCropEnabled(false);
        if (v.nRectPos == 1)
        {
            const CRect rc = pSeries->GetCropRectangle();
            // A rectangle that covers the whole image, such as (0, 0, 511, 511) for 512 by 512,
            // would cut nothing, so no crop is requested.
            if (pImage != nullptr && (rc.left != 0 || rc.top != 0 || rc.bottom != ih - 1 || rc.right != iw - 1))
                RequestCrop(pSeries, rc);
        }
        else if (v.nRectPos >= 2)
        {
            pSeries->SetCropEnabled(true);
            v.bChangeCrop = true;
            pSeries->SetPreviousCropRectangle(pSeries->GetCropRectangle());
            v.ptStart = p;
        }
        Redraw();
    }
    else if (nPhase == 1 && v.bChangeCrop && v.nRectPos >= 2)
    {
        const CRect prev = pSeries->GetPreviousCropRectangle();
        CRect rc = prev;
        const int code = v.nRectPos;
        // Each edge is held inside the image and then at least 10 pixels from the opposite one.
        // With top 100 and bottom 200, dragging the top down by 150 gives 250, which is cut to
        // 190.
        if (code == 2 || code == 3 || code == 4)
            rc.top = std::min(std::max(prev.top - dy, 0), prev.bottom - 10);
        if (code == 7 || code == 8 || code == 9)
            rc.bottom = std::max(std::min(prev.bottom - dy, ih - 1), prev.top + 10);
        if (code == 2 || code == 5 || code == 7)
            rc.left = std::min(std::max(prev.left - dx, 0), prev.right - 10);
        if (code == 4 || code == 6 || code == 9)
            rc.right = std::max(std::min(prev.right - dx, iw - 1), prev.left + 10);
        pSeries->SetCropRectangle(rc);
        Redraw();
    }
    else if (nPhase == 1 && v.bCreateCrop)
    {
        pSeries->SetCropRectangle(Band(v.ptStart, p));
        pSeries->SetPreviousCropRectangle(Band(v.ptStart, p));
        Redraw();
    }
    else if (nPhase == 2 && v.bChangeCrop)
    {
        v.bChangeCrop = false;
        pSeries->SetPreviousCropRectangle(kNoRect);
        v.nRectPos = 0;
    }
    else if (nPhase == 2 && v.bCreateCrop)
    {
        v.bCreateCrop = false;
        CRect rc = Band(v.ptStart, p);
        // The size is tested in view pixels, and the conversion changes rc only if it passes. When
        // either fails the crop stays disabled, so the next press starts a new rectangle.
        if (rc.Width() > 9 && rc.Height() > 9 && screenToImageRect(v.getActiveTile(), rc, true))
        {
            pSeries->SetCropRectangle(rc);
            pSeries->SetPreviousCropRectangle(kNoRect);
            pSeries->SetCropEnabled(true);
        }
        Redraw();
    }
}

// Moves the crop whole. The press does not look at where the pointer is; the moves do, and the
// drag ends as soon as the pointer is no longer inside the rectangle or reaches a handle.
void FramesMouse::onCropRightAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr || pSeries->GetParentSeries() != nullptr)
        return;
    if (nPhase == 0)
    {
        v.bMoveCrop = true;
        v.ptStart = p;
        pSeries->SetPreviousCropRectangle(pSeries->GetCropRectangle());
        Redraw();
    }
    else if (nPhase == 1 && v.bMoveCrop)
    {
        MCImage* pImage = pSeries->GetImage();
        if (pImage == nullptr)
            return;
        if (cursorInsideCrop(nTile, p) != 1)
        {
            v.bMoveCrop = false;
            Redraw();
            return;
        }
        const int iw = static_cast<int>(pImage->GetWidth()), ih = static_cast<int>(pImage->GetHeight());
        const double s = v.getScaleFactorOfTile(static_cast<unsigned int>(nTile));
        const int dx = static_cast<int>((v.ptStart.x() - p.x()) / s),
                  dy = static_cast<int>((v.ptStart.y() - p.y()) / s);
        // Each move starts from the rectangle saved at the press, so its size is kept even after
        // it has been pushed against a border.
        const CRect prev = pSeries->GetPreviousCropRectangle();
        CRect rc = prev;
        rc.left = prev.left - dx;
        rc.right = prev.right - dx;
        // With prev from 50 to 150 and dx 60, left would be -10, so the rectangle is set to 0 and
        // 100, still 100 wide. The far border is handled alike, ending at iw - 1.
        if (rc.left < 0)
            rc.left = 0, rc.right = prev.right - prev.left;
        else if (rc.right >= iw)
            rc.right = iw - 1, rc.left = iw - 1 - prev.right + prev.left;
        rc.top = prev.top - dy;
        rc.bottom = prev.bottom - dy;
        if (rc.top < 0)
            rc.top = 0, rc.bottom = prev.bottom - prev.top;
        else if (rc.bottom >= ih)
            rc.bottom = ih - 1, rc.top = ih - 1 - prev.bottom + prev.top;
        pSeries->SetCropRectangle(rc);
        Redraw();
    }
    else if (nPhase == 2 && v.bMoveCrop)
    {
        v.bMoveCrop = false;
        Redraw();
    }
}
