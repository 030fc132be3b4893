// The transforms and hit tests the tools ask before they act: view points to image pixels of
// a tile and back, points kept inside the image or the tile, and what lies under the mouse.

#include "FramesMouse.h"

#include "NSViewFrames.h"
#include "OverlayPaint.h"
#include "TileGeometry.h"

#include "PlatformFont.h"
#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/CRoi.h"
#include "ui/common/NSUserOptions.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace
{
// The tolerance is a square, not a circle: a point 3 off on both axes still hits. The callers pass
// image pixels, so the reach on screen grows and shrinks with the zoom.
bool Near(const CPoint& a, int x, int y)
{
    return std::abs(a.x - x) <= 3 && std::abs(a.y - y) <= 3;
}

// The first or last point of any line of the shape within 3 pixels of the point.
template <typename Shape> bool NearLineEnd(const Shape& shape, const CPoint& q)
{
    // A missing line needs no test of its own, since LineEndNear answers -1 for null.
    for (unsigned long j = 0; j < shape.GetLineCount(); ++j)
        if (FramesMouse::LineEndNear(shape.GetLine(j), q) >= 0)
            return true;
    return false;
}

// One decimal, as in 12.3°. The hit tests use the text only to measure how large the label is.
QString CobbLabel(const CCobbAngle& angle)
{
    double a = 0;
    angle.GetAngle(a);
    return QString::asprintf("%.1f\u00b0", a);
}
} // namespace

// Returns 0 for the first point, 1 for the last and -1 for neither or no line. On a line so short
// that both ends are near, the first point wins.
int FramesMouse::LineEndNear(const CLine* pLine, const CPoint& q)
{
    if (pLine == nullptr)
        return -1;
    return Near(pLine->GetFirstPoint(), q.x, q.y) ? 0 : Near(pLine->GetLastPoint(), q.x, q.y) ? 1 : -1;
}

// Leaves p as it was when the tile or its series is missing, and the caller gets no sign of that.
void FramesMouse::screenToImageNoTransform(int nTile, QPointF& p, bool bAspect) const
{
    const CTile* pTile = Tile(nTile);
    if (pTile == nullptr || SeriesOf(nTile) == nullptr)
        return;
    bool bHasFile = false;
    const double dRatio = m_rView.PixelRatioOfTile(static_cast<unsigned int>(nTile), bHasFile);
    double x = p.x(), y = p.y();
    // The pixel ratio counts only when a file supplied it; otherwise pixels are treated as square.
    TileGeometry::ScreenToImageNoTransform(*pTile, x, y, bAspect, bHasFile ? dRatio : 1.0);
    p = QPointF(x, y);
}

bool FramesMouse::screenToImage(int nTile, QPointF& p, bool bAspect) const
{
    double point[2] = {p.x(), p.y()};
    const bool bOk = m_rView.screenToImageOfTile(nTile, point, bAspect);
    // p is overwritten even when the conversion reports failure, so callers must look at the
    // result before relying on it.
    p = QPointF(point[0], point[1]);
    return bOk;
}

// Converts two opposite corners on their own and cuts the results toward zero. Nothing reorders
// them, so a conversion that swaps sides leaves left greater than right. Both corners are
// converted even if the first fails, and rc is replaced in either case.
bool FramesMouse::screenToImageRect(int nTile, CRect& rc, bool bAspect) const
{
    QPointF a(rc.left, rc.top), b(rc.right, rc.bottom);
    const bool bA = screenToImage(nTile, a, bAspect);
    const bool bB = screenToImage(nTile, b, bAspect);
    rc = CRect(static_cast<int>(a.x()), static_cast<int>(a.y()), static_cast<int>(b.x()), static_cast<int>(b.y()));
    return bA && bB;
}

void FramesMouse::imageToScreen(int nTile, QPointF& p) const
{
    double point[2] = {p.x(), p.y()};
    m_rView.imageToScreenOfTile(nTile, point);
    p = QPointF(point[0], point[1]);
}

