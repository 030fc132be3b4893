#pragma once

// The Cobb angles of one frame; each entry is owned.

#include "series/CCobbAngle.h"
#include "series/COwnedList.h"

class CCobbAngles
{
public:
    // Stores a copy; false (nothing stored) for null or a copy that lost a line.
    bool AddCobbAngle(CCobbAngle* angle) { return m_clCobbAngles.AddCopy(angle); }
    void DeleteCobbAngle(long long i) { m_clCobbAngles.Delete(i); }
    CCobbAngle* GetCobbAngle(long long i) const { return m_clCobbAngles.Get(i); }
    unsigned long GetCobbAngleCount() const { return m_clCobbAngles.Count(); }
    void DeleteAllCobbAngles() { m_clCobbAngles.Clear(); }

private:
    COwnedList<CCobbAngle> m_clCobbAngles;
};
