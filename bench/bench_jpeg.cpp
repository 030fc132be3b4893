// JPEG adapter: encoding and decoding one 512 x 512 frame, 8-bit baseline and lossless, 16-bit
// lossless. The image is a smooth body-like disc with mild noise, so the coders see realistic
// entropy rather than flat or random data. Compare with `dcmcjpeg`/`dcmdjpeg` on the same frame.

#include "file/JpegAdapter.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

const int kSide = 512;

// Pixels as the adapter takes them: bytes for 8 bits, native 16-bit words above.
std::vector<unsigned char> Frame(int bits)
{
    const int maxValue = (1 << bits) - 1;
    const int sampleBytes = bits > 8 ? 2 : 1;
    std::vector<unsigned char> pixels(size_t(kSide) * kSide * sampleBytes);
    uint32_t state = 2463534242u;
    for (int y = 0; y < kSide; ++y)
        for (int x = 0; x < kSide; ++x)
        {
            const double dx = x - kSide / 2.0, dy = y - kSide / 2.0;
            const double inside = std::max(0.0, 1.0 - std::sqrt(dx * dx + dy * dy) / (kSide / 2.0));
            state ^= state << 13, state ^= state >> 17, state ^= state << 5;
            const int noise = int(state % 9) - 4;
            const int value = std::clamp(int(inside * maxValue * 0.8) + noise * (maxValue / 255), 0, maxValue);
            const size_t i = size_t(y) * kSide + size_t(x);
            if (sampleBytes == 1)
            {
                pixels[i] = uint8_t(value);
            }
            else
            {
                const uint16_t word = uint16_t(value);
                memcpy(&pixels[i * 2], &word, 2);
            }
        }
    return pixels;
}

// range(0): bits; range(1): quality (0 lossless)
void BM_JpegEncode(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const auto quality = uint8_t(state.range(1));
    const std::vector<unsigned char> pixels = Frame(bits);
    for (auto _ : state)
    {
        unsigned char* stream = nullptr;
        uint64_t size = 0;
        if (!JPEG_Compress(pixels.data(), kSide, kSide, bits, quality, &stream, &size))
            state.SkipWithError("encoding failed");
        benchmark::DoNotOptimize(stream);
        free(stream);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(pixels.size()));
}

void BM_JpegDecode(benchmark::State& state)
{
    const int bits = int(state.range(0));
    const auto quality = uint8_t(state.range(1));
    const std::vector<unsigned char> pixels = Frame(bits);
    unsigned char* stream = nullptr;
    uint64_t size = 0;
    if (!JPEG_Compress(pixels.data(), kSide, kSide, bits, quality, &stream, &size))
    {
        state.SkipWithError("encoding failed");
        return;
    }
    std::vector<unsigned char> out(pixels.size());
    for (auto _ : state)
    {
        if (!JPEG_Decompress(stream, size, bits, out.data(), out.size()))
            state.SkipWithError("decoding failed");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(out.size()));
    state.counters["stream_bytes"] = double(size);
    free(stream);
}

void Frames(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"bits", "quality"});
    b->Args({8, 90});
    b->Args({8, 0});
    b->Args({16, 0});
    b->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_JpegEncode)->Apply(Frames);
BENCHMARK(BM_JpegDecode)->Apply(Frames);

} // namespace