// There are three outcomes. Without an ultrasound file or a tile p stays in view coordinates;
// without a region p becomes image pixels and the result is false; with a region p is also pulled
// to its nearest edge.
bool FramesMouse::screenToUSRegion(int nTile, QPointF& p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    const CTile* pTile = Tile(nTile);
    CDicomFile* pFile = pSeries != nullptr && pSeries->IsUSModality() ? pSeries->GetDicomFile() : nullptr;
    if (pFile == nullptr || pTile == nullptr)
        return false;
    double x = p.x(), y = p.y();
    TileGeometry::ScreenToImageNoTransform(*pTile, x, y, false, 1.0);
    p = QPointF(x, y);
    CUSRegion* pRegion = pFile->GetUSRegion();
    CRect rc;
    if (pRegion == nullptr || !pRegion->GetUSRegionRect(rc))
        return false;
    // Has to be decided before the clamp, after which every point would count as inside. For a
    // region from 100 to 300, x = 320 returns false and p becomes 300.
    const bool bInside = rc.left <= x && x <= rc.right && rc.top <= y && y <= rc.bottom;
    // std::clamp needs ordered bounds, so the region rectangle must have left <= right and top <=
    // bottom.
    p = QPointF(std::clamp<double>(x, rc.left, rc.right), std::clamp<double>(y, rc.top, rc.bottom));
    return bInside;
}

bool FramesMouse::setPointInsideImage(int nTile, QPointF c, QPointF& p) const
{
    CDicomFrame* pFrame = FrameOfTile(nTile);
    MCImage* pImage = pFrame != nullptr ? pFrame->GetImage() : nullptr;
    if (pImage == nullptr)
        return false;
    double x = p.x(), y = p.y();
    // The limits are pixel indices: an image 512 wide allows 0 to 511.
    TileGeometry::SetPointInside(c.x(), c.y(), x, y, 0, 0, static_cast<double>(pImage->GetWidth()) - 1,
                                 static_cast<double>(pImage->GetHeight()) - 1, false);
    // Cuts to whole pixels after the limiting, so the result is a pixel position and not a
    // fraction between two.
    p = QPointF(std::trunc(x), std::trunc(y));
    return true;
}

// The counterpart of setPointInsideImage in view coordinates: the limits are the edges of the
// drawn image, and p keeps its fraction. Without a tile p is left alone.
void FramesMouse::setPointInsideDestinationRect(int nTile, QPointF c, QPointF& p) const
{
    const CTile* pTile = Tile(nTile);
    if (pTile == nullptr)
        return;
    const CRect& d = pTile->GetDestRect();
    double x = p.x(), y = p.y();
    TileGeometry::SetPointInside(c.x(), c.y(), x, y, d.left, d.top, d.right, d.bottom, true);
    p = QPointF(x, y);
}

// Returns the number of the tile under the point counted from 1, so that 0 can mean no hit. nTile
// only selects the series; the tile found may be a different one.
int FramesMouse::cursorInsideImage(int nTile, QPointF p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    if (pSeries == nullptr || m_rView.getTilesCount() == 0)
        return 0;
    const int k = TileGeometry::TileOfDestPoint(m_rView.layout(), p.x(), p.y());
    if (k == 0)
        return 0;
    // A tile past the series' last frame shows nothing to hit.
    const int nFrame = m_rView.getFrameOfTile(static_cast<unsigned int>(k - 1));
    return nFrame >= 0 && nFrame < static_cast<int>(pSeries->GetFrameCount()) ? k : 0;
}

// p is a copy, so the conversion does not reach the caller. The region is looked up before the
// point is converted, and its edges count as inside.
bool FramesMouse::cursorInsideUSRegion(int nTile, QPointF p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    CDicomFile* pFile = pSeries != nullptr && pSeries->IsUSModality() ? pSeries->GetDicomFile() : nullptr;
    CUSRegion* pRegion = pFile != nullptr ? pFile->GetUSRegion() : nullptr;
    CRect rc;
    if (pRegion == nullptr || !pRegion->GetUSRegionRect(rc) || !screenToImage(nTile, p, true))
        return false;
    return rc.left <= p.x() && p.x() <= rc.right && rc.top <= p.y() && p.y() <= rc.bottom;
}

