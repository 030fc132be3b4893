// Thresholded masks for the selection tools: a calloc'ed byte per pixel, 255 where the
// pixel passes the test.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"
#include "image/MCRegion.h"

#include <algorithm>

using namespace mcimage;

namespace
{

// Holds an inclusive range for each of the three channels. The start values are reversed, low 255
// and high 0, so Contains rejects every pixel until a range has been set, and the first Widen
// shrinks the range to exactly that one pixel.
struct Channels
{
    int low[3] = {255, 255, 255};
    int high[3] = {0, 0, 0};
    void Widen(const unsigned char* rgb)
    {
        for (int c = 0; c < 3; ++c)
        {
            low[c] = std::min<int>(low[c], rgb[c]);
            high[c] = std::max<int>(high[c], rgb[c]);
        }
    }
    // Replaces the ranges instead of growing them. With a tolerance of 10, a channel of 250 gives
    // 240 to 255 and a channel of 4 gives 0 to 14. A negative tolerance leaves low above high, so
    // nothing passes.
    void Around(const unsigned char* rgb, int tolerance)
    {
        for (int c = 0; c < 3; ++c)
        {
            low[c] = std::max(0, rgb[c] - tolerance);
            high[c] = std::min(255, rgb[c] + tolerance);
        }
    }
    bool Contains(const unsigned char* rgb) const
    {
        for (int c = 0; c < 3; ++c)
            if (rgb[c] < low[c] || rgb[c] > high[c])
                return false;
        return true;
    }
};

// How a block's pixels are compared: grey samples or red, green and blue.
struct Reader
{
    // The reader frees nothing: the block belongs to the caller and has to stay alive and in place
    // while the reader is used.
    unsigned char* lpImage = nullptr;
    const _MIMAGEHEADER* h = nullptr;
    bool grey = false;
    size_t bytes = 0;
    unsigned char* bits = nullptr;

    // Has to succeed before the other methods are called, because they read through h and bits. A
    // null block or a depth other than 8, 16, 24 or 32 is refused.
    bool Open(unsigned char* block)
    {
        if (!block)
            return false;
        lpImage = block;
        h = Header(block);
        unsigned int depth = h->nBitsPerPixel;
        if (depth != 8 && depth != 16 && depth != 24 && depth != 32)
            return false;
        // An 8-bit image is not grey here, whatever its palette holds: its pixels are compared by
        // the red, green and blue of their palette entries.
        grey = depth == 16 || (depth == 32 && h->nFileMode == MCImage::MODE_GRAY32);
        bytes = depth / 8;
        bits = MCImage::GetImageBits(block);
        return true;
    }
    size_t Count() const { return static_cast<size_t>(h->nWidth) * h->nHeight; }
    const unsigned char* Pixel(size_t i) const { return bits + i * bytes; }
    // Meant for grey readers, where bytes is 2 or 4. The 64-bit result holds signed and unsigned
    // 32-bit samples alike, so the comparisons need no case for the sign.
    int64_t Sample(size_t i) const
    {
        return bytes == 2 ? Sample16(Pixel(i), h->bSigned) : Sample32(Pixel(i), h->bSigned);
    }
    const unsigned char* Rgb(size_t i) const
    {
        // An 8-bit pixel is an index, so the address of its palette entry is returned; the first
        // three bytes there are read as red, green and blue, just as in a direct pixel.
        if (bytes == 1)
            return reinterpret_cast<const unsigned char*>(MCImage::GetImagePalette(lpImage) + *Pixel(i));
        return Pixel(i);
    }
    // An image without pixels still gets one byte, so a null mask means that the allocation
    // failed. The mask builders hand the block on, and the final caller has to free it.
    unsigned char* NewMask() const { return static_cast<unsigned char*>(std::calloc(Count() ? Count() : 1, 1)); }
};

// Both limits are inclusive. With low above high the mask comes back all zero, which is a valid
// result and not a failure.
unsigned char* GreyMask(const Reader& r, int64_t low, int64_t high)
{
    unsigned char* mask = r.NewMask();
    if (!mask)
        return nullptr;
    for (size_t i = 0; i < r.Count(); ++i)
    {
        int64_t v = r.Sample(i);
        if (v >= low && v <= high)
            mask[i] = 255;
    }
    return mask;
}

unsigned char* ColourMask(const Reader& r, const Channels& ranges)
{
    unsigned char* mask = r.NewMask();
    if (!mask)
        return nullptr;
    for (size_t i = 0; i < r.Count(); ++i)
        if (ranges.Contains(r.Rgb(i)))
            mask[i] = 255;
    return mask;
}

unsigned char* NearMask(const Reader& r, int64_t value, const unsigned char* rgb, int tolerance)
{
    // The sums are formed in 64 bits, so a value near the int limits cannot overflow. A value of
    // 100 with a tolerance of 5 selects 95 to 105.
    if (r.grey)
        return GreyMask(r, value - tolerance, value + tolerance);
    Channels ranges;
    ranges.Around(rgb, tolerance);
    return ColourMask(r, ranges);
}

unsigned char* RangeMask(const Reader& r, int low, int high)
{
    if (r.grey)
        return GreyMask(r, low, high);
    Channels ranges;
    // Limits outside a byte are pulled in, so -20 to 300 becomes 0 to 255. All three channels
    // share the range: with 100 to 200, the pixel (120, 150, 199) passes and (120, 150, 201) does
    // not.
    int lo = std::clamp(low, 0, 255), hi = std::clamp(high, 0, 255);
    for (int c = 0; c < 3; ++c)
    {
        ranges.low[c] = lo;
        ranges.high[c] = hi;
    }
    return ColourMask(r, ranges);
}

} // namespace

