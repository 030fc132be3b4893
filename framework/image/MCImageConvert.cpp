// Conversions between bit depths and between grey, palette colour and colour.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"
#include "image/MCWordToByteMap.h"

#include <algorithm>
#include <vector>

using namespace mcimage;

namespace
{

// Changes the bit depth of pixel blocks and reduces colour to grey, mostly by filling a new block
// and leaving the source as it was. The dispatchers pick a converter by bit count; those without a
// block argument work on m_lpImage and pass the result to ReplaceIfValid. Grey 16-bit samples
// become bytes in one of two ways: through the window of the object's own image (OwnWindow,
// WindowMap16) or through the source's minimum and maximum (SourceStretch). The window map is
// state shared by the conversions of a thread and is rebuilt when window or signedness changes.
struct Window
{
    int64_t low;
    int64_t divisor;
};

// The window of the object's own block, also when another block is converted.
Window OwnWindow(unsigned char* lpOwn)
{
    int64_t low = 1, high = 0;
    if (lpOwn)
    {
        int64_t c = Header(lpOwn)->nWindowCenter;
        int64_t half = Header(lpOwn)->nWindowWidth / 2;
        low = c - half + 1;
        high = c + half;
    }
    int64_t divisor = high - low;
    if (high == low)
        ++divisor;
    return Window{low, divisor};
}

// Byte of every raw 16-bit sample through a window. The map of the last window is kept per
// thread: a display converts frame after frame through the same window.
const MCWordToByteMap& WindowMap16(bool bSigned, Window w)
{
    struct Cached
    {
        bool bSigned = false;
        Window window{0, 0};
        bool bBuilt = false;
        MCWordToByteMap map;
    };
    thread_local Cached cached;
    // bBuilt keeps the first call from taking the empty initial map for a match. Signedness
    // belongs to the key because the same raw word stands for a different value in signed data.
    if (cached.bBuilt && cached.bSigned == bSigned && cached.window.low == w.low && cached.window.divisor == w.divisor)
        return cached.map;
    std::vector<unsigned char>& table = cached.map.Table();
    table.resize(65536);
    const int32_t first = bSigned ? -32768 : 0, last = bSigned ? 32767 : 65535;
    // These bounds lie just outside the sample range, so a window that does not rise has its whole
    // table worked out by the loop below.
    int32_t nZeroTo = first - 1, nFullFrom = last + 1;
    if (w.divisor > 0)
    {
        // A rising window: 0 up to its low end, 255 from low + divisor on; only the rise between
        // is worked out sample by sample (a drag builds a new map for every step).
        nZeroTo = static_cast<int32_t>(std::clamp<int64_t>(w.low, first - 1, last));
        // Both bounds are held to the sample range, and nFullFrom stays above nZeroTo. Low -159
        // with divisor 399 on signed data gives -159 and 240, leaving -158 to 239 for the loop; on
        // unsigned data nZeroTo becomes -1 and the loop starts at 0.
        nFullFrom = static_cast<int32_t>(std::clamp<int64_t>(w.low + w.divisor, nZeroTo + 1, last + 1));
        cached.map.FillTable(bSigned, first, nZeroTo, 0);
        cached.map.FillTable(bSigned, nFullFrom, last, 255);
    }
    // The table is indexed by the raw word, not by the value: the cast puts sample -1 at index
    // 65535, where Load16 will look for it.
    for (int64_t v = nZeroTo + 1; v < nFullFrom; ++v)
        table[static_cast<uint16_t>(v)] = static_cast<unsigned char>(MapToByte(v, w.low, w.divisor));
    const double a = 255.0 / static_cast<double>(w.divisor);
    // The line a * v + b passed here equals 255 * (v - low) / divisor + 0.5, with the two bounds
    // marking where it gives way to flat 0 and 255.
    cached.map.Fit(bSigned, a, 0.5 - a * static_cast<double>(w.low), nZeroTo, nFullFrom);
    cached.bSigned = bSigned;
    cached.window = w;
    cached.bBuilt = true;
    return cached.map;
}

size_t PixelCount(const unsigned char* lpImage)
{
    // The width is widened before multiplying, so the product is formed in size_t.
    return static_cast<size_t>(Header(lpImage)->nWidth) * Header(lpImage)->nHeight;
}

// Red, green and blue of every pixel into a new block, taken from the source bytes order[0..2];
// a fourth byte of the result stays 0.
unsigned char* CopyChannels(unsigned char* lpImage, unsigned char* lpNew, unsigned int step, const int* order)
{
    // Callers pass the result of the Create call straight in, so a failed allocation ends here.
    if (!lpNew)
        return nullptr;
    const unsigned char* p = MCImage::GetImageBits(lpImage);
    unsigned char* out = MCImage::GetImageBits(lpNew);
    // The output step follows the new block's own depth, which lets one loop serve 24-bit and
    // 32-bit results.
    unsigned int outStep = MCImage::GetImageBitCount(lpNew) / 8;
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i, out += outStep, p += step)
    {
        out[0] = p[order[0]];
        out[1] = p[order[1]];
        out[2] = p[order[2]];
    }
    return lpNew;
}

