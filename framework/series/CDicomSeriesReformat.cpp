// Orthogonal reformatting of a series: XZ and YZ images of a volume and the derived series of
// plane files, one slot per volume and direction.

#include "series/CDicomSeries.h"

#include "core/Portability.h"
#include "dicom/CDicom.h"
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CFrameArena.h"
#include "file/CDicomDir.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "Dispatch.h"
#include "series/CDicomFrame.h"
#include "series/ReformatStack.h"
#include "series/StretchLine.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

struct Vec
{
    double x, y, z;
};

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
double Length(Vec a)
{
    return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z);
}
Vec Cross(Vec a, Vec b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Where an image lies in the patient: the centre of its first pixel and the steps of one
// column and one row, kept in step with every turn and mirror of the image.
struct PlaneGeometry
{
    Vec origin, column, row;
    unsigned width, height;

    void RotateClockwise()
    {
        origin = origin + double(height - 1) * row;
        const Vec c = column;
        column = -1.0 * row;
        row = c;
        std::swap(width, height);
    }
    void RotateCounterClockwise()
    {
        origin = origin + double(width - 1) * column;
        const Vec c = column;
        column = row;
        row = -1.0 * c;
        std::swap(width, height);
    }
    void FlipHorizontally()
    {
        origin = origin + double(width - 1) * column;
        column = -1.0 * column;
    }
};

_MIMAGEHEADER* Head(MCImage* image)
{
    return reinterpret_cast<_MIMAGEHEADER*>(image->GetImage());
}

void RunAsOneTask(const DispatchBlock& block)
{
    DispatchGroup group;
    group.Async(block);
    group.Wait();
}

MCImage* Transformed(MCImage* image, int rotate, bool flip)
{
    if (image == nullptr)
        return nullptr;
    if ((rotate >= 0 && !image->Rotate90Degrees(rotate)) || (flip && !image->FlipHorizontally()))
    {
        delete image;
        return nullptr;
    }
    return image;
}

int Classify(double rx, double ry, double rz, double cx, double cy, double cz)
{
    rx = std::fabs(rx), ry = std::fabs(ry), rz = std::fabs(rz);
    cx = std::fabs(cx), cy = std::fabs(cy), cz = std::fabs(cz);
    if (rx >= ry && rx >= rz && cy >= cx && cy >= cz)
        return 0;
    if (ry >= rx && ry >= rz && cz >= cx && cz >= cy)
        return 2;
    if (rx >= ry && rx >= rz && cz >= cx && cz >= cy)
        return 1;
    return 0;
}

// A value written with a fixed number of decimals, without a negative zero.
double Clean(double v)
{
    return std::fabs(v) < 5e-6 ? 0.0 : v;
}

void SetText(CDicomFile* file, unsigned short group, unsigned short element, const char* text)
{
    CDicomTag tag(group, element, text);
    file->ValidateTag(&tag);
    file->AddTag(&tag);
}

// The distance between neighbouring pixels of an image held with held pixels along an axis
// that the file stores with stored pixels spacing apart: the decoder's stretch keeps the
// first and the last pixel where they were.
double HeldSpacing(double spacing, uint32_t stored, uint32_t held)
{
    if (stored < 2 || held < 2 || stored == held)
        return spacing;
    return spacing * double(stored - 1) / double(held - 1);
}

// The plane file's data set: the source's elements up to group 0028 (no overlays,
// annotations or pixel data), its pixel module and encoding choices, and no path. Its image is
// made, not decoded: it is never dropped to be decoded again, as a multi-frame source's may be.
CDicomFile* DerivePlaneFile(CDicomFile* source)
{
    CDicomFile* file = new CDicomFile(source, false);
    file->SetCreateSingleImage(false);
    for (unsigned long k = file->GetTagCount(); k-- > 0;)
    {
        CDicomTag* tag = file->GetTag(k);
        if (tag != nullptr && tag->GetGroup() > 0x0028)
            file->RemoveTag(k);
    }
    file->CreatePathStrings("");
    return file;
}

// The text of an element, without its padding; empty without one.
CStringA TagText(const CDicomTag* tag)
{
    CStringA text = tag != nullptr ? tag->DataToCString("ISO_IR 100") : CStringA();
    text.Trim();
    return text;
}

CStringA ElementText(CDicomFile* file, unsigned short group, unsigned short element)
{
    return TagText(file->GetTag(group, element));
}

// The single-frame class each multi-frame class with functional groups becomes in a plane.
struct PlaneClass
{
    const char* source;
    const char* plane;
};
constexpr const char* kCTImage = "1.2.840.10008.5.1.4.1.1.2";
constexpr const char* kMRImage = "1.2.840.10008.5.1.4.1.1.4";
constexpr const char* kPETImage = "1.2.840.10008.5.1.4.1.1.128";
constexpr const char* kSecondaryCapture = "1.2.840.10008.5.1.4.1.1.7";
constexpr PlaneClass kPlaneClasses[] = {
    {"1.2.840.10008.5.1.4.1.1.2.1", kCTImage},  {"1.2.840.10008.5.1.4.1.1.2.2", kCTImage},
    {"1.2.840.10008.5.1.4.1.1.4.1", kMRImage},  {"1.2.840.10008.5.1.4.1.1.4.4", kMRImage},
    {"1.2.840.10008.5.1.4.1.1.130", kPETImage}, {"1.2.840.10008.5.1.4.1.1.128.1", kPETImage},
};

// The MR scanning sequence an enhanced MR's pulse sequence elements describe.
CStringA ScanningSequence(CDicomFile* source)
{
    CStringA kinds;
    auto add = [&](const char* kind)
    {
        if (!kinds.IsEmpty())
            kinds += "\\";
        kinds += kind;
    };
    if (ElementText(source, 0x0018, 0x9009) == "YES")
        add("IR");
    const CStringA echo = ElementText(source, 0x0018, 0x9008);
    if (echo == "SPIN" || echo == "BOTH")
        add("SE");
    if (echo == "GRADIENT" || echo == "BOTH")
        add("GR");
    if (ElementText(source, 0x0018, 0x9018) == "YES")
        add("EP");
    return kinds.IsEmpty() ? CStringA("RM") : kinds;
}

// A plane of a multi-frame source described by functional groups holds none of them: it
// describes itself at its top level (position, orientation, spacing, scale). It becomes an
// image of the single-frame class of its modality, whose modules those elements fill (or a
// secondary capture where there is none), without the enhanced modules' own elements.
void TakeSingleFrameClass(CDicomFile* plane, CDicomFile* source, bool rescaled)
{
    if (source->GetTag(0x5200, 0x9229) == nullptr && source->GetTag(0x5200, 0x9230) == nullptr)
        return;
    const CStringA sourceClass = ElementText(source, 0x0008, 0x0016);
    const char* planeClass = kSecondaryCapture;
    for (const PlaneClass& c : kPlaneClasses)
        if (sourceClass == c.source)
            planeClass = c.plane;
    const CStringA scanning = planeClass == kMRImage ? ScanningSequence(source) : CStringA();
    for (unsigned long k = plane->GetTagCount(); k-- > 0;)
    {
        CDicomTag* tag = plane->GetTag(k);
        const unsigned short group = tag != nullptr ? tag->GetGroup() : 0;
        if ((group == 0x0008 || group == 0x0018 || group == 0x0020 || group == 0x0028) && tag->GetElement() >= 0x9000)
            plane->RemoveTag(k);
    }
    SetText(plane, 0x0008, 0x0016, planeClass);
    SetText(plane, 0x0002, 0x0002, planeClass);
    if (planeClass == kSecondaryCapture)
        SetText(plane, 0x0008, 0x0064, "WSD");
    if (planeClass == kMRImage)
    {
        SetText(plane, 0x0018, 0x0020, scanning);
        if (plane->GetTag(0x0018, 0x0021) == nullptr)
            SetText(plane, 0x0018, 0x0021, "NONE");
        for (unsigned short element : {0x0022, 0x0023, 0x0080, 0x0081, 0x0091})
            if (plane->GetTag(0x0018, element) == nullptr)
                SetText(plane, 0x0018, element, "");
    }
    // The first frame's scale, which every slice shares unless the stack brought them to one.
    if (!rescaled)
    {
        CDicomTag* intercept = source->GetRescaleInterceptTag(0);
        CDicomTag* slope = source->GetRescaleSlopeTag(0);
        if (intercept != nullptr && slope != nullptr)
        {
            SetText(plane, 0x0028, 0x1052, TagText(intercept));
            SetText(plane, 0x0028, 0x1053, TagText(slope));
        }
        else if (planeClass == kCTImage)
        {
            SetText(plane, 0x0028, 0x1052, "0");
            SetText(plane, 0x0028, 0x1053, "1");
        }
    }
    if (planeClass == kCTImage)
        for (const auto& [group, element] :
             {std::pair<unsigned short, unsigned short>{0x0018, 0x0060}, {0x0020, 0x0012}})
            if (plane->GetTag(group, element) == nullptr)
                SetText(plane, group, element, "");
}

// Samples along the slice axis of a plane of frames slices stretched by ratio.
unsigned StretchedSize(unsigned long frames, double ratio)
{
    const double stretched = std::floor(frames * ratio + 0.5);
    return stretched < 1                        ? 1u
           : stretched > MCImage::MAX_DIMENSION ? MCImage::MAX_DIMENSION
                                                : static_cast<unsigned>(stretched);
}

// --- planes in one pass ---------------------------------------------------------------------------------

// Where the stretch of the slice axis takes each sample from, as the image's bilinear resize
// works it out: the source's first and last sample kept, the others source - 1 over
// target - 1 apart.
struct StretchAxis
{
    std::vector<uint32_t> x0, x1;
    std::vector<double> f, g;
    std::vector<uint32_t> sure; // the steps below which the float path is sure (stretch::SureSteps)
};

StretchAxis MakeStretchAxis(uint32_t source, uint32_t target)
{
    StretchAxis a;
    a.x0.resize(target), a.x1.resize(target), a.f.resize(target), a.g.resize(target), a.sure.resize(target);
    const double scale = target > 1 ? static_cast<double>(source - 1) / static_cast<double>(target - 1) : 0.0;
    for (uint32_t j = 0; j < target; ++j)
    {
        const double x = j * scale;
        uint32_t x0 = static_cast<uint32_t>(x);
        if (x0 >= source)
            x0 = source - 1;
        a.x0[j] = x0;
        a.x1[j] = x0 + 1 >= source ? source - 1 : x0 + 1;
        a.f[j] = x - x0;
        a.g[j] = 1 - a.f[j];
        a.sure[j] = stretch::SureSteps(a.f[j]);
    }
    return a;
}

template <typename T> double Sample(const unsigned char* p, size_t x)
{
    T v;
    std::memcpy(&v, p + 2 * x, 2);
    return static_cast<double>(v);
}

// The lowest and highest of the samples a plane was given, taken as they are written so that
// the plane need not be read again for its range.
struct SampleRange
{
    int32_t low = INT32_MAX, high = INT32_MIN;
};

// Columns 0 .. count - 1 of rows rows of a slice (line bytes apart), column after column:
// out holds column p's rows samples from byte 2 p rows on. Eight by eight in registers where
// both counts allow it.
void TransposeColumns(const unsigned char* slice, size_t line, size_t rows, size_t count, unsigned char* out)
{
    size_t p0 = 0;
#if defined(__SSE2__)
    if (rows % 8 == 0)
        for (; p0 + 8 <= count; p0 += 8)
            for (size_t i = 0; i < rows; i += 8)
            {
                __m128i a[8], b[8], c[8];
                for (size_t r = 0; r < 8; ++r)
                    a[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(slice + (i + r) * line + 2 * p0));
                for (size_t r = 0; r < 4; ++r)
                {
                    b[2 * r] = _mm_unpacklo_epi16(a[2 * r], a[2 * r + 1]);
                    b[2 * r + 1] = _mm_unpackhi_epi16(a[2 * r], a[2 * r + 1]);
                }
                c[0] = _mm_unpacklo_epi32(b[0], b[2]), c[1] = _mm_unpackhi_epi32(b[0], b[2]);
                c[2] = _mm_unpacklo_epi32(b[1], b[3]), c[3] = _mm_unpackhi_epi32(b[1], b[3]);
                c[4] = _mm_unpacklo_epi32(b[4], b[6]), c[5] = _mm_unpackhi_epi32(b[4], b[6]);
                c[6] = _mm_unpacklo_epi32(b[5], b[7]), c[7] = _mm_unpackhi_epi32(b[5], b[7]);
                for (size_t k = 0; k < 4; ++k)
                {
                    unsigned char* to = out + 2 * ((p0 + 2 * k) * rows + i);
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm_unpacklo_epi64(c[k], c[k + 4]));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 2 * rows), _mm_unpackhi_epi64(c[k], c[k + 4]));
                }
            }
