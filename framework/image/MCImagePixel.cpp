// Pixel read-out (plain or a statistic of the neighbourhood) and one value through a window.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <algorithm>
#include <cmath>
#include <vector>

using namespace mcimage;

// Reads one pixel as a number and a colour, reads a statistic of the square around it, and maps a
// value through a display window. The overloads without a block pointer return false or 0 when the
// object holds no image, and otherwise forward to the ones that take a block. The statistic read
// falls back to the plain read when there is nothing to reduce or when reducing would make no
// sense. In the pixel reads the result tells whether the image is a colour image, not whether the
// read succeeded, so a position outside the image shows only as zeroed outputs.
bool MCImage::GetPixelValue(int x, int y, int& value, unsigned char& red, unsigned char& green, unsigned char& blue)
{
    if (!m_lpImage)
        return false;
    return GetPixelValue(m_lpImage, x, y, value, red, green, blue);
}

bool MCImage::GetPixelValue(unsigned char* lpImage, int x, int y, int& value, unsigned char& red, unsigned char& green,
                            unsigned char& blue)
{
    // The outputs are cleared before the range check, so a position outside the image gives 0 and
    // black rather than the caller's old values. Grey pixels also leave the three colour outputs
    // at 0.
    value = 0;
    red = green = blue = 0;
    if (!lpImage || x < 0 || y < 0 || static_cast<uint32_t>(x) >= GetWidth(lpImage) ||
        static_cast<uint32_t>(y) >= GetHeight(lpImage))
        return IsColorImage(lpImage);
    const _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    // Rows follow each other without padding. With a width of 512 and 16-bit pixels, x = 5 and y =
    // 2 lie (2 * 512 + 5) * 2 = 2058 bytes after the first pixel.
    const unsigned char* p =
        GetImageBits(lpImage) + (static_cast<size_t>(y) * h->nWidth + static_cast<size_t>(x)) * (bits / 8);
    const tagINVRGBQUAD* palette = GetImagePalette(lpImage);
    if (bits == 8)
    {
        value = *p;
        if (IsColorImage(lpImage))
        {
            red = palette[*p].rgbRed;
            green = palette[*p].rgbGreen;
            blue = palette[*p].rgbBlue;
        }
    }
    else if (bits == 16 && (h->nFileMode == MODE_PALETTE8 || h->nFileMode == MODE_PALETTE16))
    {
        if (h->nPaletteSize)
        {
            // An index beyond the palette takes the last entry, so the lookup stays inside it. The
            // reported value is the limited index, not the raw sample.
            uint32_t index = std::min<uint32_t>(Load16(p), h->nPaletteSize - 1);
            value = static_cast<int>(index);
            red = palette[index].rgbRed;
            green = palette[index].rgbGreen;
            blue = palette[index].rgbBlue;
        }
        else
            value = Load16(p);
    }
    else if (bits == 16)
        value = static_cast<int>(Sample16(p, h->bSigned));
    else if (bits == 24 || (bits == 32 && h->nFileMode != MODE_GRAY32))
    {
        red = p[0];
        green = p[1];
        blue = p[2];
        // A colour pixel has no single sample, so its value is the luminance: pure red gives 255 *
        // 0.299 + 0.5 = 76.7, cut to 76.
        value = LuminanceFloat(red, green, blue);
    }
    else if (bits == 32)
        value = static_cast<int32_t>(Load32(p));
    return IsColorImage(lpImage);
}

bool MCImage::GetPixelValue(int x, int y, int radius, int statistic, int& value, unsigned char& red,
                            unsigned char& green, unsigned char& blue)
{
    if (!m_lpImage)
        return false;
    return GetPixelValue(m_lpImage, x, y, radius, statistic, value, red, green, blue);
}

