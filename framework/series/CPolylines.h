#pragma once

// The polylines of one frame; each entry is owned.

#include "series/CPolyline.h"

#include <vector>

class CPolylines
{
public:
    CPolylines() = default;
    CPolylines(const CPolylines&) = delete;
    CPolylines& operator=(const CPolylines&) = delete;
    ~CPolylines();

    bool AddPolyline(CPolyline* polyline);
    void DeletePolyline(long long i);
    CPolyline* GetPolyline(long long i) const;
    unsigned long GetPolylineCount() const { return static_cast<unsigned long>(m_vPolylines.size()); }
    void DeleteAllPolylines();

private:
    std::vector<CPolyline*> m_vPolylines;
};
