// The file layer next to DCMTK on the same files: a series of single-frame files, a large
// multi-frame file read into memory, every frame image of it built, single-frame decodes, a
// header-only read of a deflated file and windowing 16 -> 8 bits. A large JPEG 2000 frame is
// set beside the same OpenJPEG on one thread. Cases are named BM_<row>_<side>; scripts/bench.sh
// runs every case in its own process, so that no case warms the caches for another, and
// prints the ratios of each row.
//
// The files are made once in LUMORA_BENCH_DATA (a temporary folder when unset) by a child
// process, so that making them counts neither in the timings nor in the peak memory.
#include "BenchDataSet.h"

#include "Dispatch.h"
#include "dicom/CDicomHeader.h"
#include "file/CDicomFile.h"
#include "file/Jpeg2000Codec.h"
#include "image/MCImage.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

constexpr int kSlices = 500;
constexpr unsigned int kFrames = 500;
constexpr unsigned int kWindowSide = 2048;

std::string Folder()
{
    return bench::DataFolder("/tmp/bench_filelayer_XXXXXX");
}

std::string SlicePath(int i)
{
    return Folder() + "/series/s" + std::to_string(i) + ".dcm";
}

std::string MultiFramePath(const char* codec)
{
    return Folder() + "/multi_" + codec + ".dcm";
}

std::string SingleFramePath(const char* codec)
{
    return Folder() + "/single_" + codec + ".dcm";
}

std::string J2kFramePath()
{
    return Folder() + "/frame2048.j2k";
}

// Runs a DCMTK tool without a shell; true when it succeeded.
bool RunTool(std::vector<std::string> args)
{
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// CT-like pixels: a smooth ramp with some texture, so that codecs have real work.
void FillFrames(CDicomHeader& h, uint16_t rows, uint16_t columns, unsigned int nFrames)
{
    auto* lpPixel = new CDicomTag7FE0(0x7FE0, 0x0010);
    lpPixel->SetVR(CStringA("OW"));
    const uint64_t n = uint64_t(rows) * columns;
    for (unsigned int k = 0; k < nFrames; k++)
    {
        auto* frame = static_cast<uint16_t*>(malloc(2 * n));
        for (uint64_t i = 0; i < n; i++)
            frame[i] = static_cast<uint16_t>(((i % columns) * 3 + (i / columns) * 5 + k * 7 + (i * 2654435761u >> 28)) &
                                             0x0FFF);
        lpPixel->AddFrame(reinterpret_cast<unsigned char*>(frame), static_cast<unsigned int>(2 * n));
    }
    h.ReplaceTag(lpPixel);
}

void MakeFiles()
{
    std::filesystem::create_directories(Folder() + "/series");
    for (int i = 0; i < kSlices; ++i)
    {
        if (std::filesystem::exists(SlicePath(i)))
            continue;
        CDicomHeader h;
        bench::Build(h, 512, 512, 1);
        FillFrames(h, 512, 512, 1);
        bench::AddText(h, 0x0020, 0x0013, std::to_string(i + 1).c_str());
        h.WriteFile(CStringA(SlicePath(i).c_str()));
    }
    const std::string native = MultiFramePath("native");
    if (!std::filesystem::exists(native))
    {
        CDicomHeader h;
        bench::Build(h, 512, 512, kFrames);
        FillFrames(h, 512, 512, kFrames);
        h.WriteFile(CStringA(native.c_str()));
    }
    const struct
    {
        const char* name;
        std::vector<std::string> tool;
    } coded[] = {
        {"rle", {"dcmcrle"}},
        {"jpegls", {"dcmcjpls", "--encode-lossless"}},
        {"jpeglossless", {"dcmcjpeg", "--encode-lossless-sv1"}},
        {"deflated", {"dcmconv", "--write-xfer-deflated"}},
    };
    for (const auto& c : coded)
    {
        if (std::filesystem::exists(MultiFramePath(c.name)))
            continue;
        std::vector<std::string> args = c.tool;
        args.push_back(native);
        args.push_back(MultiFramePath(c.name));
        RunTool(args);
    }
    // Single frames: 8 bits for JPEG baseline, the CT slice for the lossless codecs.
    const std::string single8 = SingleFramePath("native8");
    if (!std::filesystem::exists(single8))
    {
        CDicomHeader h;
        bench::Build(h, 512, 512, 1);
        bench::AddUS(h, 0x0100, 8);
        bench::AddUS(h, 0x0101, 8);
        bench::AddUS(h, 0x0102, 7);
        auto* lpPixel = new CDicomTag7FE0(0x7FE0, 0x0010);
        lpPixel->SetVR(CStringA("OB"));
        auto* frame = static_cast<unsigned char*>(malloc(512 * 512));
        for (uint32_t i = 0; i < 512 * 512; i++)
            frame[i] = static_cast<unsigned char>((i % 512) / 2 + (i / 512) / 4 + (i * 2654435761u >> 29));
        lpPixel->AddFrame(frame, 512 * 512);
        h.ReplaceTag(lpPixel);
        h.WriteFile(CStringA(single8.c_str()));
    }
    const struct
    {
        const char* name;
        std::vector<std::string> tool;
        const std::string& source;
    } singles[] = {
        {"jpegbaseline", {"dcmcjpeg", "--encode-baseline"}, single8},
        {"jpegls", {"dcmcjpls", "--encode-lossless"}, SlicePath(0)},
        {"rle", {"dcmcrle"}, SlicePath(0)},
    };
    for (const auto& c : singles)
    {
        if (std::filesystem::exists(SingleFramePath(c.name)))
            continue;
        std::vector<std::string> args = c.tool;
        args.push_back(c.source);
        args.push_back(SingleFramePath(c.name));
        RunTool(args);
    }
    if (!std::filesystem::exists(J2kFramePath()))
    {
        const uint32_t side = 2048;
        std::vector<uint16_t> words(size_t(side) * side);
        for (size_t i = 0; i < words.size(); i++)
            words[i] = static_cast<uint16_t>(((i % side) * 3 + (i / side) * 5 + (i * 2654435761u >> 28)) & 0x0FFF);
        std::vector<uint8_t> stream = J2kEncodeFrame(reinterpret_cast<const uint8_t*>(words.data()), side, side, 1, 16,
                                                     false, 0, words.size() * 4);
        std::ofstream(J2kFramePath(), std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), static_cast<std::streamsize>(stream.size()));
    }
}

