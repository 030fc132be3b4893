// Value range, window accessors, window limits and in-place windowing.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <cstring>
#include <vector>

using namespace mcimage;

namespace
{

// Tables sized by a value range are built only up to this many entries; wider ranges are
// mapped pixel by pixel.
const int64_t kMaxWindowTable = 1 << 20;

} // namespace

// Stores the value range in the header. 8-bit, colour and 16-bit palette images get 0 to 255
// without a scan, because their samples are indexes or channel bytes. Other depths than these and
// 16 or 32 leave the header as it was.
void MCImage::CalculateMinMaxValues(unsigned char* lpImage)
{
    if (!lpImage)
        return;
    _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    size_t count = static_cast<size_t>(h->nWidth) * h->nHeight;
    const unsigned char* p = GetImageBits(lpImage);
    bool bSigned = h->bSigned != 0;
    if (bits == 8 || bits == 24 || (bits == 32 && h->nFileMode != MODE_GRAY32) || (bits == 16 && h->nPaletteSize))
    {
        h->nMinValue = 0;
        h->nMaxValue = 255;
        return;
    }
    if (bits != 16 && bits != 32)
        return;
    // Start values by depth and sign; the samples are compared as the flag says.
    int64_t minimum = bits == 16 ? 65535 : 0x0FFFFFFF;
    int64_t maximum = bSigned ? -minimum : 0;
    // One loop per sample type, without a test inside, so that the compiler keeps it in
    // vector registers (16-bit samples in 32-bit lanes).
    auto scan = [&](auto sample, auto lane)
    {
        using T = decltype(sample);
        using L = decltype(lane);
        // The lane type is wider than the sample type so that the start values and both signs fit:
        // 65535 does not fit an int16_t but does fit the 32-bit lane.
        L low = static_cast<L>(minimum), high = static_cast<L>(maximum);
        for (size_t i = 0; i < count; ++i)
        {
            T v;
            // memcpy reads the sample without asking for an aligned address.
            std::memcpy(&v, p + sizeof(T) * i, sizeof(T));
            const L w = v;
            low = w < low ? w : low;
            high = w > high ? w : high;
        }
        minimum = low;
        maximum = high;
    };
    if (bits == 16)
        bSigned ? scan(int16_t(), int32_t()) : scan(uint16_t(), int32_t());
    else
        bSigned ? scan(int32_t(), int64_t()) : scan(uint32_t(), int64_t());
    SetScannedRange(lpImage, minimum, maximum);
}

// Stores a range that has already been found. For unsigned data, 3 to 200 becomes 0 to 255, 30 to
// 255 becomes 0 to 255, and 100 to 4095 stays as it is. Signed data is stored unchanged.
void MCImage::SetScannedRange(unsigned char* lpImage, int64_t minimum, int64_t maximum)
{
    if (!lpImage)
        return;
    _MIMAGEHEADER* h = Header(lpImage);
    // Unsigned data below 255 gets the 8-bit range.
    if (h->bSigned == 0)
    {
        if (maximum < 255)
        {
            minimum = 0;
            maximum = 255;
        }
        else if (maximum == 255 || minimum > maximum)
            minimum = 0;
    }
    h->nMinValue = static_cast<int32_t>(minimum);
    h->nMaxValue = static_cast<int32_t>(maximum);
}

int MCImage::GetMinValue(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nMinValue : 0;
}

int MCImage::GetMaxValue(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nMaxValue : 0;
}

void MCImage::SetMinValue(unsigned char* lpImage, int value)
{
    if (lpImage)
        Header(lpImage)->nMinValue = value;
}

void MCImage::SetMaxValue(unsigned char* lpImage, int value)
{
    if (lpImage)
        Header(lpImage)->nMaxValue = value;
}

// Stores both numbers as given, without a check against the limits that GetMaxWindowWidth and the
// window centre methods report.
void MCImage::SetWindow(unsigned char* lpImage, int center, unsigned int width)
{
    if (!lpImage)
        return;
    Header(lpImage)->nWindowCenter = center;
    Header(lpImage)->nWindowWidth = width;
}

int MCImage::GetWindowCenter(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nWindowCenter : 0;
}

unsigned int MCImage::GetWindowWidth(unsigned char* lpImage)
{
    return lpImage ? Header(lpImage)->nWindowWidth : 0;
}

// Rescans the pixels and sets a window over the full range, replacing the range and window stored
// before. A range of 0 to 255 gives centre 0 + 127 + 1 = 128 and width 256.
void MCImage::CalculateWindow(unsigned char* lpImage)
{
    if (!lpImage)
        return;
    CalculateMinMaxValues(lpImage);
    _MIMAGEHEADER* h = Header(lpImage);
    // Kept in 64 bits because the difference of two 32-bit limits may not fit an int.
    int64_t minimum = h->nMinValue, maximum = h->nMaxValue;
    h->nWindowCenter = static_cast<int32_t>(minimum + (maximum - minimum) / 2 + 1);
    h->nWindowWidth = static_cast<uint32_t>(maximum - minimum + 1);
}

