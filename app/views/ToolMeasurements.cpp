// The measurement tools: distances (also inside an ultrasound region), angles in two click
// orders and Cobb angles, and the editing of their points and labels. Every point is an image
// pixel, so a measurement drawn at any zoom gives the same value.

#include "FramesMouse.h"

#include "NSViewFrames.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"

#include <cmath>
#include <cstdlib>

namespace
{
// Turns presses and mouse moves into distances, angles and Cobb angles, and lets their points and
// labels be dragged afterwards. The view's nStep counts the presses of an open drawing and a flag
// per kind says which one is open; moves update a preview, and the last press hands it to the
// series or frame. Distances and angles are previewed in pAnnotation, Cobb angles in the view's
// clCobbAngle, which is emptied after use. FinishOpenDrawing stores a drawing that is far enough
// along without waiting for its last press. ptStart and ptFirst hold view or image pixels
// depending on the tool, so check the handler before reusing them.
constexpr double kPi = 3.14159;
// Angle returns degrees, while Ray and PlaceAngleLabel take radians; this factor converts between
// them.
constexpr double kRadians = kPi / 180;

// Cuts toward zero, so a position anywhere within a pixel with non-negative coordinates gives that
// pixel.
_POINT MeasurePoint(QPointF p)
{
    return _POINT{static_cast<int>(p.x()), static_cast<int>(p.y())};
}

// The direction from a to b in degrees, after both points are cut to whole pixels.
double Angle(QPointF a, QPointF b)
{
    return CAnnotation::CalculateAngle(static_cast<int>(a.x()), static_cast<int>(a.y()), static_cast<int>(b.x()),
                                       static_cast<int>(b.y()));
}

// The point r pixels from c in the direction theta (radians, y up).
QPointF Ray(QPointF c, double theta, double r)
{
    // The y term is negated because image rows grow downwards. From (100, 50) with theta at 90
    // degrees and r = 30, the result is (100, 20). Adding 0.5 before the cut rounds to the nearest
    // pixel for positive coordinates.
    return QPointF(std::trunc(std::cos(theta) * r + c.x() + 0.5), std::trunc(-std::sin(theta) * r + c.y() + 0.5));
}

// The pixel measure counts both end pixels, so a distance of one point measures 1: what
// makes a distance is two different points.
bool HasLength(const CAnnotation* a)
{
    // A null annotation counts as having no length, so callers may pass pAnnotation unchecked.
    return a != nullptr && a->GetPoint(0) != a->GetPoint(1);
}

// Works on the whole pixels that would be stored, so it agrees with the distance between the
// stored points.
double Distance(QPointF a, QPointF b)
{
    return CAnnotation::CalculateDistance(CPoint(MeasurePoint(a)), CPoint(MeasurePoint(b)));
}
} // namespace

// The first press places both ends on one pixel, moves carry the second end, and the next press
// finishes. ptFirst is in image pixels here, unlike in the angle tool.
bool FramesMouse::onMeasureDistanceAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    if (nPhase == 0 && v.nStep == 0)
    {
        if (NSTool::getTool() != 13)
            return false;
        v.bMeasureDistance = cursorInsideImage(nTile, p) != 0;
        if (!v.bMeasureDistance)
            return false;
        QPointF q = p;
        screenToImage(nTile, q, true);
        v.pAnnotation = createDistanceAnnotationOnTile(nTile, q, q, 0);
        if (v.pAnnotation == nullptr)
        {
            v.bMeasureDistance = false;
            return true;
        }
        // Tracking starts after the preview exists, so the early return for a failed creation
        // leaves none running.
        InstallTracking();
        v.nStep = 1;
        v.ptFirst = q;
        return true;
    }
    if (nPhase == 1 && v.bMeasureDistance)
    {
        if (v.pAnnotation == nullptr)
            return true;
        if (v.pAnnotation->GetType() != _MANNOTATION::DISTANCE)
            return v.bMeasureDistance;
        QPointF q = p;
        screenToImageNoTransform(nTile, q, true);
        setPointInsideImage(nTile, v.ptFirst, q);
        // The value never reads upside down.
        double a = Angle(v.ptFirst, q);
        // A line drawn straight left points at 180 degrees; measured from the other end it is 0.
        // Just the text's angle is turned, while the points keep the order in which they were
        // drawn.
        if (std::fabs(a) > 90)
            a = Angle(q, v.ptFirst);
        v.pAnnotation->SetPoint(0, MeasurePoint(v.ptFirst));
        v.pAnnotation->SetPoint(1, MeasurePoint(q));
        v.pAnnotation->SetFontAngle(a);
        Redraw();
        return true;
    }
    if (nPhase == 0 && v.nStep == 1 && v.bMeasureDistance)
    {
        // The position of this press is not read: the distance ends where the last move put it.
        FinishDistance(pSeries, nTile);
        return true;
    }
    return v.bMeasureDistance;
}

