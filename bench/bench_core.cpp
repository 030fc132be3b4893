// Core layer: building and searching CStringA texts, and the password-protected container.
// The 1 KB container runs are the key derivation alone. A 50 MB run adds the cipher (compare
// with `openssl speed -evp aes-256-gcm` on the same machine) and the first touch of its new
// 50 MB result block, which BM_FreshBlock measures by itself.

#include "core/CStringA.h"
#include "core/FileEncryption.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

// Times the CStringA operations and the password container, then the bare cost of touching a new
// block of the container's large size. Inputs that should not be timed are built ahead of each
// loop, and results go through DoNotOptimize so that the compiler can't drop the work. Sample
// gives both container benchmarks their plain bytes. EncryptFile and DecryptFile hand back a block
// through a pointer reference, which the caller frees with std::free. kLargeFile sizes the large
// container runs and BM_FreshBlock alike, so their times can be set against each other.
const unsigned long kLargeFile = 50ul * 1024 * 1024;

std::vector<unsigned char> Sample(unsigned long size)
{
    std::vector<unsigned char> bytes(size);
    // Keeps bits 24 to 31 of the product, so the bytes look mixed yet are the same in every run:
    // index 1 gives 0x9E3779B1 and so 0x9E, index 2 gives 0x3C.
    for (unsigned long i = 0; i < size; ++i)
        bytes[i] = static_cast<unsigned char>(i * 2654435761u >> 24);
    return bytes;
}

// A line of a header dump, as the text views build them.
void BM_StringAppendLines(benchmark::State& state)
{
    const int lines = static_cast<int>(state.range(0));
    for (auto _ : state)
    {
        // Starts empty in every iteration, so growing the text from nothing is part of the time. A
        // line adds 15 + 8 + 1 = 24 characters, which makes 24,000 for 1,000 lines.
        CStringA text;
        for (int i = 0; i < lines; ++i)
        {
            text += "(0010,0010) PN ";
            text += "Doe^John";
            text += '\n';
        }
        benchmark::DoNotOptimize(text.GetBuffer());
    }
    state.SetItemsProcessed(state.iterations() * lines);
}
BENCHMARK(BM_StringAppendLines)->Arg(100)->Arg(1000);

void BM_StringFormat(benchmark::State& state)
{
    CStringA text;
    int n = 0;
    for (auto _ : state)
    {
        ++n;
        // The mask keeps the second number at four hex digits however long the run is. The first
        // pass gives "(0028,0001) DS 0.5000".
        text.Format("(%04X,%04X) %s %.4f", 0x0028, n & 0xFFFF, "DS", n * 0.5);
        benchmark::DoNotOptimize(text.GetBuffer());
    }
}
BENCHMARK(BM_StringFormat);

void BM_StringFind(benchmark::State& state)
{
    // The match stands behind the whole fill, so both Find calls have to get past every 'a'.
    // "needle" holds no 'a', so ReverseFind ends at the last character of the fill.
    CStringA text('a', static_cast<int>(state.range(0)));
    text += "needle";
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(text.Find("needle"));
        benchmark::DoNotOptimize(text.Find('n'));
        benchmark::DoNotOptimize(text.ReverseFind('a'));
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * 3);
}
BENCHMARK(BM_StringFind)->Arg(1 << 10)->Arg(1 << 16);

void BM_StringReplace(benchmark::State& state)
{
    const CStringA source = []
    {
        CStringA s;
        for (int i = 0; i < 1000; ++i)
            s += "O'Brien's\r\n\r\n";
        return s;
    }();
    for (auto _ : state)
    {
        // Replace changes the text in place, so each iteration needs a new copy; otherwise the
        // quotes would double again on every pass. The first call grows each 13-character piece to
        // 15, the second brings it back to 13.
        CStringA text(source);
        benchmark::DoNotOptimize(text.Replace("'", "''"));
        benchmark::DoNotOptimize(text.Replace("\r\n\r\n", "\n\n"));
    }
    state.SetBytesProcessed(state.iterations() * source.GetLength());
}
BENCHMARK(BM_StringReplace);

void BM_ContainerEncrypt(benchmark::State& state)
{
    const auto plain = Sample(static_cast<unsigned long>(state.range(0)));
    for (auto _ : state)
    {
        unsigned char* container = nullptr;
        unsigned long size = 0;
        if (!EncryptFile(plain.data(), plain.size(), "password", container, size))
            state.SkipWithError("encryption failed");
        std::free(container);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ContainerEncrypt)->Arg(1024)->Arg(kLargeFile)->Unit(benchmark::kMillisecond);

void BM_ContainerDecrypt(benchmark::State& state)
{
    const auto plain = Sample(static_cast<unsigned long>(state.range(0)));
    // Made once, outside the timing, and read by every iteration, so it may only be freed after
    // the loop.
    unsigned char* container = nullptr;
    unsigned long containerSize = 0;
    EncryptFile(plain.data(), plain.size(), "password", container, containerSize);
    for (auto _ : state)
    {
        unsigned char* output = nullptr;
        unsigned long size = 0;
        if (!DecryptFile(container, containerSize, "password", output, size))
            state.SkipWithError("decryption failed");
        std::free(output);
    }
    std::free(container);
    state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ContainerDecrypt)->Arg(1024)->Arg(kLargeFile)->Unit(benchmark::kMillisecond);

// What any function returning a new 50 MB block pays: fresh pages from the kernel.
void BM_FreshBlock(benchmark::State& state)
{
    for (auto _ : state)
    {
        unsigned char* block = static_cast<unsigned char*>(std::malloc(kLargeFile));
        if (!block)
            state.SkipWithError("no memory");
        else
            std::memset(block, 1, kLargeFile);
        // Without this the compiler may remove the allocation, the fill and the free together, as
        // nothing else reads the block.
        benchmark::DoNotOptimize(block);
        std::free(block);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kLargeFile));
}
BENCHMARK(BM_FreshBlock)->Unit(benchmark::kMillisecond);

} // namespace
