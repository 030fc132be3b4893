// Pixel data to frame images: dispatch by compression, uncompressed sample layouts, range
// scans and the aspect-ratio correction.
#include "file/CDicomFile.h"

#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "file/CodecFrames.h"
#include "image/MCImage.h"

#include "Dispatch.h"
#include "core/Portability.h"

#include <algorithm>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace
{

// Where the stored bits of a 16-bit word lie: their count and the bits below them.
struct WordBits
{
    int nStored = 16;
    int nShift = 0;
    bool bSigned = false;
    bool Needed() const { return nStored < 16 || nShift != 0; }
};

WordBits WordBitsOf(CDicomFile& f)
{
    WordBits bits;
    const int nStored = f.m_nBitsStored, nHigh = f.m_nHighBit;
    if ((f.m_nBitsAllocated != 16 && f.m_nBitsAllocated != 12) || nStored <= 0 || nStored >= 16 || nStored == 8)
        return bits;
    bits.nStored = nStored;
    // A high bit that leaves no room for the stored bits counts as the usual one.
    bits.nShift = nHigh + 1 >= nStored && nHigh < f.m_nBitsAllocated ? nHigh + 1 - nStored : 0;
    bits.bSigned = f.m_nPixelRepresentation == 1;
    return bits;
}

// The words' stored bits as their values: the bits outside them (overlays, noise) dropped, and
// signed samples sign-extended from their top stored bit, as the samples mean.
void NormaliseWords(unsigned short* pWords, uint64_t n, const WordBits& bits)
{
    if (pWords == nullptr || !bits.Needed())
        return;
    const unsigned nMask = (1u << bits.nStored) - 1;
    const unsigned nSign = 1u << (bits.nStored - 1);
    for (uint64_t i = 0; i < n; i++)
    {
        unsigned v = (static_cast<unsigned>(pWords[i]) >> bits.nShift) & nMask;
        if (bits.bSigned && (v & nSign) != 0)
            v |= ~nMask;
        pWords[i] = static_cast<unsigned short>(v);
    }
}

// Three samples of 16 or 32 bits, uncompressed or RLE: shown as 8 bits a sample.
bool HasWideColourSamples(CDicomFile& f)
{
    return f.m_nSamplesPerPixel == 3 &&
           (f.m_nBitsAllocated == 32 || (f.m_nBitsAllocated == 16 && f.m_nBitsStored != 8)) && !f.IsPaletteColor() &&
           (f.IsCompression("NONE") || f.IsCompression("UNKNOWN") || f.IsCompression("RLE"));
}

inline unsigned char ClampByte(double v)
{
    int n = static_cast<int>(v); // cut toward zero first
    return static_cast<unsigned char>(n < 0 ? 0 : (n > 255 ? 255 : n));
}

inline void YCbCrToRGB(double y, double cb, double cr, unsigned char* out)
{
    out[0] = ClampByte(y + 1.402 * cr);
    out[1] = ClampByte(y - 0.34414 * cb - 0.71414 * cr);
    out[2] = ClampByte(y + 1.772 * cb);
}

// A frame whose decoder gave no verdict is decoded when it has its image.
void SettleFrameState(CDicomFile& file, uint32_t nFrame)
{
    if (file.GetFrameState(nFrame) != CDicomFile::FrameNotDecoded)
        return;
    bool bImage = nFrame < file.m_vImages.size() && file.m_vImages[nFrame] != nullptr;
    file.SetFrameState(nFrame, bImage ? CDicomFile::FrameDecoded : CDicomFile::FrameFailed);
}

unsigned char* Allocate(uint64_t nSize)
{
    if (nSize == 0 || nSize > 0xFFFFFFFFull)
        return nullptr;
    return static_cast<unsigned char*>(malloc(nSize));
}

// The range of n 16-bit words at pBytes, padding (or, unsigned without padding, 65535) left
// out; with bCopy the words are also copied to pCopy on the way, so that a frame is read once
// for its image and its range. Without any sample left, the maximum stays -268435455 and the
// minimum 268435455.
template <bool bCopy> void ScanWords(const unsigned char* pBytes, unsigned short* pCopy, uint64_t n, bool bSigned,
                                     bool bPadding, int nPadding, int& nMax, int& nMin)
{
    int nHigh = -268435455, nLow = 268435455;
    const int nSkip = bPadding ? nPadding : (!bSigned ? 65535 : 0x7FFFFFFF);
    uint64_t i = 0;
#ifdef __SSE2__
    // Sixteen lanes in signed order: unsigned words are moved there by flipping their top bit.
    // A skipped sample becomes the neutral value of each side (lowest for the maximum,
    // highest for the minimum).
    const int nFirst = bSigned ? -32768 : 0;
    const bool bSkipInRange = nSkip >= nFirst && nSkip <= nFirst + 65535;
    const __m128i flip = _mm_set1_epi16(bSigned ? 0 : static_cast<short>(0x8000));
    const __m128i skip = _mm_set1_epi16(static_cast<short>(bSkipInRange ? (nSkip ^ (bSigned ? 0 : 0x8000)) : 0));
    const __m128i lowest = _mm_set1_epi16(-32768), highest = _mm_set1_epi16(32767);
    __m128i vMax0 = lowest, vMax1 = lowest, vMin0 = highest, vMin1 = highest;
    for (; i + 16 <= n; i += 16)
    {
        __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBytes + 2 * i));
        __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pBytes + 2 * i + 16));
        if constexpr (bCopy)
        {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pCopy + i), a);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(pCopy + i + 8), b);
        }
        a = _mm_xor_si128(a, flip);
        b = _mm_xor_si128(b, flip);
        if (bSkipInRange)
        {
            const __m128i ma = _mm_cmpeq_epi16(a, skip), mb = _mm_cmpeq_epi16(b, skip);
            vMax0 = _mm_max_epi16(vMax0, _mm_or_si128(_mm_andnot_si128(ma, a), _mm_and_si128(ma, lowest)));
            vMax1 = _mm_max_epi16(vMax1, _mm_or_si128(_mm_andnot_si128(mb, b), _mm_and_si128(mb, lowest)));
            vMin0 = _mm_min_epi16(vMin0, _mm_or_si128(_mm_andnot_si128(ma, a), _mm_and_si128(ma, highest)));
            vMin1 = _mm_min_epi16(vMin1, _mm_or_si128(_mm_andnot_si128(mb, b), _mm_and_si128(mb, highest)));
        }
        else
        {
            vMax0 = _mm_max_epi16(vMax0, a);
            vMax1 = _mm_max_epi16(vMax1, b);
            vMin0 = _mm_min_epi16(vMin0, a);
            vMin1 = _mm_min_epi16(vMin1, b);
        }
    }
    if (i != 0)
    {
        alignas(16) int16_t hi[8], lo[8];
        _mm_store_si128(reinterpret_cast<__m128i*>(hi), _mm_max_epi16(vMax0, vMax1));
        _mm_store_si128(reinterpret_cast<__m128i*>(lo), _mm_min_epi16(vMin0, vMin1));
        int nVecHigh = hi[0], nVecLow = lo[0];
        for (int k = 1; k < 8; k++)
        {
            nVecHigh = std::max<int>(nVecHigh, hi[k]);
            nVecLow = std::min<int>(nVecLow, lo[k]);
        }
        // Neutral values left on both sides mean that every sample was skipped.
        if (nVecHigh >= nVecLow)
        {
            const int nBack = bSigned ? 0 : 32768; // a flipped unsigned word reads 32768 less
            nHigh = nVecHigh + nBack;
            nLow = nVecLow + nBack;
        }
    }