// Shared end of both distance tools. A preview whose ends coincide, as after two presses on one
// spot without a move, is discarded and the frame's selection cleared instead.
void FramesMouse::FinishDistance(CDicomSeries* pSeries, int nTile)
{
    NSViewFrames& v = m_rView;
    RemoveTracking();
    if (HasLength(v.pAnnotation))
        pSeries->InsertDistanceAnnotation(*v.pAnnotation);
    else
        pSeries->SelectAnnotation(FrameOfTile(nTile), nullptr);
    // The insertion receives the object by dereference and the preview is freed straight after, so
    // nothing may hold on to this pointer.
    delete v.pAnnotation;
    v.pAnnotation = nullptr;
    v.bMeasureDistance = false;
    v.nStep = 0;
    Redraw();
}

// Tells whether the drawing in progress belongs to the given tool. Both angle tools, 14 and 15,
// share one flag, and nStep 0 means nothing is open whatever the flags say.
bool FramesMouse::ShapeOpen(int nTool) const
{
    const NSViewFrames& v = m_rView;
    if (v.nStep == 0)
        return false;
    switch (nTool)
    {
        case 13: return v.bMeasureDistance;
        case 14:
        case 15: return v.bMeasureAngle;
        case 16: return v.bMeasureCobbAngle;
        case 22: return v.bArrow;
        default: return false;
    }
}

// Finds the series the drawing was begun on among those still in a tile or in the document, or
// returns null if it has gone.
CDicomSeries* FramesMouse::DrawingSeries() const
{
    const NSViewFrames& v = m_rView;
    const auto same = [&v](CDicomSeries* pSeries)
    { return pSeries != nullptr && pSeries == v.pDrawingSeries && pSeries->GetSeriesID() == v.nDrawingSeriesID; };
    // Tiles are numbered without gaps for this search: it stops at the first missing one, with
    // 1024 as the upper bound.
    for (unsigned int n = 0; n < 1024 && v.getTile(n) != nullptr; ++n)
        if (CDicomSeries* pSeries = v.getDicomSeriesOfTile(n); same(pSeries))
            return pSeries;
    const DICOMDocument* pDoc = AppDelegate::shared() != nullptr ? AppDelegate::shared()->getDocument() : nullptr;
    for (unsigned long i = 0; pDoc != nullptr && i < pDoc->getSeriesCount(); ++i)
        if (const std::shared_ptr<DICOMSeries> each = pDoc->getSeries(i); each && same(each->getDICOMSeries()))
            return each->getDICOMSeries();
    return nullptr;
}

// Stores an open drawing if it already has enough points and drops pDrawingSeries in any case. The
// flags, nStep and pAnnotation are left as they are, so the preview is still owned by the view
// afterwards.
void FramesMouse::FinishOpenDrawing()
{
    NSViewFrames& v = m_rView;
    const bool bOpen = v.nStep != 0 && (v.bArrow || v.bMeasureDistance || v.bMeasureAngle || v.bMeasureCobbAngle);
    CDicomSeries* pSeries = bOpen ? DrawingSeries() : nullptr;
    // Cleared only after DrawingSeries has compared against it.
    v.pDrawingSeries = nullptr;
    if (pSeries == nullptr)
        return;
    CAnnotation* a = v.pAnnotation;
    if (v.bArrow && HasLength(a))
        pSeries->InsertArrowAnnotation(*a);
    else if (v.bMeasureDistance && HasLength(a))
        pSeries->InsertDistanceAnnotation(*a);
    else if (v.bMeasureAngle && v.nStep == 2 && a != nullptr && a->GetPoint(2) != a->GetPoint(1))
        pSeries->InsertAngleAnnotation(*a);
    else if (v.bMeasureCobbAngle && v.nStep == 3 && v.clCobbAngle.GetLineCount() > 1)
    {
        const int nTile = v.getActiveTile();
        if (CDicomFrame* pFrame = ActiveFrame(pSeries); pFrame != nullptr && Tile(nTile) != nullptr)
        {
            // The label is placed before the angle is added, so that the frame receives it with
            // its final offsets.
            PlaceCobbLabel(nTile, v.clCobbAngle, false);
            pFrame->AddCobbAngle(&v.clCobbAngle);
        }
        v.clCobbAngle.DeleteAllLines();
    }
}