// Looks at the mode alone. The 16-bit depth has to be established by the caller, as GreyCopy does
// with its own test.
bool IsPalette16(const unsigned char* lpImage)
{
    uint32_t mode = Header(lpImage)->nFileMode;
    return mode == MCImage::MODE_PALETTE8 || mode == MCImage::MODE_PALETTE16;
}

// Palette entry of a 16-bit palette pixel, or null when the image has no table. Indices are
// unsigned: tables of up to 65,536 entries use their upper half; an index past the table
// takes its last entry, as values past a palette's last mapped value do.
const tagINVRGBQUAD* Entry16(unsigned char* lpImage, int64_t index)
{
    const int64_t nSize = static_cast<int64_t>(Header(lpImage)->nPaletteSize);
    if (index < 0 || nSize == 0)
        return nullptr;
    // With 256 entries, pixel 300 takes entry 255. The early return for an empty table keeps nSize
    // - 1 from becoming -1.
    return MCImage::GetImagePalette(lpImage) + std::min(index, nSize - 1);
}

// Null is Entry16's answer for an image without a table, so such pixels come out as 0.
unsigned char EntryLuminance(const tagINVRGBQUAD* e)
{
    return e ? Luminance(e->rgbRed, e->rgbGreen, e->rgbBlue) : 0;
}

// The table's colour of every 16-bit palette pixel into lpNew, step bytes a pixel (3 or 4);
// a pixel of an image without a table is black.
unsigned char* Palette16ToChannels(unsigned char* lpImage, unsigned char* lpNew, unsigned int step)
{
    const unsigned char* p = MCImage::GetImageBits(lpImage);
    unsigned char* out = MCImage::GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i, out += step)
    {
        const tagINVRGBQUAD* e = Entry16(lpImage, Load16(p + 2 * i));
        out[0] = e ? e->rgbRed : 0;
        out[1] = e ? e->rgbGreen : 0;
        out[2] = e ? e->rgbBlue : 0;
    }
    return lpNew;
}

// Every 16-bit grey pixel through table (one byte per raw word) into the three channels.
unsigned char* GreyToChannels(unsigned char* lpImage, unsigned char* lpNew, unsigned int step,
                              const std::vector<unsigned char>& table)
{
    const unsigned char* p = MCImage::GetImageBits(lpImage);
    unsigned char* out = MCImage::GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i, out += step)
        out[0] = out[1] = out[2] = table[Load16(p + 2 * i)];
    return lpNew;
}

// Creates the 16-bit block for luminance results, which lie between 0 and 255. Centre 127 and
// width 256 fit that range exactly: OwnWindow makes low 0 and divisor 255 of them. Minimum and
// maximum state the possible range, not the one found in the pixels.
unsigned char* NewGray16(unsigned char* lpImage)
{
    unsigned char* lpNew = MCImage::Create16BitEmptyImage(Header(lpImage)->nWidth, Header(lpImage)->nHeight, 0);
    if (!lpNew)
        return nullptr;
    Header(lpNew)->nWindowCenter = 127;
    Header(lpNew)->nWindowWidth = 256;
    Header(lpNew)->nMinValue = 0;
    Header(lpNew)->nMaxValue = 255;
    return lpNew;
}

// The stretch of a grey source's own range to bytes (the window takes no part).
struct Stretch
{
    int64_t low;
    int64_t divisor;
};

