#pragma once

// One panoramic curve drawn on a frame: a chain of sampled segments (owned), the paraxial
// lines across it (each knows the index of its segment as parent), the annotations placed
// on its panoramic image, and the offset that tilts the cut through a volume.

#include "series/CAnnotationOwner.h"
#include "series/CLine.h"
#include "series/CParaxial.h"

#include <cstddef>
#include <vector>

class CPanoramic : public CAnnotationOwner
{
public:
    CPanoramic() = default;
    // Rebuilt from the source's vertices, paraxial lines and offsets; annotations stay behind.
    explicit CPanoramic(CPanoramic* source);
    CPanoramic(const CPanoramic&) = delete;
    CPanoramic& operator=(CPanoramic& source);
    ~CPanoramic();

    bool CreatePanoramic(const CLine* line);
    bool CreatePanoramic(_POINT start, _POINT end);
    bool CreatePanoramic(_POINT centre, unsigned radius, int width, int height);
    bool AddPoint(_POINT point);
    void AddLine(CLine* line);
    void DeleteLine();
    void DeleteLastLine();
    unsigned long GetLineCount() const { return static_cast<unsigned long>(m_vpLines.size()); }
    CLine* GetLine(unsigned long index) const { return index < m_vpLines.size() ? m_vpLines[index] : nullptr; }
    unsigned long GetPointCount() const;
    bool GetPoint(unsigned n, _POINT& point) const;
    bool GetFirstPoint(_POINT& point) const;
    void ModifyLastPoint(_POINT point);
    void ModifyPoint(CLine* segment, int end, CPoint point);
    void InsertPoint(const CLine* segment);
    unsigned long DeletePoint(const CLine* segment, int end);
    // The column of the panoramic image where the line crosses the curve, -1 when it does not.
    int CommonPoint(const CLine* line, _POINT& point) const;

    void CreateVerticalParaxialLines(const CLine* segment, int width, int height, int step, int halfLength);
    void CreateVerticalParaxialLines(int width, int height, int step, int halfLength);
    void DeleteVerticalParaxialLines(const CLine* segment);
    void DeleteCurrentVerticalParaxialLines();
    bool HasParaxials(const CLine* segment) const;

    bool AddParaxialLine(CLine* line) { return m_clParaxial.AddLine(line); }
    unsigned long GetParaxialCount() const { return m_clParaxial.GetLineCount(); }
    CLine* GetParaxialLine(long long index) const { return m_clParaxial.GetLine(index); }
    long long GetCurrentParaxial() const { return m_clParaxial.GetCurrentLine(); }
    unsigned long DeleteCurrentParaxial() { return m_clParaxial.DeleteCurrentLine(); }
    void DeleteAllParaxials() { m_clParaxial.DeleteAllLines(); }
    long long FirstParaxial() { return m_clParaxial.First(); }
    long long PreviousParaxial() { return m_clParaxial.Previous(); }
    long long NextParaxial() { return m_clParaxial.Next(); }
    long long LastParaxial() { return m_clParaxial.Last(); }

    void SetOffsets(int x, int y) { m_nOffsetX = x, m_nOffsetY = y; }
    int GetOffsetX() const { return m_nOffsetX; }
    int GetOffsetY() const { return m_nOffsetY; }

private:
    long long IndexOf(const CLine* segment) const;
    void ReplaceBy(CLine* first);
    void CopyVerticesFrom(CPanoramic* source);
    void DeleteParaxialsOf(long long index);

    std::vector<CLine*> m_vpLines;
    CParaxial m_clParaxial;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
};
