// Texts, arrows, distances, angles, Cobb angles, polylines and ultrasound regions over a frame.

#include "FramesOverlays.h"
#include "OverlayPaint.h"

#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "series/CAnnotation.h"
#include "series/CCobbAngle.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/CPolyline.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"

#include <QPainterPath>
#include <QPolygonF>

#include <cmath>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

using namespace OverlayPaint;

namespace
{
// An annotation read from a file may carry no font record: the option's font stands in.
std::string FontOf(const CAnnotation& a, std::string (*fallback)())
{
    // The fallback is called only for a null or empty name, so the option is not read when the
    // annotation names a font.
    return a.GetFontName() != nullptr && a.GetFontName()[0] != '\0' ? std::string(a.GetFontName()) : fallback();
}

// Gates the hover colour: a hover pointer in the tool state counts only while one of these two
// tools is chosen.
bool MoveOrEraseTool()
{
    const int tool = NSTool::getTool();
    return tool == 23 || tool == 24;
}

// Image point to an integer point of the painter.
QPoint ViewPoint(const OverlayMapping& map, double x, double y)
{
    // The mapping writes the view coordinates back into the by-value parameters. The casts then
    // drop the fraction, so 10.9 becomes 10, where R would give 11.
    map.imageToView(x, y);
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

// Keeps the fraction that ViewPoint drops, for items whose position should not jump by whole
// pixels.
QPointF ViewPointF(const OverlayMapping& map, double x, double y)
{
    map.imageToView(x, y);
    return QPointF(x, y);
}

// The format must hold one floating-point conversion, followed by a %s exactly when a unit is
// passed. snprintf cuts a longer result to the 95 characters that fit.
std::string Format(const char* format, double value, const char* unit = nullptr)
{
    char text[96];
    if (unit != nullptr)
        std::snprintf(text, sizeof(text), format, value, unit);
    else
        std::snprintf(text, sizeof(text), format, value);
    return text;
}

// The item being created (on the active tile only) and the frame's stored annotations of one
// type, each with its colour: the hover colour for the stored item under the move or erase tool.
template <typename Draw> void ForEachAnnotation(const FrameOverlay& o, _MANNOTATION::TYPE type, Draw draw)
{
    // The callbacks use o.pSeries and o.nFrame without a check of their own and rely on this
    // return.
    if (o.pSeries == nullptr || o.nFrame < 0)
        return;
    const auto f = static_cast<unsigned long>(o.nFrame);
    const bool bCreating = !o.bBurnIn && o.bActiveTile && o.tool.pAnnotation != nullptr;
    // Index -1 stands for the item being created, so it is drawn before the stored ones and they
    // lie on top of it. The count is cast to a signed type because a comparison with an unsigned
    // one would turn -1 into a huge number and end the loop at once.
    for (long i = bCreating ? -1 : 0; i < static_cast<long>(o.pSeries->GetAnnotationCount(f)); ++i)
    {
        CAnnotation* a = i < 0 ? o.tool.pAnnotation : o.pSeries->GetAnnotation(f, static_cast<int>(i));
        // The type test covers the item being created as well, so a half-made arrow does not turn
        // up among the distances.
        if (a == nullptr || a->GetType() != type)
            continue;
        const bool bHover = i >= 0 && !o.bBurnIn && MoveOrEraseTool() && a == o.tool.pHoverAnnotation;
        // The last argument tells the callback that it has the item being created, which
        // drawAngles needs to hold back an unfinished label.
        draw(*a, bHover ? kHoverColor : FromRGBWord(a->GetColor().ToUInt()), i < 0);
    }
}

// Draws a text rotated about its top-left corner so that its baseline runs at theta degrees.
void DrawRotated(QPainter& p, const QFont& font, QPoint origin, double theta, const QString& text, const QColor& c)
{
    // Translating first makes the origin the pivot of the rotation. QPainter turns clockwise for
    // positive angles while theta runs counter-clockwise, hence the minus sign. Save and restore
    // keep the transform from reaching the next item.
    p.save();
    p.translate(origin);
    p.rotate(-theta);
    OverlayPaint::DrawText(p, font, 0, 0, text, c);
    p.restore();
}

struct Labels
{
    std::vector<std::string> texts; // none, one or two
};

// The label texts of a distance between image ends p0 and p1.
Labels DistanceLabels(const FrameOverlay& o, const CAnnotation& a, CPoint p0, CPoint p1)
{
    // The number of texts steers the drawing: none leaves a bare line, one sits in or below the
    // line, two go on either side of it.
    Labels out;
    const double dx = p1.x - p0.x, dy = p1.y - p0.y;
    const auto f = static_cast<unsigned long>(o.nFrame);
    int unit = o.pSeries->GetUnit();
    double sx = 1, sy = 1;
    const bool bUS = o.pSeries->IsUSModality();
    // Without a known spacing the factors return to 1 and the unit becomes pixels, so a failed
    // lookup cannot leave a millimetre label on a pixel length.
    if (!bUS)
    {
        // The ends are points of the image as held, on screen and in the export alike.
        if (!o.pSeries->GetHeldPixelSpacing(f, sx, sy))
        {
            sx = sy = 1;
            unit = MC_UNIT_PIXELS;
        }
    }
    if (bUS && unit == MC_UNIT_USREGION)
    {
        CDicomFile* file = o.pSeries->GetDicomFile();
        if (file == nullptr)
            return out;
        // Region numbers in an annotation start at 1, and 0 means that it has none. Without a
        // region the label falls back to the pixel length, here with two decimals.
        CUSRegion* region = a.GetUSRegion() > 0 ? file->GetUSRegion(a.GetUSRegion() - 1) : nullptr;
        if (region == nullptr)
        {
            out.texts.push_back(Format(" %.2fpx ", std::sqrt(dx * dx + dy * dy)));
            return out;
        }
        // A delta of 0 is replaced by 1, since it would otherwise flatten that axis and the length
        // would lose its share.
        const double ddx = region->m_dPhysicalDeltaX != 0 ? region->m_dPhysicalDeltaX : 1;
        const double ddy = region->m_dPhysicalDeltaY != 0 ? region->m_dPhysicalDeltaY : 1;
        // The bound keeps a code read from the file inside the unit table; a higher code gives a
        // number without a unit.
        auto name = [](unsigned code) { return code < 13 ? CUSRegion::Units[code] : ""; };
        // With one unit on both axes the deltas combine into a single length: dx 30 and dy 40 at
        // 0.1 per pixel are 3 and 4, so 5.0000. Different units cannot be combined, so each axis
        // gets its own text.
        if (region->GetUnitsX() == region->GetUnitsY())
            out.texts.push_back(Format(" %.4f%s ", std::hypot(dx * ddx, dy * ddy), name(region->GetUnitsX())));
        else
        {
            // An axis without extent gets no text, so a level or upright line ends up with one
            // label, and two ends on the same point with none.
            if (dx != 0)
                out.texts.push_back(Format(" %.4f%s ", std::fabs(dx * ddx), name(region->GetUnitsX())));
            if (dy != 0)
                out.texts.push_back(Format(" %.4f%s ", std::fabs(dy * ddy), name(region->GetUnitsY())));
        }
        return out;
    }
    // The spacing is applied to each axis before the lengths are combined, because pixels need not
    // be square. With dx 30, dy 40 and a spacing of 0.5 the legs are 15 and 20, which gives
    // 25.00mm or 2.50cm.
    if (unit == MC_UNIT_MILLIMETERS)
        out.texts.push_back(Format(" %.2fmm ", std::hypot(dx * sx, dy * sy)));
    else if (unit == MC_UNIT_CENTIMETERS)
        out.texts.push_back(Format(" %.2fcm ", std::hypot(dx * sx, dy * sy) / 10));
    else
    {
        char text[48];
        std::snprintf(text, sizeof(text), " %dpx ", R(std::hypot(dx, dy)));
        out.texts.push_back(text);
    }
    return out;
}

void DrawDistance(const FrameOverlay& o, const CAnnotation& a, const QColor& color)
{
    QPainter& p = o.painter;
    CPoint p0 = a.GetPoint(0), p1 = a.GetPoint(1);
    // A label along the line always reads from left to right.
    if (std::fabs(CAnnotation::CalculateAngle(p0, p1)) > 90)
        std::swap(p0, p1);
    // Taken again after the possible swap, so that it lies within 90 degrees of the horizontal.
    // The offsets added next move both ends alike and leave the angle as it is.
    const double theta = CAnnotation::CalculateAngle(p0, p1);
    p0.x += a.GetOffsetX(), p0.y += a.GetOffsetY();
    p1.x += a.GetOffsetX(), p1.y += a.GetOffsetY();
    const QPoint S0 = ViewPoint(o.map, p0.x, p0.y), S1 = ViewPoint(o.map, p1.x, p1.y);
    EndMarker(p, S0.x(), S0.y(), color);
    EndMarker(p, S1.x(), S1.y(), color);
    // This length is in view pixels and serves the label's placement. The length that the label
    // states comes from the image points instead.
    const double d = R(CAnnotation::CalculateDistance(S0.x(), S0.y(), S1.x(), S1.y()));

    const Labels labels = DistanceLabels(o, a, p0, p1);
    const double s = o.map.scale();
    // The scaled size is cut to a whole number before the minimum for reading on screen is
    // applied; a burn-in skips that minimum.
    const QFont font =
        Font(FontOf(a, GetMeasurementFontName),
             ReadableLabelPixels(std::trunc(s * GetMeasurementFontSize(o.map.imageWidth())), !o.bBurnIn));
    std::vector<QSizeF> sizes;
    for (const std::string& text : labels.texts)
        sizes.push_back(TextSize(font, QString::fromStdString(text)));
    // With two labels, w and H hold the largest width and height, which need not come from the
    // same text.
    double w = 0, H = 0;
    for (const QSizeF& size : sizes)
        w = std::max(w, size.width()), H = std::max(H, size.height());
    const double c = std::cos(theta * kRadians), sn = std::sin(theta * kRadians);
    // Goes g pixels from a point along the line. The y part is subtracted because view coordinates
    // grow downwards while theta counts upwards.
    auto along = [&](QPoint from, double g) { return QPoint(R(from.x() + g * c), R(from.y() - g * sn)); };
    // A step of k pixels at right angles to the line, towards its lower side: straight down at
    // theta 0, to the right at theta 90. The cosine is not negative after the swap above, so the
    // step does not point upwards.
    auto down = [&](double k) { return QPoint(R(k * sn), R(k * c)); };

    p.setRenderHint(QPainter::Antialiasing, true);
    SetStroke(p, color, kDefaultLineWidth);
    // The line is broken for a single label only if more than 4 pixels of it remain beside the
    // text; otherwise it is drawn whole and the label moves below it.
    const bool bGap = labels.texts.size() < 2 && d > w + 4;
    if (labels.texts.size() >= 2 || !bGap)
        p.drawLine(S0, S1);
    QPoint A, B;
    if (labels.texts.size() < 2)
    {
        // The part of the line left on each side of the text. With d 100 and w 40 it is 30, so the
        // strokes cover 0 to 30 and 70 to 100. Without a text w is 0 and the two strokes meet in
        // the middle.
        const double G = (d - w) / 2;
        if (d > w)
        {
            A = along(S0, std::trunc(G));
            B = QPoint(R(S1.x() - std::trunc(G) * c), R(S1.y() + std::trunc(G) * sn));
        }
        else
            A = B = along(S0, d);
        if (bGap)
        {
            p.drawLine(S0, A);
            p.drawLine(B, S1);
        }
    }
    if (labels.texts.empty())
        return;
    const QString first = QString::fromStdString(labels.texts[0]);
    if (labels.texts.size() == 1)
    {
        // Half the text height upwards puts the middle of the text on the line, since DrawRotated
        // places the top-left corner.
        if (bGap)
            DrawRotated(p, font, A - down(H / 2), theta, first, color);
        else
            DrawRotated(p, font, along(S0, (d - w) / 2) + down(o.bBurnIn ? H / 2 : H / 8), theta, first, color);
        return;
    }
    const QSizeF s1 = sizes[0], s2 = sizes[1];
    // Each text is centred by its own width. A text longer than the line gives a negative start,
    // so it sticks out evenly at both ends: d 30 and width 50 start at -10.
    const QPoint q1 = along(S0, (d - s1.width()) / 2), q2 = along(S0, (d - s2.width()) / 2);
    DrawRotated(p, font, q1 + down(o.bBurnIn ? 2 : s1.height() / 8), theta, first, color);
    // The second text goes above the line. Its top-left corner must therefore be lifted by a full
    // text height, while the first text needs just a small step down.
    DrawRotated(p, font, q2 - down(o.bBurnIn ? H + 2 : s2.height()), theta, QString::fromStdString(labels.texts[1]),
                color);
}

// A stroke from a to b with end markers, in view coordinates of the item's image points.
void DrawLineWithMarkers(const FrameOverlay& o, const CLine& line, const QColor& color)
{
    const QPoint a = ViewPoint(o.map, line.GetFirstPoint().x, line.GetFirstPoint().y);
    const QPoint b = ViewPoint(o.map, line.GetLastPoint().x, line.GetLastPoint().y);
    SetStroke(o.painter, color, kDefaultLineWidth);
    o.painter.drawLine(a, b);
    EndMarker(o.painter, a.x(), a.y(), color);
    EndMarker(o.painter, b.x(), b.y(), color);
}

QString Degrees(double angle)
{
    return QString::fromStdString(Format("%.2f", angle)) + QChar(0x00B0);
}

void DrawCobbAngle(const FrameOverlay& o, CCobbAngle& cobb, const QColor& color, bool bStored)
{
    QPainter& p = o.painter;
    // The lines are drawn before the angle is asked for, so an angle still being measured already
    // shows the lines it has.
    for (unsigned long i = 0; i < cobb.GetLineCount(); ++i)
        if (const CLine* line = cobb.GetLine(i))
            DrawLineWithMarkers(o, *line, color);
    double angle = 0;
    if (!cobb.GetAngle(angle))
        return;
    // Adding 0.5 before the cut rounds the size here: a scaled 11.6 gives 12, where the distance
    // and polyline labels take 11.
    const QFont font = Font(
        GetMeasurementFontName(),
        ReadableLabelPixels(std::trunc(o.map.scale() * GetMeasurementFontSize(o.map.imageWidth()) + 0.5), !o.bBurnIn));
    const QPoint label = ViewPoint(o.map, cobb.GetOffsetX(), cobb.GetOffsetY());
    const CLine* first = cobb.GetLine(0);
    const CLine* second = cobb.GetLine(1);
    // The helper arm and arc need both lines and belong to stored angles; an angle being measured
    // gets its text alone.
    if (!bStored || first == nullptr || second == nullptr)
    {
        OverlayPaint::DrawText(p, font, label.x(), label.y(), Degrees(angle), color);
        return;
    }
    CPoint A = first->GetFirstPoint(), B = first->GetLastPoint();
    // Beyond 90 degrees the supplement is shown, 120 as 60. Swapping the ends of the first line
    // moves the corner to its other end, so that the arc spans the same angle as the text.
    if (angle > 90)
    {
        angle = 180 - angle;
        std::swap(A, B);
    }
    const CPoint C = second->GetFirstPoint(), D = second->GetLastPoint();
    // The helper arm starts at A and runs parallel to the second line. It takes that line's full
    // extent below 80 image pixels and half of it from 80 on: an extent of 60 gives 60, one of 100
    // gives 50.
    const double L1 = std::hypot(D.x - C.x, D.y - C.y);
    double ex = A.x + (L1 >= 80 ? R((D.x - C.x) / 2.0) : D.x - C.x);
    double ey = A.y + (L1 >= 80 ? R((D.y - C.y) / 2.0) : D.y - C.y);
    o.map.pointInsideImage(A.x, A.y, ex, ey);
    const QPointF a = ViewPointF(o.map, A.x, A.y), b = ViewPointF(o.map, B.x, B.y), e = ViewPointF(o.map, ex, ey);

    // The solid black line goes first, so black shows through the gaps of the coloured dashes and
    // the arm can be told from the image under it.
    SetStroke(p, Qt::black, kDefaultLineWidth);
    p.drawLine(a, e);
    QPen dashed(color);
    dashed.setWidthF(1);
    dashed.setDashPattern({4, 4});
    p.setPen(dashed);
    p.drawLine(a, e);
    EndMarker(p, static_cast<int>(a.x()), static_cast<int>(a.y()), color);

    // The arc must fit both arms, so the shorter one decides, capped at 20 and less 4. Arms of 50
    // and 12 pixels give a radius of 8, and 16 is the largest possible.
    const double rho = std::trunc(std::min(std::min(std::hypot(e.x() - a.x(), e.y() - a.y()), 20.0) - 4,
                                           std::min(std::hypot(b.x() - a.x(), b.y() - a.y()), 20.0) - 4));
    const double ax = std::trunc(a.x()), ay = std::trunc(a.y());
    const double tB = Theta(ax, ay, std::trunc(b.x()), std::trunc(b.y()));
    const double tE = Theta(ax, ay, std::trunc(e.x()), std::trunc(e.y()));
    const QPoint onB(R(a.x() + rho * std::cos(tB * kRadians)), R(a.y() - rho * std::sin(tB * kRadians)));
    const QPoint onE(R(a.x() + rho * std::cos(tE * kRadians)), R(a.y() - rho * std::sin(tE * kRadians)));
    // Too small an arc, or one whose two ends fall on the same pixel, is left out. The shorter arm
    // has to reach 11 pixels for a radius of 7.
    if (rho > 6 && onB != onE)
    {
        // Brings the sweep into the range above -180 up to 180, so that the arc takes the short
        // way round. From 350 to 10 the difference is -340, which becomes 20.
        double span = tE - tB;
        while (span > 180)
            span -= 360;
        while (span <= -180)
            span += 360;
        SetStroke(p, color, 2);
        // Qt counts arc angles in sixteenths of a degree, positive counter-clockwise, which
        // matches the sense of Theta. A negative span sweeps clockwise from B to the arm.
        p.drawArc(QRectF(a.x() - rho, a.y() - rho, 2 * rho, 2 * rho), static_cast<int>(tB * 16),
                  static_cast<int>(span * 16));
    }
    OverlayPaint::DrawText(p, font, label.x(), label.y(), Degrees(angle), color);
}

void DrawPolyline(const FrameOverlay& o, CPolyline& polyline, const QColor& color)
{
    // The end markers go to the first point of the first line and the last point of the last line,
    // so a polyline of a single line gets both and inner corners stay plain.
    const unsigned long n = polyline.GetLineCount();
    for (unsigned long i = 0; i < n; ++i)
    {
        const CLine* line = polyline.GetLine(i);
        if (line == nullptr)
            continue;
        const QPoint a = ViewPoint(o.map, line->GetFirstPoint().x, line->GetFirstPoint().y);
        const QPoint b = ViewPoint(o.map, line->GetLastPoint().x, line->GetLastPoint().y);
        SetStroke(o.painter, color, kDefaultLineWidth);
        o.painter.drawLine(a, b);
        if (i == 0)
            EndMarker(o.painter, a.x(), a.y(), color);
        if (i + 1 == n)
            EndMarker(o.painter, b.x(), b.y(), color);
    }
    const QFont font =
        Font(GetMeasurementFontName(),
             ReadableLabelPixels(std::trunc(o.map.scale() * GetMeasurementFontSize(o.map.imageWidth())), !o.bBurnIn));
    // The label stands at the polyline's own offset, which does not move the lines. The series
    // computes the length text for this frame at each drawing.
    const QPoint label = ViewPoint(o.map, polyline.GetOffsetX(), polyline.GetOffsetY());
    const CStringA length = o.pSeries->CalculatePolylineLength(o.nFrame, &polyline);
    OverlayPaint::DrawText(o.painter, font, label.x(), label.y(), QString::fromStdString(std::string(length)), color);
}

CDicomFrame* FrameObject(const FrameOverlay& o)
{
    // The null result for a missing series or a negative frame is what lets the Cobb angle and
    // polyline drawers make do with one frame check.
    return o.pSeries != nullptr && o.nFrame >= 0 ? o.pSeries->GetFrame(static_cast<unsigned long>(o.nFrame)) : nullptr;
}
} // namespace

namespace FramesOverlays
{
void drawAnnotationTexts(const FrameOverlay& o)
{
    // The view option governs the screen alone; a burn-in draws the texts even when they are
    // switched off.
    if (!o.bBurnIn && !GetViewTextsAndArrows())
        return;
    // Read once for the frame, because the texts drawn below are all decoded in the same character
    // set.
    const std::string characterSet = CharacterSet(o.pSeries, o.nFrame);
    ForEachAnnotation(
        o, _MANNOTATION::TEXT,
        [&](const CAnnotation& a, const QColor& color, bool)
        {
            if (a.GetText() == nullptr)
                return;
            // The size follows the image scale without the minimum that measurement labels get, so
            // a text shrinks along with the image.
            const QFont font = Font(FontOf(a, GetAnnotationFontName),
                                    std::trunc(o.map.scale() * GetAnnotationFontSize(o.map.imageWidth())));
            const QPointF at = ViewPointF(o.map, a.GetOffsetX(), a.GetOffsetY());
            OverlayPaint::DrawText(o.painter, font, at.x(), at.y(), Decode(a.GetText(), characterSet), color);
        });
}

void drawAnnotationArrows(const FrameOverlay& o)
{
    if (!o.bBurnIn && !GetViewTextsAndArrows())
        return;
    ForEachAnnotation(
        o, _MANNOTATION::ARROW,
        [&](const CAnnotation& a, const QColor& color, bool)
        {
            CDicomFile* file = o.pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(o.nFrame));
            const unsigned columns = file != nullptr ? file->m_nColumns : 0;
            // The arrow head grows with the image width: 512 columns give 6, while 256 or fewer,
            // or no file, give 3.
            const double base = columns >= 257 ? std::trunc(columns / 256.0 * 3) : 3;
            // Setting the lowest bit makes the head length odd and at least 1: base 6 at scale 1
            // gives 7.
            const int h = R(base * o.map.scale()) | 1;
            const QPointF P0 = ViewPointF(o.map, a.GetPoint(0).x + a.GetOffsetX(), a.GetPoint(0).y + a.GetOffsetY());
            const QPointF P1 = ViewPointF(o.map, a.GetPoint(1).x + a.GetOffsetX(), a.GetPoint(1).y + a.GetOffsetY());
            QPainter& p = o.painter;
            p.setRenderHint(QPainter::Antialiasing, true);
            SetStroke(p, color, 1.4);
            p.drawLine(P0, P1);
            // The angle is taken at P0 towards P1, so the tip of the head lies on the annotation's
            // first point and its body reaches back along the shaft.
            const double theta =
                Theta(std::trunc(P0.x()), std::trunc(P0.y()), std::trunc(P1.x()), std::trunc(P1.y())) * kRadians;
            const double c = std::cos(theta), sn = std::sin(theta);
            // Q is the middle of the head's base, h pixels from the tip. The two corners lie b to
            // either side of it, at right angles to the shaft: h 7 gives b 4.5.
            const QPointF Q(R(P0.x() + h * c), R(P0.y() - h * sn));
            const double b = h * 0.5 + 1;
            QPolygonF head;
            head << P0 << QPointF(R(Q.x() - b * sn), R(Q.y() - b * c)) << QPointF(R(Q.x() + b * sn), R(Q.y() + b * c));
            // Without a pen the head keeps its computed size. The brush stays set afterwards, and
            // SetStroke clears it before the next shaft is drawn.
            p.setPen(Qt::NoPen);
            p.setBrush(color);
            p.drawPolygon(head);
        });
}

void drawDistances(const FrameOverlay& o)
{
    if (!o.bBurnIn && !GetViewMeasurements())
        return;
    ForEachAnnotation(o, _MANNOTATION::DISTANCE,
                      [&](const CAnnotation& a, const QColor& color, bool)
                      {
                          // DrawDistance changes the pen and the antialiasing hint, so the painter
                          // is put back after each item.
                          o.painter.save();
                          DrawDistance(o, a, color);
                          o.painter.restore();
                      });
}

std::vector<std::string> distanceLabelTexts(const FrameOverlay& o, const CAnnotation& a)
{
    // Gives the texts without drawing them. The offsets are left out since they shift both ends
    // alike and the label depends on the difference. The series must not be null here, as
    // DistanceLabels reads it without a check.
    return DistanceLabels(o, a, a.GetPoint(0), a.GetPoint(1)).texts;
}

void drawAngles(const FrameOverlay& o)
{
    if (!o.bBurnIn && !GetViewMeasurements())
        return;
    const std::string characterSet = CharacterSet(o.pSeries, o.nFrame);
    ForEachAnnotation(
        o, _MANNOTATION::ANGLE,
        [&](const CAnnotation& a, const QColor& color, bool bCreating)
        {
            QPainter& p = o.painter;
            // Point 0 is the corner, and points 1 and 2 are the ends of the arms. The item's
            // offset applies to the label alone, not to these points.
            const QPoint V = ViewPoint(o.map, a.GetPoint(0).x, a.GetPoint(0).y);
            const QPoint A = ViewPoint(o.map, a.GetPoint(1).x, a.GetPoint(1).y);
            const QPoint B = ViewPoint(o.map, a.GetPoint(2).x, a.GetPoint(2).y);
            EndMarker(p, A.x(), A.y(), color);
            EndMarker(p, B.x(), B.y(), color);
            p.setRenderHint(QPainter::Antialiasing, true);
            SetStroke(p, color, kDefaultLineWidth);
            p.drawLine(V, A);
            p.drawLine(V, B);
            const double a1 = Theta(V.x(), V.y(), A.x(), A.y()), a2 = Theta(V.x(), V.y(), B.x(), B.y());
            const double r = o.bBurnIn ? 10 : 20;
            SetStroke(p, color, 2);
            // The arc starts at the smaller angle and runs counter-clockwise over the difference,
            // in sixteenths of a degree: 30 and 75 give a start of 480 and a span of 720.
            p.drawArc(QRectF(V.x() - r, V.y() - r, 2 * r, 2 * r), static_cast<int>(std::min(a1, a2) * 16),
                      static_cast<int>(std::fabs(a1 - a2) * 16));
            // At this step of the creation the arms and arc are shown, but the label is held back.
            if (bCreating && o.tool.nStep == 1)
                return;
            const QFont font =
                Font(FontOf(a, GetMeasurementFontName),
                     ReadableLabelPixels(std::trunc(o.map.scale() * GetMeasurementFontSize(o.map.imageWidth())),
                                         !o.bBurnIn));
            const QPoint at = ViewPoint(o.map, a.GetOffsetX(), a.GetOffsetY());
            // The number comes from the annotation's stored text and is not measured again here. A
            // null text leaves the degree sign alone.
            OverlayPaint::DrawText(p, font, at.x(), at.y(),
                                   Decode(a.GetText() != nullptr ? a.GetText() : "", characterSet) + QChar(0x00B0),
                                   color);
        });
}

void drawCobbAngles(const FrameOverlay& o)
{
    CDicomFrame* frame = FrameObject(o);
    if ((!o.bBurnIn && !GetViewMeasurements()) || frame == nullptr)
        return;
    // Cobb angles take one colour from the options, in the option word's byte order; they do not
    // carry a colour of their own as annotations do.
    const QColor color = FromOptionWord(GetAngleColor());
    o.painter.setRenderHint(QPainter::Antialiasing, true);
    // The angle being measured is drawn first and as not stored, so it gets neither helper arm nor
    // arc.
    if (!o.bBurnIn && o.bActiveTile && o.tool.bMeasureCobbAngle && o.tool.pCobbAngle != nullptr)
        DrawCobbAngle(o, *o.tool.pCobbAngle, color, false);
    for (unsigned long i = 0; i < frame->GetCobbAngleCount(); ++i)
    {
        CCobbAngle* cobb = frame->GetCobbAngle(static_cast<long long>(i));
        if (cobb == nullptr)
            continue;
        // An angle that is not finalized keeps its normal colour even under the move or erase
        // tool.
        const bool bHover = !o.bBurnIn && cobb->IsFinalized() && MoveOrEraseTool() && cobb == o.tool.pHoverCobbAngle;
        DrawCobbAngle(o, *cobb, bHover ? kHoverColor : color, true);
    }
}

void drawPolylines(const FrameOverlay& o)
{
    CDicomFrame* frame = FrameObject(o);
    if ((!o.bBurnIn && !GetViewMeasurements()) || frame == nullptr)
        return;
    const QColor color = FromOptionWord(GetPolylineColor());
    o.painter.setRenderHint(QPainter::Antialiasing, true);
    if (!o.bBurnIn && o.bActiveTile && o.tool.bPolyline && o.tool.pPolyline != nullptr)
        DrawPolyline(o, *o.tool.pPolyline, color);
    for (unsigned long i = 0; i < frame->GetPolylineCount(); ++i)
    {
        CPolyline* polyline = frame->GetPolyline(static_cast<long long>(i));
        if (polyline == nullptr)
            continue;
        // Comparing pointers picks out the very object under the cursor, so a second polyline with
        // the same points keeps its colour.
        const bool bHover = !o.bBurnIn && MoveOrEraseTool() && polyline == o.tool.pHoverPolyline;
        DrawPolyline(o, *polyline, bHover ? kHoverColor : color);
    }
}

void drawUSRegions(const FrameOverlay& o)
{
    // The outlines are a help for one tool on ultrasound series and are not part of a burn-in.
    if (o.bBurnIn || NSTool::getTool() != 13 || o.pSeries == nullptr || !o.pSeries->IsUSModality())
        return;
    CDicomFile* file = o.pSeries->GetDicomFile();
    if (file == nullptr)
        return;
    // An index counted from 0, unlike the region numbers held in annotations.
    const uint64_t current = file->GetCurrentUSRegion();
    auto outline = [&](uint64_t index, const QColor& color)
    {
        CRect rc;
        // A region whose rectangle cannot be had is passed over, and the others are still drawn.
        if (!file->GetUSRegionRect(index, rc))
            return;
        CRect view;
        o.map.imageToView(rc, view);
        FrameRect(o.painter, view, color);
        // A second frame one pixel further in makes the outline two pixels thick without growing
        // beyond the region.
        FrameRect(o.painter, CRect(view.left + 1, view.top + 1, view.right - 1, view.bottom - 1), color);
    };
    if (GetViewAnnotations() && file->GetShowAllUSRegions())
        for (uint64_t i = 0; i < file->GetUSRegionCount(); ++i)
            if (i != current)
                outline(i, QColor::fromRgbF(1, 0, 0));
    // The current region comes last, so its green covers the red of a neighbour where they cross.
    // It does not depend on the option to show the others, and an index outside the list draws
    // nothing.
    if (current < file->GetUSRegionCount())
        outline(current, QColor::fromRgbF(0, 192 / 255.0, 0));
}
} // namespace FramesOverlays
