// Point operations: thresholds, automatic levels and equalisation, tone curves.

#include "imageproc/CImageProc.h"
#include "imageproc/CImageProcImpl.h"

#include <cmath>
#include <new>

using namespace imageproc;

namespace
{

// A mapping over the grey values mn..mn+R, indexed by value - mn. Held as a table when
// the range is small enough, otherwise evaluated per pixel.
template <class F> class GreyTable
{
public:
    // A dense table calls f for every index right here, so anything f captures must be ready
    // before construction. The limit is 2^20 entries; a full 16-bit range fits.
    GreyTable(i64 range, F f) : m_f(f), m_dense(range + 1 <= kMaxGreyTable)
    {
        if (m_dense)
        {
            m_t.resize(static_cast<std::size_t>(range + 1));
            for (i64 k = 0; k <= range; ++k)
                m_t[static_cast<std::size_t>(k)] = f(k);
        }
    }
    // The index must lie in 0 to range; nothing checks it, so callers clamp first. In the wide
    // case f runs on each lookup, so what it captures by reference must outlive the table.
    i64 operator[](i64 k) const { return m_dense ? m_t[static_cast<std::size_t>(k)] : m_f(k); }

private:
    F m_f;
    bool m_dense;
    std::vector<i64> m_t;
};

// Lets the lambda's type be deduced, since it cannot be written out as a template argument.
template <class F> GreyTable<F> MakeGreyTable(i64 range, F f)
{
    return GreyTable<F>(range, f);
}

// Counts of grey values (index value - mn) over the selected pixels: a dense table for
// small ranges, the sorted values otherwise.
class GreyCounts
{
public:
    // Call Add for each value, then Finish once, then the queries. The sorted form stores one
    // 64-bit key per counted pixel, so large images can exhaust memory.
    GreyCounts(i64 range) : m_range(range), m_dense(range + 1 <= kMaxGreyTable)
    {
        if (m_dense)
            m_cum.assign(static_cast<std::size_t>(range + 1), 0);
    }
    // k must lie in 0 to range, because the dense form indexes with it directly.
    void Add(i64 k)
    {
        if (m_dense)
            ++m_cum[static_cast<std::size_t>(k)];
        else
            m_keys.push_back(k);
    }
    // Turns the counts into running totals, or sorts the keys. A second call would sum the totals
    // again.
    void Finish()
    {
        if (m_dense)
        {
            for (std::size_t i = 1; i < m_cum.size(); ++i)
                m_cum[i] += m_cum[i - 1];
        }
        else
            std::sort(m_keys.begin(), m_keys.end());
    }
    // Number of counted values with index <= k.
    i64 Cum(i64 k) const
    {
        // Makes Cum(-1) valid, which Any(0) relies on.
        if (k < 0)
            return 0;
        if (m_dense)
            return m_cum[static_cast<std::size_t>(std::min(k, m_range))];
        // In the sorted keys 3, 7, 7, 12, Cum(7) is the position after the second 7, which is 3.
        return std::upper_bound(m_keys.begin(), m_keys.end(), k) - m_keys.begin();
    }
    // Finish leaves no single counts, so occupancy is read as a step between neighbouring totals.
    bool Any(i64 k) const { return Cum(k) - Cum(k - 1) != 0; }
    // First occupied index in [a, b], or -1.
    i64 First(i64 a, i64 b) const
    {
        if (m_dense)
        {
            for (i64 k = a; k <= b; ++k)
                if (Any(k))
                    return k;
            return -1;
        }
        // With keys 3, 7, 7, 12 the range 4 to 10 finds 7, while 8 to 10 lands on 12, beyond b,
        // and gives -1.
        auto it = std::lower_bound(m_keys.begin(), m_keys.end(), a);
        return it != m_keys.end() && *it <= b ? *it : -1;
    }
    // Last occupied index in [a, b], or -1.
    i64 Last(i64 a, i64 b) const
    {
        if (m_dense)
        {
            for (i64 k = b; k >= a; --k)
                if (Any(k))
                    return k;
            return -1;
        }
        auto it = std::upper_bound(m_keys.begin(), m_keys.end(), b);
        // No key is at or below b, so stepping back would leave the vector.
        if (it == m_keys.begin())
            return -1;
        --it;
        return *it >= a ? *it : -1;
    }

private:
    i64 m_range;
    bool m_dense;
    // Plain counts until Finish, running totals afterwards. m_keys serves the wide case instead;
    // one of the two stays empty.
    std::vector<i64> m_cum;
    std::vector<i64> m_keys;
};

// These layouts work over the header range mn to mx, the others over fixed tables of 256 entries.
bool IsGreyWide(const Layout& lay)
{
    return lay.kind == Kind::Gray16 || lay.kind == Kind::Gray32;
}

// Applies f(value) -> value to every selected pixel of every filtered channel.
template <class F> void MapSelected(MCImage* src, MCImage* dst, const Scope& sc, F f)
{
    // f receives the channel number and the value. dst must have the size and layout of src, as
    // both planes are built from src's layout. Unselected pixels and the fourth byte of 32-bit
    // colour are left alone.
    WithSampleType(src,
                   [&]<class T>(Layout lay)
                   {
                       for (int c = 0; c < lay.channels; ++c)
                       {
                           Plane<T> s = MakePlane<T>(src, c, lay.step), d = MakePlane<T>(dst, c, lay.step);
                           for (int y = sc.top; y <= sc.bottom; ++y)
                               for (int x = sc.left; x <= sc.right; ++x)
                                   if (sc.In(x, y))
                                       d.Set(x, y, f(c, s.Get(x, y)));
                       }
                   });
}

// Calls f(x, y, r, g, b) for every selected pixel of a colour image, writing back the
// three bytes it sets.
template <class F> void ForColourPixels(MCImage* src, MCImage* dst, const Scope& sc, F f)
{
    Layout lay = LayoutOf(src);
    const std::uint8_t* s = Bits(src);
    std::uint8_t* d = Bits(dst);
    std::size_t row = static_cast<std::size_t>(src->GetWidth()) * lay.step;
    for (int y = sc.top; y <= sc.bottom; ++y)
        for (int x = sc.left; x <= sc.right; ++x)
            if (sc.In(x, y))
            {
                std::size_t o = y * row + static_cast<std::size_t>(x) * lay.step;
                // The callback gets pointers to the source and destination pixel. A byte it does
                // not write keeps what dst held before.
                f(s + o, d + o);
            }
}

bool Is8BitColour(MCImage* img)
{
    return img->GetImageBitCount() == 8 && img->IsColorImage();
}

// Histogram of the selected pixels: 256 bins of a byte function.
template <class F> void Histogram8(MCImage* img, const Scope& sc, int* h, F f)
{
    // The bins are cleared here, so callers may pass an uninitialised array. f does the counting
    // itself and may raise several bins per pixel.
    std::fill(h, h + 256, 0);
    Layout lay = LayoutOf(img);
    const std::uint8_t* bits = Bits(img);
    std::size_t row = static_cast<std::size_t>(img->GetWidth()) * lay.step;
    for (int y = sc.top; y <= sc.bottom; ++y)
        for (int x = sc.left; x <= sc.right; ++x)
            if (sc.In(x, y))
                f(bits + y * row + static_cast<std::size_t>(x) * lay.step, h);
}

const std::uint8_t* PaletteEntry(MCImage* img, int i)
{
    // Entries are four bytes apart; the callers use the first three.
    return reinterpret_cast<const std::uint8_t*>(img->GetImagePalette()) + 4 * i;
}

// Luminance histogram of an 8-bit or colour image over the selection.
void Luminosity8(MCImage* img, const Scope& sc, int* h)
{
    if (img->GetImageBitCount() == 8)
    {
        // The palette is turned into luminances once, which leaves one lookup per pixel.
        int lum[256];
        for (int i = 0; i < 256; ++i)
        {
            const std::uint8_t* e = PaletteEntry(img, i);
            lum[i] = Luminance(e[0], e[1], e[2]);
        }
        Histogram8(img, sc, h, [&](const std::uint8_t* p, int* hh) { ++hh[lum[*p]]; });
    }
    else
        Histogram8(img, sc, h, [](const std::uint8_t* p, int* hh) { ++hh[Luminance(p[0], p[1], p[2])]; });
}

} // namespace

