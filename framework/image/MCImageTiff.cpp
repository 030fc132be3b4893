// The windowed 8-bit RGB image as an uncompressed baseline TIFF file in memory.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <vector>

using namespace mcimage;

namespace
{

// 8 bytes of file header, a 2-byte entry count, 11 entries of 12 bytes and a 4-byte link make 146.
// Adding an entry means changing this number, the count and the position of the link together.
const uint32_t kHeaderSize = 146;
const int64_t kMaxValueTable = 1 << 20;

// Writes one 12-byte directory entry holding a single value. A SHORT can be stored with Store32
// because in little-endian order its two bytes come first in the value field, where a reader
// expects them.
void PutEntry(unsigned char* p, uint16_t tag, uint16_t type, uint32_t value)
{
    Store16(p, tag);
    Store16(p + 2, type);
    Store32(p + 4, 1);
    Store32(p + 8, value);
}

// The "II" mark declares little-endian order. The directory starts at offset 8, and its entries
// have to stay in ascending tag order, as TIFF requires.
void WriteTiffHeader(unsigned char* p, uint32_t width, uint32_t height)
{
    const uint16_t SHORT = 3, LONG = 4;
    p[0] = 'I';
    p[1] = 'I';
    Store16(p + 2, 42);
    Store32(p + 4, 8);
    Store16(p + 8, 11);
    // Width and height as LONG so that wide images are not cut; the strip's row count
    // follows the height when it no longer fits a SHORT.
    PutEntry(p + 10, 254, LONG, 0);
    PutEntry(p + 22, 256, LONG, width);
    PutEntry(p + 34, 257, LONG, height);
    PutEntry(p + 46, 258, SHORT, 8);
    PutEntry(p + 58, 259, SHORT, 1);
    PutEntry(p + 70, 262, SHORT, 2);
    // The pixels form one strip that begins right behind the header, so the strip offset is the
    // header size.
    PutEntry(p + 82, 273, SHORT, kHeaderSize);
    PutEntry(p + 94, 277, SHORT, 3);
    PutEntry(p + 106, 278, height > 0xFFFF ? LONG : SHORT, height);
    // The product fits 32 bits because GetTIFFImage has already refused larger images.
    PutEntry(p + 118, 279, LONG, width * height * 3);
    PutEntry(p + 130, 284, SHORT, 1);
    // A zero link ends the chain of directories: the file holds one image.
    Store32(p + 142, 0);
}

struct Bounds
{
    int64_t low, high;
};

// Turns centre and width into the values shown as black and white. Centre 40 and width 400 give a
// = -160 and b = 240, so low is -159 and high is 241, unless the stored range moves them. On
// return high is greater than low, so a caller can divide by the difference.
Bounds TiffBounds(const _MIMAGEHEADER* h)
{
    // The width is stored unsigned but read as signed. A negative width swaps a and b, which the
    // two comparisons below put back in order.
    int64_t c = h->nWindowCenter, w = static_cast<int32_t>(h->nWindowWidth);
    int64_t m = h->nMinValue, M = h->nMaxValue;
    int64_t half = w / 2;
    int64_t a = c - half, b = c + half;
    int64_t low = (a < b ? a : b) + 1;
    if (low >= M)
        low = M - 1;
    int64_t high = (a > b ? a : b) + 1;
    // A width of 0 makes both limits equal; moving high up by one keeps a step from black to
    // white.
    if (high == low)
        ++high;
    if (high <= m + 1)
        high = m + 1;
    return Bounds{low, high};
}

// Display palette of an 8-bit grey value: built-in, custom or grey.
const tagINVRGBQUAD* DisplayPalette(int index, tagINVRGBQUAD* local)
{
    static tagINVRGBQUAD* const builtIn[12] = {Grayscale, Blackbody, Cardiac, Fiveramp, Flow,     Fusion16,
                                               Ge_color,  Grayrain,  Hotiron, Nih,      Spectrum, Slope};
    if (index < 0)
        return Grayscale;
    if (index < 12)
        return builtIn[index];
    if (!g_lpCustomPalette || index >= 12 + g_nCustomPalette)
        return Grayscale;
    const tagCUSTOMPALETTE& record = g_lpCustomPalette[index - 12];
    for (int i = 0; i < 256; ++i)
        local[i] = tagINVRGBQUAD{static_cast<uint8_t>(record.nRed[i]), static_cast<uint8_t>(record.nGreen[i]),
                                 static_cast<uint8_t>(record.nBlue[i]), 0};
    return local;
}

} // namespace

