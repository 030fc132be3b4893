// Ready-to-show copies of frames (24-bit RGB with range, inversion, VOI LUT and display
// palette applied), thumbnails, pixel-buffer conversions and the graphics overlay plane.
#include "file/CDicomFile.h"
#include "image/MCWordToByteMap.h"

#include "dicom/CDicomTag.h"
#include "image/MCImage.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace
{

struct ToneRange
{
    int64_t low, high;
    unsigned char Tone(int64_t v) const
    {
        if (high == low)
            return static_cast<unsigned char>(std::clamp<int64_t>(v, 0, 255));
        float t = static_cast<float>(v - low) / static_cast<float>(high - low) * 255.0f + 0.5f;
        return static_cast<unsigned char>(std::clamp(static_cast<int>(t), 0, 255));
    }
};

// The display palette chosen by an image's palette number.
void DisplayPalette(int nPalette, tagINVRGBQUAD (&out)[256])
{
    // Numbers 0 to 11 pick a built-in table and 12 upward count into the custom palettes, so 14 is
    // custom entry 2. A number that matches neither gets a plain grey ramp.
    tagINVRGBQUAD* builtIn[12] = {Grayscale, Blackbody, Cardiac, Fiveramp, Flow,     Fusion16,
                                  Ge_color,  Grayrain,  Hotiron, Nih,      Spectrum, Slope};
    if (nPalette >= 0 && nPalette < 12)
        memcpy(out, builtIn[nPalette], sizeof(out));
    else if (nPalette >= 12 && g_lpCustomPalette != nullptr && nPalette - 12 < g_nCustomPalette)
    {
        const tagCUSTOMPALETTE& c = g_lpCustomPalette[nPalette - 12];
        for (int i = 0; i < 256; i++)
            out[i] = tagINVRGBQUAD{static_cast<uint8_t>(c.nRed[i]), static_cast<uint8_t>(c.nGreen[i]),
                                   static_cast<uint8_t>(c.nBlue[i]), 0};
    }
    else
        for (int i = 0; i < 256; i++)
            out[i] = tagINVRGBQUAD{static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0};
}

inline void Put(unsigned char* out, const tagINVRGBQUAD& e)
{
    out[0] = e.rgbRed;
    out[1] = e.rgbGreen;
    out[2] = e.rgbBlue;
}

} // namespace