// op must return an image of its own, because the 24-bit copy dies on return. The result is
// therefore a 24-bit image, or null if the conversion fails.
template <class Op> MCImage* CImageProc::RunOn24BitCopy(Op op)
{
    MCImage copy(m_pImage);
    if (!copy.ConvertTo24Bit())
        return nullptr;
    CImageProc proc(&copy, m_pRegion);
    // Carries over a rectangle narrowed by SetRect, so op handles the same area as the caller.
    proc.m_rcProcess = m_rcProcess;
    return op(proc);
}

// ---- thresholds ------------------------------------------------------------------------------

namespace
{

// The 8-bit tables of the stretch (1) and compress (3) types.
void ThresholdTable8(int L, int U, int type, i64* t)
{
    for (int v = 0; v < 256; ++v)
    {
        double x;
        if (type == 1)
        {
            // Equal limits would divide by zero; just the value L turns white.
            if (U == L)
            {
                t[v] = v == L ? 255 : 0;
                continue;
            }
            // Stretch maps L to 0 and U to 255. With limits 50 and 150, v = 100 gives 127.5 and
            // rounds to 128; values outside the limits saturate in the clamp below.
            x = double(float(v - i64(L)) / float(i64(U) - L) * 255.0f);
        }
        else
            x = double(float(v) / 255.0f * float(i64(U) - L) + float(L));
        // Compress takes the other way and maps 0 to 255 onto L to U, so v = 128 with limits 50
        // and 150 gives 100.
        t[v] = TruncClamp(x + 0.5, 0, 255);
    }
}

// The counterpart of ThresholdTable8 for wide grey. k counts from mn, while L and U are absolute
// grey values. On a range of 0 to 4095 with limits 1000 and 2000, the stretch takes 1500 to 2048
// and the compression takes 2048 to 1500.
i64 ThresholdGrey(int L, int U, int type, i64 mn, i64 mx, i64 k)
{
    i64 v = mn + k;
    if (type == 1)
    {
        if (U == L)
            return v == L ? mx : mn;
        float x = float(v - i64(L)) / float(i64(U) - L) * float(mx - mn);
        // The first bound, 2^40 either way, just keeps the conversion to integer and the sum with
        // mn from overflowing; the outer clamp sets the real range.
        return ClampI(mn + TruncClamp(double(x) + 0.5, -(i64(1) << 40), i64(1) << 40), mn, mx);
    }
    // A single-valued range would divide by zero.
    if (mx == mn)
        return mn;
    float y = float(k) / float(mx - mn) * float(i64(U) - L) + float(L);
    return ClampI(TruncClamp(double(y) + 0.5, -(i64(1) << 40), i64(1) << 40), mn, mx);
}

} // namespace

MCImage* CImageProc::Threshold(int nLower, int nUpper, THRESHOLDTYPE nType)
{
    // A channel of -1 writes all three colour channels.
    return ThresholdChannel(nLower, nUpper, nType, -1);
}

