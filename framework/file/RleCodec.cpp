/*
 * Converts raw frames to and from DICOM RLE fragments: a header of segment offsets, then run-coded
 * planes of bytes. RleDecodeFragment reads the header, picks a path by sample width and count, and
 * has RleDecodeSegment place each segment's bytes by first position and step. For encoding,
 * RleFramePlanes or RleSamplePlanes describe the planes as views into the caller's pixels, and
 * RleEncodeFragment gathers them row by row for RleEncodeRow. The views own nothing, so the pixels
 * must outlive them. The path for single 16-bit samples works in a scratch buffer kept per thread.
 */
#include "file/RleCodec.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <vector>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace
{

// Put together byte by byte, so neither the host's byte order nor the alignment of p matters: 40
// 00 00 00 reads as 64.
uint32_t ReadLE32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
           (static_cast<uint32_t>(p[3]) << 24);
}

void WriteLE32(uint8_t* p, uint32_t v)
{
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

// A segment's start must lie after the header and inside the fragment.
bool ValidOffset(uint64_t nOffset, uint64_t nLength)
{
    // An offset equal to nLength passes: that segment is empty and decodes to nothing.
    return nOffset >= kRleHeaderSize && nOffset <= nLength;
}

} // namespace

bool RleReadHeader(const uint8_t* pFragment, uint64_t nLength, RleHeader& header)
{
    if (pFragment == nullptr || nLength < kRleHeaderSize)
        return false;
    header.nSegments = ReadLE32(pFragment);
    // All 15 slots are read whatever the count says; 4 + 4 * 15 = 64 bytes, just what the length
    // check above guarantees.
    for (uint32_t i = 0; i < kRleMaxSegments; i++)
        header.nOffsets[i] = ReadLE32(pFragment + 4 + 4 * i);
    return header.nSegments >= 1 && header.nSegments <= kRleMaxSegments;
}

namespace
{

// The two byte planes of a 16-bit frame, kept by each thread between frames; a frame larger
// than kKeptPlanes gives its planes back afterwards.
constexpr uint64_t kKeptPlanes = 8u << 20;
thread_local std::vector<uint8_t> t_planes;

// The buffer only grows here and may still hold bytes of an earlier frame, so the caller has to
// overwrite or clear what it reads. The pointer lasts until the next call on this thread or until
// ReleasePlanes.
uint8_t* Planes(uint64_t nPixels)
{
    try
    {
        if (t_planes.size() < 2 * nPixels)
            t_planes.resize(2 * nPixels);
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
    return t_planes.data();
}

void ReleasePlanes()
{
    // Swapping with an empty temporary gives the memory back; clear() would keep the capacity.
    if (t_planes.capacity() > kKeptPlanes)
        std::vector<uint8_t>().swap(t_planes);
}

// Word i of pOut is pLow[i] + 256 x pHigh[i], little-endian.
void WeaveWords(const uint8_t* pLow, const uint8_t* pHigh, uint64_t nWords, uint8_t* pOut)
{
    uint64_t i = 0;
#ifdef __SSE2__
    // Sixteen words a turn: unpacklo pairs the first eight bytes of both planes, unpackhi the last
    // eight, low byte first. For 40 words this runs twice and leaves 8 to the plain loop.
    for (; i + 16 <= nWords; i += 16)
    {
        const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pLow + i));
        const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pHigh + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 2 * i), _mm_unpacklo_epi8(lo, hi));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(pOut + 2 * i + 16), _mm_unpackhi_epi8(lo, hi));
    }
#endif
    for (; i < nWords; i++)
    {
        pOut[2 * i] = pLow[i];
        pOut[2 * i + 1] = pHigh[i];
    }
}

} // namespace

