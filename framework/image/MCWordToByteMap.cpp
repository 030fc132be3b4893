#include "image/MCWordToByteMap.h"

#include "Dispatch.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <sched.h>
#include <thread>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LUMORA_WORDMAP_X86 1
#endif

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

// Both ends of the range in 16-bit lanes, without a test inside the loop.
__attribute__((target_clones("avx2", "default"))) void RangeLoop(const unsigned char* p, size_t n, int16_t& nLow,
                                                                 int16_t& nHigh)
{
    int16_t low = nLow, high = nHigh;
    for (size_t i = 0; i < n; ++i)
    {
        int16_t v;
        std::memcpy(&v, p + 2 * i, 2);
        low = v < low ? v : low;
        high = v > high ? v : high;
    }
    nLow = low;
    nHigh = high;
}

// The cores this process may run on (taskset): the pool keeps at least two workers, but on
// one core a split only adds thread switches.
size_t UsableCores()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<size_t>(CPU_COUNT(&set));
    return std::max(1u, std::thread::hardware_concurrency());
}

// The number of parts a frame of count pixels is split into over the cores.
size_t PartCount(size_t count)
{
    if (count < kSplitPixels)
        return 1;
    return std::min({Dispatch::WorkerCount(), UsableCores(), count / 65536});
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

#ifdef LUMORA_WORDMAP_X86

// The single-precision line, the same operations in every width: flip, offset and clamp in
// 16-bit lanes (a saturating subtraction clamps the low end), then multiply and add (never fused, so that every width and the tail give the
// same bytes), truncate and saturate to a byte while packing.
struct FloatLine
{
    uint16_t flip, low, span;
    float scale, bias;
};

// Eight results in 16-bit lanes from eight words.
inline __m128i FloatEightSse2(__m128i w, const FloatLine& f)
{
    const __m128i zero = _mm_setzero_si128();
    w = _mm_subs_epu16(_mm_xor_si128(w, _mm_set1_epi16(static_cast<int16_t>(f.flip))),
                       _mm_set1_epi16(static_cast<int16_t>(f.low)));
    // The unsigned minimum with the span, in the instructions SSE2 has.
    w = _mm_sub_epi16(w, _mm_subs_epu16(w, _mm_set1_epi16(static_cast<int16_t>(f.span))));
    const __m128 scale = _mm_set1_ps(f.scale), bias = _mm_set1_ps(f.bias);
    const __m128 lo = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpacklo_epi16(w, zero)), scale), bias);
    const __m128 hi = _mm_add_ps(_mm_mul_ps(_mm_cvtepi32_ps(_mm_unpackhi_epi16(w, zero)), scale), bias);
    return _mm_packs_epi32(_mm_cvttps_epi32(lo), _mm_cvttps_epi32(hi));
}

// Folds the lanes of signed 16-bit minima and maxima into range[0] and range[1].
template <size_t kLanes> void FoldRange(const int16_t (&lows)[kLanes], const int16_t (&highs)[kLanes], int16_t* range)
{
    for (size_t i = 0; i < kLanes; ++i)
    {
        range[0] = std::min(range[0], lows[i]);
        range[1] = std::max(range[1], highs[i]);
    }
}

// count a multiple of 16. With kRange the signed range of the words is folded into range.
template <bool kRange>
void FloatLineSse2(const unsigned char* p, unsigned char* out, size_t count, const FloatLine& f, int16_t* range)
{
    __m128i lows = _mm_set1_epi16(INT16_MAX), highs = _mm_set1_epi16(INT16_MIN);
    for (size_t i = 0; i < count; i += 16)
    {
        const __m128i wa = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i));
        const __m128i wb = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 2 * i + 16));
        if constexpr (kRange)
        {
            lows = _mm_min_epi16(lows, _mm_min_epi16(wa, wb));
            highs = _mm_max_epi16(highs, _mm_max_epi16(wa, wb));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i),
                         _mm_packus_epi16(FloatEightSse2(wa, f), FloatEightSse2(wb, f)));
    }
    if constexpr (kRange)
    {
        int16_t l[8], h[8];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(l), lows);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(h), highs);
        FoldRange(l, h, range);
    }
}