#endif
    for (size_t p = p0; p < count; ++p)
        for (size_t i = 0; i < rows; ++i)
            std::memcpy(out + 2 * (p * rows + i), slice + i * line + 2 * p, 2);
}

__attribute__((target_clones("avx2", "default"))) void StretchLineSigned(const unsigned char* a, const unsigned char* b,
                                                                         double f, double g, double m, double M,
                                                                         uint32_t sure, unsigned char* out, size_t n,
                                                                         int32_t& low, int32_t& high)
{
    stretch::StretchLine<int16_t>(a, b, f, g, m, M, sure, out, n, low, high);
}

__attribute__((target_clones("avx2", "default"))) void
StretchLineUnsigned(const unsigned char* a, const unsigned char* b, double f, double g, double m, double M,
                    uint32_t sure, unsigned char* out, size_t n, int32_t& low, int32_t& high)
{
    stretch::StretchLine<uint16_t>(a, b, f, g, m, M, sure, out, n, low, high);
}

template <typename T> void WidenRange(SampleRange& range, const unsigned char* p, size_t count)
{
    int32_t low = range.low, high = range.high;
    for (size_t i = 0; i < count; ++i)
    {
        T v;
        std::memcpy(&v, p + 2 * i, 2);
        const int32_t w = v;
        low = w < low ? w : low;
        high = w > high ? w : high;
    }
    range.low = low, range.high = high;
}

// Sample j along the slice axis of a plane: the stretch of rows a and b by its weights.
template <typename T> void StretchLineOf(const StretchAxis& axis, unsigned j, const unsigned char* a,
                                         const unsigned char* b, double m, double M, unsigned char* out, size_t n,
                                         SampleRange& range)
{
    if constexpr (std::is_signed_v<T>)
        StretchLineSigned(a, b, axis.f[j], axis.g[j], m, M, axis.sure[j], out, n, range.low, range.high);
    else
        StretchLineUnsigned(a, b, axis.f[j], axis.g[j], m, M, axis.sure[j], out, n, range.low, range.high);
}

// The planes of one direction made straight into their final images: each sample gathered
// from the slices, stretched along the slice axis and put where the plane's quarter turn and
// mirror take it, in one pass. Image for image the result of gathering, stretching, turning
// and mirroring one after the other (the same sums, term for term), for 16-bit volumes.
struct PlaneMaker
{
    std::vector<const unsigned char*> slices; // in plane order
    MCImage* source = nullptr;                // a slice: depth and sign
    unsigned columns = 0, rows = 0;           // of a slice
    bool xz = true;
    unsigned size = 0;   // samples along the slice axis after the stretch
    int rotate = -1;     // quarter turn: 1 one way, 0 the other, -1 none
    bool flip = false;   // mirrored left to right after the turn
    bool window = false; // the window to give every plane
    int center = 0;
    unsigned width = 0;
    int minimum = 0, maximum = 0; // the volume's range
    StretchAxis axis;
    CFrameArena* arena = nullptr; // where the plane images go, while it has room
    // Where a stretched sample (x, y) lands in the final image: base + x dx + y dy.
    ptrdiff_t base = 0, dx = 1, dy = 0;

    bool Stretched() const { return size != slices.size(); }
    unsigned PlaneWidth() const { return xz ? columns : size; } // before the turn
    unsigned PlaneHeight() const { return xz ? size : rows; }

    // False where the one pass does not apply: other depths, and sizes that the stretch
    // leaves alone or crops.
    bool Prepare()
    {
        const size_t n = slices.size();
        const unsigned along = xz ? columns : rows;
        if (source == nullptr || source->GetImageBitCount() != 16 || n == 0 || size == 0 ||
            (Stretched() && (size < 2 || n < 2 || along < 2)))
            return false;
        axis = MakeStretchAxis(static_cast<uint32_t>(n), size);
        // The final column and row of stretched sample (x, y), each c0 + cx x + cy y.
        const ptrdiff_t w = PlaneWidth(), h = PlaneHeight();
        ptrdiff_t column[3] = {0, 1, 0}, row[3] = {0, 0, 1}, finalWidth = w;
        if (rotate == 1)
        {
            column[0] = h - 1, column[1] = 0, column[2] = -1;
            row[0] = 0, row[1] = 1, row[2] = 0;
            finalWidth = h;
        }
        else if (rotate == 0)
        {
            column[0] = 0, column[1] = 0, column[2] = 1;
            row[0] = w - 1, row[1] = -1, row[2] = 0;
            finalWidth = h;
        }
        if (flip)
            column[0] = finalWidth - 1 - column[0], column[1] = -column[1], column[2] = -column[2];
        base = row[0] * finalWidth + column[0];
        dx = row[1] * finalWidth + column[1];
        dy = row[2] * finalWidth + column[2];
        return true;
    }

    // Planes first .. first + count - 1 (source rows for XZ, columns for YZ); on failure none.
    bool Make(size_t first, size_t count, MCImage** planes) const
    {
        const bool turned = rotate >= 0;
        const unsigned w = turned ? PlaneHeight() : PlaneWidth(), h = turned ? PlaneWidth() : PlaneHeight();
        std::vector<unsigned char*> out(count);
        for (size_t p = 0; p < count; ++p)
        {
            planes[p] = MCImage::CreateImageToFill(w, h, arena);
            if (planes[p] == nullptr || planes[p]->GetImage() == nullptr)
            {
                delete planes[p];
                for (size_t q = 0; q < p; ++q)
                    delete planes[q], planes[q] = nullptr;
                return false;
            }
            planes[p]->SetSigned(source->IsSigned());
            out[p] = planes[p]->GetImageBits();
            // Every sample is written: the pages come in one call rather than a fault each.
            PrefaultWrite(out[p], static_cast<uint64_t>(w) * h * 2);
        }
        const bool bSigned = source->IsSigned();
        // The stretch and the turn work out the range of what they made; a plane only
        // gathered keeps the volume's.
        const bool bRange = Stretched() || turned;
        std::vector<SampleRange> ranges(count);
        RunAsOneTask(
            [&]
            {
                if (!bRange)
                    Fill<uint16_t, false, false>(first, out, ranges);
                else if (!Stretched())
                    bSigned ? Fill<int16_t, false, true>(first, out, ranges)
                            : Fill<uint16_t, false, true>(first, out, ranges);
                else
                    bSigned ? Fill<int16_t, true, true>(first, out, ranges)
                            : Fill<uint16_t, true, true>(first, out, ranges);
            });
        for (size_t p = 0; p < count; ++p)
        {
            if (window)
                planes[p]->SetWindow(center, width);
            if (bRange)
                planes[p]->SetScannedRange(ranges[p].low, ranges[p].high);
            else
            {
                planes[p]->SetMinValue(minimum);
                planes[p]->SetMaxValue(maximum);
            }
        }
        return true;
    }

    // One XZ plane row of columns samples, as row r0 of a slice holds them, stride apart.
    template <typename T, bool bRange, typename Stride>
    void CopyRow(unsigned char* row, Stride stride, const unsigned char* r0, SampleRange& range) const
    {
        // A local count and range: stores through a byte pointer could change a member.
        const unsigned count = columns;
        int32_t low = range.low, high = range.high;
        for (unsigned x = 0; x < count; ++x)
        {
            unsigned char* at = row + 2 * static_cast<ptrdiff_t>(x) * static_cast<ptrdiff_t>(stride);
            T v;
            std::memcpy(&v, r0 + 2 * x, 2);
            std::memcpy(at, &v, 2);
            if constexpr (bRange)
            {
                const int32_t w = v;
                low = w < low ? w : low;
                high = w > high ? w : high;
            }
        }
        range.low = low, range.high = high;
    }

    template <typename T, bool bStretch, bool bRange>
    void Fill(size_t first, const std::vector<unsigned char*>& out, std::vector<SampleRange>& ranges) const
    {
        const size_t line = 2 * static_cast<size_t>(columns);
        const double m = minimum, M = maximum;
        // Counts and steps are locals, since stores through byte pointers could change members.
        const ptrdiff_t across = dx, down = dy, at = base;
        if (xz)
        {
            // A turned plane's row is made in order here, then put in its place.
            std::vector<unsigned char> turned(bStretch && across != 1 ? line : 0);
            // Plane by plane, a row of the plane from one row of two neighbouring slices.
            for (size_t p = 0; p < out.size(); ++p)
                for (unsigned i = 0; i < size; ++i)
                {
                    const unsigned char* r0 = slices[bStretch ? axis.x0[i] : i] + (first + p) * line;
                    unsigned char* row = out[p] + 2 * (at + static_cast<ptrdiff_t>(i) * down);
                    if constexpr (bStretch)
                    {
                        const unsigned char* r1 = slices[axis.x1[i]] + (first + p) * line;
                        unsigned char* to = across == 1 ? row : turned.data();
                        StretchLineOf<T>(axis, i, r0, r1, m, M, to, columns, ranges[p]);
                        if (across != 1)
                            for (unsigned x = 0, n = columns; x < n; ++x)
                                std::memcpy(row + 2 * static_cast<ptrdiff_t>(x) * across, to + 2 * x, 2);
                    }
                    else if (across == 1)
                        CopyRow<T, bRange>(row, std::integral_constant<ptrdiff_t, 1>(), r0, ranges[p]);
                    else
                        CopyRow<T, bRange>(row, across, r0, ranges[p]);
                }
            return;
        }
        // Neighbouring YZ planes together: each slice row is read once for all of them. Each
        // sample along the slice axis is a run of rows samples in every plane; the runs are made
        // side by side and copied out one plane at a time, since stored straight the planes'
        // stores would fall into the same cache sets (the planes lie whole pages apart) and
        // evict one another.
        unsigned char* const* planes = out.data();
        const size_t count = out.size();
        const size_t run = 2 * static_cast<size_t>(rows);
        if constexpr (bStretch)
        {
            // The block's columns of each slice are turned into runs once, column after column,
            // and a plane's run of a sample along the slice axis is then the stretch of two such
            // runs, made in order straight into the plane. The samples along the slice axis go
            // to the cores in parts, each with its own runs and ranges, so that the planes of
            // one block still keep every core busy.
            constexpr unsigned kPart = 128;
            const unsigned length = size, parts = (length + kPart - 1) / kPart;
            std::vector<SampleRange> partRanges(parts * count);
            Dispatch::Apply(parts,
                            [&](size_t part)
                            {
                                // Two slices' runs: neighbouring slices take different halves.
                                std::vector<unsigned char> runs(2 * count * run), turned(down == 1 ? 0 : run);
                                uint32_t held[2] = {UINT32_MAX, UINT32_MAX};
                                auto runsOf = [&](uint32_t k)
                                {
                                    unsigned char* half = runs.data() + (k & 1) * count * run;
                                    if (held[k & 1] != k)
                                    {
                                        TransposeColumns(slices[k] + 2 * first, line, rows, count, half);
                                        held[k & 1] = k;
                                    }
                                    return half;
                                };
                                SampleRange* range = partRanges.data() + part * count;
                                const unsigned end = std::min(length, static_cast<unsigned>(part + 1) * kPart);
                                for (unsigned j = static_cast<unsigned>(part) * kPart; j < end; ++j)
                                {
                                    const unsigned char* r0 = runsOf(axis.x0[j]);
                                    const unsigned char* r1 = runsOf(axis.x1[j]);
                                    const ptrdiff_t o = 2 * (at + static_cast<ptrdiff_t>(j) * across);
                                    for (size_t p = 0; p < count; ++p)
                                    {
                                        unsigned char* to = down == 1 ? planes[p] + o : turned.data();
                                        StretchLineOf<T>(axis, j, r0 + p * run, r1 + p * run, m, M, to, rows, range[p]);
                                        if (down != 1)
                                            for (unsigned i = 0, height = rows; i < height; ++i)
                                                std::memcpy(planes[p] + o + 2 * static_cast<ptrdiff_t>(i) * down,
                                                            to + 2 * i, 2);
                                    }
                                }
                            });
            for (size_t part = 0; part < parts; ++part)
                for (size_t p = 0; p < count; ++p)
                    ranges[p].low = std::min(ranges[p].low, partRanges[part * count + p].low),
                    ranges[p].high = std::max(ranges[p].high, partRanges[part * count + p].high);
            return;
        }
        std::vector<unsigned char> tile(count * run);
        unsigned char* const t = tile.data();
        for (unsigned j = 0, length = size; j < length; ++j)
        {
            const unsigned char* s0 = slices[j] + 2 * first;
            for (unsigned i = 0, height = rows; i < height; ++i)
            {
                const unsigned char* p0 = s0 + i * line;
                for (size_t p = 0; p < count; ++p)
                    std::memcpy(t + p * run + 2 * i, p0 + 2 * p, 2);
            }
            const ptrdiff_t o = 2 * (at + static_cast<ptrdiff_t>(j) * across);
            for (size_t p = 0; p < count; ++p)
            {
                // The run is still in the cache: its range costs no second pass over the plane.
                if constexpr (bRange)
                    WidenRange<T>(ranges[p], t + p * run, rows);
                if (down == 1)
                    std::memcpy(planes[p] + o, t + p * run, run);
                else
                    for (unsigned i = 0, height = rows; i < height; ++i)
                        std::memcpy(planes[p] + o + 2 * static_cast<ptrdiff_t>(i) * down, t + p * run + 2 * i, 2);
            }
        }
    }
};

