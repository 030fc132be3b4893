/*
 * Holds one mark laid over an image, such as an arrow, a distance, an angle or a text, together
 * with the geometry that places it and finds it under the mouse. The object owns three malloc'ed
 * blocks (font, points, text), which assignment duplicates and EraseAnnotation frees. Storing a
 * point through the _POINT overload of SetPoint refreshes the label's tilt or text and its bounds,
 * and IsInternalPoint later tests against those bounds. Moving a mark changes only an offset
 * beside the stored points, so code that needs real positions must add it. Image y grows
 * downwards, while angles are in degrees and grow counter-clockwise.
 */
#include "series/CAnnotation.h"

#include "ui/common/AnnotationTextExtent.h"
#include "ui/common/NSUserOptions.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numbers>

namespace
{

// Annotation IDs of this run; copies made for the frames of a range share one.
uint32_t g_nID = 0;

constexpr double kDegrees = 180.0 / std::numbers::pi;
constexpr int kHitTolerance = 3;
// Full width of the rectangle laid along an arrow, half of it on each side of the line.
constexpr int kArrowBand = 20;

// Copies raw bytes, so T must be trivially copyable. The block comes from malloc because
// EraseAnnotation and the Delete methods release it with free. Null means nothing to copy or no
// memory.
template <typename T> T* DuplicateBlock(const T* source, size_t count)
{
    if (source == nullptr || count == 0)
        return nullptr;
    T* copy = static_cast<T*>(malloc(sizeof(T) * count));
    if (copy != nullptr)
        memcpy(copy, source, sizeof(T) * count);
    return copy;
}

// The added 1 carries the terminator, so an empty text still yields a one-byte block and stays
// distinct from null.
char* DuplicateText(const char* text)
{
    return text != nullptr ? DuplicateBlock(text, strlen(text) + 1) : nullptr;
}

_MRGBQUAD Green()
{
    _MRGBQUAD colour = {};
    colour.rgbGreen = 255;
    return colour;
}

// Accepts a 7 by 7 square around the point: for (100, 100), (103, 97) hits and (104, 100) does
// not.
bool Near(CPoint p, int x, int y)
{
    return std::abs(p.x - x) <= kHitTolerance && std::abs(p.y - y) <= kHitTolerance;
}

} // namespace

// Blue sits in the lowest byte and red in the third, so pure red gives 0x00FF0000. The top byte is
// made unsigned before its shift because 255 << 24 does not fit a 32-bit int.
uint32_t _MRGBQUAD::ToUInt() const
{
    return rgbBlue | (rgbGreen << 8) | (rgbRed << 16) | (static_cast<uint32_t>(rgbReserved) << 24);
}

_MRGBQUAD _MRGBQUAD::FromUInt(uint32_t value)
{
    _MRGBQUAD colour;
    colour.rgbBlue = value & 0xFF;
    colour.rgbGreen = (value >> 8) & 0xFF;
    colour.rgbRed = (value >> 16) & 0xFF;
    colour.rgbReserved = (value >> 24) & 0xFF;
    return colour;
}

// Option colours hold red in the lowest byte, the reverse of FromUInt: 0x0000FF is red here and
// blue there. The top byte is dropped.
_MRGBQUAD _MRGBQUAD::FromOptionColor(unsigned int packed)
{
    _MRGBQUAD colour;
    colour.rgbRed = packed & 0xFF;
    colour.rgbGreen = (packed >> 8) & 0xFF;
    colour.rgbBlue = (packed >> 16) & 0xFF;
    colour.rgbReserved = 0;
    return colour;
}