__attribute__((target("avx2"))) inline __m256i FloatSixteenAvx2(__m256i w, __m256i flip, __m256i low, __m256i span,
                                                                __m256 scale, __m256 bias)
{
    const __m256i zero = _mm256_setzero_si256();
    w = _mm256_min_epu16(_mm256_subs_epu16(_mm256_xor_si256(w, flip), low), span);
    // Unpacking and packing both work within 128-bit halves, so the words keep their order.
    const __m256 lo = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpacklo_epi16(w, zero)), scale), bias);
    const __m256 hi = _mm256_add_ps(_mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_unpackhi_epi16(w, zero)), scale), bias);
    return _mm256_packs_epi32(_mm256_cvttps_epi32(lo), _mm256_cvttps_epi32(hi));
}

// count a multiple of 32.
template <bool kRange> __attribute__((target("avx2"))) void
FloatLineAvx2(const unsigned char* p, unsigned char* out, size_t count, const FloatLine& f, int16_t* range)
{
    __m256i lows = _mm256_set1_epi16(INT16_MAX), highs = _mm256_set1_epi16(INT16_MIN);
    const __m256i flip = _mm256_set1_epi16(static_cast<int16_t>(f.flip));
    const __m256i low = _mm256_set1_epi16(static_cast<int16_t>(f.low));
    const __m256i span = _mm256_set1_epi16(static_cast<int16_t>(f.span));
    const __m256 scale = _mm256_set1_ps(f.scale), bias = _mm256_set1_ps(f.bias);
    for (size_t i = 0; i < count; i += 32)
    {
        const __m256i wa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i));
        const __m256i wb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 2 * i + 32));
        if constexpr (kRange)
        {
            lows = _mm256_min_epi16(lows, _mm256_min_epi16(wa, wb));
            highs = _mm256_max_epi16(highs, _mm256_max_epi16(wa, wb));
        }
        const __m256i a = FloatSixteenAvx2(wa, flip, low, span, scale, bias);
        const __m256i b = FloatSixteenAvx2(wb, flip, low, span, scale, bias);
        // The byte pack interleaves the halves by eight bytes; the permute restores the order.
        const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), bytes);
    }
    if constexpr (kRange)
    {
        int16_t l[16], h[16];
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(l), lows);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(h), highs);
        FoldRange(l, h, range);
    }
}

__attribute__((target("avx512f,avx512bw"))) inline __m512i FloatThirtyTwoAvx512(__m512i w, __m512i flip, __m512i low,
                                                                                __m512i span, __m512 scale, __m512 bias)
{
    const __m512i zero = _mm512_setzero_si512();
    w = _mm512_min_epu16(_mm512_subs_epu16(_mm512_xor_si512(w, flip), low), span);
    // The zero-masked forms with every lane set are the plain ones without an undefined source.
    const __mmask16 all = 0xFFFF;
    const __m512 lo =
        _mm512_add_ps(_mm512_mul_ps(_mm512_maskz_cvtepi32_ps(all, _mm512_unpacklo_epi16(w, zero)), scale), bias);
    const __m512 hi =
        _mm512_add_ps(_mm512_mul_ps(_mm512_maskz_cvtepi32_ps(all, _mm512_unpackhi_epi16(w, zero)), scale), bias);
    return _mm512_packs_epi32(_mm512_maskz_cvttps_epi32(all, lo), _mm512_maskz_cvttps_epi32(all, hi));
}

