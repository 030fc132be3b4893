#pragma once

// Private helpers of the filter sources: pixel layouts, sample access and the rounding
// and clamping every filter shares. Not part of the library's interface.

#include "imageproc/CImageProc.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace imageproc
{

using i64 = std::int64_t;

enum class Kind
{
    Gray8,
    Gray16,
    Gray32,
    Rgb24,
    Rgb32,
    None
};

// Pixel layout of a block: how many filtered channels, bytes between pixels, sample type.
struct Layout
{
    Kind kind = Kind::None;
    int channels = 0;
    int step = 0;
    bool sgn = false;
};

inline Layout LayoutOf(MCImage* img)
{
    Layout lay;
    if (!img || !img->GetImage())
        return lay;
    switch (img->GetImageBitCount())
    {
        case 8: lay = {Kind::Gray8, 1, 1, false}; break;
        case 16: lay = {Kind::Gray16, 1, 2, img->IsSigned()}; break;
        case 24: lay = {Kind::Rgb24, 3, 3, false}; break;
        case 32:
            if (img->GetFileMode() == 6)
                lay = {Kind::Gray32, 1, 4, img->IsSigned()};
            else
                lay = {Kind::Rgb32, 3, 4, false};
            break;
        default: break;
    }
    return lay;
}

inline bool IsColourLayout(Kind k)
{
    return k == Kind::Rgb24 || k == Kind::Rgb32;
}

inline std::uint8_t* Bits(MCImage* img)
{
    return (std::uint8_t*)(img->GetImageBits());
}

// One channel of an image as a grid of samples. Samples of 16 and 32 bits sit at any
// byte offset in the block, so they are moved with memcpy.
template <class T> struct Plane
{
    std::uint8_t* base = nullptr;
    std::ptrdiff_t step = 0;
    std::ptrdiff_t row = 0;

    std::uint8_t* At(int x, int y) const { return base + y * row + x * step; }
    i64 Get(int x, int y) const
    {
        T v;
        std::memcpy(&v, At(x, y), sizeof(T));
        return static_cast<i64>(v);
    }
    void Set(int x, int y, i64 v) const
    {
        if (v < static_cast<i64>(std::numeric_limits<T>::min()))
            v = std::numeric_limits<T>::min();
        else if (v > static_cast<i64>(std::numeric_limits<T>::max()))
            v = std::numeric_limits<T>::max();
        T t = static_cast<T>(v);
        std::memcpy(At(x, y), &t, sizeof(T));
    }
};

template <class T> Plane<T> MakePlane(MCImage* img, int channel, int step)
{
    Plane<T> p;
    p.base = Bits(img) + channel;
    p.step = step;
    p.row = static_cast<std::ptrdiff_t>(img->GetWidth()) * step;
    return p;
}

// Calls f.template operator()<T>(layout) with the sample type of the image's layout.
// False for a layout no filter handles.
template <class F> bool WithSampleType(MCImage* img, F&& f)
{
    Layout lay = LayoutOf(img);
    switch (lay.kind)
    {
        case Kind::Gray8:
        case Kind::Rgb24:
        case Kind::Rgb32: f.template operator()<std::uint8_t>(lay); return true;
        case Kind::Gray16:
            if (lay.sgn)
                f.template operator()<std::int16_t>(lay);
            else
                f.template operator()<std::uint16_t>(lay);
            return true;
        case Kind::Gray32:
            if (lay.sgn)
                f.template operator()<std::int32_t>(lay);
            else
                f.template operator()<std::uint32_t>(lay);
            return true;
        default: return false;
    }
}

// The processing rectangle, the selection and the source's header range.
struct Scope
{
    int left = 0, top = 0, right = -1, bottom = -1;
    MCRegion* region = nullptr;
    i64 mn = 0, mx = 0;

    bool Empty() const { return right < left || bottom < top; }
    bool In(int x, int y) const { return !region || region->IsInsideRegion(x, y); }
};

inline Scope MakeScope(MCImage* img, MCRegion* region, const CRect& rc)
{
    Scope s;
    s.left = rc.left;
    s.top = rc.top;
    s.right = rc.right;
    s.bottom = rc.bottom;
    s.region = region;
    s.mn = img->GetMinValue();
    s.mx = img->GetMaxValue();
    return s;
}

inline i64 ClampI(i64 v, i64 lo, i64 hi)
{
    return v < lo ? lo : (v > hi ? hi : v);
}

// Clamp to [lo, hi], then truncate toward zero. NaN goes to lo.
inline i64 TruncClamp(double d, i64 lo, i64 hi)
{
    if (!(d >= static_cast<double>(lo)))
        return lo;
    if (d > static_cast<double>(hi))
        return hi;
    return static_cast<i64>(d);
}

// Rounded half away from zero, then clamped: -4.5 becomes -5, like 4.5 becomes 5, so that a
// mean of equal negative values keeps their value.
inline i64 RoundClamp(double d, i64 lo, i64 hi)
{
    return TruncClamp(std::round(d), lo, hi);
}

// Truncation of any double into the 32-bit range (NaN gives 0).
inline i64 TruncI32(double d)
{
    if (d != d)
        return 0;
    if (d <= -2147483648.0)
        return std::numeric_limits<std::int32_t>::min();
    if (d >= 2147483647.0)
        return std::numeric_limits<std::int32_t>::max();
    return static_cast<i64>(d);
}

// Grey value of a colour, the image model's luminance formula.
inline int Luminance(int r, int g, int b)
{
    int v = static_cast<int>((r * 0.299 + g * 0.587) + b * 0.114 + 0.5);
    return v > 255 ? 255 : v;
}

// Largest table indexed by grey value that a filter allocates; wider ranges are
// handled per pixel or through the values actually present.
constexpr i64 kMaxGreyTable = i64(1) << 20;

// Rows of the image's pixel area in bytes.
inline std::size_t PixelAreaSize(MCImage* img)
{
    return static_cast<std::size_t>(img->GetLineWidth()) * img->GetHeight();
}

} // namespace imageproc