bool FramesMouse::ImagePoint(int nTile, QPointF p, CPoint& q) const
{
    if (!screenToImage(nTile, p, true))
        return false;
    // Rounds to the nearest pixel: 10.4 becomes 10 and 10.5 becomes 11. q is written only on
    // success.
    q = CPoint(static_cast<int>(std::trunc(p.x() + 0.5)), static_cast<int>(std::trunc(p.y() + 0.5)));
    return true;
}

int FramesMouse::AnnotationTypeAt(int nTile, QPointF p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    if (pSeries == nullptr)
        return 0;
    // The result of the conversion is not consulted, so whatever p then holds is rounded as in
    // ImagePoint and handed to the series.
    screenToImage(nTile, p, true);
    return pSeries->IsInsideAnnotation(
        CPoint(static_cast<int>(std::trunc(p.x() + 0.5)), static_cast<int>(std::trunc(p.y() + 0.5))));
}

namespace
{
// An end point of an annotation of the type within 3 pixels of q; arrows and distances store
// their points relative to the offsets.
bool NearAnnotationPoint(CDicomFrame* pFrame, _MANNOTATION::TYPE type, const CPoint& q)
{
    // Angle points are stored as absolute image pixels. For the other types a point (5, 5) with
    // offsets (100, 40) is tested at (105, 45).
    const bool bOffsets = type != _MANNOTATION::ANGLE;
    // The frame is tested in the loop condition, so a null frame simply finds nothing.
    for (unsigned long i = 0; pFrame != nullptr && i < pFrame->GetAnnotationCount(); ++i)
    {
        const CAnnotation* a = pFrame->GetAnnotation(i);
        if (a == nullptr || a->GetType() != type)
            continue;
        for (int k = 0; k < a->GetPointCount(); ++k)
        {
            const CPoint pt = a->GetPoint(k);
            if (Near(bOffsets ? CPoint(pt.x + a->GetOffsetX(), pt.y + a->GetOffsetY()) : pt, q.x, q.y))
                return true;
        }
    }
    return false;
}
} // namespace

bool FramesMouse::cursorInArrowPoint(int nTile, QPointF p) const
{
    CPoint q;
    // ImagePoint must stand first, because it fills q for the test on its right. The annotations
    // searched are those of the series' active frame.
    return ImagePoint(nTile, p, q) && NearAnnotationPoint(ActiveFrame(SeriesOf(nTile)), _MANNOTATION::ARROW, q);
}

bool FramesMouse::cursorInDistancePoint(int nTile, QPointF p) const
{
    CPoint q;
    return ImagePoint(nTile, p, q) && NearAnnotationPoint(ActiveFrame(SeriesOf(nTile)), _MANNOTATION::DISTANCE, q);
}

bool FramesMouse::cursorInAnglePoint(int nTile, QPointF p) const
{
    CPoint q;
    return ImagePoint(nTile, p, q) && NearAnnotationPoint(ActiveFrame(SeriesOf(nTile)), _MANNOTATION::ANGLE, q);
}

bool FramesMouse::cursorInCobbAnglePoint(int nTile, QPointF p) const
{
    CDicomFrame* pFrame = ActiveFrame(SeriesOf(nTile));
    CPoint q;
    if (pFrame == nullptr || !ImagePoint(nTile, p, q))
        return false;
    // Only the line ends are tested here; the label has its own test in cursorInCobbAngleText.
    for (unsigned long i = 0; i < pFrame->GetCobbAngleCount(); ++i)
        if (const CCobbAngle* pAngle = pFrame->GetCobbAngle(static_cast<long long>(i));
            pAngle && NearLineEnd(*pAngle, q))
            return true;
    return false;
}

bool FramesMouse::cursorInPolylinePoint(int nTile, QPointF p) const
{
    CDicomFrame* pFrame = ActiveFrame(SeriesOf(nTile));
    CPoint q;
    if (pFrame == nullptr || !ImagePoint(nTile, p, q))
        return false;
    for (unsigned long i = 0; i < pFrame->GetPolylineCount(); ++i)
        if (const CPolyline* pLine = pFrame->GetPolyline(static_cast<long long>(i)); pLine && NearLineEnd(*pLine, q))
            return true;
    return false;
}

