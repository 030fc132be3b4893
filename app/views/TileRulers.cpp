// The view rulers beside every tile and the measurement grid over its image. Both count from
// the view position of the image's first column and row, in the series' measurement unit:
// a tick every step of the unit, a long tick with its label every ten, a middle tick at five.

#include "NSViewFrames.h"

#include "shell/AppDelegate.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"

#include <QFontMetricsF>
#include <QPainter>

#include <cmath>
#include <functional>

namespace
{
const QColor kBand = QColor::fromRgbF(0.75, 0.75, 0.75);
const QColor kGridTen = QColor::fromRgbF(0.65, 0.75, 0.75);
const QColor kGridHalf = QColor::fromRgbF(0.55, 0.65, 0.65);

bool ShowsHorizontal()
{
    AppDelegate* pDelegate = AppDelegate::shared();
    return pDelegate != nullptr && pDelegate->getShowHorizontalRuler();
}

bool ShowsVertical()
{
    AppDelegate* pDelegate = AppDelegate::shared();
    return pDelegate != nullptr && pDelegate->getShowVerticalRuler();
}

// One axis of a ruler or grid: the view length of one tick step, and the unit a step counts.
struct Steps
{
    double distance = 0.0;
    int step = 5;
};

// k is the view length of one spacing unit; a step of 10·n units keeps the ticks a readable
// distance apart, n being the number of units one view pixel spans, rounded.
Steps StepsOf(double s, double p)
{
    Steps steps;
    if (p <= 0.0 || s <= 0.0)
        return steps;
    const double k = s / p;
    const int n = static_cast<int>(1.0 / k + 0.5);
    steps.step = n != 0 ? 10 * n : 5;
    steps.distance = steps.step * k;
    return steps;
}

enum class Tick
{
    Long,
    Middle,
    Short
};

// The tick at counter c and the counter of the next tick.
Tick NextTick(int& c)
{
    if (c == 0 || c == 10)
    {
        c = 1;
        return Tick::Long;
    }
    if (c == 5)
    {
        c = 6;
        return Tick::Middle;
    }
    ++c;
    return Tick::Short;
}

// Walks a run of ticks from the origin in one direction while the view pixel holding the
// position passes the test, telling each pixel, its tick and how many long ticks came before it.
void Run(double origin, double delta, const std::function<bool(int)>& goesOn,
         const std::function<void(int, Tick, int)>& tick)
{
    if (delta == 0.0)
        return;
    int c = 0, nLong = 0;
    for (double position = origin;; position += delta)
    {
        const int at = static_cast<int>(std::floor(position));
        if (!goesOn(at))
            return;
        const Tick kind = NextTick(c);
        tick(at, kind, nLong);
        if (kind == Tick::Long)
            ++nLong;
    }
}

void Line(QPainter& painter, const QColor& colour, int x1, int y1, int x2, int y2)
{
    painter.setPen(QPen(colour, 1.0));
    painter.drawLine(x1, y1, x2, y2);
}
} // namespace

QFont NSViewFrames::rulerFont()
{
    QFont font(QString::fromStdString(GetAnnotationFontName()));
    font.setPointSize(9);
    return font;
}

CRect NSViewFrames::getHorizontalRulerRect(const CRect& rcTile) const
{
    if (!ShowsHorizontal())
        return CRect(0, 0, 0, 0);
    unsigned int nDx = 0, nDy = 0;
    clViewMode.GetRulerSize(nDx, nDy);
    const int t = static_cast<int>(nDy);
    return CRect(ShowsVertical() ? rcTile.left + t : rcTile.left, rcTile.top, rcTile.right, rcTile.top + t);
}

CRect NSViewFrames::getVerticalRulerRect(const CRect& rcTile) const
{
    if (!ShowsVertical())
        return CRect(0, 0, 0, 0);
    unsigned int nDx = 0, nDy = 0;
    clViewMode.GetRulerSize(nDx, nDy);
    const int t = static_cast<int>(nDy);
    return CRect(rcTile.left, ShowsHorizontal() ? rcTile.top + t : rcTile.top, rcTile.left + t, rcTile.bottom);
}

namespace
{
// Spacing of the tile's series along columns and rows: pixels unless the unit is millimetres
// or centimetres, with the file's pixel aspect ratio taken into the longer side.
void RulerSpacing(CDicomSeries* pSeries, double dRatio, double& sx, double& sy, int& nUnit)
{
    sx = sy = 1.0;
    nUnit = pSeries != nullptr ? static_cast<int>(pSeries->GetUnit()) : 2;
    if (pSeries == nullptr || (nUnit != 1 && nUnit != 2))
        return;
    const int nActive = pSeries->GetActiveFrame();
    if (nActive < 0 || !pSeries->GetPixelSpacing(static_cast<unsigned long>(nActive), sx, sy) || sx <= 0 || sy <= 0)
        sx = sy = 1.0;
    if (dRatio != 0.0)
    {
        if (dRatio > 1.0)
            sy *= dRatio;
        else
            sx *= dRatio;
    }
}
} // namespace

