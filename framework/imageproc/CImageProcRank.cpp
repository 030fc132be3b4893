// Averaging filters on running window sums and rank filters on sliding histograms.

#include "imageproc/CImageProc.h"
#include "imageproc/CImageProcImpl.h"

#include <cstdlib>
#include <new>

using namespace imageproc;

namespace
{

// Filters an image over a square window that is clipped to the processing scope. The public
// filters of CImageProc go through WindowFilter, which makes the result image and runs either the
// summing pass or the histogram pass for the image's sample type. Both passes read only the source
// and write only the destination, so filtered pixels never feed into later windows. They slide the
// window along a row by adding the entering columns and removing the leaving ones. MedianProc runs
// the histogram pass on a band of rows between two images given by its caller, and ThreadProc
// starts a function from a record.
enum AverageKind
{
    AvgBlur,
    AvgLocal,
    AvgSharpen,
    AvgUnsharp
};
enum RankKind
{
    RankMin,
    RankMedian,
    RankMax,
    RankDust
};

// Window bounds of radius r around c inside [lo, hi], in 64 bits so no radius overflows.
inline int WinLo(int c, int r, int lo)
{
    // The result goes back to int without loss because it lies between lo and c. With c = 2, r = 5
    // and lo = 0 the window starts at 0 rather than -3.
    return static_cast<int>(std::max<i64>(lo, i64(c) - r));
}
inline int WinHi(int c, int r, int hi)
{
    return static_cast<int>(std::min<i64>(hi, i64(c) + r));
}

// ---- running window sums ----------------------------------------------------------------

template <class T> void AveragePlanes(MCImage* src, MCImage* dst, const Layout& lay, const Scope& sc, int r, int kind,
                                      int amount, int threshold)
{
    const int nch = lay.channels;
    Plane<T> s[3], d[3];
    for (int c = 0; c < nch; ++c)
    {
        s[c] = MakePlane<T>(src, c, lay.step);
        d[c] = MakePlane<T>(dst, c, lay.step);
    }
    const int cols = sc.right - sc.left + 1;
    // For each column of the scope this holds the sum of the samples in rows cy0..cy1. Moving down
    // one row then costs one row added and one removed at most, whatever the radius.
    std::vector<i64> colSum[3];
    for (int c = 0; c < nch; ++c)
        colSum[c].assign(cols, 0);

    auto addRow = [&](int y, int sign)
    {
        for (int c = 0; c < nch; ++c)
            for (int x = sc.left; x <= sc.right; ++x)
                colSum[c][x - sc.left] += sign * s[c].Get(x, y);
    };

    const double f = amount / 100.0;
    // The row window starts empty, with its end one before its start, so the first pass of the
    // loop below fills it.
    int cy0 = sc.top, cy1 = sc.top - 1;
    for (int y = sc.top; y <= sc.bottom; ++y)
    {
        int y0 = WinLo(y, r, sc.top), y1 = WinHi(y, r, sc.bottom);
        // Both ends only move forward. With rows 0..9 and r = 2, row 2 covers 0..4; going to row 3
        // adds row 5 and then drops row 0.
        while (cy1 < y1)
            addRow(++cy1, +1);
        while (cy0 < y0)
            addRow(cy0++, -1);
        const i64 rows = y1 - y0 + 1;

        // S is the sum over the whole window, seeded from the column sums for the leftmost pixel.
        // It is built anew for each row because the column sums have changed.
        i64 S[3] = {0, 0, 0};
        int x0 = sc.left, x1 = WinHi(sc.left, r, sc.right);
        for (int c = 0; c < nch; ++c)
            for (int x = x0; x <= x1; ++x)
                S[c] += colSum[c][x - sc.left];

        for (int x = sc.left; x <= sc.right; ++x)
        {
            int nx0 = WinLo(x, r, sc.left), nx1 = WinHi(x, r, sc.right);
            for (; x0 < nx0; ++x0)
                for (int c = 0; c < nch; ++c)
                    S[c] -= colSum[c][x0 - sc.left];
            while (x1 < nx1)
            {
                ++x1;
                for (int c = 0; c < nch; ++c)
                    S[c] += colSum[c][x1 - sc.left];
            }
            // The region limits only which pixels are written. Pixels outside it still count in
            // the windows of their neighbours.
            if (!sc.In(x, y))
                continue; // the copy already holds the source value
            // The number of pixels really inside the clipped window, so edges are not darkened: at
            // a corner with r = 1 it is 2 x 2 = 4, not 9.
            const i64 n = rows * (x1 - x0 + 1);
            i64 p[3], v[3];
            bool keepAll = false;
            for (int c = 0; c < nch; ++c)
            {
                p[c] = s[c].Get(x, y);
                switch (kind)
                {
                    case AvgBlur: v[c] = RoundClamp(double(S[c]) / double(n), sc.mn, sc.mx); break;
                    // The centre has weight n - 1 + 1 = n and each neighbour -1, which adds up to
                    // 1 even in a clipped window, so flat areas keep their value. With n = 9, p =
                    // 12 and neighbours of 10, S is 92 and the result is 108 - 80 = 28 before
                    // clamping.
                    case AvgSharpen: v[c] = RoundClamp(double(n * p[c] - (S[c] - p[c])), sc.mn, sc.mx); break;
                    // Moves the pixel away from the window mean by the fraction f. With an amount
                    // of 150, p = 100 and a mean of 90, the result is 250 - 135 = 115.
                    case AvgUnsharp:
                    {
                        // Rounded like the means: a truncated p x (1 + f) - p x f can land one
                        // below p.
                        i64 u = RoundClamp(double(p[c]) * (1 + f) - (double(S[c]) / double(n)) * f, sc.mn, sc.mx);
                        // The change is measured after rounding and clamping, for each channel
                        // alone. A change equal to the threshold leaves the sample as it was.
                        v[c] = std::abs(u - p[c]) > threshold ? u : p[c];
                        break;
                    }
                    default:
                    { // local averaging: the mean of the other pixels, all channels or none
                        // A window of one pixel has no neighbours, and n - 1 would be a division
                        // by zero. The break leaves only the switch; keepAll then stops the unset
                        // v from being written.
                        if (n < 2)
                        {
                            keepAll = true;
                            break;
                        }
                        v[c] = RoundClamp(double(S[c] - p[c]) / double(n - 1), sc.mn, sc.mx);
                        // The test is strict, so a threshold of 0 changes nothing. One channel at
                        // or over the threshold keeps the whole pixel.
                        if (!(std::abs(p[c] - v[c]) < threshold))
                            keepAll = true;
                        break;
                    }
                }
            }
            if (keepAll)
                continue;
            for (int c = 0; c < nch; ++c)
                d[c].Set(x, y, v[c]);
        }
    }
}

// ---- sliding histograms -----------------------------------------------------------------

// Counters with a second level of block sums, so that a rank look-up costs about the
// square root of the table size instead of the whole table.
class RankHistogram
{
public:
    void Init(std::size_t size)
    {
        m_size = size;
        m_shift = 0;
        // Finds the smallest shift whose square block layout covers the table. 256 counters give
        // shift 4, that is blocks of 16.
        while ((std::size_t(1) << (2 * m_shift)) < size)
            ++m_shift;
        m_fine.assign(size, 0);
        // The extra block takes the remainder when size is not a multiple of the block length: 300
        // counters with shift 5 need blocks 0..9, while 300 >> 5 is 9.
        m_coarse.assign((size >> m_shift) + 1, 0);
    }
    void Add(std::size_t k)
    {
        ++m_fine[k];
        ++m_coarse[k >> m_shift];
    }
    void Sub(std::size_t k)
    {
        // The counters are unsigned, so only an index added before may be removed, or they wrap
        // round. Both levels must change together for Rank to stay right.
        --m_fine[k];
        --m_coarse[k >> m_shift];
    }
    // Smallest index whose running total reaches t (t >= 1); the last index when none.
    std::size_t Rank(std::uint32_t t) const
    {
        // Skips whole blocks while the total stays below t, then walks the counters of one block.
        // With 256 counters, three samples at 10 and two at 20, t = 4 skips block 0 with acc = 3
        // and stops in block 1 at index 20.
        std::uint32_t acc = 0;
        for (std::size_t b = 0; b < m_coarse.size(); ++b)
        {
            if (acc + m_coarse[b] < t)
            {
                acc += m_coarse[b];
                continue;
            }
            std::size_t k = b << m_shift, end = std::min(m_size, (b + 1) << m_shift);
            for (; k < end; ++k)
            {
                acc += m_fine[k];
                if (acc >= t)
                    return k;
            }
        }
        return m_size ? m_size - 1 : 0;
    }

private:
    std::vector<std::uint32_t> m_fine, m_coarse;
    std::size_t m_size = 0;
    int m_shift = 0;
};

// Maps a sample to its counter and a counter back to its value. Grey images whose range
// would need too large a table count the values actually present instead.
struct RankKeys
{
    bool direct = true;
    i64 mn = 0, mx = 255;
    // Set when samples may lie outside mn..mx and must be limited before they index the direct
    // table.
    bool clamp = false;
    std::vector<i64> values;            // sorted distinct values (compressed form)
    std::vector<std::uint32_t> indices; // per pixel of the scope (compressed form)
    int left = 0, top = 0, cols = 0;