#endif
    // The rest (or everything without vectors), without a sign test inside each loop; a copy
    // is scanned where it lies, the source may be at any byte.
    const unsigned short* pData = reinterpret_cast<const unsigned short*>(pBytes);
    if constexpr (bCopy)
    {
        if (i < n)
            memcpy(pCopy + i, pBytes + 2 * i, 2 * (n - i));
        pData = pCopy;
    }
    if (bSigned)
        for (; i < n; i++)
        {
            const int v = static_cast<int16_t>(pData[i]);
            nHigh = v == nSkip ? nHigh : std::max(nHigh, v);
            nLow = v == nSkip ? nLow : std::min(nLow, v);
        }
    else
        for (; i < n; i++)
        {
            const int v = pData[i];
            nHigh = v == nSkip ? nHigh : std::max(nHigh, v);
            nLow = v == nSkip ? nLow : std::min(nLow, v);
        }
    nMax = nHigh;
    nMin = nLow;
}

void ScanShortRange(const unsigned short* pData, uint64_t nLength, bool bSigned, bool bPadding, int nPadding, int& nMax,
                    int& nMin)
{
    ScanWords<false>(reinterpret_cast<const unsigned char*>(pData), nullptr, pData != nullptr ? nLength / 2 : 0,
                     bSigned, bPadding, nPadding, nMax, nMin);
}

// The image of a monochrome frame of 16-bit words (at least 2 x w x h bytes at pData, at any
// byte), made in one pass: the words copied into the image and their range scanned on the
// way. Its range and window are the caller's to settle; null when the image cannot be made.
MCImage* CopyShortFrame(const unsigned char* pData, uint32_t w, uint32_t h, bool bSigned, bool bPadding, int nPadding,
                        int& nMax, int& nMin, const WordBits& bits)
{
    const uint64_t P = static_cast<uint64_t>(w) * h;
    // A range other than 0 to 0, so that the image does not scan its empty samples.
    auto* lpImage = new MCImage(nullptr, w, h, 16, bSigned, 0, 1, 0, 0);
    if (lpImage->GetImage() == nullptr)
    {
        delete lpImage;
        return nullptr;
    }
    auto* pWords = reinterpret_cast<unsigned short*>(lpImage->GetImageBits());
    PrefaultWrite(pWords, 2 * P);
    if (bits.Needed())
    {
        memcpy(pWords, pData, 2 * P);
        NormaliseWords(pWords, P, bits);
        ScanWords<false>(reinterpret_cast<const unsigned char*>(pWords), nullptr, P, bSigned, bPadding, nPadding, nMax,
                         nMin);
    }
    else
        ScanWords<true>(pData, pWords, P, bSigned, bPadding, nPadding, nMax, nMin);
    return lpImage;
}

// The bytes per pixel of the images that a decoder may write straight into: 2 for monochrome
// 16-bit words, 1 or 3 for 8-bit frames that GetCharImage would only copy (grey, or colour the
// decoder delivers as interleaved R, G, B); 0 for every other layout.
unsigned DirectImageBytes(CDicomFile& file, const CodecFrameDecoder& decoder, int8_t nDepth)
{
    const uint32_t w = file.m_nColumns, h = file.m_nRows;
    const uint64_t P = static_cast<uint64_t>(w) * h;
    if (file.IsMPEG() || file.IsPaletteColor() || P == 0 || w > MCImage::MAX_DIMENSION || h > MCImage::MAX_DIMENSION)
        return 0;
    unsigned nBytes = 0;
    if (file.m_nBitsAllocated == 16 && file.m_nBitsStored != 8)
        nBytes = 2;
    else if (nDepth == 8 && file.IsMonochrome())
        nBytes = 1;
    else if (nDepth == 24)
    {
        // The cases where GetCharImage copies interleaved colour as it is (three samples; any
        // other count keeps the path through it). The JPEG decoder always delivers interleaved
        // R, G, B; the other decoders give planar data as it is stored.
        const bool bPlanar = file.m_nPlanarConfiguration == 1;
        bool bCopied = !bPlanar && file.IsRGBColor();
        if (file.IsCompression("JPEG") || file.IsCompression("JPEG Lossless"))
            bCopied =
                file.IsRGBColor() || file.IsYBRFull422Color() || file.IsYBRPartial422Color() || file.IsYBRFullColor();
        else if (file.IsCompression("JPEG2000 Lossless") || file.IsCompression("JPEG2000 Lossy"))
            bCopied = !bPlanar;
        nBytes = bCopied ? 3 : 0;
    }
    return nBytes != 0 && decoder.nRawSize == nBytes * P ? nBytes : 0;
}

} // namespace

void CDicomFile::RunFileTask(void (*pTask)(CDicomFile*, void*), CDicomFile* lpFile, void* pContext)
{
    if (pTask == nullptr)
        return;
    // One task on the global queue, the caller waiting: the file is touched by that task alone
    // meanwhile, so no lock is needed. A caller that is itself a pool task runs queued tasks
    // while it waits, so series that open their files from the pool cannot starve it.
    DispatchGroup group;
    group.Async([pTask, lpFile, pContext] { pTask(lpFile, pContext); });
    group.Wait();
}

bool CDicomFile::IsCompression(const char* szName) const
{
    return stricmp(m_szCompression, szName) == 0;
}

CDicomTag7FE0* CDicomFile::GetPixelDataElement()
{
    return dynamic_cast<CDicomTag7FE0*>(
        CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010)));
}

int8_t CDicomFile::GetImageDepth()
{
    // Colour of 16 or 32 bits a sample is shown as 8 bits a sample.
    if (HasWideColourSamples(*this))
        return 24;
    int nBits = m_nBitsAllocated;
    // 1-bit frames are unpacked into one byte a pixel.
    if ((m_nBitsAllocated == 16 && m_nBitsStored == 8) || m_nBitsAllocated == 1)
        nBits = 8;
    else if (m_nBitsAllocated == 12)
        nBits = 16;
    if (nBits == 8)
    {
        if (IsPaletteColor() || IsMonochrome())
            return 8;
        if (IsARGBColor() || IsCMYKColor())
            return 32;
        return 24;
    }
    return static_cast<int8_t>(nBits);
}

uint64_t CDicomFile::GetNativeFrameSize()
{
    // Bits allocated, never bits stored: 8 stored bits in 16 allocated still take two bytes.
    int64_t nBits = m_nBitsAllocated;
    int64_t nSamples = m_nSamplesPerPixel <= 0 ? 1 : m_nSamplesPerPixel;
    if (nBits <= 0)
        return 0;
    uint64_t nSize = static_cast<uint64_t>(m_nRows) * m_nColumns * static_cast<uint64_t>(nSamples) *
                     static_cast<uint64_t>(nBits) / 8;
    if (IsYBRFull422Color())
        nSize = nSize * 2 / 3;
    return nSize;
}

const unsigned char* CDicomFile::GetPixelDataFrame(uint32_t nFrame, uint64_t& nSize)
{
    nSize = 0;
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    if (lpPixel == nullptr)
        return nullptr;
    if (lpPixel->GetFrameCount() != 0)
    {
        unsigned char* p = lpPixel->GetFrame(nFrame);
        if (p != nullptr)
            nSize = lpPixel->GetFrameSize(nFrame);
        return p;
    }
    // A single native value: the frame's share of it, never beyond the element's bytes.
    if (lpPixel->GetSQTagCount() != 0 || lpPixel->GetData() == nullptr)
        return nullptr;
    uint64_t nFrameSize = GetNativeFrameSize();
    uint64_t nData = lpPixel->GetDataSize();
    uint64_t nStart = static_cast<uint64_t>(nFrame) * nFrameSize;
    if (nFrameSize == 0 || nStart >= nData)
        return nullptr;
    nSize = std::min(nFrameSize, nData - nStart);
    return lpPixel->GetData() + nStart;
}

// --- sample buffers ---------------------------------------------------------------------------

unsigned char* CDicomFile::GetCharImage(uint32_t nFrame, uint64_t& nSize)
{
    nSize = 0;
    uint64_t nData = 0;
    const unsigned char* pData = GetPixelDataFrame(nFrame, nData);
    return pData == nullptr ? nullptr : GetCharImage(pData, nData, nSize);
}