// The planes of one direction of a volume (slices in order, or reversed), stretched by ratio
// along the slice axis, turned and mirrored as given, with the active frame's window.
PlaneMaker MakePlaneMaker(const std::vector<MCImage*>& images, bool xz, bool reverse, double ratio, int maximum,
                          int minimum, int rotate, bool flip, const bool* window, int center, unsigned width)
{
    PlaneMaker maker;
    const size_t n = images.size();
    maker.slices.resize(n);
    for (size_t j = 0; j < n; ++j)
        maker.slices[j] = images[reverse ? n - 1 - j : j]->GetImageBits();
    maker.source = images[0];
    maker.columns = images[0]->GetWidth();
    maker.rows = images[0]->GetHeight();
    maker.xz = xz;
    maker.size = StretchedSize(static_cast<unsigned long>(n), ratio);
    maker.rotate = rotate;
    maker.flip = flip;
    if (window != nullptr && *window)
    {
        maker.window = true;
        maker.center = center;
        maker.width = width;
    }
    maker.minimum = minimum;
    maker.maximum = maximum;
    return maker;
}

// Planes first .. first + count - 1 of one direction made into their final images; false (and
// none) when they could not be made.
using PlaneRun = std::function<bool(size_t first, size_t count, MCImage** planes)>;

// The planes of one direction of a volume made when they are needed, by the run that makes them
// all at once: each plane alone when its frame asks for it, or a few of them a round at a time.
// A plane comes out the same whichever way, the run making each on its own. The stack keeps the
// slices (their own copies where the series may drop its images as it steps, and the slices
// made on a common grid); the series' own slices otherwise stay as they are until the planes
// are dropped (every change of them drops the derived series first).
class WaitingPlanes final : public CWaitingPlanes
{
public:
    // block: the planes one run makes best together; busyRun: the most of them a run of a round
    // between events makes.
    WaitingPlanes(std::shared_ptr<ReformatStack> stack, PlaneRun run, size_t planes, size_t block, size_t roundBlocks,
                  size_t busyRun)
        : m_stack(std::move(stack)), m_run(std::move(run)), m_made(planes, nullptr), m_state(planes, kWaiting),
          m_block(std::max<size_t>(block, 1)), m_roundBlocks(std::max<size_t>(roundBlocks, 1)),
          m_busyRun(std::max<size_t>(busyRun, 1))
    {
    }
    ~WaitingPlanes() override
    {
        for (MCImage* image : m_made)
            delete image;
    }
    WaitingPlanes(const WaitingPlanes&) = delete;
    WaitingPlanes& operator=(const WaitingPlanes&) = delete;

    MCImage* MakeImage(size_t index) override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        if (index >= m_state.size() || m_state[index] == kTaken)
            return nullptr;
        // The first plane asked for (the one shown) is made alone; after it, a frame that asks
        // is one of many being stepped through or gone over: its block's waiting planes come
        // with it, for about the cost of the one.
        if (m_state[index] == kWaiting && m_nMade == 0)
            MakeRun(index, 1);
        else if (m_state[index] == kWaiting)
        {
            const size_t start = index / m_block * m_block, end = std::min(m_state.size(), start + m_block);
            size_t first = index, last = index + 1;
            while (first > start && m_state[first - 1] == kWaiting)
                --first;
            while (last < end && m_state[last] == kWaiting)
                ++last;
            MakeRun(first, last - first);
        }
        MCImage* image = m_made[index];
        m_made[index] = nullptr;
        m_state[index] = kTaken;
        return image;
    }

    bool MakeRound(size_t near, bool whole, size_t most) override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        const size_t planes = m_state.size(), blocks = (planes + m_block - 1) / m_block;
        const auto waits = [&](size_t b)
        {
            const size_t end = std::min(planes, (b + 1) * m_block);
            return std::find(m_state.begin() + static_cast<ptrdiff_t>(b * m_block),
                             m_state.begin() + static_cast<ptrdiff_t>(end),
                             kWaiting) != m_state.begin() + static_cast<ptrdiff_t>(end);
        };
        // The blocks nearest the plane shown first, on both sides of it.
        const size_t centre = std::min(near, planes > 0 ? planes - 1 : 0) / m_block;
        std::vector<size_t> chosen;
        const size_t wanted = whole ? m_roundBlocks : blocks;
        for (size_t d = 0; d < blocks && chosen.size() < wanted; ++d)
        {
            if (centre + d < blocks && waits(centre + d))
                chosen.push_back(centre + d);
            if (d > 0 && d <= centre && chosen.size() < wanted && waits(centre - d))
                chosen.push_back(centre - d);
        }
        if (chosen.empty())
            return false;
        // Each block's runs of waiting planes; the runs side by side on the pool. Between events
        // the round stops at its planes, each run at the busy run's length.
        const size_t runLength = whole ? m_block : m_busyRun;
        size_t left = whole ? planes : std::max<size_t>(most, 1);
        std::vector<std::pair<size_t, size_t>> runs;
        for (size_t b : chosen)
            for (size_t i = b * m_block, end = std::min(planes, (b + 1) * m_block); i < end && left > 0;)
            {
                if (m_state[i] != kWaiting)
                {
                    ++i;
                    continue;
                }
                size_t j = i;
                while (j < end && j - i < std::min(runLength, left) && m_state[j] == kWaiting)
                    ++j;
                runs.emplace_back(i, j - i);
                left -= j - i;
                i = j;
            }
        std::vector<size_t> made(runs.size(), 0);
        Dispatch::Apply(runs.size(),
                        [&](size_t r)
                        {
                            if (m_run(runs[r].first, runs[r].second, m_made.data() + runs[r].first))
                                made[r] = runs[r].second;
                        });
        size_t round = 0;
        for (size_t r = 0; r < runs.size(); ++r)
        {
            std::fill_n(m_state.begin() + static_cast<ptrdiff_t>(runs[r].first), runs[r].second, kMade);
            m_nMade += made[r];
            round += runs[r].second;
        }
        m_nLargestRound = std::max<unsigned long>(m_nLargestRound, round);
        return true;
    }

    bool IsMade(size_t index) override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return index < m_state.size() && m_state[index] == kMade;
    }

    unsigned long Made() override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_nMade;
    }

    unsigned long LargestRound() override
    {
        const std::lock_guard<std::mutex> lock(m_lock);
        return m_nLargestRound;
    }

private:
    enum : char
    {
        kWaiting,
        kMade,
        kTaken
    };

    void MakeRun(size_t first, size_t count)
    {
        if (m_run(first, count, m_made.data() + first))
            m_nMade += count;
        std::fill_n(m_state.begin() + static_cast<ptrdiff_t>(first), count, kMade);
    }

    std::mutex m_lock;
    const std::shared_ptr<ReformatStack> m_stack;
    const PlaneRun m_run;
    std::vector<MCImage*> m_made; // made, not yet taken by their frames
    std::vector<char> m_state;
    const size_t m_block, m_roundBlocks, m_busyRun;
    unsigned long m_nMade = 0;
    unsigned long m_nLargestRound = 0;
};

// The slices the planes are made of, held by the stack itself: a copy of each slice it does not
// own already. False when memory ran out.
bool OwnSlices(ReformatStack& stack)
{
    if (stack.owned.size() == stack.images.size())
        return true;
    std::vector<std::unique_ptr<MCImage>> copies(stack.images.size());
    const bool copied = Dispatch::Apply(stack.images.size(),
                                        [&](size_t i)
                                        {
                                            auto copy = std::make_unique<MCImage>(stack.images[i]);
                                            if (copy->GetImage() != nullptr)
                                                copies[i] = std::move(copy);
                                        });
    if (!copied || std::any_of(copies.begin(), copies.end(), [](const auto& copy) { return copy == nullptr; }))
        return false;
    stack.owned = std::move(copies);
    for (size_t i = 0; i < stack.owned.size(); ++i)
        stack.images[i] = stack.owned[i].get();
    return true;
}

// The elements that make a data set a plane of a derived series.
void WritePlaneElements(CDicomFile* file, int plane, const char* studyUID, const char* seriesUID, const char* planeName,
                        const char* position, const char* orientation)
{
    char text[96];
    std::snprintf(text, sizeof(text), "DERIVED\\SECONDARY\\%s\\VOLUME", planeName);
    SetText(file, 0x0008, 0x0008, text);
    SetText(file, 0x0008, 0x0070, "KORVALINT MPR");
    std::snprintf(text, sizeof(text), "%d", plane);
    SetText(file, 0x0020, 0x0013, text);
    SetText(file, 0x0020, 0x0032, position);
    SetText(file, 0x0020, 0x0037, orientation);
    SetText(file, 0x0028, 0x0008, "1");
    SetText(file, 0x0020, 0x000D, studyUID);
    SetText(file, 0x0020, 0x000E, seriesUID);
    char uid[80];
    GenerateDICOMUniqueIdentifier(uid, CDicom::m_strSOPInstanceUIDRoot);
    SetText(file, 0x0002, 0x0003, uid);
    SetText(file, 0x0008, 0x0018, uid);
    file->RemoveTag(0x0008, 0x1090);
    file->RemoveTag(0x0008, 0x1140);
    file->RemoveTag(0x0020, 0x1041);
}