bool MCImage::GetPixelValue(unsigned char* lpImage, int x, int y, int radius, int statistic, int& value,
                            unsigned char& red, unsigned char& green, unsigned char& blue)
{
    // Palette indices have no numeric order to average or sort, so palette images report the
    // single pixel whatever the radius. Radius 0 and statistic 0 both ask for the plain read as
    // well.
    if (radius == 0 || statistic == 0 || !lpImage || IsPaletteColor(lpImage))
        return GetPixelValue(lpImage, x, y, value, red, green, blue);
    value = 0;
    red = green = blue = 0;
    int64_t W = GetWidth(lpImage), H = GetHeight(lpImage);
    if (x < 0 || y < 0 || x >= W || y >= H)
        return IsColorImage(lpImage);
    const _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32)
        return GetPixelValue(lpImage, x, y, value, red, green, blue);
    // A negative radius counts as 0, which leaves a window of one pixel.
    int64_t r = radius < 0 ? 0 : radius;
    bool colour = bits == 24 || (bits == 32 && h->nFileMode != MODE_GRAY32);
    size_t bytes = bits / 8;
    std::vector<int> lists[3];
    // The window is cut at the image borders and not padded. Radius 1 gathers 9 pixels inside the
    // image but 4 in a corner, so the statistic there rests on fewer samples.
    for (int64_t yy = std::max<int64_t>(0, y - r); yy <= std::min<int64_t>(H - 1, y + r); ++yy)
        for (int64_t xx = std::max<int64_t>(0, x - r); xx <= std::min<int64_t>(W - 1, x + r); ++xx)
        {
            const unsigned char* p =
                GetImageBits(lpImage) + (static_cast<size_t>(yy) * W + static_cast<size_t>(xx)) * bytes;
            if (colour)
                for (int c = 0; c < 3; ++c)
                    lists[c].push_back(p[c]);
            else if (bits == 8)
                lists[0].push_back(*p);
            else if (bits == 16)
                lists[0].push_back(static_cast<int>(Sample16(p, h->bSigned)));
            else
                lists[0].push_back(static_cast<int32_t>(Load32(p)));
        }
    if (statistic < 1 || statistic > 4)
        return GetPixelValue(lpImage, x, y, value, red, green, blue);
    // Statistic 1 is the minimum, 2 the mean, 3 the median and 4 the maximum; the check above
    // keeps other numbers away from the default case. The lists hold at least the centre pixel,
    // because the position was checked before they were filled.
    auto reduce = [&](std::vector<int>& list) -> int
    {
        double v = 0;
        switch (statistic)
        {
            case 1: v = Minimum(list.data(), static_cast<int>(list.size())); break;
            case 2: v = ArithmeticMean(list.data(), static_cast<int>(list.size())); break;
            case 3: v = Median(list.data(), static_cast<int>(list.size())); break;
            default: v = Maximum(list.data(), static_cast<int>(list.size())); break;
        }
        // Rounds halves upward, for negative values too: 2.5 becomes 3 and -2.5 becomes -2.
        return static_cast<int>(std::floor(v + 0.5));
    };
    if (colour)
    {
        // Each channel is reduced on its own, so the resulting colour need not occur anywhere in
        // the window. The value is then the luminance of that combined colour.
        red = static_cast<unsigned char>(std::min(255, reduce(lists[0])));
        green = static_cast<unsigned char>(std::min(255, reduce(lists[1])));
        blue = static_cast<unsigned char>(std::min(255, reduce(lists[2])));
        value = LuminanceFloat(red, green, blue);
    }
    else
        value = reduce(lists[0]);
    return IsColorImage(lpImage);
}

int MCImage::WindowOnColor(int value, int center, int width, int minimum, int maximum)
{
    if (!m_lpImage)
        return 0;
    return WindowOnColor(m_lpImage, value, center, width, minimum, maximum);
}

// Turns the value into a packed colour with red in the lowest byte. Without a block, or for a
// depth not handled here, the value comes back unchanged.
int MCImage::WindowOnColor(unsigned char* lpImage, int value, int center, int width, int minimum, int maximum)
{
    if (!lpImage)
        return value;
    int64_t half = width / 2;
    // Centre 40 and width 400 give half = 200 and a window from -159 to 240, so the value 40 maps
    // to 199 / 399 * 255, which rounds to 127. The sums are 64-bit so that extreme centres cannot
    // overflow.
    int64_t low = static_cast<int64_t>(center) - half + 1, high = static_cast<int64_t>(center) + half;
    int64_t lower = std::min(low, high);
    if (lower >= maximum)
        lower = static_cast<int64_t>(maximum) - 1;
    // Widths 0 and 1 make half 0, which puts low one above high. The window then runs from center
    // to center + 1, a hard step: center maps to 0 and the next value to 255.
    int64_t upper = half > 0 ? high : low;
    if (upper == lower)
        ++upper;
    // Together with the limit on lower, this keeps part of the window inside minimum to maximum.
    // Lower is only ever moved down and upper only up, so the divisor used by map stays positive.
    if (upper <= minimum)
        upper = static_cast<int64_t>(minimum) + 1;
    auto map = [&](int64_t n) -> int { return upper == lower ? 0 : MapToByte(n, lower, upper - lower); };
    auto grey = [](int t) { return t | (t << 8) | (t << 16); };
    // For palette images the window acts on the colour of the entry, not on the index. The index
    // is limited to the palette, and an empty palette gives black.
    auto entry = [&](const tagINVRGBQUAD* palette, int64_t count, int64_t index)
    {
        if (count <= 0)
            return 0;
        const tagINVRGBQUAD& e = palette[Clamp64(index, 0, count - 1)];
        return map(e.rgbRed) | (map(e.rgbGreen) << 8) | (map(e.rgbBlue) << 16);
    };
    const _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    // The flag is read from the image the object holds, not from the block passed in; with no
    // image held nothing is inverted.
    bool ownMono1 = m_lpImage && Header(m_lpImage)->bMonochrome1;
    if (bits == 8)
    {
        if (!m_lpImage || IsColorImage(m_lpImage))
            return entry(GetImagePalette(lpImage), 256, value);
        if (lower >= 0 && upper <= 255)
            return grey(map(value & 0xFF));
        return grey(map(value));
    }
    if (bits == 16 && (h->nFileMode == MODE_PALETTE8 || h->nFileMode == MODE_PALETTE16))
        return entry(GetImagePalette(lpImage), h->nPaletteSize, value);
    if (bits == 16 && h->bSigned)
        return grey(map(value));
    if (bits == 16 || (bits == 32 && h->nFileMode == MODE_GRAY32))
    {
        // With the flag set the grey scale is turned round after windowing, so 64 becomes 191.
        int t = map(value);
        return grey(ownMono1 ? 255 - t : t);
    }
    // Here the value is itself a packed colour with red in the low byte, not the luminance that
    // GetPixelValue reports, and each channel goes through the window separately.
    if (bits == 24 || bits == 32)
        return map(value & 0xFF) | (map((value >> 8) & 0xFF) << 8) | (map((value >> 16) & 0xFF) << 16);
    return value;
}