// Overwrites the pointers without freeing them. It is for new objects, whose pointers are still
// indeterminate, and for EraseAnnotation once it has freed the blocks.
void CAnnotation::ZeroFields()
{
    m_nType = static_cast<TYPE>(0);
    m_nAlignment = ALIGN_NONE;
    m_lpTag = nullptr;
    m_bConnected = false;
    m_rcParent = CRect();
    m_rcBoundary = CRect();
    m_nImageWidth = 0;
    for (CPoint& p : m_ptPolygon)
        p = CPoint();
    m_nOffsetX = 0;
    m_nOffsetY = 0;
    m_bSelected = false;
    m_rgbColor = _MRGBQUAD{};
    m_lpFont = nullptr;
    m_lpPoint = nullptr;
    m_nPointCount = 0;
    m_szText = nullptr;
    m_nLineWidth = 0;
    m_nID = 0;
    m_nUSRegion = 0;
}

CAnnotation::CAnnotation(_MANNOTATION::TYPE type)
{
    ZeroFields();
    m_nID = ++g_nID;
    m_nType = type;
    unsigned int colour = GetAnnotationColor();
    switch (type)
    {
        case ANGLE:
        case DISTANCE:
            m_nPointCount = type == ANGLE ? 3 : 2;
            m_lpPoint = static_cast<_POINT*>(calloc(m_nPointCount, sizeof(_POINT)));
            SetFont(GetMeasurementFont()->lfFaceName, false, false, 0.0, 12, Green(), 400);
            colour = type == ANGLE ? GetAngleColor() : GetDistanceColor();
            break;
        case ARROW:
            m_nPointCount = 2;
            m_lpPoint = static_cast<_POINT*>(calloc(m_nPointCount, sizeof(_POINT)));
            m_nLineWidth = 3;
            break;
        default: SetFont(GetAnnotationFont()->lfFaceName, false, false, 0.0, 12, Green(), 400); break;
    }
    // Has to follow the switch, since SetFont also sets m_rgbColor and would leave the mark green
    // instead of in the user's colour.
    m_rgbColor = _MRGBQUAD::FromOptionColor(colour);
}

// The fields are zeroed first because the assignment starts by freeing the old blocks, and an
// unset pointer must not reach free.
CAnnotation::CAnnotation(CAnnotation const& source)
{
    ZeroFields();
    *this = source;
}

CAnnotation::CAnnotation(CAnnotation* source)
{
    ZeroFields();
    if (source != nullptr)
        *this = *source;
}

CAnnotation::CAnnotation(CDicomTag* tag)
{
    ZeroFields();
    ++g_nID;
    m_lpTag = tag;
}

CAnnotation::~CAnnotation()
{
    EraseAnnotation();
}

// Expects a target that owns no blocks, as the record copy overwrites its pointers. The tag
// pointer stays shared with the source, since annotations do not own their tag.
void CAnnotation::CopyRecord(_MANNOTATION const& source)
{
    static_cast<_MANNOTATION&>(*this) = source;
    // The owned blocks are the source's until duplicated.
    m_lpFont = DuplicateBlock(source.m_lpFont, 1);
    m_szText = DuplicateText(source.m_szText);
    // A negative count is taken as 0, as it would otherwise turn into a huge size_t. With no block
    // the count is cleared too, so loops over the points find none.
    m_lpPoint = DuplicateBlock(source.m_lpPoint, source.m_nPointCount > 0 ? source.m_nPointCount : 0);
    if (m_lpPoint == nullptr)
        m_nPointCount = 0;
}

CAnnotation& CAnnotation::operator=(_MANNOTATION const& source)
{
    // Erasing first would free the very blocks that are about to be copied.
    if (&source == static_cast<_MANNOTATION*>(this))
        return *this;
    EraseAnnotation();
    CopyRecord(source);
    return *this;
}

CAnnotation& CAnnotation::operator=(CAnnotation const& source)
{
    if (&source == this)
        return *this;
    *this = static_cast<_MANNOTATION const&>(source);
    // Set after the record assignment, because the EraseAnnotation inside it zeroes both. The copy
    // thus keeps the source's ID instead of drawing a new one.
    m_nID = source.m_nID;
    m_nUSRegion = source.m_nUSRegion;
    return *this;
}

