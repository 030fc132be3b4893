// The filter object, the region copy helpers, the geometric wrappers, painting, colour
// modes and the two-image operations.

#include "imageproc/CImageProc.h"
#include "imageproc/CImageProcImpl.h"

#include <cstdlib>

using namespace imageproc;

namespace
{

// The whole image with inclusive bounds; an image without pixels gives an empty rectangle.
CRect WholeImage(MCImage* img)
{
    // Right and bottom name the last pixel, not one past it: a 640 by 480 image gives 0, 0, 639,
    // 479. Code using these rectangles must loop with <= and add 1 for a width or height.
    CRect rc;
    if (img && img->GetImage())
        rc.SetRect(0, 0, static_cast<int>(img->GetWidth()) - 1, static_cast<int>(img->GetHeight()) - 1);
    return rc;
}

// Intersection of an inclusive rectangle with the image; right < left when nothing is left.
CRect ClipToImage(MCImage* img, const CRect& rc)
{
    CRect out;
    // Set before the first test so that every early return hands back an empty rectangle, which an
    // inclusive loop skips.
    out.SetRect(0, 0, -1, -1);
    if (!img || !img->GetImage())
        return out;
    // Signed 64-bit arithmetic lets a zero width give a last column of -1, which the test below
    // sees as empty. For a width of 100, columns -5 to 200 become 0 to 99.
    i64 w = img->GetWidth(), h = img->GetHeight();
    i64 l = std::max<i64>(rc.left, 0), t = std::max<i64>(rc.top, 0);
    i64 r = std::min<i64>(rc.right, w - 1), b = std::min<i64>(rc.bottom, h - 1);
    if (r < l || b < t)
        return out;
    out.SetRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
    return out;
}

// Zero marks a depth the copy helpers do not handle, and they must test for it before computing
// sizes. The image is not tested here, so it has to be non-null.
int BytesPerPixel(MCImage* img)
{
    switch (img->GetImageBitCount())
    {
        case 8: return 1;
        case 16: return 2;
        case 24: return 3;
        case 32: return 4;
        default: return 0;
    }
}

// A new image holding a byte copy of the source's block.
MCImage* BlockCopy(MCImage* img)
{
    // When no block comes back the result is an image object without pixels, never null. That is
    // why the wrappers below call methods on it without a test.
    unsigned char* block = reinterpret_cast<unsigned char*>(img->CopyImage());
    if (!block)
        return new MCImage();
    return new MCImage(reinterpret_cast<_MIMAGEHEADER*>(block));
}

} // namespace

// The image is kept by pointer and read by each later operation, so it must outlive this object.
// The destructor does not delete it.
CImageProc::CImageProc(MCImage* lpImage) : m_pImage(lpImage), m_pRegion(nullptr)
{
    m_rcProcess = WholeImage(lpImage);
}

CImageProc::CImageProc(MCImage* lpImage, MCRegion* lpRegion) : m_pImage(lpImage), m_pRegion(nullptr)
{
    // A region that selects everything is stored as no region, so the region copy helpers then
    // return null or do nothing. The region is also kept by pointer and must stay alive.
    if (lpRegion && !lpRegion->IsAllSelected())
        m_pRegion = lpRegion;
    m_rcProcess = WholeImage(lpImage);
}

CImageProc::~CImageProc() = default;

MCImage* CImageProc::CreateImageCopy()
{
    if (!m_pImage)
        return nullptr;
    // The copy belongs to the caller, as do the images returned by the other operations.
    return new MCImage(m_pImage);
}

// The rectangle limits Paint, Subtraction and Difference, which pass it to MakeScope. The region
// copy helpers and the geometric wrappers do not look at it.
void CImageProc::SetRect(CRect rect)
{
    // Kept inside the image so that no operation can visit a pixel beyond it.
    if (!m_pImage || !m_pImage->GetImage())
    {
        m_rcProcess.SetRect(0, 0, 0, 0);
        return;
    }
    m_rcProcess = ClipToImage(m_pImage, rect);
}

// ---- region copy helpers -------------------------------------------------------------

bool CImageProc::RegionCopyGuard() const
{
    // The selection is tested again here, because the constructor looked at it only once and the
    // region object is shared with the caller. The null tests must come first.
    return m_pImage && m_pImage->GetImage() && m_pRegion && !m_pRegion->IsAllSelected();
}