// On success the caller owns a malloc'ed buffer of size bytes; on failure lpBuffer is null and
// size 0. Whatever lpBuffer pointed to before is overwritten, not freed. Without an image the
// result is still true, with a bare header of zero width and height.
bool MCImage::GetTIFFImage(unsigned char*& lpBuffer, unsigned long& size)
{
    uint64_t width = m_lpImage ? Header(m_lpImage)->nWidth : 0;
    uint64_t height = m_lpImage ? Header(m_lpImage)->nHeight : 0;
    uint64_t pixelBytes = width * height * 3;
    lpBuffer = nullptr;
    // TIFF offsets and sizes are 32-bit, so header and pixels together have to stay below 4 GB.
    if (pixelBytes > 0xFFFFFFFFull - kHeaderSize)
    {
        size = 0;
        return false;
    }
    size = static_cast<unsigned long>(kHeaderSize + pixelBytes);
    lpBuffer = static_cast<unsigned char*>(std::malloc(size));
    if (!lpBuffer)
    {
        size = 0;
        return false;
    }
    WriteTiffHeader(lpBuffer, static_cast<uint32_t>(width), static_cast<uint32_t>(height));
    if (!m_lpImage)
        return true;

    const _MIMAGEHEADER* h = Header(m_lpImage);
    unsigned char* out = lpBuffer + kHeaderSize;
    const unsigned char* p = GetImageBits(m_lpImage);
    size_t count = static_cast<size_t>(width * height);
    Bounds bounds = TiffBounds(h);
    int64_t low = bounds.low, high = bounds.high;
    int64_t m = h->nMinValue, M = h->nMaxValue;
    bool invert = h->bMonochrome1 == 1;
    unsigned int bits = h->nBitsPerPixel;
    unsigned int mode = h->nFileMode;

    unsigned char byteTable[256];
    for (int i = 0; i < 256; ++i)
        byteTable[i] = static_cast<unsigned char>(high == low ? i : MapToByte(i, low, high - low));
    // Inversion comes after windowing and before the display palette. Images with a palette of
    // their own read byteTable directly, so they are windowed but not inverted.
    unsigned char invertedTable[256];
    for (int i = 0; i < 256; ++i)
        invertedTable[i] = static_cast<unsigned char>(invert ? 255 - byteTable[i] : byteTable[i]);

    tagINVRGBQUAD local[256];
    const tagINVRGBQUAD* display = DisplayPalette(m_nPalette, local);
    const tagINVRGBQUAD* palette = GetImagePalette(m_lpImage);

    if (bits == 8)
    {
        if (IsColorImage(m_lpImage))
            for (size_t i = 0; i < count; ++i, out += 3)
            {
                const tagINVRGBQUAD& e = palette[p[i]];
                out[0] = byteTable[e.rgbRed];
                out[1] = byteTable[e.rgbGreen];
                out[2] = byteTable[e.rgbBlue];
            }
        else
            for (size_t i = 0; i < count; ++i, out += 3)
            {
                const tagINVRGBQUAD& e = display[invertedTable[p[i]]];
                out[0] = e.rgbRed;
                out[1] = e.rgbGreen;
                out[2] = e.rgbBlue;
            }
        return true;
    }
    if (bits == 24 || (bits == 32 && mode != MODE_GRAY32))
    {
        unsigned int step = bits / 8;
        for (size_t i = 0; i < count; ++i, out += 3, p += step)
        {
            out[0] = invertedTable[p[0]];
            out[1] = invertedTable[p[1]];
            out[2] = invertedTable[p[2]];
        }
        return true;
    }
    if (bits == 16 && (mode == MODE_PALETTE8 || mode == MODE_PALETTE16))
    {
        // An index without a palette entry shows black.
        uint32_t entries = h->nPaletteSize;
        for (size_t i = 0; i < count; ++i, out += 3)
        {
            uint16_t v = Load16(p + 2 * i);
            if (v < entries)
            {
                out[0] = byteTable[palette[v].rgbRed];
                out[1] = byteTable[palette[v].rgbGreen];
                out[2] = byteTable[palette[v].rgbBlue];
            }
            else
                out[0] = out[1] = out[2] = 0;
        }
        return true;
    }
    if (bits != 16 && bits != 32)
    {
        // A depth that cannot be shown gives a black image of the right size rather than a
        // failure.
        std::memset(out, 0, count * 3);
        return true;
    }

    // Grey samples: limited to the stored range, windowed to a byte, shown through the palette.
    bool bSigned = h->bSigned != 0;
    auto toByte = [&](int64_t v) -> unsigned char
    {
        if (v < m)
            v = m;
        if (v > M)
            v = M;
        int64_t t;
        if (high == low)
            t = Clamp64(v, 0, 255);
        else
        {
            // With low = -159 and high = 241, a sample of 41 gives 200 / 400 = 0.5, then 127.5 +
            // 0.5, so 128; inverted it becomes 127.
            double d = static_cast<double>(static_cast<float>(v - low) / static_cast<float>(high - low)) * 255.0 + 0.5;
            t = d <= 0.0 ? 0 : (d >= 255.0 ? 255 : static_cast<int64_t>(d));
        }
        return static_cast<unsigned char>(invert ? 255 - t : t);
    };
    if (bits == 16)
    {
        // Every 16-bit sample has its entry, so the table is small and needs no range check.
        std::vector<unsigned char> rgb(65536 * 3);
        for (uint32_t raw = 0; raw < 65536; ++raw)
        {
            int64_t v = bSigned ? static_cast<int16_t>(raw) : static_cast<int64_t>(raw);
            const tagINVRGBQUAD& e = display[toByte(v)];
            rgb[raw * 3] = e.rgbRed;
            rgb[raw * 3 + 1] = e.rgbGreen;
            rgb[raw * 3 + 2] = e.rgbBlue;
        }
        for (size_t i = 0; i < count; ++i, out += 3)
        {
            const unsigned char* e = &rgb[Load16(p + 2 * i) * 3];
            out[0] = e[0];
            out[1] = e[1];
            out[2] = e[2];
        }
        return true;
    }
    std::vector<unsigned char> table;
    int64_t range = M - m + 1;
    // A stored maximum below the minimum gives a range of 0 or less. The table then stays empty
    // and each pixel goes through toByte, as it does for ranges above the limit.
    if (range > 0 && range <= kMaxValueTable)
    {
        table.resize(static_cast<size_t>(range));
        for (int64_t v = m; v <= M; ++v)
            table[static_cast<size_t>(v - m)] = toByte(v);
    }
    for (size_t i = 0; i < count; ++i, out += 3)
    {
        int64_t v = Sample32(p + 4 * i, bSigned);
        // The sample is clamped before it is used as an index, because the stored range may be
        // narrower than the real samples.
        unsigned char t = table.empty() ? toByte(v) : table[static_cast<size_t>(Clamp64(v, m, M) - m)];
        out[0] = display[t].rgbRed;
        out[1] = display[t].rgbGreen;
        out[2] = display[t].rgbBlue;
    }
    return true;
}
