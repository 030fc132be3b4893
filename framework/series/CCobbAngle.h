/*
 * Keeps its lines as owned pointers, so copies are made line by line and the plain copy
 * constructor is deleted. Callers add two lines, call Finalize with the image size and read the
 * result with GetAngle.
 */
#pragma once

// A Cobb angle: two lines and the unsigned angle between their directions, with the offsets
// of its label.

#include "core/Geometry.h"
#include "series/CLine.h"

#include <vector>

class CCobbAngle
{
public:
    CCobbAngle() = default;
    explicit CCobbAngle(CCobbAngle* source);
    CCobbAngle(const CCobbAngle&) = delete;
    CCobbAngle& operator=(CCobbAngle& source);
    ~CCobbAngle();

    bool CreateCobbAngle(_POINT p1, _POINT p2);
    bool AddLine(_POINT p1, _POINT p2);
    void AddLine(CLine* line);
    void ModifyLastPoint(_POINT p);
    void ModifyPoint(CLine* line, int which, CPoint p);
    bool Finalize(int width, int height);
    // Stores the angle but leaves the finalized flag alone; false and an angle of 0 unless there
    // are exactly two lines.
    bool CalculateAngle();
    bool GetAngle(double& angle) const;
    bool IsFinalized() const { return m_bFinalized; }
    void DeleteLastLine();
    void DeleteAllLines();
    unsigned long GetLineCount() const { return static_cast<unsigned long>(m_vLines.size()); }
    CLine* GetLine(unsigned long i) const;
    // The first point of the line added last.
    bool GetFirstPoint(_POINT& p) const;
    void SetOffsets(int x, int y) { m_nOffsetX = x, m_nOffsetY = y; }
    int GetOffsetX() const { return m_nOffsetX; }
    int GetOffsetY() const { return m_nOffsetY; }

private:
    void CopyLines(CCobbAngle* source);
    void FreeLines();

    std::vector<CLine*> m_vLines;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    bool m_bFinalized = false;
    double m_dAngle = 0.0;
};
