/*
 * Builds, edits and searches a chain of CLine segments that the object owns through raw pointers.
 * CreatePolyline replaces the chain with a single segment by way of TakeFirstLine, and AddPoint
 * then extends it from its current end. The vertex methods find their segment by address through
 * IndexOf and do nothing when it is not in the chain. Edits that move or drop a joint also change
 * the neighbouring segment, so that the chain stays connected.
 */
#include "series/CPolyline.h"

#include <cmath>

namespace
{

bool Within(const _POINT& p, const _POINT& q, double limit)
{
    // Widened to double before subtracting, so that coordinates far apart cannot overflow an
    // integer.
    const double dx = static_cast<double>(p.x) - q.x;
    const double dy = static_cast<double>(p.y) - q.y;
    return std::sqrt(dx * dx + dy * dy) <= limit;
}

bool Same(const _POINT& p, const _POINT& q)
{
    return p.x == q.x && p.y == q.y;
}

} // namespace

CPolyline::CPolyline(CPolyline* source)
{
    CopyFrom(source);
}

CPolyline& CPolyline::operator=(CPolyline& source)
{
    if (&source != this)
    {
        DeleteLine();
        CopyFrom(&source);
    }
    return *this;
}

CPolyline::~CPolyline()
{
    DeleteLine();
}

// Only the first segment is copied as a whole; each later one is rebuilt from the end of the chain
// to the source segment's last point, which relies on the source's joints meeting.
void CPolyline::CopyFrom(CPolyline* source)
{
    if (source == nullptr || source->m_vLines.empty())
        return;
    CreatePolyline(source->m_vLines.front());
    for (size_t i = 1; i < source->m_vLines.size(); ++i)
        AddPoint(source->m_vLines[i]->GetLastPoint());
    // Must come after CreatePolyline, because that goes through DeleteLine, which zeroes both
    // offsets.
    m_nOffsetX = source->m_nOffsetX;
    m_nOffsetY = source->m_nOffsetY;
}

// Takes ownership of the line in either case. A line without points is deleted and the old chain
// is kept; otherwise the old chain is released first.
bool CPolyline::TakeFirstLine(CLine* line)
{
    if (line->GetPointCount() == 0)
    {
        delete line;
        return false;
    }
    DeleteLine();
    m_vLines.push_back(line);
    return true;
}

bool CPolyline::CreatePolyline(_POINT p1, _POINT p2)
{
    return TakeFirstLine(new CLine(p1, p2, 1.0, 1.0));
}

bool CPolyline::CreatePolyline(const CLine* line)
{
    if (line == nullptr)
        return false;
    // Copied before the old chain is deleted, so the argument may be one of this polyline's own
    // segments.
    CLine* copy = new CLine(line);
    if (copy->GetPointCount() != line->GetPointCount())
    {
        delete copy;
        return false;
    }
    return TakeFirstLine(copy);
}

bool CPolyline::CreatePolyline(_POINT centre, unsigned radius, int maxX, int maxY)
{
    // A negative limit becomes 0; cast directly, -1 would turn into 4294967295.
    return TakeFirstLine(new CLine(centre, radius, static_cast<unsigned>(maxX < 0 ? 0 : maxX),
                                   static_cast<unsigned>(maxY < 0 ? 0 : maxY)));
}

bool CPolyline::AddPoint(_POINT p)
{
    if (m_vLines.empty())
        return false;
    m_vLines.push_back(new CLine(m_vLines.back()->GetLastPoint(), p, 1.0, 1.0));
    return true;
}

void CPolyline::ModifyLastPoint(_POINT p)
{
    if (!m_vLines.empty())
        m_vLines.back()->ModifyPoints(m_vLines.back()->GetFirstPoint(), p);
}

// Compares addresses, not coordinates, so an equal copy of a segment is not found.
long CPolyline::IndexOf(const CLine* segment) const
{
    for (size_t i = 0; i < m_vLines.size(); ++i)
    {
        if (m_vLines[i] == segment)
            return static_cast<long>(i);
    }
    return -1;
}

// Any nonzero which selects the segment's last point, zero its first.
void CPolyline::ModifyPoint(CLine* segment, int which, CPoint p)
{
    const long i = IndexOf(segment);
    if (i < 0)
        return;
    // Joints stay together: the neighbour's end moves with the vertex.
    if (which != 0)
    {
        segment->ModifyPoints(segment->GetFirstPoint(), p);
        if (static_cast<size_t>(i) + 1 < m_vLines.size())
            m_vLines[i + 1]->ModifyPoints(p, m_vLines[i + 1]->GetLastPoint());
    }
    else
    {
        segment->ModifyPoints(p, segment->GetLastPoint());
        if (i > 0)
            m_vLines[i - 1]->ModifyPoints(m_vLines[i - 1]->GetFirstPoint(), p);
    }
}

