// Nearest-neighbour, bilinear and cubic B-spline resampling, and the sized copies.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <cmath>
#include <vector>

using namespace mcimage;

namespace
{

// Resizes images by three methods and offers copies that are converted to colour or mono first.
// The public calls end in ResampleBlock, which checks the sizes, picks a method the pixel kind
// allows, creates the target and lets Interpolate fill it. Interpolate works from two Axis tables,
// one for columns and one for rows, so source positions are computed once per line and not per
// pixel. Resized images are new blocks: the static calls and GetImage variants return them to the
// caller, while the members that change the held image pass them to ReplaceImage.
enum Method
{
    // These numbers are the ones callers pass as method to Resize, so they cannot be renumbered
    // freely.
    NEAREST = 0,
    BILINEAR = 1,
    BICUBIC = 2
};

// Per target column (or row): the source position split into base and fraction.
struct Axis
{
    // Source index at or just before the position; the second neighbour is base + 1, limited to
    // the last index by the loops.
    std::vector<uint32_t> base;
    // Distance from base towards the next sample, used as that neighbour's weight in bilinear
    // mode.
    std::vector<double> fraction;
    // The position rounded to the closest index, halves upward.
    std::vector<uint32_t> nearest;
};

Axis MakeAxis(uint32_t source, uint32_t target)
{
    Axis a;
    // Maps first sample to first and last to last. Going from 5 to 9 samples gives a scale of 0.5,
    // so target 3 lies at 1.5: base 1, fraction 0.5, nearest 2. Both sizes must exceed 1, which
    // ResampleBlock ensures; a target of 1 would divide by zero.
    double scale = static_cast<double>(source - 1) / static_cast<double>(target - 1);
    a.base.resize(target);
    a.fraction.resize(target);
    a.nearest.resize(target);
    for (uint32_t j = 0; j < target; ++j)
    {
        double x = j * scale;
        uint32_t x0 = static_cast<uint32_t>(x);
        if (x0 >= source)
            x0 = source - 1;
        a.base[j] = x0;
        a.fraction[j] = x - x0;
        uint32_t n = static_cast<uint32_t>(x + 0.5);
        a.nearest[j] = n >= source ? source - 1 : n;
    }
    return a;
}

struct Kind
{
    unsigned int bytes;    // bytes per pixel
    unsigned int channels; // interpolated values per pixel
    bool grey;             // one 16-bit or 32-bit sample
    bool bSigned;
};

// Gives one channel as a double, which holds every 32-bit sample exactly. A grey pixel is a single
// sample, so c is ignored for it.
inline double ReadChannel(const unsigned char* p, const Kind& k, unsigned int c)
{
    if (!k.grey)
        return p[c];
    return static_cast<double>(k.bytes == 2 ? Sample16(p, k.bSigned) : Sample32(p, k.bSigned));
}

// Keeps only the low bits that fit the pixel, so the value must have been limited beforehand.
inline void WriteChannel(unsigned char* p, const Kind& k, unsigned int c, int64_t v)
{
    if (!k.grey)
        p[c] = static_cast<unsigned char>(v);
    else if (k.bytes == 2)
        Store16(p, static_cast<uint16_t>(v));
    else
        Store32(p, static_cast<uint32_t>(v));
}

// Truncated toward zero and kept inside the source's stored range. The weights sum to 1
// only up to rounding, so a value within rounding noise of the next integer counts as that
// integer: a constant image stays constant.
inline int64_t Limit(double v, int64_t m, int64_t M)
{
    // Without this allowance a sum of 99.99999999999999 would be cut to 99 in an area that is 100
    // throughout.
    double noise = 1e-9 + std::fabs(v) * 1e-12;
    v += v >= 0 ? noise : -noise;
    // Written as a negated comparison so that a NaN also ends up at the minimum.
    if (!(v >= static_cast<double>(m)))
        v = static_cast<double>(m);
    if (v > static_cast<double>(M))
        v = static_cast<double>(M);
    return static_cast<int64_t>(v);
}

// Bilinear resampling of 16-bit grey samples (T signed or not), the case of stretched
// reformatted planes: the same sums as the general loop, term for term, with the column
// weights and neighbours worked out once and the samples read as words. Along an axis that
// keeps its size every fraction is 0, so the terms with a zero weight are left out; adding
// their zero products would not change a bit of the sum.
template <typename T> void Bilinear16(const Axis& ax, const Axis& ay, uint32_t W, uint32_t H, uint32_t w, uint32_t h,
                                      const unsigned char* src, unsigned char* out, int64_t m, int64_t M)
{
    std::vector<uint32_t> x0(w), x1(w);
    std::vector<double> fx(w), gx(w);
    // Columns kept: every target column is its own source column, without a fraction.
    bool bColumnsKept = w == W;
    for (uint32_t j = 0; j < w; ++j)
    {
        x0[j] = ax.base[j];
        // At the right edge the last column serves as its own neighbour, so nothing is read past
        // the row.
        x1[j] = x0[j] + 1 >= W ? W - 1 : x0[j] + 1;
        fx[j] = ax.fraction[j];
        gx[j] = 1 - fx[j];
        // Equal width alone is not enough: each position must also fall exactly on its own column,
        // or the branch that skips the horizontal weights would give other results.
        bColumnsKept = bColumnsKept && fx[j] == 0.0 && x0[j] == j;
    }
    // The stored range lies within 32 bits, so the limited value converts through them.
    auto limit = [m, M](double v) -> uint16_t
    {
        const double noise = 1e-9 + std::fabs(v) * 1e-12;
        v += v >= 0 ? noise : -noise;
        v = !(v >= static_cast<double>(m)) ? static_cast<double>(m) : v;
        v = v > static_cast<double>(M) ? static_cast<double>(M) : v;
        // Going through int32_t keeps the bit pattern of negative samples: -5 is stored as 65531,
        // which reads back as -5 in a signed block.
        return static_cast<uint16_t>(static_cast<int32_t>(v));
    };
    auto sample = [](const unsigned char* row, uint32_t x) -> double
    {
        T v;
        std::memcpy(&v, row + 2 * static_cast<size_t>(x), 2);
        return static_cast<double>(v);
    };
    const size_t rowBytes = static_cast<size_t>(W) * 2;
    for (uint32_t i = 0; i < h; ++i, out += static_cast<size_t>(w) * 2)
    {
        const uint32_t y0 = ay.base[i], y1 = y0 + 1 >= H ? H - 1 : y0 + 1;
        const double fy = ay.fraction[i], gy = 1 - fy;
        const unsigned char *r0 = src + y0 * rowBytes, *r1 = src + y1 * rowBytes;
        if (bColumnsKept)
        {
            for (uint32_t j = 0; j < w; ++j)
                Store16(out + 2 * static_cast<size_t>(j), limit(sample(r1, j) * fy + sample(r0, j) * gy));
        }
        else if (fy == 0.0)
        {
            // The row falls exactly on a source row, so only the two horizontal neighbours count.
            for (uint32_t j = 0; j < w; ++j)
                Store16(out + 2 * static_cast<size_t>(j), limit(sample(r0, x1[j]) * fx[j] + sample(r0, x0[j]) * gx[j]));
        }
        else
        {
            for (uint32_t j = 0; j < w; ++j)
            {
                // With fx = 0.5 and fy = 0.25 the lower samples weigh 0.125 each and the upper
                // 0.375 each; 100 and 200 above 300 and 400 give 200. The brackets fix the order
                // of the additions, and changing it could alter the last bits of the sum.
                const double v = sample(r1, x1[j]) * (fx[j] * fy) +
                                 (sample(r1, x0[j]) * (gx[j] * fy) +
                                  (sample(r0, x1[j]) * (gy * fx[j]) + sample(r0, x0[j]) * (gy * gx[j])));
                Store16(out + 2 * static_cast<size_t>(j), limit(v));
            }
        }
    }
}

void Interpolate(unsigned char* lpSource, unsigned char* lpTarget, int method, const Kind& k)
{
    const _MIMAGEHEADER* s = Header(lpSource);
    uint32_t W = s->nWidth, H = s->nHeight;
    uint32_t w = Header(lpTarget)->nWidth, h = Header(lpTarget)->nHeight;
    // Bilinear and spline results are limited to the range in the source header, so those two
    // fields must match the pixels before an image is resampled.
    int64_t m = s->nMinValue, M = s->nMaxValue;
    Axis ax = MakeAxis(W, w), ay = MakeAxis(H, h);
    const unsigned char* src = MCImage::GetImageBits(lpSource);
    unsigned char* out = MCImage::GetImageBits(lpTarget);
    size_t row = static_cast<size_t>(W) * k.bytes;
    auto at = [&](uint32_t x, uint32_t y) { return src + y * row + static_cast<size_t>(x) * k.bytes; };

    // Copies whole pixels, so no new values arise. That makes this the one method fit for palette
    // indices.
    if (method == NEAREST)
    {
        for (uint32_t i = 0; i < h; ++i)
            for (uint32_t j = 0; j < w; ++j, out += k.bytes)
                std::memcpy(out, at(ax.nearest[j], ay.nearest[i]), k.bytes);
        return;
    }
    if (method == BILINEAR && k.grey && k.bytes == 2)
    {
        (k.bSigned ? Bilinear16<int16_t> : Bilinear16<uint16_t>)(ax, ay, W, H, w, h, src, out, m, M);
        return;
    }
    if (method == BILINEAR)
    {
        for (uint32_t i = 0; i < h; ++i)
        {
            uint32_t y0 = ay.base[i], y1 = y0 + 1 >= H ? H - 1 : y0 + 1;
            double fy = ay.fraction[i];
            for (uint32_t j = 0; j < w; ++j, out += k.bytes)
            {
                uint32_t x0 = ax.base[j], x1 = x0 + 1 >= W ? W - 1 : x0 + 1;
                double fx = ax.fraction[j];
                const unsigned char *p0 = at(x0, y0), *p1 = at(x1, y0), *s0 = at(x0, y1), *s1 = at(x1, y1);
                for (unsigned int c = 0; c < k.channels; ++c)
                {
                    // Same weights and same order of additions as Bilinear16; a change to one has
                    // to be made in the other.
                    double v =
                        ReadChannel(s1, k, c) * (fx * fy) +
                        (ReadChannel(s0, k, c) * ((1 - fx) * fy) +
                         (ReadChannel(p1, k, c) * ((1 - fy) * fx) + ReadChannel(p0, k, c) * ((1 - fy) * (1 - fx))));
                    WriteChannel(out, k, c, Limit(v, m, M));
                }
            }
        }
        return;
    }
    // Cubic B-spline: neighbours outside the image are skipped without renormalising.
    std::vector<double> kx(static_cast<size_t>(w) * 4), ky(static_cast<size_t>(h) * 4);
    // Four weights per target column, for the source columns base - 1 to base + 2. At fraction 0
    // they are 1/6, 4/6, 1/6 and 0, so the spline smooths even where a target pixel falls exactly
    // on a source pixel.
    for (uint32_t j = 0; j < w; ++j)
        for (int n = -1; n <= 2; ++n)
            kx[j * 4 + static_cast<uint32_t>(n + 1)] = CubicBSpline(n - ax.fraction[j]);
    for (uint32_t i = 0; i < h; ++i)
        for (int n = -1; n <= 2; ++n)
            ky[i * 4 + static_cast<uint32_t>(n + 1)] = CubicBSpline(n - ay.fraction[i]);
    // The header range need not end at 255, and WriteChannel would keep only the low 8 bits of a
    // larger value, so 32-bit colour is also limited to a byte.
    bool saturate = !k.grey && k.bytes == 4;
    for (uint32_t i = 0; i < h; ++i)
        for (uint32_t j = 0; j < w; ++j, out += k.bytes)
        {
            // Signed 64-bit positions let base - 1 become -1 at the border, where the test below
            // can catch it; an unsigned value would wrap round.
            int64_t x0 = ax.base[j], y0 = ay.base[i];
            for (unsigned int c = 0; c < k.channels; ++c)
            {
                double sum = 0;
                for (int mm = -1; mm <= 2; ++mm)
                {
                    // In the first row or column at fraction 0, the skipped neighbour takes 1/6 of
                    // the weight with it, so a flat 120 sums to 100 along that edge before Limit
                    // is applied.
                    int64_t y = y0 + mm;
                    if (y < 0 || y >= H)
                        continue;
                    for (int n = -1; n <= 2; ++n)
                    {
                        int64_t x = x0 + n;
                        if (x < 0 || x >= W)
                            continue;
                        sum += kx[j * 4 + static_cast<uint32_t>(n + 1)] *
                               ReadChannel(at(static_cast<uint32_t>(x), static_cast<uint32_t>(y)), k, c) *
                               ky[i * 4 + static_cast<uint32_t>(mm + 1)];
                    }
                }
                int64_t v = Limit(sum, m, M);
                if (saturate)
                    v = Clamp64(v, 0, 255);
                WriteChannel(out, k, c, v);
            }
        }
}

// Returns a new block to be released with free, or null when the image is absent, a side is 1 or
// less, the depth is not handled, or a step fails. The source is only read.
unsigned char* ResampleBlock(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    if (!lpImage || width <= 1 || height <= 1)
        return nullptr;
    const _MIMAGEHEADER* s = Header(lpImage);
    if (s->nWidth <= 1 || s->nHeight <= 1)
        return nullptr;
    unsigned int bits = s->nBitsPerPixel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return nullptr;
    bool paletteColour =
        (bits == 8 && MCImage::IsColorImage(lpImage)) ||
        (bits == 16 && (s->nFileMode == MCImage::MODE_PALETTE8 || s->nFileMode == MCImage::MODE_PALETTE16));
    // Blending indices would point at unrelated entries: halfway between 10 and 20 is entry 15,
    // whose colour need not resemble either. The requested method is therefore overridden.
    if (paletteColour)
        method = NEAREST;
    if (bits == 8 && method != NEAREST)
    {
        // Grey 8-bit images interpolate through a colour copy.
        unsigned char* colour = MCImage::Convert8To24Bit(lpImage);
        // Calls itself once with the colour copy, whose different depth leads past this branch.
        // Each intermediate is freed as soon as the next step is done, and a null from any step
        // carries through to the result.
        unsigned char* resized = colour ? ResampleBlock(colour, width, height, method) : nullptr;
        std::free(colour);
        unsigned char* grey = resized ? MCImage::ConvertToGrayscale(resized) : nullptr;
        std::free(resized);
        if (grey)
        {
            // The window settings are taken from the original, since the grey block was built from
            // the resized colour copy.
            Header(grey)->nWindowCenter = s->nWindowCenter;
            Header(grey)->nWindowWidth = s->nWindowWidth;
        }
        return grey;
    }
    unsigned char* lpNew = CreateLike(lpImage, width, height);
    if (!lpNew)
        return nullptr;
    Kind k;
    k.bytes = bits / 8;
    k.grey = bits == 16 || (bits == 32 && s->nFileMode == MCImage::MODE_GRAY32);
    // Colour pixels interpolate every byte, so the fourth byte of a 32-bit pixel is blended like
    // the others.
    k.channels = k.grey ? 1 : k.bytes;
    k.bSigned = s->bSigned != 0;
    Interpolate(lpImage, lpNew, method, k);
    // The new pixels may not reach the source's extremes, so the range is worked out again once
    // they are all written.
    MCImage::CalculateMinMaxValues(lpNew);
    return lpNew;
}

} // namespace