// Returns the region's bounding rectangle, clipped to the image, as rows packed without gaps;
// pixels of the rectangle outside the region are included. The buffer comes from malloc, so the
// caller releases it with free. Null means no usable region, an unhandled depth, nothing left
// after clipping, or no memory.
unsigned char* CImageProc::GetRegionBits()
{
    if (!RegionCopyGuard())
        return nullptr;
    int bpp = BytesPerPixel(m_pImage);
    if (bpp == 0)
        return nullptr;
    CRect rc = ClipToImage(m_pImage, m_pRegion->GetRegionRect());
    if (rc.right < rc.left || rc.bottom < rc.top)
        return nullptr;
    // Inclusive edges need the + 1: columns 10 to 19 at 24 bits make 10 pixels, or 30 bytes a row.
    std::size_t rowBytes = static_cast<std::size_t>(rc.right - rc.left + 1) * bpp;
    std::size_t rows = static_cast<std::size_t>(rc.bottom - rc.top + 1);
    unsigned char* out = static_cast<unsigned char*>(std::malloc(rowBytes * rows));
    if (!out)
        return nullptr;
    const std::uint8_t* bits = Bits(m_pImage);
    // Image rows follow each other without padding, so a 24-bit image 101 pixels wide has a stride
    // of 303 bytes, not 304.
    std::size_t stride = static_cast<std::size_t>(m_pImage->GetWidth()) * bpp;
    for (std::size_t i = 0; i < rows; ++i)
        std::memcpy(out + i * rowBytes, bits + (rc.top + i) * stride + static_cast<std::size_t>(rc.left) * bpp,
                    rowBytes);
    return out;
}

// Reading is the same for both pairs of helpers. The difference lies in writing back:
// SetRegionBits respects the region's shape, SetRegionRectBits writes the full rectangle.
unsigned char* CImageProc::GetRegionRectBits()
{
    return GetRegionBits();
}

namespace
{

// Copies pixels of the region's clipped bounding rectangle from a packed buffer back into
// an image-shaped destination; only pixels inside the region unless bWhole.
void CopyBack(MCImage* img, MCRegion* region, unsigned char* dst, const unsigned char* src, int bpp, bool bWhole)
{
    // The rectangle is worked out again just as in GetRegionBits, and the packed buffer carries no
    // size of its own. If the region or the image size changes between the read and the write, the
    // offsets no longer match the buffer.
    CRect rc = ClipToImage(img, region->GetRegionRect());
    if (rc.right < rc.left || rc.bottom < rc.top)
        return;
    std::size_t rowBytes = static_cast<std::size_t>(rc.right - rc.left + 1) * bpp;
    std::size_t stride = static_cast<std::size_t>(img->GetWidth()) * bpp;
    for (int y = rc.top; y <= rc.bottom; ++y)
    {
        // The packed source counts rows from the clipped top, while the destination counts from
        // the image's first row. With a top of 50, row 50 reads packed row 0.
        const unsigned char* s = src + static_cast<std::size_t>(y - rc.top) * rowBytes;
        unsigned char* d = dst + static_cast<std::size_t>(y) * stride + static_cast<std::size_t>(rc.left) * bpp;
        if (bWhole)
        {
            std::memcpy(d, s, rowBytes);
            continue;
        }
        // Both pointers advance for pixels outside the region too, because the packed buffer holds
        // those pixels as well.
        for (int x = rc.left; x <= rc.right; ++x, s += bpp, d += bpp)
            if (region->IsInsideRegion(x, y))
                std::memcpy(d, s, bpp);
    }
}

} // namespace

// The destination must be laid out like the whole image, with the same width and depth, but need
// not be the image's own pixels. Pixels outside the region keep what the destination held.
void CImageProc::SetRegionBits(unsigned char* lpDest, unsigned char* lpSource)
{
    if (!lpDest || !lpSource || !RegionCopyGuard())
        return;
    int bpp = BytesPerPixel(m_pImage);
    if (bpp == 1)
        SetRegionEightBitBits(lpDest, lpSource);
    else if (bpp)
        CopyBack(m_pImage, m_pRegion, lpDest, lpSource, bpp, false);
}

