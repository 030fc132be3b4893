// A frame's marks follow its image: moved with every geometric edit, kept with the undo steps,
// and their statistics taken again from the pixels under them whenever those change.

#include "image/MCImage.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CFrameMarks.h"

#include <algorithm>
#include <cstdio>

namespace
{

// The upper bounds are exclusive: in an image 512 wide, x = 511 is inside and x = 512 is not. ROI
// corners go through the same test, so a rectangle whose right edge equals the width counts as
// outside.
bool MarkInside(CPoint p, int width, int height)
{
    return p.x >= 0 && p.y >= 0 && p.x < width && p.y < height;
}

// Moves every line's end points; false when one leaves the image (circles keep their radius).
bool MapMarkLines(const std::vector<CLine*>& lines, const std::function<CPoint(CPoint)>& map, int width, int height)
{
    // Lines are changed one by one, so on false the earlier lines of the shape are already moved
    // while the rest are not. The caller has to delete such a shape, as MapMarks does.
    for (CLine* line : lines)
    {
        const CPoint first = map(line->GetFirstPoint());
        const CPoint last = map(line->GetLastPoint());
        if (!MarkInside(first, width, height) || !MarkInside(last, width, height))
            return false;
        line->SetImageDims(width, height);
        line->ModifyPoints(first, last);
    }
    return true;
}

template <typename Shape> std::vector<CLine*> MarkLinesOf(const Shape& shape)
{
    // The pointers are the shape's own lines, not copies: changing them changes the shape, and
    // they must not be used once it is deleted.
    std::vector<CLine*> lines;
    for (unsigned long i = 0; i < shape.GetLineCount(); ++i)
        lines.push_back(shape.GetLine(i));
    return lines;
}

// A ROI's mask over an image of width x height, as it was drawn.
void MarkRoiMask(const CRoi& roi, int width, int height, MCRegion& mask)
{
    mask.Create(width, height);
    CRect rect = roi.GetROIRect();
    if (roi.IsRectangle())
        mask.NewRegion(rect);
    else
    {
        // Centre and radii use whole-number halves: left 10 and right 21 give w = 11, centre 15
        // and radius 5.
        const int w = rect.right - rect.left, h = rect.bottom - rect.top;
        mask.NewRegion(rect.left + w / 2, rect.top + h / 2, w / 2, h / 2);
    }
}

} // namespace

// Makes a deep copy, so later edits of the frame's marks don't reach a snapshot kept in an undo
// step. ID and ultrasound region are set explicitly, so a restored annotation is still found under
// its old ID.
std::shared_ptr<CFrameMarks> CDicomFrame::CopyMarks() const
{
    auto marks = std::make_shared<CFrameMarks>();
    for (unsigned long i = 0; i < m_clAnnotations.GetAnnotationCount(); ++i)
        if (const CAnnotation* a = m_clAnnotations.GetAnnotation(i))
        {
            auto copy = std::make_unique<CAnnotation>(*a);
            copy->SetID(a->GetID());
            copy->SetUSRegion(a->GetUSRegion());
            marks->annotations.push_back(std::move(copy));
        }
    marks->rois = m_vRois;
    for (unsigned long i = 0; i < m_clCobbAngles.GetCobbAngleCount(); ++i)
        marks->cobbAngles.push_back(
            std::make_unique<CCobbAngle>(m_clCobbAngles.GetCobbAngle(static_cast<long long>(i))));
    for (unsigned long i = 0; i < m_clPolylines.GetPolylineCount(); ++i)
        marks->polylines.push_back(std::make_unique<CPolyline>(m_clPolylines.GetPolyline(static_cast<long long>(i))));
    return marks;
}

// Replaces all marks of the frame and leaves the record unchanged, so the same step can be
// restored again. The record keeps ownership of its angles and polylines, which are only lent to
// the lists; annotations are handed over as new copies.
void CDicomFrame::RestoreMarks(const CFrameMarks& marks)
{
    m_clAnnotations.DeleteAllAnnotations();
    for (const auto& a : marks.annotations)
    {
        auto* copy = new CAnnotation(*a);
        copy->SetID(a->GetID());
        copy->SetUSRegion(a->GetUSRegion());
        m_clAnnotations.Adopt(copy);
    }
    m_vRois = marks.rois;
    m_clCobbAngles.DeleteAllCobbAngles();
    for (const auto& angle : marks.cobbAngles)
        m_clCobbAngles.AddCobbAngle(angle.get());
    m_clPolylines.DeleteAllPolylines();
    for (const auto& polyline : marks.polylines)
        m_clPolylines.AddPolyline(polyline.get());
}