// Makes the files in a child process, once per process.
void EnsureFiles()
{
    static bool done = []
    {
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        Folder();
        pid_t pid = fork();
        if (pid == 0)
        {
            MakeFiles();
            _exit(0);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        return true;
    }();
    (void)done;
}

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

void ReportPeak(benchmark::State& state)
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    state.counters["peak_MiB"] = static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The resident bytes of the process now (before a read: the program and its libraries).
double ResidentBytes()
{
    long nPages = 0, nResident = 0;
    if (FILE* f = fopen("/proc/self/statm", "r"))
    {
        if (fscanf(f, "%ld %ld", &nPages, &nResident) != 2)
            nResident = 0;
        fclose(f);
    }
    return static_cast<double>(nResident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// The peak, less what the process held before the read, over the size of the file read.
void ReportPeakOverFile(benchmark::State& state, double nBefore, const std::string& path)
{
    ReportPeak(state);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double nFile = static_cast<double>(std::filesystem::file_size(path));
    state.counters["peak/file"] = (static_cast<double>(u.ru_maxrss) * 1024.0 - nBefore) / nFile;
}

// --- a series of single-frame files -----------------------------------------------------------

void SeriesCounters(benchmark::State& state, long nFaults)
{
    const double nFiles = static_cast<double>(kSlices) * static_cast<double>(state.iterations());
    state.counters["files/s"] = benchmark::Counter(nFiles, benchmark::Counter::kIsRate);
    state.counters["faults/file"] = static_cast<double>(nFaults) / nFiles;
}

bool ReadSlice(int i)
{
    CDicomFile file;
    return file.ReadFile(CStringA(SlicePath(i).c_str()), false) && file.GetTag(0x7FE0, 0x0010) != nullptr;
}

void BM_Series_Ours(benchmark::State& state)
{
    EnsureFiles();
    long nFaults = 0;
    for (auto _ : state)
    {
        long before = MinorFaults();
        for (int i = 0; i < kSlices; ++i)
            if (!ReadSlice(i))
                state.SkipWithError("a slice did not read");
        nFaults += MinorFaults() - before;
    }
    SeriesCounters(state, nFaults);
}
BENCHMARK(BM_Series_Ours)->Unit(benchmark::kMillisecond);

// The same reads spread over the dispatch service, as a series opens them.
void BM_Series_OursParallel(benchmark::State& state)
{
    EnsureFiles();
    long nFaults = 0;
    for (auto _ : state)
    {
        long before = MinorFaults();
        std::vector<char> ok(kSlices, 0);
        Dispatch::Apply(kSlices, [&](size_t i) { ok[i] = ReadSlice(static_cast<int>(i)); });
        for (char c : ok)
            if (!c)
                state.SkipWithError("a slice did not read");
        nFaults += MinorFaults() - before;
    }
    SeriesCounters(state, nFaults);
}
BENCHMARK(BM_Series_OursParallel)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Series_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    long nFaults = 0;
    for (auto _ : state)
    {
        long before = MinorFaults();
        for (int i = 0; i < kSlices; ++i)
        {
            DcmFileFormat ff;
            if (ff.loadFile(SlicePath(i).c_str()).bad() || ff.loadAllDataIntoMemory().bad())
                state.SkipWithError("a slice did not read");
            benchmark::DoNotOptimize(ff);
        }
        nFaults += MinorFaults() - before;
    }
    SeriesCounters(state, nFaults);
}
BENCHMARK(BM_Series_Dcmtk)->Unit(benchmark::kMillisecond);

// --- streamed reads: values read from the file as the parse goes ------------------------------

void BM_Streamed50_Ours(benchmark::State& state)
{
    EnsureFiles();
    for (auto _ : state)
        for (int i = 0; i < 50; ++i)
        {
            CDicomHeader h;
            if (!h.ReadFile(CStringA(SlicePath(i).c_str()), false))
                state.SkipWithError("a slice did not read");
        }
}
BENCHMARK(BM_Streamed50_Ours)->Unit(benchmark::kMillisecond);

void BM_Streamed50_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    for (auto _ : state)
        for (int i = 0; i < 50; ++i)
        {
            DcmFileFormat ff;
            if (ff.loadFile(SlicePath(i).c_str()).bad() || ff.loadAllDataIntoMemory().bad())
                state.SkipWithError("a slice did not read");
        }
}
BENCHMARK(BM_Streamed50_Dcmtk)->Unit(benchmark::kMillisecond);

// --- a large multi-frame file read into memory ------------------------------------------------
// One read a process, as a file is opened: a second read in the same process would be served
// by whatever pages the allocator kept from the first, on one side and not the other.

void BM_MultiFrameInMemory_Ours(benchmark::State& state)
{
    EnsureFiles();
    const double nBefore = ResidentBytes();
    for (auto _ : state)
    {
        CDicomHeader h;
        if (!h.ReadFile(CStringA(MultiFramePath("native").c_str()), true))
            state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(h);
    }
    ReportPeakOverFile(state, nBefore, MultiFramePath("native"));
}
BENCHMARK(BM_MultiFrameInMemory_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_MultiFrameInMemory_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    const double nBefore = ResidentBytes();
    for (auto _ : state)
    {
        DcmFileFormat ff;
        const Uint16* pixels = nullptr;
        OFCondition c = ff.loadFile(MultiFramePath("native").c_str(), EXS_Unknown, EGL_noChange, 0xFFFFFFFFu);
        if (c.good())
            c = ff.getDataset()->findAndGetUint16Array(DCM_PixelData, pixels);
        if (c.bad() || pixels == nullptr)
            state.SkipWithError("the file did not read");
        benchmark::DoNotOptimize(pixels);
    }
    ReportPeakOverFile(state, nBefore, MultiFramePath("native"));
}
BENCHMARK(BM_MultiFrameInMemory_Dcmtk)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- every frame image of a multi-frame file --------------------------------------------------

const char* const kCodecs[] = {"native", "rle", "jpegls", "jpeglossless"};

void BM_AllFrameImages_Ours(benchmark::State& state)
{
    EnsureFiles();
    const std::string path = MultiFramePath(kCodecs[state.range(0)]);
    state.SetLabel(kCodecs[state.range(0)]);
    for (auto _ : state)
    {
        CDicomFile file;
        if (!file.ReadFile(CStringA(path.c_str()), true) || file.GetImage(kFrames - 1) == nullptr)
            state.SkipWithError("the frames did not decode");
    }
    ReportPeak(state);
}
BENCHMARK(BM_AllFrameImages_Ours)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// DicomImage decodes and converts every frame when it is made with a frame count of 0.
void BM_AllFrameImages_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    const std::string path = MultiFramePath(kCodecs[state.range(0)]);
    state.SetLabel(kCodecs[state.range(0)]);
    for (auto _ : state)
    {
        DcmFileFormat ff;
        if (ff.loadFile(path.c_str()).bad())
            state.SkipWithError("the file did not read");
        DcmDataset* ds = ff.getDataset();
        DicomImage image(&ff, ds->getOriginalXfer(), CIF_AcrNemaCompatibility, 0, 0);
        if (image.getStatus() != EIS_Normal || image.getFrameCount() != kFrames)
            state.SkipWithError("the frames did not decode");
        benchmark::DoNotOptimize(image.getOutputData(16, kFrames - 1));
    }
    ReportPeak(state);
}
BENCHMARK(BM_AllFrameImages_Dcmtk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// --- single-frame decodes ---------------------------------------------------------------------

const char* const kSingleCodecs[] = {"jpegbaseline", "jpegls", "rle"};

void BM_SingleFrame_Ours(benchmark::State& state)
{
    EnsureFiles();
    const std::string path = SingleFramePath(kSingleCodecs[state.range(0)]);
    state.SetLabel(kSingleCodecs[state.range(0)]);
    for (auto _ : state)
    {
        CDicomFile file;
        if (!file.ReadFile(CStringA(path.c_str()), true) || file.GetImage(0) == nullptr)
            state.SkipWithError("the frame did not decode");
    }
}
BENCHMARK(BM_SingleFrame_Ours)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

void BM_SingleFrame_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    const std::string path = SingleFramePath(kSingleCodecs[state.range(0)]);
    state.SetLabel(kSingleCodecs[state.range(0)]);
    for (auto _ : state)
    {
        DcmFileFormat ff;
        if (ff.loadFile(path.c_str()).bad())
            state.SkipWithError("the file did not read");
        DicomImage image(&ff, ff.getDataset()->getOriginalXfer(), CIF_AcrNemaCompatibility, 0, 1);
        if (image.getStatus() != EIS_Normal)
            state.SkipWithError("the frame did not decode");
        benchmark::DoNotOptimize(image.getOutputData(16, 0));
    }
}
BENCHMARK(BM_SingleFrame_Dcmtk)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);