// Fills a new image and leaves the pixels of the one from GetImage unchanged; the caller deletes
// the result. It is null when the frame has no pixels or the 24-bit block cannot be made. Each
// branch below handles one pixel layout, and the first that matches writes the output.
MCImage* CDicomFile::Get24BitImage(uint32_t nFrame, bool bInvert, bool bUseVOILUT, int nVOILUTIndex)
{
    MCImage* lpImage = GetImage(nFrame);
    if (lpImage == nullptr || lpImage->GetImageBits() == nullptr)
        return nullptr;
    const uint32_t w = lpImage->GetWidth(), h = lpImage->GetHeight();
    unsigned char* lpBlock = MCImage::Create24BitEmptyImage(w, h);
    if (lpBlock == nullptr)
        return nullptr;
    auto* lpOut = new MCImage(reinterpret_cast<_MIMAGEHEADER*>(lpBlock));

    const int64_t nMin = lpImage->GetMinValue(), nMax = lpImage->GetMaxValue();
    ToneRange range{nMin, nMax};
    // A maximum below the minimum means the image carries no usable range, so the window supplies
    // one. Centre 40 and width 400, with minimum 0 and maximum -1, give lo -160 and hi 240, hence
    // low -159 and high 241.
    if (nMax < nMin)
    {
        int64_t c = lpImage->GetWindowCenter(), ww = static_cast<int32_t>(lpImage->GetWindowWidth());
        int64_t lo = c - ww / 2, hi = c + ww / 2;
        int64_t low = std::min(std::min(lo, hi) + 1, nMax - 1);
        int64_t high = std::max(lo, hi) + 1;
        if (high == low)
            high++;
        high = std::max(high, nMin + 1);
        range = (low == 0 && high == 0) ? ToneRange{nMin, nMax} : ToneRange{low, high};
    }
    tagINVRGBQUAD palette[256];
    DisplayPalette(lpImage->GetPalette(), palette);
    // The presentation's shape decides the polarity; MONOCHROME1 inverts without one.
    bool bMono1 = ShowsInverted(IsMonochrome1());
    // 8-bit samples and colour channels have only 256 possible values, so their tones are worked
    // out once here. Inversion is left out, because not every branch applies it.
    unsigned char tone256[256];
    for (int v = 0; v < 256; v++)
        tone256[v] = range.Tone(v);

    const uint64_t P = static_cast<uint64_t>(w) * h;
    const unsigned char* src = lpImage->GetImageBits();
    unsigned char* dst = lpOut->GetImageBits();
    const unsigned nBits = lpImage->GetImageBitCount();
    const bool bSigned = lpImage->IsSigned();

    // Grey values through a tone table over low to high (or computed when that is too large).
    auto greyPixels = [&](auto readValue)
    {
        // The table holds one byte for each value from low to high: 4096 for a range of 0 to 4095.
        // Beyond 16777216 entries it stays empty, which the pixel loop takes as the sign to
        // compute each tone.
        int64_t span = range.high - range.low + 1;
        int nPadding = 0;
        bool bPadding = GetPaddingValue(nPadding);
        std::vector<unsigned char> table;
        if (span > 0 && span <= (1 << 24))
        {
            table.resize(static_cast<size_t>(span));
            for (int64_t v = range.low; v <= range.high; v++)
            {
                // Padding gets tone 0 before the inversion, so it ends as 255 when bMono1 is set.
                // The pixel loop repeats this rule for the case without a table, and the two must
                // stay alike.
                unsigned char t = (bPadding && v == nPadding) ? 0 : range.Tone(v);
                table[static_cast<size_t>(v - range.low)] = bMono1 ? static_cast<unsigned char>(255 - t) : t;
            }
        }
        for (uint64_t i = 0; i < P; i++)
        {
            int64_t v =
                std::clamp<int64_t>(readValue(i), std::min(range.low, range.high), std::max(range.low, range.high));
            unsigned char t;
            if (!table.empty())
                t = table[static_cast<size_t>(v - range.low)];
            else
            {
                t = (bPadding && v == nPadding) ? 0 : range.Tone(v);
                if (bMono1)
                    t = static_cast<unsigned char>(255 - t);
            }
            Put(dst + 3 * i, palette[t]);
        }
    };

    std::vector<int> lut;
    int nFirst = 0;
    if (nBits == 8 && lpImage->IsPaletteColor())
    {
        // Colour comes from the image's own palette here. Its channels pass through the tone
        // table, and the display palette is not applied.
        const tagINVRGBQUAD* own = lpImage->GetImagePalette();
        for (uint64_t i = 0; i < P; i++)
        {
            const tagINVRGBQUAD& e = own[src[i]];
            dst[3 * i] = tone256[e.rgbRed];
            dst[3 * i + 1] = tone256[e.rgbGreen];
            dst[3 * i + 2] = tone256[e.rgbBlue];
        }
    }
    else if (nBits == 8)
    {
        for (uint64_t i = 0; i < P; i++)
        {
            unsigned char t = tone256[src[i]];
            Put(dst + 3 * i, palette[bMono1 ? 255 - t : t]);
        }
    }
    else if (nBits == 16 && bUseVOILUT && nVOILUTIndex >= 0 &&
             GetVOILUT(static_cast<unsigned long>(nVOILUTIndex), lut, nFirst) && !lut.empty())
    {
        // The table's output runs over the range its descriptor's bit depth gives.
        ToneRange lutRange{0, (int64_t{1} << GetVOILUTBits(static_cast<unsigned long>(nVOILUTIndex), lut)) - 1};
        const bool bInvertLUT = ShowsInverted(bInvert);
        const auto* words = reinterpret_cast<const uint16_t*>(src);
        for (uint64_t i = 0; i < P; i++)
        {
            int64_t p = bSigned ? static_cast<int16_t>(words[i]) : words[i];
            int64_t idx = VOILUTIndex(nFrame, p, nFirst);
            // Positions before the table take its first entry and positions after it the last:
            // with 256 entries, -5 reads entry 0 and 300 reads entry 255.
            idx = idx < 1 ? 0 : std::min<int64_t>(idx, static_cast<int64_t>(lut.size()) - 1);
            int64_t L = std::clamp<int64_t>(lut[static_cast<size_t>(idx)], lutRange.low, lutRange.high);
            unsigned char t = lutRange.Tone(L);
            if (lutRange.low == lutRange.high)
                t = static_cast<unsigned char>(std::clamp<int64_t>(L, 0, 255));
            Put(dst + 3 * i, palette[bInvertLUT ? 255 - t : t]);
        }
    }
    else if (nBits == 16 && lpImage->GetFileMode() == MCImage::MODE_PALETTE16)
    {
        const tagINVRGBQUAD* own = lpImage->GetImagePalette();
        const uint64_t nEntries = lpImage->GetPaletteSize();
        const auto* words = reinterpret_cast<const uint16_t*>(src);
        for (uint64_t i = 0; i < P; i++)
        {
            // With no entries, the unsigned nEntries - 1 would wrap to a huge index.
            if (nEntries == 0)
                break;
            // Values past the last mapped one take the last entry.
            const tagINVRGBQUAD& e = own[std::min<uint64_t>(words[i], nEntries - 1)];
            dst[3 * i] = tone256[e.rgbRed];
            dst[3 * i + 1] = tone256[e.rgbGreen];
            dst[3 * i + 2] = tone256[e.rgbBlue];
        }
    }
    else if (nBits == 16)
    {
        const auto* words = reinterpret_cast<const uint16_t*>(src);
        greyPixels([&](uint64_t i) -> int64_t { return bSigned ? static_cast<int16_t>(words[i]) : words[i]; });
    }
    else if (nBits == 32 && lpImage->GetFileMode() == MCImage::MODE_GRAY32)
    {
        // Image blocks are only 2-byte aligned: each value is copied out.
        greyPixels(
            [&](uint64_t i) -> int64_t
            {
                uint32_t v;
                std::memcpy(&v, src + 4 * i, 4);
                return bSigned ? static_cast<int32_t>(v) : v;
            });
    }
    else if (nBits == 24 || nBits == 32)
    {
        unsigned step = nBits / 8;
        for (uint64_t i = 0; i < P; i++)
            for (int c = 0; c < 3; c++)
            {
                unsigned char t = tone256[src[step * i + c]];
                dst[3 * i + c] = bMono1 ? static_cast<unsigned char>(255 - t) : t;
            }
    }
    return lpOut;
}