unsigned char* CDicomFile::GetCharImage(const unsigned char* pData, uint64_t nDataSize, uint64_t& nSize)
{
    nSize = 0;
    if (pData == nullptr)
        return nullptr;
    const uint64_t P = static_cast<uint64_t>(m_nRows) * m_nColumns;
    if (P == 0)
        return nullptr;
    bool bPlanar = m_nPlanarConfiguration == 1;
    // Native 8-bit samples in 16-bit words: their low bytes (the decoders deliver bytes).
    std::vector<unsigned char> narrowed;
    if (m_nBitsAllocated == 16 && m_nBitsStored == 8 && (IsCompression("NONE") || IsCompression("UNKNOWN")))
    {
        narrowed.resize(nDataSize / 2);
        for (uint64_t i = 0; i < narrowed.size(); i++)
            narrowed[i] = pData[2 * i];
        pData = narrowed.data();
        nDataSize = narrowed.size();
    }
    // Colour samples of 16 or 32 bits: the top 8 of their stored bits, as byte samples.
    const bool bWideColour = HasWideColourSamples(*this);
    if (bWideColour)
    {
        const uint64_t nBytes = static_cast<uint64_t>(m_nBitsAllocated) / 8;
        const int nShift = std::max(0, std::min<int>(m_nBitsStored, m_nBitsAllocated) - 8);
        narrowed.resize(nDataSize / nBytes);
        for (uint64_t i = 0; i < narrowed.size(); i++)
        {
            uint32_t v = 0;
            for (uint64_t b = 0; b < nBytes; b++)
                v |= static_cast<uint32_t>(pData[nBytes * i + b]) << (8 * b);
            narrowed[i] = static_cast<unsigned char>(std::min<uint32_t>(v >> nShift, 255));
        }
        pData = narrowed.data();
        nDataSize = narrowed.size();
    }

    // Copies nIn bytes when they are there.
    auto copy = [&](uint64_t nIn) -> unsigned char*
    {
        if (nDataSize < nIn)
            return nullptr;
        unsigned char* out = Allocate(nIn);
        if (out != nullptr)
        {
            memcpy(out, pData, nIn);
            nSize = nIn;
        }
        return out;
    };
    // Three planes of P bytes to interleaved triples, or a copy of interleaved data.
    auto rgb = [&]() -> unsigned char*
    {
        if (!bPlanar)
            return copy(3 * P);
        if (nDataSize < 3 * P)
            return nullptr;
        unsigned char* out = Allocate(3 * P);
        if (out == nullptr)
            return nullptr;
        for (uint64_t i = 0; i < P; i++)
        {
            out[3 * i] = pData[i];
            out[3 * i + 1] = pData[P + i];
            out[3 * i + 2] = pData[2 * P + i];
        }
        nSize = 3 * P;
        return out;
    };
    // Y, Cb, Cr (planar or interleaved) to R, G, B with the given offsets.
    auto ybr = [&](double yOffset, double cOffset, bool bSignedPlanes) -> unsigned char*
    {
        if (nDataSize < 3 * P)
            return nullptr;
        unsigned char* out = Allocate(3 * P);
        if (out == nullptr)
            return nullptr;
        for (uint64_t i = 0; i < P; i++)
        {
            uint64_t iy = bPlanar ? i : 3 * i, icb = bPlanar ? P + i : 3 * i + 1, icr = bPlanar ? 2 * P + i : 3 * i + 2;
            double y, cb, cr;
            if (bPlanar && bSignedPlanes)
            {
                y = static_cast<int8_t>(pData[iy]);
                cb = static_cast<int8_t>(pData[icb]);
                cr = static_cast<int8_t>(pData[icr]);
            }
            else
            {
                y = pData[iy];
                cb = pData[icb];
                cr = pData[icr];
            }
            YCbCrToRGB(y - yOffset, cb - cOffset, cr - cOffset, out + 3 * i);
        }
        nSize = 3 * P;
        return out;
    };
    // Pairs of pixels sharing Y1, Y2, Cb, Cr.
    auto ybr422 = [&](double yOffset) -> unsigned char*
    {
        uint64_t nIn = 4 * ((P + 1) / 2);
        if (bPlanar || nDataSize < nIn)
            return nullptr;
        unsigned char* out = Allocate(3 * P);
        if (out == nullptr)
            return nullptr;
        for (uint64_t i = 0; i < P; i++)
        {
            const unsigned char* g = pData + 4 * (i / 2);
            YCbCrToRGB(g[i & 1] - yOffset, g[2] - 128.0, g[3] - 128.0, out + 3 * i);
        }
        nSize = 3 * P;
        return out;
    };

    if (m_nBitsAllocated == 32 && !bWideColour)
        return copy(4 * P);
    if (m_nBitsAllocated != 8 && !(m_nBitsAllocated == 16 && m_nBitsStored == 8) && !bWideColour)
        return nullptr;

    bool bMonoOrPalette = IsMonochrome1() || IsMonochrome2() || IsPaletteColor();
    bool bJPEG = IsCompression("JPEG");
    if (bJPEG || IsCompression("JPEG Lossless"))
    {
        if (bMonoOrPalette)
            return copy(P);
        // The JPEG decoder has delivered interleaved R, G, B, converted where the stream or the
        // data set said Y, Cb, Cr; the planar configuration does not apply to it.
        if (IsRGBColor() || PhotometricIs("YBR_FULL_422") || PhotometricIs("YBR_PARTIAL_422") ||
            PhotometricIs("YBR_FULL"))
            return copy(3 * P);
        return nullptr;
    }
    if (IsCompression("JPEG2000 Lossless") || IsCompression("JPEG2000 Lossy"))
        return bMonoOrPalette ? copy(P) : rgb();
    if (IsRGBColor())
        return rgb();
    if (IsARGBColor())
    {
        if (nDataSize < 4 * P)
            return nullptr;
        unsigned char* out = Allocate(4 * P);
        if (out == nullptr)
            return nullptr;
        for (uint64_t i = 0; i < P; i++)
            for (int c = 0; c < 4; c++)
            {
                int src = (c + 1) & 3; // R, G, B from samples 1 to 3, alpha from sample 0
                out[4 * i + c] = bPlanar ? pData[src * P + i] : pData[4 * i + src];
            }
        nSize = 4 * P;
        return out;
    }
    if (PhotometricIs("YBR_FULL"))
        return ybr(0.0, 128.0, false);
    if (PhotometricIs("YBR_FULL_422"))
        return ybr422(0.0);
    if (PhotometricIs("YBR_PARTIAL_422"))
        return ybr422(16.0);
    if (PhotometricIs("YBR_ICT"))
        return ybr(0.0, 0.0, true);
    if (IsCMYKColor())
    {
        if (nDataSize < 4 * P)
            return nullptr;
        unsigned char* out = Allocate(4 * P);
        if (out == nullptr)
            return nullptr;
        for (uint64_t i = 0; i < P; i++)
        {
            int ink[4];
            for (int c = 0; c < 4; c++)
                ink[c] = bPlanar ? pData[c * P + i] : pData[4 * i + c];
            // Sums above 255 give 0: no ink stays white, full black stays black.
            for (int c = 0; c < 3; c++)
                out[4 * i + c] = static_cast<unsigned char>(std::max(0, 255 - (ink[c] + ink[3])));
            out[4 * i + 3] = 0;
        }
        nSize = 4 * P;
        return out;
    }
    if (bMonoOrPalette)
        return copy(P);
    return nullptr;
}

unsigned short* CDicomFile::GetShortImage(uint32_t nFrame, uint64_t& nSize)
{
    nSize = 0;
    uint64_t nData = 0;
    const unsigned char* pData = GetPixelDataFrame(nFrame, nData);
    return pData == nullptr ? nullptr : GetShortImage(pData, nData, nSize);
}

