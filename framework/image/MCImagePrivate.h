#pragma once

// Helpers shared by the image sources: block layout, checked allocation and unaligned
// sample access (32-bit pixels start at byte 42, so they are never 4-byte aligned).

#include "core/Assert.h"
#include "image/MCImage.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

// Checks of the image model name the image model's file, whichever source holds them.
#define IMAGE_ASSERT(condition)                                                                                        \
    ((condition) ? static_cast<void>(0) : LumoraAssertFailed("MCImage.cpp", __LINE__, #condition))

namespace mcimage
{

inline _MIMAGEHEADER* Header(unsigned char* lpImage)
{
    return reinterpret_cast<_MIMAGEHEADER*>(lpImage);
}
inline const _MIMAGEHEADER* Header(const unsigned char* lpImage)
{
    return reinterpret_cast<const _MIMAGEHEADER*>(lpImage);
}

inline uint16_t Load16(const unsigned char* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t Load32(const unsigned char* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void Store16(unsigned char* p, uint16_t v)
{
    std::memcpy(p, &v, 2);
}
inline void Store32(unsigned char* p, uint32_t v)
{
    std::memcpy(p, &v, 4);
}

// A 16-bit or 32-bit grey sample as a number, by the block's signed flag.
inline int64_t Sample16(const unsigned char* p, bool bSigned)
{
    uint16_t v = Load16(p);
    return bSigned ? static_cast<int64_t>(static_cast<int16_t>(v)) : static_cast<int64_t>(v);
}
inline int64_t Sample32(const unsigned char* p, bool bSigned)
{
    uint32_t v = Load32(p);
    return bSigned ? static_cast<int64_t>(static_cast<int32_t>(v)) : static_cast<int64_t>(v);
}

// Pixel offset of a block with this depth and palette count.
inline uint64_t InfoSize(unsigned int bitsPerPixel, uint64_t paletteCount)
{
    if (bitsPerPixel == 8)
        return 1066;
    if (bitsPerPixel == 16)
        return 42 + 4 * paletteCount;
    return 42;
}

// Total size of a block, 0 when it would be too large to hold.
uint64_t BlockSize(uint64_t width, uint64_t height, unsigned int bitsPerPixel, uint64_t paletteCount);

// A zeroed block with width, height, depth, data size and palette count set; null when the
// size is refused or the allocation fails.
unsigned char* AllocateBlock(uint64_t width, uint64_t height, unsigned int bitsPerPixel, uint64_t paletteCount,
                             bool bZeroPixels = true);
// The header fields of a block of that size at lpImage, whose info part is zeroed.
unsigned char* DescribeBlock(unsigned char* lpImage, uint64_t width, uint64_t height, unsigned int bitsPerPixel,
                             uint64_t paletteCount);
// An 8-bit grey image; pixels left unset when the caller writes every one of them.
unsigned char* Create8BitImage(unsigned int width, unsigned int height, bool bZeroPixels);

// A new block of the source's kind for another size (the result-header rules of the
// geometric operations): palette, mode, window and, for grey kinds, the flags carried over.
unsigned char* CreateLike(unsigned char* lpSource, unsigned int width, unsigned int height);

// The identity grey ramp into a 256-entry palette.
void SetGrayRamp(tagINVRGBQUAD* palette);

inline bool IsGrayPalette(const tagINVRGBQUAD* palette, unsigned int count)
{
    for (unsigned int i = 0; i < count; ++i)
        if (palette[i].rgbRed != palette[i].rgbGreen || palette[i].rgbBlue != palette[i].rgbGreen)
            return false;
    return true;
}

inline unsigned char Luminance(unsigned int red, unsigned int green, unsigned int blue)
{
    return MCImage::m_Gray[(red << 16) | (green << 8) | blue];
}

// Luminance in single precision, as the measurements use it.
inline int LuminanceFloat(unsigned int red, unsigned int green, unsigned int blue)
{
    float v =
        ((static_cast<float>(red) * 0.299f + static_cast<float>(green) * 0.587f) + static_cast<float>(blue) * 0.114f) +
        0.5f;
    int g = static_cast<int>(v);
    return g > 255 ? 255 : g;
}

inline int64_t Clamp64(int64_t v, int64_t lo, int64_t hi)
{
    if (v < lo)
        v = lo;
    if (v > hi)
        v = hi;
    return v;
}

// The stretch of a sample by float division and double rounding used by the 8-bit mappings.
inline int MapToByte(int64_t v, int64_t low, int64_t divisor)
{
    double d = static_cast<double>(static_cast<float>(v - low) / static_cast<float>(divisor) * 255.0f) + 0.5;
    if (!(d > 0.0))
        return 0;
    if (d >= 255.0)
        return 255;
    return static_cast<int>(d);
}

inline double CubeOfPositive(double t)
{
    return t > 0 ? t * t * t : 0.0;
}

// The cubic B-spline kernel; its four weights at any offset sum to 1.
inline double CubicBSpline(double t)
{
    return (CubeOfPositive(t + 2) - 4 * CubeOfPositive(t + 1) + 6 * CubeOfPositive(t) - 4 * CubeOfPositive(t - 1)) / 6;
}

} // namespace mcimage