    std::size_t Size() const { return direct ? std::size_t(mx - mn + 1) : values.size(); }
    std::size_t Index(int x, int y, i64 v) const
    {
        // The compressed form ignores v and goes by position, so x and y must lie inside the scope
        // the keys were built for.
        if (!direct)
            return indices[std::size_t(y - top) * cols + (x - left)];
        return std::size_t((clamp ? ClampI(v, mn, mx) : v) - mn);
    }
    i64 Value(std::size_t k) const { return direct ? i64(k) + mn : values[k]; }
};

template <class T> void BuildKeys(RankKeys& keys, const Plane<T>& s, const Layout& lay, const Scope& sc)
{
    // These kinds use a fixed table of 256 counters without clamping, so their samples must lie in
    // 0..255.
    if (lay.kind != Kind::Gray16 && lay.kind != Kind::Gray32)
    {
        keys.direct = true;
        keys.mn = 0;
        keys.mx = 255;
        keys.clamp = false;
        return;
    }
    i64 range = sc.mx - sc.mn;
    if (range >= 0 && range + 1 <= kMaxGreyTable)
    {
        keys.direct = true;
        keys.mn = sc.mn;
        keys.mx = sc.mx;
        keys.clamp = true;
        return;
    }
    keys.direct = false;
    keys.left = sc.left;
    keys.top = sc.top;
    keys.cols = sc.right - sc.left + 1;
    // A negative range, where mn exceeds mx, gives no usable limits, so the values are then taken
    // as they are.
    auto key = [&](i64 v) { return range >= 0 ? ClampI(v, sc.mn, sc.mx) : v; };
    for (int y = sc.top; y <= sc.bottom; ++y)
        for (int x = sc.left; x <= sc.right; ++x)
            keys.values.push_back(key(s.Get(x, y)));
    // Keeps the samples in row order before the sort, since Index finds them by that order.
    // Samples 500, 7, 500, 90 give the values 7, 90, 500 and the indices 2, 0, 2, 1.
    std::vector<i64> all = keys.values;
    std::sort(keys.values.begin(), keys.values.end());
    keys.values.erase(std::unique(keys.values.begin(), keys.values.end()), keys.values.end());
    keys.indices.resize(all.size());
    for (std::size_t i = 0; i < all.size(); ++i)
        keys.indices[i] = static_cast<std::uint32_t>(std::lower_bound(keys.values.begin(), keys.values.end(), all[i]) -
                                                     keys.values.begin());
}

// Rows yBegin..yEnd of the scope; windows are clipped to the whole scope. With
// bCopyOutside the pixels outside the region are written with their source value
// (for a destination that is not a copy of the source).
template <class T> void RankPlanes(MCImage* src, MCImage* dst, const Layout& lay, const Scope& sc, int yBegin, int yEnd,
                                   int r, int kind, int threshold, bool bCopyOutside)
{
    const int nch = lay.channels;
    Plane<T> s[3], d[3];
    RankKeys keys[3];
    RankHistogram hist[3];
    for (int c = 0; c < nch; ++c)
    {
        s[c] = MakePlane<T>(src, c, lay.step);
        d[c] = MakePlane<T>(dst, c, lay.step);
        BuildKeys(keys[c], s[c], lay, sc);
        hist[c].Init(keys[c].Size());
    }
    auto column = [&](int x, int y0, int y1, bool add)
    {
        for (int c = 0; c < nch; ++c)
            for (int yy = y0; yy <= y1; ++yy)
            {
                // A column must leave the histogram under the same keys it entered with, so the
                // source samples must not change during the pass.
                std::size_t k = keys[c].Index(x, yy, s[c].Get(x, yy));
                if (add)
                    hist[c].Add(k);
                else
                    hist[c].Sub(k);
            }
    };

    for (int y = yBegin; y <= yEnd; ++y)
    {
        // Rows are clipped to the scope and not to yBegin..yEnd, so a band gets the same result as
        // a run over all rows.
        const int y0 = WinLo(y, r, sc.top), y1 = WinHi(y, r, sc.bottom);
        int x0 = sc.left, x1 = WinHi(sc.left, r, sc.right);
        for (int x = x0; x <= x1; ++x)
            column(x, y0, y1, true);
        for (int x = sc.left; x <= sc.right; ++x)
        {
            int nx0 = WinLo(x, r, sc.left), nx1 = WinHi(x, r, sc.right);
            for (; x0 < nx0; ++x0)
                column(x0, y0, y1, false);
            while (x1 < nx1)
                column(++x1, y0, y1, true);
            if (!sc.In(x, y))
            {
                if (bCopyOutside)
                    for (int c = 0; c < nch; ++c)
                        d[c].Set(x, y, s[c].Get(x, y));
                continue;
            }
            const i64 n = i64(y1 - y0 + 1) * (x1 - x0 + 1);
            const std::uint32_t half = static_cast<std::uint32_t>(n / 2);
            i64 p[3], v[3];
            bool anyBeyond = false;
            for (int c = 0; c < nch; ++c)
            {
                p[c] = s[c].Get(x, y);
                // t counts from 1 in ascending order. For nine samples it is 1 for the minimum, 9
                // for the maximum and 4 otherwise; the lower limit of 1 covers a window of a
                // single pixel, where half is 0.
                std::uint32_t t =
                    kind == RankMin ? 1 : (kind == RankMax ? std::uint32_t(n) : std::max<std::uint32_t>(half, 1));
                v[c] = keys[c].Value(hist[c].Rank(t));
                // One channel further than the threshold from its ranked value is enough to
                // replace all channels of the pixel.
                if (kind == RankDust && std::abs(p[c] - v[c]) > threshold)
                    anyBeyond = true;
            }
            if (kind == RankDust && !anyBeyond)
            {
                if (bCopyOutside)
                    for (int c = 0; c < nch; ++c)
                        d[c].Set(x, y, p[c]);
                continue;
            }
            for (int c = 0; c < nch; ++c)
                d[c].Set(x, y, v[c]);
        }
        // Takes out the last window of the row, which leaves all counters at zero for the next row
        // without clearing the whole table.
        for (int x = x0; x <= x1; ++x)
            column(x, y0, y1, false);
    }
}

} // namespace