// The distance tool for a press inside an ultrasound region. It keeps ptStart in view pixels and
// converts both ends on each move, because the limits and the axis lock work in the view.
bool FramesMouse::onUSMeasurementAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    CDicomFile* pFile = pSeries->GetDicomFile();
    if (nPhase == 0 && v.nStep == 0)
    {
        if (NSTool::getTool() != 13)
            return false;
        v.bMeasureDistance = cursorInsideUSRegion(nTile, p);
        if (pFile == nullptr || !v.bMeasureDistance)
            return v.bMeasureDistance;
        v.ptStart = p;
        QPointF q = p;
        screenToImage(nTile, q, true);
        v.pAnnotation =
            createDistanceAnnotationOnTile(nTile, q, q, static_cast<unsigned>(pFile->GetCurrentUSRegion() + 1));
        if (v.pAnnotation == nullptr)
        {
            v.bMeasureDistance = false;
            return true;
        }
        InstallTracking();
        v.nStep = 1;
        v.ptFirst = q;
        return true;
    }
    if (nPhase == 1 && v.bMeasureDistance)
    {
        const int nActive = v.getActiveTile();
        if (v.pAnnotation == nullptr)
            return true;
        if (v.pAnnotation->GetType() != _MANNOTATION::DISTANCE || Tile(nTile) == nullptr)
            return v.bMeasureDistance;
        QPointF b = p;
        setPointInsideDestinationRect(nTile, v.ptStart, b);
        // A strip whose axes measure different things (time and velocity) locks to one axis.
        CUSRegion* pRegion = pFile != nullptr ? pFile->GetUSRegion() : nullptr;
        if (v.nKeyState == 1 && pRegion != nullptr && pRegion->GetUnitsX() != pRegion->GetUnitsY())
        {
            // The longer side of the drag wins: from (100, 100) to (160, 130), 30 is less than 60,
            // so y returns to 100 and the line is horizontal. Equal sides give a vertical line.
            if (std::fabs(b.y() - v.ptStart.y()) < std::fabs(b.x() - v.ptStart.x()))
                b.setY(v.ptStart.y());
            else
                b.setX(v.ptStart.x());
        }
        QPointF a = v.ptStart;
        screenToUSRegion(nActive, a);
        screenToUSRegion(nActive, b);
        double angle = Angle(a, b);
        if (std::fabs(angle) > 90)
        {
            // Unlike the plain distance tool, this swaps the stored points along with the text's
            // angle. Both are local copies, so ptStart still marks the first press on the next
            // move.
            std::swap(a, b);
            angle = Angle(a, b);
        }
        v.pAnnotation->SetPoint(0, MeasurePoint(a));
        v.pAnnotation->SetPoint(1, MeasurePoint(b));
        v.pAnnotation->SetFontAngle(angle);
        Redraw();
        return true;
    }
    if (nPhase == 0 && v.nStep == 1 && v.bMeasureDistance)
    {
        FinishDistance(pSeries, nTile);
        return false;
    }
    return v.bMeasureDistance;
}