uint64_t RleDecodeSegment(const uint8_t* pFragment, uint64_t nLength, uint64_t nStart, uint64_t nEnd, uint64_t nTarget,
                          uint8_t* pDest, uint64_t nFirst, uint64_t nStep, uint64_t nLimit)
{
    // With both ends clamped, a start beyond the end becomes an empty range and the function
    // returns 0.
    nEnd = std::min(nEnd, nLength);
    uint64_t pos = std::min(nStart, nEnd);
    uint64_t produced = 0;
    auto place = [&](uint8_t value)
    {
        // The position is checked for every byte, and the count moves on even when the byte is
        // dropped, so later bytes keep their places.
        uint64_t at = nFirst + produced * nStep;
        if (at < nLimit)
            pDest[at] = value;
        produced++;
    };
    // Runs that fall wholly inside the destination of a plane of bytes are copied or filled at
    // once; the byte-by-byte placing stays for the others.
    auto whole = [&](uint64_t nRun)
    { return nStep == 1 && produced + nRun <= nTarget && nFirst + produced + nRun <= nLimit; };
    // The target is tested between runs only. With nTarget 5, a first run of 8 goes through
    // place() as a whole and 8 is returned, so callers must not take the result as at most
    // nTarget.
    while (pos < nEnd && produced < nTarget)
    {
        // The control byte is signed: 0 to 127 announces n + 1 literal bytes, -1 to -127 repeats
        // the next byte 1 - n times. 0xFE is -2, so three copies.
        int n = static_cast<int8_t>(pFragment[pos]);
        if (n >= 0)
        {
            // A literal run that does not fit in the segment ends it.
            if (pos + 1 + static_cast<uint64_t>(n) >= nEnd)
                break;
            const uint64_t nRun = static_cast<uint64_t>(n) + 1;
            if (whole(nRun))
            {
                std::memcpy(pDest + nFirst + produced, pFragment + pos + 1, nRun);
                produced += nRun;
            }
            else
                for (int i = 0; i <= n; i++)
                    place(pFragment[pos + 1 + static_cast<uint64_t>(i)]);
            pos += static_cast<uint64_t>(n) + 2;
        }
        else if (n == -128)
        {
            // -128 codes nothing and has no data byte; only the control byte is skipped.
            pos += 1;
        }
        else
        {
            // A repeat code in the last position has no value byte left to read.
            if (pos + 1 >= nEnd)
                break;
            uint8_t value = pFragment[pos + 1];
            const uint64_t nRun = static_cast<uint64_t>(1 - n);
            if (whole(nRun))
            {
                std::memset(pDest + nFirst + produced, value, nRun);
                produced += nRun;
            }
            else
                for (int i = 0; i < 1 - n; i++)
                    place(value);
            pos += 2;
        }
    }
    return produced;
}

namespace
{

// Samples of 2 or 4 bytes, one sample or several: one segment per byte of each sample, most
// significant byte first, the samples in order; each segment runs to the next one's start. The
// raw frame holds little-endian samples, side by side or plane after plane as the planar
// configuration says.
bool DecodeWideSamples(const uint8_t* pFragment, uint64_t nLength, const RleHeader& header,
                       const RleFrameLayout& layout, uint8_t* pRaw)
{
    const uint64_t B = layout.nBits / 8;
    const uint64_t S = std::max<uint32_t>(1, layout.nSamples);
    const uint64_t P = layout.nPixels;
    // The segment count must match exactly: three samples of 32 bits need 12 segments, while four
    // would need 16 and are refused.
    if (layout.nBits % 8 != 0 || B * S > kRleMaxSegments || header.nSegments != B * S)
        return false;
    for (uint32_t i = 0; i < header.nSegments; i++)
        if (!ValidOffset(header.nOffsets[i], nLength))
            return false;
    for (uint64_t s = 0; s < S; s++)
        for (uint64_t b = 0; b < B; b++)
        {
            const uint64_t i = s * B + b;
            const uint64_t nStart = header.nOffsets[i];
            const uint64_t nNext = i + 1 < header.nSegments ? header.nOffsets[i + 1] : nLength;
            // When the next offset does not lie beyond this one, the segment may run to the end of
            // the fragment, and the target of P bytes ends the decoding.
            const uint64_t nEnd = nNext > nStart ? nNext : nLength;
            const uint64_t nByte = B - 1 - b; // little-endian position of this byte in its sample
            // With 16 bits, P = 100 and separate planes, the high byte of sample 1 (s = 1, b = 0,
            // nByte = 1) starts at 1 * 100 * 2 + 1 = 201 and moves on by 2.
            const uint64_t nFirst = layout.nPlanar == 0 ? s * B + nByte : s * P * B + nByte;
            const uint64_t nStep = layout.nPlanar == 0 ? S * B : B;
            RleDecodeSegment(pFragment, nLength, nStart, nEnd, P, pRaw, nFirst, nStep, layout.nRawSize);
        }
    return true;
}

} // namespace