MCImage* CImageProc::ThresholdRed(int nLower, int nUpper, THRESHOLDTYPE nType)
{
    return ThresholdChannel(nLower, nUpper, nType, 0);
}

MCImage* CImageProc::ThresholdGreen(int nLower, int nUpper, THRESHOLDTYPE nType)
{
    return ThresholdChannel(nLower, nUpper, nType, 1);
}

MCImage* CImageProc::ThresholdBlue(int nLower, int nUpper, THRESHOLDTYPE nType)
{
    return ThresholdChannel(nLower, nUpper, nType, 2);
}

// Grey layouts accept just the all-channel call. Stretch and compress go through a table; clip and
// band compare directly with the limits.
MCImage* CImageProc::ThresholdChannel(int L, int U, THRESHOLDTYPE nType, int nChannel)
{
    const int type = static_cast<int>(nType);
    if (!m_pImage || type < 0 || type > 3)
        return nullptr;
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    if (Is8BitColour(m_pImage))
        return RunOn24BitCopy([&](CImageProc& p) { return p.Threshold(L, U, nType); });
    if (nChannel >= 0 && !IsColourLayout(lay.kind))
        return nullptr;

    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;

    if (IsGreyWide(lay))
    {
        const i64 mn = sc.mn, mx = sc.mx;
        // A reversed header range offers no values to map to, so the copy is returned.
        if (mx < mn)
            return out;
        auto tab = MakeGreyTable(mx - mn, [&](i64 k) { return ThresholdGrey(L, U, type, mn, mx, k); });
        MapSelected(m_pImage, out, sc,
                    [&](int, i64 v) -> i64
                    {
                        // Values below the header minimum pass through and so never form a
                        // negative table index. Values above the maximum take the maximum's entry.
                        if (v < mn)
                            return v;
                        switch (type)
                        {
                            case 0: return v < L ? mn : (v > U ? mx : v);
                            case 2: return (v < L || v > U) ? mn : mx;
                            default: return tab[std::min(v, mx) - mn];
                        }
                    });
        return out;
    }

    // Filled for stretch and compress alone; clip and band do not read it.
    i64 table[256];
    if (type == 1 || type == 3)
        ThresholdTable8(L, U, type, table);
    if (lay.kind == Kind::Gray8)
    {
        MapSelected(m_pImage, out, sc,
                    [&](int, i64 v) -> i64
                    {
                        switch (type)
                        {
                            case 0: return v < L ? 0 : (v > U ? 255 : v);
                            case 2: return (v < L || v > U) ? 0 : 255;
                            default: return table[v];
                        }
                    });
        return out;
    }

    ForColourPixels(m_pImage, out, sc,
                    [&](const std::uint8_t* s, std::uint8_t* d)
                    {
                        int first = nChannel < 0 ? 0 : nChannel, last = nChannel < 0 ? 2 : nChannel;
                        // Each channel is mapped by its own value here, independent of the others.
                        if (type == 1 || type == 3)
                        {
                            for (int c = first; c <= last; ++c)
                                d[c] = static_cast<std::uint8_t>(table[s[c]]);
                            return;
                        }
                        // Clip and band judge the pixel as a whole: (200, 100, 50) has luminance
                        // 124, so clipping at 130 to 200 writes 0 to each requested channel even
                        // though red is 200.
                        int y = Luminance(s[0], s[1], s[2]);
                        int v;
                        if (type == 0)
                        {
                            // The output already holds the copied pixel, so a value inside the
                            // limits needs no write.
                            if (y >= L && y <= U)
                                return;
                            v = y < L ? 0 : 255;
                        }
                        else
                            v = (y < L || y > U) ? 0 : 255;
                        for (int c = first; c <= last; ++c)
                            d[c] = static_cast<std::uint8_t>(v);
                    });
    return out;
}

// ---- automatic levels, contrast, inversion, equalisation -------------------------------------

namespace
{

// Finds the outermost bins holding more than T pixels and stretches them to 0 and 255. Sparse bins
// at the ends are passed over, so a few stray pixels do not set the range.
void StretchTable8(const int* h, double T, i64* table)
{
    int lo = 255, hi = 0;
    for (int i = 0; i <= 254; ++i)
        if (h[i] > T)
        {
            lo = i;
            break;
        }
    for (int j = 255; j >= 1; --j)
        if (h[j] > T)
        {
            hi = j;
            break;
        }
    // Both ends in one bin would divide by zero, so hi moves on by one: a lone bin 50 gives lo =
    // 50 and hi = 51.
    if (hi == lo)
        hi = (hi + 1) & 0xFF;
    // With lo = 50 and hi = 200, entry 125 becomes 75 / 150 * 255 = 127.5, rounded to 128. Entries
    // outside lo to hi saturate.
    for (int i = 0; i < 256; ++i)
        table[i] = TruncClamp(double(float(i - lo) / float(hi - lo) * 255.0f) + 0.5, 0, 255);
}

// The result is the square root of the pixel count, 512 for an area of 512 x 512. With a region
// the count is that of its bounding rectangle, edges included, and not of the pixels selected.
double StretchThreshold(MCRegion* region, const Scope& sc)
{
    i64 n;
    if (region)
    {
        CRect rc = region->GetRegionRect();
        n = (i64(rc.right) - rc.left + 1) * (i64(rc.bottom) - rc.top + 1);
    }
    else
        n = i64(sc.right - sc.left + 1) * (sc.bottom - sc.top + 1);
    return double(n) / std::sqrt(double(n));
}

i64 EqualisationCount(MCRegion* region, const Scope& sc)
{
    // A region reporting zero pixels falls back to the rectangle's area, so the levels are not
    // divided by zero.
    if (region && region->GetPixels() != 0)
        return region->GetPixels();
    return i64(sc.right - sc.left + 1) * (sc.bottom - sc.top + 1);
}

// C is the number of pixels per output level, so cum / C is the level reached once cum pixels are
// passed, rounded.
i64 Level(i64 cum, double C)
{
    return TruncI32(double(float(static_cast<std::int32_t>(cum))) / C + 0.5);
}

// Counts of the selected grey values at index min(v, mx) - mn; values below mn are not counted.
GreyCounts CountGrey(MCImage* img, const Scope& sc)
{
    // The caller must have ruled out mx < mn, which would give a negative table size.
    GreyCounts counts(sc.mx - sc.mn);
    WithSampleType(img,
                   [&]<class T>(Layout lay)
                   {
                       Plane<T> s = MakePlane<T>(img, 0, lay.step);
                       for (int y = sc.top; y <= sc.bottom; ++y)
                           for (int x = sc.left; x <= sc.right; ++x)
                               if (sc.In(x, y))
                               {
                                   i64 v = s.Get(x, y);
                                   if (v >= sc.mn)
                                       counts.Add(std::min(v, sc.mx) - sc.mn);
                               }
                   });
    // Without this the totals the callers query would not exist yet.
    counts.Finish();
    return counts;
}

} // namespace