// Three presses make an angle. Tool 14 takes vertex, first arm, second arm; tool 15 takes first
// arm, vertex, second arm. From step 2 on both keep the vertex in ptStart and the first arm's end
// in ptFirst, in view pixels, so the rest of the code is common.
bool FramesMouse::onMeasureAngleAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    const int nTool = NSTool::getTool();
    if (pSeries == nullptr)
        return false;
    auto toImage = [&](QPointF q)
    {
        screenToImageNoTransform(nTile, q, true);
        return q;
    };
    if (nPhase == 0 && v.nStep == 0)
    {
        if (nTool != 14 && nTool != 15)
            return false;
        v.bMeasureAngle = cursorInsideImage(nTile, p) != 0;
        if (!v.bMeasureAngle)
            return false;
        v.ptStart = p;
        QPointF q = p;
        screenToImage(nTile, q, true);
        v.pAnnotation = createAngleAnnotationOnTile(nTile, q, q, q);
        if (v.pAnnotation == nullptr)
        {
            v.bMeasureAngle = false;
            return true;
        }
        InstallTracking();
        v.nStep = 1;
        return true;
    }
    if (nPhase == 0 && v.nStep == 1 && v.bMeasureAngle)
    {
        // Right for tool 14, whose second press ends the first arm; tool 15 replaces it below.
        v.ptFirst = p;
        v.nStep = 2;
        if (nTool == 15)
        {
            // The second click is the vertex; the first arm runs to the first click.
            v.ptFirst = v.ptStart;
            v.ptStart = p;
            if (v.pAnnotation != nullptr)
            {
                const QPointF c = toImage(v.ptFirst);
                QPointF vertex = toImage(p), end = c;
                setPointInsideImage(nTile, c, vertex);
                setPointInsideImage(nTile, c, end);
                v.pAnnotation->SetPoint(0, MeasurePoint(vertex));
                v.pAnnotation->SetPoint(1, MeasurePoint(end));
                // The second arm starts out lying on the first, which FinishOpenDrawing reads as
                // an arm not yet drawn.
                v.pAnnotation->SetPoint(2, MeasurePoint(end));
            }
        }
        return true;
    }
    if (nPhase == 1 && v.bMeasureAngle)
    {
        if (v.pAnnotation == nullptr)
            return true;
        const QPointF c = toImage(v.ptStart);
        // In step 1 the first arm follows the mouse; in step 2 it stays at the saved press while
        // the second arm moves.
        QPointF e1 = toImage(v.nStep == 1 ? p : v.ptFirst);
        setPointInsideImage(nTile, c, e1);
        if (v.nStep == 1)
        {
            v.pAnnotation->SetPoint(1, MeasurePoint(e1));
            v.pAnnotation->SetPoint(2, MeasurePoint(e1));
        }
        const double theta1 = Angle(c, e1) * kRadians;
        if (v.nStep == 2)
        {
            QPointF e2 = toImage(p);
            setPointInsideImage(nTile, c, e2);
            v.pAnnotation->SetPoint(2, MeasurePoint(e2));
            // Both directions are needed for the label, so it is placed from step 2 on, after
            // point 2 has been updated.
            PlaceAngleLabel(nTile, c, theta1, Angle(c, e2) * kRadians, e2);
        }
        Redraw();
        return true;
    }
    if (nPhase == 0 && v.nStep == 2 && v.bMeasureAngle)
    {
        // The third press adds no point of its own; the arms are stored as the last move left
        // them.
        if (v.pAnnotation != nullptr)
            pSeries->InsertAngleAnnotation(*v.pAnnotation);
        delete v.pAnnotation;
        v.pAnnotation = nullptr;
        v.bMeasureAngle = false;
        v.nStep = 0;
        Redraw();
        return true;
    }
    return v.bMeasureAngle;
}

// The label sits beside the vertex, 3 pixels off, on the side away from both arms; the arms
// are taken as 30-pixel rays so that short arms place it the same way.
void FramesMouse::PlaceAngleLabel(int nTile, QPointF c, double dTheta1, double dTheta2, QPointF e2)
{
    // Not checked for null here: the caller has already returned if there is no preview.
    CAnnotation* a = m_rView.pAnnotation;
    const QPointF r1 = Ray(c, dTheta1, 30), r2 = Ray(c, dTheta2, 30);
    const double value =
        CAnnotation::CalculateAngle(CPoint(MeasurePoint(c)), CPoint(MeasurePoint(r1)), CPoint(MeasurePoint(r2)));
    // This text only serves to measure the label; the annotation's own text is not touched here.
    const QString label = QString::asprintf("%.2f\u00b0", value);
    const double m = std::max(Distance(c, r1), Distance(c, e2));
    // Adding half a turn gives the directions opposite to the arms, and the midpoint of these two
    // points shows which side of the vertex is free.
    const QPointF o1 = Ray(c, dTheta1 + kPi, m), o2 = Ray(c, dTheta2 + kPi, m);
    const int midX = static_cast<int>(o1.x()) + (static_cast<int>(o2.x()) - static_cast<int>(o1.x())) / 2;
    const int midY = static_cast<int>(o1.y()) - (static_cast<int>(o1.y()) - static_cast<int>(o2.y())) / 2;
    const QSizeF size = getMeasurementTextSizeOfTile(nTile, label);
    // With the vertex at (100, 100) and arms running right and up, the midpoint falls left and
    // below. A label 40 wide then gets x = 100 - 43 = 57 and y = 103.
    a->SetOffsetX(static_cast<int>(c.x() + (midX < c.x() ? -(size.width() + 3) : 3)));
    a->SetOffsetY(static_cast<int>(c.y() + (midY < c.y() ? -(size.height() + 3) : 3)));
}