bool RleDecodeFragment(const uint8_t* pFragment, uint64_t nLength, const RleFrameLayout& layout, uint8_t* pRaw)
{
    RleHeader header;
    if (pRaw == nullptr || !RleReadHeader(pFragment, nLength, header))
        return false;
    const uint64_t P = layout.nPixels;
    const uint64_t R = layout.nRawSize;
    // A single 16-bit sample has its own faster path below; other depths above 8 go to the general
    // routine.
    if (layout.nBits > 8 && !(layout.nBits == 16 && layout.nSamples <= 1))
        return DecodeWideSamples(pFragment, nLength, header, layout, pRaw);
    if (layout.nBits == 16)
    {
        // The second offset may not precede the first, because their unsigned difference sets the
        // split and would wrap. As the first is at least 64, the split cannot pass the end of the
        // fragment.
        if (header.nSegments != 2 || !ValidOffset(header.nOffsets[0], nLength) ||
            !ValidOffset(header.nOffsets[1], nLength) || header.nOffsets[1] < header.nOffsets[0])
            return false;
        // Segment 1 follows the header directly, segment 2 starts offset 2 - offset 1 later.
        uint64_t split = kRleHeaderSize + (header.nOffsets[1] - header.nOffsets[0]);
        // Each segment into its own plane of bytes (whole runs copied or filled at once), then
        // the planes woven into little-endian words, high bytes at odd offsets; short segments
        // leave zeros. Only whole words are written, every one of them.
        const uint64_t nWords = std::min(P, R / 2);
        // One allocation serves both planes: the high bytes take the first P bytes, the low bytes
        // the next P.
        uint8_t* pHigh = Planes(P);
        if (pHigh == nullptr)
            return false;
        uint8_t* pLow = pHigh + P;
        const uint64_t nHigh = RleDecodeSegment(pFragment, nLength, kRleHeaderSize, split, P, pHigh, 0, 1, P);
        const uint64_t nLow = RleDecodeSegment(pFragment, nLength, split, nLength, P, pLow, 0, 1, P);
        // The scratch planes may hold an earlier frame, so what a short segment did not reach is
        // cleared. The minimum is needed because the count can exceed P.
        std::memset(pHigh + std::min(nHigh, P), 0, P - std::min(nHigh, P));
        std::memset(pLow + std::min(nLow, P), 0, P - std::min(nLow, P));
        WeaveWords(pLow, pHigh, nWords, pRaw);
        ReleasePlanes();
        return true;
    }
    const uint32_t samples = std::max<uint32_t>(1, layout.nSamples);
    // Three samples with a zero second or third offset are taken as one segment that holds the
    // whole raw frame, so it is decoded up to R bytes instead of P.
    const bool bSingle = samples == 1 || (samples == 3 && (header.nOffsets[1] == 0 || header.nOffsets[2] == 0));
    if (bSingle)
    {
        if (!ValidOffset(header.nOffsets[0], nLength))
            return false;
        RleDecodeSegment(pFragment, nLength, header.nOffsets[0], nLength, R, pRaw, 0, 1, R);
        return true;
    }
    const uint32_t S = std::min(samples, kRleMaxSegments);
    for (uint32_t s = 0; s < S; s++)
        if (!ValidOffset(header.nOffsets[s], nLength))
            return false;
    uint64_t before = 0;
    for (uint32_t s = 0; s < S; s++)
    {
        // Side by side, segment s fills every S-th byte: with three samples, segment 1 lands at 1,
        // 4, 7 and so on.
        if (layout.nPlanar == 0)
            RleDecodeSegment(pFragment, nLength, header.nOffsets[s], nLength, P, pRaw, s, S, R);
        else
            before += RleDecodeSegment(pFragment, nLength, header.nOffsets[s], nLength, P, pRaw, before, 1, R);
    }
    return true;
}

// Codes a row as repeats and literal runs, each begun by comparing a byte with its neighbour. The
// row 05 05 05 07 08 becomes FE 05 (three times 05) and 01 07 08 (two literals).
void RleEncodeRow(const uint8_t* pRow, size_t nWidth, std::vector<uint8_t>& out)
{
    size_t v = 0;
    // The width test comes first because nWidth - 1 would wrap for an empty row.
    while (nWidth > 0 && v < nWidth - 1)
    {
        if (pRow[v] == pRow[v + 1])
        {
            size_t L = 1;
            // Stopping at 128 keeps the code at -127 or above, clear of -128, which codes nothing.
            while (L < 128 && v + L < nWidth && pRow[v + L] == pRow[v])
                L++;
            out.push_back(static_cast<uint8_t>(1 - static_cast<int>(L)));
            out.push_back(pRow[v]);
            v += L;
        }
        else
        {
            size_t L = 1;
            // The literal run stops in front of two equal bytes so that they can start a repeat: 1
            // 2 3 3 gives the literals 1 2, then 3 twice.
            while (L < 126 && v + L < nWidth && !(v + L + 1 < nWidth && pRow[v + L] == pRow[v + L + 1]))
                L++;
            // A full run that would leave a single byte of the row takes it as well.
            if (L == 126 && v + L == nWidth - 1)
                L++;
            out.push_back(static_cast<uint8_t>(L - 1));
            out.insert(out.end(), pRow + v, pRow + v + L);
            v += L;
        }
    }
    // A last byte left alone has no neighbour to compare with and goes out as a literal run of
    // one, code 0.
    if (nWidth > 0 && v == nWidth - 1)
    {
        out.push_back(0);
        out.push_back(pRow[v]);
    }
}