void CPolyline::InsertPoint(const CLine* segment)
{
    const long i = IndexOf(segment);
    if (i < 0)
        return;
    const CPoint first = segment->GetFirstPoint();
    const CPoint last = segment->GetLastPoint();
    // Integer halving drops the fraction: (0,0) to (5,2) gives (2,1). A segment from x 3 to x 4 on
    // one row gives its own first point, and the check below then refuses the split.
    const CPoint middle(first.x + (last.x - first.x) / 2, first.y + (last.y - first.y) / 2);
    if (middle == first || middle == last)
        return;
    // The caller's segment object survives as the first half; the second half is a new object
    // placed after it.
    m_vLines[i]->ModifyPoints(first, middle);
    m_vLines.insert(m_vLines.begin() + i + 1, new CLine(middle, last, 1.0, 1.0));
}

// Removing an end vertex drops the outer segment; removing a joint merges the two segments that
// meet there. For A-B-C, deleting B stretches A-B to C and deletes B-C, whichever segment named B.
// The segment passed in may therefore be deleted, and the caller must not use it afterwards.
void CPolyline::DeletePoint(const CLine* segment, int which)
{
    const long i = IndexOf(segment);
    if (i < 0 || which < 0 || which >= 2)
        return;
    const size_t index = static_cast<size_t>(i);
    const size_t last = m_vLines.size() - 1;
    if (which == 0 && index == 0)
    {
        delete m_vLines[0];
        m_vLines.erase(m_vLines.begin());
    }
    else if (which == 1 && index == last)
    {
        delete m_vLines[last];
        m_vLines.pop_back();
    }
    else if (which == 0)
    {
        m_vLines[index - 1]->ModifyPoints(m_vLines[index - 1]->GetFirstPoint(), m_vLines[index]->GetLastPoint());
        delete m_vLines[index];
        m_vLines.erase(m_vLines.begin() + i);
    }
    else
    {
        m_vLines[index]->ModifyPoints(m_vLines[index]->GetFirstPoint(), m_vLines[index + 1]->GetLastPoint());
        delete m_vLines[index + 1];
        m_vLines.erase(m_vLines.begin() + i + 1);
    }
}

void CPolyline::DeleteLastLine()
{
    // The last remaining segment goes through DeleteLine so that the offsets are reset too.
    if (m_vLines.size() == 1)
        DeleteLine();
    else if (!m_vLines.empty())
    {
        delete m_vLines.back();
        m_vLines.pop_back();
    }
}

void CPolyline::DeleteLine()
{
    for (CLine* line : m_vLines)
        delete line;
    m_vLines.clear();
    m_nOffsetX = 0;
    m_nOffsetY = 0;
}

CLine* CPolyline::GetLine(unsigned long i) const
{
    return i < m_vLines.size() ? m_vLines[i] : nullptr;
}

// Takes ownership without checking that the line starts where the chain ends; that is up to the
// caller.
void CPolyline::AddLine(CLine* line)
{
    if (line != nullptr)
        m_vLines.push_back(line);
}

bool CPolyline::GetFirstPoint(_POINT& p) const
{
    if (m_vLines.empty())
        return false;
    m_vLines.back()->GetFirstPoint(p);
    return true;
}

unsigned CPolyline::GetPointCount() const
{
    unsigned count = 0;
    for (const CLine* line : m_vLines)
        count += line->GetPointCount();
    return count;
}

// n runs through the points of all segments in order. With 3 and 4 points, n = 5 skips the first
// segment and reads point 2 of the second. Past the end, p is left at (0,0).
bool CPolyline::GetPoint(unsigned n, _POINT& p) const
{
    p = _POINT{0, 0};
    for (const CLine* line : m_vLines)
    {
        if (n < line->GetPointCount())
        {
            line->GetPoint(n, p);
            return true;
        }
        n -= line->GetPointCount();
    }
    return false;
}

// Two lines can cross diagonally without sharing a point, so a point within 1.0 of both ends of a
// step also matches: (1,0) against the step (0,0) to (1,1). The result counts in GetActualPointNum
// units, summed over the earlier segments. Without a match it is the largest unsigned value, and p
// may hold the last point tried.
unsigned CPolyline::CommonPoint(const CLine* line, _POINT& p) const
{
    if (line == nullptr || line->GetPointCount() < 2)
        return static_cast<unsigned>(-1);
    unsigned base = 0;
    for (const CLine* segment : m_vLines)
    {
        for (unsigned j = 0; j < segment->GetPointCount(); ++j)
        {
            segment->GetPoint(j, p);
            for (unsigned k = 0; k + 1 < line->GetPointCount(); ++k)
            {
                const _POINT& a = line->GetPoints()[k];
                const _POINT& b = line->GetPoints()[k + 1];
                if (Same(p, a) || Same(p, b) || (Within(p, a, 1.0) && Within(p, b, 1.0)))
                    return base + segment->GetActualPointNum(j);
            }
        }
        base += segment->GetActualPointNum(segment->GetPointCount());
    }
    return static_cast<unsigned>(-1);
}
