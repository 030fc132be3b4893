#include "image/MCWordToByteMap.h"

#include "Dispatch.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{

// Frames from this many pixels on are split over the cores.
constexpr size_t kSplitPixels = size_t(1) << 20;

// out = ((clamp(v, low, high) - low) * slope + offset) >> shift with a 32 x 32 -> 64-bit product,
// so that the line is as fine as the table's own arithmetic over the widest range.
template <typename T> inline void LineLoop(const unsigned char* p, unsigned char* out, size_t n, int32_t low,
                                           int32_t high, uint32_t slope, uint64_t offset, uint32_t shift)
{
    for (size_t i = 0; i < n; ++i)
    {
        T w;
        std::memcpy(&w, p + 2 * i, 2);
        int32_t v = w;
        v = v < low ? low : v;
        v = v > high ? high : v;
        const uint64_t x = static_cast<uint32_t>(v - low);
        out[i] = static_cast<unsigned char>((x * slope + offset) >> shift);
    }
}

__attribute__((target_clones("avx2", "default"))) void LineUnsigned(const unsigned char* p, unsigned char* out,
                                                                    size_t n, int32_t low, int32_t high, uint32_t slope,
                                                                    uint64_t offset, uint32_t shift)
{
    LineLoop<uint16_t>(p, out, n, low, high, slope, offset, shift);
}

__attribute__((target_clones("avx2", "default"))) void LineSigned(const unsigned char* p, unsigned char* out, size_t n,
                                                                  int32_t low, int32_t high, uint32_t slope,
                                                                  uint64_t offset, uint32_t shift)
{
    LineLoop<int16_t>(p, out, n, low, high, slope, offset, shift);
}

void TableLoop(const unsigned char* table, const unsigned char* p, unsigned char* out, size_t n)
{
    for (size_t i = 0; i < n; ++i)
    {
        uint16_t w;
        std::memcpy(&w, p + 2 * i, 2);
        out[i] = table[w];
    }
}

} // namespace

void MCWordToByteMap::Fit(bool bSigned, double a, double b)
{
    m_bSigned = bSigned;
    m_bLine = false;
    if (m_vTable.size() != 65536 || !std::isfinite(a) || !std::isfinite(b) || a < 0)
        return;
    const int32_t first = bSigned ? -32768 : 0;
    const int32_t last = bSigned ? 32767 : 65535;
    auto at = [&](int32_t v) { return m_vTable[static_cast<uint16_t>(v)]; };
    // Below low and above high the table is flat; between them the line is tried.
    int32_t low = first;
    while (low < last && at(low + 1) == at(first))
        ++low;
    int32_t high = last;
    while (high > low && at(high - 1) == at(last))
        --high;
    const int64_t range = static_cast<int64_t>(high) - low;
    m_nLow = low;
    m_nHigh = high;
    if (range == 0)
    {
        // One byte for every word.
        m_nShift = 8;
        m_nSlope = 0;
        m_nOffset = static_cast<uint64_t>(at(low)) << 8;
        m_bLine = LineMatchesTable();
        return;
    }
    // The most fraction bits whose slope still fits 32 bits.
    for (uint32_t shift = 40; shift >= 8; --shift)
    {
        const double scale = std::ldexp(1.0, static_cast<int>(shift));
        if (std::ceil(a * scale) > 4294967295.0)
            continue;
        const double ideal = (a * low + b) * scale;
        if (std::ceil(a * scale) * static_cast<double>(range) + std::max(0.0, ideal) + 4 > 4e18)
            continue;
        m_nShift = shift;
        // Rounded up, the line lies just above the exact one and so floors to the same byte
        // wherever the table's arithmetic is exact; the nearest others are tried after it.
        for (double slope : {std::ceil(a * scale), std::nearbyint(a * scale)})
            for (double offset : {std::ceil(ideal), std::nearbyint(ideal), std::floor(ideal)})
            {
                // Just below zero at the flat end still floors to its first byte.
                m_nSlope = static_cast<uint32_t>(slope);
                m_nOffset = static_cast<uint64_t>(std::max(0.0, offset));
                if (LineMatchesTable())
                {
                    m_bLine = true;
                    return;
                }
            }
        return;
    }
}

bool MCWordToByteMap::LineMatchesTable() const
{
    unsigned char words[2 * 4096];
    unsigned char out[4096];
    for (uint32_t base = 0; base < 65536; base += 4096)
    {
        for (uint32_t i = 0; i < 4096; ++i)
        {
            const uint16_t w = static_cast<uint16_t>(base + i);
            std::memcpy(words + 2 * i, &w, 2);
        }
        ApplyLine(words, out, 4096);
        if (std::memcmp(out, m_vTable.data() + base, 4096) != 0)
            return false;
    }
    return true;
}

void MCWordToByteMap::ApplyPart(const unsigned char* pWords, unsigned char* pOut, size_t count) const
{
    if (m_bLine)
        ApplyLine(pWords, pOut, count);
    else
        TableLoop(m_vTable.data(), pWords, pOut, count);
}

void MCWordToByteMap::ApplyLine(const unsigned char* pWords, unsigned char* pOut, size_t count) const
{
    if (m_bSigned)
        LineSigned(pWords, pOut, count, m_nLow, m_nHigh, m_nSlope, m_nOffset, m_nShift);
    else
        LineUnsigned(pWords, pOut, count, m_nLow, m_nHigh, m_nSlope, m_nOffset, m_nShift);
}

void MCWordToByteMap::Apply(const unsigned char* pWords, unsigned char* pOut, size_t count) const
{
    if (pWords == nullptr || pOut == nullptr || count == 0 || (!m_bLine && m_vTable.size() != 65536))
        return;
    const size_t nParts = count >= kSplitPixels ? std::min<size_t>(Dispatch::WorkerCount(), count / 65536) : 1;
    if (nParts <= 1)
    {
        ApplyPart(pWords, pOut, count);
        return;
    }
    // Parts of whole 64-byte lines of output, so that no two threads write one cache line.
    const size_t nPart = (count / nParts + 63) & ~size_t(63);
    Dispatch::Apply(nParts,
                    [&](size_t k)
                    {
                        const size_t nFirst = std::min(count, k * nPart);
                        const size_t nCount = std::min(count - nFirst, nPart);
                        ApplyPart(pWords + 2 * nFirst, pOut + nFirst, nCount);
                    });
}