// Returns a new image that passes to the caller, or null when there is no image, the radius is
// negative or memory runs out during filtering. An empty scope gives an unchanged copy.
MCImage* CImageProc::WindowFilter(int nRadius, bool bRank, int nKind, int nAmount, int nThreshold)
{
    if (!m_pImage || nRadius < 0)
        return nullptr;
    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;
    try
    {
        WithSampleType(m_pImage,
                       [&]<class T>(Layout lay)
                       {
                           if (bRank)
                               RankPlanes<T>(m_pImage, out, lay, sc, sc.top, sc.bottom, nRadius, nKind, nThreshold,
                                             false);
                           else
                               AveragePlanes<T>(m_pImage, out, lay, sc, nRadius, nKind, nAmount, nThreshold);
                       });
    }
    catch (const std::bad_alloc&)
    {
        // The values of a wide 32-bit range are ranked through a table of one entry a pixel.
        delete out;
        return nullptr;
    }
    return out;
}

MCImage* CImageProc::Blur(int nRadius)
{
    return WindowFilter(nRadius, false, AvgBlur, 0, 0);
}

MCImage* CImageProc::LocalAveraging(int nRadius, int nThreshold)
{
    return WindowFilter(nRadius, false, AvgLocal, 0, nThreshold);
}

MCImage* CImageProc::Sharpen(int nRadius)
{
    return WindowFilter(nRadius, false, AvgSharpen, 0, 0);
}

