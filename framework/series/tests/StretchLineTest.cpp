// The plane maker's stretch of two slice rows: the float path gives the doubles' samples bit for
// bit, its bound of sure steps never passes the first step in doubt, and lines of gentle steps
// have no sample tested.

#include "series/StretchLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <type_traits>
#include <vector>

namespace
{

// The weights of the stretch of source samples to target, as the plane maker works them out.
std::vector<double> Weights(uint32_t source, uint32_t target)
{
    std::vector<double> f;
    const double scale = static_cast<double>(source - 1) / static_cast<double>(target - 1);
    for (uint32_t j = 0; j < target; ++j)
    {
        const double x = j * scale;
        uint32_t x0 = static_cast<uint32_t>(x);
        if (x0 >= source)
            x0 = source - 1;
        f.push_back(x - x0);
    }
    return f;
}

// The first step in doubt for weight f, step by step in long doubles (products of 80 bits).
uint32_t FirstStepInDoubt(double f)
{
    if (std::floor(f * 128.0) == f * 128.0)
        return stretch::kEveryStep;
    const bool exact = static_cast<double>(static_cast<float>(f)) == f;
    for (uint32_t d = 1; d < stretch::kEveryStep; ++d)
    {
        const long double p = static_cast<long double>(d) * f, r = p - std::floor(p);
        const long double distance = std::min(r, 1 - r);
        if (distance < 0x1p-23L + d * 0x1p-21L && !(exact && distance == 0))
            return d;
    }
    return stretch::kEveryStep;
}

const uint32_t kStretches[][2] = {{500, 714}, {11, 15}, {11, 6}, {11, 29}, {300, 1000}, {97, 301}, {2, 9}, {129, 257}};

template <typename T> size_t Stretch(const std::vector<T>& a, const std::vector<T>& b, double f, double m, double M,
                                     uint32_t sure, std::vector<T>& out, int32_t& low, int32_t& high)
{
    return stretch::StretchLine<T>(reinterpret_cast<const unsigned char*>(a.data()),
                                   reinterpret_cast<const unsigned char*>(b.data()), f, 1 - f, m, M, sure,
                                   reinterpret_cast<unsigned char*>(out.data()), a.size(), low, high);
}

template <typename T> void ExpectDoublesSamples(std::mt19937_64& random, const std::string& what)
{
    // Steps of every kind: any, gentle, multiples of a period (whose products fall on or near
    // integers), wide; ranges inside the samples, the whole type, and past it.
    const double ranges[][2] = {{std::is_signed_v<T> ? -20000.0 : 100.0, std::is_signed_v<T> ? 20000.0 : 60000.0},
                                {std::is_signed_v<T> ? -32768.0 : 0.0, std::is_signed_v<T> ? 32767.0 : 65535.0},
                                {-40000.0, 70000.0}};
    size_t lines = 0;
    for (const auto& stretch : kStretches)
    {
        const std::vector<double> weights = Weights(stretch[0], stretch[1]);
        for (size_t j = 0; j < weights.size(); j += 1 + weights.size() / 120)
            for (int kind = 0; kind < 5; ++kind)
            {
                const size_t n = 1 + random() % 300;
                std::vector<T> a(n), b(n), ours(n), doubles(n);
                const int period = 1 + static_cast<int>(random() % 1000);
                for (size_t x = 0; x < n; ++x)
                {
                    const auto first = static_cast<T>(random());
                    int step = 0;
                    if (kind == 0)
                        step = static_cast<int>(static_cast<T>(random())) - first;
                    else if (kind == 1)
                        step = static_cast<int>(random() % 21) - 10;
                    else if (kind == 2)
                        step = period * (static_cast<int>(random() % 61) - 30);
                    else if (kind == 3)
                        step = static_cast<int>(random() % 4001) - 2000;
                    else
                        step = static_cast<int>(stretch[1] - 1) * (static_cast<int>(random() % 5) - 2);
                    a[x] = first;
                    b[x] = static_cast<T>(first + step);
                }
                const auto& range = ranges[random() % 3];
                const double f = weights[j];
                int32_t low = INT32_MAX, high = INT32_MIN, lowExact = INT32_MAX, highExact = INT32_MIN;
                Stretch(a, b, f, range[0], range[1], stretch::SureSteps(f), ours, low, high);
                stretch::StretchLineExact<T>(reinterpret_cast<const unsigned char*>(a.data()),
                                             reinterpret_cast<const unsigned char*>(b.data()), f, 1 - f, range[0],
                                             range[1], reinterpret_cast<unsigned char*>(doubles.data()), n, lowExact,
                                             highExact);
                ASSERT_EQ(std::memcmp(ours.data(), doubles.data(), 2 * n), 0)
                    << what << " stretch " << stretch[0] << " to " << stretch[1] << " sample " << j << " kind " << kind;
                ASSERT_EQ(low, lowExact) << what;
                ASSERT_EQ(high, highExact) << what;
                ++lines;
            }
    }
    EXPECT_GT(lines, 1000u);
}

} // namespace

TEST(StretchLine, EverySampleIsTheDoublesSample)
{
    std::mt19937_64 random(11);
    ExpectDoublesSamples<uint16_t>(random, "unsigned");
    ExpectDoublesSamples<int16_t>(random, "signed");
}

// The sure steps of every weight of a table of stretches, and of weights that are fractions of
// small denominators, floats and of a few bits: never past the first step in doubt, found one
// step at a time.
TEST(StretchLine, SureStepsNeverPassTheFirstStepInDoubt)
{
    std::vector<double> weights = {0.0,       0.5,        0.25,    0.375,       1.0 / 3, 2.0 / 3,   0.1,
                                   1.0 / 256, 3.0 / 1024, 0x1p-44, 1 - 0x1p-40, 0.7f,    1.0 / 713, 0.6180339887498949};
    for (const auto& stretch : kStretches)
    {
        const std::vector<double> w = Weights(stretch[0], stretch[1]);
        for (size_t j = 0; j < w.size(); j += 1 + w.size() / 40)
            weights.push_back(w[j]);
    }
    for (const double f : weights)
        EXPECT_LE(stretch::SureSteps(f), FirstStepInDoubt(f)) << "weight " << f;
    // A weight of a few bits makes every step sure, and an irrational-like one nearly every.
    EXPECT_EQ(stretch::SureSteps(0.375), stretch::kEveryStep);
    EXPECT_GT(stretch::SureSteps(0.6180339887498949), 500u);
}

// A stretch of 500 slices to 714 samples, as a CT of 1 mm slices and 0.7 mm pixels makes: with
// neighbouring slices at most 300 apart, hardly a sample of its planes is tested one by one
// (only where the weight is a fraction of a denominator below 300: 53 of the 714 weights).
TEST(StretchLine, GentleStepsAreNotTestedSampleBySample)
{
    std::mt19937_64 random(5);
    const std::vector<double> weights = Weights(500, 714);
    size_t tested = 0, samples = 0;
    for (const double f : weights)
    {
        std::vector<uint16_t> a(512), b(512), out(512);
        for (size_t x = 0; x < a.size(); ++x)
        {
            a[x] = static_cast<uint16_t>(1000 + random() % 3000);
            b[x] = static_cast<uint16_t>(a[x] + random() % 601 - 300);
        }
        int32_t low = INT32_MAX, high = INT32_MIN;
        tested += Stretch(a, b, f, 0, 65535, stretch::SureSteps(f), out, low, high);
        samples += a.size();
    }
    EXPECT_LE(tested, samples / 10) << "of " << samples;
}