// Normally the range is taken as it is: -1000 to 3000 gives low -1000 and divisor 4000, and equal
// bounds give divisor 0, which StretchByte catches. For a reversed range low is kept below M and
// high above m, so the divisor is positive. With m = 100, M = 50, centre 40 and width 20, low is
// 31, high is raised from 50 to 101 and the divisor is 70.
Stretch SourceStretch(const unsigned char* lpImage)
{
    const _MIMAGEHEADER* h = Header(lpImage);
    int64_t m = h->nMinValue, M = h->nMaxValue;
    if (M >= m)
        return Stretch{m, M - m};
    // A reversed range: bounds from the window instead.
    int64_t c = h->nWindowCenter, half = static_cast<int32_t>(h->nWindowWidth) / 2;
    int64_t low = std::min(c - half + 1, c + half);
    if (low >= M)
        low = M - 1;
    int64_t high = (c - half < c + half) ? c + half : c - half + 1;
    if (high == low)
        ++high;
    if (high <= m)
        high = m + 1;
    return Stretch{low, high - low};
}

// A range of no extent shows black.
inline unsigned char StretchByte(int64_t difference, int64_t divisor)
{
    if (divisor == 0)
        return 0;
    // The caller has already subtracted the low end, so the low passed on is 0.
    return static_cast<unsigned char>(MapToByte(difference, 0, divisor));
}

// Rounds to nearest by adding a half before the cast. The weights need not add up to 1: three
// weights of 0.5 on (200, 200, 200) give 300.5, which is held at 255, and a negative sum or NaN
// gives 0.
inline unsigned char WeightedGray(unsigned int r, unsigned int g, unsigned int b, double wr, double wg, double wb)
{
    double v = (r * wr + g * wg) + b * wb + 0.5;
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : static_cast<unsigned char>(v);
}

} // namespace

// --- dispatchers --------------------------------------------------------------------------

unsigned int MCImage::ConvertTo8Bit()
{
    if (!m_lpImage)
        return 0;
    // An image that already has this depth is left alone and m_nSize is returned; an unsupported
    // depth gives 0, just as a missing image does.
    switch (GetImageBitCount())
    {
        case 8: return m_nSize;
        case 16: return ReplaceIfValid(Convert16To8Bit(m_lpImage));
        case 24: return ReplaceIfValid(ConvertToMono(m_lpImage));
        case 32: return ReplaceIfValid(ColorToPalette(m_lpImage));
        default: return 0;
    }
}

unsigned char* MCImage::ConvertTo8Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    switch (GetImageBitCount(lpImage))
    {
        // A source of the right depth is still copied, so the caller gets a block of its own
        // whichever case applies.
        case 8: return CopyImage(lpImage);
        case 16: return Convert16To8Bit(lpImage);
        case 24:
        case 32: return ColorToPalette(lpImage);
        default: return nullptr;
    }
}

unsigned int MCImage::ConvertTo16Bit()
{
    if (!m_lpImage)
        return 0;
    switch (GetImageBitCount())
    {
        case 8: return ReplaceIfValid(Convert8To16Bit(m_lpImage));
        case 16: return m_nSize;
        case 24: return ReplaceIfValid(Convert24To16Bit(m_lpImage));
        case 32: return ReplaceIfValid(Convert32To16Bit(m_lpImage));
        default: return 0;
    }
}

unsigned char* MCImage::ConvertTo16Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    switch (GetImageBitCount(lpImage))
    {
        case 8: return Convert8To16Bit(lpImage);
        // Depth 16 does not by itself mean grey: palette indices have to be replaced by the
        // luminance of their entries, while grey samples can be copied.
        case 16: return IsPaletteColor(lpImage) ? Convert16BitPaletteTo16Bit(lpImage) : CopyImage(lpImage);
        case 24: return Convert24To16Bit(lpImage);
        case 32: return Convert32To16Bit(lpImage);
        default: return nullptr;
    }
}

unsigned int MCImage::ConvertTo16BitPalette()
{
    if (!m_lpImage)
        return 0;
    switch (GetImageBitCount())
    {
        case 8: return ReplaceIfValid(Convert8To16BitPalette(m_lpImage));
        // No palette test is needed here, as Convert16To16BitPalette itself copies an image that
        // already has palette colour.
        case 16: return ReplaceIfValid(Convert16To16BitPalette(m_lpImage));
        case 24:
        case 32: return ReplaceIfValid(ColorTo16BitPalette(m_lpImage));
        default: return 0;
    }
}