unsigned char* MCImage::GetThresholdedRawData(int value, unsigned char red, unsigned char green, unsigned char blue,
                                              int tolerance)
{
    return GetThresholdedRawData(m_lpImage, value, red, green, blue, tolerance);
}

// Grey images use value and ignore the colour; the others use the colour and ignore value. The
// caller can therefore pass both without knowing the format.
unsigned char* MCImage::GetThresholdedRawData(unsigned char* lpImage, int value, unsigned char red, unsigned char green,
                                              unsigned char blue, int tolerance)
{
    Reader r;
    if (!r.Open(lpImage))
        return nullptr;
    const unsigned char rgb[3] = {red, green, blue};
    return NearMask(r, value, rgb, tolerance);
}

unsigned char* MCImage::GetThresholdedRawData(CPoint seed, int tolerance)
{
    return GetThresholdedRawData(m_lpImage, seed, tolerance);
}

unsigned char* MCImage::GetThresholdedRawData(unsigned char* lpImage, CPoint seed, int tolerance)
{
    Reader r;
    if (!r.Open(lpImage))
        return nullptr;
    // The signs are tested first, so the casts to unsigned see no negative number. A seed off the
    // image gives no mask at all, not an empty one.
    if (seed.x < 0 || seed.y < 0 || static_cast<uint32_t>(seed.x) >= r.h->nWidth ||
        static_cast<uint32_t>(seed.y) >= r.h->nHeight)
        return nullptr;
    size_t i = static_cast<size_t>(seed.y) * r.h->nWidth + static_cast<size_t>(seed.x);
    // The sample is read for grey images alone, because Sample does not handle pixels of 1 or 3
    // bytes. For grey images NearMask does not look at the colour pointer.
    return NearMask(r, r.grey ? r.Sample(i) : 0, r.Rgb(i), tolerance);
}

unsigned char* MCImage::GetThresholdedRawData(int low, int high)
{
    return GetThresholdedRawData(m_lpImage, low, high);
}

unsigned char* MCImage::GetThresholdedRawData(unsigned char* lpImage, int low, int high)
{
    Reader r;
    if (!r.Open(lpImage))
        return nullptr;
    return RangeMask(r, low, high);
}

unsigned char* MCImage::GetThresholdedRawData(MCRegion* region, CPoint& seed)
{
    return GetThresholdedRawData(m_lpImage, region, seed);
}

