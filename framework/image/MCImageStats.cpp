// Means, deviations, value ranges and histograms over the whole image, a region or a
// rectangle.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"
#include "image/MCRegion.h"

#include <algorithm>
#include <climits>
#include <cmath>

using namespace mcimage;

namespace
{

// Selects which member of Scope is consulted, and in Luminosity also the layout of the counters.
enum ScopeKind
{
    WHOLE,
    REGION,
    RECTANGLE
};

// A short-lived description of the pixels to count. Only the member that matches kind is
// meaningful, and the region is borrowed, never freed here.
struct Scope
{
    ScopeKind kind;
    MCRegion* region;
    CRect rect;
};

Scope Whole()
{
    return Scope{WHOLE, nullptr, CRect()};
}
// A null region is allowed and makes Walk visit the whole image, yet kind stays REGION, which
// Luminosity treats differently from WHOLE.
Scope InRegion(MCRegion* region)
{
    return Scope{REGION, region, CRect()};
}
Scope InRect(const CRect& rect)
{
    return Scope{RECTANGLE, nullptr, rect};
}

// Calls f(x, y, pixel) for every counted pixel of the scope. Rectangles are clipped to the
// image, so nothing outside the block is read.
template <class F> void Walk(unsigned char* lpImage, const Scope& scope, F f)
{
    // lpImage must not be null, so callers test it first. Pixels are visited row by row and taken
    // as packed without padding between rows.
    int64_t W = Header(lpImage)->nWidth, H = Header(lpImage)->nHeight;
    size_t bytes = Header(lpImage)->nBitsPerPixel / 8;
    unsigned char* bits = MCImage::GetImageBits(lpImage);
    int64_t left = 0, top = 0, right = W, bottom = H;
    if (scope.kind == RECTANGLE)
    {
        left = std::max<int64_t>(scope.rect.left, 0);
        top = std::max<int64_t>(scope.rect.top, 0);
        // Right and bottom are exclusive: left 2 and right 5 count columns 2, 3 and 4. A rectangle
        // that is inverted or wholly outside leaves the loops empty, so f is never called.
        right = std::min<int64_t>(scope.rect.right, W);
        bottom = std::min<int64_t>(scope.rect.bottom, H);
    }
    for (int64_t y = top; y < bottom; ++y)
        for (int64_t x = left; x < right; ++x)
        {
            if (scope.kind == REGION && scope.region &&
                !scope.region->IsInsideRegion(static_cast<int>(x), static_cast<int>(y)))
                continue;
            f(static_cast<int>(x), static_cast<int>(y), bits + (static_cast<size_t>(y) * W + x) * bytes);
        }
}

// Every 16-bit block counts as grey here whatever its file mode, but a 32-bit block only in
// MODE_GRAY32. 8-bit grey images are handled separately through their index or palette.
bool IsGreySample(const _MIMAGEHEADER* h)
{
    return h->nBitsPerPixel == 16 || (h->nBitsPerPixel == 32 && h->nFileMode == MCImage::MODE_GRAY32);
}

// Valid only after IsGreySample has said yes, because any depth other than 16 is read as a 32-bit
// sample. The 64-bit result holds signed and unsigned samples alike.
int64_t GreySample(const _MIMAGEHEADER* h, const unsigned char* p)
{
    return h->nBitsPerPixel == 16 ? Sample16(p, h->bSigned) : Sample32(p, h->bSigned);
}

// The measured value of a pixel: channel -1 the grey value, 0..2 red, green, blue.
// False when the block's kind has no such value.
bool Measured(unsigned char* lpImage, const unsigned char* p, int channel, int64_t ownMinimum, double& v)
{
    const _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    if (bits == 8)
    {
        // Channels of an 8-bit block come from its palette even when the image is grey; only the
        // grey value of a grey image is the index itself.
        const tagINVRGBQUAD& e = MCImage::GetImagePalette(lpImage)[*p];
        const unsigned char rgb[3] = {e.rgbRed, e.rgbGreen, e.rgbBlue};
        if (channel >= 0)
            v = rgb[channel];
        else
            v = MCImage::IsColorImage(lpImage) ? LuminanceFloat(rgb[0], rgb[1], rgb[2]) : *p;
        return true;
    }
    if (IsGreySample(h))
    {
        if (channel >= 0)
            return false;
        // Samples below the own block's minimum are raised to it: with a minimum of 0, a sample of
        // -5 is measured as 0.
        v = static_cast<double>(std::max(GreySample(h, p), ownMinimum));
        return true;
    }
    if (bits == 24 || bits == 32)
    {
        v = channel >= 0 ? p[channel] : LuminanceFloat(p[0], p[1], p[2]);
        return true;
    }
    return false;
}

// The average of term(v) over the counted pixels; 0 when none is counted or the block's
// kind has no such value.
template <class Term>
double Average(unsigned char* lpOwn, unsigned char* lpImage, const Scope& scope, int channel, Term term)
{
    if (!lpImage)
        return 0;
    // The minimum comes from the object's own image even when another block is measured, and is 0
    // when there is no own image.
    int64_t ownMinimum = lpOwn ? Header(lpOwn)->nMinValue : 0;
    double sum = 0;
    uint32_t count = 0;
    bool measurable = true;
    Walk(lpImage, scope,
         [&](int, int, const unsigned char* p)
         {
             double v;
             // Walk cannot be stopped early, so the flag makes the remaining calls return at once
             // after the first pixel that has no such value. It also forces the final result to 0.
             if (!measurable || !Measured(lpImage, p, channel, ownMinimum, v))
             {
                 measurable = false;
                 return;
             }
             sum += term(v);
             ++count;
         });
    return measurable && count ? sum / count : 0;
}

double Mean(unsigned char* lpOwn, unsigned char* lpImage, const Scope& scope, int channel)
{
    return Average(lpOwn, lpImage, scope, channel, [](double v) { return v; });
}

// The centre is the own block's mean over the same scope; the deviation takes the same
// (raised) values as that mean.
double Deviation(unsigned char* lpOwn, unsigned char* lpImage, const Scope& scope, int channel)
{
    if (!lpImage)
        return 0;
    double centre = lpOwn ? Mean(lpOwn, lpOwn, scope, channel) : 0;
    return std::sqrt(Average(lpOwn, lpImage, scope, channel, [&](double v) { return (v - centre) * (v - centre); }));
}

// The bin of a sample in the block's window. A window of width 0 or 1 is a threshold at its
// centre rather than a division by a negative number.
struct Bins
{
    int64_t low, divisor;
    // The result is used directly as an index into 256 counters, so it has to stay within 0 to
    // 255.
    int Of(int64_t v) const { return MapToByte(v, low, divisor); }
};

// Turns centre and width into the lower end and span of the window. Centre 100 and width 50 give
// low = 76, high = 125 and a divisor of 49; an odd width of 51 gives the same.
Bins WindowBins(const _MIMAGEHEADER* h)
{
    int64_t c = h->nWindowCenter, half = h->nWindowWidth / 2;
    int64_t low = c - half + 1, high = c + half;
    int64_t divisor = high - low;
    if (high == low)
        ++divisor;
    // Widths 0 and 1 both halve to 0, which puts low one above high and makes the span -1. The
    // replacement starts at the centre with a span of 1.
    if (divisor <= 0)
        return Bins{c, 1};
    return Bins{low, divisor};
}

// Fills one of two layouts. Colour and 8-bit blocks, and grey samples over the whole image or a
// rectangle, use 256 counters; grey samples in a region use one counter per value of the own
// image's range, and the caller's array must be that large. A null block or another depth leaves
// the counters untouched.
void Luminosity(unsigned char* lpOwn, unsigned char* lpImage, const Scope& scope, int* counts)
{
    if (!lpImage)
        return;
    const _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    if (bits == 8 || bits == 24 || (bits == 32 && h->nFileMode != MCImage::MODE_GRAY32))
    {
        // Keep this ahead of the walk, which calls Luminance for each counted pixel.
        MCImage::GreateGrayArray();
        std::fill(counts, counts + 256, 0);
        const tagINVRGBQUAD* palette = MCImage::GetImagePalette(lpImage);
        Walk(lpImage, scope,
             [&](int, int, const unsigned char* p)
             {
                 if (bits == 8)
                     ++counts[Luminance(palette[*p].rgbRed, palette[*p].rgbGreen, palette[*p].rgbBlue)];
                 else
                     ++counts[Luminance(p[0], p[1], p[2])];
             });
        return;
    }
    if (!IsGreySample(h))
        return;
    if (scope.kind == REGION)
    {
        // Raw samples, one counter per value of the own block's range.
        int64_t m = lpOwn ? Header(lpOwn)->nMinValue : 0, M = lpOwn ? Header(lpOwn)->nMaxValue : 0;
        // An inverted range has no counters to address, so the array stays as the caller left it.
        if (M < m)
            return;
        std::fill(counts, counts + (M - m + 1), 0);
        Walk(lpImage, scope,
             [&](int, int, const unsigned char* p)
             {
                 int64_t v = GreySample(h, p);
                 // Samples below the range are dropped and those above it go to the last counter.
                 // With m = -10 and M = 20 there are 31 counters: 0 goes to index 10, 25 to index
                 // 30, and -12 is not counted. Average, in contrast, raises low samples instead of
                 // dropping them.
                 if (v >= m)
                     ++counts[std::min(v, M) - m];
             });
        return;
    }
    std::fill(counts, counts + 256, 0);
    // The window is taken from the measured block's header, not from the own image, so two blocks
    // with different windows have bins of different meaning.
    Bins bins = WindowBins(h);
    Walk(lpImage, scope, [&](int, int, const unsigned char* p) { ++counts[bins.Of(GreySample(h, p))]; });
}

// Needs a channel from 0 to 2 and room for 256 counters. They are cleared before the null test, so
// a missing block or another depth gives an empty histogram rather than old values.
void Component(unsigned char* lpImage, const Scope& scope, int channel, int* counts)
{
    std::fill(counts, counts + 256, 0);
    if (!lpImage)
        return;
    const _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    if (IsGreySample(h))
    {
        // Grey samples have no colour channels, so the channel is ignored and red, green and blue
        // yield the same windowed histogram.
        Bins bins = WindowBins(h);
        Walk(lpImage, scope, [&](int, int, const unsigned char* p) { ++counts[bins.Of(GreySample(h, p))]; });
        return;
    }
    if (bits == 8)
    {
        // Reads the palette as plain bytes, which relies on four-byte entries that start with red,
        // green and blue: index 7 with channel 1 reads byte 29.
        const unsigned char* palette = reinterpret_cast<const unsigned char*>(MCImage::GetImagePalette(lpImage));
        Walk(lpImage, scope, [&](int, int, const unsigned char* p) { ++counts[palette[*p * 4 + channel]]; });
    }
    else if (bits == 24 || bits == 32)
        Walk(lpImage, scope, [&](int, int, const unsigned char* p) { ++counts[p[channel]]; });
}

// Gives the whole-number grey value that the range scan compares. Grey samples are raised to the
// own minimum as in Measured, and grey 8-bit pixels are their index.
int64_t RegionGrey(unsigned char* lpImage, const unsigned char* p, int64_t ownMinimum)
{
    const _MIMAGEHEADER* h = Header(lpImage);
    if (IsGreySample(h))
        return std::max(GreySample(h, p), ownMinimum);
    if (h->nBitsPerPixel == 8 && !MCImage::IsColorImage(lpImage))
        return *p;
    const unsigned char* rgb = p;
    if (h->nBitsPerPixel == 8)
        rgb = reinterpret_cast<const unsigned char*>(MCImage::GetImagePalette(lpImage) + *p);
    // Adding 0.5 before the cut rounds to the nearest level: red 200, green 100 and blue 50 sum to
    // 124.2 and give 124.
    float v = static_cast<float>(rgb[2]) * 0.114f +
              (static_cast<float>(rgb[0]) * 0.299f + static_cast<float>(rgb[1]) * 0.587f) + 0.5f;
    int g = static_cast<int>(v);
    return g > 254 ? 255 : g;
}

// The largest and smallest value a block's depth can hold, as the start of a range scan.
void DepthRange(const _MIMAGEHEADER* h, int64_t& low, int64_t& high)
{
    if (h->nBitsPerPixel == 16 && h->nFileMode != MCImage::MODE_PALETTE8 && h->nFileMode != MCImage::MODE_PALETTE16)
    {
        low = h->bSigned ? INT16_MIN : 0;
        high = h->bSigned ? INT16_MAX : UINT16_MAX;
    }
    else if (h->nBitsPerPixel == 16)
    {
        low = 0;
        high = UINT16_MAX;
    }
    else if (h->nBitsPerPixel == 32 && h->nFileMode == MCImage::MODE_GRAY32)
    {
        low = h->bSigned ? INT32_MIN : 0;
        // Stays at the signed limit for unsigned samples too. This does not alter the minimum,
        // since RegionExtreme clamps its result to int and a smallest sample of 3000000000 would
        // end at INT_MAX anyway.
        high = INT32_MAX;
    }
    else
    {
        low = 0;
        high = 255;
    }
}

// Finds the extreme in one walk and returns 0 for a null block. Grey samples are raised to the own
// image's minimum first, so the result for them cannot lie below it unless the final clamp to int
// lowers it.
int RegionExtreme(unsigned char* lpOwn, unsigned char* lpImage, MCRegion* region, bool maximum)
{
    if (!lpImage)
        return 0;
    int64_t low, high;
    DepthRange(Header(lpImage), low, high);
    // The scan starts at the opposite end of the range so that the first pixel replaces it. If the
    // region covers no pixel, this start value is the answer: for an 8-bit block 0 as maximum and
    // 255 as minimum.
    int64_t result = maximum ? low : high;
    int64_t ownMinimum = lpOwn ? Header(lpOwn)->nMinValue : 0;
    // Dropping a region that selects everything spares the IsInsideRegion call for each pixel.
    MCRegion* counted = region && !region->IsAllSelected() ? region : nullptr;
    Walk(lpImage, InRegion(counted),
         [&](int, int, const unsigned char* p)
         {
             int64_t v = RegionGrey(lpImage, p, ownMinimum);
             result = maximum ? std::max(result, v) : std::min(result, v);
         });
    return static_cast<int>(Clamp64(result, INT_MIN, INT_MAX));
}

} // namespace