// Four presses make the two lines: start and end of the first, then start and end of the second.
// nStep counts them from 0 to 3, and the last press stores the angle and clears the state.
bool FramesMouse::onMeasureCobbAngleAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    if (nPhase == 0)
    {
        // A press outside the image or with another tool changes nothing, so an open drawing stays
        // open and the result still reports it.
        if (NSTool::getTool() != 16 || cursorInsideImage(nTile, p) == 0)
            return v.bMeasureCobbAngle;
        QPointF q = p;
        screenToImage(nTile, q, true);
        const _POINT pt = MeasurePoint(q);
        if (v.nStep == 0)
        {
            v.bMeasureCobbAngle = true;
            v.clCobbAngle.CreateCobbAngle(pt, pt);
            v.ptStart = p;
            v.nStep = 1;
            InstallTracking();
        }
        else if (v.nStep == 1 && v.bMeasureCobbAngle)
        {
            v.clCobbAngle.ModifyLastPoint(pt);
            v.nStep = 2;
        }
        else if (v.nStep == 2 && v.bMeasureCobbAngle)
        {
            // The new line begins with both ends on the press, so that ModifyLastPoint can then
            // stretch it with the mouse.
            v.clCobbAngle.AddLine(pt, pt);
            v.nStep = 3;
        }
        else if (v.nStep == 3 && v.bMeasureCobbAngle)
        {
            v.clCobbAngle.ModifyLastPoint(pt);
            PlaceCobbLabel(nTile, v.clCobbAngle, false);
            CDicomFrame* pFrame = ActiveFrame(pSeries);
            if (pFrame != nullptr && v.clCobbAngle.GetLineCount() > 0)
                pFrame->AddCobbAngle(&v.clCobbAngle);
            // clCobbAngle is a member used again for the next drawing; without this its old lines
            // would remain in it.
            v.clCobbAngle.DeleteAllLines();
            v.bMeasureCobbAngle = false;
            v.nStep = 0;
            RemoveTracking();
            Redraw();
            return true;
        }
        Redraw();
        return v.bMeasureCobbAngle;
    }
    if (nPhase == 1 && v.bMeasureCobbAngle)
    {
        const int nActive = v.getActiveTile();
        if (Tile(nActive) == nullptr)
            return v.bMeasureCobbAngle;
        QPointF q = p;
        setPointInsideDestinationRect(nActive, v.ptStart, q);
        // Between the lines, in step 2, no end is loose: changing the last point then would alter
        // the finished first line.
        if (v.nStep == 1 || v.nStep == 3)
        {
            screenToImage(nActive, q, true);
            v.clCobbAngle.ModifyLastPoint(MeasurePoint(q));
        }
        Redraw();
    }
    return v.bMeasureCobbAngle;
}

