// Reductions of a list of values, used by the neighbourhood filters.

#include "image/MCImage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

// Without values the start value, the largest float, is returned; Maximum returns its negative.
double MCImage::Minimum(int* values, int count)
{
    double result = 3.4028234663852886e38;
    for (int i = 0; i < count; ++i)
        result = std::min(result, static_cast<double>(values[i]));
    return result;
}

double MCImage::Maximum(int* values, int count)
{
    double result = -3.4028234663852886e38;
    for (int i = 0; i < count; ++i)
        result = std::max(result, static_cast<double>(values[i]));
    return result;
}

// The sum is kept in a double, so large ints do not overflow. The count has to be above 0.
double MCImage::ArithmeticMean(int* values, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
        sum += values[i];
    return sum / count;
}

double MCImage::Median(int* values, int count)
{
    // No middle value without values.
    if (count <= 0)
        return 0;
    int* copy = static_cast<int*>(std::malloc(static_cast<size_t>(count) * sizeof(int)));
    if (!copy)
        return 0;
    std::memcpy(copy, values, static_cast<size_t>(count) * sizeof(int));
    // Works on a copy, so the caller's order is kept. For an even count the upper of the two
    // middle values is taken: 1, 2, 3, 4 gives 3.
    std::nth_element(copy, copy + count / 2, copy + count);
    double result = copy[count / 2];
    std::free(copy);
    return result;
}

// Takes the root of the product: 2 and 8 give 16 and then 4. Meant for positive values, since a
// negative product has no real root for most counts.
double MCImage::GeometricMean(int* values, int count)
{
    double product = 1;
    for (int i = 0; i < count; ++i)
        product *= values[i];
    return std::pow(product, 1.0 / count);
}

// 2 and 6 give 2 / (1/2 + 1/6) = 3.
double MCImage::HarmonicMean(int* values, int count)
{
    double sum = 0;
    for (int i = 0; i < count; ++i)
    {
        // One infinite reciprocal makes the mean 0.
        if (values[i] == 0)
            return 0;
        sum += 1.0 / values[i];
    }
    return count / sum;
}

double MCImage::VectorLength(int* values, int count)
{
    double sum = 0;
    // The cast comes before the multiplication, so the square is formed in double and cannot
    // overflow an int.
    for (int i = 0; i < count; ++i)
        sum += static_cast<double>(values[i]) * values[i];
    return std::sqrt(sum);
}

void MCImage::Sort(short* values, int count)
{
    if (count > 1)
        std::sort(values, values + count);
}
