/*
 * Edits a curve made of a chain of segments and keeps the paraxial lines across it in step. A
 * paraxial knows its segment only by index, so the edits here that reshape or remove a segment
 * first delete its paraxials, and those that insert or remove one then renumber the parents behind
 * it. New first segments are built and checked before ReplaceBy drops the old chain. CommonPoint
 * and GetPoint read the segments in order as one continuous run of samples.
 */
#include "series/CPanoramic.h"

#include <cmath>

namespace
{

constexpr double kPi = 3.14159265358979323846;

bool Same(const _POINT& a, const _POINT& b)
{
    return a.x == b.x && a.y == b.y;
}

double Distance(const _POINT& a, const _POINT& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return std::sqrt(dx * dx + dy * dy);
}

// Brings the end q of a line through p into the frame along that line. An end level with p
// on the clipped axis is only clamped: the line does not leave through that border.
void ClipToFrame(_POINT& q, const _POINT& p, int width, int height)
{
    const double px = p.x, py = p.y;
    if (q.x < 0)
    {
        // The other coordinate is worked out while q.x still holds the old value. With p (10, 50)
        // and q (-10, 70) the line meets the border at (0, 60). q stays on the line up to whole
        // pixels, so the y checks below can go on from it.
        if (q.x != p.x)
            q.y = static_cast<int>(py - px * (q.y - py) / (q.x - px));
        q.x = 0;
    }
    if (q.x >= width)
    {
        if (q.x != p.x)
            q.y = static_cast<int>(py + (width - 1 - px) * (q.y - py) / (q.x - px));
        q.x = width - 1;
    }
    if (q.y < 0)
    {
        if (q.y != p.y)
            q.x = static_cast<int>(px - py * (q.x - px) / (q.y - py));
        q.y = 0;
    }
    if (q.y >= height)
    {
        if (q.y != p.y)
            q.x = static_cast<int>(px + (height - 1 - py) * (q.x - px) / (q.y - py));
        q.y = height - 1;
    }
}

} // namespace

CPanoramic::CPanoramic(CPanoramic* source)
{
    if (source != nullptr)
        CopyVerticesFrom(source);
}

CPanoramic& CPanoramic::operator=(CPanoramic& source)
{
    if (&source != this)
        CopyVerticesFrom(&source);
    return *this;
}

void CPanoramic::CopyVerticesFrom(CPanoramic* source)
{
    if (source->GetLineCount() > 0)
    {
        // The first segment is copied whole, which keeps a circle; the others are rebuilt from
        // their last points. CreatePanoramic clears paraxials and offsets, so both have to be
        // filled in after it.
        CreatePanoramic(source->m_vpLines[0]);
        for (size_t i = 1; i < source->m_vpLines.size(); ++i)
            AddPoint(source->m_vpLines[i]->GetLastPoint());
        for (unsigned long i = 0; i < source->GetParaxialCount(); ++i)
            m_clParaxial.AddLine(source->GetParaxialLine(static_cast<long long>(i)));
    }
    SetOffsets(source->m_nOffsetX, source->m_nOffsetY);
}

CPanoramic::~CPanoramic()
{
    for (CLine* line : m_vpLines)
        delete line;
}

// Takes ownership of the line. Everything tied to the old chain goes with it, paraxials and
// offsets included.
void CPanoramic::ReplaceBy(CLine* first)
{
    DeleteLine();
    m_vpLines.push_back(first);
}

bool CPanoramic::CreatePanoramic(const CLine* line)
{
    if (line == nullptr)
        return false;
    CLine* copy = new CLine(line);
    if (copy->GetPointCount() == 0 || copy->GetPointCount() != line->GetPointCount())
    {
        delete copy;
        return false;
    }
    ReplaceBy(copy);
    return true;
}

bool CPanoramic::CreatePanoramic(_POINT start, _POINT end)
{
    CLine* line = new CLine(start, end, 1.0, 1.0);
    // No points means an end had a coordinate of -1 or memory ran out; the existing curve is then
    // left as it was.
    if (line->GetPointCount() == 0)
    {
        delete line;
        return false;
    }
    ReplaceBy(line);
    return true;
}

bool CPanoramic::CreatePanoramic(_POINT centre, unsigned radius, int width, int height)
{
    CLine* line = new CLine(centre, radius, static_cast<unsigned>(width), static_cast<unsigned>(height));
    if (line->GetPointCount() == 0)
    {
        delete line;
        return false;
    }
    ReplaceBy(line);
    return true;
}

bool CPanoramic::AddPoint(_POINT point)
{
    if (m_vpLines.empty())
        return false;
    // The new segment starts one step past the last vertex, so no point occurs twice.
    const CLine lead(m_vpLines.back()->GetLastPoint(), point, 1.0, 1.0);
    // From vertex (10, 10) to (14, 10) the new segment starts at (11, 10) and has four points. A
    // neighbouring point gives a lead of one sample, and the segment is then just that point.
    const _POINT start = lead.GetPointCount() >= 2 ? lead.GetPoints()[1] : point;
    CLine* line = new CLine(start, point, 1.0, 1.0);
    if (line->GetPointCount() == 0)
    {
        delete line;
        return false;
    }
    m_vpLines.push_back(line);
    return true;
}