// Overwrites whatever marks the current step held. Nothing is kept in single-image mode or when
// the position lies outside the undo buffer.
void CDicomFrame::KeepMarksInStep()
{
    if (m_bCreateSingleImage || m_nUndoPosition < 0 || static_cast<size_t>(m_nUndoPosition) >= m_vUndoBuffer.size())
        return;
    m_vUndoBuffer[static_cast<size_t>(m_nUndoPosition)].pMarks = CopyMarks();
}

void CDicomFrame::MapMarks(const std::function<CPoint(CPoint)>& map, int width, int height)
{
    // This must come before any mark moves, because the step has to hold the marks as they fit the
    // image being left.
    KeepMarksInStep();
    m_bMarksKept = true;

    // IDs are collected and deleted after the loop, since removing an annotation during it would
    // disturb the index walk.
    std::vector<unsigned> gone;
    for (unsigned long i = 0; i < m_clAnnotations.GetAnnotationCount(); ++i)
    {
        CAnnotation* a = m_clAnnotations.GetAnnotation(i);
        if (a == nullptr)
            continue;
        // Points are stored without the annotation's offset, so it is added before mapping. It is
        // captured by value here, and thus stays valid when the offsets are reset below.
        const CPoint offset(a->GetOffsetX(), a->GetOffsetY());
        auto moved = [&](CPoint p) { return map(CPoint(p.x + offset.x, p.y + offset.y)); };
        if (a->GetType() == _MANNOTATION::TEXT)
        {
            // The text keeps its size and reading direction; its centre follows the image.
            const CRect box = a->GetBoundaryRect();
            const int w = box.right - box.left, h = box.bottom - box.top;
            const CPoint centre = moved(CPoint(box.left + w / 2, box.top + h / 2));
            if (!MarkInside(centre, width, height))
            {
                gone.push_back(a->GetID());
                continue;
            }
            // The offset is what carries the stored box to its new place, held at the left and top
            // edges. With box.left = 100, w = 40 and a mapped centre at x = 10, max(10 - 20, 0) =
            // 0 gives offset -100, so the text starts at column 0.
            a->SetOffsetX(std::max(centre.x - w / 2, 0) - box.left);
            a->SetOffsetY(std::max(centre.y - h / 2, 0) - box.top);
            continue;
        }
        bool inside = true;
        std::vector<CPoint> points;
        // All points are mapped and tested before anything is written, so an annotation is either
        // moved whole or dropped untouched.
        for (int k = 0; k < a->GetPointCount(); ++k)
        {
            points.push_back(moved(a->GetPoint(k)));
            inside = inside && MarkInside(points.back(), width, height);
        }
        if (!inside)
        {
            gone.push_back(a->GetID());
            continue;
        }
        // The outline is moved with the same offset as the points, but its corners are not tested:
        // only the points decide whether the annotation stays.
        CPoint polygon[4];
        a->GetBoundaryPolygon(polygon);
        for (CPoint& p : polygon)
            p = moved(p);
        a->SetBoundaryPolygon(polygon);
        // The mapped points already include the offset; leaving it set would count it twice.
        a->SetOffsetX(0);
        a->SetOffsetY(0);
        for (int k = 0; k < static_cast<int>(points.size()); ++k)
            a->SetPoint(k, _POINT{points[static_cast<size_t>(k)].x, points[static_cast<size_t>(k)].y});
        // A distance label shows a number that depends on its end points, so it is written again
        // from the mapped ones.
        if (a->GetType() == _MANNOTATION::DISTANCE && points.size() == 2)
        {
            char text[128];
            snprintf(text, sizeof text, "%.2f", CAnnotation::CalculateDistance(points[0], points[1]));
            a->SetText(text);
        }
    }
    for (unsigned id : gone)
        m_clAnnotations.DeleteAnnotation(id);

    std::vector<CRoi> rois;
    for (CRoi roi : m_vRois)
    {
        const CRect rect = roi.GetROIRect();
        // Mapping can swap opposite corners, so the rectangle is put in order again. Mirroring
        // with x -> 99 - x turns left 10 and right 30 into 89 and 69, stored as 69 to 89. The
        // statistics stay the old ones until RemeasureMarks.
        const CPoint a = map(CPoint(rect.left, rect.top)), b = map(CPoint(rect.right, rect.bottom));
        const CRect moved(std::min(a.x, b.x), std::min(a.y, b.y), std::max(a.x, b.x), std::max(a.y, b.y));
        if (!MarkInside(moved.TopLeft(), width, height) || !MarkInside(moved.BottomRight(), width, height))
            continue;
        roi.SetROIRect(moved);
        rois.push_back(roi);
    }
    m_vRois = std::move(rois);

    // Walking from the end keeps the indices still to be visited valid after a deletion. The same
    // holds for the polylines below.
    for (unsigned long i = m_clCobbAngles.GetCobbAngleCount(); i-- > 0;)
        if (!MapMarkLines(MarkLinesOf(*m_clCobbAngles.GetCobbAngle(static_cast<long long>(i))), map, width, height))
            m_clCobbAngles.DeleteCobbAngle(static_cast<long long>(i));
    for (unsigned long i = m_clPolylines.GetPolylineCount(); i-- > 0;)
        if (!MapMarkLines(MarkLinesOf(*m_clPolylines.GetPolyline(static_cast<long long>(i))), map, width, height))
            m_clPolylines.DeletePolyline(static_cast<long long>(i));
}

