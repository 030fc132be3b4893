// Palettes, the colour quantiser and in-place value edits.

#include "image/MCImage.h"
#include "image/MCImagePrivate.h"

#include <algorithm>
#include <vector>

using namespace mcimage;

// Copies palettes out of and into images, reduces colour images to at most 256 palette entries,
// and edits pixel values in place. Both colour conversions allocate a block and let Quantize fill
// its palette and return one index per pixel; they differ in how wide the indices are stored.
// Quantize keeps the exact colours when there are few enough and otherwise falls back to the
// fullest cells of a coarse colour cube. The editing methods at the end change the given or held
// block directly and do nothing for an image they cannot handle.
bool MCImage::GetPalette(unsigned char* lpImage, tagINVRGBQUAD* palette)
{
    if (!lpImage || GetImageBitCount(lpImage) != 8)
        return false;
    // Copies all 256 entries of 4 bytes each, so the caller's buffer must hold 1024 bytes.
    std::memcpy(palette, GetImagePalette(lpImage), 1024);
    return true;
}

// Hands out a malloc copy that the caller must release with free. Without an image neither output
// is touched; without a palette the size is set to 0 and the palette pointer is left as it was.
// The pointer becomes null when the allocation fails.
bool MCImage::GetPalette(unsigned char* lpImage, tagINVRGBQUAD** palette, int* nPaletteSize)
{
    IMAGE_ASSERT(nPaletteSize);
    if (!lpImage)
        return false;
    uint32_t count = GetPaletteSize(lpImage);
    unsigned int bits = GetImageBitCount(lpImage);
    if (bits == 8 && count > 256)
        count = 256;
    // Only 8-bit and 16-bit blocks carry a palette.
    if (bits != 8 && bits != 16)
        count = 0;
    *nPaletteSize = static_cast<int>(count);
    if (count == 0)
        return false;
    tagINVRGBQUAD* copy = static_cast<tagINVRGBQUAD*>(std::malloc(count * 4));
    if (copy)
        std::memcpy(copy, GetImagePalette(lpImage), count * 4);
    *palette = copy;
    return true;
}

// Works on the 8-bit block that ConvertTo8Bit returns and replaces only palette entries, so the
// pixel indices stay as they were and now show the new colours.
unsigned char* MCImage::SetPalette(unsigned char* lpImage, tagINVRGBQUAD* palette, int count)
{
    if (!lpImage)
        return nullptr;
    unsigned char* lpNew = ConvertTo8Bit(lpImage);
    if (!lpNew)
        return nullptr;
    // A count of 300 is cut to 256 and a negative one to 0. Entries from n upward keep what the
    // conversion put there.
    int n = std::clamp(count, 0, 256);
    std::memcpy(GetImagePalette(lpNew), palette, static_cast<size_t>(n) * 4);
    return lpNew;
}

// Passes 256 whatever count says, so the palette argument must hold 256 entries.
bool MCImage::SetPalette(tagINVRGBQUAD* palette, int /*count*/)
{
    if (!m_lpImage)
        return false;
    return ReplaceIfValid(SetPalette(m_lpImage, palette, 256)) != 0;
}