// The label beside the first line's end nearer the image's left, kept inside the image; a
// value over 90 degrees is shown as its supplement, from the other end.
void FramesMouse::PlaceCobbLabel(int nTile, CCobbAngle& angle, bool bMoved) const
{
    const CTile* pTile = Tile(nTile);
    const int w = pTile != nullptr ? static_cast<int>(pTile->GetImageColumns()) : 0;
    const int h = pTile != nullptr ? static_cast<int>(pTile->GetImageRows()) : 0;
    // Done before GetAngle is asked and before the line's ends are read, with the image's size, or
    // 0 by 0 without a tile.
    angle.Finalize(w, h);
    double a = 0;
    const bool bOk = angle.GetAngle(a);
    if (!bOk)
        a = 360;
    bool bExchange = false;
    if (!bOk || a > 90)
    {
        // 120 degrees becomes 60 and the label moves to the line's other end; exactly 90 stays as
        // it is. Without an angle, 360 turns into -180, which is used here just to measure the
        // text.
        a = 180 - a;
        bExchange = true;
    }
    const CLine* pLine = angle.GetLine(0);
    // Without a first line both ends fall back to ptStart, so the label goes to the right of that
    // point.
    QPointF pA = m_rView.ptStart, pB = m_rView.ptStart;
    pA = QPointF(std::trunc(pA.x()), std::trunc(pA.y()));
    pB = pA;
    if (pLine != nullptr)
    {
        pA = QPointF(pLine->GetFirstPoint().x, pLine->GetFirstPoint().y);
        pB = QPointF(pLine->GetLastPoint().x, pLine->GetLastPoint().y);
    }
    if (bExchange)
        std::swap(pA, pB);
    const QSizeF size = getCobbAngleTextSizeOfTile(nTile, QString::asprintf("%.1f\u00b0", a));
    const double tw = size.width(), th = size.height();
    int x = static_cast<int>(pA.x() + (pA.x() < pB.x() ? -(2 + tw) : 2));
    // With the end at x = 20 and a text 40 wide, x is first 20 - 42 = -22 and then -22 + 62 = 40.
    // On the right, an end at 511 in an image 512 wide gives 513, which is drawn back to 451.
    if (x < 0)
        x = static_cast<int>(x + 1.5 * tw + 2);
    else if (x > w)
        x = static_cast<int>(x - (1.5 * tw + 2));
    int y;
    if (!bMoved)
    {
        // The label is roughly centred on the end's row. For a text 16 high and an end at y = 5, y
        // is -5 and is then lowered by 18 to 13.
        y = static_cast<int>(pA.y() - (0.5 * th + 2));
        if (y < 0)
            y = static_cast<int>(y + th + 2);
    }
    else
    {
        // After an end was dragged the label sits a full text height above it, or as far below if
        // there is no room: with the same numbers, -13 becomes 23.
        y = static_cast<int>(pA.y() - (th + 2));
        if (y < 0)
            y = static_cast<int>(y + 2 * (th + 2));
    }
    angle.SetOffsets(x, y);
}

// Drags one of an angle's three points. The press copies all three into the view, and each move
// writes them back with the grabbed one replaced.
bool FramesMouse::onMoveAnglePointAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const auto [nTile, pSeries] = SeriesAt(p);
    if (pSeries == nullptr)
        return false;
    if (nPhase == 0)
    {
        const int nTool = NSTool::getTool();
        if ((nTool != 23 && nTool != 14 && nTool != 15) || !cursorInAnglePoint(nTile, p))
            return false;
        CAnnotation* a = getAnnotationOfTile(nTile, p);
        if (a == nullptr || a->GetType() != _MANNOTATION::ANGLE)
            return false;
        v.nChangedPoint = -1;
        QPointF* points[3] = {&v.ptFirst, &v.ptSecond, &v.ptThird};
        for (int i = 0; i < 3; ++i)
            *points[i] = QPointF(a->GetPoint(i).x, a->GetPoint(i).y);
        QPointF q = p;
        screenToImage(nTile, q, true);
        for (int i = 0; i < 3 && v.nChangedPoint < 0; ++i)
            if (std::abs(points[i]->x() - q.x()) <= 3 && std::abs(points[i]->y() - q.y()) <= 3)
                v.nChangedPoint = i;
        if (v.nChangedPoint < 0)
            return false;
        v.pAnnotation = a;
        v.bMoveAnglePoint = true;
        return true;
    }
    if (nPhase == 1 && v.bMoveAnglePoint && v.pAnnotation != nullptr)
    {
        QPointF q = p;
        // If the position cannot be converted, the angle keeps its last shape and the drag goes
        // on.
        if (!screenToImage(nTile, q, true))
            return true;
        QPointF points[3] = {v.ptFirst, v.ptSecond, v.ptThird};
        points[v.nChangedPoint] = q;
        // The label stays where it was.
        for (int i = 0; i < 3; ++i)
            v.pAnnotation->SetPoint(i, MeasurePoint(points[i]));
        Redraw();
        return true;
    }
    if (nPhase == 2 && v.bMoveAnglePoint)
    {
        v.pAnnotation = nullptr;
        v.bMoveAnglePoint = false;
        Redraw();
        return true;
    }
    return v.bMoveAnglePoint;
}