// Wide grey stretches between its outermost occupied values; 8-bit and colour images use the bins
// that exceed StretchThreshold. A null image has layout None and gives null.
MCImage* CImageProc::AutoLevels()
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    if (Is8BitColour(m_pImage))
        return RunOn24BitCopy([](CImageProc& p) { return p.AutoLevels(); });
    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;

    if (IsGreyWide(lay))
    {
        // Counts of a wide range hold one entry a pixel; running out of memory is a failure.
        try
        {
            const i64 mn = sc.mn, mx = sc.mx, R = mx - mn;
            if (R < 0)
                return out;
            GreyCounts counts = CountGrey(m_pImage, sc);
            i64 lo = 0, hi = 0;
            if (R >= 1)
            {
                // The low end is sought below the top value and the high end above the bottom one.
                // A failed search returns -1, which is raised to 0.
                lo = std::max<i64>(counts.First(0, R - 1), 0);
                hi = std::max<i64>(counts.Last(1, R), 0);
            }
            // One occupied value would otherwise divide by zero below.
            if (hi == lo)
                ++hi;
            auto tab = MakeGreyTable(R,
                                     [&](i64 k)
                                     {
                                         // Occupied values 500 to 2500 on a range of 0 to 4095
                                         // take 1500 to 0.5 * 4095, rounded to 2048.
                                         float q = float(k - lo) / float(hi - lo) * float(R);
                                         return ClampI(mn + TruncClamp(double(q) + 0.5, -(i64(1) << 40), i64(1) << 40),
                                                       mn, mx);
                                     });
            MapSelected(m_pImage, out, sc, [&](int, i64 v) { return tab[ClampI(v, mn, mx) - mn]; });
            return out;
        }
        catch (const std::bad_alloc&)
        {
            // The copy is not yet in the caller's hands, so it is freed here.
            delete out;
            return nullptr;
        }
    }

    const double T = StretchThreshold(m_pRegion, sc);
    i64 tables[3][256];
    int h[256];
    if (lay.kind == Kind::Gray8)
    {
        Luminosity8(m_pImage, sc, h);
        StretchTable8(h, T, tables[0]);
    }
    else
        for (int c = 0; c < 3; ++c)
        {
            // Each channel gets its own limits, which can shift the colour balance. AutoContrast
            // avoids that with one shared table.
            Histogram8(m_pImage, sc, h, [c](const std::uint8_t* p, int* hh) { ++hh[p[c]]; });
            StretchTable8(h, T, tables[c]);
        }
    MapSelected(m_pImage, out, sc, [&](int c, i64 v) { return tables[c][v]; });
    return out;
}

// Colour images get one table built from luminance, applied alike to all three channels. Grey
// images have nothing to keep in balance and go to AutoLevels, which also returns null for an
// unsupported layout.
MCImage* CImageProc::AutoContrast()
{
    if (!m_pImage)
        return nullptr;
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind != Kind::None && Is8BitColour(m_pImage))
        return RunOn24BitCopy([](CImageProc& p) { return p.AutoContrast(); });
    if (!IsColourLayout(lay.kind))
        return AutoLevels();
    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;
    int h[256];
    i64 table[256];
    Luminosity8(m_pImage, sc, h);
    StretchTable8(h, StretchThreshold(m_pRegion, sc), table);
    MapSelected(m_pImage, out, sc, [&](int, i64 v) { return table[v]; });
    return out;
}

// Wide grey mirrors within the header range, so 100 to 4000 swaps 100 with 4000; bytes mirror
// within 0 to 255. For palette colour the whole image changes, whatever the selection.
MCImage* CImageProc::Invert()
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    MCImage* out = CreateImageCopy();
    if ((lay.kind == Kind::Gray8 || lay.kind == Kind::Gray16) && m_pImage->IsColorImage())
    {
        // Palette colour: the palette turns over, the pixels stay.
        i64 count = lay.kind == Kind::Gray8 ? 256 : i64(m_pImage->GetPaletteSize());
        // Taken from the copy, so the source keeps its palette.
        std::uint8_t* pal = reinterpret_cast<std::uint8_t*>(out->GetImagePalette());
        // The fourth byte of each entry is left as it is.
        for (i64 i = 0; i < count; ++i)
            for (int c = 0; c < 3; ++c)
                pal[4 * i + c] = static_cast<std::uint8_t>(255 - pal[4 * i + c]);
        return out;
    }
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;
    const bool grey = IsGreyWide(lay);
    MapSelected(m_pImage, out, sc, [&](int, i64 v) { return grey ? sc.mn + sc.mx - v : 255 - v; });
    return out;
}