// count a multiple of 64.
template <bool kRange> __attribute__((target("avx512f,avx512bw"))) void
FloatLineAvx512(const unsigned char* p, unsigned char* out, size_t count, const FloatLine& f, int16_t* range)
{
    __m512i lows = _mm512_set1_epi16(INT16_MAX), highs = _mm512_set1_epi16(INT16_MIN);
    const __m512i flip = _mm512_set1_epi16(static_cast<int16_t>(f.flip));
    const __m512i low = _mm512_set1_epi16(static_cast<int16_t>(f.low));
    const __m512i span = _mm512_set1_epi16(static_cast<int16_t>(f.span));
    const __m512 scale = _mm512_set1_ps(f.scale), bias = _mm512_set1_ps(f.bias);
    const __m512i order = _mm512_setr_epi64(0, 2, 4, 6, 1, 3, 5, 7);
    for (size_t i = 0; i < count; i += 64)
    {
        const __m512i wa = _mm512_loadu_si512(p + 2 * i);
        const __m512i wb = _mm512_loadu_si512(p + 2 * i + 64);
        if constexpr (kRange)
        {
            lows = _mm512_min_epi16(lows, _mm512_min_epi16(wa, wb));
            highs = _mm512_max_epi16(highs, _mm512_max_epi16(wa, wb));
        }
        const __m512i a = FloatThirtyTwoAvx512(wa, flip, low, span, scale, bias);
        const __m512i b = FloatThirtyTwoAvx512(wb, flip, low, span, scale, bias);
        _mm512_storeu_si512(out + i, _mm512_maskz_permutexvar_epi64(0xFF, order, _mm512_packus_epi16(a, b)));
    }
    if constexpr (kRange)
    {
        int16_t l[32], h[32];
        _mm512_storeu_si512(l, lows);
        _mm512_storeu_si512(h, highs);
        FoldRange(l, h, range);
    }
}

using FloatLineKernel = void (*)(const unsigned char*, unsigned char*, size_t, const FloatLine&, int16_t*);

struct FloatLineChoice
{
    FloatLineKernel kernel, ranged;
    size_t step;
};

std::atomic<unsigned> g_nWidestBits{0};

// The widest kernel this processor runs (found once), within the width tests may set.
FloatLineChoice WidestFloatLine()
{
    static const unsigned nBits = []
    {
        __builtin_cpu_init();
        if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw"))
            return 512u;
        return __builtin_cpu_supports("avx2") ? 256u : 128u;
    }();
    const unsigned nLimit = g_nWidestBits.load(std::memory_order_relaxed);
    const unsigned nUse = nLimit != 0 ? std::min(nBits, nLimit) : nBits;
    if (nUse >= 512)
        return FloatLineChoice{FloatLineAvx512<false>, FloatLineAvx512<true>, 64};
    if (nUse >= 256)
        return FloatLineChoice{FloatLineAvx2<false>, FloatLineAvx2<true>, 32};
    return FloatLineChoice{FloatLineSse2<false>, FloatLineSse2<true>, 16};
}

// Up to any count through padded blocks of 16 (the ends of a frame); the arithmetic is the
// same as in the wide loops. The padding is no sample: the range comes from the words alone.
void FloatLineSmall(const unsigned char* p, unsigned char* out, size_t count, const FloatLine& f, int16_t* range)
{
    if (range != nullptr)
        RangeLoop(p, count, range[0], range[1]);
    for (size_t nDone = 0; nDone < count; nDone += 16)
    {
        const size_t n = std::min<size_t>(16, count - nDone);
        unsigned char words[32] = {};
        unsigned char bytes[16];
        std::memcpy(words, p + 2 * nDone, 2 * n);
        FloatLineSse2<false>(words, bytes, 16, f, nullptr);
        std::memcpy(out + nDone, bytes, n);
    }
}

// With range (range[0] the low end, range[1] the high end) the signed range of the words is
// folded into it in the same pass.
void ApplyFloatLine(const unsigned char* p, unsigned char* out, size_t count, const FloatLine& f, int16_t* range)
{
    const FloatLineChoice widest = WidestFloatLine();
    // The wide loop stores whole 64-byte lines: a store across two lines costs twice.
    const size_t nHead = std::min(count, (64 - (reinterpret_cast<uintptr_t>(out) & 63)) & 63);
    FloatLineSmall(p, out, nHead, f, range);
    const size_t nBody = (count - nHead) / widest.step * widest.step;
    (range != nullptr ? widest.ranged : widest.kernel)(p + 2 * nHead, out + nHead, nBody, f, range);
    const size_t nDone = nHead + nBody;
    FloatLineSmall(p + 2 * nDone, out + nDone, count - nDone, f, range);
}

