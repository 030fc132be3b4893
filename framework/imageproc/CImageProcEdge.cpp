// Fixed 3 x 3 edge operators, the edge enhancements and the separable Gaussian blur.

#include "imageproc/CImageProc.h"
#include "imageproc/CImageProcImpl.h"

#include <cmath>
#include <cstdlib>

using namespace imageproc;

namespace
{

// Computes edge images, edge-enhanced images and a Gaussian blur in a fresh copy of the source.
// The public edge methods pass one of these kinds to EdgeOperator, which sends the two Laplacian
// kinds to LaplacianPlane and the rest to CompassPlane, one channel at a time. Edge kinds store
// the response itself, Enh kinds blend it with the pixel. Gaussian runs GaussianPass twice, rows
// first and columns second. Neighbours are read from an unmodified plane, so results do not depend
// on scan order.
enum EdgeKind
{
    EdgeLaplacian,
    EdgeKirsch,
    EdgeSobel,
    EdgePrewitt,
    EnhLaplacian,
    EnhKirsch,
    EnhSobel,
    EnhPrewitt,
    EnhAmount
};

// Keeps the fraction, unlike TruncClamp, so a later blend still sees it.
inline double ClampD(double v, i64 lo, i64 hi)
{
    if (v < static_cast<double>(lo))
        return static_cast<double>(lo);
    if (v > static_cast<double>(hi))
        return static_cast<double>(hi);
    return v;
}

// The response is the window sum minus n times the centre, which weights the centre by -(n - 1).
// With p = 10 and neighbours of 10 except one of 20, the sum is 100 and the response 100 - 90 =
// 10. Only the centre is tested against the selection; unselected neighbours inside the rectangle
// still count.
template <class T> void LaplacianPlane(const Plane<T>& s, const Plane<T>& d, const Scope& sc, bool enhance)
{
    for (int y = sc.top; y <= sc.bottom; ++y)
    {
        // The window shrinks at the rectangle's border, and n below shrinks with it (4 in a
        // corner), so a flat area still gives a zero response there.
        int y0 = std::max(sc.top, y - 1), y1 = std::min(sc.bottom, y + 1);
        for (int x = sc.left; x <= sc.right; ++x)
        {
            if (!sc.In(x, y))
                continue;
            int x0 = std::max(sc.left, x - 1), x1 = std::min(sc.right, x + 1);
            i64 sum = 0;
            for (int yy = y0; yy <= y1; ++yy)
                for (int xx = x0; xx <= x1; ++xx)
                    sum += s.Get(xx, yy);
            i64 n = i64(y1 - y0 + 1) * (x1 - x0 + 1);
            i64 p = s.Get(x, y);
            double resp = static_cast<double>(sum - n * p) + 0.5;
            // The response is clamped before blending, so a negative one adds no darkening when
            // the range starts at 0: p = 100 with response -80 gives 90, with response 200 it
            // gives 110.
            if (enhance)
                d.Set(x, y, TruncClamp(0.9 * double(p) + 0.1 * ClampD(resp, sc.mn, sc.mx), sc.mn, sc.mx));
            else
                d.Set(x, y, TruncClamp(resp, sc.mn, sc.mx));
        }
    }
}

// Unlike LaplacianPlane this needs all eight neighbours, so the outermost ring of the rectangle is
// skipped and keeps the copied pixels. A rectangle under three pixels wide or high is left as it
// was.
template <class T>
void CompassPlane(const Plane<T>& s, const Plane<T>& d, const Scope& sc, const Layout& lay, int kind, double amount)
{
    const bool table8 = lay.kind != Kind::Gray16 && lay.kind != Kind::Gray32;
    for (int y = sc.top + 1; y <= sc.bottom - 1; ++y)
        for (int x = sc.left + 1; x <= sc.right - 1; ++x)
        {
            if (!sc.In(x, y))
                continue;
            i64 nw = s.Get(x - 1, y - 1), n = s.Get(x, y - 1), ne = s.Get(x + 1, y - 1);
            i64 w = s.Get(x - 1, y), p = s.Get(x, y), e = s.Get(x + 1, y);
            i64 sw = s.Get(x - 1, y + 1), so = s.Get(x, y + 1), se = s.Get(x + 1, y + 1);
            if (kind == EdgeKirsch || kind == EnhKirsch)
            {
                // Four differences cover eight compass directions, since the opposite ones differ
                // just in sign and the absolute value is taken. Columns of 10, 10 and 50 give ke =
                // 150 - 30 = 120 and kne = 110 - 30 = 80, so k is 120.
                i64 kn = (nw + n + ne) - (sw + so + se);
                i64 kne = (n + ne + e) - (w + sw + so);
                i64 ke = (ne + e + se) - (nw + w + sw);
                i64 kse = (e + se + so) - (n + nw + w);
                i64 k = std::max({std::abs(kn), std::abs(kne), std::abs(ke), std::abs(kse)});
                if (kind == EdgeKirsch)
                    d.Set(x, y, ClampI(k, sc.mn, sc.mx));
                else
                    d.Set(x, y, ClampI(TruncI32(0.9 * double(p) + 0.1 * double(k)), sc.mn, sc.mx));
                continue;
            }
            // Sobel doubles the middle neighbour of each side; Prewitt and EnhAmount weight the
            // three alike.
            const i64 wgt = (kind == EdgeSobel || kind == EnhSobel) ? 2 : 1;
            i64 gy = (nw + wgt * n + ne) - (sw + wgt * so + se);
            i64 gx = (nw + wgt * w + sw) - (ne + wgt * e + se);
            double gxd = double(gx), gyd = double(gy);
            double mag = std::sqrt(gxd * gxd + gyd * gyd);
            if (kind == EdgeSobel || kind == EdgePrewitt)
            {
                d.Set(x, y, TruncClamp(mag, sc.mn, sc.mx));
                continue;
            }
            // The blended magnitude: small 8-bit and colour gradients use the clamped value
            // (and the 8-bit Sobel enhancement its integer part).
            double m = mag;
            // With a range of 0 to 255, gradients of 200 and 200 have magnitude 282.8 and enter
            // the blend as 255, while 300 and 0 fail this test and enter as 300.
            if (table8 && std::abs(gx) <= 255 && std::abs(gy) <= 255)
            {
                m = ClampD(mag, sc.mn, sc.mx);
                if (kind == EnhSobel && lay.kind == Kind::Gray8)
                    m = std::trunc(m);
            }
            // An amount of 0 gives the pixel back and 1 gives the magnitude alone. Amount 0.5 with
            // p = 100 and m = 40 gives 70. Amounts outside 0 to 1 extrapolate, and the final clamp
            // bounds the result.
            double v = kind == EnhAmount ? amount * m + (1 - amount) * double(p) : 0.9 * double(p) + 0.1 * m;
            d.Set(x, y, TruncClamp(v, sc.mn, sc.mx));
        }
}

} // namespace

