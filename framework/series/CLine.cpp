/*
 * Builds the sample points of straight lines and circle outlines and measures angles and distances
 * between points. For a straight line the two ends are the source: constructors and ModifyPoints
 * set them, and ConnectPoints throws the old samples away and makes new ones. The circle
 * constructor fills the same array itself through AppendPoint. A failed allocation shows only as a
 * lower point count, which CPanoramic and CParaxial check after copying.
 */
#include "series/CLine.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr double kDegrees = 57.29577951308232;

// One coordinate of -1 is enough: (-1, 50) counts as unset, and ConnectPoints then leaves the line
// without points.
bool IsUnset(const _POINT& p)
{
    return p.x == -1 || p.y == -1;
}

// Half up, also below zero, so that an unset coordinate (-1) stays unset at scale 1.
int Round(double v)
{
    return static_cast<int>(std::floor(v + 0.5));
}

} // namespace

CLine::CLine() = default;

CLine::CLine(const CLine* source)
{
    CopyFrom(source);
}

CLine& CLine::operator=(const CLine& source)
{
    if (&source != this)
    {
        // CopyFrom overwrites m_lpPoints without freeing it, so the old array has to go first. The
        // self check keeps the source from being emptied here.
        Delete();
        CopyFrom(&source);
    }
    return *this;
}

void CLine::CopyFrom(const CLine* source)
{
    if (source == nullptr)
        return;
    m_ptFirst = source->m_ptFirst;
    m_ptLast = source->m_ptLast;
    m_bCircular = source->m_bCircular;
    m_nRadius = source->m_nRadius;
    m_nImageWidth = source->m_nImageWidth;
    m_nImageHeight = source->m_nImageHeight;
    m_dCountScale = source->m_dCountScale;
    m_nParentLine = source->m_nParentLine;
    if (source->m_lpPoints == nullptr)
    {
        ConnectPoints();
        return;
    }
    m_lpPoints = static_cast<_POINT*>(malloc(sizeof(_POINT) * source->m_nPointCount));
    // The count is set only once memory is there, so a failed malloc leaves a null array with
    // count 0.
    if (m_lpPoints != nullptr)
    {
        memcpy(m_lpPoints, source->m_lpPoints, sizeof(_POINT) * source->m_nPointCount);
        m_nPointCount = source->m_nPointCount;
    }
}

CLine::CLine(_POINT p1, _POINT p2, double sx, double sy)
{
    m_ptFirst = _POINT{Round(p1.x * sx), Round(p1.y * sy)};
    m_ptLast = _POINT{Round(p2.x * sx), Round(p2.y * sy)};
    ConnectPoints();
}

// Walks the outline clockwise from the top and back to it, so the top is both the first and the
// last sample. m_ptFirst holds the centre instead of an outline point; CreateVerticalParaxialLines
// takes the radius direction from it.
CLine::CLine(_POINT centre, unsigned radius, unsigned maxX, unsigned maxY)
{
    m_bCircular = true;
    m_nRadius = radius;
    m_ptFirst = centre;
    m_ptLast = _POINT{centre.x, static_cast<int>(static_cast<long long>(centre.y) - radius)};

    const long long cx = centre.x;
    const long long cy = centre.y;
    const long long r = radius;
    auto rise = [r, cx](long long x) { return static_cast<long long>(std::sqrt(double(r * r - (x - cx) * (x - cx)))); };

    // The columns of the four quarters, clockwise from the top.
    std::vector<_POINT> columns;
    auto column = [&](long long x, long long sign)
    {
        const long long y = cy + sign * rise(x);
        columns.push_back(_POINT{static_cast<int>(x), static_cast<int>(y)});
    };
    for (long long x = cx; x <= cx + r; ++x)
        column(x, -1);
    for (long long x = cx + r; x >= cx; --x)
        column(x, +1);
    for (long long x = cx; x >= cx - r; --x)
        column(x, +1);
    for (long long x = cx - r; x <= cx; ++x)
        column(x, -1);

    // Clamps to 0..maxX and 0..maxY inclusive and drops a point equal to the one before. Repeats
    // arise where two quarters share a column and where parts beyond the limits collapse onto the
    // border.
    auto store = [&](long long x, long long y)
    {
        const _POINT p{static_cast<int>(std::clamp<long long>(x, 0, maxX)),
                       static_cast<int>(std::clamp<long long>(y, 0, maxY))};
        if (m_nPointCount > 0 && m_lpPoints[m_nPointCount - 1].x == p.x && m_lpPoints[m_nPointCount - 1].y == p.y)
            return;
        AppendPoint(p);
    };
    for (size_t i = 0; i < columns.size(); ++i)
    {
        const long long x = columns[i].x;
        const long long y = columns[i].y;
        store(x, y);
        // Steep parts of the outline get the points of their column so it stays 8-connected.
        if (i + 1 < columns.size() && std::llabs(columns[i + 1].y - y) > 1)
        {
            // With radius 5, relative to the centre, the walk goes from (4, -3) to (5, 0); (4, -2)
            // and (4, -1) are put in between.
            const long long step = columns[i + 1].y > y ? 1 : -1;
            for (long long fill = y + step; fill != columns[i + 1].y; fill += step)
                store(x, fill);
        }
    }
}

CLine::~CLine()
{
    Delete();
}

void CLine::FreePoints()
{
    free(m_lpPoints);
    m_lpPoints = nullptr;
    m_nPointCount = 0;
}