// Can be called directly, so it repeats the tests and does nothing unless the image has 8 bits.
void CImageProc::SetRegionEightBitBits(unsigned char* lpDest, unsigned char* lpSource)
{
    if (!lpDest || !lpSource || !RegionCopyGuard() || m_pImage->GetImageBitCount() != 8)
        return;
    CopyBack(m_pImage, m_pRegion, lpDest, lpSource, 1, false);
}

// Takes the same buffers as SetRegionBits but overwrites the whole clipped rectangle, including
// pixels the region leaves out.
void CImageProc::SetRegionRectBits(unsigned char* lpDest, unsigned char* lpSource)
{
    if (!lpDest || !lpSource || !RegionCopyGuard())
        return;
    int bpp = BytesPerPixel(m_pImage);
    if (bpp == 1)
        SetRegionRectEightBitBits(lpDest, lpSource);
    else if (bpp)
        CopyBack(m_pImage, m_pRegion, lpDest, lpSource, bpp, true);
}

void CImageProc::SetRegionRectEightBitBits(unsigned char* lpDest, unsigned char* lpSource)
{
    if (!lpDest || !lpSource || !RegionCopyGuard() || m_pImage->GetImageBitCount() != 8)
        return;
    CopyBack(m_pImage, m_pRegion, lpDest, lpSource, 1, true);
}

// ---- geometric wrappers ----------------------------------------------------------------

MCImage* CImageProc::Crop(_RECT rect)
{
    // The edges are inclusive, so left 10 and right 19 give a width of 10. The subtraction is done
    // in 64 bits because the difference of two extreme int edges would overflow an int.
    i64 w = i64(rect.right) - rect.left + 1, h = i64(rect.bottom) - rect.top + 1;
    return Crop(rect.left, rect.top, static_cast<int>(w), static_cast<int>(h));
}

MCImage* CImageProc::Crop(int x, int y, int nWidth, int nHeight)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->Crop(static_cast<unsigned int>(x), static_cast<unsigned int>(y), static_cast<unsigned int>(nWidth),
              static_cast<unsigned int>(nHeight));
    return out;
}

MCImage* CImageProc::Crop(CRect& rect)
{
    if (!m_pImage)
        return nullptr;
    // Unlike the other two overloads, this one copies through the MCImage constructor and hands
    // the edges over as they are, leaving their meaning to MCImage::Crop.
    MCImage* out = new MCImage(m_pImage);
    _RECT r;
    r.left = rect.left;
    r.top = rect.top;
    r.right = rect.right;
    r.bottom = rect.bottom;
    out->Crop(r);
    return out;
}

// The wrappers from here to Rotate share one pattern: copy the block, change the copy, return it.
// The source image stays untouched. Null is returned only when the needed pointers are missing, so
// a non-null result may still be an image without pixels.
MCImage* CImageProc::Resize(int nWidth, int nHeight, int nMode)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->Resize(static_cast<unsigned int>(nWidth), static_cast<unsigned int>(nHeight), nMode);
    return out;
}

MCImage* CImageProc::CanvasSize(int nWidth, int nHeight, int nAnchor)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->CanvasSize(static_cast<unsigned int>(nWidth), static_cast<unsigned int>(nHeight), nAnchor);
    return out;
}

MCImage* CImageProc::Transform(CPoint* lpPoints, MCOLOR clBackground)
{
    if (!m_pImage || !lpPoints)
        return nullptr;
    // The array must hold four points, running clockwise from the upper left corner; its length
    // cannot be tested here.
    return Transform(lpPoints[0], lpPoints[1], lpPoints[2], lpPoints[3], clBackground);
}

MCImage* CImageProc::Transform(CPoint ptUpperLeft, CPoint ptUpperRight, CPoint ptLowerRight, CPoint ptLowerLeft,
                               MCOLOR clBackground)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->Transform(ptUpperLeft, ptUpperRight, ptLowerRight, ptLowerLeft, clBackground);
    return out;
}

MCImage* CImageProc::FlipHorizontally()
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->FlipHorizontally();
    return out;
}

MCImage* CImageProc::FlipVertically()
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->FlipVertically();
    return out;
}

MCImage* CImageProc::Rotate90Degrees(int nDirection)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->Rotate90Degrees(nDirection);
    return out;
}

MCImage* CImageProc::Rotate180Degrees()
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->Rotate180Degrees();
    return out;
}

MCImage* CImageProc::Rotate(double dAngle, int nDirection, int nInterpolation, MCOLOR clBackground)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = BlockCopy(m_pImage);
    out->Rotate(dAngle, nDirection, nInterpolation, clBackground);
    return out;
}