// Drags one end of a line in a stored Cobb angle. pCobbAngle and pSelectedLine point into the
// frame's data, so they are cleared on release and never deleted here.
bool FramesMouse::onMoveCobbAnglePointAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const int nTile = TileOf(p);
    CDicomFrame* pFrame = ShapeFrame(nTile, 16);
    if (pFrame == nullptr || Tile(nTile) == nullptr)
        return false;
    if (nPhase == 0)
    {
        // Reset before the hit test, so a press that misses cannot leave the line of an earlier
        // drag selected.
        v.bMoveCobbAnglePoint = false;
        v.pCobbAngle = nullptr;
        v.pSelectedLine = nullptr;
        CPoint q;
        if (!cursorInCobbAnglePoint(nTile, p) || !ImagePoint(nTile, p, q))
            return false;
        for (unsigned long i = 0; i < pFrame->GetCobbAngleCount() && !v.bMoveCobbAnglePoint; ++i)
        {
            CCobbAngle* pAngle = pFrame->GetCobbAngle(static_cast<long long>(i));
            for (unsigned long j = 0; pAngle != nullptr && j < pAngle->GetLineCount(); ++j)
            {
                CLine* pLine = pAngle->GetLine(j);
                const int nEnd = LineEndNear(pLine, q);
                if (nEnd < 0)
                    continue;
                v.pSelectedLine = pLine;
                v.nChangedPoint = nEnd;
                v.pCobbAngle = pAngle;
                v.bMoveCobbAnglePoint = true;
                Redraw();
                // Leaves the inner loop only; the flag set just above ends the outer one, so the
                // first matching line is taken.
                break;
            }
        }
        return v.bMoveCobbAnglePoint;
    }
    if (nPhase == 1 && v.bMoveCobbAnglePoint && v.pCobbAngle != nullptr && v.pSelectedLine != nullptr)
    {
        QPointF q = p;
        screenToImageNoTransform(nTile, q, true);
        // End 0 is the line's first point, so the opposite end is the fixed one that the dragged
        // end is limited against.
        const CPoint other = v.nChangedPoint == 0 ? v.pSelectedLine->GetLastPoint() : v.pSelectedLine->GetFirstPoint();
        setPointInsideImage(nTile, QPointF(other.x, other.y), q);
        v.pCobbAngle->ModifyPoint(v.pSelectedLine, v.nChangedPoint, CPoint(MeasurePoint(q)));
        Redraw();
        return true;
    }
    if (nPhase == 2 && v.bMoveCobbAnglePoint)
    {
        // The label is placed anew on release, not during the drag, so it waits at its old
        // position while the end moves.
        if (v.pCobbAngle != nullptr)
            PlaceCobbLabel(nTile, *v.pCobbAngle, true);
        v.pCobbAngle = nullptr;
        v.pSelectedLine = nullptr;
        v.bMoveCobbAnglePoint = false;
        Redraw();
        return true;
    }
    return v.bMoveCobbAnglePoint;
}

// The press picks the angle and remembers the position in image pixels; moves and the release go
// through DragLabel, which is given a function that adds each shift to the label's offsets.
bool FramesMouse::onMoveCobbAngleTextAction(int nPhase, QPointF p)
{
    NSViewFrames& v = m_rView;
    const int nTile = TileOf(p);
    CDicomFrame* pFrame = ShapeFrame(nTile, 16);
    if (pFrame == nullptr)
        return false;
    if (nPhase == 0)
    {
        if (!cursorInCobbAngleText(nTile, p))
            return false;
        const long long k = getCobbAngleOfTile(nTile, p);
        if (k < 0)
            return v.bMoveCobbAngleText;
        v.pCobbAngle = pFrame->GetCobbAngle(k);
        QPointF q = p;
        screenToImage(nTile, q, true);
        v.ptStart = q;
        v.bMoveCobbAngleText = v.pCobbAngle != nullptr;
        return v.bMoveCobbAngleText;
    }
    if (v.pCobbAngle == nullptr)
        return v.bMoveCobbAngleText;
    // The reference is taken before the pointer is cleared, because DragLabel may still call the
    // function below on release.
    CCobbAngle& angle = *v.pCobbAngle;
    if (nPhase == 2)
        v.pCobbAngle = nullptr;
    return DragLabel(nPhase, nTile, p, v.bMoveCobbAngleText,
                     [&](int dx, int dy) { angle.SetOffsets(angle.GetOffsetX() + dx, angle.GetOffsetY() + dy); });
}