// Returns the object to a blank state, with type, ID, offset and bounds reset as well as the
// blocks freed. The tag is only forgotten, not deleted.
void CAnnotation::EraseAnnotation()
{
    free(m_lpFont);
    free(m_lpPoint);
    free(m_szText);
    ZeroFields();
}

void CAnnotation::DeleteMFont()
{
    free(m_lpFont);
    m_lpFont = nullptr;
}

void CAnnotation::DeleteMPoint()
{
    free(m_lpPoint);
    m_lpPoint = nullptr;
    m_nPointCount = 0;
}

void CAnnotation::DeleteText()
{
    free(m_szText);
    m_szText = nullptr;
}

void CAnnotation::CreateText(char const* text, _MFONT* font)
{
    // Comes first because it clears the type, text and font that the following lines fill in.
    EraseAnnotation();
    SetText(text);
    m_nType = TEXT;
    if (font != nullptr)
        m_lpFont = DuplicateBlock(font, 1);
    else
        SetFont(GetAnnotationFont()->lfFaceName, false, false, 0.0, 12, Green(), 400);
}

// Replaces the whole font, cutting a name that is too long for szName. The colour belongs to the
// annotation and not to the font, so it changes even when the font cannot be allocated.
void CAnnotation::SetFont(char const* name, bool italics, bool underline, double angle, int size, _MRGBQUAD colour,
                          int weight)
{
    DeleteMFont();
    m_lpFont = static_cast<_MFONT*>(calloc(1, sizeof(_MFONT)));
    if (m_lpFont != nullptr)
    {
        snprintf(m_lpFont->szName, sizeof m_lpFont->szName, "%s", name != nullptr ? name : "");
        m_lpFont->nSize = size;
        m_lpFont->bItalics = italics;
        m_lpFont->bUnderline = underline;
        m_lpFont->dAngle = angle;
        m_lpFont->nWeight = weight;
    }
    m_rgbColor = colour;
}

void CAnnotation::SetTag(CDicomTag* tag)
{
    m_lpTag = tag;
    m_bConnected = tag != nullptr;
}

// A connection needs a tag: without one the request is refused, and the returned state shows it.
bool CAnnotation::SetConnectedWithTag(bool connected)
{
    m_bConnected = connected && m_lpTag != nullptr;
    return m_bConnected;
}

void CAnnotation::GetBoundaryPolygon(CPoint* polygon) const
{
    for (int i = 0; i < 4; ++i)
        polygon[i] = m_ptPolygon[i];
}

void CAnnotation::GetBoundaryPolygon(CPoint& p0, CPoint& p1, CPoint& p2, CPoint& p3) const
{
    p0 = m_ptPolygon[0], p1 = m_ptPolygon[1], p2 = m_ptPolygon[2], p3 = m_ptPolygon[3];
}

void CAnnotation::SetBoundaryPolygon(CPoint const* polygon)
{
    for (int i = 0; i < 4; ++i)
        m_ptPolygon[i] = polygon[i];
}

void CAnnotation::SetBoundaryPolygon(CPoint p0, CPoint p1, CPoint p2, CPoint p3)
{
    m_ptPolygon[0] = p0, m_ptPolygon[1] = p1, m_ptPolygon[2] = p2, m_ptPolygon[3] = p3;
}

// Null is refused and keeps the present text. The copy is made before the old text is freed, so
// the argument may be the annotation's own text.
bool CAnnotation::SetText(char const* text)
{
    if (text == nullptr)
        return false;
    char* copy = DuplicateText(text);
    DeleteText();
    m_szText = copy;
    return true;
}

CPoint CAnnotation::GetPoint(int i) const
{
    if (m_lpPoint == nullptr || i < 0 || i >= m_nPointCount)
        return CPoint();
    return CPoint(m_lpPoint[i]);
}

