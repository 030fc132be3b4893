// User convolution masks: combined over one neighbourhood, or applied in sequence.

#include "imageproc/CImageProc.h"
#include "imageproc/CImageProcImpl.h"

#include <cmath>
#include <cstdlib>

using namespace imageproc;

namespace
{

// Reduction of the per-mask values by combination type.
double Combine(int mode, std::vector<int>& v)
{
    int n = static_cast<int>(v.size());
    switch (mode)
    {
        case 1: return MCImage::ArithmeticMean(v.data(), n);
        case 2: return MCImage::GeometricMean(v.data(), n);
        case 3: return MCImage::HarmonicMean(v.data(), n);
        case 4: return MCImage::Minimum(v.data(), n);
        case 5: return MCImage::Median(v.data(), n);
        case 6: return MCImage::Maximum(v.data(), n);
        case 7: return MCImage::VectorLength(v.data(), n);
        // Mode 0 runs as a sequence and does not come here. An unknown mode gives 0, which the
        // caller then clamps to the image's range.
        default: return 0;
    }
}

// The window of a mask runs from lo to hi pixels around the one computed: -r..r for the odd
// sizes (radius 1 to 3 round the centre cell 3), 0..1 for the 2 x 2 size (radius 0: the cells
// 2 and 3 of each row and column, the pixel itself at cell 2).
struct MaskSetup
{
    // Borrowed from the caller, so it must outlive the setup. lo, hi and centre follow from the
    // mask size; sums holds each mask's weight total over the full window, and T is the threshold
    // in grey values, 0 when off.
    const tagMASKLIST* list = nullptr;
    int lo = 0, hi = 0, centre = 0;
    std::vector<double> sums;
    i64 T = 0;
};

// Offsets run from lo to hi. Radius 1 reads cells 2 to 4 around centre 3; the 2 x 2 size reads
// cells 2 and 3.
inline int Weight(const MaskSetup& ms, int m, int dx, int dy)
{
    return ms.list->Mask[m][ms.centre + dx][ms.centre + dy];
}

// Value of mask m at (x, y), read from plane I, before clamping.
template <class T> i64 MaskValue(const MaskSetup& ms, int m, const Plane<T>& I, const Scope& sc, int x, int y)
{
    // Neighbours outside the rectangle are left out, not replaced.
    int x0 = std::max(sc.left, x + ms.lo), x1 = std::min(sc.right, x + ms.hi);
    int y0 = std::max(sc.top, y + ms.lo), y1 = std::min(sc.bottom, y + ms.hi);
    double S = 0, U = 0;
    for (int yy = y0; yy <= y1; ++yy)
        for (int xx = x0; xx <= x1; ++xx)
        {
            int w = Weight(ms, m, xx - x, yy - y);
            // The product is formed in 64 bits because an int weight times a 32-bit sample can
            // overflow int.
            S += double(i64(w) * I.Get(xx, yy));
            U += w;
        }
    // The divisor shrinks with the share of weight that fell inside the rectangle. Nine weights of
    // 1 with divider 9 give D = 4 in a corner, so the result is still a mean. A mask whose weights
    // total zero has no such share and uses its bare sum.
    double D = ms.sums[m] != 0 ? U * (ms.list->nDivider[m] / ms.sums[m]) : 0;
    i64 v = D > 0 ? TruncI32(std::round(S / D)) : TruncI32(S);
    // The offset is added in 64 bits and the result kept within int, because the combined mode
    // stores it in an int vector.
    return ClampI(v + ms.list->nOffset[m], std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
}

// s is the value before filtering and v the filtered one. The difference is signed: with T = 26
// and s = 100, v = 130 is stored by rule 1 but not by rule 2, and v = 60 by rule 2 but not by rule
// 1. A threshold that rounds to 0 stores v whatever the rule.
inline i64 StoreRule(const MaskSetup& ms, i64 s, i64 v)
{
    if (ms.T == 0)
        return v;
    i64 d = v - s;
    switch (ms.list->nUseThreshold)
    {
        case 1: return d > ms.T ? v : s;
        case 2: return d < ms.T ? v : s;
        default: return s;
    }
}

} // namespace

MCImage* CImageProc::CustomMask(tagMASKLIST const& list)
{
    return CustomMaskRun(list, list.nApplyMode == 0);
}

MCImage* CImageProc::CustomMaskBatchMode(tagMASKLIST const& list)
{
    return CustomMaskRun(list, list.nApplyMode == 0);
}

// Combined mode gives each mask the same source neighbourhood and reduces the results to one
// value; sequence mode feeds each mask the output of the one before.
MCImage* CImageProc::CustomMaskRun(tagMASKLIST const& list, bool bSequence)
{
    if (!m_pImage)
        return nullptr;
    // A radius beyond the 7 x 7 cells, or arrays that are not there, would be read outside.
    if (list.nMaskSize < 0 || list.nMaskSize > 3 || list.nMaskNum < 0)
        return nullptr;
    if (list.nMaskNum > 0 && (!list.Mask || !list.nDivider || !list.nOffset))
        return nullptr;
    // There is nothing to combine without masks, whereas an empty sequence simply yields the copy.
    if (!bSequence && list.nMaskNum == 0)
        return nullptr;

    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None || sc.Empty() || list.nMaskNum == 0)
        return out;

