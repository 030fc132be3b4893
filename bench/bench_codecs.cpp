// Decoding and encoding of one 512 x 512 16-bit frame per codec.
#include "file/Jpeg2000Codec.h"
#include "file/JpegAdapter.h"
#include "file/JpegLsCodec.h"
#include "file/RleCodec.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <vector>

namespace
{

constexpr int kSide = 512;

// A CT-like frame: smooth body, flat background, some noise.
const std::vector<uint8_t>& Frame()
{
    // Built on the first call and shared afterwards, so every codec works on the same 524288
    // bytes.
    static const std::vector<uint8_t> frame = []
    {
        std::vector<uint8_t> f(static_cast<size_t>(kSide) * kSide * 2);
        // A fixed seed gives the same noise, and so the same compressed sizes, in each run.
        uint32_t state = 7;
        for (int y = 0; y < kSide; y++)
            for (int x = 0; x < kSide; x++)
            {
                // Unsigned arithmetic wraps modulo 2^32, which the generator relies on; it also
                // steps for background pixels.
                state = state * 1103515245u + 12345u;
                int dx = x - kSide / 2, dy = y - kSide / 2;
                // Inside a circle of radius 200 the value is 1000 plus a diagonal ramp plus noise
                // of 0 to 15, outside it is 0. The centre pixel (256, 256) gets 1512 to 1527, and
                // no value passes 1809, so 12 bits would hold them.
                uint32_t v = dx * dx + dy * dy < 200 * 200 ? 1000 + (x + y) + ((state >> 16) & 15) : 0;
                size_t i = (static_cast<size_t>(y) * kSide + x) * 2;
                // Low byte first: 1512 is 0x05E8 and is stored as E8, 05.
                f[i] = static_cast<uint8_t>(v);
                f[i + 1] = static_cast<uint8_t>(v >> 8);
            }
        return f;
    }();
    return frame;
}

std::vector<uint8_t> RleEncode()
{
    // Two steps, both timed by the encode benchmark: the frame is split into planes, then these
    // are packed into a fragment. A row is 2 * kSide = 1024 bytes.
    return RleEncodeFragment(RleFramePlanes(Frame().data(), kSide, kSide, 16, 2 * kSide, false));
}

void BM_RleEncode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(RleEncode());
}

void BM_RleDecode(benchmark::State& state)
{
    // Encoded before the loop, so that only decoding is timed; the output buffer is likewise
    // allocated once and overwritten by each pass.
    std::vector<uint8_t> fragment = RleEncode();
    RleFrameLayout layout{16, 1, 0, static_cast<uint64_t>(kSide) * kSide, Frame().size()};
    std::vector<uint8_t> raw(Frame().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(RleDecodeFragment(fragment.data(), fragment.size(), layout, raw.data()));
}

std::vector<uint8_t> JlsEncode()
{
    return JpegLsEncodeFrame(Frame().data(), Frame().size(), kSide, kSide, 16, 1, Frame().size() + 1024);
}

void BM_JpegLsEncode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(JlsEncode());
}

void BM_JpegLsDecode(benchmark::State& state)
{
    std::vector<uint8_t> stream = JlsEncode();
    std::vector<uint8_t> raw(Frame().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(JpegLsDecodeFrame(stream.data(), stream.size(), raw.data(), raw.size()));
}

std::vector<uint8_t> J2kEncode()
{
    return J2kEncodeFrame(Frame().data(), kSide, kSide, 1, 16, false, 0, Frame().size() * 2);
}

void BM_Jpeg2000Encode(benchmark::State& state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(J2kEncode());
}

void BM_Jpeg2000Decode(benchmark::State& state)
{
    std::vector<uint8_t> stream = J2kEncode();
    J2kFrameLayout layout{kSide, kSide, 16, 1, Frame().size()};
    // This decoder returns a buffer that the caller must free, so allocation and release are part
    // of the time here, unlike in the decoders that fill raw.
    for (auto _ : state)
        free(J2kDecodeFragment(stream.data(), stream.size(), layout));
}

void BM_JpegLosslessEncode(benchmark::State& state)
{
    for (auto _ : state)
    {
        // JPEG_Compress hands back its own buffer through pOut; it is freed in each pass, or
        // memory would grow with the iteration count.
        unsigned char* pOut = nullptr;
        uint64_t nOut = 0;
        JPEG_Compress(Frame().data(), kSide, kSide, 16, 0, &pOut, &nOut);
        free(pOut);
    }
}

void BM_JpegLosslessDecode(benchmark::State& state)
{
    unsigned char* pStream = nullptr;
    uint64_t nStream = 0;
    JPEG_Compress(Frame().data(), kSide, kSide, 16, 0, &pStream, &nStream);
    std::vector<uint8_t> raw(Frame().size());
    for (auto _ : state)
        benchmark::DoNotOptimize(JPEG_Decompress(pStream, nStream, 16, raw.data(), raw.size()));
    // The loop reads this one stream in each pass, so it can be released only after the last.
    free(pStream);
}

} // namespace

BENCHMARK(BM_RleEncode);
BENCHMARK(BM_RleDecode);
BENCHMARK(BM_JpegLsEncode);
BENCHMARK(BM_JpegLsDecode);
BENCHMARK(BM_Jpeg2000Encode);
BENCHMARK(BM_Jpeg2000Decode);
BENCHMARK(BM_JpegLosslessEncode);
BENCHMARK(BM_JpegLosslessDecode);