int MCImage::GetMaxWindowCenter(unsigned char* lpImage)
{
    return GetMaxValue(lpImage);
}

int MCImage::GetMinWindowCenter(unsigned char* lpImage)
{
    return GetMinValue(lpImage);
}

// Twice the span plus one: a range of 0 to 255 gives 511. The clamp returns 1 when the stored
// maximum lies below the minimum.
unsigned int MCImage::GetMaxWindowWidth(unsigned char* lpImage)
{
    if (!lpImage)
        return 1;
    int64_t width =
        2 * static_cast<int64_t>(Header(lpImage)->nMaxValue) - 2 * static_cast<int64_t>(Header(lpImage)->nMinValue) + 1;
    return static_cast<unsigned int>(Clamp64(width, 1, 0xFFFFFFFFll));
}

// Overwrites the pixels of lpImage and leaves its header alone, so the step cannot be taken back
// and a second call maps the already mapped values again. The window comes from m_lpImage, while
// value range, depth and size come from lpImage; the two may be different images.
void MCImage::ApplyWindow(unsigned char* lpImage)
{
    if (!lpImage)
        return;
    _MIMAGEHEADER* h = Header(lpImage);
    unsigned int bits = h->nBitsPerPixel;
    // Palette indexes are not intensities, so mapping them would pick unrelated colours.
    if ((bits == 8 || bits == 16) && IsColorImage(lpImage))
        return;
    int64_t c = m_lpImage ? Header(m_lpImage)->nWindowCenter : 0;
    int64_t w = m_lpImage ? static_cast<int32_t>(Header(m_lpImage)->nWindowWidth) : 0;
    int64_t m = h->nMinValue, M = h->nMaxValue;
    int64_t low = c + 1 - w / 2;
    if (low < m)
        low = m;
    if (low >= M)
        low = M - 1;
    // High is measured from low after low has been limited. Centre 50 and width 200 over a range
    // starting at 0 give low = -49, which becomes 0, and high = 200, so a window cut at the bottom
    // keeps its width if the maximum allows. A width of 0 counts as 1.
    int64_t high = low + w + (w == 0 ? 1 : 0);
    if (high <= m)
        high = m + 1;
    if (high >= M)
        high = M;
    if (low == 0 && high == 0)
    {
        low = m;
        high = M;
    }
    size_t count = static_cast<size_t>(h->nWidth) * h->nHeight;
    unsigned char* p = GetImageBits(lpImage);

    if (bits == 8 || bits == 24 || (bits == 32 && h->nFileMode != MODE_GRAY32))
    {
        // Bytes are stretched from low..high to 0..255, and values outside the window end at the
        // limits. One table serves all channels, so the loop runs over bytes, not pixels.
        unsigned char table[256];
        for (int i = 0; i < 256; ++i)
        {
            int64_t t = i;
            if (high != low)
            {
                double d =
                    static_cast<double>(static_cast<float>(i - low) / static_cast<float>(high - low) * 255.0f) + 0.5;
                t = static_cast<int64_t>(d);
            }
            t = Clamp64(t, 0, M < 255 ? M : 255);
            table[i] = static_cast<unsigned char>(t < 0 ? 0 : t);
        }
        size_t bytes = count * (bits / 8);
        for (size_t i = 0; i < bytes; ++i)
            p[i] = table[p[i]];
        return;
    }
    if (bits != 16 && bits != 32)
        return;

    bool bSigned = h->bSigned != 0;
    // Works the other way round from the byte table: the whole range m..M is squeezed into
    // low..high. With range 0 to 4000, centre 1499 and width 1000, low is 1000 and high 2000, so a
    // sample of 2000 becomes 1000 + 500 = 1500.
    auto map = [&](int64_t v) -> int64_t
    {
        if (v < m)
            v = m;
        if (v > M)
            v = M;
        int64_t t = v;
        if (M != m)
            t = low + static_cast<int64_t>(static_cast<double>(static_cast<float>(v - m) / static_cast<float>(M - m) *
                                                               static_cast<float>(high - low)) +
                                           0.5);
        if (t < low)
            t = low;
        if (t > high)
            t = high;
        return t;
    };
    std::vector<int64_t> table;
    int64_t range = M - m + 1;
    if (range > 0 && range <= kMaxWindowTable)
    {
        table.resize(static_cast<size_t>(range));
        for (int64_t v = m; v <= M; ++v)
            table[static_cast<size_t>(v - m)] = map(v);
    }
    auto lookup = [&](int64_t v) -> int64_t
    {
        if (table.empty())
            return map(v);
        // A sample outside the stored range would index past the table, so it is clamped first,
        // just as map does.
        return table[static_cast<size_t>(Clamp64(v, m, M) - m)];
    };
    if (bits == 16)
        for (size_t i = 0; i < count; ++i)
            Store16(p + 2 * i, static_cast<uint16_t>(lookup(Sample16(p + 2 * i, bSigned))));
    else
        for (size_t i = 0; i < count; ++i)
            Store32(p + 4 * i, static_cast<uint32_t>(lookup(Sample32(p + 4 * i, bSigned))));
}