    MaskSetup ms;
    ms.list = &list;
    ms.lo = list.nMaskSize == 0 ? 0 : -list.nMaskSize;
    ms.hi = list.nMaskSize == 0 ? 1 : list.nMaskSize;
    ms.centre = list.nMaskSize == 0 ? 2 : 3;
    ms.sums.assign(list.nMaskNum, 0.0);
    // Totals cover the whole window, unclipped, so MaskValue can tell how much of a mask lies
    // inside the rectangle.
    for (int m = 0; m < list.nMaskNum; ++m)
        for (int dx = ms.lo; dx <= ms.hi; ++dx)
            for (int dy = ms.lo; dy <= ms.hi; ++dy)
                ms.sums[m] += Weight(ms, m, dx, dy);
    // Ten percent of a range of 255 is 25.5, which rounds to 26.
    if (list.nUseThreshold != 0)
        ms.T = static_cast<i64>(list.nThreshold / 100.0 * double(sc.mx - sc.mn) + 0.5);

    if (!bSequence)
    {
        WithSampleType(m_pImage,
                       [&]<class T>(Layout l)
                       {
                           std::vector<int> values(list.nMaskNum);
                           for (int c = 0; c < l.channels; ++c)
                           {
                               Plane<T> s = MakePlane<T>(m_pImage, c, l.step), d = MakePlane<T>(out, c, l.step);
                               for (int y = sc.top; y <= sc.bottom; ++y)
                                   for (int x = sc.left; x <= sc.right; ++x)
                                   {
                                       if (!sc.In(x, y))
                                           continue;
                                       // Mask values go in unclamped; the range is applied once,
                                       // after the combination, whose fraction is cut off.
                                       for (int m = 0; m < list.nMaskNum; ++m)
                                           values[m] = static_cast<int>(MaskValue(ms, m, s, sc, x, y));
                                       i64 v = ClampI(TruncI32(Combine(list.nApplyMode, values)), sc.mn, sc.mx);
                                       d.Set(x, y, StoreRule(ms, s.Get(x, y), v));
                                   }
                           }
                       });
        return out;
    }

    std::size_t area = PixelAreaSize(m_pImage);
    std::uint8_t* scratch = static_cast<std::uint8_t*>(std::malloc(area ? area : 1));
    if (!scratch)
        return out;
    // scratch holds the input of the current mask, at first the source itself.
    std::memcpy(scratch, Bits(m_pImage), area);
    WithSampleType(m_pImage,
                   [&]<class T>(Layout l)
                   {
                       for (int m = 0; m < list.nMaskNum; ++m)
                       {
                           for (int c = 0; c < l.channels; ++c)
                           {
                               Plane<T> prev = MakePlane<T>(m_pImage, c, l.step), d = MakePlane<T>(out, c, l.step);
                               prev.base = scratch + c;
                               for (int y = sc.top; y <= sc.bottom; ++y)
                                   for (int x = sc.left; x <= sc.right; ++x)
                                   {
                                       if (!sc.In(x, y))
                                           continue;
                                       // Clamping happens after each mask, so the next one works
                                       // on values within the range. The threshold compares with
                                       // the previous result, not with the original source.
                                       i64 v = ClampI(MaskValue(ms, m, prev, sc, x, y), sc.mn, sc.mx);
                                       d.Set(x, y, StoreRule(ms, prev.Get(x, y), v));
                                   }
                           }
                           // Copied once all channels are done, so the next mask reads a complete
                           // result and no partly filtered pixels.
                           std::memcpy(scratch, Bits(out), area);
                       }
                   });
    std::free(scratch);
    return out;
}
