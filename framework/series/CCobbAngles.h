#pragma once

// The Cobb angles of one frame; each entry is owned.

#include "series/CCobbAngle.h"

#include <vector>

class CCobbAngles
{
public:
    CCobbAngles() = default;
    CCobbAngles(const CCobbAngles&) = delete;
    CCobbAngles& operator=(const CCobbAngles&) = delete;
    ~CCobbAngles();

    bool AddCobbAngle(CCobbAngle* angle);
    void DeleteCobbAngle(long long i);
    CCobbAngle* GetCobbAngle(long long i) const;
    unsigned long GetCobbAngleCount() const { return static_cast<unsigned long>(m_vCobbAngles.size()); }
    void DeleteAllCobbAngles();

private:
    std::vector<CCobbAngle*> m_vCobbAngles;
};