unsigned short* CDicomFile::GetShortImage(const unsigned char* pData, uint64_t nDataSize, uint64_t& nSize)
{
    nSize = 0;
    const uint64_t P = static_cast<uint64_t>(m_nRows) * m_nColumns;
    if (pData == nullptr || P == 0)
        return nullptr;
    unsigned char* out = Allocate(2 * P);
    if (out == nullptr)
        return nullptr;
    auto* words = reinterpret_cast<unsigned short*>(out);
    if (m_nBitsAllocated == 16 && m_nBitsStored != 8)
    {
        if (nDataSize < 2 * P)
        {
            free(out);
            return nullptr;
        }
        memcpy(out, pData, 2 * P);
    }
    else if (m_nBitsAllocated == 12)
    {
        uint64_t nPacked = 3 * P / 2;
        if (nDataSize < nPacked)
        {
            free(out);
            return nullptr;
        }
        unsigned char* unpacked = Convert12To16Bits(pData, nPacked);
        if (unpacked == nullptr)
        {
            free(out);
            return nullptr;
        }
        // An odd sample count leaves the last word without a source: it reads 0.
        memset(out, 0, 2 * P);
        memcpy(out, unpacked, std::min<uint64_t>(2 * P, nPacked * 4 / 3 & ~1ull));
        free(unpacked);
    }
    else if (m_nBitsAllocated == 8 || m_nBitsAllocated == 16)
    {
        if (nDataSize < P)
        {
            free(out);
            return nullptr;
        }
        for (uint64_t i = 0; i < P; i++)
            words[i] = pData[i];
    }
    else
    {
        free(out);
        return nullptr;
    }
    NormaliseWords(words, P, WordBitsOf(*this));
    nSize = 2 * P;
    return words;
}

unsigned int* CDicomFile::GetIntImage(uint32_t nFrame, uint64_t& nSize)
{
    nSize = 0;
    uint64_t nData = 0;
    const unsigned char* pData = GetPixelDataFrame(nFrame, nData);
    return pData == nullptr ? nullptr : GetIntImage(pData, nData, nSize);
}

unsigned int* CDicomFile::GetIntImage(const unsigned char* pData, uint64_t nDataSize, uint64_t& nSize)
{
    nSize = 0;
    const uint64_t P = static_cast<uint64_t>(m_nRows) * m_nColumns;
    if (pData == nullptr || P == 0 || m_nBitsAllocated != 32 || nDataSize < 4 * P)
        return nullptr;
    unsigned char* out = Allocate(4 * P);
    if (out == nullptr)
        return nullptr;
    memcpy(out, pData, 4 * P);
    nSize = 4 * P;
    return reinterpret_cast<unsigned int*>(out);
}

unsigned char* CDicomFile::Convert12To16Bits(const unsigned char* pData, uint64_t nLength)
{
    uint64_t nOut = (nLength * 4 / 3) & ~1ull;
    if (pData == nullptr || nOut == 0)
        return nullptr;
    unsigned char* out = Allocate(nOut);
    if (out == nullptr)
        return nullptr;
    auto* words = reinterpret_cast<unsigned short*>(out);
    uint64_t nWords = nOut / 2, w = 0;
    for (uint64_t i = 0; i + 2 < nLength + 0 && w < nWords; i += 3)
    {
        unsigned b0 = pData[i], b1 = pData[i + 1], b2 = pData[i + 2];
        words[w++] = static_cast<unsigned short>(b0 + 256 * (b1 & 0x0F));
        if (w < nWords)
            words[w++] = static_cast<unsigned short>((b1 >> 4) + 16 * b2);
    }
    // A last incomplete group (fewer than three bytes) gives what its bytes hold.
    uint64_t nRest = nLength % 3;
    if (nRest != 0 && w < nWords)
    {
        uint64_t i = nLength - nRest;
        unsigned b1 = nRest > 1 ? pData[i + 1] : 0;
        words[w++] = static_cast<unsigned short>(pData[i] + 256 * (b1 & 0x0F));
    }
    while (w < nWords)
        words[w++] = 0;
    return out;
}

// --- range scans ---------------------------------------------------------------------------------

void CDicomFile::CalculateMinMaxValues(const unsigned char* pData, uint64_t nLength, int& nMax, int& nMin,
                                       bool& bSigned)
{
    // Byte samples always report the whole byte range: a largest sample of 254 or less widens
    // the range to 0..255, one of 255 lowers the smallest to 0, and no sample at all (every one
    // padding) also gives 0..255. So no sample need be read.
    (void)pData;
    (void)nLength;
    bSigned = false;
    nMin = 0;
    nMax = 255;
    m_nMinValue = nMin;
    m_nMaxValue = nMax;
}

void CDicomFile::CalculateMinMaxValues(const unsigned short* pData, uint64_t nLength, int& nMax, int& nMin,
                                       bool& bSigned)
{
    int nPadding = 0;
    bool bPadding = GetPaddingValue(nPadding);
    bSigned = m_nPixelRepresentation > 0;
    ScanShortRange(pData, nLength, bSigned, bPadding, nPadding, nMax, nMin);
    m_nMinValue = nMin;
    m_nMaxValue = nMax;
}

void CDicomFile::CalculateMinMaxValues(unsigned int* pData, uint64_t nLength, int& nMax, int& nMin, bool& bSigned)
{
    int nPadding = 0;
    bool bPadding = GetPaddingValue(nPadding);
    bSigned = m_nPixelRepresentation > 0;
    uint64_t n = pData != nullptr ? nLength / 4 : 0;
    int nSmallest = 0, nLargest = 0;
    bool bClamp = !bPadding && GetSmallestPixelValue(nSmallest) && GetLargestPixelValue(nLargest) &&
                  !(nSmallest == 0 && nLargest == 0);
    if (bClamp)
        for (uint64_t i = 0; i < n; i++)
        {
            if (bSigned)
                pData[i] = static_cast<unsigned int>(std::clamp(
                    static_cast<int>(pData[i]), std::min(nSmallest, nLargest), std::max(nSmallest, nLargest)));
            else
                pData[i] = std::clamp(pData[i], static_cast<unsigned int>(std::min(nSmallest, nLargest)),
                                      static_cast<unsigned int>(std::max(nSmallest, nLargest)));
        }
    if (bSigned)
    {
        nMax = -268435455;
        nMin = 268435455;
        for (uint64_t i = 0; i < n; i++)
        {
            int v = static_cast<int>(pData[i]);
            if (bPadding && v == nPadding)
                continue;
            nMax = std::max(nMax, v);
            nMin = std::min(nMin, v);
        }
    }
    else
    {
        unsigned int uMax = 0, uMin = 4294967295u;
        for (uint64_t i = 0; i < n; i++)
        {
            if (bPadding && pData[i] == static_cast<unsigned int>(nPadding))
                continue;
            uMax = std::max(uMax, pData[i]);
            uMin = std::min(uMin, pData[i]);
        }
        nMax = static_cast<int>(uMax);
        nMin = static_cast<int>(uMin);
        if (uMax <= 254)
        {
            nMin = 0;
            nMax = 255;
        }
        else if (uMax == 255 || uMin > uMax)
            nMin = 0;
    }
    m_nMinValue = nMin;
    m_nMaxValue = nMax;
}

// --- frame images ------------------------------------------------------------------------------