unsigned char* MCImage::GetThresholdedRawData(unsigned char* lpImage, MCRegion* region, CPoint& seed)
{
    Reader r;
    if (!r.Open(lpImage))
        return nullptr;
    // The seed is an output. It stays at (-1, -1) when the region covers no pixel of the image.
    seed = CPoint(-1, -1);
    int64_t greyLow = r.h->nMinValue, greyHigh = r.h->nMaxValue;
    if (r.grey && region)
    {
        greyLow = GetMinValue(region);
        greyHigh = GetMaxValue(region);
    }
    // Seed search in row order; colour ranges grow with every pixel visited up to the seed.
    Channels ranges;
    int W = static_cast<int>(r.h->nWidth), H = static_cast<int>(r.h->nHeight);
    auto inside = [&](int x, int y) { return region->IsInsideRegion(x, y); };
    bool found = false;
    for (int y = 0; y < H && !found; ++y)
        for (int x = 0; x < W && !found; ++x)
        {
            if (region && !inside(x, y))
                continue;
            // The seed moves along with each accepted pixel until one is found whose 3 x 3
            // neighbourhood lies inside the region. If there is none, the last pixel visited
            // remains the seed. Without a region the search runs to the last pixel, so the colour
            // ranges cover the whole image.
            seed = CPoint(x, y);
            if (!r.grey)
                ranges.Widen(r.Rgb(static_cast<size_t>(y) * W + x));
            // Part of the neighbourhood of an edge pixel lies off the image, so such a pixel
            // cannot end the search. It has already widened the ranges and may remain as the
            // fallback seed.
            if (!region || x <= 0 || y <= 0 || x >= W - 1 || y >= H - 1)
                continue;
            bool deep = true;
            for (int dy = -1; dy <= 1 && deep; ++dy)
                for (int dx = -1; dx <= 1 && deep; ++dx)
                    deep = inside(x + dx, y + dy);
            found = deep;
        }
    return r.grey ? GreyMask(r, greyLow, greyHigh) : ColourMask(r, ranges);
}

namespace
{

// Clears candidates whose 8 x 8 window deviates by more than twice the seed window.
void DeviationTest(MCImage& own, const Reader& r, unsigned char* mask, double s)
{
    int W = static_cast<int>(r.h->nWidth), H = static_cast<int>(r.h->nHeight);
    // The window reaches 4 pixels to either side, so 9 x 9 is the smallest image with a pixel to
    // test, the one at (4, 4). Candidates nearer than 4 pixels to an edge keep their threshold
    // result.
    if (W < 9 || H < 9)
        return;
    for (int y = 4; y <= H - 5; ++y)
        for (int x = 4; x <= W - 5; ++x)
        {
            size_t i = static_cast<size_t>(y) * W + x;
            if (mask[i] != 255)
                continue;
            double l = own.GetStdDeviation(CRect(x - 4, y - 4, x + 4, y + 4));
            double d = s - l;
            // With s = 10, a window deviation of 25 gives d = -15 and clears the candidate, while
            // 18 gives d = -8 and keeps it.
            if (d > s || d < -s)
                mask[i] = 0;
        }
}

} // namespace

unsigned char* MCImage::GetSDThresholdedRawData(MCRegion* region, CPoint& seed, double& deviation)
{
    return GetSDThresholdedRawData(m_lpImage, region, seed, deviation);
}

unsigned char* MCImage::GetSDThresholdedRawData(unsigned char* lpImage, MCRegion* region, CPoint& seed,
                                                double& deviation)
{
    if (!region)
        return nullptr;
    // This call also sets the seed, so it has to come before the deviation window is placed around
    // it.
    unsigned char* mask = GetThresholdedRawData(lpImage, region, seed);
    if (!mask)
        return nullptr;
    Reader r;
    // The result needs no test: the same block was opened a moment ago to make the mask.
    r.Open(lpImage);
    unsigned int bits = r.h->nBitsPerPixel;
    // Colour images return the plain threshold mask, and deviation keeps the value the caller had
    // in it.
    if (bits == 24 || (bits == 32 && r.h->nFileMode != MODE_GRAY32))
        return mask;
    double s = GetStdDeviation(CRect(seed.x - 4, seed.y - 4, seed.x + 4, seed.y + 4));
    deviation = s;
    DeviationTest(*this, r, mask, s);
    return mask;
}

unsigned char* MCImage::GetSDThresholdedRawData(int low, int high, double deviation)
{
    return GetSDThresholdedRawData(m_lpImage, low, high, deviation);
}

// Takes the reference deviation from the caller, so neither a region nor a seed is needed.
unsigned char* MCImage::GetSDThresholdedRawData(unsigned char* lpImage, int low, int high, double deviation)
{
    unsigned char* mask = GetThresholdedRawData(lpImage, low, high);
    if (!mask)
        return nullptr;
    Reader r;
    r.Open(lpImage);
    DeviationTest(*this, r, mask, deviation);
    return mask;
}
