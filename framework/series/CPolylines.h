#pragma once

// The polylines of one frame; each entry is owned.

#include "series/COwnedList.h"
#include "series/CPolyline.h"

class CPolylines
{
public:
    // Stores a copy; false (nothing stored) for null or a copy that lost a segment.
    bool AddPolyline(CPolyline* polyline) { return m_clPolylines.AddCopy(polyline); }
    void DeletePolyline(long long i) { m_clPolylines.Delete(i); }
    CPolyline* GetPolyline(long long i) const { return m_clPolylines.Get(i); }
    unsigned long GetPolylineCount() const { return m_clPolylines.Count(); }
    void DeleteAllPolylines() { m_clPolylines.Clear(); }

private:
    COwnedList<CPolyline> m_clPolylines;
};
