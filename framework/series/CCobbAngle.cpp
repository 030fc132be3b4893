/*
 * Measures the angle between two drawn lines and owns the line objects. Lines are added or edited
 * first, then Finalize turns each one so that its first point is the end nearer the image centre
 * and has CalculateAngle store the result, which GetAngle hands out together with the finalized
 * flag. Moving an end through ModifyPoint withdraws the result, so Finalize has to run again
 * before the angle counts.
 */
#include "series/CCobbAngle.h"

#include "series/CAnnotation.h"

#include <utility>

namespace
{

double DistanceTo(CPoint p, CPoint q)
{
    return CAnnotation::CalculateDistance(p, q, 1.0, 1.0);
}

} // namespace

CCobbAngle::CCobbAngle(CCobbAngle* source)
{
    if (source == nullptr)
        return;
    CopyLines(source);
    m_bFinalized = source->m_bFinalized;
    m_dAngle = source->m_dAngle;
}

CCobbAngle& CCobbAngle::operator=(CCobbAngle& source)
{
    // Without this test FreeLines would delete the very lines that are about to be copied.
    if (&source == this)
        return *this;
    FreeLines();
    CopyLines(&source);
    // The angle goes with the lines it was measured on.
    m_bFinalized = source.m_bFinalized;
    m_dAngle = source.m_dAngle;
    return *this;
}

CCobbAngle::~CCobbAngle()
{
    FreeLines();
}

void CCobbAngle::CopyLines(CCobbAngle* source)
{
    // Copies are appended, so the list must be empty on entry. A line whose copy has no points, or
    // a different number of them, is left out; callers can tell from the line count.
    for (const CLine* line : source->m_vLines)
    {
        CLine* copy = new CLine(line);
        if (copy->GetPointCount() > 0 && copy->GetPointCount() == line->GetPointCount())
            m_vLines.push_back(copy);
        else
            delete copy;
    }
    m_nOffsetX = source->m_nOffsetX;
    m_nOffsetY = source->m_nOffsetY;
}

void CCobbAngle::FreeLines()
{
    for (CLine* line : m_vLines)
        delete line;
    m_vLines.clear();
}

bool CCobbAngle::CreateCobbAngle(_POINT p1, _POINT p2)
{
    DeleteAllLines();
    return AddLine(p1, p2);
}

bool CCobbAngle::AddLine(_POINT p1, _POINT p2)
{
    // The end nearer the image origin comes first; on a tie the second point does.
    const CPoint origin(0, 0);
    // Distances are in pixels: (30,40) lies 50 from the origin and (6,8) lies 10, so (6,8) is
    // stored first.
    if (DistanceTo(p1, origin) < DistanceTo(p2, origin))
        m_vLines.push_back(new CLine(p1, p2, 1.0, 1.0));
    else
        m_vLines.push_back(new CLine(p2, p1, 1.0, 1.0));
    return true;
}

// Takes ownership of the line, which FreeLines later deletes, and keeps its point order.
void CCobbAngle::AddLine(CLine* line)
{
    if (line != nullptr)
        m_vLines.push_back(line);
}

void CCobbAngle::ModifyLastPoint(_POINT p)
{
    if (!m_vLines.empty())
        m_vLines.back()->ModifyPoints(m_vLines.back()->GetFirstPoint(), p);
}

void CCobbAngle::ModifyPoint(CLine* line, int which, CPoint p)
{
    for (CLine* entry : m_vLines)
    {
        if (entry != line)
            continue;
        m_bFinalized = false;
        m_dAngle = 0.0;
        if (which != 0)
            entry->ModifyPoints(entry->GetFirstPoint(), p);
        else
            entry->ModifyPoints(p, entry->GetLastPoint());
        return;
    }
}

bool CCobbAngle::Finalize(int width, int height)
{
    const CPoint centre(width / 2, height / 2);
    for (CLine* line : m_vLines)
    {
        const CPoint first = line->GetFirstPoint();
        const CPoint last = line->GetLastPoint();
        if (DistanceTo(first, centre) > DistanceTo(last, centre))
            line->ModifyPoints(last, first);
    }
    m_bFinalized = CalculateAngle();
    return m_bFinalized;
}

bool CCobbAngle::CalculateAngle()
{
    m_dAngle = 0.0;
    if (m_vLines.size() != 2)
        return false;
    const CPoint a = m_vLines[0]->GetFirstPoint();
    const CPoint b = m_vLines[0]->GetLastPoint();
    const CPoint d1 = m_vLines[1]->GetFirstPoint();
    const CPoint d2 = m_vLines[1]->GetLastPoint();
    // Shifts the second line to start at a: with a (10,10), d1 (50,20) and d2 (80,60), c is
    // (40,50). The lines themselves need not meet.
    const CPoint c(a.x + (d2.x - d1.x), a.y + (d2.y - d1.y));
    m_dAngle = CAnnotation::CalculateAngle(a, b, c);
    return true;
}

bool CCobbAngle::GetAngle(double& angle) const
{
    angle = m_dAngle;
    return m_bFinalized;
}

void CCobbAngle::DeleteLastLine()
{
    if (m_vLines.size() == 1)
        DeleteAllLines();
    else if (!m_vLines.empty())
    {
        delete m_vLines.back();
        m_vLines.pop_back();
    }
}

void CCobbAngle::DeleteAllLines()
{
    FreeLines();
    m_nOffsetX = 0;
    m_nOffsetY = 0;
    m_bFinalized = false;
    m_dAngle = 0.0;
}

CLine* CCobbAngle::GetLine(unsigned long i) const
{
    return i < m_vLines.size() ? m_vLines[i] : nullptr;
}

bool CCobbAngle::GetFirstPoint(_POINT& p) const
{
    if (m_vLines.empty())
        return false;
    m_vLines.back()->GetFirstPoint(p);
    return true;
}