MCImage* CDicomFile::GetThumbImage(uint32_t nFrame, uint32_t nSize, bool bInvert, bool bUseVOILUT, int nVOILUTIndex)
{
    MCImage* lpCopy = Get24BitImage(nFrame, bInvert, bUseVOILUT, nVOILUTIndex);
    if (lpCopy == nullptr)
        return nullptr;
    // The 24-bit copy holds all that the steps below need, so in single-image mode the decoded
    // frame can be let go already.
    if (m_bCreateSingleImage)
        DiscardImage(nFrame);
    unsigned int w = lpCopy->GetWidth(), h = lpCopy->GetHeight();
    if (h == 0 || nSize == 0)
    {
        delete lpCopy;
        return nullptr;
    }
    bool bOk;
    if (w == h)
        bOk = lpCopy->Resize(nSize, nSize, 1);
    else
    {
        // The longer side becomes nSize, the shorter follows the aspect ratio, and CanvasSize then
        // makes the picture square: 512 x 256 at size 128 gives x 2.0, an image of 128 x 64 and a
        // canvas of 128 x 128. The lower bound of 1 keeps a very thin image from rounding to
        // nothing.
        double x = static_cast<double>(w) / h;
        if (x > 1.0)
            bOk = lpCopy->Resize(nSize, std::max(1u, static_cast<unsigned>(nSize / x + 0.5)), 1);
        else
            bOk = lpCopy->Resize(std::max(1u, static_cast<unsigned>(nSize * x + 0.5)), nSize, 1);
        bOk = bOk && lpCopy->CanvasSize(nSize, nSize, 4);
    }
    if (!bOk)
    {
        delete lpCopy;
        return nullptr;
    }
    return lpCopy;
}