unsigned char* MCImage::Resize(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    switch (method)
    {
        case NEAREST: return NearestNeighbour(lpImage, width, height);
        case BILINEAR: return BilinearInterpolation(lpImage, width, height);
        case BICUBIC: return BicubicInterpolation(lpImage, width, height);
        default: return nullptr;
    }
}

// The new block is built completely from the held image before ReplaceImage receives it.
bool MCImage::Resize(unsigned int width, unsigned int height, int method)
{
    return ReplaceImage(Resize(m_lpImage, width, height, method)) != 0;
}

unsigned char* MCImage::NearestNeighbour(unsigned char* lpImage, unsigned int width, unsigned int height)
{
    return ResampleBlock(lpImage, width, height, NEAREST);
}

unsigned char* MCImage::BilinearInterpolation(unsigned char* lpImage, unsigned int width, unsigned int height)
{
    return ResampleBlock(lpImage, width, height, BILINEAR);
}

unsigned char* MCImage::BicubicInterpolation(unsigned char* lpImage, unsigned int width, unsigned int height)
{
    return ResampleBlock(lpImage, width, height, BICUBIC);
}

// The image has to be taken over first, because the member Resize works on the held image.
bool MCImage::CreateImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    CreateImage(lpImage);
    return Resize(width, height, method);
}

