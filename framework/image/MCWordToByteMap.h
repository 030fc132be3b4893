#pragma once

// A mapping of 16-bit words to bytes (a window), given by its table of 65,536 entries indexed
// by the raw word. It is applied through a fixed-point line where one is found to give every
// entry of the table exactly, so that the loop runs in vector registers; otherwise through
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
    // After the table is filled: the line ideal(v) = a * v + b (v the sample value, read as
    // signed when bSigned) is tried against it.
    void Fit(bool bSigned, double a, double b);
    // Maps count little-endian words at pWords (any alignment) into pOut.
    void Apply(const unsigned char* pWords, unsigned char* pOut, size_t count) const;
    bool UsesLine() const { return m_bLine; }

private:
    std::vector<unsigned char> m_vTable;
    bool m_bSigned = false;
    bool m_bLine = false;
    int32_t m_nLow = 0;
    int32_t m_nHigh = 0;
    uint32_t m_nSlope = 0;
    uint64_t m_nOffset = 0;
    uint32_t m_nShift = 0;

    bool LineMatchesTable() const;
    void ApplyPart(const unsigned char* pWords, unsigned char* pOut, size_t count) const;
    void ApplyLine(const unsigned char* pWords, unsigned char* pOut, size_t count) const;
};