MCImage* CDicomFile::GetPreviewImage(uint32_t nSize, bool bInvert, bool bUseVOILUT, int nVOILUTIndex)
{
    return GetThumbImage(0, nSize, bInvert, bUseVOILUT, nVOILUTIndex);
}

// Needs one index byte for each of the m_nRows * m_nColumns pixels. The result is a malloc block
// of interleaved red, green and blue, which the caller frees. It is null when a palette is
// missing, the picture is empty or its bytes exceed a 32-bit length.
unsigned char* CDicomFile::ConvertPaletteToRGBColor(const unsigned char* pIndices)
{
    if (pIndices == nullptr)
        return nullptr;
    unsigned char* tables[3] = {GetRedPalette(), GetGreenPalette(), GetBluePalette()};
    // The shortest table bounds the index for all three: with sizes 256, 256 and 200, index 230
    // reads entry 199 of each.
    const int32_t nLength = std::max(1, std::min({m_nRedPaletteSize, m_nGreenPaletteSize, m_nBluePaletteSize}));
    const uint64_t P = static_cast<uint64_t>(m_nRows) * m_nColumns;
    unsigned char* out = nullptr;
    if (tables[0] && tables[1] && tables[2] && P != 0 && 3 * P <= 0xFFFFFFFFull)
        out = static_cast<unsigned char*>(malloc(3 * P));
    for (uint64_t i = 0; out != nullptr && i < P; i++)
        for (int c = 0; c < 3; c++)
            out[3 * i + c] = tables[c][std::min<int32_t>(pIndices[i], nLength - 1)];
    for (unsigned char* t : tables)
        free(t);
    return out;
}

