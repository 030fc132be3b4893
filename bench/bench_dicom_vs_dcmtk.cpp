// Our data set reader next to DCMTK's on the same files, made once at start-up in a
// temporary folder: header reads of 10,000 small files and a full read of a large
// multi-frame file.
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CDicomTag7FE0.h"
#include "BenchDataSet.h"
#include "BenchReport.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/oflog/oflog.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

using bench::Build;

constexpr int kSmallFiles = 10000;
constexpr unsigned int kLargeFrames = 1000; // 512 KiB a frame: 500 MiB

// The shared files, made on first use and removed at exit.
struct Files
{
    std::string folder;
    std::vector<std::string> small;
    std::string large;
    uint64_t nLargeBytes = 0;

    Files()
    {
        // DCMTK warns on every header-only read; printing that is not what is measured.
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        char name[] = "/tmp/bench_dicom_vs_dcmtk_XXXXXX";
        folder = mkdtemp(name);
        {
            CDicomHeader h;
            Build(h, 64, 64, 1);
            for (int i = 0; i < kSmallFiles; i++)
            {
                small.push_back(folder + "/f" + std::to_string(i) + ".dcm");
                h.WriteFile(CStringA(small.back().c_str()));
            }
        }
        large = folder + "/large.dcm";
        {
            CDicomHeader h;
            Build(h, 512, 512, kLargeFrames);
            h.WriteFile(CStringA(large.c_str()));
        }
        nLargeBytes = std::filesystem::file_size(large);
    }
    ~Files() { std::filesystem::remove_all(folder); }
};

const Files& TheFiles()
{
    static Files files;
    return files;
}

// The header rows' rate, with the load they ran at (their ratio to the page-cache row is the
// table's "x page cache").
void SmallFilesRate(benchmark::State& state)
{
    state.counters["files/s"] = benchmark::Counter(
        static_cast<double>(kSmallFiles) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    bench::Report(state);
}

void BM_HeaderOfSmallFiles_Ours(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state)
    {
        for (const std::string& p : files.small)
        {
            CDicomHeader h;
            benchmark::DoNotOptimize(h.ReadHeader(CStringA(p.c_str()), true));
        }
    }
    SmallFilesRate(state);
}
BENCHMARK(BM_HeaderOfSmallFiles_Ours)->Unit(benchmark::kMillisecond);

// The bytes a header read needs (each file but its pixel value, 64 x 64 x 16 bits at its end),
// from the page cache and nothing else: open, the size, one read, close. What a header read
// costs beyond this is its parse.
void BM_HeaderOfSmallFiles_PageCache(benchmark::State& state)
{
    const Files& files = TheFiles();
    constexpr size_t kPixelBytes = 64 * 64 * 2;
    std::vector<unsigned char> buffer(64 * 1024);
    for (auto _ : state)
    {
        size_t nRead = 0;
        for (const std::string& p : files.small)
        {
            const int fd = open(p.c_str(), O_RDONLY | O_CLOEXEC);
            struct stat st;
            if (fd < 0 || fstat(fd, &st) != 0)
            {
                state.SkipWithError("a file did not open");
                if (fd >= 0)
                    close(fd);
                return;
            }
            const size_t nSize = static_cast<size_t>(st.st_size);
            const size_t nWant = std::min(buffer.size(), nSize > kPixelBytes ? nSize - kPixelBytes : nSize);
            const ssize_t n = read(fd, buffer.data(), nWant);
            close(fd);
            if (n != static_cast<ssize_t>(nWant))
            {
                state.SkipWithError("a file did not read whole");
                return;
            }
            nRead += static_cast<size_t>(n);
        }
        benchmark::DoNotOptimize(nRead);
    }
    SmallFilesRate(state);
}
BENCHMARK(BM_HeaderOfSmallFiles_PageCache)->Unit(benchmark::kMillisecond);

// DCMTK stops parsing at the Pixel Data element, as our header read does.
void BM_HeaderOfSmallFiles_Dcmtk(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state)
    {
        for (const std::string& p : files.small)
        {
            DcmFileFormat ff;
            OFCondition c = ff.loadFileUntilTag(p.c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength, ERM_autoDetect,
                                                DCM_PixelData);
            if (c.bad())
                state.SkipWithError(c.text());
            benchmark::DoNotOptimize(ff);
        }
    }
    SmallFilesRate(state);
}
BENCHMARK(BM_HeaderOfSmallFiles_Dcmtk)->Unit(benchmark::kMillisecond);

// Arg 1: the whole file read into memory first; arg 0: frames read straight from the file.
void BM_LargeMultiFrame_Ours(benchmark::State& state)
{
    const Files& files = TheFiles();
    const bool bInMemory = state.range(0) != 0;
    for (auto _ : state)
    {
        CDicomHeader h;
        benchmark::DoNotOptimize(h.ReadFile(CStringA(files.large.c_str()), bInMemory));
    }
    state.SetBytesProcessed(static_cast<int64_t>(files.nLargeBytes) * state.iterations());
}
BENCHMARK(BM_LargeMultiFrame_Ours)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Every value loaded (no length limit, nothing left for lazy loading), as ours holds it.
void BM_LargeMultiFrame_Dcmtk(benchmark::State& state)
{
    const Files& files = TheFiles();
    for (auto _ : state)
    {
        DcmFileFormat ff;
        OFCondition c = ff.loadFile(files.large.c_str(), EXS_Unknown, EGL_noChange, 0xFFFFFFFFu, ERM_autoDetect);
        // Asking for the pixels loads them should anything have been left on disk.
        const Uint16* pixels = nullptr;
        if (c.good())
            c = ff.getDataset()->findAndGetUint16Array(DCM_PixelData, pixels);
        if (c.bad() || pixels == nullptr)
            state.SkipWithError(c.text());
        benchmark::DoNotOptimize(pixels);
        benchmark::DoNotOptimize(ff);
    }
    state.SetBytesProcessed(static_cast<int64_t>(files.nLargeBytes) * state.iterations());
}
BENCHMARK(BM_LargeMultiFrame_Dcmtk)->Unit(benchmark::kMillisecond);

} // namespace