// ---- clear and fill ------------------------------------------------------------------

namespace
{
// Tells Paint where the value comes from: three colour components, one number, the last pixel of
// the image, or a corner pixel.
enum PaintKind
{
    PaintRgb,
    PaintValue,
    PaintBackground,
    PaintCorner
};
}

MCImage* CImageProc::Clear(unsigned char nRed, unsigned char nGreen, unsigned char nBlue)
{
    // Red is passed twice, since Paint uses the single value instead of the components when the
    // image is not in a colour layout. On a grey image green and blue therefore have no effect.
    return Paint(PaintRgb, nRed, nRed, nGreen, nBlue);
}

MCImage* CImageProc::Clear(short nValue)
{
    // On a colour image the number goes to all three channels, limited to 0 to 255, so 300 paints
    // white and -5 paints black.
    return Paint(PaintValue, nValue, 0, 0, 0);
}

MCImage* CImageProc::Clear()
{
    return Paint(PaintBackground, 0, 0, 0, 0);
}

MCImage* CImageProc::Fill()
{
    return Paint(PaintCorner, 0, 0, 0, 0);
}

MCImage* CImageProc::Paint(int nKind, int nValue, unsigned char r, unsigned char g, unsigned char b)
{
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None)
        return nullptr;
    MCImage* out = CreateImageCopy();
    int w = static_cast<int>(m_pImage->GetWidth()), h = static_cast<int>(m_pImage->GetHeight());
    if (w <= 0 || h <= 0)
        return out;
    // The scope joins region and process rectangle: its edges bound the loops, In decides per
    // pixel, and mn and mx limit values that are not 8-bit.
    Scope sc = MakeScope(m_pImage, m_pRegion, m_rcProcess);

    // The pixel whose value Clear() and Fill() spread.
    int sx = w - 1, sy = h - 1;
    if (nKind == PaintCorner)
    {
        sx = sy = 0;
        if (m_pRegion)
        {
            CRect rc = m_pRegion->GetRegionRect();
            // The region may begin outside the image, so its corner is clamped: a left edge of -20
            // reads column 0. The corner belongs to the bounding rectangle and need not lie inside
            // the region.
            sx = static_cast<int>(ClampI(rc.left, 0, w - 1));
            sy = static_cast<int>(ClampI(rc.top, 0, h - 1));
        }
    }
    bool fromPixel = nKind == PaintBackground || nKind == PaintCorner;

    // WithSampleType supplies the sample type T, so one body serves every layout. The value is
    // settled first from the source image, then written to the copy.
    WithSampleType(m_pImage,
                   [&]<class T>(Layout l)
                   {
                       i64 v[3] = {0, 0, 0};
                       if (IsColourLayout(l.kind))
                       {
                           for (int c = 0; c < 3; ++c)
                           {
                               Plane<T> src = MakePlane<T>(m_pImage, c, l.step);
                               if (fromPixel)
                                   v[c] = src.Get(sx, sy);
                               else if (nKind == PaintRgb)
                                   v[c] = c == 0 ? r : (c == 1 ? g : b);
                               else
                                   v[c] = ClampI(nValue, 0, 255);
                           }
                       }
                       else
                       {
                           Plane<T> src = MakePlane<T>(m_pImage, 0, l.step);
                           bool palette16 = l.kind == Kind::Gray16 && m_pImage->IsPaletteColor();
                           if (fromPixel)
                               v[0] = l.kind == Kind::Gray8 ? src.Get(sx, sy) : ClampI(src.Get(sx, sy), sc.mn, sc.mx);
                           else if (l.kind == Kind::Gray8)
                               v[0] = ClampI(nValue, 0, 255);
                           else if (palette16)
                           {
                               // The value is a palette index, read unsigned.
                               i64 idx = static_cast<std::uint16_t>(nValue);
                               // An index past the end falls back to the last entry: -1 reads as
                               // 65535, which becomes 255 in a palette of 256. An empty palette
                               // gives index 0.
                               i64 count = m_pImage->GetPaletteSize();
                               v[0] = idx >= count ? std::max<i64>(count - 1, 0) : idx;
                           }
                           else
                               v[0] = ClampI(nValue, sc.mn, sc.mx);
                       }
                       for (int c = 0; c < l.channels; ++c)
                       {
                           Plane<T> dst = MakePlane<T>(out, c, l.step);
                           for (int y = sc.top; y <= sc.bottom; ++y)
                               for (int x = sc.left; x <= sc.right; ++x)
                                   if (sc.In(x, y))
                                       dst.Set(x, y, v[c]);
                       }
                   });
    return out;
}

