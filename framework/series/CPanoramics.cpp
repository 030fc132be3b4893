/*
 * Keeps the index of the current curve alongside a list that owns the curves; adding a curve makes
 * its stored copy current.
 */
#include "series/CPanoramics.h"

void CPanoramics::DeleteAllPanoramics()
{
    m_clCurves.Clear();
    m_nCurrent = -1;
}

bool CPanoramics::AddPanoramic(CPanoramic* curve)
{
    if (!m_clCurves.AddCopy(curve))
        return false;
    m_nCurrent = Count() - 1;
    return true;
}

unsigned long CPanoramics::DeletePanoramic(long long index)
{
    if (index >= 0 && index < Count())
    {
        m_clCurves.Delete(index);
        // With three curves and the last one current, a deletion moves 2 to 1. Otherwise the index
        // stays and may now mean the next curve.
        if (m_nCurrent >= Count())
            --m_nCurrent;
    }
    return m_clCurves.Count();
}

void CPanoramics::SetCurrentPanoramic(long long index)
{
    if (index < Count())
        m_nCurrent = index;
}

long long CPanoramics::First()
{
    if (Count() > 0)
        m_nCurrent = 0;
    return m_nCurrent;
}

long long CPanoramics::Previous()
{
    if (m_nCurrent <= Count())
        --m_nCurrent;
    return m_nCurrent;
}

long long CPanoramics::Next()
{
    if (m_nCurrent + 1 < Count())
        ++m_nCurrent;
    return m_nCurrent;
}

long long CPanoramics::Last()
{
    // An empty list gives -1, meaning none.
    m_nCurrent = Count() - 1;
    return m_nCurrent;
}
