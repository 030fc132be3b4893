#pragma once

// An ordered list of panoramic curves (owned copies) with a current curve, -1 when none.

#include "series/COwnedList.h"
#include "series/CPanoramic.h"

class CPanoramics
{
public:
    CPanoramics() = default;
    CPanoramics(const CPanoramics&) = delete;
    CPanoramics& operator=(const CPanoramics&) = delete;

    void DeleteAllPanoramics();
    // Appends a copy that becomes current; false for null or a copy that lost segments.
    bool AddPanoramic(CPanoramic* curve);
    unsigned long GetPanoramicCount() const { return m_clCurves.Count(); }
    CPanoramic* GetPanoramic(long long index) const { return m_clCurves.Get(index); }
    unsigned long DeletePanoramic(long long index);
    unsigned long DeleteCurrentPanoramic() { return DeletePanoramic(m_nCurrent); }
    void SetCurrentPanoramic(long long index);
    long long GetCurrentPanoramic() const { return m_nCurrent; }
    long long First();
    long long Previous();
    long long Next();
    long long Last();

private:
    long long Count() const { return static_cast<long long>(m_clCurves.Count()); }

    COwnedList<CPanoramic> m_clCurves;
    long long m_nCurrent = -1;
};