// The plane images of both directions of a stack in one mapping: a rebuild's planes then take
// the pages of the planes it replaces (the mapping kept as the arenas' spare), in huge pages,
// where fresh blocks of their own would each be faulted in page by page. Null when the planes
// are too few to be worth a mapping (they then come from the heap).
std::shared_ptr<CFrameArena> PlaneArena(const ReformatStack& stack)
{
    MCImage* slice = stack.images[0];
    const uint64_t columns = slice->GetWidth(), rows = slice->GetHeight();
    const auto n = static_cast<unsigned long>(stack.images.size());
    uint64_t bytes = 0;
    for (const bool xz : {true, false})
    {
        const double ratio = stack.bThickness ? stack.thickness / (xz ? stack.columnStep : stack.rowStep) : 1.0;
        const uint64_t along = StretchedSize(n, ratio), planes = xz ? rows : columns;
        // A block's image header and palette room come on top of its samples.
        bytes += planes * (2 * along * (xz ? columns : rows) + 64 + CFrameArena::kBlockOverhead);
    }
    CFrameArena* arena = CFrameArena::Create(bytes);
    if (arena == nullptr)
        return nullptr;
    return std::shared_ptr<CFrameArena>(arena, [](CFrameArena* a) { a->Close(); });
}

} // namespace

// --- image builders ------------------------------------------------------------------------------------

// A new image of the source's depth that carries its palette, sign and grey mode over.
MCImage* CDicomSeries::NewReformattedImage(MCImage* source, unsigned width, unsigned height, int fill)
{
    const unsigned bits = source->GetImageBitCount();
    MCImage* image = MCImage::CreateEmptyImage(width, height, static_cast<unsigned char>(bits), fill);
    if (image == nullptr || image->GetImage() == nullptr)
    {
        delete image;
        return nullptr;
    }
    if (bits == 8)
    {
        tagINVRGBQUAD* to = image->GetImagePalette();
        const tagINVRGBQUAD* from = source->GetImagePalette();
        for (int i = 0; i < 256; ++i)
            to[i].rgbRed = from[i].rgbRed, to[i].rgbGreen = from[i].rgbGreen, to[i].rgbBlue = from[i].rgbBlue;
    }
    else if (bits == 16)
        image->SetSigned(source->IsSigned());
    else if (bits == 32 && source->GetFileMode() == MCImage::MODE_GRAY32)
    {
        // Grey samples must not turn into colour pixels.
        Head(image)->nFileMode = MCImage::MODE_GRAY32;
        image->SetSigned(source->IsSigned());
    }
    return image;
}

// Bilinear stretch of one axis; a size below 2 keeps the first row or column. False when the
// image could not be made (it is then unusable).
bool CDicomSeries::StretchReformattedImage(MCImage* image, unsigned width, unsigned height)
{
    if (width == image->GetWidth() && height == image->GetHeight())
        return true;
    if (width < 2 || height < 2)
        return image->Crop(0, 0, width < 1 ? 1 : width, height < 1 ? 1 : height) && image->GetImage() != nullptr;
    if (image->GetWidth() < 2 || image->GetHeight() < 2)
        return true;
    return image->Resize(width, height, 1) && image->GetImage() != nullptr;
}

bool CDicomSeries::CollectVolumeImages(unsigned long volume, std::vector<MCImage*>& images)
{
    images.clear();
    if (volume >= m_vVolumes.size() || m_vVolumes[volume].nEndFrame < m_vVolumes[volume].nStartFrame)
        return false;
    MCImage* first = nullptr;
    for (uint64_t k = m_vVolumes[volume].nStartFrame; k <= m_vVolumes[volume].nEndFrame; ++k)
    {
        CDicomFrame* frame = GetFrame(static_cast<unsigned long>(k));
        MCImage* image = frame != nullptr ? frame->GetImage() : nullptr;
        if (image == nullptr || image->GetImage() == nullptr)
            return false;
        if (first == nullptr)
            first = image;
        else if (image->GetWidth() != first->GetWidth() || image->GetHeight() != first->GetHeight() ||
                 image->GetImageBitCount() != first->GetImageBitCount())
            return false;
        images.push_back(image);
    }
    return !images.empty();
}

void CDicomSeries::FinishReformattedImage(MCImage* image, unsigned long frames, double ratio, int maximum, int minimum,
                                          bool alongRows)
{
    // Plane images keep stored values, so they take the active frame's window as stored.
    if (CDicomFrame* active = GetFrame())
        image->SetWindow(active->GetCurrentCenter(), static_cast<unsigned>(active->GetCurrentWidth()));
    image->SetMinValue(minimum);
    image->SetMaxValue(maximum);
    const unsigned size = StretchedSize(frames, ratio);
    if (alongRows)
        StretchReformattedImage(image, image->GetWidth(), size);
    else
        StretchReformattedImage(image, size, image->GetHeight());
}

// Raw planes first .. first + count - 1 of the volume (rows for XZ, columns for YZ), the
// slices stacked in order or reversed. Neighbouring YZ planes are gathered together so that
// each slice row is read once for all of them rather than once per column.
bool CDicomSeries::GatherPlanes(const std::vector<MCImage*>& images, bool xz, size_t first, size_t count, bool reverse,
                                MCImage** planes)
{
    const size_t n = images.size();
    const size_t width = images[0]->GetWidth(), height = images[0]->GetHeight();
    const size_t bytes = images[0]->GetImageBitCount() / 8;
    const size_t line = images[0]->GetLineWidth();
    std::vector<unsigned char*> out(count);
    for (size_t p = 0; p < count; ++p)
    {
        planes[p] = NewReformattedImage(images[0], static_cast<unsigned>(xz ? width : n),
                                        static_cast<unsigned>(xz ? n : height), 0);
        if (planes[p] == nullptr)
        {
            for (size_t q = 0; q < p; ++q)
                delete planes[q], planes[q] = nullptr;
            return false;
        }
        out[p] = planes[p]->GetImageBits();
    }
    std::vector<const unsigned char*> slices(n);
    for (size_t j = 0; j < n; ++j)
        slices[j] = images[reverse ? n - 1 - j : j]->GetImageBits();
    RunAsOneTask(
        [&]
        {
            if (xz)
            {
                for (size_t p = 0; p < count; ++p)
                    for (size_t j = 0; j < n; ++j)
                        std::memcpy(out[p] + j * line, slices[j] + (first + p) * line, line);
                return;
            }
            const size_t outLine = n * bytes;
            for (size_t r = 0; r < height; ++r)
                for (size_t j = 0; j < n; ++j)
                {
                    const unsigned char* from = slices[j] + r * line + first * bytes;
                    const size_t at = r * outLine + j * bytes;
                    if (bytes == 2)
                        for (size_t p = 0; p < count; ++p)
                            std::memcpy(out[p] + at, from + 2 * p, 2);
                    else
                        for (size_t p = 0; p < count; ++p)
                            std::memcpy(out[p] + at, from + bytes * p, bytes);
                }
        });
    return true;
}

MCImage* CDicomSeries::CreatePlaneImage(unsigned long volume, int plane, double ratio, int maximum, int minimum,
                                        bool xz, bool reverse)
{
    std::vector<MCImage*> images;
    if (!CollectVolumeImages(volume, images) || plane < 0 ||
        static_cast<unsigned>(plane) >= (xz ? images[0]->GetHeight() : images[0]->GetWidth()))
        return nullptr;
    MCImage* image = nullptr;
    CDicomFrame* active = GetFrame();
    const bool window = active != nullptr;
    PlaneMaker maker = MakePlaneMaker(images, xz, reverse, ratio, maximum, minimum, -1, false, &window,
                                      window ? active->GetCurrentCenter() : 0,
                                      window ? static_cast<unsigned>(active->GetCurrentWidth()) : 0);
    if (maker.Prepare())
        return maker.Make(static_cast<size_t>(plane), 1, &image) ? image : nullptr;
    if (!GatherPlanes(images, xz, static_cast<size_t>(plane), 1, reverse, &image))
        return nullptr;
    FinishReformattedImage(image, static_cast<unsigned long>(images.size()), ratio, maximum, minimum, xz);
    if (image->GetImage() == nullptr)
    {
        delete image;
        return nullptr;
    }
    return image;
}

MCImage* CDicomSeries::CreateXZImage(unsigned long volume, int row, double ratio, int maximum, int minimum,
                                     bool reverse)
{
    return CreatePlaneImage(volume, row, ratio, maximum, minimum, true, reverse);
}

MCImage* CDicomSeries::CreateYZImage(unsigned long volume, int column, double ratio, int maximum, int minimum,
                                     bool forward)
{
    return CreatePlaneImage(volume, column, ratio, maximum, minimum, false, !forward);
}

MCImage* CDicomSeries::CreateXZImageRotated(unsigned long volume, int row, double ratio, int maximum, int minimum,
                                            bool reverse)
{
    return Transformed(CreateXZImage(volume, row, ratio, maximum, minimum, reverse), 1, false);
}

MCImage* CDicomSeries::CreateXZImageFlipped(unsigned long volume, int row, double ratio, int maximum, int minimum,
                                            bool reverse)
{
    return Transformed(CreateXZImage(volume, row, ratio, maximum, minimum, reverse), -1, true);
}

MCImage* CDicomSeries::CreateXZImageRotatedAndFlipped(unsigned long volume, int row, double ratio, int maximum,
                                                      int minimum, bool reverse)
{
    return Transformed(CreateXZImage(volume, row, ratio, maximum, minimum, reverse), 1, true);
}

MCImage* CDicomSeries::CreateYZImageRotated(unsigned long volume, int column, double ratio, int maximum, int minimum,
                                            bool forward)
{
    return Transformed(CreateYZImage(volume, column, ratio, maximum, minimum, forward), 0, false);
}

MCImage* CDicomSeries::CreateYZImageFlipped(unsigned long volume, int column, double ratio, int maximum, int minimum,
                                            bool forward)
{
    return Transformed(CreateYZImage(volume, column, ratio, maximum, minimum, forward), -1, true);
}

MCImage* CDicomSeries::CreateYZImageRotatedAndFlipped(unsigned long volume, int column, double ratio, int maximum,
                                                      int minimum, bool forward)
{
    return Transformed(CreateYZImage(volume, column, ratio, maximum, minimum, forward), 1, true);
}

// --- orientation and modality ------------------------------------------------------------------------------

int CDicomSeries::GetFrameOrientation(unsigned long i)
{
    CDicomFile* file = GetDicomFile(i);
    double r[3], c[3];
    if (file == nullptr || !file->GetImageOrientation(i, r[0], r[1], r[2], c[0], c[1], c[2]))
        return 3;
    return Classify(r[0], r[1], r[2], c[0], c[1], c[2]);
}

bool CDicomSeries::TestModality(bool (CTagArray::*test)(), const char* word)
{
    if (m_bDicomFile)
    {
        CDicomFile* file = GetDicomFile();
        return file != nullptr && (file->*test)();
    }
    if (m_bDicomSeries && m_pDicomDir != nullptr && m_pDicomDir->GetCurrentSeries() != nullptr)
    {
        const CStringA modality = m_pDicomDir->GetCurrentSeries()->GetModality();
        CStringA quoted;
        quoted.Format("\"%s\"", word);
        return modality == word || modality == quoted;
    }
    return false;
}

bool CDicomSeries::IsMRModality()
{
    return TestModality(&CTagArray::IsMRModality, "MR");
}

bool CDicomSeries::IsPTModality()
{
    return TestModality(&CTagArray::IsPTModality, "PT");
}

bool CDicomSeries::IsMGModality()
{
    return TestModality(&CTagArray::IsMGModality, "MG");
}