// An empty rectangle or a layout WithSampleType does not handle yields the plain copy, not null.
// dAmount matters for EnhAmount alone.
MCImage* CImageProc::EdgeOperator(int nKind, double dAmount)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = CreateImageCopy();
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (sc.Empty())
        return out;
    WithSampleType(m_pImage,
                   [&]<class T>(Layout lay)
                   {
                       for (int c = 0; c < lay.channels; ++c)
                       {
                           Plane<T> s = MakePlane<T>(m_pImage, c, lay.step), d = MakePlane<T>(out, c, lay.step);
                           if (nKind == EdgeLaplacian || nKind == EnhLaplacian)
                               LaplacianPlane(s, d, sc, nKind == EnhLaplacian);
                           else
                               CompassPlane(s, d, sc, lay, nKind, dAmount);
                       }
                   });
    return out;
}

MCImage* CImageProc::Laplacian()
{
    return EdgeOperator(EdgeLaplacian, 0);
}
MCImage* CImageProc::Kirsch()
{
    return EdgeOperator(EdgeKirsch, 0);
}
MCImage* CImageProc::Sobel()
{
    return EdgeOperator(EdgeSobel, 0);
}
MCImage* CImageProc::Prewitt()
{
    return EdgeOperator(EdgePrewitt, 0);
}
MCImage* CImageProc::EdgeEnhancementLaplacian()
{
    return EdgeOperator(EnhLaplacian, 0);
}
MCImage* CImageProc::EdgeEnhancementKirsch()
{
    return EdgeOperator(EnhKirsch, 0);
}
MCImage* CImageProc::EdgeEnhancementSobel()
{
    return EdgeOperator(EnhSobel, 0);
}
MCImage* CImageProc::EdgeEnhancementPrewitt()
{
    return EdgeOperator(EnhPrewitt, 0);
}
MCImage* CImageProc::EdgeEnhancement(int nAmount)
{
    // The floating divisor keeps the fraction: 35 becomes 0.35.
    return EdgeOperator(EnhAmount, nAmount / 100.0);
}