// Scans the block that is passed in; the object's own image contributes only its minimum.
// GetMaxValue follows the same rule.
int MCImage::GetMinValue(unsigned char* lpImage, MCRegion* region)
{
    return RegionExtreme(m_lpImage, lpImage, region, false);
}

int MCImage::GetMaxValue(unsigned char* lpImage, MCRegion* region)
{
    return RegionExtreme(m_lpImage, lpImage, region, true);
}

// Generates six overloads per statistic: whole image, region and rectangle, each for the own image
// or a given block. The own image is always the first argument, so a given block is measured with
// the own minimum and, for deviations, around the own mean.
#define LUMORA_DEFINE_STATISTIC(Name, Function, channel)                                                               \
    double MCImage::Name()                                                                                             \
    {                                                                                                                  \
        return Function(m_lpImage, m_lpImage, Whole(), channel);                                                       \
    }                                                                                                                  \
    double MCImage::Name(unsigned char* lpImage)                                                                       \
    {                                                                                                                  \
        return Function(m_lpImage, lpImage, Whole(), channel);                                                         \
    }                                                                                                                  \
    double MCImage::Name(MCRegion* region)                                                                             \
    {                                                                                                                  \
        return Function(m_lpImage, m_lpImage, InRegion(region), channel);                                              \
    }                                                                                                                  \
    double MCImage::Name(unsigned char* lpImage, MCRegion* region)                                                     \
    {                                                                                                                  \
        return Function(m_lpImage, lpImage, InRegion(region), channel);                                                \
    }                                                                                                                  \
    double MCImage::Name(CRect rect)                                                                                   \
    {                                                                                                                  \
        return Function(m_lpImage, m_lpImage, InRect(rect), channel);                                                  \
    }                                                                                                                  \
    double MCImage::Name(unsigned char* lpImage, CRect rect)                                                           \
    {                                                                                                                  \
        return Function(m_lpImage, lpImage, InRect(rect), channel);                                                    \
    }