bool CDicomSeries::IsOTModality()
{
    return TestModality(&CTagArray::IsOTModality, "OT");
}

bool CDicomSeries::IsUSModality()
{
    return TestModality(&CTagArray::IsUSModality, "US");
}

bool CDicomSeries::IsRTDOSEModality()
{
    return TestModality(&CTagArray::IsRTDOSEModality, "RTDOSE");
}

bool CDicomSeries::IsEnhancedUSModality()
{
    CDicomFile* first = GetDicomFile(0);
    return IsUSModality() && first != nullptr && first->IsEnhancedUSModality();
}

unsigned long CDicomSeries::GetVolumeFrameCount(unsigned long volume)
{
    if (volume >= m_vVolumes.size())
        return 0;
    return static_cast<unsigned long>(m_vVolumes[volume].nEndFrame - m_vVolumes[volume].nStartFrame + 1);
}

// --- the slices that make the planes ---------------------------------------------------------------------

namespace
{

// What one slice of a volume brings to the planes.
struct SliceFacts
{
    unsigned long frame = 0;
    MCImage* image = nullptr;
    CDicomFile* file = nullptr;
    bool oriented = false, placed = false;
    Vec position{0, 0, 0}, row{0, 0, 0}, column{0, 0, 0};
    double columnStep = 1, rowStep = 1;
    double slope = 1, intercept = 0;
    double depth = 0; // along the reference slice's normal
    CStringA echo;
};

double Dot(Vec a, Vec b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

bool Parallel(const SliceFacts& a, const SliceFacts& b)
{
    return Dot(a.row, b.row) > 0.9999 && Dot(a.column, b.column) > 0.9999;
}

bool Near(double a, double b, double tolerance)
{
    return std::fabs(a - b) <= tolerance;
}

// Where the pixels of the common grid fall on one slice: u = u0 + m um + i ui + j uj, v alike,
// for grid slice m, column i and row j.
struct SliceMap
{
    double u0, um, ui, uj, v0, vm, vi, vj;
};

SliceMap MapOnto(const SliceFacts& slice, const SliceFacts& reference, Vec origin, Vec normal, double step)
{
    const Vec q = origin - slice.position;
    const Vec r = (1.0 / slice.columnStep) * slice.row, c = (1.0 / slice.rowStep) * slice.column;
    const Vec across = reference.columnStep * reference.row, down = reference.rowStep * reference.column;
    const Vec deeper = step * normal;
    return {Dot(q, r), Dot(deeper, r), Dot(across, r), Dot(down, r),
            Dot(q, c), Dot(deeper, c), Dot(across, c), Dot(down, c)};
}

// The modality value of a slice at (u, v), bilinear between its four nearest pixels; false
// outside the slice.
bool SampleAt(const SliceFacts& slice, double u, double v, double& value)
{
    const unsigned w = slice.image->GetWidth(), h = slice.image->GetHeight();
    constexpr double kEdge = 1e-3;
    if (!(u > -kEdge && v > -kEdge && u < w - 1 + kEdge && v < h - 1 + kEdge))
        return false;
    u = std::clamp(u, 0.0, double(w - 1));
    v = std::clamp(v, 0.0, double(h - 1));
    const unsigned x0 = std::min(static_cast<unsigned>(u), w > 1 ? w - 2 : 0u);
    const unsigned y0 = std::min(static_cast<unsigned>(v), h > 1 ? h - 2 : 0u);
    const unsigned x1 = std::min(x0 + 1, w - 1), y1 = std::min(y0 + 1, h - 1);
    const double fx = u - x0, fy = v - y0;
    const unsigned char* bits = slice.image->GetImageBits();
    const size_t line = slice.image->GetLineWidth();
    const bool bSigned = slice.image->IsSigned();
    auto at = [&](unsigned x, unsigned y)
    { return bSigned ? Sample<int16_t>(bits + y * line, x) : Sample<uint16_t>(bits + y * line, x); };
    const double top = at(x0, y0) * (1 - fx) + at(x1, y0) * fx;
    const double bottom = at(x0, y1) * (1 - fx) + at(x1, y1) * fx;
    value = (top * (1 - fy) + bottom * fy) * slice.slope + slice.intercept;
    return true;
}

} // namespace

bool CDicomSeries::PrepareReformatStack(unsigned long volume, ReformatStack& stack)
{
    if (volume >= m_vVolumes.size() || m_vVolumes[volume].nEndFrame < m_vVolumes[volume].nStartFrame)
        return false;
    const unsigned long firstFrame = static_cast<unsigned long>(m_vVolumes[volume].nStartFrame);
    const unsigned long lastFrame = static_cast<unsigned long>(m_vVolumes[volume].nEndFrame);
    std::vector<SliceFacts> slices;
    for (unsigned long n = firstFrame; n <= lastFrame; ++n)
    {
        SliceFacts f;
        CDicomFrame* frame = GetFrame(n);
        f.frame = n;
        f.image = frame != nullptr ? frame->GetImage() : nullptr;
        f.file = frame != nullptr ? frame->GetDicomFile() : nullptr;
        if (f.image == nullptr || f.image->GetImage() == nullptr || f.file == nullptr)
        {
            m_strReformatNotice = "A slice of the series has no pixels.";
            return false;
        }
        const auto number = static_cast<unsigned long>(frame->GetFrameNumber());
        double c[6];
        f.oriented = f.file->GetImageOrientation(number, c[0], c[1], c[2], c[3], c[4], c[5]) &&
                     Length(Vec{c[0], c[1], c[2]}) > 0.5 && Length(Vec{c[3], c[4], c[5]}) > 0.5;
        if (f.oriented)
        {
            f.row = (1.0 / Length(Vec{c[0], c[1], c[2]})) * Vec{c[0], c[1], c[2]};
            f.column = (1.0 / Length(Vec{c[3], c[4], c[5]})) * Vec{c[3], c[4], c[5]};
        }
        f.placed = GetSliceLocation(n, f.position.x, f.position.y, f.position.z);
        double sx = 1, sy = 1;
        GetPixelSpacing(n, sx, sy);
        f.columnStep = HeldSpacing(sx, f.file->m_nColumns, f.image->GetWidth());
        f.rowStep = HeldSpacing(sy, f.file->m_nRows, f.image->GetHeight());
        if (f.file->HasRescale(number))
        {
            f.slope = f.file->GetRescaleSlope(number);
            f.intercept = f.file->GetRescaleIntercept(number);
        }
        if (CDicomTag* echo = f.file->GetTag(0x0018, 0x0086))
        {
            f.echo = echo->DataToCString("ISO_IR 100");
            f.echo.Trim();
        }
        slices.push_back(f);
    }
    CStringA notice;
    CDicomFrame* active = GetFrame();
    // The volume as it stands: its frames in the series' order, placed by the first and the last.
    auto asItStands = [&]()
    {
        std::vector<MCImage*> images;
        double sx = 1, sy = 1;
        CDicomFile* source = GetDicomFile(0);
        if (!CollectVolumeImages(volume, images) || source == nullptr || !GetPixelSpacing(0, sx, sy))
            return false;
        stack.asItStands = true;
        stack.images = images;
        stack.source = source;
        stack.orientation = GetSeriesOrientation();
        source->GetImageOrientation(0, stack.cosines[0], stack.cosines[1], stack.cosines[2], stack.cosines[3],
                                    stack.cosines[4], stack.cosines[5]);
        GetSliceLocation(firstFrame, stack.first[0], stack.first[1], stack.first[2]);
        GetSliceLocation(lastFrame, stack.last[0], stack.last[1], stack.last[2]);
        stack.columnStep = HeldSpacing(sx, source->m_nColumns, images[0]->GetWidth());
        stack.rowStep = HeldSpacing(sy, source->m_nRows, images[0]->GetHeight());
        stack.bThickness = GetEstimThickness(stack.thickness) || GetSliceThickness(0, stack.thickness);
        stack.inverted = IsInverted();
        stack.minimum = images[0]->GetMinValue(), stack.maximum = images[0]->GetMaxValue();
        for (MCImage* image : images)
            stack.minimum = std::min(stack.minimum, image->GetMinValue()),
            stack.maximum = std::max(stack.maximum, image->GetMaxValue());
        stack.window = active != nullptr;
        if (active != nullptr)
            stack.center = active->GetCurrentCenter(), stack.width = static_cast<unsigned>(active->GetCurrentWidth());
        m_strReformatNotice = notice;
        return true;
    };
    // The reference slice: the first of the largest set of slices that lie parallel.
    std::vector<std::pair<size_t, size_t>> sets; // first slice, count
    for (size_t i = 0; i < slices.size(); ++i)
    {
        if (!slices[i].oriented)
            continue;
        auto set =
            std::find_if(sets.begin(), sets.end(),
                         [&](const std::pair<size_t, size_t>& s) { return Parallel(slices[s.first], slices[i]); });
        if (set == sets.end())
            sets.emplace_back(i, 1);
        else
            ++set->second;
    }
    size_t reference = slices.size(), most = 0;
    for (const auto& set : sets)
        if (set.second > most)
            most = set.second, reference = set.first;
    if (reference == slices.size())
    {
        // Nothing tells the planes their directions: the frames as they stand, which make none.
        notice = "The slices have no orientation.";
        return asItStands();
    }
    const SliceFacts ref = slices[reference];
    const Vec normal = Cross(ref.row, ref.column);
    std::vector<SliceFacts> kept;
    size_t otherOrientation = 0;
    bool allPlaced = true;
    for (SliceFacts f : slices)
    {
        if (!f.oriented || !Parallel(ref, f))
        {
            ++otherOrientation;
            continue;
        }
        allPlaced = allPlaced && f.placed;
        f.depth = Dot(f.position - ref.position, normal);
        kept.push_back(f);
    }
    if (otherOrientation > 0)
        notice.Format("%zu slice%s of another orientation (a localizer) left out of the planes. ", otherOrientation,
                      otherOrientation == 1 ? "" : "s");
    double lowDepth = kept[0].depth, highDepth = kept[0].depth;
    for (const SliceFacts& f : kept)
        lowDepth = std::min(lowDepth, f.depth), highDepth = std::max(highDepth, f.depth);
    const bool whole = kept.size() == slices.size();
    if (!allPlaced || highDepth - lowDepth < 1e-6)
    {
        // Without positions the slices keep the series' order, one thickness apart.
        if (!whole)
        {
            m_strReformatNotice = notice + "The slices have no positions to order them by.";
            return false;
        }
        kept.clear();
    }
    else
    {
        std::stable_sort(kept.begin(), kept.end(),
                         [](const SliceFacts& a, const SliceFacts& b) { return a.depth < b.depth; });
        // Slices at one position (echoes, phases): one of them, of the reference's echo when it
        // has one.
        std::vector<SliceFacts> single;
        size_t doubled = 0;
        constexpr double kSamePlace = 0.01;
        for (size_t i = 0; i < kept.size();)
        {
            size_t j = i, pick = i;
            while (j < kept.size() && kept[j].depth - kept[i].depth < kSamePlace)
            {
                if (kept[j].echo == ref.echo && kept[pick].echo != ref.echo)
                    pick = j;
                else if (kept[j].echo == kept[pick].echo && kept[j].frame < kept[pick].frame)
                    pick = j;
                ++j;
            }
            single.push_back(kept[pick]);
            doubled += j - i - 1;
            i = j;
        }
        kept.swap(single);
        if (doubled > 0)
        {
            CStringA text;
            text.Format("%zu slice%s at the position of another (another echo or phase) left out of the planes. ",
                        doubled, doubled == 1 ? "" : "s");
            notice += text;
        }
    }
    if (kept.empty())
    {
        if (asItStands())
            return true;
        m_strReformatNotice = notice + "The slices differ in size.";
        return false;
    }
    if (kept.size() < 2)
    {
        m_strReformatNotice = notice + "Fewer than two slices lie at distinct positions.";
        return false;
    }
    // The reference's grid: the first kept slice's plane, the reference's rows and columns.
    const SliceFacts& grid = ref;
    const unsigned width = grid.image->GetWidth(), height = grid.image->GetHeight();
    const double depth = kept.back().depth - kept.front().depth;
    std::vector<double> steps;
    for (size_t i = 1; i < kept.size(); ++i)
        steps.push_back(kept[i].depth - kept[i - 1].depth);
    std::nth_element(steps.begin(), steps.begin() + static_cast<std::ptrdiff_t>(steps.size() / 2), steps.end());
    const double typical = steps[steps.size() / 2];
    const double tolerance = std::max(0.01, 0.005 * typical);
    bool regular = true, sameScale = true, sixteen = true;
    for (size_t i = 0; i < kept.size(); ++i)
    {
        const SliceFacts& f = kept[i];
        const Vec offset = f.position - ref.position;
        regular = regular && f.image->GetWidth() == width && f.image->GetHeight() == height &&
                  Near(f.columnStep, grid.columnStep, 1e-4 * grid.columnStep) &&
                  Near(f.rowStep, grid.rowStep, 1e-4 * grid.rowStep) && Near(Dot(offset, ref.row), 0, tolerance) &&
                  Near(Dot(offset, ref.column), 0, tolerance) &&
                  Near(f.depth, kept.front().depth + double(i) * depth / double(kept.size() - 1), tolerance);
        sameScale = sameScale && f.slope == ref.slope && f.intercept == ref.intercept;
        sixteen = sixteen && f.image->GetImageBitCount() == 16 && f.image->IsSigned() == ref.image->IsSigned();
    }
    bool inOrder = whole;
    for (size_t i = 1; inOrder && i < kept.size(); ++i)
        inOrder = kept[i].frame == kept[i - 1].frame + 1;
    bool reversed = whole;
    for (size_t i = 1; reversed && i < kept.size(); ++i)
        reversed = kept[i].frame + 1 == kept[i - 1].frame;
    if (regular && sameScale && (inOrder || reversed))
    {
        // A regular stack in the series' order: as it stands.
        kept.clear();
        return asItStands();
    }
    if (!(regular && sameScale) && !sixteen)
    {
        m_strReformatNotice =
            notice + "The slices lie irregularly or differ in rescale, and hold other than 16-bit grey values.";
        return false;
    }
    stack.source = grid.file;
    stack.orientation = Classify(ref.row.x, ref.row.y, ref.row.z, ref.column.x, ref.column.y, ref.column.z);
    const double cosines[6] = {ref.row.x, ref.row.y, ref.row.z, ref.column.x, ref.column.y, ref.column.z};
    std::copy(cosines, cosines + 6, stack.cosines);
    stack.columnStep = grid.columnStep;
    stack.rowStep = grid.rowStep;
    // The window as the reference shows it, and the active frame's when it is one of the slices.
    const SliceFacts* shown = &ref;
    for (const SliceFacts& f : kept)
        if (active != nullptr && f.frame == static_cast<unsigned long>(GetActiveFrame()))
            shown = &f;
    CDicomFrame* shownFrame = GetFrame(shown->frame);
    double center = shownFrame != nullptr ? shownFrame->GetCurrentCenter() : 0;
    double windowWidth = shownFrame != nullptr ? shownFrame->GetCurrentWidth() : 0;
    stack.window = shownFrame != nullptr;
    if (regular && sameScale)
    {
        // Only the order was wrong: the slices as they are, sorted.
        for (const SliceFacts& f : kept)
            stack.images.push_back(f.image);
        const Vec first = kept.front().position, last = kept.back().position;
        stack.first[0] = first.x, stack.first[1] = first.y, stack.first[2] = first.z;
        stack.last[0] = last.x, stack.last[1] = last.y, stack.last[2] = last.z;
        stack.thickness = depth / double(kept.size() - 1);
        stack.bThickness = true;
        stack.minimum = INT32_MAX, stack.maximum = INT32_MIN;
        for (MCImage* image : stack.images)
            stack.minimum = std::min(stack.minimum, image->GetMinValue()),
            stack.maximum = std::max(stack.maximum, image->GetMaxValue());
    }
    else
    {
        // One scale for every slice: the smallest slope, widened when the values would not fit.
        const int bits =
            grid.file->m_nBitsStored >= 1 && grid.file->m_nBitsStored <= 16 ? grid.file->m_nBitsStored : 16;
        const bool bSigned = grid.image->IsSigned();
        const double low = bSigned ? -std::ldexp(1.0, bits - 1) : 0.0;
        const double high = bSigned ? std::ldexp(1.0, bits - 1) - 1 : std::ldexp(1.0, bits) - 1;
        double lo = INFINITY, hi = -INFINITY;
        for (const SliceFacts& f : kept)
            for (double v : {double(f.image->GetMinValue()), double(f.image->GetMaxValue())})
                lo = std::min(lo, v * f.slope + f.intercept), hi = std::max(hi, v * f.slope + f.intercept);
        double slope = ref.slope, intercept = ref.intercept;
        if (!sameScale)
        {
            stack.rescaled = true;
            slope = 0;
            for (const SliceFacts& f : kept)
                if (f.slope > 0 && (slope == 0 || f.slope < slope))
                    slope = f.slope, intercept = f.intercept;
            if (slope == 0 || (lo - intercept) / slope < low || (hi - intercept) / slope > high)
            {
                slope = std::max(slope, (hi - lo) / (high - low));
                intercept = lo - low * slope;
            }
            if (!(slope > 0))
                slope = 1;
            // The values as the planes will state them.
            char text[32];
            std::snprintf(text, sizeof(text), "%.8g", slope);
            slope = std::atof(text);
            std::snprintf(text, sizeof(text), "%.8g", intercept);
            intercept = std::atof(text);
        }
        if (!(slope != 0))
            slope = 1;
        stack.slope = slope, stack.intercept = intercept;
        // The grid: the reference's rows and columns, and slices along the normal from the first
        // to the last as far apart as the pixels, so that the planes need no second stretch
        // (which would blend the edge of a slice with what lies beyond it); one typical step
        // apart where that would hold too many pixels.
        const double fine = std::min(grid.columnStep, grid.rowStep);
        unsigned count = static_cast<unsigned>(std::lround(depth / fine)) + 1;
        constexpr double kMostBytes = 512.0 * 1024 * 1024;
        if (!(fine > 0) || double(count) * width * height * 2 > kMostBytes || count > MCImage::MAX_DIMENSION)
            count = static_cast<unsigned>(std::lround(depth / typical)) + 1;
        count = std::clamp(count, 2u, static_cast<unsigned>(MCImage::MAX_DIMENSION));
        const double step = depth / double(count - 1);
        const Vec origin = ref.position + kept.front().depth * normal;
        std::vector<SliceMap> maps;
        for (const SliceFacts& f : kept)
            maps.push_back(MapOnto(f, grid, origin, normal, step));
        const int padding = static_cast<int>(std::clamp(std::floor((lo - intercept) / slope), low, high));
        stack.owned.resize(count);
        std::vector<int> lows(count, INT32_MAX), highs(count, INT32_MIN);
        const bool made = Dispatch::Apply(
            count,
            [&](size_t m)
            {
                MCImage* out = NewReformattedImage(grid.image, width, height, 0);
                if (out == nullptr)
                    return;
                stack.owned[m].reset(out);
                const double at = kept.front().depth + double(m) * step;
                size_t k = 0;
                while (k + 2 < kept.size() && kept[k + 1].depth <= at)
                    ++k;
                const double span = kept[k + 1].depth - kept[k].depth;
                double w = span > 0 ? (at - kept[k].depth) / span : 0;
                w = std::clamp(w, 0.0, 1.0);
                const bool lower = w<1 - 1e-9, upper = w> 1e-9;
                unsigned char* bits = out->GetImageBits();
                const size_t line = out->GetLineWidth();
                int mn = INT32_MAX, mx = INT32_MIN;
                for (unsigned j = 0; j < height; ++j)
                    for (unsigned i = 0; i < width; ++i)
                    {
                        double value = 0, a = 0, b = 0;
                        bool inside = true;
                        if (lower)
                        {
                            const SliceMap& p = maps[k];
                            inside = SampleAt(kept[k], p.u0 + m * p.um + i * p.ui + j * p.uj,
                                              p.v0 + m * p.vm + i * p.vi + j * p.vj, a);
                        }
                        if (inside && upper)
                        {
                            const SliceMap& p = maps[k + 1];
                            inside = SampleAt(kept[k + 1], p.u0 + m * p.um + i * p.ui + j * p.uj,
                                              p.v0 + m * p.vm + i * p.vi + j * p.vj, b);
                        }
                        value = (lower ? a * (1 - w) : 0) + (upper ? b * w : 0);
                        const int v =
                            inside ? static_cast<int>(std::clamp(std::round((value - intercept) / slope), low, high))
                                   : padding;
                        mn = std::min(mn, v), mx = std::max(mx, v);
                        if (bSigned)
                        {
                            const auto s = static_cast<int16_t>(v);
                            std::memcpy(bits + j * line + 2 * i, &s, 2);
                        }
                        else
                        {
                            const auto s = static_cast<uint16_t>(v);
                            std::memcpy(bits + j * line + 2 * i, &s, 2);
                        }
                    }
                out->SetScannedRange(mn, mx);
                lows[m] = mn, highs[m] = mx;
            });
        for (const auto& image : stack.owned)
            if (!made || image == nullptr)
            {
                m_strReformatNotice = notice + "The resampled slices could not be made.";
                return false;
            }
        stack.minimum = *std::min_element(lows.begin(), lows.end());
        stack.maximum = *std::max_element(highs.begin(), highs.end());
        for (const auto& image : stack.owned)
            stack.images.push_back(image.get());
        const Vec last = origin + depth * normal;
        stack.first[0] = origin.x, stack.first[1] = origin.y, stack.first[2] = origin.z;
        stack.last[0] = last.x, stack.last[1] = last.y, stack.last[2] = last.z;
        stack.thickness = step;
        stack.bThickness = true;
        // The window moves to the common scale with the values.
        double s = 1, b = 0;
        if (shownFrame != nullptr && shown->file->HasRescale(static_cast<unsigned long>(shownFrame->GetFrameNumber())))
            s = shown->slope, b = shown->intercept;
        center = (center * s + b - intercept) / slope;
        windowWidth = windowWidth * std::fabs(s) / slope;
        notice += "The slices were resampled to one regular grid (gaps, tilt, or unlike spacing, size or scale). ";
    }
    stack.center = static_cast<int>(std::lround(center));
    stack.width = static_cast<unsigned>(std::max(1L, std::lround(windowWidth)));
    // The planes run from the head, the front or the right as those of a stack in order.
    const Vec first{stack.first[0], stack.first[1], stack.first[2]}, last{stack.last[0], stack.last[1], stack.last[2]};
    stack.inverted = stack.orientation == 0   ? last.z > first.z
                     : stack.orientation == 1 ? first.y > last.y
                     : stack.orientation == 2 ? last.x > first.x
                                              : false;
    notice.Trim();
    m_strReformatNotice = notice;
    return true;
}

// --- derived series ------------------------------------------------------------------------------------------

bool CDicomSeries::CheckReformatSource()
{
    const unsigned long count = GetFrameCount();
    DecodeAllFrames();
    for (unsigned long n = 0; n < count; ++n)
    {
        CDicomFrame* frame = GetFrame(n);
        MCImage* image = frame != nullptr && frame->HasImage() ? frame->GetImage() : nullptr;
        if (image == nullptr || image->GetImage() == nullptr)
        {
            m_strReformatNotice = "A slice of the series has no pixels.";
            return false;
        }
    }
    return true;
}

bool CDicomSeries::IsReformattableModality()
{
    return IsCTModality() || IsMRModality() || IsPTModality() || IsEnhancedUSModality() || IsMGModality() ||
           IsOTModality();
}

void CDicomSeries::CreateCoronalAndSagittalSeries(bool force)
{
    BuildCoronalAndSagittalSeries(force, false);
}

void CDicomSeries::PrepareCoronalAndSagittalSeries(bool force)
{
    BuildCoronalAndSagittalSeries(force, true);
}

void CDicomSeries::BuildCoronalAndSagittalSeries(bool force, bool waiting)
{
    if (!IsReformattableModality() || GetFrameCount() < 5)
        return;
    CDicomFile* first = GetDicomFile(0);
    if (first == nullptr)
        return;
    const CStringA studyUID = first->GetStudyInstanceUID();
    if (!force && !m_vpXZSeries.empty() && !m_vpYZSeries.empty())
        return;
    if (!CheckReformatSource())
        return;
    // The previous planes go on the pool, a series a task: freeing their data sets and images
    // costs about as much as a direction's headers.
    DeleteDerivedSeries();
    m_strReformatNotice.Empty();
    CDicomFrame* active = GetFrame();
    MCImage* image = active != nullptr ? active->GetImage() : nullptr;
    if (image == nullptr || studyUID.IsEmpty())
        return;
    for (unsigned long v = 0; v < m_vVolumes.size(); ++v)
    {
        const auto stack = std::make_shared<ReformatStack>();
        if (!PrepareReformatStack(v, *stack))
        {
            AddMPRSeries(nullptr, 3, true);
            AddMPRSeries(nullptr, 3, false);
            continue;
        }
        // Slices held one image for the whole file are dropped as the series steps: planes made
        // later are made of the stack's own copy of them (without one, all are made now).
        const bool later = waiting && (!m_bCreateSingleImage || OwnSlices(*stack));
        for (const bool xz : {true, false})
        {
            CDicomSeries* series = BuildMPRSeries(
                stack, studyUID, xz ? stack->images[0]->GetHeight() : stack->images[0]->GetWidth(), xz, later);
            // The plane each series shows first is made at once.
            if (series != nullptr && v == m_nCurrentVolume && series->GetFrame() != nullptr)
                series->GetFrame()->GetImage();
            AddMPRSeries(series, stack->orientation, xz);
        }
    }
}

void CDicomSeries::CreateMPRVolume(unsigned long volume, const char* studyUID, unsigned long planes, bool xz)
{
    const auto stack = std::make_shared<ReformatStack>();
    CDicomSeries* series = PrepareReformatStack(volume, *stack) ? BuildMPRSeries(stack, studyUID, planes, xz) : nullptr;
    AddMPRSeries(series, stack->orientation, xz);
}

void CDicomSeries::CreateFromWaitingPlanes(std::vector<CDicomFile*>& files,
                                           const std::shared_ptr<CWaitingPlanes>& planes)
{
    m_strLastMessage = "";
    CloseAllFiles();
    m_pDicomDir = nullptr;
    m_pDicomDirSeries = nullptr;
    m_bDicomFile = m_bDicomSeries = true;
    m_vpFiles = files;
    files.clear();
    m_vpHeaders.assign(m_vpFiles.size(), nullptr);
    const bool copied = Dispatch::Apply(m_vpFiles.size(),
                                        [this](size_t i)
                                        {
                                            m_vpFiles[i]->SetFreeImages(false);
                                            m_vpHeaders[i] = CDicomHeader::DeferredCopyWithoutPixelData(m_vpFiles[i]);
                                        });
    if (!copied)
    {
        CloseAllFiles();
        return;
    }
    // File i holds plane i; its frame takes the plane before anything of the build asks for it.
    BuildAllFrames();
    for (CDicomFrame* frame : m_vpFrames)
        if (frame->GetDicomFileNumber() >= 0 && frame->GetDicomFile() != nullptr &&
            frame->GetDicomFile()->IsImageNull(0))
            frame->DeferImage(planes, static_cast<size_t>(frame->GetDicomFileNumber()));
    m_pWaitingPlanes = planes;
    FinishBuild(true, true, false);
}

void CDicomSeries::TakeAllWaitingPlanes()
{
    while (m_pWaitingPlanes != nullptr && m_pWaitingPlanes->MakeRound(0, true, 0))
        TakeMadePlanes();
    TakeMadePlanes();
}

bool CDicomSeries::TakeMadePlanes()
{
    if (m_pWaitingPlanes == nullptr)
        return false;
    bool waiting = false;
    for (CDicomFrame* frame : m_vpFrames)
    {
        if (frame->HasDeferredImage() && m_pWaitingPlanes->IsMade(frame->GetDeferredIndex()))
            frame->GetImage();
        waiting = waiting || frame->HasDeferredImage();
    }
    // Every frame holds its plane: what the planes were made of can go.
    if (!waiting)
    {
        m_nPlanesMade = m_pWaitingPlanes->Made();
        m_nLargestRound = m_pWaitingPlanes->LargestRound();
        m_pWaitingPlanes.reset();
    }
    return waiting;
}

unsigned long CDicomSeries::MakeWaitingPlanes(bool whole)
{
    std::vector<CDicomSeries*> order{GetXZSeries(), GetYZSeries()};
    order.insert(order.end(), m_vpXZSeries.begin(), m_vpXZSeries.end());
    order.insert(order.end(), m_vpYZSeries.begin(), m_vpYZSeries.end());
    bool made = false;
    unsigned long waiting = 0;
    for (size_t k = 0; k < order.size(); ++k)
    {
        CDicomSeries* derived = order[k];
        // The current volume's series come twice in the order: counted once.
        if (derived == nullptr || derived->m_pWaitingPlanes == nullptr ||
            std::find(order.begin(), order.begin() + static_cast<ptrdiff_t>(k), derived) !=
                order.begin() + static_cast<ptrdiff_t>(k))
            continue;
        if (!made)
        {
            CDicomFrame* active = derived->GetFrame();
            const int near = active != nullptr ? active->GetDicomFileNumber() : 0;
            made =
                derived->m_pWaitingPlanes->MakeRound(static_cast<size_t>(std::max(near, 0)), whole, kBusyRoundPlanes);
            derived->TakeMadePlanes();
        }
        waiting += derived->GetWaitingPlaneCount();
    }
    return waiting;
}

void CDicomSeries::FinishWaitingPlanes()
{
    // Every round makes at least one plane or gives up on one: the count falls to zero.
    for (unsigned long before = ULONG_MAX, now = MakeWaitingPlanes(true); now > 0 && now < before;
         before = now, now = MakeWaitingPlanes(true))
    {
    }
}

unsigned long CDicomSeries::GetAllWaitingPlaneCount()
{
    unsigned long waiting = 0;
    for (const std::vector<CDicomSeries*>* planes : {&m_vpXZSeries, &m_vpYZSeries})
        for (CDicomSeries* derived : *planes)
            waiting += derived != nullptr ? derived->GetWaitingPlaneCount() : 0;
    return waiting;
}

unsigned long CDicomSeries::GetLargestRound()
{
    return m_pWaitingPlanes != nullptr ? m_pWaitingPlanes->LargestRound() : m_nLargestRound;
}

unsigned long CDicomSeries::GetPlanesMade()
{
    if (m_pWaitingPlanes != nullptr)
        return m_pWaitingPlanes->Made();
    return m_nPlanesMade;
}

unsigned long CDicomSeries::GetWaitingPlaneCount()
{
    if (m_pWaitingPlanes == nullptr)
        return 0;
    unsigned long waiting = 0;
    for (CDicomFrame* frame : m_vpFrames)
        waiting += frame->HasDeferredImage() ? 1 : 0;
    return waiting;
}

void CDicomSeries::AddMPRSeries(CDicomSeries* series, int orientation, bool xz)
{
    if (series != nullptr)
        m_nReformatOrientation = orientation;
    if (xz)
    {
        m_vpXZSeries.push_back(series);
        if (series != nullptr && orientation == 2)
            m_bXZRotated = true;
    }
    else
    {
        m_vpYZSeries.push_back(series);
        if (series != nullptr && orientation == 0 && !IsEnhancedUSModality())
            m_bYZRotated = true;
    }
}

CDicomSeries* CDicomSeries::BuildMPRSeries(const std::shared_ptr<ReformatStack>& shared, const char* studyUID,
                                           unsigned long planes, bool xz, bool waiting)
{
    const ReformatStack& stack = *shared;
    const int o = stack.orientation;
    if (o < 0 || o > 2 || planes == 0 || studyUID == nullptr || stack.images.empty() || stack.source == nullptr)
        return nullptr;
    char seriesUID[80];
    GenerateDICOMUniqueIdentifier(seriesUID, CDicom::m_strSeriesUIDRoot);
    CDicomFile* source = stack.source;
    const double* cosines = stack.cosines;
    const std::vector<MCImage*>& images = stack.images;
    const int minimum = stack.minimum, maximum = stack.maximum;
    const size_t n = images.size();
    const double columnStep = stack.columnStep, rowStep = stack.rowStep;
    // The slice axis is stretched to the spacing of the in-plane axis it is shown beside.
    double t = stack.thickness;
    const bool bThickness = stack.bThickness;
    const double ratio = bThickness ? t / (xz ? columnStep : rowStep) : 1.0;
    const Vec p0{stack.first[0], stack.first[1], stack.first[2]}, p1{stack.last[0], stack.last[1], stack.last[2]};
    const Vec rowDir{cosines[0], cosines[1], cosines[2]}, columnDir{cosines[3], cosines[4], cosines[5]};
    Vec span = p1 - p0;
    if (Length(span) < 1e-9 && n > 1)
    {
        // Without positions the slices are taken one thickness apart along the normal.
        if (!bThickness)
            t = columnStep;
        span = (t * double(n - 1)) * Cross(rowDir, columnDir);
    }
    const bool inverted = stack.inverted;
    const bool enhancedUS = IsEnhancedUSModality();
    static const char* const names[3][2] = {{"CORONAL", "SAGITTAL"}, {"AXIAL", "SAGITTAL"}, {"AXIAL", "CORONAL"}};
    const char* name = names[o][xz ? 0 : 1];
    // Quarter turn (1 clockwise, 0 counter-clockwise, -1 none) and mirror of each plane.
    int rotate = -1;
    bool flip = true;
    if (xz)
    {
        rotate = o == 2 ? 1 : -1;
        flip = o == 2;
    }
    else if (o == 0 && !enhancedUS)
    {
        rotate = 0;
        flip = false;
    }

    const size_t planeCount = xz ? images[0]->GetHeight() : images[0]->GetWidth();
    if (planes > planeCount)
        planes = static_cast<unsigned long>(planeCount);
    std::vector<CDicomFile*> files(planes, nullptr);
    // The source's elements that every plane keeps, taken once: each plane copies them.
    const std::unique_ptr<CDicomFile> planeBase(DerivePlaneFile(source));
    if (stack.rescaled)
    {
        // The slices' values were brought to one scale, which the planes state.
        char text[32];
        std::snprintf(text, sizeof(text), "%.8g", stack.intercept);
        SetText(planeBase.get(), 0x0028, 0x1052, text);
        std::snprintf(text, sizeof(text), "%.8g", stack.slope);
        SetText(planeBase.get(), 0x0028, 0x1053, text);
        planeBase->RemoveTag(0x0028, 0x0106);
        planeBase->RemoveTag(0x0028, 0x0107);
    }
    TakeSingleFrameClass(planeBase.get(), source, stack.rescaled);
    // Where plane i lies; width and height are the plane's before its turn.
    auto place = [&](size_t i, unsigned width, unsigned height)
    {
        PlaneGeometry g;
        g.width = width;
        g.height = height;
        const unsigned along = xz ? g.height : g.width;
        const Vec step = along > 1 ? (1.0 / double(along - 1)) * span : span;
        if (xz)
        {
            g.origin = (inverted ? p1 : p0) + (double(i) * rowStep) * columnDir;
            g.column = columnStep * rowDir;
            g.row = inverted ? -1.0 * step : step;
        }
        else
        {
            g.origin = (inverted ? p0 : p1) + (double(i) * columnStep) * rowDir;
            g.column = inverted ? step : -1.0 * step;
            g.row = rowStep * columnDir;
        }
        if (rotate == 1)
            g.RotateClockwise();
        else if (rotate == 0)
            g.RotateCounterClockwise();
        if (flip)
            g.FlipHorizontally();
        return g;
    };
    auto positionText = [](const PlaneGeometry& g, char(&position)[128])
    {
        std::snprintf(position, sizeof(position), "%.5f\\%.5f\\%.5f", Clean(g.origin.x), Clean(g.origin.y),
                      Clean(g.origin.z));
    };
    // Plane i's data set as the base's copy with every plane element written to it: those all
    // planes of the direction share (their image type, orientation, frames, study and series,
    // size, spacing and thickness) and plane i's own (its position, number and instance UID).
    auto build = [&](size_t i, unsigned width, unsigned height, unsigned finalWidth, unsigned finalHeight)
    {
        const PlaneGeometry g = place(i, width, height);
        CDicomFile* file = new CDicomFile(planeBase.get(), false);
        file->CreatePathStrings("");
        file->ChangeImageSize(0, static_cast<uint16_t>(finalWidth), static_cast<uint16_t>(finalHeight), false);
        const double across = Length(g.column), down = Length(g.row);
        const Vec u = across > 0 ? (1.0 / across) * g.column : g.column;
        const Vec w = down > 0 ? (1.0 / down) * g.row : g.row;
        char position[128], orientation[160], spacing[64], between[32];
        positionText(g, position);
        std::snprintf(orientation, sizeof(orientation), "%.5f\\%.5f\\%.5f\\%.5f\\%.5f\\%.5f", Clean(u.x), Clean(u.y),
                      Clean(u.z), Clean(w.x), Clean(w.y), Clean(w.z));
        WritePlaneElements(file, static_cast<int>(i), studyUID, seriesUID, name, position, orientation);
        // The spacing of the plane itself: rows apart, then columns apart.
        std::snprintf(spacing, sizeof(spacing), "%.5f\\%.5f", down, across);
        SetText(file, 0x0028, 0x0030, spacing);
        // A plane is one row or column of voxels thick, and its neighbours lie that far apart.
        std::snprintf(between, sizeof(between), "%.5f", xz ? rowStep : columnStep);
        SetText(file, 0x0018, 0x0050, between);
        SetText(file, 0x0018, 0x0088, between);
        // The plane's image is held as its spacing describes it: nothing was stretched.
        file->RemoveTag(0x0028, 0x0034);
        return file;
    };
    // The data set every plane of one size starts from: plane 0's, made once, so that a plane
    // needs only its copy and its own elements.
    struct Template
    {
        std::unique_ptr<CDicomFile> file;
        unsigned width = 0, height = 0, finalWidth = 0, finalHeight = 0;
    } common;
    auto prepare = [&](unsigned width, unsigned height, unsigned finalWidth, unsigned finalHeight)
    {
        common.file.reset(build(0, width, height, finalWidth, finalHeight));
        common.width = width, common.height = height;
        common.finalWidth = finalWidth, common.finalHeight = finalHeight;
    };
    // Plane i's file from its final image. A plane that waits has its data set now and its
    // image when it is made.
    auto describe = [&](size_t i, MCImage* image, unsigned width, unsigned height, bool waits)
    {
        if (image == nullptr && !waits)
        {
            files[i] = new CDicomFile();
            return;
        }
        const unsigned finalWidth = image != nullptr ? image->GetWidth() : rotate >= 0 ? height : width;
        const unsigned finalHeight = image != nullptr ? image->GetHeight() : rotate >= 0 ? width : height;
        CDicomFile* file = nullptr;
        if (common.file != nullptr && common.width == width && common.height == height &&
            common.finalWidth == finalWidth && common.finalHeight == finalHeight)
        {
            file = new CDicomFile(common.file.get(), false);
            char position[128], text[16];
            positionText(place(i, width, height), position);
            SetText(file, 0x0020, 0x0032, position);
            std::snprintf(text, sizeof(text), "%d", static_cast<int>(i));
            SetText(file, 0x0020, 0x0013, text);
            char uid[80];
            GenerateDICOMUniqueIdentifier(uid, CDicom::m_strSOPInstanceUIDRoot);
            SetText(file, 0x0002, 0x0003, uid);
            SetText(file, 0x0008, 0x0018, uid);
        }
        else
            file = build(i, width, height, finalWidth, finalHeight);
        std::vector<MCImage*> images{image};
        file->SetImages(images);
        file->m_dNRPixelRatio = 0.0;
        file->m_dAspectRatio = 0.0;
        files[i] = file;
    };
    // The same from a gathered plane, stretched, turned and mirrored step by step.
    auto finish = [&](size_t i, MCImage* image)
    {
        if (image != nullptr)
        {
            FinishReformattedImage(image, static_cast<unsigned long>(n), ratio, maximum, minimum, xz);
            if (image->GetImage() == nullptr)
                delete image, image = nullptr;
        }
        const unsigned width = image != nullptr ? image->GetWidth() : 0;
        const unsigned height = image != nullptr ? image->GetHeight() : 0;
        describe(i, Transformed(image, rotate, flip), width, height, false);
    };
    // Planes go to the workers in blocks; a block is gathered in one pass over the slices.
    // YZ planes read a few neighbouring columns of every slice row: a block as wide as a cache
    // line pair uses all of what the memory brings in, where a narrower one would throw half away.
    constexpr size_t kBlock = 64;
    const size_t block = xz ? 16 : kBlock;
    const size_t blocks = (planes + block - 1) / block;
    // YZ planes take the slices in the opposite order of XZ planes.
    const bool reverse = xz ? inverted : !inverted;
    PlaneMaker maker = MakePlaneMaker(images, xz, reverse, ratio, maximum, minimum, rotate, flip, &stack.window,
                                      stack.center, stack.width);
    const bool onePass = maker.Prepare();
    if (onePass)
    {
        if (shared->planes == nullptr)
            shared->planes = PlaneArena(stack);
        maker.arena = shared->planes.get();
        const unsigned width = maker.PlaneWidth(), height = maker.PlaneHeight();
        prepare(width, height, rotate >= 0 ? height : width, rotate >= 0 ? width : height);
    }
    // A gathered plane is stretched along the slice axis to size (as StretchReformattedImage
    // does, which leaves it be or crops it where a side is shorter than two).
    const unsigned stretched = StretchedSize(static_cast<unsigned long>(n), ratio);
    const unsigned across = static_cast<unsigned>(xz ? images[0]->GetWidth() : images[0]->GetHeight());
    const bool sized = onePass || stretched == n || (stretched >= 2 && n >= 2 && across >= 2);
    if (waiting && sized)
    {
        // The same planes as below, made when they are needed. A gathered plane takes the
        // window of the frame active now, as the planes made at once do.
        CDicomFrame* active = GetFrame();
        const bool windowed = active != nullptr;
        const int center = windowed ? active->GetCurrentCenter() : 0;
        const unsigned windowWidth = windowed ? static_cast<unsigned>(active->GetCurrentWidth()) : 0;
        const std::vector<MCImage*> slices = images;
        PlaneRun run;
        if (onePass)
            run = [maker](size_t first, size_t count, MCImage** made) { return maker.Make(first, count, made); };
        else
            run = [=](size_t first, size_t count, MCImage** made)
            {
                if (!GatherPlanes(slices, xz, first, count, reverse, made))
                    return false;
                for (size_t p = 0; p < count; ++p)
                {
                    MCImage* image = made[p];
                    if (windowed)
                        image->SetWindow(center, windowWidth);
                    image->SetMinValue(minimum);
                    image->SetMaxValue(maximum);
                    if (xz)
                        StretchReformattedImage(image, image->GetWidth(), stretched);
                    else
                        StretchReformattedImage(image, stretched, image->GetHeight());
                    if (image->GetImage() == nullptr)
                        delete image, image = nullptr;
                    made[p] = Transformed(image, rotate, flip);
                }
                return true;
            };
        // Every plane's size before its turn: across the slices, and along them as stretched.
        const unsigned planeWidth = onePass ? maker.PlaneWidth() : xz ? across : stretched;
        const unsigned planeHeight = onePass ? maker.PlaneHeight() : xz ? stretched : across;
        // Every data set now, no image: the frames ask the run for theirs.
        const bool described =
            Dispatch::Apply(planes, [&](size_t i) { describe(i, nullptr, planeWidth, planeHeight, true); });
        if (!described)
        {
            for (CDicomFile* file : files)
                delete file;
            return nullptr;
        }
        // A round: a block per worker for XZ planes, whose blocks make each on one core; one
        // block of YZ planes, which already spreads over the cores. Between events a round
        // makes a few planes: a run on each core, or one run of YZ planes that spreads.
        const size_t workers = std::max<size_t>(2, Dispatch::WorkerCount());
        const size_t roundBlocks = xz || !onePass ? workers : 1;
        const size_t busyRun = !xz && onePass ? kBusyRoundPlanes : (kBusyRoundPlanes + workers - 1) / workers;
        auto waitingPlanes =
            std::make_shared<WaitingPlanes>(shared, std::move(run), planes, block, roundBlocks, busyRun);
        CDicomSeries* series = new CDicomSeries();
        series->CreateFromWaitingPlanes(files, waitingPlanes);
        series->m_pParentSeries = this;
        series->SetActiveFrame(static_cast<unsigned long>(planes / 2));
        series->FillVolumeInfo();
        return series;
    }
    const bool built =
        Dispatch::Apply(blocks,
                        [&](size_t b)
                        {
                            const size_t first = b * block;
                            const size_t count = std::min(block, planes - first);
                            MCImage* made[kBlock] = {};
                            if (onePass)
                            {
                                maker.Make(first, count, made);
                                for (size_t p = 0; p < count; ++p)
                                    describe(first + p, made[p], maker.PlaneWidth(), maker.PlaneHeight(), false);
                                return;
                            }
                            GatherPlanes(images, xz, first, count, reverse, made);
                            for (size_t p = 0; p < count; ++p)
                                finish(first + p, made[p]);
                        });
    if (!built)
    {
        for (CDicomFile* file : files)
            delete file;
        return nullptr;
    }
    CDicomSeries* series = new CDicomSeries(files);
    series->m_pParentSeries = this;
    series->m_nPlanesMade = static_cast<unsigned long>(planes);
    series->SetActiveFrame(static_cast<unsigned long>(planes / 2));
    series->FillVolumeInfo();
    return series;
}

void CDicomSeries::CreateMPRFile(MCImage* image, CDicomFile* file, int plane, const char* studyUID,
                                 const char* seriesUID, const char* planeName, const char* position,
                                 const char* orientation)
{
    if (image == nullptr || file == nullptr)
        return;
    WritePlaneElements(file, plane, studyUID, seriesUID, planeName, position, orientation);
    std::vector<MCImage*> images{image};
    file->SetImages(images);
}

CDicomSeries* CDicomSeries::GetXZSeries()
{
    return m_nCurrentVolume < m_vpXZSeries.size() ? m_vpXZSeries[m_nCurrentVolume] : nullptr;
}

CDicomSeries* CDicomSeries::GetYZSeries()
{
    return m_nCurrentVolume < m_vpYZSeries.size() ? m_vpYZSeries[m_nCurrentVolume] : nullptr;
}