// Returns a malloc block of nCount bytes for the caller to free. It can also change the file
// object: when the frame's window does not fit the samples, a new centre and width are stored for
// it.
unsigned char* CDicomFile::Convert16To8Bits(uint64_t nFrame, const short* pSamples, uint64_t nCount)
{
    if (pSamples == nullptr || nCount == 0 || nCount > 0xFFFFFFFFull)
        return nullptr;
    auto* out = static_cast<unsigned char*>(malloc(nCount));
    if (out == nullptr)
        return nullptr;
    const auto* pWords = reinterpret_cast<const unsigned char*>(pSamples);
    // Every sample value's byte is worked out once a window (kept per thread, as frames of one
    // series come through the same window): no division a pixel.
    struct Cached
    {
        bool bBuilt = false;
        int64_t low = 0, high = 0;
        MCWordToByteMap map;
    };
    thread_local Cached cached;
    // The range and the window follow from the samples; the window of the last frame is the
    // likely one, so the samples go through its map in the same pass that finds the range, and
    // again only when the window turns out to differ.
    int nMin = 32767, nMax = -32768;
    const bool bGuessed = cached.bBuilt && cached.map.ApplyFindingRange(pWords, out, nCount, nMin, nMax);
    if (!bGuessed)
        MCWordToByteMap::SignedRange(pWords, nCount, nMin, nMax);
    // These serve as the two ends of the window, low becoming 0 and high 255. Ends that lie too
    // far from the samples, or are both 0, give way to the full sample range: samples 0 to 1000
    // with low 2500, above 2 * 1000, get centre 500 and width 1000.
    int64_t low = GetMinWindowCenter(nFrame), high = GetMaxWindowCenter(nFrame);
    if (high > 2LL * nMax || high < nMin || low < nMin || low > 2LL * nMax || (low == 0 && high == 0))
    {
        SetWindowCenter(static_cast<unsigned long>(nFrame), nMin + (nMax - nMin) / 2);
        SetWindowWidth(static_cast<unsigned long>(nFrame), nMax - nMin);
        low = nMin;
        high = nMax;
    }
    // The guess was right: the range pass already filled out through the map of this very window.
    if (bGuessed && cached.low == low && cached.high == high)
        return out;
    // The cached window can match here even so, when ApplyFindingRange returned false; the table
    // is then reused as it is.
    if (!cached.bBuilt || cached.low != low || cached.high != high)
    {
        std::vector<unsigned char>& table = cached.map.Table();
        table.resize(65536);
        // A rising window is 0 up to its low end and 255 from its high end on: only the rise
        // between is worked out value by value.
        int nFrom = -32768, nTo = 32767;
        if (high > low)
        {
            // For low 0 and high 1000 the rise is 1 to 999. nFrom may reach 32768 so that a window
            // starting at 32767 or above leaves the loop below empty, with nTo at 32767.
            nFrom = static_cast<int>(std::clamp<int64_t>(low + 1, -32768, 32768));
            nTo = static_cast<int>(std::clamp<int64_t>(high - 1, nFrom - 1, 32767));
            cached.map.FillTable(true, -32768, nFrom - 1, 0);
            cached.map.FillTable(true, nTo + 1, 32767, 255);
        }
        for (int v = nFrom; v <= nTo; v++)
        {
            double t = high == low ? 0.0 : static_cast<double>(v - low) / static_cast<double>(high - low) * 255.0;
            // Bounded before the integer conversion: values far outside the window stay defined.
            t = std::clamp(t, -1.0, 256.0);
            // Negative samples land in the upper half of the table, -1 at index 65535, so the raw
            // 16-bit pattern is the index. The fraction is cut, not rounded: 500 in a window of 0
            // to 1000 is 127.5 and gives 127.
            table[static_cast<uint16_t>(v)] = static_cast<unsigned char>(std::clamp(static_cast<int>(t), 0, 255));
        }
        const double a = high == low ? 0.0 : 255.0 / static_cast<double>(high - low);
        // The same line as slope and offset, a * v - a * low. These figures and the bounds have to
        // agree with the table just filled.
        cached.map.Fit(true, a, -a * static_cast<double>(low), nFrom - 1, nTo + 1);
        cached.bBuilt = true;
        cached.low = low;
        cached.high = high;
    }
    cached.map.Apply(pWords, out, nCount);
    return out;
}

void CDicomFile::InsertOverlay(const unsigned char* pBits, uint32_t nSize)
{
    if (pBits == nullptr || nSize == 0)
        return;
    AddUSElement(0x6000, 0x0010, static_cast<unsigned short>(m_nRows));
    AddUSElement(0x6000, 0x0011, static_cast<unsigned short>(m_nColumns));
    AddElement(0x6000, 0x0015, "1", 1);
    AddElement(0x6000, 0x0022, "Graphics Object", 15);
    AddElement(0x6000, 0x0040, "G ", 2);
    // Overlay origins count from 1, so this places the plane's first bit on the top left pixel of
    // the image.
    const uint16_t origin[2] = {1, 1};
    AddElement(0x6000, 0x0050, origin, 4);
    AddUSElement(0x6000, 0x0051, 1);
    AddUSElement(0x6000, 0x0100, 1);
    AddUSElement(0x6000, 0x0102, 0);
    AddElement(0x6000, 0x3000, pBits, nSize);
}