// Channel -1 asks for the grey value and 0 to 2 for red, green and blue. The colour forms return 0
// for blocks of grey samples, where Measured finds no such channel.
LUMORA_DEFINE_STATISTIC(GetMeanValue, Mean, -1)
LUMORA_DEFINE_STATISTIC(GetStdDeviation, Deviation, -1)
LUMORA_DEFINE_STATISTIC(GetMeanValueRed, Mean, 0)
LUMORA_DEFINE_STATISTIC(GetMeanValueGreen, Mean, 1)
LUMORA_DEFINE_STATISTIC(GetMeanValueBlue, Mean, 2)
LUMORA_DEFINE_STATISTIC(GetStdDeviationRed, Deviation, 0)
LUMORA_DEFINE_STATISTIC(GetStdDeviationGreen, Deviation, 1)
LUMORA_DEFINE_STATISTIC(GetStdDeviationBlue, Deviation, 2)
#undef LUMORA_DEFINE_STATISTIC

void MCImage::GetLuminosity(int* counts)
{
    // Needs room for 256 counters whatever the kind of image.
    Luminosity(m_lpImage, m_lpImage, Whole(), counts);
}
void MCImage::GetLuminosity(unsigned char* lpImage, int* counts)
{
    Luminosity(m_lpImage, lpImage, Whole(), counts);
}
void MCImage::GetLuminosity(MCRegion* region, int* counts)
{
    // For grey samples the array needs nMaxValue - nMinValue + 1 entries, even with a null region;
    // for other kinds it needs 256.
    Luminosity(m_lpImage, m_lpImage, InRegion(region), counts);
}
void MCImage::GetLuminosity(unsigned char* lpImage, MCRegion* region, int* counts)
{
    // The counter range for grey samples still comes from the own image, so samples of the given
    // block are counted relative to that image's minimum.
    Luminosity(m_lpImage, lpImage, InRegion(region), counts);
}
void MCImage::GetLuminosity(CRect rect, int* counts)
{
    // Uses 256 counters as for the whole image, so grey samples are binned by the window here and
    // not counted value by value.
    Luminosity(m_lpImage, m_lpImage, InRect(rect), counts);
}
void MCImage::GetLuminosity(unsigned char* lpImage, CRect rect, int* counts)
{
    Luminosity(m_lpImage, lpImage, InRect(rect), counts);
}