// ---- colour modes ----------------------------------------------------------------------

MCImage* CImageProc::ModePaletteColor()
{
    if (!m_pImage)
        return nullptr;
    // Stops after ConvertToMono; ModeGrayscale goes on to ConvertToGrayscale from the same point.
    MCImage* out = new MCImage(m_pImage);
    out->ConvertToMono();
    return out;
}

MCImage* CImageProc::ModeGrayscale()
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = new MCImage(m_pImage);
    out->ConvertToMono();
    out->ConvertToGrayscale();
    return out;
}

MCImage* CImageProc::ModeRgbColor()
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = new MCImage(m_pImage);
    out->ConvertTo24Bit();
    return out;
}

MCImage* CImageProc::Discoloration(double dRed, double dGreen, double dBlue)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = new MCImage(m_pImage);
    // The weights are divided by their sum, so 2, 1, 1 act as 0.5, 0.25, 0.25. A sum of zero would
    // divide by zero, so such weights are passed on unchanged.
    double s = dRed + dGreen + dBlue;
    if (s != 0)
        out->ConvertToMono(dRed / s, dGreen / s, dBlue / s);
    else
        out->ConvertToMono(dRed, dGreen, dBlue);
    out->ConvertToGrayscale();
    return out;
}

// ---- subtraction, difference, merge ----------------------------------------------------

namespace
{

// Colour in the sense of the two-image operations: palette colour at 8 and 16 bits,
// every 24-bit and 32-bit colour image.
bool IsColourSource(MCImage* img, const Layout& lay)
{
    if (IsColourLayout(lay.kind))
        return true;
    return (lay.kind == Kind::Gray8 || lay.kind == Kind::Gray16) && img->IsColorImage();
}

// A second image is read with the source's geometry, so it must have it.
bool SameGeometry(MCImage* a, MCImage* b)
{
    // Equal bit counts matter as much as equal size, because the callers read both images with the
    // source's sample type and step. The first image is not tested and must have pixels.
    return b && b->GetImage() && a->GetWidth() == b->GetWidth() && a->GetHeight() == b->GetHeight() &&
           a->GetImageBitCount() == b->GetImageBitCount();
}

} // namespace