unsigned char* MCImage::ConvertTo16BitPalette(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    switch (GetImageBitCount(lpImage))
    {
        case 8: return Convert8To16BitPalette(lpImage);
        case 16: return IsPaletteColor(lpImage) ? CopyImage(lpImage) : Convert16To16BitPalette(lpImage);
        case 24:
        case 32: return ColorTo16BitPalette(lpImage);
        default: return nullptr;
    }
}

unsigned int MCImage::ConvertTo24Bit()
{
    if (!m_lpImage)
        return 0;
    switch (GetImageBitCount())
    {
        case 8: return ReplaceIfValid(Convert8To24Bit(m_lpImage));
        case 16: return ReplaceIfValid(Convert16To24Bit(m_lpImage));
        case 24: return m_nSize;
        case 32:
            // A MODE_GRAY32 pixel is a single 32-bit value that must be stretched to a byte;
            // copying its bytes as red, green and blue would give meaningless colours.
            return ReplaceIfValid(GetFileMode() == MODE_GRAY32 ? ConvertMono32To24Bit(m_lpImage)
                                                               : Convert32To24Bit(m_lpImage));
        default: return 0;
    }
}

unsigned char* MCImage::ConvertTo24Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    switch (GetImageBitCount(lpImage))
    {
        case 8: return Convert8To24Bit(lpImage);
        case 16: return Convert16To24Bit(lpImage);
        case 24: return CopyImage(lpImage);
        case 32: return Convert32To24Bit(lpImage);
        default: return nullptr;
    }
}

unsigned int MCImage::ConvertTo32Bit()
{
    if (!m_lpImage)
        return 0;
    switch (GetImageBitCount())
    {
        case 8: return ReplaceIfValid(Convert8To32Bit(m_lpImage));
        case 16: return ReplaceIfValid(Convert16To32Bit(m_lpImage));
        case 24: return ReplaceIfValid(Convert24To32Bit(m_lpImage));
        case 32: return m_nSize;
        default: return 0;
    }
}

unsigned char* MCImage::ConvertTo32Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    switch (GetImageBitCount(lpImage))
    {
        case 8: return Convert8To32Bit(lpImage);
        case 16: return Convert16To32Bit(lpImage);
        case 24: return Convert24To32Bit(lpImage);
        case 32: return CopyImage(lpImage);
        default: return nullptr;
    }
}

// Brings the object's image to 16 bits, then maps its minimum to low and its maximum to high, in
// place. With a range of 100 to 300, low 0 and high 1000, the scale is 5 and the offset -500, so
// pixel 200 becomes 500.
bool MCImage::ConvertTo16Bit(int low, int high)
{
    if (!m_lpImage || !ConvertTo16Bit())
        return false;
    // Fetched after the conversion because that may have put another block in m_lpImage.
    _MIMAGEHEADER* h = Header(m_lpImage);
    double minimum = h->nMinValue, maximum = h->nMaxValue;
    // A flat image would divide by zero; with scale 1 its pixels are just shifted to low.
    double scale = maximum == minimum ? 1.0 : (static_cast<double>(high) - low) / (maximum - minimum);
    int64_t offset = static_cast<int64_t>(low - minimum * scale);
    unsigned char* p = GetImageBits(m_lpImage);
    size_t count = PixelCount(m_lpImage);
    for (size_t i = 0; i < count; ++i)
    {
        double v = static_cast<int16_t>(Load16(p + 2 * i)) * scale + static_cast<double>(offset);
        Store16(p + 2 * i,
                static_cast<uint16_t>(static_cast<int64_t>(Clamp64(static_cast<int64_t>(v), INT32_MIN, INT32_MAX))));
    }
    // The header still holds the range from before the scaling, so it is worked out again.
    CalculateMinMaxValues(m_lpImage);
    return true;
}

// --- single converters ------------------------------------------------------------------------