bool CDicomFile::BuildFrameImage(uint32_t nFrame, unsigned char* pSamples, uint64_t nSize, SampleForm form, int nBits,
                                 bool bMissingTableIsIndex)
{
    const uint32_t w = m_nColumns, h = m_nRows;
    if (pSamples == nullptr || w == 0 || h == 0 || w > MCImage::MAX_DIMENSION || h > MCImage::MAX_DIMENSION)
        return false;
    if (nBits != 8 && nBits != 16 && nBits != 24 && nBits != 32)
        return false;
    const uint64_t P = static_cast<uint64_t>(w) * h;
    if (nSize < P * static_cast<uint64_t>(nBits / 8))
        return false;
    if (!EnsureSlots() || nFrame >= m_vImages.size())
        return false;

    bool bPalette = IsPaletteColor();
    MCImage* lpImage = nullptr;
    if (nBits == 16 && bPalette)
    {
        CreateWindowValues(nFrame, 255, 0);
        unsigned char* tables[3] = {GetRedPalette(), GetGreenPalette(), GetBluePalette()};
        int32_t sizes[3] = {m_nRedPaletteSize, m_nGreenPaletteSize, m_nBluePaletteSize};
        int32_t nCount = std::max(0, std::min({sizes[0], sizes[1], sizes[2]}));
        for (int c = 0; c < 3; c++)
            if (tables[c] == nullptr)
                nCount = 0;
        lpImage = new MCImage(reinterpret_cast<short*>(pSamples), w, h, false, static_cast<unsigned int>(nCount),
                              tables[0], tables[1], tables[2]);
        for (unsigned char* t : tables)
            free(t);
    }
    else
    {
        int nMax = 0, nMin = 0;
        bool bSigned = false;
        if (form == SamplesChar)
            CalculateMinMaxValues(pSamples, nSize, nMax, nMin, bSigned);
        else if (form == SamplesShort)
            CalculateMinMaxValues(reinterpret_cast<const unsigned short*>(pSamples), nSize, nMax, nMin, bSigned);
        else
            CalculateMinMaxValues(reinterpret_cast<unsigned int*>(pSamples), nSize, nMax, nMin, bSigned);
        CreateWindowValues(nFrame, nMax, nMin);
        int nCenter = 0, nWidth = 0;
        if (!m_vDataWindow.empty())
        {
            const tagWINDOW_DATA& e = m_vDataWindow[std::min<size_t>(nFrame, m_vDataWindow.size() - 1)];
            nCenter = e.nWindowCenter;
            nWidth = e.nWindowWidth;
        }
        if (nBits == 32 && form == SamplesInt)
            lpImage = new MCImage(reinterpret_cast<unsigned int*>(pSamples), w, h, bSigned, nMin, nMax, nCenter,
                                  static_cast<unsigned int>(nWidth));
        else
            lpImage = new MCImage(pSamples, w, h, static_cast<unsigned char>(nBits), form != SamplesChar && bSigned,
                                  nMin, nMax, nCenter, static_cast<unsigned int>(nWidth));
    }
    if (lpImage->GetImage() == nullptr)
    {
        delete lpImage;
        return false;
    }
    lpImage->SetMono1(IsMonochrome1());
    if (nBits == 8 && bPalette)
    {
        unsigned char* tables[3] = {GetRedPalette(), GetGreenPalette(), GetBluePalette()};
        const int32_t nLength = std::max(1, std::min({m_nRedPaletteSize, m_nGreenPaletteSize, m_nBluePaletteSize}));
        tagINVRGBQUAD* palette = lpImage->GetImagePalette();
        for (int i = 0; i < 256; i++)
        {
            unsigned char v[3];
            for (int c = 0; c < 3; c++)
            {
                // Values past the last mapped one take the last entry.
                if (tables[c] != nullptr)
                    v[c] = tables[c][std::min(i, nLength - 1)];
                else
                    v[c] = bMissingTableIsIndex ? static_cast<unsigned char>(i) : 0;
            }
            palette[i] = tagINVRGBQUAD{v[0], v[1], v[2], 0};
        }
        for (unsigned char* t : tables)
            free(t);
        reinterpret_cast<_MIMAGEHEADER*>(lpImage->GetImageHeader())->nFileMode = MCImage::MODE_PALETTE8;
        lpImage->SetPalette(-1);
    }
    if (m_vImages[nFrame] != nullptr && m_vImages[nFrame] != lpImage && m_bFreeImages)
        delete m_vImages[nFrame];
    m_vImages[nFrame] = lpImage;
    return true;
}

bool CDicomFile::BuildFrameImageFromBuffer(uint32_t nFrame, const unsigned char* pData, uint64_t nDataSize,
                                           int8_t nDepth, bool bMissingTableIsIndex)
{
    uint64_t nSize = 0;
    bool bOk = false;
    if (nDepth == 8 || nDepth == 24 || (nDepth == 32 && !IsMonochrome()))
    {
        unsigned char* s = GetCharImage(pData, nDataSize, nSize);
        bOk = BuildFrameImage(nFrame, s, nSize, SamplesChar, nDepth, bMissingTableIsIndex);
        free(s);
    }
    else if (nDepth == 32)
    {
        unsigned int* s = GetIntImage(pData, nDataSize, nSize);
        bOk = BuildFrameImage(nFrame, reinterpret_cast<unsigned char*>(s), nSize, SamplesInt, 32, bMissingTableIsIndex);
        free(s);
    }
    else if (m_nBitsAllocated == 16 && m_nBitsStored != 8 && !IsPaletteColor())
        bOk = BuildShortFrameImage(nFrame, pData, nDataSize);
    else
    {
        unsigned short* s = GetShortImage(pData, nDataSize, nSize);
        bOk =
            BuildFrameImage(nFrame, reinterpret_cast<unsigned char*>(s), nSize, SamplesShort, 16, bMissingTableIsIndex);
        free(s);
    }
    return bOk;
}

unsigned int CDicomFile::NativeFrameRoom(uint64_t nFrameSize)
{
    const uint64_t P = static_cast<uint64_t>(m_nColumns) * m_nRows;
    if (!m_bReadIntoImages || m_bPreviewFile || m_nBitsAllocated != 16 || m_nBitsStored == 8 ||
        m_nSamplesPerPixel > 1 || IsPaletteColor() || !IsMonochrome() || P == 0 ||
        m_nColumns > MCImage::MAX_DIMENSION || m_nRows > MCImage::MAX_DIMENSION || nFrameSize != 2 * P)
        return 0;
    return sizeof(_MIMAGEHEADER);
}

bool CDicomFile::CanAdoptShortFrames(uint32_t nFrames)
{
    // Only while the images are being made to replace the pixel data: an element that stays
    // keeps every frame.
    CDicomTag7FE0* lpPixel = m_bCreateImages ? GetPixelDataElement() : nullptr;
    const uint64_t P = static_cast<uint64_t>(m_nColumns) * m_nRows;
    if (lpPixel == nullptr || lpPixel->GetFrameCount() < nFrames || nFrames == 0)
        return false;
    for (uint32_t k = 0; k < nFrames; k++)
        if (lpPixel->GetFrame(k) == nullptr || lpPixel->GetFrameRoom(k) != sizeof(_MIMAGEHEADER) ||
            lpPixel->GetFrameSize(k) != 2 * P)
            return false;
    return true;
}

MCImage* CDicomFile::AdoptShortFrame(uint32_t nFrame, bool bSigned, bool bPadding, int nPadding, int& nMax, int& nMin)
{
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    const uint64_t P = static_cast<uint64_t>(m_nColumns) * m_nRows;
    if (lpPixel == nullptr || lpPixel->GetFrameRoom(nFrame) != sizeof(_MIMAGEHEADER) ||
        lpPixel->GetFrameSize(nFrame) != 2 * P)
        return nullptr;
    unsigned char* pBlock = lpPixel->ReleaseFrameBlock(nFrame);
    if (pBlock == nullptr)
        return nullptr;
    // The header a new 16-bit image of the frame's size has (range 0 to 1, as CopyShortFrame's).
    auto* lpHeader = reinterpret_cast<_MIMAGEHEADER*>(pBlock);
    memset(lpHeader, 0, sizeof(_MIMAGEHEADER));
    lpHeader->nWidth = m_nColumns;
    lpHeader->nHeight = m_nRows;
    lpHeader->nBitsPerPixel = 16;
    lpHeader->bSigned = bSigned ? 1 : 0;
    lpHeader->nDataSize = static_cast<uint32_t>(2 * P);
    lpHeader->nMaxValue = 1;
    NormaliseWords(reinterpret_cast<unsigned short*>(pBlock + sizeof(_MIMAGEHEADER)), P, WordBitsOf(*this));
    ScanWords<false>(pBlock + sizeof(_MIMAGEHEADER), nullptr, P, bSigned, bPadding, nPadding, nMax, nMin);
    return new MCImage(lpHeader);
}