// Takes over the pointer itself, unlike CParaxial::AddLine, which stores a copy.
void CPanoramic::AddLine(CLine* line)
{
    if (line != nullptr)
        m_vpLines.push_back(line);
}

void CPanoramic::DeleteLine()
{
    for (CLine* line : m_vpLines)
        delete line;
    m_vpLines.clear();
    m_clParaxial.DeleteAllLines();
    m_nOffsetX = m_nOffsetY = 0;
}

void CPanoramic::DeleteLastLine()
{
    if (m_vpLines.size() <= 1)
    {
        if (!m_vpLines.empty())
            DeleteLine();
        return;
    }
    // Nothing follows the last segment, so no parent index has to be shifted.
    DeleteParaxialsOf(static_cast<long long>(m_vpLines.size()) - 1);
    delete m_vpLines.back();
    m_vpLines.pop_back();
}

unsigned long CPanoramic::GetPointCount() const
{
    unsigned long count = 0;
    for (CLine* line : m_vpLines)
        count += line->GetPointCount();
    return count;
}

// Counts n through the chain: with segments of 5 and 4 points, n = 6 is the second point of the
// second segment. Past the end, point becomes (0, 0).
bool CPanoramic::GetPoint(unsigned n, _POINT& point) const
{
    for (CLine* line : m_vpLines)
    {
        if (n < line->GetPointCount())
        {
            point = line->GetPoints()[n];
            return true;
        }
        n -= line->GetPointCount();
    }
    point = _POINT{0, 0};
    return false;
}

// Gives the start of the last segment, the end that ModifyLastPoint keeps fixed.
bool CPanoramic::GetFirstPoint(_POINT& point) const
{
    if (m_vpLines.empty())
        return false;
    m_vpLines.back()->GetFirstPoint(point);
    return true;
}

void CPanoramic::ModifyLastPoint(_POINT point)
{
    if (m_vpLines.empty())
        return;
    DeleteParaxialsOf(static_cast<long long>(m_vpLines.size()) - 1);
    m_vpLines.back()->ModifyPoints(m_vpLines.back()->GetFirstPoint(), point);
}

long long CPanoramic::IndexOf(const CLine* segment) const
{
    for (size_t i = 0; i < m_vpLines.size(); ++i)
        if (m_vpLines[i] == segment)
            return static_cast<long long>(i);
    return -1;
}

void CPanoramic::DeleteParaxialsOf(long long index)
{
    // -1 is what IndexOf returns for a segment not in the chain, but also the parent of lines that
    // have none, so it must not reach the list.
    if (index >= 0)
        m_clParaxial.DeleteLinesFromParent(static_cast<unsigned long>(index));
}

// Moves the last point when end is not 0, otherwise the first. The neighbour at that vertex is
// moved to the same point to keep the chain joined, so its paraxials are dropped as well.
void CPanoramic::ModifyPoint(CLine* segment, int end, CPoint point)
{
    const long long i = IndexOf(segment);
    if (i < 0)
        return;
    DeleteParaxialsOf(i);
    const size_t k = static_cast<size_t>(i);
    if (end != 0)
    {
        segment->ModifyPoints(segment->GetFirstPoint(), point);
        if (k + 1 < m_vpLines.size())
        {
            DeleteParaxialsOf(i + 1);
            m_vpLines[k + 1]->ModifyPoints(point, m_vpLines[k + 1]->GetLastPoint());
        }
        return;
    }
    segment->ModifyPoints(point, segment->GetLastPoint());
    if (k > 0)
    {
        DeleteParaxialsOf(i - 1);
        m_vpLines[k - 1]->ModifyPoints(m_vpLines[k - 1]->GetFirstPoint(), point);
    }
}

void CPanoramic::InsertPoint(const CLine* segment)
{
    const long long i = IndexOf(segment);
    if (i < 0)
        return;
    DeleteParaxialsOf(i);
    CLine* line = m_vpLines[static_cast<size_t>(i)];
    const CPoint start = line->GetFirstPoint(), end = line->GetLastPoint();
    const CPoint middle(start.x + (end.x - start.x) / 2, start.y + (end.y - start.y) / 2);
    // A segment too short to have a distinct middle is not split: (4, 4) to (5, 4) gives (4, 4)
    // again.
    if (middle == start || middle == end)
        return;
    line->ModifyPoints(start, middle);
    m_vpLines.insert(m_vpLines.begin() + i + 1, new CLine(middle, end, 1.0, 1.0));
    // The second half took index i + 1, so a paraxial of old segment i + 1 now belongs to i + 2.
    m_clParaxial.ShiftParentsAbove(i, 1);
}