unsigned char* MCImage::Convert16To8Bit(unsigned char* lpImage)
{
    MCImage::GreateGrayArray();
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 16);
    // Every pixel is written below: the pixels are not zeroed first.
    unsigned char* lpNew = Create8BitImage(GetWidth(lpImage), GetHeight(lpImage), false);
    if (!lpNew)
        return nullptr;
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    if (IsPalette16(lpImage))
    {
        for (size_t i = 0; i < count; ++i)
            out[i] = EntryLuminance(Entry16(lpImage, Load16(p + 2 * i)));
    }
    else
        WindowMap16(IsSigned(lpImage), OwnWindow(m_lpImage)).Apply(p, out, count);
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

// Grey and colour images share one path: the byte is looked up in the palette and the luminance of
// that entry is stored, so no mode test is needed.
unsigned char* MCImage::Convert8To16Bit(unsigned char* lpImage)
{
    MCImage::GreateGrayArray();
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 8);
    unsigned char* lpNew = NewGray16(lpImage);
    if (!lpNew)
        return nullptr;
    const tagINVRGBQUAD* palette = GetImagePalette(lpImage);
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i)
        Store16(out + 2 * i, EntryLuminance(palette + p[i]));
    return lpNew;
}

namespace
{

// Shared by the 24-bit and 32-bit converters. With step 4 the fourth byte of a pixel is passed
// over.
unsigned char* ColourTo16(unsigned char* lpImage, unsigned int step)
{
    MCImage::GreateGrayArray();
    unsigned char* lpNew = NewGray16(lpImage);
    if (!lpNew)
        return nullptr;
    const unsigned char* p = MCImage::GetImageBits(lpImage);
    unsigned char* out = MCImage::GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i, p += step)
        Store16(out + 2 * i, Luminance(p[0], p[1], p[2]));
    return lpNew;
}

} // namespace

unsigned char* MCImage::Convert24To16Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 24);
    return ColourTo16(lpImage, 3);
}

unsigned char* MCImage::Convert32To16Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 32);
    return ColourTo16(lpImage, 4);
}

unsigned char* MCImage::Convert16BitPaletteTo16Bit(unsigned char* lpImage)
{
    MCImage::GreateGrayArray();
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 16);
    IMAGE_ASSERT(IsPaletteColor(lpImage));
    unsigned char* lpNew = Create16BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage), 0);
    if (!lpNew)
        return nullptr;
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i)
        Store16(out + 2 * i, EntryLuminance(Entry16(lpImage, Load16(p + 2 * i))));
    // Unlike NewGray16, which presets a fixed window, this path calls CalculateWindow, and only
    // once the loop has stored the pixels.
    CalculateWindow(lpNew);
    return lpNew;
}

// Keeps the colours: the indices are widened to 16 bits and the table is copied along with the
// window. A source without a table gets 256 entries filled by SetGrayRamp.
unsigned char* MCImage::Convert8To16BitPalette(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 8);
    uint32_t entries = GetPaletteSize(lpImage);
    // A byte cannot index past 255, so further entries would go unused.
    if (entries > 256)
        entries = 256;
    unsigned char* lpNew = AllocateBlock(GetWidth(lpImage), GetHeight(lpImage), 16, entries ? entries : 256);
    if (!lpNew)
        return nullptr;
    _MIMAGEHEADER* h = Header(lpNew);
    h->nFileMode = MODE_PALETTE16;
    h->nWindowCenter = Header(lpImage)->nWindowCenter;
    h->nWindowWidth = Header(lpImage)->nWindowWidth;
    if (entries)
        std::memcpy(GetImagePalette(lpNew), GetImagePalette(lpImage), entries * 4);
    else
        SetGrayRamp(GetImagePalette(lpNew));
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i)
        Store16(out + 2 * i, p[i]);
    return lpNew;
}

unsigned char* MCImage::Convert16To16BitPalette(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 16);
    if (IsPaletteColor(lpImage))
        return CopyImage(lpImage);
    unsigned char* lpNew = AllocateBlock(GetWidth(lpImage), GetHeight(lpImage), 16, 256);
    if (!lpNew)
        return nullptr;
    Header(lpNew)->nFileMode = MODE_PALETTE16;
    SetGrayRamp(GetImagePalette(lpNew));
    // A reference into the thread's cached map; it holds through the loop because nothing there
    // calls WindowMap16 again.
    const std::vector<unsigned char>& table = WindowMap16(IsSigned(lpImage), OwnWindow(m_lpImage)).Table();
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    // The windowed byte is stored as an index into the 256-entry grey ramp set above, not as a
    // grey sample.
    for (size_t i = 0; i < count; ++i)
        Store16(out + 2 * i, table[Load16(p + 2 * i)]);
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

