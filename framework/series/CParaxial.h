#pragma once

// An ordered list of paraxial lines (owned) with a current line, -1 when there is none.

#include "series/CLine.h"

#include <cstddef>
#include <vector>

class CParaxial
{
public:
    CParaxial() = default;
    ~CParaxial();
    CParaxial(const CParaxial&) = delete;
    CParaxial& operator=(const CParaxial&) = delete;

    void DeleteAllLines();
    bool AddLine(_POINT start, _POINT end, double scaleX, double scaleY);
    // Appends a copy; false for null or when the copy lost sample points.
    bool AddLine(CLine* line);
    unsigned long GetLineCount() const { return static_cast<unsigned long>(m_vpLines.size()); }
    CLine* GetLine(long long index) const;
    CLine* ModifyLine(unsigned long index, _POINT start, _POINT end);
    unsigned long DeleteLine(long long index);
    unsigned long DeleteCurrentLine() { return DeleteLine(m_nCurrentLine); }
    void DeleteLine(_POINT point);
    void DeleteLinesFromParent(unsigned long parent);
    // Every line whose parent index is above the given one moves by delta.
    void ShiftParentsAbove(long long parent, int delta);
    bool HasLinesOfParent(long long parent) const;
    void SetCurrentLine(long long index);
    long long GetCurrentLine() const { return m_nCurrentLine; }
    long long First();
    long long Previous();
    long long Next();
    long long Last();

private:
    bool InRange(long long index) const
    {
        return index >= 0 && static_cast<unsigned long long>(index) < m_vpLines.size();
    }
    bool Append(CLine* line, bool keep);

    std::vector<CLine*> m_vpLines;
    long long m_nCurrentLine = -1;
};