// Only stores the coordinates and ignores an index outside the points. Tilt, label and bounds stay
// as they were; the _POINT overload is the one that refreshes them.
void CAnnotation::SetPoint(int i, int x, int y)
{
    if (m_lpPoint != nullptr && i >= 0 && i < m_nPointCount)
        m_lpPoint[i] = _POINT{x, y};
}

void CAnnotation::SetPoint(int i, _POINT p)
{
    SetPoint(i, p.x, p.y);
    if (m_lpFont != nullptr && m_nPointCount == 2)
    {
        // The tilt follows the line from the first point to the second. A line at 135 degrees is
        // measured backwards and gives -45; exactly 90 is kept.
        double angle = CalculateAngle(GetPoint(0), GetPoint(1));
        // The label never reads upside down.
        if (std::fabs(angle) > 90.0)
            angle = CalculateAngle(GetPoint(1), GetPoint(0));
        m_lpFont->dAngle = angle;
        if (m_nType == ARROW)
            CalculateBoundaryPolygon(kArrowBand);
        else if (m_nType == DISTANCE)
            CalculateBoundaryPolygon(static_cast<int>(GetTextExtent(*this, "ISO_IR 100").cy * 1.2));
    }
    else if (m_nPointCount == 3)
    {
        char text[128];
        // The first point is the vertex. The text must be set before the extent is taken, as the
        // label's size depends on it, for example "90.0".
        snprintf(text, sizeof text, "%.1lf", CalculateAngle(GetPoint(0), GetPoint(1), GetPoint(2)));
        SetText(text);
        const CSize extent = GetTextExtent(*this, "ISO_IR 100");
        // The box starts at the origin, so the label's place comes from the offset alone.
        m_rcBoundary = CRect(0, 0, extent.cx, extent.cy);
    }
}

char const* CAnnotation::GetFontName() const
{
    return m_lpFont != nullptr ? m_lpFont->szName : nullptr;
}

void CAnnotation::SetFontName(char const* name)
{
    if (m_lpFont != nullptr && name != nullptr)
        snprintf(m_lpFont->szName, sizeof m_lpFont->szName, "%s", name);
}

int CAnnotation::GetFontSize() const
{
    return m_lpFont != nullptr ? m_lpFont->nSize : 0;
}

void CAnnotation::SetFontSize(int size)
{
    if (m_lpFont != nullptr)
        m_lpFont->nSize = size;
}

// Any weight above 400 counts as bold, so 500 set through SetFontWeight does too, while SetBold
// writes 800.
bool CAnnotation::GetBold() const
{
    return m_lpFont != nullptr && m_lpFont->nWeight > 400;
}

void CAnnotation::SetBold(bool bold)
{
    if (m_lpFont != nullptr)
        m_lpFont->nWeight = bold ? 800 : 400;
}

int CAnnotation::GetFontWeight() const
{
    return m_lpFont != nullptr ? m_lpFont->nWeight : 0;
}

void CAnnotation::SetFontWeight(int weight)
{
    if (m_lpFont != nullptr)
        m_lpFont->nWeight = weight;
}

bool CAnnotation::GetItalics() const
{
    return m_lpFont != nullptr && m_lpFont->bItalics;
}

void CAnnotation::SetItalics(bool italics)
{
    if (m_lpFont != nullptr)
        m_lpFont->bItalics = italics;
}

bool CAnnotation::GetUnderline() const
{
    return m_lpFont != nullptr && m_lpFont->bUnderline;
}

void CAnnotation::SetUnderline(bool underline)
{
    if (m_lpFont != nullptr)
        m_lpFont->bUnderline = underline;
}

double CAnnotation::GetFontAngle() const
{
    return m_lpFont != nullptr ? m_lpFont->dAngle : 0.0;
}

void CAnnotation::SetFontAngle(double angle)
{
    if (m_lpFont != nullptr)
        m_lpFont->dAngle = angle;
}