// Moves nothing and tests against the frame's stored size, so m_nWidth and m_nHeight must already
// be those of the new image.
void CDicomFrame::DropMarksOutside()
{
    m_clAnnotations.FitImageSizes(static_cast<unsigned>(m_nWidth), static_cast<unsigned>(m_nHeight));
    std::erase_if(m_vRois,
                  [&](const CRoi& roi)
                  {
                      const CRect r = roi.GetROIRect();
                      return !MarkInside(r.TopLeft(), m_nWidth, m_nHeight) ||
                             !MarkInside(r.BottomRight(), m_nWidth, m_nHeight);
                  });
    // Unlike MapMarkLines this only reads the lines, so shapes that fit stay exactly as they were.
    auto fits = [&](const std::vector<CLine*>& lines)
    {
        for (const CLine* line : lines)
            if (!MarkInside(line->GetFirstPoint(), m_nWidth, m_nHeight) ||
                !MarkInside(line->GetLastPoint(), m_nWidth, m_nHeight))
                return false;
        return true;
    };
    for (unsigned long i = m_clCobbAngles.GetCobbAngleCount(); i-- > 0;)
        if (!fits(MarkLinesOf(*m_clCobbAngles.GetCobbAngle(static_cast<long long>(i)))))
            m_clCobbAngles.DeleteCobbAngle(static_cast<long long>(i));
    for (unsigned long i = m_clPolylines.GetPolylineCount(); i-- > 0;)
        if (!fits(MarkLinesOf(*m_clPolylines.GetPolyline(static_cast<long long>(i)))))
            m_clPolylines.DeletePolyline(static_cast<long long>(i));
}

// Angles come first because they need only their lines. ROIs need the pixels, and GetImage may
// decode them now; without an image the ROIs keep their old statistics.
void CDicomFrame::RemeasureMarks()
{
    for (unsigned long i = 0; i < m_clCobbAngles.GetCobbAngleCount(); ++i)
        if (CCobbAngle* angle = m_clCobbAngles.GetCobbAngle(static_cast<long long>(i)); angle->IsFinalized())
            angle->CalculateAngle();
    if (m_vRois.empty())
        return;
    MCImage* image = GetImage();
    if (image == nullptr)
        return;
    // MeasureRoi appends its result to m_vRois, so the list is emptied first and the loop runs
    // over the old entries. This keeps their order, and back() is the ROI just measured.
    std::vector<CRoi> rois;
    rois.swap(m_vRois);
    for (CRoi& roi : rois)
    {
        // The area of a ROI without pixel spacing came from a calibration region the frame
        // does not hold: it scales with the pixel count.
        const double area = roi.GetROIArea();
        // Count and area are read before MeasureRoi fills the ROI with new values.
        const unsigned long count = roi.GetROIVoxelCount();
        MCRegion mask;
        MarkRoiMask(roi, static_cast<int>(image->GetWidth()), static_cast<int>(image->GetHeight()), mask);
        MeasureRoi(roi, mask, CPoint(roi.GetOffsetX(), roi.GetOffsetY()), nullptr);
        double sx = 1, sy = 1;
        // An old area of 50 over 200 pixels becomes 50 * 800 / 200 = 200 when the mask now covers
        // 800. A zero old count gives no ratio, so the area then stays as MeasureRoi left it.
        if (!GetOrigSpacing(sx, sy) && count != 0)
            m_vRois.back().SetROIArea(area * static_cast<double>(m_vRois.back().GetROIVoxelCount()) / count);
    }
}