// The label's offset is its top left corner in image pixels, so p is converted before the
// comparison. The box is as large as the current text measures, and an angle with a longer label
// is hit over a wider range.
bool FramesMouse::cursorInCobbAngleText(int nTile, QPointF p) const
{
    CDicomFrame* pFrame = ActiveFrame(SeriesOf(nTile));
    if (pFrame == nullptr || !screenToImage(nTile, p, true))
        return false;
    for (unsigned long i = 0; i < pFrame->GetCobbAngleCount(); ++i)
    {
        const CCobbAngle* pAngle = pFrame->GetCobbAngle(static_cast<long long>(i));
        if (pAngle == nullptr)
            continue;
        const QSizeF size = getCobbAngleTextSizeOfTile(nTile, CobbLabel(*pAngle));
        if (pAngle->GetOffsetX() <= p.x() && p.x() <= pAngle->GetOffsetX() + size.width() &&
            pAngle->GetOffsetY() <= p.y() && p.y() <= pAngle->GetOffsetY() + size.height())
            return true;
    }
    return false;
}

// Works in view coordinates, the other way round from the Cobb angle label: p stays as it is and
// the label's corner is brought to the screen, where the measured text size is added.
bool FramesMouse::cursorInsidePolylineText(int nTile, QPointF p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    CDicomFrame* pFrame = ActiveFrame(pSeries);
    for (unsigned long i = 0; pFrame != nullptr && i < pFrame->GetPolylineCount(); ++i)
    {
        CPolyline* pLine = pFrame->GetPolyline(static_cast<long long>(i));
        if (pLine == nullptr)
            continue;
        const QSizeF size = getPolylineTextSizeOfTile(nTile, PolylineText(pSeries, pLine));
        QPointF at(pLine->GetOffsetX(), pLine->GetOffsetY());
        imageToScreen(nTile, at);
        if (at.x() <= p.x() && p.x() <= at.x() + size.width() && at.y() <= p.y() && p.y() <= at.y() + size.height())
            return true;
    }
    return false;
}

int FramesMouse::cursorInsideCrop(int nTile, QPointF p) const
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    CPoint q;
    // The order matters: the series is tested before it is used, and q is filled last, just before
    // the handle is looked up.
    if (pSeries == nullptr || cursorInsideImage(nTile, p) == 0 || !pSeries->GetCropEnabled() ||
        !ImagePoint(nTile, p, q))
        return 0;
    return TileGeometry::CropHandle(q.x, q.y, pSeries->GetCropRectangle());
}

// A hit also makes the region the view's active one, so this is more than a query; a miss leaves
// the previous active region in place. bInside is handed on to the handle test.
int FramesMouse::RoiHandleAt(int nTile, QPointF p, bool bInside)
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    CPoint q;
    if (pSeries == nullptr || cursorInsideImage(nTile, p) == 0 || !ImagePoint(nTile, p, q))
        return 0;
    // Searches the regions of all frames, not only the one shown. The first hit wins, so a lower
    // frame and then a lower index take precedence where regions overlap.
    for (unsigned long f = 0; f < pSeries->GetFrameCount(); ++f)
        for (unsigned long i = 0; i < pSeries->GetRoiCount(f); ++i)
        {
            CRoi* pRoi = pSeries->GetRoi(f, i);
            const int nCode = pRoi != nullptr ? TileGeometry::RoiHandle(q.x, q.y, pRoi->GetROIRect(), bInside) : 0;
            if (nCode != 0)
            {
                m_rView.pActiveRoi = pRoi;
                return nCode;
            }
        }
    return 0;
}

// Sets the active region on a hit, as RoiHandleAt does, but compares the unrounded image point
// with the label's rectangle.
bool FramesMouse::cursorInsideROIText(int nTile, QPointF p)
{
    CDicomSeries* pSeries = SeriesOf(nTile);
    if (pSeries == nullptr || cursorInsideImage(nTile, p) == 0 || !screenToImage(nTile, p, true))
        return false;
    for (unsigned long f = 0; f < pSeries->GetFrameCount(); ++f)
        for (unsigned long i = 0; i < pSeries->GetRoiCount(f); ++i)
        {
            CRoi* pRoi = pSeries->GetRoi(f, i);
            // A label not drawn yet has no rectangle to hit.
            const CRect rc = pRoi != nullptr ? pRoi->GetTextRect() : CRect();
            if (rc.Width() > 0 && rc.left <= p.x() && p.x() <= rc.right && rc.top <= p.y() && p.y() <= rc.bottom)
            {
                m_rView.pActiveRoi = pRoi;
                return true;
            }
        }
    return false;
}

