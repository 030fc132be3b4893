/*
 * Computes where a slice image crosses the plane of a localizer image and expresses that segment
 * in the localizer's pixels. ReadLocalizerSource collects the DICOM texts of one image, and
 * LocalizerSegment takes two such sources through parsing into a float record and then through
 * ProjectLocalizerLine. That function converts to double, cuts the slice's four edges with the
 * localizer's plane and projects the two points found. The last step before drawing, finding a row
 * or column on the line, works on the rounded integer ends. Nothing is kept between calls.
 */
#include "LocalizerLines.h"

#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

namespace
{
constexpr double kPlaneEpsilon = 1e-9;
// Wider than the plane tolerance, because one corner reached from two edges can differ by
// rounding.
constexpr double kSamePointEpsilon = 1e-6;

// Digits, signs, decimal points, exponents, backslashes and blanks only, with enough values.
bool IsNumberList(const CStringA& text, int nMinBackslashes)
{
    // Checks characters and separators, not whether each value is well formed; that is left to
    // ReadFloats. Three values need two backslashes, so "10\-5.5\3" passes with a minimum of 2.
    int nBackslashes = 0;
    for (int i = 0; i < text.GetLength(); ++i)
    {
        const char c = text[i];
        if (c == '\\')
            ++nBackslashes;
        else if (!((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.' || c == 'E' || c == 'e' || c == ' '))
            return false;
    }
    return nBackslashes >= nMinBackslashes;
}

// Reads up to count numbers separated by single backslashes, in the C locale whatever the
// process's; values that are not there stay 0. Answers how many were read.
int ReadFloats(const CStringA& text, float* values, int count)
{
    const char* p = text;
    const char* end = p + text.GetLength();
    int nRead = 0;
    for (int i = 0; i < count; ++i)
    {
        while (p < end && *p == ' ')
            ++p;
        // std::from_chars accepts a minus sign but neither a leading plus nor leading blanks, so
        // both are skipped first.
        if (p < end && *p == '+')
            ++p;
        float value = 0;
        const auto result = std::from_chars(p, end, value);
        if (result.ec != std::errc())
            break;
        values[i] = value;
        ++nRead;
        p = result.ptr;
        while (p < end && *p == ' ')
            ++p;
        if (i + 1 < count)
        {
            // Anything but a backslash after a value ends the reading, and the values read so far
            // are kept. "1.5 \+2\3" gives 1.5, 2 and 3.
            if (p >= end || *p != '\\')
                break;
            ++p;
        }
    }
    return nRead;
}

void ReadPlane(LocalizerPlane& plane, const CStringA& strPosition, const CStringA& strOrientation,
               const CStringA& strSpacing, uint32_t nRows, uint32_t nColumns)
{
    // Returns without touching the plane, so the caller must pass a fresh record or old values
    // would remain.
    if (strPosition.IsEmpty() || strOrientation.IsEmpty() || nRows == 0 || nColumns == 0 || strSpacing.IsEmpty())
        return;
    if (!IsNumberList(strPosition, 2))
    {
        plane.bRead = false;
        std::memset(plane.fPosition, 0, sizeof(plane.fPosition));
        std::memset(plane.fOrientation, 0, sizeof(plane.fOrientation));
        return;
    }
    ReadFloats(strPosition, plane.fPosition, 3);
    // From here bRead only says that the position was accepted. A later failure leaves the row and
    // column counts at 0, which is why ProjectLocalizerLine tests both.
    plane.bRead = true;
    if (!IsNumberList(strOrientation, 5))
        return;
    ReadFloats(strOrientation, plane.fOrientation, 6);
    float spacing[2] = {0, 0};
    ReadFloats(strSpacing, spacing, 2);
    // Pixel Spacing gives the distance between rows first: "0.5\0.7" means rows 0.5 mm apart and
    // columns 0.7 mm apart.
    plane.fRowSpacing = spacing[0];
    plane.fColumnSpacing = spacing[1];
    // The counts are set last and only with non-zero spacings, which keeps Project from dividing
    // by zero.
    if (spacing[0] != 0 && spacing[1] != 0)
    {
        plane.nRows = nRows;
        plane.nColumns = nColumns;
    }
}

LocalizerGeometry ToGeometry(const LocalizerPlane& plane)
{
    LocalizerGeometry g;
    g.dRows = plane.nRows;
    g.dColumns = plane.nColumns;
    g.dRowSpacing = plane.fRowSpacing;
    g.dColumnSpacing = plane.fColumnSpacing;
    for (int i = 0; i < 3; ++i)
    {
        g.dPosition[i] = plane.fPosition[i];
        // The first three cosines point along a row, towards higher columns; the last three point
        // down a column.
        g.dRowCosines[i] = plane.fOrientation[i];
        g.dColumnCosines[i] = plane.fOrientation[3 + i];
    }
    return g;
}

struct Vec
{
    double x, y, z;
};

Vec Of(const double v[3])
{
    return {v[0], v[1], v[2]};
}
Vec operator+(Vec a, Vec b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
Vec operator-(Vec a, Vec b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
Vec operator*(double s, Vec a)
{
    return {s * a.x, s * a.y, s * a.z};
}
double Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec Normalized(Vec a)
{
    const double length = std::sqrt(Dot(a, a));
    // A zero vector stands for a direction that cannot be normalised. As a plane normal it makes
    // every distance 0, so IntersectImagePlanes answers 3 and no line results.
    return length < kPlaneEpsilon ? Vec{0, 0, 0} : (1.0 / length) * a;
}
void Store(Vec v, double out[3])
{
    out[0] = v.x;
    out[1] = v.y;
    out[2] = v.z;
}
bool SamePoint(Vec a, Vec b)
{
    return std::fabs(a.x - b.x) < kSamePointEpsilon && std::fabs(a.y - b.y) < kSamePointEpsilon &&
           std::fabs(a.z - b.z) < kSamePointEpsilon;
}
void AddPoint(std::vector<Vec>& points, Vec p)
{
    for (const Vec& q : points)
        if (SamePoint(p, q))
            return;
    points.push_back(p);
}

// A patient point in the localizer's pixels: column and row from the centre of the first pixel.
void Project(const LocalizerGeometry& g, Vec p, int& x, int& y)
{
    const Vec d = p - Of(g.dPosition);
    // Moving along a row crosses columns, so the row cosines go with the column spacing: 10 mm
    // along the row at 0.5 mm gives x = 20. The result is not limited to the image and may be
    // negative.
    x = static_cast<int>(std::lround(Dot(d, Of(g.dRowCosines)) / g.dColumnSpacing));
    y = static_cast<int>(std::lround(Dot(d, Of(g.dColumnCosines)) / g.dRowSpacing));
}
} // namespace

bool SetLocalizerPlanes(LocalizerPlanes& planes, const CStringA& strPosition, const CStringA& strOrientation,
                        const CStringA& strSpacing, uint32_t nRows, uint32_t nColumns, const CStringA& strSlicePosition,
                        const CStringA& strSliceOrientation, const CStringA& strSliceSpacing, uint32_t nSliceRows,
                        uint32_t nSliceColumns)
{
    ReadPlane(planes.clLocalizer, strPosition, strOrientation, strSpacing, nRows, nColumns);
    ReadPlane(planes.clSlice, strSlicePosition, strSliceOrientation, strSliceSpacing, nSliceRows, nSliceColumns);
    return true;
}

int IntersectPlaneSegment(const double point[3], const double normal[3], const double a[3], const double b[3],
                          double out[3])
{
    const Vec n = Of(normal), p0 = Of(point), A = Of(a), B = Of(b);
    // With a unit normal these are signed distances from the plane; their signs tell the sides
    // apart.
    const double dA = Dot(n, A - p0), dB = Dot(n, B - p0);
    const bool bA = std::fabs(dA) < kPlaneEpsilon, bB = std::fabs(dB) < kPlaneEpsilon;
    if (bA && bB)
        return 2;
    if (bA || bB)
    {
        Store(bA ? A : B, out);
        return 1;
    }
    if ((dA > 0 && dB > 0) || (dA < 0 && dB < 0))
        return 0;
    // The distances have opposite signs here, so the divisor cannot be 0. With dA = 3 and dB = -1,
    // t is 0.75, three quarters of the way from a to b.
    const double t = dA / (dA - dB);
    Store(A + t * (B - A), out);
    return 1;
}

int IntersectImagePlanes(const LocalizerGeometry& L, const LocalizerGeometry& S, double p1[3], double p2[3])
{
    const Vec normal = Normalized(Cross(Of(L.dRowCosines), Of(L.dColumnCosines)));
    const Vec c0 = Of(S.dPosition);
    // Corners are centres of the outer pixels, hence one step fewer than the count: 512 columns at
    // 0.5 mm span 255.5 mm.
    const Vec c1 = c0 + ((S.dColumns - 1) * S.dColumnSpacing) * Of(S.dRowCosines);
    const Vec c2 = c1 + ((S.dRows - 1) * S.dRowSpacing) * Of(S.dColumnCosines);
    const Vec c3 = c0 + ((S.dRows - 1) * S.dRowSpacing) * Of(S.dColumnCosines);
    const Vec corners[4] = {c0, c1, c2, c3};
    bool bAllInPlane = true;
    for (const Vec& c : corners)
        bAllInPlane = bAllInPlane && std::fabs(Dot(normal, c - Of(L.dPosition))) < kPlaneEpsilon;
    // Must come before the edge loop, where a slice lying in the plane would yield all its corners
    // and pass for a line.
    if (bAllInPlane)
        return 3;
    double n[3];
    Store(normal, n);
    std::vector<Vec> points;
    for (int e = 0; e < 4; ++e)
    {
        double a[3], b[3], out[3];
        Store(corners[e], a);
        Store(corners[(e + 1) % 4], b);
        const int nFound = IntersectPlaneSegment(L.dPosition, n, a, b, out);
        if (nFound == 1)
            AddPoint(points, Of(out));
        else if (nFound == 2)
        {
            // An edge in the plane gives both its ends. The neighbouring edges report the same
            // corners again, and AddPoint drops the repeats.
            AddPoint(points, corners[e]);
            AddPoint(points, corners[(e + 1) % 4]);
        }
    }
    if (points.empty())
        return 0;
    Store(points[0], p1);
    if (points.size() == 1)
        return 1;
    Store(points[1], p2);
    return 2;
}

bool ProjectLocalizerLine(const LocalizerPlanes& planes, int& x1, int& y1, int& x2, int& y2, int& x3, int& y3, int& x4,
                          int& y4)
{
    const LocalizerGeometry L = ToGeometry(planes.clLocalizer), S = ToGeometry(planes.clSlice);
    // An image that was not read, or whose spacing is zero, has no pixels to count.
    if (!planes.clLocalizer.bRead || !planes.clSlice.bRead || L.dRows == 0 || L.dColumns == 0 || S.dRows == 0 ||
        S.dColumns == 0)
        return false;
    double p1[3], p2[3];
    // Only the answer 2 fills both points; a touched corner or a slice in the same plane gives no
    // line.
    if (IntersectImagePlanes(L, S, p1, p2) != 2)
        return false;
    int ax, ay, bx, by;
    Project(L, Of(p1), ax, ay);
    Project(L, Of(p2), bx, by);
    x1 = x3 = ax;
    y1 = y3 = ay;
    x2 = x4 = bx;
    y2 = y4 = by;
    return true;
}

bool IsLocalizerOutline(const LocalizerPlanes&)
{
    return false;
}

int LocalizerColumnAtRow(int x1, int y1, int x2, int y2, int y, int nDefault)
{
    // Tested before the slope to avoid dividing by zero; a vertical line has the same column at
    // every row.
    if (x2 == x1)
        return x2;
    const float g = static_cast<float>(y2 - y1) / static_cast<float>(x2 - x1);
    if (g == 0)
        return nDefault;
    // Solves y = g * x + b for x; adding 0.5 before the cast rounds non-negative results. For (10,
    // 0) to (20, 40) and row 10, g is 4 and b is -40, so 12.5 becomes 13.
    return static_cast<int>((static_cast<float>(y) - (static_cast<float>(y1) - static_cast<float>(x1) * g)) / g + 0.5f);
}

int LocalizerRowAtColumn(int x1, int y1, int x2, int y2, int x, int nDefault)
{
    if (x2 == x1)
        return nDefault;
    const float g = static_cast<float>(y2 - y1) / static_cast<float>(x2 - x1);
    // A horizontal line needs no special case, as a slope of 0 leaves y1.
    return static_cast<int>(static_cast<float>(x) * g + (static_cast<float>(y1) - static_cast<float>(x1) * g) + 0.5f);
}

namespace
{
bool TagText(CDicomTag* pTag, CStringA& text)
{
    if (pTag == nullptr)
        return false;
    // An element that is present but empty still counts as found; ReadPlane turns the empty text
    // away later.
    text = pTag->DataToCString("ISO_IR 100");
    text.Trim();
    return true;
}
} // namespace

bool ReadLocalizerSource(CDicomFile* pFile, unsigned long nFrame, bool bTopLevel, LocalizerSource& source)
{
    if (pFile == nullptr)
        return false;
    CDicomTag* pPosition = bTopLevel ? pFile->GetTag(0x0020, 0x0032) : pFile->GetImagePositionTag(nFrame);
    CDicomTag* pOrientation = bTopLevel ? pFile->GetTag(0x0020, 0x0037) : pFile->GetImageOrientationTag(nFrame);
    CDicomTag* pSpacing = bTopLevel ? pFile->GetTag(0x0028, 0x0030) : pFile->GetPixelSpacingTag(nFrame);
    // The texts are stored one after another, so a false answer can leave the source partly
    // filled.
    if (!TagText(pPosition, source.strPosition) || !TagText(pOrientation, source.strOrientation) ||
        !TagText(pSpacing, source.strSpacing))
        return false;
    source.nRows = pFile->m_nRows;
    source.nColumns = pFile->m_nColumns;
    return true;
}

bool LocalizerSegment(const LocalizerSource& localizer, const LocalizerSource& slice, int& x1, int& y1, int& x2,
                      int& y2)
{
    // A new record for each call starts cleared, which the early returns in ReadPlane rely on.
    LocalizerPlanes planes;
    SetLocalizerPlanes(planes, localizer.strPosition, localizer.strOrientation, localizer.strSpacing, localizer.nRows,
                       localizer.nColumns, slice.strPosition, slice.strOrientation, slice.strSpacing, slice.nRows,
                       slice.nColumns);
    int x3, y3, x4, y4;
    return ProjectLocalizerLine(planes, x1, y1, x2, y2, x3, y3, x4, y4);
}