bool CDicomFile::BuildShortFrameImage(uint32_t nFrame, const unsigned char* pData, uint64_t nDataSize)
{
    const uint32_t w = m_nColumns, h = m_nRows;
    const uint64_t P = static_cast<uint64_t>(w) * h;
    if (pData == nullptr || w == 0 || h == 0 || w > MCImage::MAX_DIMENSION || h > MCImage::MAX_DIMENSION ||
        nDataSize < 2 * P || !EnsureSlots() || nFrame >= m_vImages.size())
        return false;
    int nPadding = 0;
    const bool bPadding = GetPaddingValue(nPadding);
    std::vector<FrameRange> frame(1);
    // The one frame of a whole-file read becomes its image when it was read into room for one.
    CDicomTag7FE0* lpPixel = GetPixelDataElement();
    if (m_nFrameCount == 1 && nFrame == 0 && lpPixel != nullptr && lpPixel->GetFrame(0) == pData &&
        CanAdoptShortFrames(1))
        frame[0].lpImage =
            AdoptShortFrame(0, m_nPixelRepresentation > 0, bPadding, nPadding, frame[0].nMax, frame[0].nMin);
    else
        frame[0].lpImage = CopyShortFrame(pData, w, h, m_nPixelRepresentation > 0, bPadding, nPadding, frame[0].nMax,
                                          frame[0].nMin, WordBitsOf(*this));
    if (frame[0].lpImage == nullptr)
        return false;
    SettleFrameWindows(nFrame, frame);
    return true;
}

bool CDicomFile::BuildFrameImageFromElement(uint32_t nFrame, int8_t nDepth, bool bMissingTableIsIndex)
{
    if (m_nBitsAllocated == 1)
    {
        // 1-bit frames: frames of whole bytes lie in their own blocks; frames that end inside a
        // byte run on in one block (as read) or in the element's single value.
        CDicomTag7FE0* lpPixel = GetPixelDataElement();
        const uint64_t P = static_cast<uint64_t>(m_nRows) * m_nColumns;
        if (lpPixel == nullptr || P == 0)
            return false;
        const unsigned char* pData = nullptr;
        uint64_t nData = 0, nFirst = 0;
        if (P % 8 == 0 || lpPixel->GetFrameCount() > 1)
            pData = GetPixelDataFrame(nFrame, nData);
        else
        {
            if (lpPixel->GetFrameCount() == 1)
            {
                pData = lpPixel->GetFrame(0);
                nData = pData != nullptr ? lpPixel->GetFrameSize(0) : 0;
            }
            else if (lpPixel->GetSQTagCount() == 0)
            {
                pData = lpPixel->GetData();
                nData = pData != nullptr ? lpPixel->GetDataSize() : 0;
            }
            nFirst = static_cast<uint64_t>(nFrame) * P;
        }
        if (pData == nullptr || nFirst + P > 8 * nData)
            return false;
        unsigned char* s = Allocate(P);
        if (s == nullptr)
            return false;
        // Least significant bit first; a set bit is white (black for MONOCHROME1, by the flag).
        for (uint64_t i = 0; i < P; i++)
        {
            const uint64_t b = nFirst + i;
            s[i] = ((pData[b >> 3] >> (b & 7)) & 1) != 0 ? 255 : 0;
        }
        const bool bOk = BuildFrameImage(nFrame, s, P, SamplesChar, 8, bMissingTableIsIndex);
        free(s);
        return bOk;
    }
    uint64_t nData = 0;
    const unsigned char* pData = GetPixelDataFrame(nFrame, nData);
    return pData != nullptr && BuildFrameImageFromBuffer(nFrame, pData, nData, nDepth, bMissingTableIsIndex);
}

void CDicomFile::BuildFrameImagesFromElement(int8_t nDepth)
{
    // Monochrome 16-bit frames are built on all cores, a batch of frames at a time: samples,
    // range and image of each frame in one task, then the window entries in frame order. The
    // result is the one the frame-by-frame loop below gives.
    const uint32_t nFrames = std::min<uint64_t>(IsPreview() ? 1u : m_nFrameCount, m_vImages.size());
    const uint32_t w = m_nColumns, h = m_nRows;
    const uint64_t P = static_cast<uint64_t>(w) * h;
    if (nDepth != 8 && nDepth != 24 && !IsPaletteColor() && nFrames > 1 && w != 0 && h != 0 &&
        w <= MCImage::MAX_DIMENSION && h <= MCImage::MAX_DIMENSION && EnsureSlots())
    {
        int nPadding = 0;
        const bool bPadding = GetPaddingValue(nPadding);
        const bool bSigned = m_nPixelRepresentation > 0;
        const WordBits bits = WordBitsOf(*this);
        // 16-bit words go straight into the images; other layouts are widened into a copy first.
        // Frames read into room for an image header become their images.
        const bool bInPlace = m_nBitsAllocated == 16 && m_nBitsStored != 8;
        const bool bAdopt = bInPlace && CanAdoptShortFrames(nFrames);
        const size_t nBatch = std::max<size_t>(8, 4 * Dispatch::WorkerCount());
        std::vector<FrameRange> batch;
        for (uint32_t nFirst = 0; nFirst < nFrames; nFirst += static_cast<uint32_t>(nBatch))
        {
            const uint32_t nCount = std::min<uint32_t>(static_cast<uint32_t>(nBatch), nFrames - nFirst);
            batch.assign(nCount, FrameRange());
            // Each frame in one pass on its core: its samples, their range, its image.
            Dispatch::Apply(
                nCount,
                [&](size_t i)
                {
                    FrameRange& f = batch[i];
                    if (bAdopt)
                    {
                        f.lpImage = AdoptShortFrame(nFirst + static_cast<uint32_t>(i), bSigned, bPadding, nPadding,
                                                    f.nMax, f.nMin);
                        return;
                    }
                    uint64_t nData = 0, nSize = 0;
                    const unsigned char* pData = GetPixelDataFrame(nFirst + static_cast<uint32_t>(i), nData);
                    if (pData == nullptr)
                        return;
                    if (bInPlace)
                    {
                        if (nData >= 2 * P)
                            f.lpImage = CopyShortFrame(pData, w, h, bSigned, bPadding, nPadding, f.nMax, f.nMin, bits);
                        return;
                    }
                    unsigned short* pOwned = GetShortImage(pData, nData, nSize);
                    if (pOwned == nullptr)
                        return;
                    ScanShortRange(pOwned, 2 * P, bSigned, bPadding, nPadding, f.nMax, f.nMin);
                    auto* lpImage =
                        new MCImage(reinterpret_cast<unsigned char*>(pOwned), w, h, 16, bSigned, f.nMin, f.nMax, 0, 0);
                    free(pOwned);
                    if (lpImage->GetImage() == nullptr)
                        delete lpImage;
                    else
                        f.lpImage = lpImage;
                });
            SettleFrameWindows(nFirst, batch);
        }
        return;
    }
    struct Task
    {
        int8_t nDepth;
        uint32_t nFrames;
    } task{nDepth, IsPreview() ? 1u : m_nFrameCount};
    RunFileTask(
        [](CDicomFile* lpFile, void* pContext)
        {
            auto* t = static_cast<Task*>(pContext);
            for (uint32_t k = 0; k < t->nFrames && k < lpFile->m_vImages.size(); k++)
                lpFile->BuildFrameImageFromElement(k, t->nDepth, true);
        },
        this, &task);
}

bool CDicomFile::CreateImagesFromCodec(const CodecFrameDecoder& decoder, int8_t nDepth)
{
    if (CreateImagesFromCodecDirect(decoder, nDepth))
        return true;
    if (!CodecDecodeFrames(*this, decoder))
        return false;
    BuildFrameImagesFromElement(nDepth);
    return true;
}