bool CLine::AppendPoint(_POINT p)
{
    // A null array makes realloc allocate afresh. On failure the old array stays valid, so
    // m_lpPoints is replaced only after the check.
    _POINT* grown = static_cast<_POINT*>(realloc(m_lpPoints, sizeof(_POINT) * (m_nPointCount + 1)));
    if (grown == nullptr)
        return false;
    m_lpPoints = grown;
    m_lpPoints[m_nPointCount++] = p;
    return true;
}

int CLine::Delete()
{
    FreePoints();
    m_nParentLine = -1;
    m_ptFirst = _POINT{-1, -1};
    m_ptLast = _POINT{-1, -1};
    m_nImageWidth = 0;
    m_nImageHeight = 0;
    return 0;
}

void CLine::ModifyPoints(_POINT first, _POINT last)
{
    m_ptFirst = first;
    m_ptLast = last;
    ConnectPoints();
}

// Stores one point per step of the longer axis, ends included. From (0, 0) to (4, 2) the y offsets
// come out as 1, 1, 2, giving (0, 0), (1, 1), (2, 1), (3, 2), (4, 2).
void CLine::ConnectPoints()
{
    FreePoints();
    if (IsUnset(m_ptFirst) || IsUnset(m_ptLast))
        return;
    AppendPoint(m_ptFirst);
    const int dx = std::abs(m_ptFirst.x - m_ptLast.x);
    const int dy = std::abs(m_ptFirst.y - m_ptLast.y);
    // Ends that touch or coincide leave a single sample, the first end, so callers can't count on
    // two.
    if (dx < 2 && dy < 2)
        return;

    // Ties take the y axis as the major one.
    const bool xMajor = dx > dy;
    const int major = xMajor ? dx : dy;
    const int minor = xMajor ? dy : dx;
    const int majorStart = xMajor ? m_ptFirst.x : m_ptFirst.y;
    const int majorStep = (xMajor ? m_ptLast.x - m_ptFirst.x : m_ptLast.y - m_ptFirst.y) > 0 ? 1 : -1;
    const int minorStart = xMajor ? m_ptFirst.y : m_ptFirst.x;
    const int minorEnd = xMajor ? m_ptLast.y : m_ptLast.x;
    const int minorStep = minorEnd >= minorStart ? 1 : -1;
    for (int k = 1; k < major; ++k)
    {
        const int o = static_cast<int>(double(float(k) / float(major) * float(minor)) + 0.5);
        // Keeps float rounding from carrying the minor coordinate past either end.
        const int m =
            std::clamp(minorStart + minorStep * o, std::min(minorStart, minorEnd), std::max(minorStart, minorEnd));
        const int a = majorStart + majorStep * k;
        AppendPoint(xMajor ? _POINT{a, m} : _POINT{m, a});
    }
    AppendPoint(m_ptLast);
}

void CLine::GetSecondPoint(_POINT& p) const
{
    p = m_nPointCount >= 2 ? m_lpPoints[1] : m_ptLast;
}

_POINT* CLine::GetPoint(unsigned i) const
{
    return i < m_nPointCount ? &m_lpPoints[i] : nullptr;
}

void CLine::GetPoint(unsigned i, _POINT& p) const
{
    if (i < m_nPointCount)
        p = m_lpPoints[i];
}

unsigned CLine::GetActualPointNum(unsigned i) const
{
    // Rounds half up: index 3 at scale 1.5 gives 4.5 and so 5.
    return static_cast<unsigned>(i * m_dCountScale + 0.5);
}

double CLine::CalculateAngle(CPoint a, CPoint b)
{
    return CalculateAngle(a.x, a.y, b.x, b.y);
}

// The same line angle as the annotations'.
double CLine::CalculateAngle(int x1, int y1, int x2, int y2)
{
    return CAnnotation::CalculateAngle(x1, y1, x2, y2);
}

// The angle at a from the line a-b to the line a-c, from 0 up to 360 degrees. c is turned about a
// by the angle of a-b, and v runs against y. With u at 0 the sign of v decides: -90 becomes 270,
// and c equal to a gives 0.
double CLine::CalculateAngle(CPoint a, CPoint b, CPoint c)
{
    if (a == b)
        return 0.0;
    const double theta = CalculateAngle(a, b) / kDegrees;
    const double cs = std::cos(theta);
    const double sn = std::sin(theta);
    const double u = (c.x * cs - c.y * sn) - (a.x * cs - a.y * sn);
    const double v = (a.x * sn + a.y * cs) - (c.x * sn + c.y * cs);
    double angle;
    if (u != 0.0)
        angle = std::atan2(v, u) * kDegrees;
    else
        angle = v > 0.0 ? 90.0 : (v < 0.0 ? -90.0 : 0.0);
    return angle < 0.0 ? angle + 360.0 : angle;
}

double CLine::CalculateDistance(CPoint a, CPoint b)
{
    return CalculateDistance(a.x, a.y, b.x, b.y);
}

double CLine::CalculateDistance(int x1, int y1, int x2, int y2)
{
    // Converting before subtracting avoids int overflow. The result is a whole number: a step of
    // (1, 1) is 1.41 and gives 1.
    const double dx = static_cast<double>(x2) - x1;
    const double dy = static_cast<double>(y2) - y1;
    return std::floor(std::sqrt(dx * dx + dy * dy) + 0.5);
}
