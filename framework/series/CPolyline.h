/*
 * Declares an owning chain of CLine pointers that is started by CreatePolyline, grown by AddPoint
 * or AddLine and edited by segment address. Segment pointers handed out by GetLine stay the
 * property of the polyline and end with the segment.
 */
#pragma once

// A polyline: joined straight segments, each starting at the previous one's last point, with
// the offsets of its length label.

#include "core/Geometry.h"
#include "series/CLine.h"

#include <vector>

class CPolyline
{
public:
    CPolyline() = default;
    explicit CPolyline(CPolyline* source);
    // An implicit copy would share the raw pointers and delete them twice; copies go through the
    // pointer constructor, which duplicates the segments.
    CPolyline(const CPolyline&) = delete;
    CPolyline& operator=(CPolyline& source);
    ~CPolyline();

    bool CreatePolyline(_POINT p1, _POINT p2);
    bool CreatePolyline(const CLine* line);
    bool CreatePolyline(_POINT centre, unsigned radius, int maxX, int maxY);
    bool AddPoint(_POINT p);
    void ModifyLastPoint(_POINT p);
    void ModifyPoint(CLine* segment, int which, CPoint p);
    void InsertPoint(const CLine* segment);
    void DeletePoint(const CLine* segment, int which);
    void DeleteLastLine();
    void DeleteLine();
    unsigned long GetLineCount() const { return static_cast<unsigned long>(m_vLines.size()); }
    CLine* GetLine(unsigned long i) const;
    void AddLine(CLine* line);
    bool GetFirstPoint(_POINT& p) const;
    unsigned GetPointCount() const;
    bool GetPoint(unsigned n, _POINT& p) const;
    unsigned CommonPoint(const CLine* line, _POINT& p) const;
    void SetOffsets(int x, int y) { m_nOffsetX = x, m_nOffsetY = y; }
    int GetOffsetX() const { return m_nOffsetX; }
    int GetOffsetY() const { return m_nOffsetY; }

private:
    bool TakeFirstLine(CLine* line);
    void CopyFrom(CPolyline* source);
    long IndexOf(const CLine* segment) const;

    // Owned and never null, since AddLine refuses null.
    std::vector<CLine*> m_vLines;
    // Reset to zero whenever DeleteLine runs, so they must be set after the chain is created.
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
};