// Returns the index within the active frame, or -1. Each angle is tested at its line ends and then
// at its label before the next one is looked at, so an earlier angle's label wins over a later
// angle's line end.
long long FramesMouse::getCobbAngleOfTile(int nTile, QPointF p) const
{
    CDicomFrame* pFrame = ActiveFrame(SeriesOf(nTile));
    if (pFrame == nullptr || !screenToImage(nTile, p, true))
        return -1;
    // Cut, not rounded as in ImagePoint: 10.7 becomes 10 here and 11 there. The label test below
    // keeps the fraction.
    const CPoint q(static_cast<int>(p.x()), static_cast<int>(p.y()));
    for (unsigned long i = 0; i < pFrame->GetCobbAngleCount(); ++i)
    {
        const CCobbAngle* pAngle = pFrame->GetCobbAngle(static_cast<long long>(i));
        if (pAngle == nullptr)
            continue;
        if (NearLineEnd(*pAngle, q))
            return static_cast<long long>(i);
        const QSizeF size = getCobbAngleTextSizeOfTile(nTile, CobbLabel(*pAngle));
        if (pAngle->GetOffsetX() <= p.x() && p.x() <= pAngle->GetOffsetX() + size.width() &&
            pAngle->GetOffsetY() <= p.y() && p.y() <= pAngle->GetOffsetY() + size.height())
            return static_cast<long long>(i);
    }
    return -1;
}

CCobbAngle* FramesMouse::getActiveCobbAngleOfTile(int nTile) const
{
    // Takes the position from the view's ptGlobal instead of a parameter, so that must be up to
    // date before the call. The index is valid for the active frame only, which is why the same
    // frame is fetched below.
    const long long k = getCobbAngleOfTile(nTile, m_rView.ptGlobal);
    CDicomFrame* pFrame = ActiveFrame(SeriesOf(nTile));
    return k >= 0 && pFrame != nullptr ? pFrame->GetCobbAngle(k) : nullptr;
}

namespace
{
// The font size follows the image's column count, is scaled and rounded to whole pixels, and only
// then passes through ReadableLabelPixels. A base size of 12 at scale 0.55 gives 6.6, rounded to
// 7. Without a tile or a positive size the text measures 0 by 0, and a label box shrinks to its
// corner.
QSizeF MeasureText(const CTile* pTile, const QString& text, double dScale)
{
    if (pTile == nullptr)
        return QSizeF(0, 0);
    const std::string family = GetMeasurementFontName();
    const double size = OverlayPaint::ReadableLabelPixels(
        std::trunc(GetMeasurementFontSize(static_cast<int>(pTile->GetImageColumns())) * dScale + 0.5), true);
    if (size <= 0)
        return QSizeF(0, 0);
    return QSizeF(PlatformFont::TextWidth(family, size, text.toStdString()), PlatformFont::LineHeight(family, size));
}
} // namespace

QSizeF FramesMouse::getMeasurementTextSizeOfTile(int nTile, const QString& text) const
{
    // The fixed scale of 1.0 makes this size independent of the tile's zoom.
    return MeasureText(Tile(nTile), text, 1.0);
}

QSizeF FramesMouse::getCobbAngleTextSizeOfTile(int nTile, const QString& text) const
{
    const CTile* pTile = Tile(nTile);
    // Here the text grows and shrinks with the tile, by the smaller of its two scales.
    return MeasureText(pTile, text, pTile != nullptr ? pTile->GetScale() : 1.0);
}

QSizeF FramesMouse::getPolylineTextSizeOfTile(int nTile, const QString& text) const
{
    // Polyline and Cobb angle labels share one size rule, so a change there moves the hit boxes of
    // both.
    return getCobbAngleTextSizeOfTile(nTile, text);
}