MCImage* CImageProc::Equalize()
{
    return EqualizeImpl(false);
}

MCImage* CImageProc::EqualizePerChannel()
{
    return EqualizeImpl(true);
}

// Works in two passes: cumulative counts give each value a level, then the levels are stretched
// over the full range. Wide grey does both here; 8-bit and colour leave the second to AutoLevels.
MCImage* CImageProc::EqualizeImpl(bool bPerChannel)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    if (Is8BitColour(m_pImage))
        return RunOn24BitCopy([bPerChannel](CImageProc& p)
                              { return bPerChannel ? p.EqualizePerChannel() : p.Equalize(); });
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    const double P = double(EqualisationCount(m_pRegion, sc));

    if (IsGreyWide(lay))
    {
        MCImage* out = CreateImageCopy();
        try
        {
            const i64 mn = sc.mn, mx = sc.mx, R = mx - mn;
            if (sc.Empty() || R < 0)
                return out;
            GreyCounts counts = CountGrey(m_pImage, sc);
            // Pixels per level: 4096000 pixels over 4096 values give 1000, so a value with 2048000
            // pixels at or below it gets level 2048.
            const double C = P / double(R + 1);
            // First pass into 32-bit values over the whole image.
            const int w = static_cast<int>(m_pImage->GetWidth()), hgt = static_cast<int>(m_pImage->GetHeight());
            // Covers the whole image, because the minimum and maximum taken from it include the
            // unselected pixels, which enter with their source values.
            std::vector<std::int32_t> first(static_cast<std::size_t>(w) * hgt);
            WithSampleType(
                m_pImage,
                [&]<class T>(Layout l)
                {
                    Plane<T> s = MakePlane<T>(m_pImage, 0, l.step);
                    for (int y = 0; y < hgt; ++y)
                        for (int x = 0; x < w; ++x)
                        {
                            i64 v = s.Get(x, y);
                            // The rectangle is tested before the region, because this loop also
                            // visits pixels outside the rectangle.
                            bool sel = y >= sc.top && y <= sc.bottom && x >= sc.left && x <= sc.right && sc.In(x, y);
                            first[std::size_t(y) * w + x] =
                                static_cast<std::int32_t>(sel ? Level(counts.Cum(ClampI(v, mn, mx) - mn), C) : v);
                        }
                });
            i64 min2 = *std::min_element(first.begin(), first.end());
            i64 max2 = *std::max_element(first.begin(), first.end());
            auto second = MakeGreyTable(
                max2 - min2,
                [&](i64 g)
                {
                    // All first-pass values are equal, so there is no span to divide by.
                    if (max2 == min2)
                        return ClampI(min2, mn, mx);
                    // Stretches min2 to max2 onto mn to mx; g counts from min2.
                    float q = float(g) / float(max2 - min2) * float(R);
                    return ClampI(mn + TruncClamp(double(q) + 0.5, -(i64(1) << 40), i64(1) << 40), mn, mx);
                });
            WithSampleType(m_pImage,
                           [&]<class T>(Layout l)
                           {
                               Plane<T> d = MakePlane<T>(out, 0, l.step);
                               for (int y = sc.top; y <= sc.bottom; ++y)
                                   for (int x = sc.left; x <= sc.right; ++x)
                                       if (sc.In(x, y))
                                           d.Set(x, y,
                                                 second[ClampI(first[std::size_t(y) * w + x], min2, max2) - min2]);
                           });
            // The grey values have changed, so the stored minimum and maximum are worked out
            // again.
            out->CalculateMinMaxValues();
            return out;
        }
        catch (const std::bad_alloc&)
        {
            delete out;
            return nullptr;
        }
    }

    // 8-bit and colour: equalise into an intermediate, then stretch it.
    MCImage* mid = CreateImageCopy();
    if (!sc.Empty())
    {
        int h[3][256];
        i64 levels[3][256];
        int tables = 1;
        // The factor is 1 / 256, which makes C the pixels per byte level: 65536 pixels give 256,
        // and a cumulative count of 32768 gives level 128.
        double C = P * 0.00390625;
        if (lay.kind == Kind::Gray8)
            Histogram8(m_pImage, sc, h[0], [](const std::uint8_t* p, int* hh) { ++hh[*p]; });
        else if (!bPerChannel)
        {
            // One shared histogram takes three counts per pixel, which is why C is tripled below.
            // A common table moves equal channel values alike, so greys stay grey.
            Histogram8(m_pImage, sc, h[0],
                       [](const std::uint8_t* p, int* hh)
                       {
                           ++hh[p[0]];
                           ++hh[p[1]];
                           ++hh[p[2]];
                       });
            C = 3.0 * P * 0.00390625;
        }
        else
        {
            tables = 3;
            for (int c = 0; c < 3; ++c)
                Histogram8(m_pImage, sc, h[c], [c](const std::uint8_t* p, int* hh) { ++hh[p[c]]; });
        }
        for (int t = 0; t < tables; ++t)
        {
            i64 cum = 0;
            for (int k = 0; k < 256; ++k)
            {
                cum += h[t][k];
                // The full count reaches level 256, one past the byte range, hence the cap.
                levels[t][k] = std::min<i64>(Level(cum, C), 255);
            }
        }
        MapSelected(m_pImage, mid, sc, [&](int c, i64 v) { return levels[tables == 3 ? c : 0][v]; });
    }
    // The stretch must see the same region and rectangle, or it would measure and change pixels
    // that were not equalised. mid is an intermediate and is freed once AutoLevels has built its
    // own result.
    CImageProc stretch(mid, m_pRegion);
    stretch.m_rcProcess = m_rcProcess;
    MCImage* out = stretch.AutoLevels();
    delete mid;
    return out;
}

