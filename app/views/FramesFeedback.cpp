// The least the tools draw of what is being drawn: rubber bands, open outlines and the shape
// under construction. Finished annotations and regions are the overlays' to draw.

#include "FramesMouse.h"

#include "NSViewFrames.h"

#include "series/CDicomSeries.h"

#include <QPainter>
#include <QPolygonF>

namespace
{
QRectF ToRect(const CRect& rc)
{
    return QRectF(rc.left, rc.top, rc.right - rc.left, rc.bottom - rc.top);
}
} // namespace

void FramesMouse::drawToolFeedback(QPainter& painter) const
{
    const NSViewFrames& v = m_rView;
    const int nTile = v.getActiveTile();
    painter.save();
    painter.setPen(QPen(Qt::yellow, 1));
    painter.setBrush(Qt::NoBrush);
    if (v.bSelCircle || v.bSelEllipse || v.bROITool)
        painter.drawEllipse(ToRect(v.rcSel));
    if (v.bRectROITool)
        painter.drawRect(ToRect(v.rcSel));
    if (v.bCreateCrop)
        if (CDicomSeries* pSeries = SeriesOf(nTile))
            painter.drawRect(ToRect(pSeries->GetCropRectangle()));
    if ((v.bSelPolygon || v.bSelFreeHand) && v.clRegion.m_nPointsNum > 0)
    {
        QPolygonF outline;
        for (int i = 0; i < v.clRegion.m_nPointsNum; ++i)
            outline << QPointF(v.clRegion.m_lpPoint[i].x, v.clRegion.m_lpPoint[i].y);
        if (v.bSelPolygon)
            outline << v.ptGlobal;
        painter.drawPolyline(outline);
    }
    // Shapes under construction are held in image pixels.
    auto screen = [&](CPoint p)
    {
        QPointF q(p.x, p.y);
        imageToScreen(nTile, q);
        return q;
    };
    if ((v.bArrow || v.bMeasureDistance || v.bMeasureAngle) && v.pAnnotation != nullptr)
    {
        const CAnnotation& a = *v.pAnnotation;
        const bool bOffsets = a.GetType() != _MANNOTATION::ANGLE;
        QPolygonF line;
        for (int i = 0; i < a.GetPointCount(); ++i)
        {
            const int k = a.GetType() == _MANNOTATION::ANGLE ? (i == 0 ? 1 : i == 1 ? 0 : 2) : i;
            const CPoint p = a.GetPoint(k);
            line << screen(bOffsets ? CPoint(p.x + a.GetOffsetX(), p.y + a.GetOffsetY()) : p);
        }
        painter.drawPolyline(line);
    }
    auto drawLines = [&](const auto& shape)
    {
        for (unsigned long i = 0; i < shape.GetLineCount(); ++i)
            if (const CLine* pLine = shape.GetLine(i))
                painter.drawLine(screen(pLine->GetFirstPoint()), screen(pLine->GetLastPoint()));
    };
    if (v.bPolyline)
        drawLines(v.clPolyline);
    if (v.bMeasureCobbAngle)
        drawLines(v.clCobbAngle);
    painter.restore();
}