void NSViewFrames::drawRulersOnTile(QPainter& painter, unsigned int nTile)
{
    const CTile* pTile = getTile(nTile);
    if (pTile == nullptr || (!ShowsHorizontal() && !ShowsVertical()))
        return;
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    bool bHasFile = false;
    const double dRatio = PixelRatioOfTile(nTile, bHasFile);
    double sx, sy;
    int nUnit;
    RulerSpacing(pSeries, bHasFile ? dRatio : 0.0, sx, sy, nUnit);
    const double s = pTile->GetScale();
    const CRect T = pTile->GetTileRect();
    const CRect H = getHorizontalRulerRect(T), V = getVerticalRulerRect(T);
    const bool bH = ShowsHorizontal(), bV = ShowsVertical();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    if (bH)
        painter.fillRect(QRect(T.left, T.top, H.right - T.left, H.bottom - T.top), kBand);
    if (bV)
        painter.fillRect(QRect(T.left, T.top, V.right - T.left, V.bottom - T.top), kBand);
    const int q = nUnit == 2 ? 100 : 10;
    const QFont font = rulerFont();
    const QFontMetricsF metrics(font);
    painter.setFont(font);
    const auto label = [&](int nLong, int step) { return QString::asprintf("%d", nLong * 100 * step / q); };

    if (bV)
    {
        const Steps steps = StepsOf(s, sy);
        painter.save();
        painter.setClipRect(QRect(V.left, V.top, V.Width(), V.Height()));
        const double y0 = pTile->GetImageOriginY();
        const int L = bH ? H.bottom : 0;
        const int w = V.Width();
        const auto tick = [&](const QColor& colour, int Y, Tick kind)
        {
            const int x1 = kind == Tick::Long     ? V.left + 2
                           : kind == Tick::Middle ? V.right - w / 2 - 1
                                                  : V.right - w / 4 - 1;
            Line(painter, colour, x1, Y, V.right - 1, Y);
        };
        // Before the first row the ticks are red and carry no labels.
        if (y0 > L)
            Run(
                y0, -steps.distance, [&](int Y) { return Y > L; },
                [&](int Y, Tick kind, int) { tick(Qt::red, Y, kind); });
        if (y0 <= V.bottom)
            Run(
                y0, steps.distance, [&](int Y) { return Y <= V.bottom; },
                [&](int Y, Tick kind, int nLong)
                {
                    tick(Qt::black, Y, kind);
                    if (kind != Tick::Long)
                        return;
                    // The label reads upwards, just below its tick.
                    const QString text = label(nLong, steps.step);
                    const double lw = metrics.horizontalAdvance(text), lh = metrics.height();
                    const double theta = -90.0 * 3.14159 / 180.0;
                    const int dx = static_cast<int>(lh / 2 * std::sin(theta) + 0.5);
                    const int dy = static_cast<int>(lh / 2 * std::cos(theta) + 0.5);
                    painter.save();
                    painter.translate(T.left - 4 - dx, Y + lw + 2 - dy);
                    painter.rotate(-90.0);
                    painter.setPen(Qt::black);
                    painter.drawText(QPointF(0, metrics.ascent()), text);
                    painter.restore();
                });
        painter.restore();
    }
    if (bH)
    {
        const Steps steps = StepsOf(s, sx);
        painter.save();
        painter.setClipRect(QRect(H.left, H.top, H.Width(), H.Height()));
        const double x0 = pTile->GetImageOriginX();
        const int L = bV ? V.right : 0;
        const int h = H.Height();
        const auto tick = [&](const QColor& colour, int X, Tick kind, int nLong, bool bLabel)
        {
            const int y1 = kind == Tick::Long     ? H.top + 2
                           : kind == Tick::Middle ? H.bottom - h / 2 - 1
                                                  : H.bottom - h / 4 - 1;
            Line(painter, colour, X, y1, X, H.bottom - 1);
            if (kind == Tick::Long && bLabel)
            {
                painter.setPen(colour);
                painter.drawText(QPointF(X + 2, H.top + metrics.ascent()), label(nLong, steps.step));
            }
        };
        if (x0 > L)
            Run(
                x0, -steps.distance, [&](int X) { return X > L; },
                [&](int X, Tick kind, int nLong) { tick(Qt::red, X, kind, nLong, nLong > 0); });
        if (x0 <= H.right)
            Run(
                x0, steps.distance, [&](int X) { return X <= H.right; },
                [&](int X, Tick kind, int nLong) { tick(Qt::black, X, kind, nLong, true); });
        painter.restore();
    }
    painter.restore();
}

void NSViewFrames::drawGridOfTile(QPainter& painter, unsigned int nTile)
{
    const CTile* pTile = getTile(nTile);
    CDicomSeries* pSeries = getDicomSeriesOfTile(nTile);
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pTile == nullptr || pSeries == nullptr || pDelegate == nullptr || !pDelegate->getShowGrid())
        return;
    bool bHasFile = false;
    const double dRatio = PixelRatioOfTile(nTile, bHasFile);
    double sx, sy;
    int nUnit;
    RulerSpacing(pSeries, bHasFile ? dRatio : 0.0, sx, sy, nUnit);
    const double s = pTile->GetScale();
    const CRect A = pTile->GetImageAreaRect();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, false);
    const auto colourOf = [](Tick kind, QColor& colour)
    {
        if (kind == Tick::Long)
            colour = kGridTen;
        else if (kind == Tick::Middle)
            colour = kGridHalf;
        return kind != Tick::Short;
    };
    const Steps rows = StepsOf(s, sy);
    const double y0 = pTile->GetImageOriginY();
    const auto horizontal = [&](int Y, Tick kind, int)
    {
        QColor colour;
        if (colourOf(kind, colour))
            Line(painter, colour, A.left, Y, A.right, Y);
    };
    Run(
        y0, rows.distance, [&](int Y) { return Y <= A.bottom; }, horizontal);
    Run(
        y0, -rows.distance, [&](int Y) { return Y > 0; }, horizontal);
    const Steps columns = StepsOf(s, sx);
    const double x0 = pTile->GetImageOriginX();
    const auto vertical = [&](int X, Tick kind, int)
    {
        QColor colour;
        if (colourOf(kind, colour))
            Line(painter, colour, X, A.top, X, A.bottom);
    };
    Run(
        x0, columns.distance, [&](int X) { return X <= A.right; }, vertical);
    Run(
        x0, -columns.distance, [&](int X) { return X > 0; }, vertical);
    painter.restore();
}
