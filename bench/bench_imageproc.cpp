// Image filters on a 2048 x 2048 frame.

#include "image/MCImage.h"
#include "imageproc/CImageProc.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace
{

// Measures CImageProc filters on two shared square frames, one 16-bit and one 8-bit, each built on
// first use and kept for the whole process. Most cases go through Run, which makes a processor per
// iteration, applies the filter and deletes the image it returns. The banded median instead calls
// the row worker directly from its own threads. Throughput is reported in pixels per second.
constexpr int kSize = 2048;

// A 12-bit CT-like frame: smooth structure plus noise.
MCImage* Frame16()
{
    // The static owns the frame and callers get a borrowed pointer they must not delete. Seeding
    // with a constant gives every run the same input.
    static std::unique_ptr<MCImage> img = []
    {
        std::mt19937 gen(1);
        std::normal_distribution<double> noise(0, 40);
        std::vector<short> px(std::size_t(kSize) * kSize);
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
            {
                // The smooth part spans 848 to 3248; noise with deviation 40 rarely gets near the
                // limits, and the clamp keeps the conversion to short in range even then.
                double v = 2048 + 1200 * std::sin(x / 97.0) * std::cos(y / 131.0) + noise(gen);
                px[std::size_t(y) * kSize + x] = static_cast<short>(std::clamp(v, 0.0, 4095.0));
            }
        return std::make_unique<MCImage>(px.data(), false, kSize, kSize, 0, 4095, 2048, 4096);
    }();
    return img.get();
}

MCImage* Frame8()
{
    static std::unique_ptr<MCImage> img = []
    {
        std::mt19937 gen(2);
        // Drawn as int because the standard distribution does not accept character types; 0 to 255
        // fits the cast.
        std::uniform_int_distribution<int> d(0, 255);
        std::vector<unsigned char> px(std::size_t(kSize) * kSize);
        for (auto& p : px)
            p = static_cast<unsigned char>(d(gen));
        return std::make_unique<MCImage>(px.data(), kSize, kSize, 8, false, 0, 255, 128, 256);
    }();
    return img.get();
}

// The operation must return a new image that the caller owns, since unique_ptr deletes it.
// Building the processor and deleting the result are part of the measured time.
template <class F> void Run(benchmark::State& state, MCImage* img, F op)
{
    for (auto _ : state)
    {
        CImageProc proc(img);
        std::unique_ptr<MCImage> out(op(proc));
        benchmark::DoNotOptimize(out.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
}

void BM_Median16(benchmark::State& state)
{
    int r = static_cast<int>(state.range(0));
    Run(state, Frame16(), [r](CImageProc& p) { return p.Median(r); });
}
BENCHMARK(BM_Median16)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_Median8(benchmark::State& state)
{
    int r = static_cast<int>(state.range(0));
    Run(state, Frame8(), [r](CImageProc& p) { return p.Median(r); });
}
BENCHMARK(BM_Median8)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond);

// The 8-bit band worker over every core, one band of rows per thread.
void BM_MedianBands8(benchmark::State& state)
{
    MCImage* src = Frame8();
    int radius = static_cast<int>(state.range(0));
    unsigned n = std::max(1u, std::thread::hardware_concurrency());
    for (auto _ : state)
    {
        // Every iteration starts from a fresh copy of the source, and that copy is timed too.
        std::unique_ptr<MCImage> dst(new MCImage(src));
        std::vector<tagPROCARGS> bands;
        // Bounds are inclusive, and multiplying before dividing leaves no gap or overlap: three
        // threads get rows 0-681, 682-1364 and 1365-2047. Each band points at the same radius,
        // which outlives the threads.
        for (unsigned b = 0; b < n; ++b)
            bands.push_back({src, dst.get(), 0, 0, kSize - 1, kSize - 1, nullptr, int(b * kSize / n),
                             int((b + 1) * kSize / n) - 1, &radius});
        // Filled only once bands is complete, because each entry keeps the address of a band and a
        // growing vector would move them. The threads take addresses into this vector for the same
        // reason.
        std::vector<tagTHREADPROC> starts;
        for (auto& band : bands)
            starts.push_back({nullptr, [](void* a) { MedianProc(static_cast<tagPROCARGS*>(a)); }, &band});
        std::vector<std::thread> threads;
        for (auto& s : starts)
            threads.emplace_back(ThreadProc, &s);
        // All threads must finish before dst, bands and starts go out of scope at the end of the
        // iteration.
        for (auto& t : threads)
            t.join();
        benchmark::DoNotOptimize(dst.get());
    }
    state.SetItemsProcessed(state.iterations() * int64_t(kSize) * kSize);
}
// Wall time is needed here: the main thread mostly waits in join, so its own CPU time would miss
// the workers' effort.
BENCHMARK(BM_MedianBands8)->Arg(1)->Arg(3)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Gaussian16(benchmark::State& state)
{
    Run(state, Frame16(), [](CImageProc& p) { return p.Gaussian(2.0); });
}
BENCHMARK(BM_Gaussian16)->Unit(benchmark::kMillisecond);

void BM_Unsharp16(benchmark::State& state)
{
    Run(state, Frame16(), [](CImageProc& p) { return p.Unsharp(2, 100, 0); });
}
BENCHMARK(BM_Unsharp16)->Unit(benchmark::kMillisecond);

void BM_Equalize16(benchmark::State& state)
{
    Run(state, Frame16(), [](CImageProc& p) { return p.Equalize(); });
}
BENCHMARK(BM_Equalize16)->Unit(benchmark::kMillisecond);

void BM_Equalize8(benchmark::State& state)
{
    Run(state, Frame8(), [](CImageProc& p) { return p.Equalize(); });
}
BENCHMARK(BM_Equalize8)->Unit(benchmark::kMillisecond);

} // namespace