// ---- tone curves ---------------------------------------------------------------------------------

namespace
{

// Keeps gamma in 0.2 to 5, so the later 1 / g cannot divide by zero. The negated test also sends
// NaN to 0.2.
double LimitGamma(double g)
{
    if (!(g >= 0.2))
        return 0.2;
    return g > 5.0 ? 5.0 : g;
}

// Curve value at table entry k of n, spread over the curve's own points.
double CurveAt(const double* curve, int nPoints, i64 k, i64 n)
{
    // Matching sizes need no interpolation, and a table of one entry would divide by n - 1 = 0.
    if (nPoints == n || n <= 1)
        return curve[std::min<i64>(k, nPoints - 1)];
    // Stretches the index so that both ends meet: entry 32768 of 65536 on a 256-point curve gives
    // position 127.502, about halfway between points 127 and 128.
    double pos = double(k) * double(nPoints - 1) / double(n - 1);
    i64 i = static_cast<i64>(pos);
    // Stops before curve[i + 1] would be read past the end, and also serves a one-point curve.
    if (i >= nPoints - 1)
        return curve[nPoints - 1];
    double f = pos - double(i);
    return curve[i] + (curve[i + 1] - curve[i]) * f;
}

void AdjustHsv(const std::uint8_t* in, std::uint8_t* out, int hue, int sat, int val)
{
    double h, s, v;
    MCImage::RGBtoHSV(in[0], in[1], in[2], h, s, v);
    // The hue wraps once in each direction, so the shift is meant to stay within a full turn of
    // 360.
    h += hue;
    if (h < 0)
        h += 360;
    if (h > 360)
        h -= 360;
    // The percentages are relative: +50 takes a saturation of 0.4 to 0.6, -100 takes it to 0. A
    // saturation of 0 stays 0, so greys gain no colour.
    s = std::clamp(s * sat / 100 + s, 0.0, 1.0);
    v = std::clamp(v * val / 100 + v, 0.0, 1.0);
    MCImage::HSVtoRGB(h, s, v, out[0], out[1], out[2]);
}

} // namespace

// Maps the selected pixels through one 8-bit table per channel (8-bit and colour
// layouts, byteEntry(channel, value)) or through a grey table over the header range
// (16-bit and 32-bit grey, greyEntry(value - min, min, max)).
template <class ByteFn, class GreyFn> MCImage* CImageProc::MapTones(ByteFn byteEntry, GreyFn greyEntry)
{
    // Callers have already turned away unsupported layouts and converted palette colour, so what
    // arrives is 8-bit grey, true colour or wide grey.
    Layout lay = LayoutOf(m_pImage);
    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;
    if (!IsGreyWide(lay))
    {
        i64 tables[3][256];
        // Grey fills one table, colour three; MapSelected asks for no other channel.
        for (int c = 0; c < lay.channels; ++c)
            for (int i = 0; i < 256; ++i)
                tables[c][i] = byteEntry(c, i);
        MapSelected(m_pImage, out, sc, [&](int c, i64 v) { return tables[c][v]; });
        return out;
    }
    const i64 mn = sc.mn, mx = sc.mx;
    if (mx < mn)
        return out;
    auto tab = MakeGreyTable(mx - mn, [&](i64 k) { return greyEntry(k, mn, mx); });
    // Values outside the header range are clamped to it first, so they come out as the curve's end
    // values.
    MapSelected(m_pImage, out, sc, [&](int, i64 v) { return tab[ClampI(v, mn, mx) - mn]; });
    return out;
}

namespace
{

i64 GammaByte(double g, int i)
{
    // A gamma above 1 brightens: g = 2 takes 64 to sqrt(64 / 255) * 255 = 127.75, rounded to 128.
    return std::min<i64>(static_cast<i64>(std::pow(i / 255.0, 1 / g) * 255.0 + 0.5), 255);
}

i64 CurveByte(const double* curve, int nPoints, int i)
{
    // Truncates where GammaByte rounds, so a curve value of 0.5 gives 127. Negative results stay
    // in the table and become 0 when Plane::Set stores them.
    return TruncClamp(CurveAt(curve, nPoints, i, 256) * 255.0, std::numeric_limits<int>::min(), 255);
}

} // namespace

MCImage* CImageProc::GammaCorrection(double dRed, double dGreen, double dBlue)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    if (Is8BitColour(m_pImage))
        return RunOn24BitCopy([&](CImageProc& p) { return p.GammaCorrection(dRed, dGreen, dBlue); });
    // Grey has a single channel and takes the red gamma.
    if (!IsColourLayout(lay.kind))
        return GammaCorrection(dRed);
    const double gammas[3] = {LimitGamma(dRed), LimitGamma(dGreen), LimitGamma(dBlue)};
    // Colour is the one layout left here, so the grey callback is not called and just completes
    // the template.
    return MapTones([&](int c, int i) { return GammaByte(gammas[c], i); }, [](i64, i64 mn, i64) { return mn; });
}

