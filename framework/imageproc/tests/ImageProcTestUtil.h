/*
 * Builds small images and selections from plain numbers and reads their pixels back for
 * comparison. The builders cut or zero-fill the given values to the image size, then hand the
 * buffer to a new image owned by the returned pointer. Px widens one sample to 64 bits so that
 * signed, unsigned and colour images compare alike, while the byte helpers serve whole-image
 * comparisons.
 */
#pragma once

// Small images, pixel read-out and selections for the filter tests.

#include "image/MCRegion.h"
#include "imageproc/CImageProc.h"

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <vector>

using ImagePtr = std::unique_ptr<MCImage>;

inline ImagePtr Gray8(int w, int h, const std::vector<int>& px, int mn = 0, int mx = 255)
{
    // Values are narrowed to a byte, so they should lie in 0..255. A short list leaves the
    // remaining pixels 0, and an empty one gives a black image.
    std::vector<std::uint8_t> b(px.begin(), px.end());
    b.resize(std::size_t(w) * h);
    return ImagePtr(new MCImage(b.data(), w, h, 8, false, mn, mx, 128, 256));
}

inline ImagePtr Gray16(int w, int h, const std::vector<int>& px, bool sgn, int mn, int mx)
{
    // Unsigned values pass through short with their bits kept: 60000 is stored as -5536 and Px
    // reads it back as 60000 when the image is unsigned.
    std::vector<short> b(px.begin(), px.end());
    b.resize(std::size_t(w) * h);
    return ImagePtr(new MCImage(b.data(), sgn, w, h, mn, mx, 0, 0));
}

inline ImagePtr Gray32(int w, int h, const std::vector<std::int64_t>& px, bool sgn, int mn, int mx)
{
    // The 64-bit input can carry both signed and unsigned 32-bit values; -1 becomes 0xFFFFFFFF.
    // Surplus values are ignored and missing ones stay 0.
    std::vector<unsigned int> b(std::size_t(w) * h, 0);
    for (std::size_t i = 0; i < px.size() && i < b.size(); ++i)
        b[i] = static_cast<unsigned int>(px[i]);
    return ImagePtr(new MCImage(b.data(), w, h, sgn, mn, mx, 0, 0));
}

// 24-bit (3 bytes a pixel) or 32-bit colour (4 bytes a pixel, mode 0 counts as colour).
inline ImagePtr Colour(int w, int h, int bpp, const std::vector<int>& bytes)
{
    std::vector<std::uint8_t> b(bytes.begin(), bytes.end());
    b.resize(std::size_t(w) * h * (bpp / 8));
    return ImagePtr(new MCImage(b.data(), w, h, static_cast<unsigned char>(bpp), false, 0, 255, 128, 256));
}

inline std::vector<int> RandomValues(std::size_t n, int lo, int hi, unsigned seed)
{
    // A fixed seed repeats the same values from run to run with one standard library. The
    // distribution's output may differ between libraries, so expectations should be computed from
    // the image and not written down.
    std::mt19937 gen(seed);
    std::uniform_int_distribution<int> d(lo, hi);
    std::vector<int> v(n);
    for (auto& x : v)
        x = d(gen);
    return v;
}

// One sample of an image: channel c of a colour pixel, or the grey value.
inline std::int64_t Px(MCImage* img, int x, int y, int c = 0)
{
    // Rows are taken to follow each other without padding, and x and y must lie inside the image
    // as they are not checked.
    const std::uint8_t* bits = img->GetImageBits();
    std::size_t w = img->GetWidth();
    switch (img->GetImageBitCount())
    {
        case 8: return bits[y * w + x];
        case 16:
        {
            std::uint16_t v;
            std::memcpy(&v, bits + 2 * (y * w + x), 2);
            return img->IsSigned() ? std::int64_t(std::int16_t(v)) : std::int64_t(v);
        }
        case 24: return bits[3 * (y * w + x) + c];
        case 32:
            // File mode 6 marks 32-bit grey, read as one number; other modes are read as four
            // separate bytes, where c picks one.
            if (img->GetFileMode() == 6)
            {
                std::uint32_t v;
                std::memcpy(&v, bits + 4 * (y * w + x), 4);
                return img->IsSigned() ? std::int64_t(std::int32_t(v)) : std::int64_t(v);
            }
            return bits[4 * (y * w + x) + c];
        default: return 0;
    }
}

inline std::vector<std::uint8_t> PixelBytes(MCImage* img)
{
    // Takes line width times height bytes, starting at the first pixel.
    const std::uint8_t* b = img->GetImageBits();
    std::size_t n = std::size_t(img->GetLineWidth()) * img->GetHeight();
    return std::vector<std::uint8_t>(b, b + n);
}

inline std::vector<std::uint8_t> BlockBytes(MCImage* img)
{
    // Unlike PixelBytes, this takes the image's whole block as given by GetImage and GetImageSize.
    const std::uint8_t* b = img->GetImage();
    return std::vector<std::uint8_t>(b, b + img->GetImageSize());
}

using RegionPtr = std::unique_ptr<MCRegion>;

inline RegionPtr RectRegion(int w, int h, int l, int t, int r, int b)
{
    RegionPtr rgn(new MCRegion(w, h));
    CRect rc(l, t, r, b);
    rgn->NewRegion(rc);
    return rgn;
}

inline RegionPtr EllipseRegion(int w, int h, int cx, int cy, int rx, int ry)
{
    RegionPtr rgn(new MCRegion(w, h));
    // The four-number overload takes a centre and two radii, where RectRegion passes a rectangle's
    // edges.
    rgn->NewRegion(cx, cy, rx, ry);
    return rgn;
}