MCImage* CImageProc::Unsharp(int nRadius, int nAmount, int nThreshold)
{
    return WindowFilter(nRadius, false, AvgUnsharp, nAmount, nThreshold);
}

MCImage* CImageProc::Min(int nRadius)
{
    return WindowFilter(nRadius, true, RankMin, 0, 0);
}

MCImage* CImageProc::Median(int nRadius)
{
    return WindowFilter(nRadius, true, RankMedian, 0, 0);
}

MCImage* CImageProc::Max(int nRadius)
{
    return WindowFilter(nRadius, true, RankMax, 0, 0);
}

MCImage* CImageProc::DustAndScratches(int nRadius, int nThreshold)
{
    return WindowFilter(nRadius, true, RankDust, 0, nThreshold);
}

// Computes the rows nFirstRow..nLastRow of an 8-bit median into the caller's destination.
// Arguments that do not fit, such as images of different size, make it return without writing
// anything.
void MedianProc(tagPROCARGS* lpArgs)
{
    if (!lpArgs || !lpArgs->lpSrcImage || !lpArgs->lpDstImage || !lpArgs->lpRadius || *lpArgs->lpRadius < 0)
        return;
    MCImage* src = lpArgs->lpSrcImage;
    MCImage* dst = lpArgs->lpDstImage;
    if (!src->GetImage() || !dst->GetImage() || src->GetImageBitCount() != 8 || dst->GetImageBitCount() != 8 ||
        src->GetWidth() != dst->GetWidth() || src->GetHeight() != dst->GetHeight())
        return;
    // The band and its rectangle are kept inside the image.
    Scope sc;
    sc.left = std::max(lpArgs->nLeft, 0);
    sc.top = std::max(lpArgs->nTop, 0);
    sc.right = static_cast<int>(std::min<i64>(lpArgs->nRight, i64(src->GetWidth()) - 1));
    sc.bottom = static_cast<int>(std::min<i64>(lpArgs->nBottom, i64(src->GetHeight()) - 1));
    sc.region = lpArgs->lpRegion && !lpArgs->lpRegion->IsAllSelected() ? lpArgs->lpRegion : nullptr;
    sc.mn = 0;
    sc.mx = 255;
    // The band is cut to the rectangle: with rows 0..99, a band of 50..120 becomes 50..99.
    int yBegin = std::max(lpArgs->nFirstRow, sc.top), yEnd = std::min(lpArgs->nLastRow, sc.bottom);
    if (sc.Empty() || yEnd < yBegin)
        return;
    Layout lay{Kind::Gray8, 1, 1, false};
    // The destination need not hold the source pixels beforehand, so those of the band outside the
    // region are copied across.
    RankPlanes<std::uint8_t>(src, dst, lay, sc, yBegin, yEnd, *lpArgs->lpRadius, RankMedian, 0, true);
}

// The record is neither copied nor freed here, so it must stay valid until the function has been
// called. The return value is always null; results have to travel through lpArgument.
void* ThreadProc(void* lpParam)
{
    tagTHREADPROC* rec = static_cast<tagTHREADPROC*>(lpParam);
    if (rec && rec->lpFunction)
        rec->lpFunction(rec->lpArgument);
    return nullptr;
}