// Leaves the held image as it is; the caller owns the returned block.
unsigned char* MCImage::GetImage(unsigned int width, unsigned int height, int method)
{
    return Resize(m_lpImage, width, height, method);
}

unsigned char* MCImage::GetImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    return Resize(lpImage, width, height, method);
}

unsigned char* MCImage::GetColorImage(unsigned char* lpImage)
{
    return lpImage ? ConvertTo24Bit(lpImage) : nullptr;
}

unsigned char* MCImage::GetColorImage(unsigned int width, unsigned int height, int method)
{
    return GetColorImage(m_lpImage, width, height, method);
}

// Converting before resizing lets a palette image be interpolated as real colours, where
// ResampleBlock would otherwise fall back to nearest neighbour. The full-size copy is freed here;
// if the conversion fails, Resize returns null and free(null) does nothing.
unsigned char* MCImage::GetColorImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    unsigned char* colour = GetColorImage(lpImage);
    unsigned char* resized = Resize(colour, width, height, method);
    std::free(colour);
    return resized;
}

unsigned char* MCImage::GetMonoImage(unsigned char* lpImage)
{
    return ConvertToMono(lpImage);
}

unsigned char* MCImage::GetMonoImage(unsigned int width, unsigned int height, int method)
{
    return GetMonoImage(m_lpImage, width, height, method);
}

// Converts at full size and then resizes, so the method works on the mono samples. The
// intermediate is freed here and the caller owns the result.
unsigned char* MCImage::GetMonoImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    unsigned char* mono = GetMonoImage(lpImage);
    unsigned char* resized = Resize(mono, width, height, method);
    std::free(mono);
    return resized;
}

// The converted and resized block goes straight to ReplaceImage and is not freed here.
unsigned int MCImage::CreateColorImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    return ReplaceImage(GetColorImage(lpImage, width, height, method));
}

unsigned int MCImage::CreateMonoImage(unsigned char* lpImage, unsigned int width, unsigned int height, int method)
{
    return ReplaceImage(GetMonoImage(lpImage, width, height, method));
}