unsigned char* MCImage::Convert8To24Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 8);
    unsigned char* lpNew = Create24BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage));
    if (!lpNew)
        return nullptr;
    const tagINVRGBQUAD* palette = GetImagePalette(lpImage);
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    for (size_t i = 0; i < count; ++i, out += 3)
    {
        const tagINVRGBQUAD& e = palette[p[i]];
        out[0] = e.rgbRed;
        out[1] = e.rgbGreen;
        out[2] = e.rgbBlue;
    }
    CalculateMinMaxValues(lpNew);
    return lpNew;
}

// Grey samples are stretched over the source's own minimum and maximum here, whereas
// Convert16To32Bit uses the window, so the two can show the same image with different contrast.
unsigned char* MCImage::Convert16To24Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 16);
    unsigned char* lpNew = Create24BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage));
    if (!lpNew)
        return nullptr;
    if (IsPalette16(lpImage))
        return Palette16ToChannels(lpImage, lpNew, 3);
    Stretch s = SourceStretch(lpImage);
    bool bSigned = IsSigned(lpImage);
    std::vector<unsigned char> table(65536);
    for (uint32_t raw = 0; raw < 65536; ++raw)
    {
        // Raw word 65535 is -1 in signed data. With a range of -1000 to 3000 its difference from
        // the low end is 999, out of a divisor of 4000.
        int64_t v = bSigned ? static_cast<int16_t>(raw) : static_cast<int64_t>(raw);
        table[raw] = StretchByte(v - s.low, s.divisor);
    }
    return GreyToChannels(lpImage, lpNew, 3, table);
}

// Works pixel by pixel, since a table over 32-bit values would be far too large.
unsigned char* MCImage::ConvertMono32To24Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 32);
    unsigned char* lpNew = Create24BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage));
    if (!lpNew)
        return nullptr;
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    Stretch s = SourceStretch(lpImage);
    bool bSigned = IsSigned(lpImage);
    for (size_t i = 0; i < count; ++i, out += 3)
    {
        // The difference is formed in 32-bit arithmetic.
        uint32_t raw = Load32(p + 4 * i);
        // For signed data the subtraction wraps and the cast restores the sign: raw 0xFFFFFFFE,
        // which is -2, with low -5 gives 3. Unsigned data is subtracted in 64 bits, so a value
        // under the low end turns negative instead of wrapping.
        int64_t difference =
            bSigned ? static_cast<int32_t>(raw - static_cast<uint32_t>(s.low)) : static_cast<int64_t>(raw) - s.low;
        out[0] = out[1] = out[2] = StretchByte(difference, s.divisor);
    }
    return lpNew;
}

unsigned char* MCImage::Convert32To24Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 32);
    static const int order[3] = {0, 1, 2};
    return CopyChannels(lpImage, Create24BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage)), 4, order);
}

unsigned char* MCImage::ConvertVideo32To24Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 32);
    // The source holds its first and third channels the other way round from Convert32To24Bit, so
    // bytes 0 and 2 change places.
    static const int order[3] = {2, 1, 0};
    return CopyChannels(lpImage, Create24BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage)), 4, order);
}

unsigned int MCImage::ConvertVideoImage()
{
    // Other depths are refused because the converter steps four bytes a pixel. Once the image is
    // 24-bit, a repeated call therefore returns 0 and does not swap the channels back.
    if (!m_lpImage || GetImageBitCount() != 32)
        return 0;
    return ReplaceIfValid(ConvertVideo32To24Bit(m_lpImage));
}

unsigned char* MCImage::Convert8To32Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 8);
    unsigned char* lpNew = Create32BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage));
    if (!lpNew)
        return nullptr;
    const tagINVRGBQUAD* palette = GetImagePalette(lpImage);
    const unsigned char* p = GetImageBits(lpImage);
    unsigned char* out = GetImageBits(lpNew);
    size_t count = PixelCount(lpImage);
    // Copies the palette entry whole, so its bytes must lie in the channel order of a 32-bit
    // pixel. The entry's fourth byte comes along too, unlike in Palette16ToChannels.
    for (size_t i = 0; i < count; ++i)
        std::memcpy(out + 4 * i, palette + p[i], 4);
    return lpNew;
}

