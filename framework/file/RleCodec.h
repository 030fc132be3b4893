#pragma once

// Buffer-level DICOM RLE: run coding of byte rows, segments and fragments with their
// 64-byte header. Every position read from a fragment is checked against its length and
// every output position against its destination, so damaged fragments stay harmless.

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr size_t kRleHeaderSize = 64;
constexpr uint32_t kRleMaxSegments = 15;

struct RleHeader
{
    uint32_t nSegments = 0;
    uint32_t nOffsets[kRleMaxSegments] = {};
};

// False when the fragment is too short for a header or the segment count is out of 1..15.
bool RleReadHeader(const uint8_t* pFragment, uint64_t nLength, RleHeader& header);

// Decodes the runs of pFragment[nStart, nEnd) (both clamped to the fragment) until nTarget
// bytes are produced. Output byte k goes to pDest[nFirst + k * nStep] unless that position
// is at or beyond nLimit (dropped but still counted). Returns the bytes produced.
uint64_t RleDecodeSegment(const uint8_t* pFragment, uint64_t nLength, uint64_t nStart, uint64_t nEnd, uint64_t nTarget,
                          uint8_t* pDest, uint64_t nFirst, uint64_t nStep, uint64_t nLimit);

// How a raw frame is laid out: bits per sample (16 with 8 stored counts as 8), samples per
// pixel (0 as 1) and planar configuration.
struct RleFrameLayout
{
    uint32_t nBits = 8;
    uint32_t nSamples = 1;
    uint32_t nPlanar = 0;
    uint64_t nPixels = 0;  // rows x columns
    uint64_t nRawSize = 0; // bytes of the raw frame
};

// Decodes one fragment into pRaw (nRawSize bytes, zero-filled by the caller where runs may
// leave gaps). Samples of 16 or 32 bits need one segment per byte of each sample (most
// significant byte first, sample after sample) and give little-endian samples, side by side
// for planar configuration 0, plane after plane otherwise. False for a fragment without a
// valid header, a wide-sample fragment with another segment count, a segment offset outside
// the fragment or a failed allocation.
bool RleDecodeFragment(const uint8_t* pFragment, uint64_t nLength, const RleFrameLayout& layout, uint8_t* pRaw);

// Appends the runs of one row of nWidth bytes to out (nothing for an empty row).
void RleEncodeRow(const uint8_t* pRow, size_t nWidth, std::vector<uint8_t>& out);

// One byte plane of a frame: nRows rows of nWidth samples; sample x of row y is
// pData[y * nRowStride + x * nStep].
struct RlePlane
{
    const uint8_t* pData = nullptr;
    size_t nWidth = 0;
    size_t nRows = 0;
    size_t nRowStride = 0;
    size_t nStep = 1;
};

// A fragment of up to 15 planes (one segment each), padded to even length; empty when
// there are no planes or more than 15.
std::vector<uint8_t> RleEncodeFragment(const std::vector<RlePlane>& planes);

// The planes of a frame as the encoders cut it: 16-bit pixels (little-endian words) give
// the high then the low byte plane; nPlanes 3 gives three consecutive planes of
// width x height bytes; otherwise one plane of nLineWidth x height bytes.
std::vector<RlePlane> RleFramePlanes(const uint8_t* pPixels, size_t nWidth, size_t nHeight, size_t nBitsPerPixel,
                                     size_t nLineWidth, bool bThreePlanes);

// The planes of a raw frame laid out as RleDecodeFragment gives it (little-endian samples of
// layout.nBits, side by side or plane after plane): one plane per byte of each sample, most
// significant byte first, sample after sample. Empty when the layout needs more than 15.
std::vector<RlePlane> RleSamplePlanes(const uint8_t* pRaw, const RleFrameLayout& layout, size_t nColumns, size_t nRows);
