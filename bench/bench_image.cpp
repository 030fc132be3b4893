// Speed of the image model's hot paths: windowing to 8 bits (against a plain copy of the
// same output), the in-memory TIFF, thumbnails, colour quantisation and region statistics.

#include "image/MCImage.h"
#include "image/MCRegion.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace
{

// Times separate MCImage operations on synthetic frames that are built before the timing loop, so
// a loop covers the operation plus the release of its result. The 16-bit cases share one generator
// of repeatable pseudo-random 12-bit pixels, while the colour case builds three byte planes of its
// own. Buffers that the image calls hand back come from malloc and belong to the caller, so each
// iteration ends with std::free. DoNotOptimize keeps the compiler from dropping results that
// nothing else reads.
std::unique_ptr<MCImage> Frame16(unsigned size)
{
    std::vector<short> px(static_cast<size_t>(size) * size);
    uint32_t state = 12345;
    for (short& v : px)
    {
        // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on every run and
        // platform. From 12345 the first step gives 87628868.
        state = state * 1664525u + 1013904223u;
        // The low bits of such a generator repeat quickly, so the upper half is used. The
        // remainder keeps values in 0 to 4095, within short and the range given to the
        // constructor: 87628868 >> 16 is 1337, the first pixel.
        v = static_cast<short>((state >> 16) % 4096);
    }
    auto image = std::make_unique<MCImage>(px.data(), false, size, size, 0, 4095, 2048, 4096u);
    return image;
}

void WindowTo8Bit(benchmark::State& state)
{
    unsigned size = static_cast<unsigned>(state.range(0));
    std::unique_ptr<MCImage> image = Frame16(size);
    for (auto _ : state)
    {
        unsigned char* out = image->Convert16To8Bit(image->GetImage());
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    // The pixel count is multiplied by the iterations and divided by the elapsed time, then
    // inverted into time per pixel, so the 512 and 2048 runs can be compared directly.
    state.counters["ns/pixel"] = benchmark::Counter(
        static_cast<double>(size) * size, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(WindowTo8Bit)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);

// The bound: allocating and copying the same 8-bit output.
void CopyOf8BitOutput(benchmark::State& state)
{
    size_t size = static_cast<size_t>(state.range(0));
    std::vector<unsigned char> source(size * size, 7);
    for (auto _ : state)
    {
        // The 1066 bytes ahead of the pixels are allocated but not written; only the pixel area is
        // copied.
        unsigned char* out = static_cast<unsigned char*>(std::malloc(size * size + 1066));
        std::memcpy(out + 1066, source.data(), size * size);
        benchmark::DoNotOptimize(out);
        std::free(out);
    }
    state.counters["ns/pixel"] = benchmark::Counter(
        static_cast<double>(size) * size, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(CopyOf8BitOutput)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);

void TiffOfFrame(benchmark::State& state)
{
    std::unique_ptr<MCImage> image = Frame16(static_cast<unsigned>(state.range(0)));
    for (auto _ : state)
    {
        unsigned char* tiff = nullptr;
        unsigned long bytes = 0;
        image->GetTIFFImage(tiff, bytes);
        benchmark::DoNotOptimize(tiff);
        std::free(tiff);
    }
}
BENCHMARK(TiffOfFrame)->Arg(512)->Arg(2048)->Unit(benchmark::kMicrosecond);

void Thumbnail(benchmark::State& state)
{
    std::unique_ptr<MCImage> image = Frame16(static_cast<unsigned>(state.range(0)));
    int method = static_cast<int>(state.range(1));
    for (auto _ : state)
    {
        unsigned char* thumb = MCImage::Resize(image->GetImage(), 160, 160, method);
        benchmark::DoNotOptimize(thumb);
        std::free(thumb);
    }
}
// Each pair is the side of the source frame, then the method passed to Resize; the output stays
// 160 x 160.
BENCHMARK(Thumbnail)->Args({512, 1})->Args({2048, 1})->Args({512, 2})->Args({2048, 2})->Unit(benchmark::kMicrosecond);

void QuantiseColour(benchmark::State& state)
{
    unsigned size = 1024;
    std::vector<unsigned char> r(size * size), g(size * size), b(size * size);
    for (size_t i = 0; i < r.size(); ++i)
    {
        // The three moduli differ and all stay below 256, so the casts lose nothing and the planes
        // do not repeat in step. Pixel 1024, the first of the second row, gets 1024 % 251 = 20, 1
        // and 7168 % 239 = 237.
        r[i] = static_cast<unsigned char>(i % 251);
        g[i] = static_cast<unsigned char>((i / 1024) % 241);
        b[i] = static_cast<unsigned char>((i * 7) % 239);
    }
    MCImage image(r.data(), g.data(), b.data(), size, size, 128, 256u);
    for (auto _ : state)
    {
        unsigned char* paletted = MCImage::ColorToPalette(image.GetImage());
        benchmark::DoNotOptimize(paletted);
        std::free(paletted);
    }
}
BENCHMARK(QuantiseColour)->Unit(benchmark::kMillisecond);

void RegionStatistics(benchmark::State& state)
{
    std::unique_ptr<MCImage> image = Frame16(2048);
    MCRegion region(2048, 2048);
    CRect rect(100, 100, 1900, 1900);
    region.NewRegion(rect);
    for (auto _ : state)
    {
        // One iteration covers both statistics, so the reported time is their sum.
        double mean = image->GetMeanValue(&region);
        double deviation = image->GetStdDeviation(&region);
        benchmark::DoNotOptimize(mean);
        benchmark::DoNotOptimize(deviation);
    }
}
BENCHMARK(RegionStatistics)->Unit(benchmark::kMillisecond);

} // namespace