MCImage* CImageProc::GammaCorrection(double dGamma)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    // The two overloads hand over to each other on opposite conditions, colour to the three-value
    // form and grey to this one, so the calls cannot loop.
    if (IsColourLayout(lay.kind) || Is8BitColour(m_pImage))
        return GammaCorrection(dGamma, dGamma, dGamma);
    const double g = LimitGamma(dGamma);
    return MapTones([&](int, int i) { return GammaByte(g, i); },
                    [&](i64 k, i64 mn, i64 mx)
                    {
                        const i64 R = mx - mn;
                        // A single-valued range would divide by zero.
                        if (R == 0)
                            return mn;
                        // Truncated, not rounded: on 0 to 4095 with g = 2, k = 1024 gives 2047.75
                        // and stores 2047.
                        return TruncClamp(std::pow(double(k) / double(R), 1 / g) * double(R) + double(mn), mn, mx);
                    });
}

MCImage* CImageProc::CurveAdjustment(double* lpRed, double* lpGreen, double* lpBlue, int nPoints)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None || nPoints < 1)
        return nullptr;
    // Grey uses the red curve alone, so green and blue may be null; the single-curve form checks
    // the red one.
    if (!IsColourLayout(lay.kind) && !Is8BitColour(m_pImage))
        return CurveAdjustment(lpRed, nPoints);
    if (!lpRed || !lpGreen || !lpBlue)
        return nullptr;
    if (Is8BitColour(m_pImage))
        return RunOn24BitCopy([&](CImageProc& p) { return p.CurveAdjustment(lpRed, lpGreen, lpBlue, nPoints); });
    const double* curves[3] = {lpRed, lpGreen, lpBlue};
    return MapTones([&](int c, int i) { return CurveByte(curves[c], nPoints, i); },
                    [](i64, i64 mn, i64) { return mn; });
}

MCImage* CImageProc::CurveAdjustment(double* lpCurve, int nPoints)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None || !lpCurve || nPoints < 1)
        return nullptr;
    if (IsColourLayout(lay.kind) || Is8BitColour(m_pImage))
        return CurveAdjustment(lpCurve, lpCurve, lpCurve, nPoints);
    // The curve is spread over all mx - mn + 1 grey values, then scaled to the range and moved up
    // by mn.
    return MapTones(
        [&](int, int i) { return CurveByte(lpCurve, nPoints, i); }, [&](i64 k, i64 mn, i64 mx)
        { return TruncClamp(CurveAt(lpCurve, nPoints, k, mx - mn + 1) * double(mx - mn) + double(mn), mn, mx); });
}

MCImage* CImageProc::HueSaturationValue(int nHue, int nSaturation, int nValue)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    // Hue and saturation have no meaning for wide grey, so it is copied as it is, the value
    // setting included.
    if (IsGreyWide(lay))
        return new MCImage(m_pImage);
    if (Is8BitColour(m_pImage))
        return RunOn24BitCopy([&](CImageProc& p) { return p.HueSaturationValue(nHue, nSaturation, nValue); });
    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;
    if (lay.kind == Kind::Gray8)
    {
        i64 table[256];
        for (int i = 0; i < 256; ++i)
        {
            std::uint8_t in[3] = {std::uint8_t(i), std::uint8_t(i), std::uint8_t(i)}, res[3];
            AdjustHsv(in, res, nHue, nSaturation, nValue);
            // Each grey level is run once as a colour with equal parts, and the first component of
            // the result is stored.
            table[i] = res[0];
        }
        MapSelected(m_pImage, out, sc, [&](int, i64 v) { return table[v]; });
        return out;
    }
    ForColourPixels(m_pImage, out, sc,
                    [&](const std::uint8_t* s, std::uint8_t* d) { AdjustHsv(s, d, nHue, nSaturation, nValue); });
    return out;
}

// ---- brightness and contrast -----------------------------------------------------------------------

namespace
{

// Adds one count for an output index of a table of n values to a caller's histogram of
// size bins; a longer range is binned proportionally so nothing lands past the array.
struct HistogramSink
{
    // Null switches counting off. bins is the caller's array size, n the number of output values.
    int* h = nullptr;
    i64 bins = 0, n = 0;
    // Must run before Count. A null array or a size below 1 disables the sink. Just the bins in
    // use are cleared: with 512 bins and 256 values the upper half is left untouched.
    void Start(int* hist, int size, i64 values)
    {
        h = size > 0 ? hist : nullptr;
        bins = size;
        n = values;
        if (h)
            std::fill(h, h + std::min<i64>(bins, n), 0);
    }
    void Count(i64 idx)
    {
        if (!h || idx < 0 || idx >= n)
            return;
        // With 4096 values and 256 bins, index 2048 lands in bin 128 and 4095 in bin 255. A range
        // that fits is counted one to one.
        ++h[n <= bins ? idx : idx * bins / n];
    }
};

// Truncates; callers add 0.5 where they want rounding.
inline i64 T8(double v)
{
    return TruncClamp(v, 0, 255);
}

} // namespace