// Adds to the offset gathered so far, and does so only if the whole mark stays inside the parent.
// False means that nothing changed, whether for a zero move or a refused one.
bool CAnnotation::OffsetAnnotation(int dx, int dy)
{
    if (dx == 0 && dy == 0)
        return false;
    const int ox = m_nOffsetX + dx;
    const int oy = m_nOffsetY + dy;
    if (m_nType == ARROW || m_nType == DISTANCE)
    {
        for (int i = 0; i < m_nPointCount && m_lpPoint != nullptr; ++i)
        {
            const int x = m_lpPoint[i].x + ox;
            const int y = m_lpPoint[i].y + oy;
            // Right and bottom are exclusive: with a parent 512 wide, x may reach 511.
            if (x < 0 || x >= m_rcParent.right || y < 0 || y >= m_rcParent.bottom)
                return false;
        }
    }
    else
    {
        // Other types, angles among them, are limited by their label box; an angle's points are
        // not looked at.
        CRect moved = m_rcBoundary;
        moved.OffsetRect(ox, oy);
        if (moved.left < 0 || moved.right >= m_rcParent.right || moved.top < 0 || moved.bottom >= m_rcParent.bottom)
            return false;
    }
    m_nOffsetX = ox;
    m_nOffsetY = oy;
    return true;
}

bool CAnnotation::CalculateBoundaryPolygon(int width)
{
    if ((m_nType != ARROW && m_nType != DISTANCE) || m_nPointCount != 2)
        return false;
    return CalculateBoundaryPolygon(GetPoint(0), GetPoint(1), width, m_ptPolygon);
}

bool CAnnotation::IsInternalPoint(CPoint p) const
{
    // A hit is either near an end point or inside the rectangle along the line, both shifted by
    // the offset.
    if (m_nType == ARROW || m_nType == DISTANCE)
    {
        for (int i = 0; i < 2; ++i)
        {
            const CPoint q = GetPoint(i);
            if (Near(p, q.x + m_nOffsetX, q.y + m_nOffsetY))
                return true;
        }
        CPoint polygon[4];
        for (int i = 0; i < 4; ++i)
            polygon[i] = CPoint(m_ptPolygon[i].x + m_nOffsetX, m_ptPolygon[i].y + m_nOffsetY);
        return PointInsidePolygon(p, polygon);
    }
    // The offset of an angle moves only its label, so its points are compared where they are
    // stored. A miss falls through to the label test.
    if (m_nType == ANGLE)
    {
        for (int i = 0; i < 3; ++i)
        {
            const CPoint q = GetPoint(i);
            if (Near(p, q.x, q.y))
                return true;
        }
    }
    CRect label = m_rcBoundary;
    label.OffsetRect(m_nOffsetX, m_nOffsetY);
    // All four edges count as inside.
    return label.left <= p.x && p.x <= label.right && label.top <= p.y && p.y <= label.bottom;
}

double CAnnotation::CalculateDistance(CPoint a, CPoint b)
{
    return CalculateDistance(a.x, a.y, b.x, b.y);
}

// Rounds to whole pixels: (0, 0) to (3, 4) covers 4 by 5, whose diagonal of 6.4 gives 6.
double CAnnotation::CalculateDistance(int x1, int y1, int x2, int y2)
{
    // Pixels covered, both ends included: equal points measure 1.
    const double dx = std::fabs(static_cast<double>(x2) - x1) + 1.0;
    const double dy = std::fabs(static_cast<double>(y2) - y1) + 1.0;
    return static_cast<double>(static_cast<long long>(std::sqrt(dx * dx + dy * dy) + 0.5));
}

double CAnnotation::CalculateDistance(CPoint a, CPoint b, double sx, double sy)
{
    return CalculateDistance(a.x, a.y, b.x, b.y, sx, sy);
}