bool CDicomFile::CreateImagesFromCodecDirect(const CodecFrameDecoder& decoder, int8_t nDepth)
{
    // Only when the images become the file's pixels: every other layout, a preview, and a file
    // with a frame that does not decode cleanly take the path through the element's frame
    // list, which keeps the decoded frames there.
    const uint32_t w = m_nColumns, h = m_nRows;
    const uint64_t P = static_cast<uint64_t>(w) * h;
    const unsigned nBytes = DirectImageBytes(*this, decoder, nDepth);
    if (!m_bCreateImages || IsPreview() || nBytes == 0 || m_nFrameCount == 0 || !EnsureSlots())
        return false;
    int nPadding = 0;
    const bool bPadding = GetPaddingValue(nPadding);
    const bool bSigned = nBytes == 2 && m_nPixelRepresentation > 0;
    const WordBits bits = WordBitsOf(*this);
    std::vector<FrameRange> frames(m_nFrameCount);
    // Each frame in one pass on its core: its image made (zeroed, as decoders expect), the
    // frame decoded into the image's samples, and 16-bit samples' range scanned while they are
    // in cache (byte samples always report 0 to 255).
    const std::vector<CodecResult> results = CodecDecodeFramesInto(
        *this, decoder,
        [&](uint32_t k) -> uint8_t*
        {
            if (k >= frames.size())
                return nullptr;
            auto* lpImage = new MCImage(nullptr, w, h, static_cast<unsigned char>(nBytes == 2 ? 16 : 8 * nBytes),
                                        bSigned, 0, nBytes == 2 ? 1 : 255, 0, 0);
            if (lpImage->GetImage() == nullptr)
            {
                delete lpImage;
                return nullptr;
            }
            frames[k].lpImage = lpImage;
            PrefaultWrite(lpImage->GetImageBits(), nBytes * P);
            return lpImage->GetImageBits();
        },
        [&](uint32_t k, CodecResult result)
        {
            FrameRange& f = frames[k];
            if (result != CodecResult::Decoded || f.lpImage == nullptr)
                return;
            if (nBytes == 2)
            {
                NormaliseWords(reinterpret_cast<unsigned short*>(f.lpImage->GetImageBits()), P, bits);
                ScanShortRange(reinterpret_cast<const unsigned short*>(f.lpImage->GetImageBits()), 2 * P, bSigned,
                               bPadding, nPadding, f.nMax, f.nMin);
            }
            else
            {
                f.nMin = 0;
                f.nMax = 255;
            }
        });
    bool bAll = results.size() == frames.size();
    for (size_t k = 0; bAll && k < results.size(); k++)
        bAll = results[k] == CodecResult::Decoded && frames[k].lpImage != nullptr;
    if (!bAll)
    {
        for (FrameRange& f : frames)
            delete f.lpImage;
        return false;
    }
    SettleFrameWindows(0, frames);
    for (uint32_t k = 0; k < m_nFrameCount; k++)
        SetFrameState(k, FrameDecoded);
    return true;
}

void CDicomFile::SettleFrameWindows(uint32_t nFirst, std::vector<FrameRange>& frames)
{
    // The window entries in frame order (frames may share one entry, and the last frame's
    // range stays the file's), then each image takes its range and window.
    const bool bMono1 = IsMonochrome1();
    for (uint32_t i = 0; i < frames.size(); i++)
    {
        FrameRange& f = frames[i];
        if (f.lpImage == nullptr)
            continue;
        const uint32_t k = nFirst + i;
        m_nMinValue = f.nMin;
        m_nMaxValue = f.nMax;
        CreateWindowValues(k, f.nMax, f.nMin);
        int nCenter = 0, nWidth = 0;
        if (!m_vDataWindow.empty())
        {
            const tagWINDOW_DATA& e = m_vDataWindow[std::min<size_t>(k, m_vDataWindow.size() - 1)];
            nCenter = e.nWindowCenter;
            nWidth = e.nWindowWidth;
        }
        f.lpImage->SetMinValue(f.nMin);
        f.lpImage->SetMaxValue(f.nMax);
        // A range of 0 to 0 is worked out by the image itself, as its constructor does.
        if (f.nMin == 0 && f.nMax == 0)
            f.lpImage->CalculateMinMaxValues();
        f.lpImage->SetWindow(nCenter, static_cast<unsigned int>(nWidth));
        f.lpImage->SetMono1(bMono1);
        if (m_vImages[k] != nullptr && m_vImages[k] != f.lpImage && m_bFreeImages)
            delete m_vImages[k];
        m_vImages[k] = f.lpImage;
    }
}

void CDicomFile::CreateImageFromCodec(uint32_t nFrame, const CodecFrameDecoder& decoder, int8_t nDepth)
{
    // 8-bit frames whose decoded bytes are their samples are decoded straight into the image;
    // 16-bit frames on request keep the path through GetShortImage.
    const unsigned nBytes = DirectImageBytes(*this, decoder, nDepth);
    if ((nBytes == 1 || nBytes == 3) && nFrame < m_vImages.size())
    {
        auto* lpImage =
            new MCImage(nullptr, m_nColumns, m_nRows, static_cast<unsigned char>(8 * nBytes), false, 0, 255, 0, 0);
        if (lpImage->GetImage() != nullptr)
        {
            const CodecResult result = CodecDecodeFrameInto(*this, decoder, nFrame, lpImage->GetImageBits());
            SetFrameState(nFrame, result == CodecResult::Decoded   ? FrameDecoded
                                  : result == CodecResult::Damaged ? FrameDamaged
                                                                   : FrameFailed);
            if (result == CodecResult::Failed)
            {
                delete lpImage;
                return;
            }
            // A damaged frame keeps what the library completed, as the raw frame path does.
            std::vector<FrameRange> frame(1);
            frame[0].lpImage = lpImage;
            frame[0].nMin = 0;
            frame[0].nMax = 255;
            SettleFrameWindows(nFrame, frame);
            return;
        }
        delete lpImage;
    }
    unsigned char* pRaw = nullptr;
    CodecResult result = CodecDecodeFrame(*this, decoder, nFrame, pRaw);
    SetFrameState(nFrame, result == CodecResult::Decoded   ? FrameDecoded
                          : result == CodecResult::Damaged ? FrameDamaged
                                                           : FrameFailed);
    if (pRaw == nullptr)
        return;
    BuildFrameImageFromBuffer(nFrame, pRaw, decoder.nRawSize, nDepth, false);
    free(pRaw);
}

bool CDicomFile::DecompressFrameWith(const CodecFrameDecoder& decoder, uint32_t nFrame, unsigned char*& pBuffer,
                                     uint32_t& nSize)
{
    nSize = static_cast<uint32_t>(decoder.nRawSize);
    return CodecDecodeFrame(*this, decoder, nFrame, pBuffer) != CodecResult::Failed;
}

CDicomFile::FrameState CDicomFile::GetFrameState(uint32_t nFrame) const
{
    return nFrame < m_vFrameStates.size() ? static_cast<FrameState>(m_vFrameStates[nFrame]) : FrameNotDecoded;
}

void CDicomFile::SetFrameState(uint32_t nFrame, FrameState state)
{
    if (nFrame >= m_nFrameCount && nFrame >= m_vFrameStates.size())
        return;
    if (nFrame >= m_vFrameStates.size())
        m_vFrameStates.resize(std::max<size_t>(m_nFrameCount, nFrame + 1), FrameNotDecoded);
    m_vFrameStates[nFrame] = state;
}

bool CDicomFile::HasBadFrames() const
{
    return std::any_of(m_vFrameStates.begin(), m_vFrameStates.end(),
                       [](uint8_t s) { return s == FrameDamaged || s == FrameFailed; });
}

// --- uncompressed ------------------------------------------------------------------------------

void CDicomFile::CreateImageUncompressed(uint32_t nFrame, uint32_t, uint32_t, int8_t nDepth)
{
    BuildFrameImageFromElement(nFrame, nDepth, false);
}

namespace
{

struct UncompressedTask
{
    uint32_t nWidth, nHeight;
    int8_t nDepth;
    uint32_t nFrames;
};

} // namespace

