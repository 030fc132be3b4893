// Data set codec: header reads of many small files, a full read of a large multi-frame
// file, and serialisation into a buffer sized in advance.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "BenchDataSet.h"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace
{

using bench::Build;

// Times header reads, a full read, serialisation and header copies of CDicomHeader. The read
// benchmarks write their files into a folder from TempFolder before the loop and remove it after
// the loop, so only the reads are timed. The serialisation and copy benchmarks work in memory on a
// header built once. HeaderCopyAndFree holds the loop shared by the three copy benchmarks, which
// differ only in the HeaderCopy value they pass.
std::string TempFolder()
{
    // A writable array, because mkdtemp puts the chosen name over the six X's and returns this
    // same pointer. The returned string copies it before the array goes away.
    char name[] = "/tmp/bench_dicom_XXXXXX";
    return mkdtemp(name);
}

long PeakRssKiB()
{
    struct rusage ru
    {
    };
    getrusage(RUSAGE_SELF, &ru);
    // On Linux this is in KiB. It is the highest level the process has reached so far, so it never
    // falls when memory is freed.
    return ru.ru_maxrss;
}

void BM_ReadHeaderOfSmallFiles(benchmark::State& state)
{
    const int nFiles = static_cast<int>(state.range(0));
    std::string folder = TempFolder();
    std::vector<std::string> paths;
    {
        // One header is built and written under every name, so the files differ in name only. The
        // inner scope destroys it before the timing starts.
        CDicomHeader h;
        Build(h, 64, 64, 1);
        for (int i = 0; i < nFiles; i++)
        {
            paths.push_back(folder + "/f" + std::to_string(i) + ".dcm");
            h.WriteFile(CStringA(paths.back().c_str()));
        }
    }
    for (auto _ : state)
    {
        for (const std::string& p : paths)
        {
            CDicomHeader h;
            benchmark::DoNotOptimize(h.ReadHeader(CStringA(p.c_str()), true));
        }
    }
    // kIsRate divides the total by the time of the run: 10,000 files in 3 iterations that take 6
    // seconds give 5,000 files/s.
    state.counters["files/s"] =
        benchmark::Counter(static_cast<double>(nFiles) * state.iterations(), benchmark::Counter::kIsRate);
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_ReadHeaderOfSmallFiles)->Arg(10000)->Unit(benchmark::kMillisecond);

void BM_ReadLargeMultiFrameFile(benchmark::State& state)
{
    // 512 x 512 x 16 bits = 512 KiB a frame.
    const unsigned int nFrames = static_cast<unsigned int>(state.range(0));
    std::string folder = TempFolder();
    std::string path = folder + "/large.dcm";
    {
        CDicomHeader h;
        Build(h, 512, 512, nFrames);
        h.WriteFile(CStringA(path.c_str()));
    }
    uint64_t nBytes = std::filesystem::file_size(path);
    // Taken after the file has been built and written, so the memory this took is already in the
    // peak. The growth shows only what the reads add above that level; 0 means they stayed below
    // it, not that they used nothing.
    long before = PeakRssKiB();
    for (auto _ : state)
    {
        CDicomHeader h;
        benchmark::DoNotOptimize(h.ReadFile(CStringA(path.c_str()), true));
    }
    state.SetBytesProcessed(static_cast<int64_t>(nBytes) * state.iterations());
    state.counters["peak_MiB"] = static_cast<double>(PeakRssKiB()) / 1024.0;
    state.counters["peak_growth_MiB"] = static_cast<double>(PeakRssKiB() - before) / 1024.0;
    state.counters["file_MiB"] = static_cast<double>(nBytes) / (1024.0 * 1024.0);
    std::filesystem::remove_all(folder);
}
// The count is fixed at three because each iteration reads about 500 MiB (1,000 frames of 512
// KiB).
BENCHMARK(BM_ReadLargeMultiFrameFile)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_SerializeDataSet(benchmark::State& state)
{
    CDicomHeader h;
    Build(h, 512, 512, static_cast<unsigned int>(state.range(0)));
    unsigned long nSize = static_cast<unsigned long>(h.CalculateFileSize());
    unsigned char* buffer = static_cast<unsigned char*>(malloc(nSize));
    for (auto _ : state)
    {
        // SerializeFile takes both by reference and may change them, so it gets copies. The
        // originals are needed for the next iteration, for the check below and for the final free.
        unsigned char* p = buffer;
        unsigned long n = nSize;
        benchmark::DoNotOptimize(h.SerializeFile(p, n));
        // The buffer was sized exactly: it never moves.
        if (p != buffer)
            state.SkipWithError("buffer reallocated");
    }
    state.SetBytesProcessed(static_cast<int64_t>(nSize) * state.iterations());
    free(buffer);
}
BENCHMARK(BM_SerializeDataSet)->Arg(100)->Unit(benchmark::kMillisecond);

// A series' copy of a file's header as the series makes it (without pixel data) and frees it
// at its close: at once, packed (never read), and packed then made into elements (an undo).
enum class HeaderCopy
{
    Eager,
    Deferred,
    DeferredMaterialised
};

void HeaderCopyAndFree(benchmark::State& state, HeaderCopy kind)
{
    CDicomHeader source;
    // The source is made once and stays unchanged as the basis of each copy. On failure the
    // function returns before the loop, so no time is reported.
    if (!bench::BuildCt(source, 0, 1))
    {
        state.SkipWithError("the CT header could not be made");
        return;
    }
    for (auto _ : state)
    {
        // The time covers making the copy, asking for its tag count and deleting it. The three
        // kinds share this path, so the difference between their times comes from the way of
        // copying and from Materialise.
        CDicomHeader* copy = kind == HeaderCopy::Eager ? CDicomHeader::CopyWithoutPixelData(&source)
                                                       : CDicomHeader::DeferredCopyWithoutPixelData(&source);
        if (kind == HeaderCopy::DeferredMaterialised)
            copy->Materialise();
        benchmark::DoNotOptimize(copy->GetTagCount());
        delete copy;
    }
    // Lets the time be related to the size of the header, for example 50 microseconds for 200
    // elements is 0.25 each.
    state.counters["elements"] = static_cast<double>(source.GetTagCount());
}

void BM_HeaderCopy_Eager(benchmark::State& state)
{
    HeaderCopyAndFree(state, HeaderCopy::Eager);
}
BENCHMARK(BM_HeaderCopy_Eager)->Unit(benchmark::kMicrosecond);

void BM_HeaderCopy_Deferred(benchmark::State& state)
{
    HeaderCopyAndFree(state, HeaderCopy::Deferred);
}
BENCHMARK(BM_HeaderCopy_Deferred)->Unit(benchmark::kMicrosecond);

void BM_HeaderCopy_DeferredMaterialised(benchmark::State& state)
{
    HeaderCopyAndFree(state, HeaderCopy::DeferredMaterialised);
}
BENCHMARK(BM_HeaderCopy_DeferredMaterialised)->Unit(benchmark::kMicrosecond);

} // namespace