// The member forms do nothing without an image; the block forms always clear the counters.
#define LUMORA_DEFINE_COMPONENT(Name, channel)                                                                         \
    void MCImage::Name(int* counts)                                                                                    \
    {                                                                                                                  \
        if (m_lpImage)                                                                                                 \
            Component(m_lpImage, Whole(), channel, counts);                                                            \
    }                                                                                                                  \
    void MCImage::Name(unsigned char* lpImage, int* counts)                                                            \
    {                                                                                                                  \
        Component(lpImage, Whole(), channel, counts);                                                                  \
    }                                                                                                                  \
    void MCImage::Name(MCRegion* region, int* counts)                                                                  \
    {                                                                                                                  \
        if (m_lpImage)                                                                                                 \
            Component(m_lpImage, InRegion(region), channel, counts);                                                   \
    }                                                                                                                  \
    void MCImage::Name(unsigned char* lpImage, MCRegion* region, int* counts)                                          \
    {                                                                                                                  \
        Component(lpImage, InRegion(region), channel, counts);                                                         \
    }                                                                                                                  \
    void MCImage::Name(CRect rect, int* counts)                                                                        \
    {                                                                                                                  \
        if (m_lpImage)                                                                                                 \
            Component(m_lpImage, InRect(rect), channel, counts);                                                       \
    }                                                                                                                  \
    void MCImage::Name(unsigned char* lpImage, CRect rect, int* counts)                                                \
    {                                                                                                                  \
        Component(lpImage, InRect(rect), channel, counts);                                                             \
    }

// The numbers are byte positions within a pixel or palette entry, so they must match the red,
// green, blue order that Component reads.
LUMORA_DEFINE_COMPONENT(GetRedComponent, 0)
LUMORA_DEFINE_COMPONENT(GetGreenComponent, 1)
LUMORA_DEFINE_COMPONENT(GetBlueComponent, 2)
#undef LUMORA_DEFINE_COMPONENT