#endif

} // namespace

void MCWordToByteMap::FillTable(bool bSigned, int64_t nFrom, int64_t nTo, unsigned char byte)
{
    m_vTable.resize(65536);
    nFrom = std::max<int64_t>(nFrom, bSigned ? -32768 : 0);
    nTo = std::min<int64_t>(nTo, bSigned ? 32767 : 65535);
    for (int64_t v = nFrom; v <= nTo;)
    {
        // The raw words of one sign are contiguous.
        const int64_t nEnd = v < 0 ? std::min<int64_t>(nTo, -1) : nTo;
        std::memset(m_vTable.data() + static_cast<uint16_t>(v), byte, static_cast<size_t>(nEnd - v + 1));
        v = nEnd + 1;
    }
}

void MCWordToByteMap::Fit(bool bSigned, double a, double b, int32_t nFlatBelow, int32_t nFlatAbove)
{
    m_bSigned = bSigned;
    m_bLine = false;
    m_bFloat = false;
    if (m_vTable.size() != 65536 || !std::isfinite(a) || !std::isfinite(b) || a < 0)
        return;
    const int32_t first = bSigned ? -32768 : 0;
    const int32_t last = bSigned ? 32767 : 65535;
    auto at = [&](int32_t v) { return m_vTable[static_cast<uint16_t>(v)]; };
    // Below low and above high the table is flat; between them the line is tried.
    int32_t low = std::clamp(nFlatBelow, first, last);
    while (low < last && at(low + 1) == at(first))
        ++low;
    int32_t high = std::max(low, std::clamp(nFlatAbove, first, last));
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
    if (FitFloatLine(a, b))
        return;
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

bool MCWordToByteMap::FitFloatLine(double a, double b)
{
#ifdef LUMORA_WORDMAP_X86
    m_nFlip = m_bSigned ? 0x8000 : 0;
    m_nFlipLow = static_cast<uint16_t>(static_cast<uint16_t>(m_nLow) ^ m_nFlip);
    m_nSpan = static_cast<uint16_t>(m_nHigh - m_nLow);
    // The ideal value at the low end of the slope; a small lift keeps the values that the
    // ideal line puts exactly on a whole byte from rounding below it.
    const double start = a * m_nLow + b;
    m_fScale = static_cast<float>(a);
    m_bFloat = true;
    for (double lift : {0.0, std::ldexp(1.0, -13), std::ldexp(1.0, -11), std::ldexp(1.0, -15)})
    {
        m_fBias = static_cast<float>(start + lift);
        if (LineMatchesTable())
        {
            m_bLine = true;
            return true;
        }
    }
    m_bFloat = false;
#else
    (void)a;
    (void)b;
#endif
    return false;
}

// Below the low end the line and the table are flat at the low end's byte, above the high end
// at the high end's (the line clamps there, the table is flat by the choice of the ends): the
// words between decide.
bool MCWordToByteMap::LineMatchesTable() const
{
    unsigned char words[2 * 4096];
    unsigned char out[4096], expected[4096];
    for (int32_t base = m_nLow; base <= m_nHigh; base += 4096)
    {
        const int32_t n = std::min(4096, m_nHigh - base + 1);
        for (int32_t i = 0; i < n; ++i)
        {
            const uint16_t w = static_cast<uint16_t>(base + i);
            std::memcpy(words + 2 * i, &w, 2);
            expected[i] = m_vTable[w];
        }
        ApplyLine(words, out, static_cast<size_t>(n));
        if (std::memcmp(out, expected, static_cast<size_t>(n)) != 0)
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

void MCWordToByteMap::ApplyPartFindingRange(const unsigned char* pWords, unsigned char* pOut, size_t count,
                                            int16_t& nLow, int16_t& nHigh) const
{
#ifdef LUMORA_WORDMAP_X86
    if (m_bLine && m_bFloat)
    {
        int16_t range[2] = {nLow, nHigh};
        ApplyFloatLine(pWords, pOut, count, FloatLine{m_nFlip, m_nFlipLow, m_nSpan, m_fScale, m_fBias}, range);
        nLow = range[0];
        nHigh = range[1];
        return;
    }
#endif
    RangeLoop(pWords, count, nLow, nHigh);
    ApplyPart(pWords, pOut, count);
}

void MCWordToByteMap::ApplyLine(const unsigned char* pWords, unsigned char* pOut, size_t count) const
{
#ifdef LUMORA_WORDMAP_X86
    if (m_bFloat)
    {
        ApplyFloatLine(pWords, pOut, count, FloatLine{m_nFlip, m_nFlipLow, m_nSpan, m_fScale, m_fBias}, nullptr);
        return;
    }
#endif
    if (m_bSigned)
        LineSigned(pWords, pOut, count, m_nLow, m_nHigh, m_nSlope, m_nOffset, m_nShift);
    else
        LineUnsigned(pWords, pOut, count, m_nLow, m_nHigh, m_nSlope, m_nOffset, m_nShift);
}

void MCWordToByteMap::Apply(const unsigned char* pWords, unsigned char* pOut, size_t count) const
{
    if (pWords == nullptr || pOut == nullptr || count == 0 || (!m_bLine && m_vTable.size() != 65536))
        return;
    const size_t nParts = PartCount(count);
    if (nParts <= 1)
    {
        ApplyPart(pWords, pOut, count);
        return;
    }
    // Parts of whole 64-byte lines of output, so that no two threads write one cache line.
    // The share is rounded up, then to whole lines: a share rounded down would leave the last
    // pixels unwritten.
    const size_t nPart = ((count + nParts - 1) / nParts + 63) & ~size_t(63);
    Dispatch::Apply(nParts,
                    [&](size_t k)
                    {
                        const size_t nFirst = std::min(count, k * nPart);
                        const size_t nCount = std::min(count - nFirst, nPart);
                        ApplyPart(pWords + 2 * nFirst, pOut + nFirst, nCount);
                    });
}

bool MCWordToByteMap::SignedRange(const unsigned char* pWords, size_t count, int& nMin, int& nMax)
{
    return ScanRange(pWords, count, nMin, nMax, nullptr, nullptr);
}

bool MCWordToByteMap::ApplyFindingRange(const unsigned char* pWords, unsigned char* pOut, size_t count, int& nMin,
                                        int& nMax) const
{
    if (pOut == nullptr || (!m_bLine && m_vTable.size() != 65536))
        return false;
    return ScanRange(pWords, count, nMin, nMax, this, pOut);
}

bool MCWordToByteMap::ScanRange(const unsigned char* pWords, size_t count, int& nMin, int& nMax,
                                const MCWordToByteMap* pMap, unsigned char* pOut)
{
    if (pWords == nullptr || count == 0)
        return false;
    // Blocks of 32 KiB of words: the map reads each block again from the cache.
    constexpr size_t kBlock = 16384;
    const size_t nParts = PartCount(count);
    std::vector<int16_t> lows(nParts, INT16_MAX), highs(nParts, INT16_MIN);
    const size_t nPart = ((count + nParts - 1) / nParts + 63) & ~size_t(63);
    auto part = [&](size_t k)
    {
        const size_t nFirst = std::min(count, k * nPart);
        const size_t nEnd = std::min(count, nFirst + nPart);
        for (size_t i = nFirst; i < nEnd; i += kBlock)
        {
            const size_t n = std::min(kBlock, nEnd - i);
            if (pMap != nullptr)
                pMap->ApplyPartFindingRange(pWords + 2 * i, pOut + i, n, lows[k], highs[k]);
            else
                RangeLoop(pWords + 2 * i, n, lows[k], highs[k]);
        }
    };
    if (nParts <= 1)
        part(0);
    else
        Dispatch::Apply(nParts, part);
    nMin = *std::min_element(lows.begin(), lows.end());
    nMax = *std::max_element(highs.begin(), highs.end());
    return true;
}

void MCWordToByteMap::SetWidestVector(unsigned nBits)
{
#ifdef LUMORA_WORDMAP_X86
    g_nWidestBits.store(nBits, std::memory_order_relaxed);
#else
    (void)nBits;
#endif
}