// Scales each axis by its own spacing and, unlike the pixel count, neither adds the end pixel nor
// rounds: (0, 0) to (3, 4) at 0.5 gives 2.5.
double CAnnotation::CalculateDistance(int x1, int y1, int x2, int y2, double sx, double sy)
{
    const double dx = sx * (static_cast<double>(x2) - x1);
    const double dy = sy * (static_cast<double>(y2) - y1);
    return std::sqrt(dx * dx + dy * dy);
}

double CAnnotation::CalculateAngle(CPoint a, CPoint b)
{
    return CalculateAngle(a.x, a.y, b.x, b.y);
}

// Direction from the first point to the second, from -180 to 180. The y difference is reversed so
// that up is positive on an image whose y grows down: (0, 0) to (10, -10) gives 45.
double CAnnotation::CalculateAngle(int x1, int y1, int x2, int y2)
{
    if (x1 != x2)
        return std::atan2(static_cast<double>(y1) - y2, static_cast<double>(x2) - x1) * kDegrees;
    if (y1 == y2)
        return 0.0;
    return y2 < y1 ? 90.0 : -90.0;
}

// Angle at a between the rays to b and c, from 0 to 180 without a sign. If either ray has no
// length the result is 0.
double CAnnotation::CalculateAngle(CPoint a, CPoint b, CPoint c)
{
    if (a == b)
        return 0.0;
    const double theta = CalculateAngle(a, b) / kDegrees;
    const double dx = static_cast<double>(c.x) - a.x;
    const double dy = static_cast<double>(c.y) - a.y;
    // Turns the ray to c by -theta, which lays the ray to b on the positive x axis; the angle of
    // (X, Y) is then the one wanted.
    const double X = dx * std::cos(theta) - dy * std::sin(theta);
    const double Y = -(dx * std::sin(theta) + dy * std::cos(theta));
    if (X != 0.0)
        return std::fabs(std::atan2(Y, X)) * kDegrees;
    return Y != 0.0 ? 90.0 : 0.0;
}

// Builds a rectangle around the segment by stepping half the width to each side at right angles:
// (0, 10) to (20, 10) with width 20 gives (0, 0), (20, 0), (20, 20), (0, 20). Equal points have no
// direction, so out is left untouched.
bool CAnnotation::CalculateBoundaryPolygon(CPoint a, CPoint b, int width, CPoint* out)
{
    if (a == b)
        return false;
    const double t = CalculateAngle(a, b) / kDegrees;
    const double h = width * 0.5;
    const double s = std::sin(t) * h;
    const double c = std::cos(t) * h;
    auto at = [](double x, double y) { return CPoint(static_cast<int>(x), static_cast<int>(y)); };
    out[0] = at(a.x - s, a.y - c);
    out[1] = at(b.x - s, b.y - c);
    out[2] = at(b.x + s, b.y + c);
    out[3] = at(a.x + s, a.y + c);
    return true;
}

// Adds up the angles under which p sees the four sides. Inside they make a full turn, as with 4
// times 90 degrees from the centre of a square; outside they make less. As the angles carry no
// sign, this holds for convex polygons only.
bool CAnnotation::PointInsidePolygon(CPoint p, CPoint const* polygon)
{
    if (p == polygon[0])
        return true;
    double sum = 0.0;
    for (int i = 0; i < 4; ++i)
    {
        const CPoint start = polygon[i];
        const CPoint end = polygon[(i + 1) % 4];
        // Corners are settled before the angle is taken, because CalculateAngle gives 0 for a ray
        // without length and the sum would fall short.
        if (p == end)
            return true;
        const double a = CalculateAngle(p, start, end) / kDegrees;
        // A side seen at 180 degrees passes through p, so a point on the edge counts as inside.
        if (std::fabs(a - std::numbers::pi) < 0.001)
            return true;
        sum += a;
    }
    // The tolerance, in radians, absorbs the rounding of four summed angles.
    return std::fabs(sum - 2.0 * std::numbers::pi) < 0.001;
}