std::vector<uint8_t> RleEncodeFragment(const std::vector<RlePlane>& planes)
{
    std::vector<uint8_t> fragment;
    if (planes.empty() || planes.size() > kRleMaxSegments)
        return fragment;
    // The header is zeroed as a whole, so the offsets of unused segments stay 0.
    fragment.assign(kRleHeaderSize, 0);
    WriteLE32(fragment.data(), static_cast<uint32_t>(planes.size()));
    std::vector<uint8_t> row;
    for (size_t s = 0; s < planes.size(); s++)
    {
        const RlePlane& plane = planes[s];
        // The current size is where this segment starts, so the offset is noted before its first
        // run is appended; the first is 64. data() is asked for again each time because appending
        // may move the buffer.
        WriteLE32(fragment.data() + 4 + 4 * s, static_cast<uint32_t>(fragment.size()));
        row.resize(plane.nWidth);
        // Each row is coded by itself, so no run crosses from one row into the next.
        for (size_t y = 0; y < plane.nRows; y++)
        {
            const uint8_t* p = plane.pData + y * plane.nRowStride;
            for (size_t x = 0; x < plane.nWidth; x++)
                row[x] = p[x * plane.nStep];
            RleEncodeRow(row.data(), row.size(), fragment);
        }
    }
    if (fragment.size() % 2 != 0)
        fragment.push_back(0);
    return fragment;
}

std::vector<RlePlane> RleFramePlanes(const uint8_t* pPixels, size_t nWidth, size_t nHeight, size_t nBitsPerPixel,
                                     size_t nLineWidth, bool bThreePlanes)
{
    std::vector<RlePlane> planes;
    if (pPixels == nullptr)
        return planes;
    if (nBitsPerPixel == 16)
    {
        // Little-endian words: the high byte is the second of each pair.
        planes.push_back({pPixels + 1, nWidth, nHeight, 2 * nWidth, 2});
        planes.push_back({pPixels, nWidth, nHeight, 2 * nWidth, 2});
    }
    else if (bThreePlanes)
    {
        for (size_t s = 0; s < 3; s++)
            planes.push_back({pPixels + s * nWidth * nHeight, nWidth, nHeight, nWidth, 1});
    }
    else
    {
        // The line is taken as plain bytes, so samples lying side by side stay mixed in the one
        // segment.
        planes.push_back({pPixels, nLineWidth, nHeight, nLineWidth, 1});
    }
    return planes;
}

// The plane order and positions mirror DecodeWideSamples, so plane k here is segment k there; a
// change to one needs the same change in the other.
std::vector<RlePlane> RleSamplePlanes(const uint8_t* pRaw, const RleFrameLayout& layout, size_t nColumns, size_t nRows)
{
    std::vector<RlePlane> planes;
    const size_t B = layout.nBits / 8;
    const size_t S = std::max<uint32_t>(1, layout.nSamples);
    if (pRaw == nullptr || layout.nBits % 8 != 0 || B == 0 || B * S > kRleMaxSegments)
        return planes;
    const size_t P = nColumns * nRows;
    for (size_t s = 0; s < S; s++)
        for (size_t b = 0; b < B; b++)
        {
            // Three 16-bit samples side by side in 4 columns: the high byte of sample 1 starts at
            // byte 3, steps by 6, and its rows lie 24 bytes apart.
            const size_t nByte = B - 1 - b;
            if (layout.nPlanar == 0)
                planes.push_back({pRaw + s * B + nByte, nColumns, nRows, nColumns * S * B, S * B});
            else
                planes.push_back({pRaw + s * P * B + nByte, nColumns, nRows, nColumns * B, B});
        }
    return planes;
}
