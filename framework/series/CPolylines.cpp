/*
 * Owns a list of polylines, storing a copy of each one added and deleting it on removal or
 * destruction, so the caller keeps its own object.
 */
#include "series/CPolylines.h"

CPolylines::~CPolylines()
{
    DeleteAllPolylines();
}

bool CPolylines::AddPolyline(CPolyline* polyline)
{
    if (polyline == nullptr)
        return false;
    CPolyline* copy = new CPolyline(polyline);
    // A copy that lost a segment (no points) is not kept.
    if (copy->GetLineCount() != polyline->GetLineCount())
    {
        delete copy;
        return false;
    }
    m_vPolylines.push_back(copy);
    return true;
}

void CPolylines::DeletePolyline(long long i)
{
    if (i < 0 || static_cast<unsigned long long>(i) >= m_vPolylines.size())
        return;
    // Later entries move down by one after the erase, so indexes above i that a caller holds then
    // name a different polyline.
    delete m_vPolylines[i];
    m_vPolylines.erase(m_vPolylines.begin() + i);
}

CPolyline* CPolylines::GetPolyline(long long i) const
{
    if (i < 0 || static_cast<unsigned long long>(i) >= m_vPolylines.size())
        return nullptr;
    return m_vPolylines[i];
}

void CPolylines::DeleteAllPolylines()
{
    for (CPolyline* polyline : m_vPolylines)
        delete polyline;
    m_vPolylines.clear();
}