// Brightness shifts the values first, then contrast reshapes them. The histogram counts the output
// of the selected pixels, and for colour the output luminance.
MCImage* CImageProc::BrightnessContrast(short nBrightness, short nContrast, int* lpHistogram, int nHistogramSize)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    // In MONOCHROME1 images low values show bright, so brightening has to lower them.
    double b = m_pImage->IsMonochrome1() ? -double(nBrightness) : double(nBrightness);
    const double k = nContrast / 100.0;
    HistogramSink hist;

    if (IsGreyWide(lay))
    {
        const i64 mn = sc.mn, mx = sc.mx, R = mx - mn;
        if (R < 0)
            return out;
        hist.Start(lpHistogram, nHistogramSize, R + 1);
        // Contrast first squeezes the range by h at each end. For 0 to 1000 and contrast 50, h is
        // 250 and the squeezed range is 249 to 750.
        double h = std::abs(k) * double(R) * 0.5, u = 0.5 - h;
        i64 lo = TruncI32(double(mn) - u), hi = TruncI32(u + double(mx));
        // A positive contrast then expands the squeezed range to lo2..hi2, here -500 to 1500,
        // which is wider than the image's range, so the ends saturate.
        double w = k * double(R) + 0.5;
        i64 lo2 = TruncI32(double(mn) - w), hi2 = TruncI32(w + double(mx));
        auto tab = MakeGreyTable(
            R,
            [&](i64 j)
            {
                // Brightness is a percentage of the number of grey values: 10 on a range of 0 to
                // 999 adds 100.
                i64 t = ClampI(TruncI32(double(mn + j) + b / 100 * double(R + 1)), mn, mx);
                if (nContrast != 0 && R > 0)
                {
                    // Continuing the example, 300 is squeezed to 399. At contrast -50 that is the
                    // final value, closer to the middle.
                    t = ClampI(TruncClamp(double(t - mn) * double(hi - lo) / double(R) + double(lo) + 0.5, mn, mx), mn,
                               mx);
                    if (nContrast > 0)
                        t = ClampI(TruncClamp(double(t - lo) * double(hi2 - lo2) / double(hi - lo) + double(lo2) + 0.5,
                                              mn, mx),
                                   mn, mx);
                }
                return t;
            });
        if (!sc.Empty())
            MapSelected(m_pImage, out, sc,
                        [&](int, i64 v)
                        {
                            // Values below the header minimum pass unchanged and are not counted.
                            if (v < mn)
                                return v;
                            i64 nv = tab[std::min(v, mx) - mn];
                            hist.Count(nv - mn);
                            return nv;
                        });
        return out;
    }

    i64 T[256];
    for (int i = 0; i < 256; ++i)
        T[i] = T8(double(i) + b / 100 * 255);
    hist.Start(lpHistogram, nHistogramSize, 256);

    if (lay.kind == Kind::Gray8)
    {
        if (nContrast != 0)
        {
            double g = 127.5 * std::abs(k) + 0.5;
            // The same squeeze on the fixed byte range: contrast 50 gives lo1 = 64 and hi1 = 190,
            // and entry 100 moves to 113.
            i64 lo1 = static_cast<i64>(g), hi1 = static_cast<i64>(255 - g);
            for (int i = 0; i < 256; ++i)
                T[i] = T8(double(T[i] - 255) * double(lo1 - hi1) / -255.0 + double(hi1) + 0.5);
            if (nContrast > 0)
            {
                // The expansion targets -127 to 382, which takes the 113 on to 71. It works from
                // the squeezed table, so the order of the two loops matters.
                i64 lo2 = static_cast<i64>(0.5 - 255 * k), hi2 = static_cast<i64>(254.5 + 255 * k);
                for (int i = 0; i < 256; ++i)
                    T[i] = T8(double(T[i] - hi1) * double(lo2 - hi2) / double(lo1 - hi1) + double(hi2) + 0.5);
            }
        }
        if (!sc.Empty())
            MapSelected(m_pImage, out, sc,
                        [&](int, i64 v)
                        {
                            hist.Count(T[v]);
                            return T[v];
                        });
        return out;
    }

    // Colour: the contrast works around the measured range of the adjusted selection.
    if (nContrast != 0 && !sc.Empty())
    {
        // The limits start crossed so that the first pixel sets both. They are measured after
        // brightness, through T, and nothing is written in this pass.
        i64 mn = 255, mx = 0;
        ForColourPixels(m_pImage, out, sc,
                        [&](const std::uint8_t* s, std::uint8_t*)
                        {
                            for (int c = 0; c < 3; ++c)
                            {
                                mn = std::min(mn, T[s[c]]);
                                mx = std::max(mx, T[s[c]]);
                            }
                        });
        // A flat selection has no spread to divide by; its one value is kept.
        if (mn == mx)
        {
            for (int i = 0; i < 256; ++i)
                T[i] = mx;
        }
        else
        {
            // With a measured range of 50 to 150 and contrast 50, the squeeze goes to 74 to 125,
            // so entry 60 becomes 79.
            double d = double(mx - mn), h = std::abs(k) * d * 0.5, u = 0.5 - h;
            i64 lo = static_cast<i64>(double(mn) - u), hi = static_cast<i64>(u + double(mx));
            for (int i = 0; i < 256; ++i)
                T[i] = T8(double(T[i] - mn) * double(hi - lo) / d + double(lo) + 0.5);
            if (nContrast > 0)
            {
                double w = k * d + 0.5;
                // The expansion then maps 74 to 125 onto 0 to 200, which takes the 79 on to 20.
                i64 lo2 = static_cast<i64>(double(mn) - w), hi2 = static_cast<i64>(w + double(mx));
                for (int i = 0; i < 256; ++i)
                    T[i] = T8(double(T[i] - lo) * double(hi2 - lo2) / double(hi - lo) + double(lo2) + 0.5);
            }
        }
    }
    if (!sc.Empty())
        ForColourPixels(m_pImage, out, sc,
                        [&](const std::uint8_t* s, std::uint8_t* d)
                        {
                            for (int c = 0; c < 3; ++c)
                                d[c] = static_cast<std::uint8_t>(T[s[c]]);
                            // Taken from the bytes just written, so the histogram shows the
                            // adjusted image, with one count per pixel and not per channel.
                            hist.Count(Luminance(d[0], d[1], d[2]));
                        });
    return out;
}