// Subtracts the mask, shifted by dx and dy, and stretches the signed result around a middle grey.
// One pass finds the largest difference, a second scales by it, so the contrast of the result
// depends on the whole process rectangle.
MCImage* CImageProc::Subtraction(MCImage* lpMask, int dx, int dy, bool bReverse)
{
    if (!m_pImage || !lpMask)
        return nullptr;
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None || !SameGeometry(m_pImage, lpMask))
        return nullptr;
    MCImage* out = CreateImageCopy();
    // Colour images are not subtracted: the caller gets an unchanged copy, not null.
    if (IsColourSource(m_pImage, lay))
        return out;
    // The region is deliberately left out as a null argument, so only the process rectangle limits
    // this operation.
    Scope sc = MakeScope(m_pImage, nullptr, m_rcProcess);
    i64 mid, lo, hi;
    double amp;
    if (lay.kind == Kind::Gray8)
    {
        mid = 127;
        // The largest difference lands 101.4 from the middle, so 8-bit results span 25.6 to 228.4
        // before TruncClamp and keep clear of both ends.
        amp = 101.4;
        lo = 0;
        hi = 255;
    }
    else
    {
        // For values 0 to 4095 the middle is 2048 and the amplitude 2048 - 409.6 = 1638.4, a tenth
        // of the range being kept free at each end.
        i64 range = sc.mx - sc.mn;
        mid = sc.mn + (range + 1) / 2;
        amp = static_cast<double>(mid) - static_cast<double>(range + 1) / 10.0;
        lo = sc.mn;
        hi = sc.mx;
    }
    WithSampleType(
        m_pImage,
        [&]<class T>(Layout l)
        {
            Plane<T> s = MakePlane<T>(m_pImage, 0, l.step);
            Plane<T> m = MakePlane<T>(lpMask, 0, l.step);
            Plane<T> d = MakePlane<T>(out, 0, l.step);
            auto paired = [&](int x, int y)
            {
                // The partner must lie in the process rectangle, not merely in the mask. With dx =
                // 5 and a left edge of 0, columns 0 to 4 have none. The 64-bit difference keeps a
                // large shift from overflowing.
                i64 mx = i64(x) - dx, my = i64(y) - dy;
                return my >= sc.top && my <= sc.bottom && mx >= sc.left && mx <= sc.right;
            };
            double largest = 0;
            for (int y = sc.top; y <= sc.bottom; ++y)
                for (int x = sc.left; x <= sc.right; ++x)
                    if (paired(x, y))
                    {
                        i64 diff = s.Get(x, y) - m.Get(static_cast<int>(x - i64(dx)), static_cast<int>(y - i64(dy)));
                        largest = std::max(largest, static_cast<double>(diff < 0 ? -diff : diff));
                    }
            // Two equal images have a largest difference of 0; a scale of 1 avoids the division
            // and gives the middle value everywhere. At 8 bits a largest difference of 50 gives
            // 2.028, so -25 becomes 127 - 50.7 = 76.3.
            double scale = largest > 0 ? amp / largest : 1.0;
            for (int y = sc.top; y <= sc.bottom; ++y)
                for (int x = sc.left; x <= sc.right; ++x)
                {
                    if (!paired(x, y))
                    {
                        // A pixel without a partner gets the value of a zero difference, so the
                        // uncovered border looks like unchanged background.
                        d.Set(x, y, mid);
                        continue;
                    }
                    i64 diff = s.Get(x, y) - m.Get(static_cast<int>(x - i64(dx)), static_cast<int>(y - i64(dy)));
                    // Reversing only flips the sign here; the first pass used absolute values, so
                    // the scale is the same either way.
                    if (bReverse)
                        diff = -diff;
                    d.Set(x, y, TruncClamp(static_cast<double>(diff) * scale + static_cast<double>(mid), lo, hi));
                }
        });
    return out;
}

// Plain source minus second image, with neither shift nor stretching. It shares Subtraction's
// conditions: null for unlike geometry, an unchanged copy for colour, and no use of the region.
MCImage* CImageProc::Difference(MCImage* lpImage)
{
    if (!m_pImage || !lpImage)
        return nullptr;
    Layout lay = LayoutOf(m_pImage);
    if (lay.kind == Kind::None || !SameGeometry(m_pImage, lpImage))
        return nullptr;
    MCImage* out = CreateImageCopy();
    if (IsColourSource(m_pImage, lay))
        return out;
    Scope sc = MakeScope(m_pImage, nullptr, m_rcProcess);
    WithSampleType(m_pImage,
                   [&]<class T>(Layout l)
                   {
                       Plane<T> s = MakePlane<T>(m_pImage, 0, l.step);
                       Plane<T> o = MakePlane<T>(lpImage, 0, l.step);
                       Plane<T> d = MakePlane<T>(out, 0, l.step);
                       for (int y = sc.top; y <= sc.bottom; ++y)
                           for (int x = sc.left; x <= sc.right; ++x)
                           {
                               i64 diff = s.Get(x, y) - o.Get(x, y);
                               // At 8 bits 40 - 70 becomes 0 and 70 - 40 stays 30; no upper limit
                               // is needed, as two bytes differ by at most 255. Other layouts keep
                               // a negative difference if their value range reaches below zero.
                               if (l.kind == Kind::Gray8)
                                   d.Set(x, y, diff > 0 ? diff : 0);
                               else
                                   d.Set(x, y, ClampI(diff, sc.mn, sc.mx));
                           }
                   });
    return out;
}

// A missing source gives null, but a missing or blockless annotation gives an image object without
// pixels, so callers must test for both. Sizes and depths are not compared here before the copy is
// merged.
MCImage* CImageProc::MergeAnnotated(MCImage* lpAnnotation)
{
    if (!m_pImage)
        return nullptr;
    MCImage* out = CreateImageCopy();
    if (!lpAnnotation || !lpAnnotation->GetImage())
    {
        // Nothing to merge with: the result carries no block, as the image model leaves it.
        delete out;
        return new MCImage();
    }
    out->MergeAnnotated(lpAnnotation);
    return out;
}