unsigned char* MCImage::Convert16To32Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 16);
    unsigned char* lpNew = Create32BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage));
    if (!lpNew)
        return nullptr;
    if (IsPalette16(lpImage))
        return Palette16ToChannels(lpImage, lpNew, 4);
    // The temporary needs no copy: the table lives in the thread's cache and is read before any
    // other map is asked for.
    return GreyToChannels(lpImage, lpNew, 4, WindowMap16(IsSigned(lpImage), OwnWindow(m_lpImage)).Table());
}

unsigned char* MCImage::Convert24To32Bit(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 24);
    static const int order[3] = {0, 1, 2};
    return CopyChannels(lpImage, Create32BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage)), 3, order);
}

// --- grey copies ----------------------------------------------------------------------------

namespace
{

// weights null: the luminance table (palette kinds) or single-precision luminance (colour).
unsigned char* GreyCopy(unsigned char* lpImage, const double* weights)
{
    MCImage::GreateGrayArray();
    if (!lpImage)
        return nullptr;
    const _MIMAGEHEADER* h = Header(lpImage);
    size_t count = PixelCount(lpImage);
    auto entryGrey = [&](const tagINVRGBQUAD* e) -> unsigned char
    {
        if (!e)
            return 0;
        if (weights)
            return WeightedGray(e->rgbRed, e->rgbGreen, e->rgbBlue, weights[0], weights[1], weights[2]);
        return Luminance(e->rgbRed, e->rgbGreen, e->rgbBlue);
    };
    if (h->nBitsPerPixel == 16 && IsPalette16(lpImage))
    {
        unsigned char* lpNew = MCImage::Create8BitEmptyImage(h->nWidth, h->nHeight);
        if (!lpNew)
            return nullptr;
        const unsigned char* p = MCImage::GetImageBits(lpImage);
        unsigned char* out = MCImage::GetImageBits(lpNew);
        for (size_t i = 0; i < count; ++i)
            out[i] = entryGrey(Entry16(lpImage, Load16(p + 2 * i)));
        return lpNew;
    }
    unsigned char* lpNew = MCImage::CopyImage(lpImage);
    if (!lpNew)
        return nullptr;
    unsigned char* p = MCImage::GetImageBits(lpNew);
    if (h->nBitsPerPixel == 8 && MCImage::IsColorImage(lpImage))
    {
        tagINVRGBQUAD* palette = MCImage::GetImagePalette(lpNew);
        for (size_t i = 0; i < count; ++i)
            p[i] = entryGrey(palette + p[i]);
        // Must follow the loop, which still reads the old colours. Afterwards the pixels are grey
        // levels and need a palette that shows them as such.
        SetGrayRamp(palette);
    }
    else if (h->nBitsPerPixel == 24 || (h->nBitsPerPixel == 32 && h->nFileMode != MCImage::MODE_GRAY32))
    {
        unsigned int step = h->nBitsPerPixel / 8;
        // The three channels get the same byte, and in 32-bit pixels the fourth keeps its copied
        // value.
        for (size_t i = 0; i < count; ++i, p += step)
            p[0] = p[1] = p[2] =
                static_cast<unsigned char>(weights ? WeightedGray(p[0], p[1], p[2], weights[0], weights[1], weights[2])
                                                   : LuminanceFloat(p[0], p[1], p[2]));
    }
    return lpNew;
}

} // namespace

bool MCImage::ConvertToMono()
{
    // No test for a missing image is needed before the call, as GreyCopy returns null for a null
    // block.
    return ReplaceIfValid(ConvertToMono(m_lpImage)) != 0;
}

unsigned char* MCImage::ConvertToMono(unsigned char* lpImage)
{
    return GreyCopy(lpImage, nullptr);
}

bool MCImage::ConvertToMono(double red, double green, double blue)
{
    return ReplaceIfValid(ConvertToMono(m_lpImage, red, green, blue)) != 0;
}

unsigned char* MCImage::ConvertToMono(unsigned char* lpImage, double red, double green, double blue)
{
    // A non-null array is what selects the weighted formula in GreyCopy. Weights of 1, 0 and 0
    // give the red channel unchanged, since the added half is cut off again.
    const double weights[3] = {red, green, blue};
    return GreyCopy(lpImage, weights);
}