bool CDicomFile::CreateImagesUncompressed(uint32_t nWidth, uint32_t nHeight, int8_t nDepth)
{
    if (nDepth != 8 && nDepth != 24 && nDepth != 32)
    {
        BuildFrameImagesFromElement(nDepth);
        return true;
    }
    UncompressedTask task{nWidth, nHeight, nDepth, IsPreview() ? 1u : m_nFrameCount};
    RunFileTask(
        [](CDicomFile* lpFile, void* pContext)
        {
            auto* t = static_cast<UncompressedTask*>(pContext);
            for (uint32_t k = 0; k < t->nFrames && k < lpFile->m_vImages.size(); k++)
                lpFile->CreateImageUncompressed(k, t->nWidth, t->nHeight, t->nDepth);
        },
        this, &task);
    return true;
}

// --- dispatch ------------------------------------------------------------------------------------

void CDicomFile::CorrectAspectRatio(MCImage* lpImage)
{
    if (lpImage == nullptr || lpImage->GetImage() == nullptr)
        return;
    double ratios[2];
    GetSquaringRatios(ratios);
    int nMethod = IsPaletteColor() ? 0 : 1;
    for (double r : ratios)
    {
        if (r == 0.0 || r == 1.0)
            continue;
        unsigned int w = lpImage->GetWidth(), h = lpImage->GetHeight();
        StretchBy(r, w, h);
        lpImage->Resize(w, h, nMethod);
    }
}

void CDicomFile::GetSquaringRatios(double (&ratios)[2])
{
    ratios[0] = IsMPEG() ? 0.0 : m_dAspectRatio;
    ratios[1] = m_dNRPixelRatio;
}

void CDicomFile::StretchBy(double dRatio, unsigned int& nWidth, unsigned int& nHeight)
{
    if (dRatio == 0.0 || dRatio == 1.0)
        return;
    if (dRatio > 1.0)
        nHeight = static_cast<unsigned int>(nHeight * dRatio + 0.5);
    else
        nWidth = static_cast<unsigned int>(nWidth / dRatio + 0.5);
}

bool CDicomFile::CreateImages()
{
    if (IsPreview())
        m_nFrameCount = 1;
    if (m_nBitsStored > m_nBitsAllocated)
        return false;
    int8_t nDepth = GetImageDepth();
    if (!m_vImages.empty())
    {
        for (size_t i = 0; i < m_vImages.size() && i < m_nFrameCount; i++)
            delete m_vImages[i];
        m_vImages.clear();
    }
    m_vFrameStates.clear();
    // Encapsulated pixel data under a syntax we do not know cannot be decoded.
    CDicomTag* lpEncapsulated =
        CDicomHeader::GetTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
    if (m_nFrameCount != 0 && IsCompression("UNKNOWN") && lpEncapsulated != nullptr &&
        lpEncapsulated->GetSQTagCount() != 0)
        return Fail("the pixel data are encoded in transfer syntax " + std::string(GetTransferSyntax()) +
                    ", which cannot be decoded");
    // Taken before the images may adopt the frames' blocks.
    BeyondFrames beyond = HeldBeyondFrames();
    if (m_nFrameCount != 0)
    {
        if (!EnsureSlots())
            return false;
        if (m_bCreateSingleImage)
            return CreateImage(0);
        uint32_t w = m_nColumns, h = m_nRows;
        if (IsCompression("NONE") || IsCompression("UNKNOWN"))
            CreateImagesUncompressed(w, h, nDepth);
        else if (IsCompression("JPEG"))
            CreateImagesJPEG(w, h, nDepth);
        else if (IsCompression("JPEG Lossless"))
            CreateImagesJPEGLossless(w, h, nDepth);
        else if (IsCompression("JPEG-LS Lossless"))
            CreateImagesJPEG_LS_Lossless(w, h, nDepth);
        else if (IsCompression("JPEG-LS Lossy"))
            CreateImagesJPEG_LS_Lossy(w, h, nDepth);
        else if (IsCompression("JPEG2000 Lossless"))
            CreateImagesJPEG2000Lossless(w, h, nDepth);
        else if (IsCompression("JPEG2000 Lossy"))
            CreateImagesJPEG2000Lossy(w, h, nDepth);
        else if (IsCompression("RLE"))
            CreateImagesRLE(w, h, nDepth);
        for (MCImage* lpImage : m_vImages)
            CorrectAspectRatio(lpImage);
        if (!IsPreview())
            for (uint32_t k = 0; k < m_nFrameCount && k < m_vImages.size(); k++)
                if (GetFrameState(k) == FrameDecoded)
                    NoteCodedImage(k, m_vImages[k]);
    }
    if (m_bCreateImages && m_nFrameCount != 0)
    {
        bool bAll = true;
        for (uint32_t k = 0; k < m_nFrameCount; k++)
        {
            MCImage* lpImage = GetImage(k);
            SettleFrameState(*this, k);
            if (lpImage == nullptr || lpImage->GetImage() == nullptr || GetFrameState(k) != FrameDecoded)
            {
                // A damaged or failed frame keeps the Pixel Data, so nothing saves the damage.
                m_bCreateImages = false;
                bAll = false;
                break;
            }
            if (IsPreview())
                break;
        }
        // The images are now the only copy of the pixels; encapsulated data is kept aside
        // so that unchanged images can be written as they were read.
        if (bAll && !IsPreview() && !IsMPEG())
        {
            CDicomTag7FE0* lpPixel = GetPixelDataElement();
            m_lpReadPixelData.reset();
            m_readBeyondFrames = std::move(beyond);
            auto it = std::find(begin(), end(), static_cast<CDicomTag*>(lpPixel));
            if (lpPixel != nullptr && lpPixel->GetSQTagCount() != 0 && !IsUncompressed() && it != end())
            {
                erase(it);
                lpPixel->ClearFrames();
                m_lpReadPixelData.reset(lpPixel);
                m_nReadImagesDigest = ImagesDigest();
            }
            CDicomHeader::RemoveTag(static_cast<unsigned short>(0x7FE0), static_cast<unsigned short>(0x0010));
        }
    }
    return true;
}

bool CDicomFile::CreateImage(uint32_t nFrame)
{
    int8_t nDepth = GetImageDepth();
    if (m_vImages.empty() || nFrame >= m_nFrameCount || nFrame >= m_vImages.size())
        return false;
    uint32_t w = m_nColumns, h = m_nRows;
    if (IsCompression("NONE") || IsCompression("UNKNOWN"))
        CreateImageUncompressed(nFrame, w, h, nDepth);
    else if (IsCompression("JPEG"))
        CreateImageJPEG(nFrame, w, h, nDepth);
    else if (IsCompression("JPEG Lossless"))
        CreateImageJPEGLossless(nFrame, w, h, nDepth);
    else if (IsCompression("JPEG-LS Lossless"))
        CreateImageJPEG_LS_Lossless(nFrame, w, h, nDepth);
    else if (IsCompression("JPEG-LS Lossy"))
        CreateImageJPEG_LS_Lossy(nFrame, w, h, nDepth);
    else if (IsCompression("JPEG2000 Lossless"))
        CreateImageJPEG2000Lossless(nFrame, w, h, nDepth);
    else if (IsCompression("JPEG2000 Lossy"))
        CreateImageJPEG2000Lossy(nFrame, w, h, nDepth);
    else if (IsCompression("RLE"))
        CreateImageRLE(nFrame, w, h, nDepth);
    if (nFrame >= m_vImages.size())
        return false;
    SettleFrameState(*this, nFrame);
    if (!IsMPEG())
        CorrectAspectRatio(m_vImages[nFrame]);
    // The encoded bytes stand for this image until it changes: copies may keep them.
    if (GetFrameState(nFrame) == FrameDecoded && !IsPreview())
        NoteCodedImage(nFrame, m_vImages[nFrame]);
    return m_vImages[nFrame] != nullptr;
}