// A large JPEG 2000 frame on OpenJPEG's threads, and the same library kept to one thread.
void J2kFrame(benchmark::State& state, bool bOneThread)
{
    EnsureFiles();
    std::ifstream in(J2kFramePath(), std::ios::binary);
    std::vector<uint8_t> stream((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    J2kFrameLayout layout;
    layout.nColumns = layout.nRows = 2048;
    layout.nBits = 16;
    layout.nRawSize = 2048ull * 2048 * 2;
    for (auto _ : state)
    {
        J2kSideBySideFrames oneThread(bOneThread);
        uint8_t* raw = J2kDecodeFragment(stream.data(), stream.size(), layout);
        if (raw == nullptr)
            state.SkipWithError("the frame did not decode");
        free(raw);
    }
}

void BM_J2kFrame_Ours(benchmark::State& state)
{
    J2kFrame(state, false);
}
BENCHMARK(BM_J2kFrame_Ours)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_J2kFrame_OneThread(benchmark::State& state)
{
    J2kFrame(state, true);
}
BENCHMARK(BM_J2kFrame_OneThread)->Unit(benchmark::kMillisecond)->UseRealTime();

// --- header-only read of a deflated file ------------------------------------------------------

void BM_DeflatedHeader_Ours(benchmark::State& state)
{
    EnsureFiles();
    for (auto _ : state)
    {
        CDicomHeader h;
        if (!h.ReadHeader(CStringA(MultiFramePath("deflated").c_str()), true))
            state.SkipWithError("the header did not read");
        benchmark::DoNotOptimize(h);
    }
}
BENCHMARK(BM_DeflatedHeader_Ours)->Unit(benchmark::kMillisecond);

void BM_DeflatedHeader_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    for (auto _ : state)
    {
        DcmFileFormat ff;
        if (ff.loadFileUntilTag(MultiFramePath("deflated").c_str(), EXS_Unknown, EGL_noChange, DCM_MaxReadLength,
                                ERM_autoDetect, DCM_PixelData)
                .bad())
            state.SkipWithError("the header did not read");
        benchmark::DoNotOptimize(ff);
    }
}
BENCHMARK(BM_DeflatedHeader_Dcmtk)->Unit(benchmark::kMillisecond);

// --- windowing 16 -> 8 bits of a 2048 x 2048 frame --------------------------------------------

std::vector<uint16_t> WindowSamples()
{
    std::vector<uint16_t> v(size_t(kWindowSide) * kWindowSide);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = static_cast<uint16_t>((i * 2654435761u >> 20) & 0x0FFF);
    return v;
}

void BM_Window_Memcpy(benchmark::State& state)
{
    std::vector<uint16_t> in = WindowSamples();
    std::vector<unsigned char> src(in.size(), 1), out(in.size());
    for (auto _ : state)
    {
        memcpy(out.data(), src.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_Window_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_Window_OursImage(benchmark::State& state)
{
    std::vector<uint16_t> in = WindowSamples();
    MCImage image(reinterpret_cast<unsigned char*>(in.data()), kWindowSide, kWindowSide, 16, false, 0, 4095, 1024, 800);
    for (auto _ : state)
    {
        unsigned char* out = image.Convert16To8Bit(image.GetImage());
        benchmark::DoNotOptimize(out);
        free(out);
    }
}
BENCHMARK(BM_Window_OursImage)->Unit(benchmark::kMicrosecond);

void BM_Window_OursFile(benchmark::State& state)
{
    std::vector<uint16_t> in = WindowSamples();
    // A file object without window entries: the window comes from the samples' range.
    CDicomFile file;
    for (auto _ : state)
    {
        unsigned char* out = file.Convert16To8Bits(0, reinterpret_cast<const short*>(in.data()), in.size());
        benchmark::DoNotOptimize(out);
        free(out);
    }
}
BENCHMARK(BM_Window_OursFile)->Unit(benchmark::kMicrosecond);

void BM_Window_Dcmtk(benchmark::State& state)
{
    std::vector<uint16_t> in = WindowSamples();
    DcmDataset ds;
    ds.putAndInsertString(DCM_PhotometricInterpretation, "MONOCHROME2");
    ds.putAndInsertUint16(DCM_Rows, kWindowSide);
    ds.putAndInsertUint16(DCM_Columns, kWindowSide);
    ds.putAndInsertUint16(DCM_BitsAllocated, 16);
    ds.putAndInsertUint16(DCM_BitsStored, 12);
    ds.putAndInsertUint16(DCM_HighBit, 11);
    ds.putAndInsertUint16(DCM_PixelRepresentation, 0);
    ds.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    ds.putAndInsertUint16Array(DCM_PixelData, in.data(), static_cast<unsigned long>(in.size()));
    DicomImage image(&ds, EXS_LittleEndianExplicit);
    image.setWindow(1024, 800);
    std::vector<unsigned char> out(in.size());
    for (auto _ : state)
    {
        // A new window each time, as a drag does, so that nothing is served from a cache.
        image.setWindow(1024, 800);
        image.getOutputData(out.data(), out.size(), 8);
        benchmark::DoNotOptimize(out.data());
    }
}
BENCHMARK(BM_Window_Dcmtk)->Unit(benchmark::kMicrosecond);

} // namespace