namespace
{

// Packs a colour into 24 bits with red on top, so sorting keys sorts by red, then green, then
// blue. The colour (1, 2, 3) gives 65536 + 512 + 3 = 66051.
inline uint32_t ColourKey(const unsigned char* p)
{
    return (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
}

// Cuts each channel to 16 levels, giving bins 0 to 4095. The colour (200, 100, 50) falls in 12 *
// 256 + 6 * 16 + 3 = 3171.
inline int BinOf(const unsigned char* p)
{
    return (p[0] / 16) * 256 + (p[1] / 16) * 16 + p[2] / 16;
}

// Fills the palette of the result and returns the palette index of every pixel. Uses
// scratch of its own, so quantising never touches the shared luminance table.
bool Quantize(unsigned char* lpImage, tagINVRGBQUAD* palette, std::vector<uint8_t>& indices)
{
    const _MIMAGEHEADER* h = Header(lpImage);
    // Steps over 3 or 4 bytes per pixel; the fourth byte of a 32-bit pixel plays no part in the
    // choice of colours.
    unsigned int step = h->nBitsPerPixel / 8;
    size_t count = static_cast<size_t>(h->nWidth) * h->nHeight;
    const unsigned char* bits = MCImage::GetImageBits(lpImage);
    indices.assign(count, 0);

    // One bit for each of the 2^24 possible colours: the upper 18 bits of a key choose the word
    // and the lower 6 the bit.
    std::vector<uint64_t> present(1u << 18, 0);
    unsigned int distinct = 0;
    // Stops at the 257th distinct colour, since by then the exact palette is ruled out.
    for (size_t i = 0; i < count && distinct <= 256; ++i)
    {
        uint32_t key = ColourKey(bits + i * step);
        uint64_t bit = 1ull << (key & 63);
        if (!(present[key >> 6] & bit))
        {
            present[key >> 6] |= bit;
            ++distinct;
        }
    }

    if (distinct <= 256)
    {
        // Colours in cube order: red outermost, blue innermost.
        std::vector<uint32_t> colours;
        // Words are visited upward and w &= w - 1 clears the lowest set bit each time, so the
        // colours come out in ascending order. The binary search below depends on that.
        for (uint32_t word = 0; word < present.size(); ++word)
            for (uint64_t w = present[word]; w; w &= w - 1)
                colours.push_back(word * 64 + static_cast<uint32_t>(__builtin_ctzll(w)));
        // Only as many entries as there are colours are written; the rest of the palette keeps
        // what the caller put there.
        for (size_t c = 0; c < colours.size(); ++c)
            palette[c] = tagINVRGBQUAD{static_cast<uint8_t>(colours[c] >> 16), static_cast<uint8_t>(colours[c] >> 8),
                                       static_cast<uint8_t>(colours[c]), palette[c].rgbReserved};
        // No 24-bit key can equal this start value, so the first pixel is always looked up. Runs
        // of one colour then reuse the last index without a search.
        uint32_t lastKey = 0xFFFFFFFF;
        uint8_t lastIndex = 0;
        for (size_t i = 0; i < count; ++i)
        {
            uint32_t key = ColourKey(bits + i * step);
            if (key != lastKey)
            {
                lastKey = key;
                lastIndex =
                    static_cast<uint8_t>(std::lower_bound(colours.begin(), colours.end(), key) - colours.begin());
            }
            indices[i] = lastIndex;
        }
        return true;
    }

    std::vector<int64_t> histogram(4096, 0);
    for (size_t i = 0; i < count; ++i)
        ++histogram[static_cast<size_t>(BinOf(bits + i * step))];
    std::vector<int> listed;
    for (int b = 0; b < 4096; ++b)
        if (histogram[static_cast<size_t>(b)])
            listed.push_back(b);
    std::vector<int> chosen;
    // Takes the fullest bin 256 times; on equal counts the lower bin number wins. Negating a count
    // marks the bin as taken. If fewer than 256 bins are occupied, the remaining places go to bin
    // 0, which is black.
    for (int n = 0; n < 256; ++n)
    {
        int best = -1;
        for (int b : listed)
            if (histogram[static_cast<size_t>(b)] > 0 &&
                (best < 0 || histogram[static_cast<size_t>(b)] > histogram[static_cast<size_t>(best)]))
                best = b;
        if (best < 0)
            best = 0;
        histogram[static_cast<size_t>(best)] = -histogram[static_cast<size_t>(best)];
        chosen.push_back(best);
    }
    std::sort(chosen.begin(), chosen.end());
    for (int i = 0; i < 256; ++i)
    {
        int b = chosen[static_cast<size_t>(i)];
        // An entry is the dark corner of its bin, not its middle: bin 3171 gives (192, 96, 48),
        // and no channel exceeds 240.
        palette[i] = tagINVRGBQUAD{static_cast<uint8_t>((b / 256) * 16), static_cast<uint8_t>(((b / 16) % 16) * 16),
                                   static_cast<uint8_t>((b % 16) * 16), palette[i].rgbReserved};
    }
    std::vector<uint8_t> binIndex(4096, 0);
    // The nearest entry is sought once per occupied bin instead of once per pixel. Distance is the
    // sum of the channel differences, so a chosen bin finds itself at distance 0; on a tie the
    // lowest index stays.
    for (int b : listed)
    {
        int bestIndex = 0, bestDistance = -1;
        for (int i = 0; i < 256; ++i)
        {
            int c = chosen[static_cast<size_t>(i)];
            int distance = 16 * (std::abs(b / 256 - c / 256) + std::abs((b / 16) % 16 - (c / 16) % 16) +
                                 std::abs(b % 16 - c % 16));
            if (bestDistance < 0 || distance < bestDistance)
            {
                bestDistance = distance;
                bestIndex = i;
            }
        }
        binIndex[static_cast<size_t>(b)] = static_cast<uint8_t>(bestIndex);
    }
    for (size_t i = 0; i < count; ++i)
        indices[i] = binIndex[static_cast<size_t>(BinOf(bits + i * step))];
    return true;
}

} // namespace

unsigned char* MCImage::ColorToPalette(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 24 || GetImageBitCount(lpImage) == 32);
    unsigned char* lpNew = Create8BitEmptyImage(GetWidth(lpImage), GetHeight(lpImage));
    if (!lpNew)
        return nullptr;
    Header(lpNew)->nFileMode = MODE_PALETTE8;
    std::vector<uint8_t> indices;
    Quantize(lpImage, GetImagePalette(lpNew), indices);
    // Index bytes and 8-bit pixels have the same unpadded layout, so one copy moves them all.
    if (!indices.empty())
        std::memcpy(GetImageBits(lpNew), indices.data(), indices.size());
    // Has to follow the pixel copy, because the range is taken from the new block.
    CalculateMinMaxValues(lpNew);
    // Callers expect the luminance table to be there after a quantisation.
    GreateGrayArray();
    return lpNew;
}