// ---- Gaussian -----------------------------------------------------------------------------

namespace
{

// One-dimensional pass. Dividing by W, the sum of the weights used, keeps the brightness level
// where taps fall outside the rectangle and are dropped.
template <class T> void GaussianPass(const Plane<T>& s, const Plane<T>& d, const Scope& sc,
                                     const std::vector<double>& w, int u, bool horizontal, i64 lo, i64 hi)
{
    for (int y = sc.top; y <= sc.bottom; ++y)
        for (int x = sc.left; x <= sc.right; ++x)
        {
            if (!sc.In(x, y))
                continue;
            double S = 0, W = 0;
            for (int k = 0; k <= 2 * u; ++k)
            {
                i64 c = (horizontal ? x : y) - i64(u) + k;
                if (horizontal ? (c < sc.left || c > sc.right) : (c < sc.top || c > sc.bottom))
                    continue;
                i64 v = horizontal ? s.Get(static_cast<int>(c), y) : s.Get(x, static_cast<int>(c));
                S += w[k] * double(v);
                W += w[k];
            }
            // A sigma of 0 gives a NaN weight and a negative sigma a negative one; both fail this
            // test, so the pixel keeps its copied value.
            if (W > 0)
                d.Set(x, y, RoundClamp(S / W, lo, hi));
        }
}

} // namespace

MCImage* CImageProc::Gaussian(double dSigma)
{
    if (!m_pImage)
        return nullptr;
    // A radius below 0 has no kernel.
    if (!std::isfinite(dSigma) || dSigma + dSigma <= -1.0)
        return nullptr;
    MCImage* out = CreateImageCopy();
    Layout lay = LayoutOf(m_pImage);
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);
    if (lay.kind == Kind::None || sc.Empty())
        return out;

    // Taps further out than the rectangle never land inside it, so the kernel stops there.
    double radius = std::trunc(dSigma + dSigma);
    i64 span = std::max<i64>(sc.right - sc.left, sc.bottom - sc.top) + 1;
    // Limiting the radius before the cast also keeps a huge sigma from overflowing int or the
    // weight vector.
    int u = static_cast<int>(std::min<double>(radius, double(span)));
    std::vector<double> w(2 * std::size_t(u) + 1);
    for (int k = 0; k <= 2 * u; ++k)
    {
        double dd = double(k - u);
        // The constant divisor cancels out in S / W. Sigma 1 gives five taps in the proportions
        // 0.135, 0.607, 1, 0.607, 0.135.
        w[k] = std::pow(2.718, -(dd * dd) / (2 * dSigma * dSigma)) / (dSigma * 2.5066272160016134);
    }

    std::size_t area = PixelAreaSize(m_pImage);
    std::uint8_t* scratch = static_cast<std::uint8_t*>(std::malloc(area ? area : 1));
    // Without memory for the second pass the copy is returned unblurred.
    if (!scratch)
        return out;
    // Byte samples may use the full 0 to 255; wide grey stays within the header range.
    i64 lo = sc.mn, hi = sc.mx;
    if (lay.kind == Kind::Gray8 || IsColourLayout(lay.kind))
    {
        lo = 0;
        hi = 255;
    }
    WithSampleType(m_pImage,
                   [&]<class T>(Layout l)
                   {
                       for (int c = 0; c < l.channels; ++c)
                           GaussianPass(MakePlane<T>(m_pImage, c, l.step), MakePlane<T>(out, c, l.step), sc, w, u, true,
                                        lo, hi);
                       // The column pass needs the finished row pass of every channel as its
                       // input. Reading from out directly would mix in rows already blurred
                       // vertically. Unselected pixels in this snapshot still hold source values.
                       std::memcpy(scratch, Bits(out), area);
                       for (int c = 0; c < l.channels; ++c)
                       {
                           Plane<T> sp = MakePlane<T>(out, c, l.step);
                           // The plane keeps the geometry of out but reads from the snapshot.
                           sp.base = scratch + c;
                           GaussianPass(sp, MakePlane<T>(out, c, l.step), sc, w, u, false, lo, hi);
                       }
                   });
    std::free(scratch);
    return out;
}
