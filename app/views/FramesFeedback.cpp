// The line of an arrow or measurement and the segments of a polyline or Cobb angle while they
// are being drawn, over the active tile. Selections being drawn, finished annotations and
// regions are the overlays' to draw.

#include "FramesMouse.h"

#include "NSViewFrames.h"

#include <QPainter>
#include <QPolygonF>

void FramesMouse::drawToolFeedback(QPainter& painter) const
{
    const NSViewFrames& v = m_rView;
    const int nTile = v.getActiveTile();
    painter.save();
    painter.setPen(QPen(Qt::yellow, 1));
    painter.setBrush(Qt::NoBrush);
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