unsigned char* MCImage::ColorTo16BitPalette(unsigned char* lpImage)
{
    IMAGE_ASSERT(lpImage);
    IMAGE_ASSERT(GetImageBitCount(lpImage) == 24 || GetImageBitCount(lpImage) == 32);
    unsigned char* lpNew = AllocateBlock(GetWidth(lpImage), GetHeight(lpImage), 16, 256);
    if (!lpNew)
        return nullptr;
    Header(lpNew)->nFileMode = MODE_PALETTE16;
    // The ramp must be written before Quantize, which overwrites only the entries it needs. An
    // image with 10 colours keeps the ramp in entries 10 to 255.
    SetGrayRamp(GetImagePalette(lpNew));
    std::vector<uint8_t> indices;
    Quantize(lpImage, GetImagePalette(lpNew), indices);
    unsigned char* out = GetImageBits(lpNew);
    for (size_t i = 0; i < indices.size(); ++i)
        Store16(out + 2 * i, indices[i]);
    CalculateMinMaxValues(lpNew);
    // Callers expect the luminance table to be there after a quantisation.
    GreateGrayArray();
    return lpNew;
}

void MCImage::InvertColors()
{
    if (!m_lpImage)
        return;
    _MIMAGEHEADER* h = Header(m_lpImage);
    unsigned char* p = GetImageBits(m_lpImage);
    size_t count = static_cast<size_t>(h->nWidth) * h->nHeight;
    unsigned int bits = h->nBitsPerPixel;
    if (bits == 8)
    {
        // An 8-bit colour image is inverted through its palette and its indices stay put; a grey
        // one has its samples inverted instead.
        if (IsColorImage(m_lpImage))
        {
            tagINVRGBQUAD* palette = GetImagePalette(m_lpImage);
            for (int i = 0; i < 256; ++i)
            {
                palette[i].rgbRed = static_cast<uint8_t>(255 - palette[i].rgbRed);
                palette[i].rgbGreen = static_cast<uint8_t>(255 - palette[i].rgbGreen);
                palette[i].rgbBlue = static_cast<uint8_t>(255 - palette[i].rgbBlue);
            }
        }
        else
            for (size_t i = 0; i < count; ++i)
                p[i] = static_cast<uint8_t>(255 - p[i]);
        return;
    }
    if (bits == 24 || (bits == 32 && h->nFileMode != MODE_GRAY32))
    {
        unsigned int step = bits / 8;
        // The fourth byte of 32-bit pixels is left alone.
        for (size_t i = 0; i < count; ++i, p += step)
        {
            p[0] = static_cast<uint8_t>(255 - p[0]);
            p[1] = static_cast<uint8_t>(255 - p[1]);
            p[2] = static_cast<uint8_t>(255 - p[2]);
        }
        return;
    }
    int64_t m = h->nMinValue, M = h->nMaxValue;
    bool bSigned = h->bSigned != 0;
    // Limits the sample to the header's range and mirrors it so that the maximum becomes 0. With a
    // range of 100 to 1100, 100 gives 1000 and 1100 gives 0.
    auto invert = [&](int64_t v)
    {
        if (v < m)
            v = m;
        if (v > M)
            v = M;
        return M - v;
    };
    if (bits == 16)
        for (size_t i = 0; i < count; ++i)
            Store16(p + 2 * i, static_cast<uint16_t>(invert(Sample16(p + 2 * i, bSigned))));
    else if (bits == 32)
        for (size_t i = 0; i < count; ++i)
            Store32(p + 4 * i, static_cast<uint32_t>(invert(Sample32(p + 4 * i, bSigned))));
}

// Samples are compared after sign handling, so a negative oldValue can match only in a signed
// block. The low 16 bits of newValue are stored: -1 becomes 65535 in an unsigned block.
void MCImage::ReplaceValue(unsigned char* lpImage, int oldValue, int newValue)
{
    if (!lpImage || GetImageBitCount(lpImage) != 16)
        return;
    bool bSigned = IsSigned(lpImage);
    unsigned char* p = GetImageBits(lpImage);
    size_t count = static_cast<size_t>(GetWidth(lpImage)) * GetHeight(lpImage);
    for (size_t i = 0; i < count; ++i)
        if (Sample16(p + 2 * i, bSigned) == oldValue)
            Store16(p + 2 * i, static_cast<uint16_t>(newValue));
}

void MCImage::SetBackgroundColor(unsigned char* lpImage, MCOLOR color)
{
    if (!lpImage || GetImageBitCount(lpImage) != 32)
        return;
    unsigned char* p = GetImageBits(lpImage);
    size_t count = static_cast<size_t>(GetWidth(lpImage)) * GetHeight(lpImage);
    // A fourth byte of 255 marks a background pixel. That byte is not changed, so a later call
    // finds the same pixels and can recolour them. The colour carries red in its lowest byte.
    for (size_t i = 0; i < count; ++i, p += 4)
        if (p[3] == 255)
        {
            p[0] = static_cast<uint8_t>(color);
            p[1] = static_cast<uint8_t>(color >> 8);
            p[2] = static_cast<uint8_t>(color >> 16);
        }
}
