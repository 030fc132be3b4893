#pragma once

// The stretch of two slice rows into one row of a plane, sample by sample as the image's
// bilinear resize works it out in doubles, made in floats and integers where that is proven to
// give the same bits. The plane maker (CDicomSeriesReformat.cpp) runs it; the tests hold it to
// the doubles.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>

namespace stretch
{

// A stretched sample as the resize stores it: truncated toward zero, the rounding noise of its
// weights taken as the next integer, and kept within the volume's range.
template <typename T> T StretchedSample(double v, double m, double M)
{
    const double noise = 1e-9 + std::fabs(v) * 1e-12;
    v += v >= 0 ? noise : -noise;
    v = !(v >= m) ? m : v;
    v = v > M ? M : v;
    return static_cast<T>(static_cast<int32_t>(v));
}

// n stretched samples of two slice rows, b weighed by f and a by g, written in order with
// their range, as the resize works them out in doubles. The clamp and the sign of the noise
// are selects, not branches, so the loop vectorises; each lane does the scalar sums in the
// same order, so the samples are the same bits as one at a time.
template <typename T> inline __attribute__((always_inline)) void
StretchLineExact(const unsigned char* __restrict a, const unsigned char* __restrict b, double f, double g, double m,
                 double M, unsigned char* __restrict out, size_t n, int32_t& low, int32_t& high)
{
    int32_t lo = low, hi = high;
    for (size_t x = 0; x < n; ++x)
    {
        T va, vb;
        std::memcpy(&va, a + 2 * x, 2);
        std::memcpy(&vb, b + 2 * x, 2);
        const T v = StretchedSample<T>(static_cast<double>(vb) * f + static_cast<double>(va) * g, m, M);
        std::memcpy(out + 2 * x, &v, 2);
        const int32_t w = v;
        lo = w < lo ? w : lo;
        hi = w > hi ? w : hi;
    }
    low = lo, high = hi;
}

// Past any step b - a of 16-bit samples.
constexpr uint32_t kEveryStep = 65536;

// The smallest step |d| = |b - a| at which the float path (StretchLine) may part from the
// doubles for weight f; every smaller step is sure, so a line whose steps all lie below it
// needs no lane tested.
//
// With q the float product of d and f, a lane has the doubles' result where d f lies at least
// 2^-23 + |d| 2^-21 from every integer: q is within |d| 2^-23 of d f, and the doubles' sum,
// its noise counted, within 7e-8 of a + d f, so both truncate to the same integer. It has it
// too where d f is an integer and f a float, since q is then that integer. So the steps in
// doubt are those whose d f comes nearer an integer than that bound.
//
// f is a fraction P / 2^K; its continued fraction's convergents p_k / q_k are its best
// approximations: no step below q_{k+1} comes nearer an integer than q_k does, which is
// r_k / 2^K away (r_k the k-th remainder of Euclid's algorithm on P and 2^K). The steps from
// q_k to q_{k+1} - 1 are therefore sure where that distance clears the bound at q_{k+1} - 1,
// and the first q_k where it does not is a lower bound of the answer, which is all the float
// path needs. A weight of a few bits (none, a half, a quarter, ...) makes both sums exact, and
// every step sure.
inline uint32_t SureSteps(double f)
{
    if (!(f >= 0.0 && f < 1.0))
        return 1;
    if (std::floor(f * 128.0) == f * 128.0)
        return kEveryStep;
    // f = P / 2^K in lowest terms.
    int exponent = 0;
    uint64_t P = static_cast<uint64_t>(std::ldexp(std::frexp(f, &exponent), 53));
    int K = 53 - exponent;
    const int zeros = __builtin_ctzll(P);
    P >>= zeros, K -= zeros;
    // A weight below 2^-10 comes only from a stretch of more than a thousand times.
    if (K > 63)
        return 1;
    const uint64_t Q = uint64_t{1} << K;
    const double unit = std::ldexp(1.0, -K);
    uint64_t r = P, before = Q;
    uint64_t qPrev = 0, q = 1; // the first convergent is 0 / 1, f away from an integer
    while (true)
    {
        if (r == 0)
        {
            // f is a fraction of denominator q: its multiples of q fall on integers (exactly in
            // floats too where f is a float), and every other step lies 1 / q or more from one.
            if (static_cast<double>(static_cast<float>(f)) != f)
                return static_cast<uint32_t>(q);
            const double d = std::floor((1.0 / static_cast<double>(q) - 0x1p-23) * 0x1p21);
            return static_cast<uint32_t>(std::clamp(d, static_cast<double>(q), static_cast<double>(kEveryStep)));
        }
        const uint64_t quotient = before / r, rest = before % r;
        const uint64_t qNext = quotient * q + qPrev; // at most 2^K: no overflow
        const double last = static_cast<double>(std::min<uint64_t>(qNext - 1, kEveryStep - 1));
        if (!(static_cast<double>(r) * unit * (1 - 0x1p-40) >= 0x1p-23 + last * 0x1p-21))
            return static_cast<uint32_t>(q);
        if (qNext >= kEveryStep)
            return kEveryStep;
        before = r, r = rest, qPrev = q, q = qNext;
    }
}

// Sample v of a run, kept within the volume's range, stored at to and counted in the run's
// range.
template <typename T>
inline __attribute__((always_inline)) void Put(int32_t v, T lowest, T highest, unsigned char* to, T& runLow, T& runHigh)
{
    T s = static_cast<T>(static_cast<uint16_t>(v));
    s = s < lowest ? lowest : s;
    s = s > highest ? highest : s;
    std::memcpy(to, &s, 2);
    runLow = s < runLow ? s : runLow;
    runHigh = s > runHigh ? s : runHigh;
}

// The same samples in integers and floats, each lane tested: with d = b - a, the stretched
// value is a + d f and its truncation the doubles' result unless d f lies so near an integer
// that their rounding and noise decide which side it falls. The float product q is within
// |d| 2^-23 of d f, its distance r from its own truncation t is exact, and the doubles' sum is
// within 7e-8 of a + d f once its noise is counted; so a lane whose q is at least
// 1.25 |d| 2^-21 from an integer has the doubles' result, and so has one whose d is zero (it
// is a itself). That result is a + t, one less where r is below zero and the sum above it, one
// more where r is above zero and the sum below it. A run with a lane nearer than that is made
// by the doubles.
template <typename T> inline __attribute__((always_inline)) void
StretchRunChecked(const unsigned char* __restrict a, const unsigned char* __restrict b, double f, double g, double m,
                  double M, unsigned char* __restrict out, size_t n, int32_t& low, int32_t& high)
{
    using Limits = std::numeric_limits<T>;
    const float w = static_cast<float>(f);
    const float doubt = 0x1.4p-21f;
    const T lowest = static_cast<T>(m), highest = static_cast<T>(M);
    int32_t unsure = 0;
    T runLow = Limits::max(), runHigh = Limits::min();
    for (size_t k = 0; k < n; ++k)
    {
        T ta, tb;
        std::memcpy(&ta, a + 2 * k, 2);
        std::memcpy(&tb, b + 2 * k, 2);
        const int32_t va = ta, d = static_cast<int32_t>(tb) - va;
        const float fd = static_cast<float>(d);
        const float q = fd * w;
        const int32_t t = static_cast<int32_t>(q);
        const float r = q - static_cast<float>(t);
        // |r| at least 1.25 |d| 2^-21 from 0 and from 1.
        unsure |= std::fabs(std::fabs(r) - 0.5f) + std::fabs(fd) * doubt > 0.5f ? 1 : 0;
        int32_t v = va + t;
        if constexpr (std::is_signed_v<T>)
            v += static_cast<int32_t>((r > 0.0f) & (v < 0)) - static_cast<int32_t>((r < 0.0f) & (v > 0));
        else
            v += r < 0.0f ? -1 : 0;
        // Wrapping: a marked lane's value is made again and may lie anywhere.
        Put<T>(v, lowest, highest, out + 2 * k, runLow, runHigh);
    }
    if (unsure != 0)
        StretchLineExact<T>(a, b, f, g, m, M, out, n, low, high);
    else
        low = std::min<int32_t>(low, runLow), high = std::max<int32_t>(high, runHigh);
}

// The same samples by the float path with no lane tested, for weight f whose steps below sure
// (SureSteps) are sure. Each run notes its steepest step; a run with one at sure or above is
// made again by the tested form. Returns how many samples that took.
template <typename T> inline __attribute__((always_inline)) size_t
StretchLine(const unsigned char* __restrict a, const unsigned char* __restrict b, double f, double g, double m,
            double M, uint32_t sure, unsigned char* __restrict out, size_t n, int32_t& low, int32_t& high)
{
    using Limits = std::numeric_limits<T>;
    if (!(m >= Limits::min() && M <= Limits::max() && m <= M))
    {
        StretchLineExact<T>(a, b, f, g, m, M, out, n, low, high);
        return n;
    }
    constexpr size_t kRun = 64;
    const float w = static_cast<float>(f);
    const T lowest = static_cast<T>(m), highest = static_cast<T>(M);
    const int32_t steep = static_cast<int32_t>(std::min(sure, kEveryStep));
    int32_t lo = low, hi = high;
    size_t tested = 0;
    for (size_t first = 0; first < n; first += kRun)
    {
        const size_t count = std::min(kRun, n - first);
        const unsigned char* pa = a + 2 * first;
        const unsigned char* pb = b + 2 * first;
        unsigned char* to = out + 2 * first;
        int32_t steepest = 0;
        T runLow = Limits::max(), runHigh = Limits::min();
        for (size_t k = 0; k < count; ++k)
        {
            T ta, tb;
            std::memcpy(&ta, pa + 2 * k, 2);
            std::memcpy(&tb, pb + 2 * k, 2);
            const int32_t va = ta, d = static_cast<int32_t>(tb) - va;
            const int32_t size = d < 0 ? -d : d;
            steepest = size > steepest ? size : steepest;
            // a + d f truncated toward zero: a + t, one less where q lies below its truncation
            // and the sum above zero, one more where q lies above it and the sum below zero.
            const float q = static_cast<float>(d) * w;
            const int32_t t = static_cast<int32_t>(q);
            const float ft = static_cast<float>(t);
            int32_t v = va + t;
            if constexpr (std::is_signed_v<T>)
                v += static_cast<int32_t>((q > ft) & (v < 0)) - static_cast<int32_t>((q < ft) & (v > 0));
            else
                v -= q < ft ? 1 : 0;
            // A sure lane lies between a and b; a steep one is made again.
            Put<T>(v, lowest, highest, to + 2 * k, runLow, runHigh);
        }
        if (steepest >= steep)
        {
            StretchRunChecked<T>(pa, pb, f, g, m, M, to, count, lo, hi);
            tested += count;
        }
        else
            lo = std::min<int32_t>(lo, runLow), hi = std::max<int32_t>(hi, runHigh);
    }
    low = lo, high = hi;
    return tested;
}

} // namespace stretch