// Removes a vertex by merging the two segments that meet there: the earlier one is stretched to
// the end of the later one, which is deleted. At an outer end of the chain the segment itself
// goes. Returns the number of paraxials left, or 0 for an end other than 0 and 1.
unsigned long CPanoramic::DeletePoint(const CLine* segment, int end)
{
    if (end != 0 && end != 1)
        return 0;
    const long long i = IndexOf(segment);
    if (i < 0)
        return m_clParaxial.GetLineCount();
    const size_t k = static_cast<size_t>(i);
    DeleteParaxialsOf(i);
    size_t removed = k;
    if (end == 0 && k > 0)
    {
        DeleteParaxialsOf(i - 1);
        m_vpLines[k - 1]->ModifyPoints(m_vpLines[k - 1]->GetFirstPoint(), m_vpLines[k]->GetLastPoint());
    }
    else if (end == 1 && k + 1 < m_vpLines.size())
    {
        DeleteParaxialsOf(i + 1);
        m_vpLines[k]->ModifyPoints(m_vpLines[k]->GetFirstPoint(), m_vpLines[k + 1]->GetLastPoint());
        removed = k + 1;
    }
    delete m_vpLines[removed];
    m_vpLines.erase(m_vpLines.begin() + static_cast<long long>(removed));
    // One call serves both cases: whether i or i + 1 was removed, its paraxials are already gone
    // and the segments behind it moved down by one.
    m_clParaxial.ShiftParentsAbove(i, -1);
    return m_clParaxial.GetLineCount();
}

// Tests each curve sample against neighbouring pairs of the line's samples. Two diagonals can
// cross without sharing a pixel, so lying within 1 of both also counts: (1, 0) between (0, 0) and
// (1, 1). The result adds the scaled lengths of the segments before the hit. A line with fewer
// than two samples is never hit, and point holds the last sample tested when nothing is found.
int CPanoramic::CommonPoint(const CLine* line, _POINT& point) const
{
    if (line == nullptr || m_vpLines.empty())
        return -1;
    const _POINT* cut = line->GetPoints();
    const unsigned cutCount = line->GetPointCount();
    unsigned base = 0;
    for (CLine* segment : m_vpLines)
    {
        if (segment == nullptr)
            continue;
        for (unsigned j = 0; j < segment->GetPointCount(); ++j)
        {
            const _POINT q = segment->GetPoints()[j];
            point = q;
            for (unsigned k = 0; k + 1 < cutCount; ++k)
            {
                const _POINT& a = cut[k];
                const _POINT& b = cut[k + 1];
                if (Same(q, a) || Same(q, b) || (Distance(q, a) <= 1.0 && Distance(q, b) <= 1.0))
                    return static_cast<int>(base + segment->GetActualPointNum(j));
            }
        }
        base += segment->GetActualPointNum(segment->GetPointCount());
    }
    return -1;
}

void CPanoramic::CreateVerticalParaxialLines(const CLine* segment, int width, int height, int step, int halfLength)
{
    // A step of 0 would keep the loop below on the same sample forever.
    if (segment == nullptr || step < 1)
        return;
    const long long index = IndexOf(segment);
    DeleteParaxialsOf(index);
    const CPoint start = segment->GetFirstPoint(), end = segment->GetLastPoint();
    if (segment->GetPointCount() == 0 || start == end)
        return;
    const double half = halfLength;
    for (unsigned j = 0; j < segment->GetPointCount(); j += static_cast<unsigned>(step))
    {
        const _POINT p = segment->GetPoints()[j];
        double theta = CLine::CalculateAngle(start, end);
        // Across a straight segment; along the radius of a circle.
        if (segment->IsCircular())
            theta = CLine::CalculateAngle(start, CPoint(p)) - 90.0;
        const double s = std::sin(theta * kPi / 180.0), c = std::cos(theta * kPi / 180.0);
        // An angle of 0 gives s = 0 and c = 1: with half 20, sample (50, 60) gets a line from (50,
        // 40) to (50, 80).
        _POINT a{static_cast<int>(p.x - half * s), static_cast<int>(p.y - half * c)};
        _POINT b{static_cast<int>(p.x + half * s), static_cast<int>(p.y + half * c)};
        // Each end is clipped along the line through p, so the slant is kept. It also removes
        // coordinates of -1, which would count as unset.
        ClipToFrame(a, p, width, height);
        ClipToFrame(b, p, width, height);
        CLine line(a, b, 1.0, 1.0);
        // Has to come before AddLine, which stores a copy with the parent index in it.
        line.SetParentLine(index);
        m_clParaxial.AddLine(&line);
    }
}

void CPanoramic::CreateVerticalParaxialLines(int width, int height, int step, int halfLength)
{
    if (!m_vpLines.empty())
        CreateVerticalParaxialLines(m_vpLines.back(), width, height, step, halfLength);
}

void CPanoramic::DeleteVerticalParaxialLines(const CLine* segment)
{
    DeleteParaxialsOf(IndexOf(segment));
}

void CPanoramic::DeleteCurrentVerticalParaxialLines()
{
    if (!m_vpLines.empty())
        DeleteParaxialsOf(static_cast<long long>(m_vpLines.size()) - 1);
}

bool CPanoramic::HasParaxials(const CLine* segment) const
{
    const long long index = IndexOf(segment);
    // Without the check, a segment not in the chain would match lines whose parent is -1.
    return index >= 0 && m_clParaxial.HasLinesOfParent(index);
}
