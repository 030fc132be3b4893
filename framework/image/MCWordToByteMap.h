#pragma once

// A mapping of 16-bit words to bytes (a window), given by its table of 65,536 entries indexed
// by the raw word. It is applied through a line where one is found to give every entry of the
// table exactly, so that the loop runs in vector registers: a single-precision line on 16-bit
// lanes first (the fastest), else a fixed-point line with 64-bit products; otherwise through
// the table. Large frames are split over the cores.

#include <cstddef>
#include <cstdint>
#include <vector>

class MCWordToByteMap
{
public:
    // The table to fill, indexed by the raw word (a signed sample by its two's complement).
    std::vector<unsigned char>& Table() { return m_vTable; }
    const std::vector<unsigned char>& Table() const { return m_vTable; }
    // Sets the entries of the sample values nFrom..nTo (inclusive; signed values when bSigned)
    // to one byte, sizing the table first: the flat ends of a window, without a loop per value.
    void FillTable(bool bSigned, int64_t nFrom, int64_t nTo, unsigned char byte);
    // After the table is filled: the line ideal(v) = a * v + b (v the sample value, read as
    // signed when bSigned) is tried against it. A caller that knows the table to hold its first
    // entry's byte for every value up to nFlatBelow, and its last entry's byte from nFlatAbove
    // on (sample values), says so: the search then keeps to the values between.
    void Fit(bool bSigned, double a, double b, int32_t nFlatBelow = INT32_MIN, int32_t nFlatAbove = INT32_MAX);
    // Maps count little-endian words at pWords (any alignment) into pOut.
    void Apply(const unsigned char* pWords, unsigned char* pOut, size_t count) const;
    bool UsesLine() const { return m_bLine; }
    // True when the line found is the single-precision one.
    bool UsesFloatLine() const { return m_bLine && m_bFloat; }
    // The smallest and largest of count signed little-endian words at pWords (any alignment),
    // in vector registers, split over the cores for large frames; false when count is 0.
    static bool SignedRange(const unsigned char* pWords, size_t count, int& nMin, int& nMax);
    // Apply and SignedRange in one pass over the words, block by block while each block is in
    // the cache (for a map chosen before the range is known).
    bool ApplyFindingRange(const unsigned char* pWords, unsigned char* pOut, size_t count, int& nMin, int& nMax) const;
    // Keeps the vector loops to at most this many bits (128, 256 or 512), as a smaller
    // processor would run them (tests); 0 returns to the widest this processor has.
    static void SetWidestVector(unsigned nBits);

private:
    std::vector<unsigned char> m_vTable;
    bool m_bSigned = false;
    bool m_bLine = false;
    int32_t m_nLow = 0;
    int32_t m_nHigh = 0;
    uint32_t m_nSlope = 0;
    uint64_t m_nOffset = 0;
    uint32_t m_nShift = 0;
    // The single-precision line: byte = trunc(float(x) * m_fScale + m_fBias) saturated, where
    // x = min(max(w ^ m_nFlip - m_nFlipLow, 0), m_nSpan) in 16 bits (the flip puts signed words
    // in unsigned order).
    bool m_bFloat = false;
    uint16_t m_nFlip = 0;
    uint16_t m_nFlipLow = 0;
    uint16_t m_nSpan = 0;
    float m_fScale = 0;
    float m_fBias = 0;

    static bool ScanRange(const unsigned char* pWords, size_t count, int& nMin, int& nMax, const MCWordToByteMap* pMap,
                          unsigned char* pOut);
    bool LineMatchesTable() const;
    bool FitFloatLine(double a, double b);
    void ApplyPart(const unsigned char* pWords, unsigned char* pOut, size_t count) const;
    void ApplyPartFindingRange(const unsigned char* pWords, unsigned char* pOut, size_t count, int16_t& nLow,
                               int16_t& nHigh) const;
    void ApplyLine(const unsigned char* pWords, unsigned char* pOut, size_t count) const;
};
