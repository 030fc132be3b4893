// The file layer next to DCMTK on the same files, each pair doing the same work: a series of
// single-frame files, a large multi-frame file read into memory, every frame image of it
// built, single-frame decodes into an image and into the raw frame, a header-only read of a
// deflated file and windowing 16 -> 8 bits with a window that moves every time and with a fixed
// one. Where we run on the dispatch pool, DCMTK runs one frame (or one file) per task on the
// same pool, and both run again on one thread. A large JPEG 2000 frame is set beside the same
// OpenJPEG on one thread. Cases are named BM_<row>_<side>; scripts/bench.sh runs every case in
// its own process, so that no case warms the caches for another, and prints the ratios of each
// row with the CPU time of the whole process, the machine's load and the peak memory.
//
// The inputs are a synthetic ramp with noise and a CT-like volume made by our writer (air, fat,
// soft tissue, lungs and bone at CT values with quantum noise, signed 16-bit, rescale -1024);
// the slices of the series and the multi-frame files carry the header a CT scanner writes
// (about 230 elements, made by dump2dcm).
// The files are made once in LUMORA_BENCH_DATA (a temporary folder when unset) by a child
// process, so that making them counts neither in the timings nor in the peak memory.
#include "BenchDataSet.h"
#include "BenchReport.h"

#include "Dispatch.h"
#include "dicom/CDicomHeader.h"
#include "file/CDicomFile.h"
#include "file/Jpeg2000Codec.h"
#include "image/MCImage.h"

#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcdeftag.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmdata/dcpixel.h>
#include <dcmtk/dcmdata/dcpixseq.h>
#include <dcmtk/dcmdata/dcpxitem.h>
#include <dcmtk/dcmdata/dcrledrg.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/dcmjpeg/djdecode.h>
#include <dcmtk/dcmjpls/djdecode.h>
#include <dcmtk/oflog/oflog.h>

#include <gdcmBoxRegion.h>
#include <gdcmImageReader.h>
#include <gdcmImageRegionReader.h>

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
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

// A folder of its own below the kept data: files made with the earlier, smaller headers are
// not taken for these.
std::string Folder()
{
    return bench::DataFolder("/tmp/bench_filelayer_XXXXXX") + "/ct_headers";
}

std::string SlicePath(int i)
{
    return Folder() + "/ctseries/s" + std::to_string(i) + ".dcm";
}

// Multi-frame files: "native", "rle", ... of the ramp, "ct_native", "ct_rle", ... of the CT.
std::string MultiFramePath(const std::string& codec)
{
    return Folder() + "/multi_" + codec + ".dcm";
}

std::string SingleFramePath(const std::string& codec)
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

// A smooth ramp with some texture, so that codecs have work (compresses better than a CT).
void FillRamp(CDicomHeader& h, uint16_t rows, uint16_t columns, unsigned int nFrames)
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

// Quantum noise of about 20 HU: four uniform bytes of a hash summed (close to a normal
// distribution), scaled.
double Noise(uint64_t i)
{
    uint64_t z = (i + 0x9E3779B97F4A7C15ull) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 31)) * 0x94D049BB133111EBull;
    z ^= z >> 29;
    const double sum = double(z & 0xFF) + double(z >> 8 & 0xFF) + double(z >> 16 & 0xFF) + double(z >> 24 & 0xFF);
    return (sum - 510.0) * (20.0 / 147.8);
}

bool InEllipse(double x, double y, double cx, double cy, double a, double b)
{
    const double dx = (x - cx) / a, dy = (y - cy) / b;
    return dx * dx + dy * dy <= 1.0;
}

// The ribs: small ellipses on a ring inside the body.
struct Rib
{
    double x, y;
};

const std::vector<Rib>& Ribs()
{
    static const std::vector<Rib> ribs = []
    {
        std::vector<Rib> v;
        for (int r = 0; r < 10; r++)
        {
            const double t = 0.35 + r * 0.27;
            v.push_back(Rib{256 + 200 * std::cos(t), 256 + 150 * std::sin(t)});
        }
        return v;
    }();
    return ribs;
}

// Hounsfield units at pixel (x, y) of a 512 x 512 slice at depth z (-1 to 1), without noise:
// air around an elliptic body with a fat layer, soft tissue with a denser organ, two lungs that
// grow and shrink along the volume, a spine and a ring of ribs.
double CtUnits(double x, double y, double z)
{
    if (!InEllipse(x, y, 256, 256, 230, 180))
        return -1000;
    if (!InEllipse(x, y, 256, 256, 216, 166))
        return -100;
    if (InEllipse(x, y, 256, 380, 24, 22))
        return 700; // vertebra
    for (const Rib& r : Ribs())
        if (InEllipse(x, y, r.x, r.y, 9, 6))
            return 1000;
    const double lung = 95 + 15 * z;
    if (InEllipse(x, y, 170, 240, 60, lung) || InEllipse(x, y, 342, 240, 60, lung))
        return -850;
    if (InEllipse(x, y, 256, 180, 50 + 10 * z, 35))
        return 60; // an organ
    return 40;
}

void FillCt(CDicomHeader& h, unsigned int nFrames)
{
    const uint16_t side = 512;
    bench::AddText(h, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.2");
    bench::AddText(h, 0x0008, 0x0060, "CT");
    bench::AddUS(h, 0x0101, 16);
    bench::AddUS(h, 0x0102, 15);
    bench::AddUS(h, 0x0103, 1);
    bench::AddText(h, 0x0028, 0x1050, "40");
    bench::AddText(h, 0x0028, 0x1051, "400");
    bench::AddText(h, 0x0028, 0x1052, "-1024");
    bench::AddText(h, 0x0028, 0x1053, "1");
    auto* lpPixel = new CDicomTag7FE0(0x7FE0, 0x0010);
    lpPixel->SetVR(CStringA("OW"));
    const uint64_t n = uint64_t(side) * side;
    for (unsigned int k = 0; k < nFrames; k++)
    {
        auto* frame = static_cast<int16_t*>(malloc(2 * n));
        const double z = std::sin(k * 0.02);
        for (uint64_t i = 0; i < n; i++)
        {
            const double hu = CtUnits(double(i % side), double(i / side), z) + Noise(i + k * n);
            frame[i] = static_cast<int16_t>(std::lround(hu + 1024.0));
        }
        lpPixel->AddFrame(reinterpret_cast<unsigned char*>(frame), static_cast<unsigned int>(2 * n));
    }
    h.ReplaceTag(lpPixel);
}

// The first CT slice windowed to bytes (centre 40, width 400), as a secondary capture holds it.
unsigned char CtByte(uint64_t i)
{
    const double hu = CtUnits(double(i % 512), double(i / 512), 0.0) + Noise(i);
    return static_cast<unsigned char>(std::clamp((hu + 160.0) * 255.0 / 400.0, 0.0, 255.0));
}

void WriteBytes(const std::string& path, bool bColour)
{
    CDicomHeader h;
    bench::Build(h, 512, 512, 1);
    bench::AddUS(h, 0x0100, 8);
    bench::AddUS(h, 0x0101, 8);
    bench::AddUS(h, 0x0102, 7);
    const uint32_t nSamples = bColour ? 3 : 1;
    if (bColour)
    {
        bench::AddUS(h, 0x0002, 3);
        bench::AddUS(h, 0x0006, 0);
        bench::AddText(h, 0x0028, 0x0004, "RGB");
    }
    auto* lpPixel = new CDicomTag7FE0(0x7FE0, 0x0010);
    lpPixel->SetVR(CStringA("OB"));
    const uint32_t n = 512 * 512;
    auto* frame = static_cast<unsigned char*>(malloc(n * nSamples));
    for (uint32_t i = 0; i < n; i++)
    {
        const unsigned char v = CtByte(i);
        if (!bColour)
            frame[i] = v;
        else
        {
            // A colour overlay on the grey: reddish where dense, bluish where air.
            frame[3 * i] = static_cast<unsigned char>(std::min(255, v + (v > 160 ? 60 : 0)));
            frame[3 * i + 1] = v;
            frame[3 * i + 2] = static_cast<unsigned char>(std::min(255, v + (v < 40 ? 90 : 0)));
        }
    }
    lpPixel->AddFrame(frame, n * nSamples);
    h.ReplaceTag(lpPixel);
    h.WriteFile(CStringA(path.c_str()));
}

struct Coded
{
    std::string name;
    std::vector<std::string> tool;
    std::string source;
};

void Encode(const std::vector<Coded>& files, std::string (*path)(const std::string&))
{
    for (const Coded& c : files)
    {
        if (std::filesystem::exists(path(c.name)))
            continue;
        std::vector<std::string> args = c.tool;
        args.push_back(c.source);
        args.push_back(path(c.name));
        RunTool(args);
    }
}

void MakeFiles()
{
    std::filesystem::create_directories(Folder() + "/ctseries");
    for (int i = 0; i < kSlices; ++i)
    {
        if (std::filesystem::exists(SlicePath(i)))
            continue;
        CDicomHeader h;
        if (!bench::CtHeader(h, i, i + 1))
            _exit(1);
        FillCt(h, 1);
        h.WriteFile(CStringA(SlicePath(i).c_str()));
    }
    for (const char* kind : {"native", "ct_native"})
    {
        const std::string path = MultiFramePath(kind);
        if (std::filesystem::exists(path))
            continue;
        CDicomHeader h;
        if (!bench::CtHeader(h, 0, 1))
            _exit(1);
        bench::AddText(h, 0x0028, 0x0008, std::to_string(kFrames).c_str());
        if (kind[0] == 'c')
            FillCt(h, kFrames);
        else
            FillRamp(h, 512, 512, kFrames);
        h.WriteFile(CStringA(path.c_str()));
    }
    const std::string ramp = MultiFramePath("native"), ct = MultiFramePath("ct_native");
    Encode({{"rle", {"dcmcrle"}, ramp},
            {"jpegls", {"dcmcjpls", "--encode-lossless"}, ramp},
            {"jpeglossless", {"dcmcjpeg", "--encode-lossless-sv1"}, ramp},
            {"deflated", {"dcmconv", "--write-xfer-deflated"}, ramp},
            {"ct_rle", {"dcmcrle"}, ct},
            {"ct_jpegls", {"dcmcjpls", "--encode-lossless"}, ct},
            {"ct_jpeglossless", {"dcmcjpeg", "--encode-lossless-sv1"}, ct}},
           MultiFramePath);
    // Single frames: bytes (grey and colour) for the 8-bit JPEG processes, a ramp slice and a
    // CT slice for the lossless codecs.
    const std::string grey = SingleFramePath("native8"), colour = SingleFramePath("native24");
    const std::string rampSlice = SingleFramePath("ramp_native");
    if (!std::filesystem::exists(grey))
        WriteBytes(grey, false);
    if (!std::filesystem::exists(colour))
        WriteBytes(colour, true);
    if (!std::filesystem::exists(rampSlice))
    {
        CDicomHeader h;
        bench::Build(h, 512, 512, 1);
        FillRamp(h, 512, 512, 1);
        h.WriteFile(CStringA(rampSlice.c_str()));
    }
    Encode({{"jpegbaseline", {"dcmcjpeg", "--encode-baseline"}, grey},
            {"jpegbaselinergb", {"dcmcjpeg", "--encode-baseline"}, colour},
            {"jpeglossless8", {"dcmcjpeg", "--encode-lossless-sv1"}, grey},
            {"jpeglosslessrgb", {"dcmcjpeg", "--encode-lossless-sv1"}, colour},
            {"jpegls", {"dcmcjpls", "--encode-lossless"}, rampSlice},
            {"rle", {"dcmcrle"}, rampSlice},
            {"ct_jpegls", {"dcmcjpls", "--encode-lossless"}, SlicePath(0)},
            {"ct_rle", {"dcmcrle"}, SlicePath(0)},
            {"ct_jpeglossless", {"dcmcjpeg", "--encode-lossless-sv1"}, SlicePath(0)}},
           SingleFramePath);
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
        if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        {
            fprintf(stderr, "the benchmark files could not be made\n");
            std::exit(1);
        }
        // What each side sets up once a process, before anything is timed: DCMTK its decoders,
        // ours the luminance table that every image shares.
        DJDecoderRegistration::registerCodecs();
        DJLSDecoderRegistration::registerCodecs();
        DcmRLEDecoderRegistration::registerCodecs();
        MCImage::GreateGrayArray();
        return true;
    }();
    (void)done;
}

// --- what every row reports -------------------------------------------------------------------
// The time is the wall clock; google benchmark's CPU time is that of the whole process (user and
// system, every thread). Each case runs in its own process, so the peak is the case's own.

using bench::Report;

// The one-thread sides: the pool is kept to one worker for the case (the process ends with it).
void OneThread()
{
    static bool done = []
    {
        Dispatch::SetWorkerCount(1);
        return true;
    }();
    (void)done;
}

#define LUMORA_ROW(fn) BENCHMARK(fn)->MeasureProcessCPUTime()->UseRealTime()

long MinorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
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
    Report(state);
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    const double nFile = static_cast<double>(std::filesystem::file_size(path));
    state.counters["peak/file"] = (static_cast<double>(u.ru_maxrss) * 1024.0 - nBefore) / nFile;
}

// --- a series of single-frame files -----------------------------------------------------------
// Each file read whole with its pixel data; the parallel sides read one file per task on the
// dispatch pool, ours as a series opens them, DCMTK's the same way.

void SeriesCounters(benchmark::State& state, long nFaults)
{
    const double nFiles = static_cast<double>(kSlices) * static_cast<double>(state.iterations());
    state.counters["files/s"] = benchmark::Counter(nFiles, benchmark::Counter::kIsRate);
    state.counters["faults/file"] = static_cast<double>(nFaults) / nFiles;
    Report(state);
}

bool ReadSliceOurs(int i)
{
    CDicomFile file;
    return file.ReadFile(CStringA(SlicePath(i).c_str()), false) && file.GetTag(0x7FE0, 0x0010) != nullptr;
}

bool ReadSliceDcmtk(int i)
{
    DcmFileFormat ff;
    return ff.loadFile(SlicePath(i).c_str()).good() && ff.loadAllDataIntoMemory().good();
}

void Series(benchmark::State& state, bool (*read)(int), bool bParallel)
{
    EnsureFiles();
    if (!bParallel)
        OneThread();
    long nFaults = 0;
    for (auto _ : state)
    {
        long before = MinorFaults();
        std::vector<char> ok(kSlices, 0);
        if (bParallel)
            Dispatch::Apply(kSlices, [&](size_t i) { ok[i] = read(static_cast<int>(i)); });
        else
            for (int i = 0; i < kSlices; ++i)
                ok[i] = read(i);
        for (char c : ok)
            if (!c)
                state.SkipWithError("a slice did not read");
        nFaults += MinorFaults() - before;
    }
    SeriesCounters(state, nFaults);
}

void BM_Series_Ours(benchmark::State& state)
{
    Series(state, ReadSliceOurs, true);
}
LUMORA_ROW(BM_Series_Ours)->Unit(benchmark::kMillisecond);

void BM_Series_Dcmtk(benchmark::State& state)
{
    Series(state, ReadSliceDcmtk, true);
}
LUMORA_ROW(BM_Series_Dcmtk)->Unit(benchmark::kMillisecond);

void BM_Series_Ours1(benchmark::State& state)
{
    Series(state, ReadSliceOurs, false);
}
LUMORA_ROW(BM_Series_Ours1)->Unit(benchmark::kMillisecond);

void BM_Series_Dcmtk1(benchmark::State& state)
{
    Series(state, ReadSliceDcmtk, false);
}
LUMORA_ROW(BM_Series_Dcmtk1)->Unit(benchmark::kMillisecond);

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
    Report(state);
}
LUMORA_ROW(BM_Streamed50_Ours)->Unit(benchmark::kMillisecond);

void BM_Streamed50_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    for (auto _ : state)
        for (int i = 0; i < 50; ++i)
            if (!ReadSliceDcmtk(i))
                state.SkipWithError("a slice did not read");
    Report(state);
}
LUMORA_ROW(BM_Streamed50_Dcmtk)->Unit(benchmark::kMillisecond);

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
LUMORA_ROW(BM_MultiFrameInMemory_Ours)->Unit(benchmark::kMillisecond)->Iterations(1);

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
LUMORA_ROW(BM_MultiFrameInMemory_Dcmtk)->Unit(benchmark::kMillisecond)->Iterations(1);

// --- every frame image of a multi-frame file --------------------------------------------------
// Ours reads the file and builds every frame's image; DCMTK reads the file into memory and
// builds one image per frame (its decoder and its image of that frame), one frame per task on
// the same pool, or frame after frame on one thread; GDCM (below) the same frames its way.

const char* const kCodecs[] = {"native",    "rle",    "jpegls",    "jpeglossless",
                               "ct_native", "ct_rle", "ct_jpegls", "ct_jpeglossless"};

void AllFrameImagesOurs(benchmark::State& state)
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
    Report(state);
}

// The attributes of a grey multi-frame file that an image of one of its frames needs, and
// where each frame's bytes lie (one fragment a frame when compressed).
struct DcmtkFrames
{
    Uint16 nRows = 0, nColumns = 0, nAllocated = 0, nStored = 0, nHigh = 0, nSigned = 0;
    OFString photometric, intercept, slope;
    E_TransferSyntax xfer = EXS_Unknown;
    std::vector<const Uint8*> frames;
    std::vector<Uint32> sizes;
};

bool ReadFrames(DcmDataset* ds, DcmtkFrames& f)
{
    ds->findAndGetOFString(DCM_RescaleIntercept, f.intercept);
    ds->findAndGetOFString(DCM_RescaleSlope, f.slope);
    f.xfer = ds->getOriginalXfer();
    if (ds->findAndGetUint16(DCM_Rows, f.nRows).bad() || ds->findAndGetUint16(DCM_Columns, f.nColumns).bad() ||
        ds->findAndGetUint16(DCM_BitsAllocated, f.nAllocated).bad() ||
        ds->findAndGetUint16(DCM_BitsStored, f.nStored).bad() || ds->findAndGetUint16(DCM_HighBit, f.nHigh).bad() ||
        ds->findAndGetUint16(DCM_PixelRepresentation, f.nSigned).bad() ||
        ds->findAndGetOFString(DCM_PhotometricInterpretation, f.photometric).bad())
        return false;
    DcmElement* lpElement = nullptr;
    if (ds->findAndGetElement(DCM_PixelData, lpElement).bad() || lpElement == nullptr)
        return false;
    auto* lpPixel = static_cast<DcmPixelData*>(lpElement);
    const Uint32 nFrame = Uint32(f.nRows) * f.nColumns * (f.nAllocated / 8);
    DcmPixelSequence* lpSequence = nullptr;
    const DcmRepresentationParameter* lpParameter = nullptr;
    if (lpPixel->getEncapsulatedRepresentation(f.xfer, lpParameter, lpSequence).good() && lpSequence != nullptr)
    {
        for (unsigned long i = 1; i < lpSequence->card(); i++)
        {
            DcmPixelItem* lpItem = nullptr;
            Uint8* p = nullptr;
            if (lpSequence->getItem(lpItem, i).bad() || lpItem->getUint8Array(p).bad())
                return false;
            f.frames.push_back(p);
            f.sizes.push_back(lpItem->getLength());
        }
        return f.frames.size() == kFrames;
    }
    Uint8* p = nullptr;
    if (lpPixel->getUint8Array(p).bad() || p == nullptr || lpPixel->getLength() < Uint32(kFrames) * nFrame)
        return false;
    for (unsigned int k = 0; k < kFrames; k++)
    {
        f.frames.push_back(p + size_t(k) * nFrame);
        f.sizes.push_back(nFrame);
    }
    return true;
}

// DCMTK's image of frame k (its decoder, then its image at the frame's depth), made from a data
// set of that frame alone: DCMTK's images cannot share the file's data set between threads.
bool DcmtkFrameImage(const DcmtkFrames& f, size_t k)
{
    DcmDataset one;
    one.putAndInsertUint16(DCM_Rows, f.nRows);
    one.putAndInsertUint16(DCM_Columns, f.nColumns);
    one.putAndInsertUint16(DCM_BitsAllocated, f.nAllocated);
    one.putAndInsertUint16(DCM_BitsStored, f.nStored);
    one.putAndInsertUint16(DCM_HighBit, f.nHigh);
    one.putAndInsertUint16(DCM_PixelRepresentation, f.nSigned);
    one.putAndInsertUint16(DCM_SamplesPerPixel, 1);
    one.putAndInsertOFStringArray(DCM_PhotometricInterpretation, f.photometric);
    if (!f.intercept.empty())
        one.putAndInsertOFStringArray(DCM_RescaleIntercept, f.intercept);
    if (!f.slope.empty())
        one.putAndInsertOFStringArray(DCM_RescaleSlope, f.slope);
    E_TransferSyntax xfer = EXS_LittleEndianExplicit;
    if (DcmXfer(f.xfer).isEncapsulated())
    {
        auto* lpPixel = new DcmPixelData(DCM_PixelData);
        auto* lpSequence = new DcmPixelSequence(DCM_PixelSequenceTag);
        lpSequence->insert(new DcmPixelItem(DCM_PixelItemTag));
        auto* lpItem = new DcmPixelItem(DCM_PixelItemTag);
        lpItem->putUint8Array(f.frames[k], f.sizes[k]);
        lpSequence->insert(lpItem);
        lpPixel->putOriginalRepresentation(f.xfer, nullptr, lpSequence);
        one.insert(lpPixel);
        xfer = f.xfer;
    }
    else if (f.nAllocated == 16)
        one.putAndInsertUint16Array(DCM_PixelData, reinterpret_cast<const Uint16*>(f.frames[k]), f.sizes[k] / 2);
    else
        one.putAndInsertUint8Array(DCM_PixelData, f.frames[k], f.sizes[k]);
    DicomImage image(&one, xfer);
    return image.getStatus() == EIS_Normal && image.getInterData() != nullptr;
}

void AllFrameImagesDcmtk(benchmark::State& state, bool bParallel)
{
    EnsureFiles();
    const std::string path = MultiFramePath(kCodecs[state.range(0)]);
    state.SetLabel(kCodecs[state.range(0)]);
    for (auto _ : state)
    {
        DcmFileFormat ff;
        DcmtkFrames frames;
        if (ff.loadFile(path.c_str()).bad() || ff.loadAllDataIntoMemory().bad() || !ReadFrames(ff.getDataset(), frames))
        {
            state.SkipWithError("the file did not read");
            break;
        }
        std::atomic<unsigned> nBad{0};
        auto frame = [&](size_t k)
        {
            if (!DcmtkFrameImage(frames, k))
                ++nBad;
        };
        if (bParallel)
            Dispatch::Apply(kFrames, frame);
        else
            for (unsigned int k = 0; k < kFrames; k++)
                frame(k);
        if (nBad != 0)
            state.SkipWithError("the frames did not decode");
    }
    Report(state);
}

// GDCM's images of the same frames. On one thread its reader and its buffer of every frame
// (gdcm::ImageReader, gdcm::Image::GetBuffer), its fastest way to all of a file's frames; on
// the pool one frame per task, each task reading its frame's region into a block of its own
// (gdcm::ImageRegionReader), so that the frames end up in blocks of one frame, as ours.
bool GdcmFrameImage(const std::string& path, unsigned int k, std::unique_ptr<char[]>& block)
{
    gdcm::ImageRegionReader reader;
    reader.SetFileName(path.c_str());
    if (!reader.ReadInformation())
        return false;
    const gdcm::Image& image = reader.GetImage();
    gdcm::BoxRegion box;
    box.SetDomain(0, image.GetColumns() - 1, 0, image.GetRows() - 1, k, k);
    reader.SetRegion(box);
    const size_t nSize = reader.ComputeBufferLength();
    block.reset(new char[nSize]);
    return nSize != 0 && reader.ReadIntoBuffer(block.get(), nSize);
}

void AllFrameImagesGdcm(benchmark::State& state, bool bParallel)
{
    EnsureFiles();
    const std::string path = MultiFramePath(kCodecs[state.range(0)]);
    state.SetLabel(kCodecs[state.range(0)]);
    for (auto _ : state)
    {
        if (!bParallel)
        {
            gdcm::ImageReader reader;
            reader.SetFileName(path.c_str());
            if (!reader.Read())
            {
                state.SkipWithError("the file did not read");
                break;
            }
            const gdcm::Image& image = reader.GetImage();
            std::unique_ptr<char[]> buffer(new char[image.GetBufferLength()]);
            if (image.GetDimension(2) != kFrames || !image.GetBuffer(buffer.get()))
                state.SkipWithError("the frames did not decode");
            benchmark::DoNotOptimize(buffer.get());
            continue;
        }
        std::vector<std::unique_ptr<char[]>> frames(kFrames);
        std::atomic<unsigned> nBad{0};
        Dispatch::Apply(kFrames,
                        [&](size_t k)
                        {
                            if (!GdcmFrameImage(path, static_cast<unsigned int>(k), frames[k]))
                                ++nBad;
                        });
        if (nBad != 0)
            state.SkipWithError("the frames did not decode");
    }
    Report(state);
}

void BM_AllFrameImages_Ours(benchmark::State& state)
{
    AllFrameImagesOurs(state);
}
LUMORA_ROW(BM_AllFrameImages_Ours)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_AllFrameImages_Dcmtk(benchmark::State& state)
{
    AllFrameImagesDcmtk(state, true);
}
LUMORA_ROW(BM_AllFrameImages_Dcmtk)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_AllFrameImages_Ours1(benchmark::State& state)
{
    OneThread();
    AllFrameImagesOurs(state);
}
LUMORA_ROW(BM_AllFrameImages_Ours1)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_AllFrameImages_Dcmtk1(benchmark::State& state)
{
    OneThread();
    AllFrameImagesDcmtk(state, false);
}
LUMORA_ROW(BM_AllFrameImages_Dcmtk1)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_AllFrameImages_Gdcm(benchmark::State& state)
{
    AllFrameImagesGdcm(state, true);
}
LUMORA_ROW(BM_AllFrameImages_Gdcm)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

void BM_AllFrameImages_Gdcm1(benchmark::State& state)
{
    OneThread();
    AllFrameImagesGdcm(state, false);
}
LUMORA_ROW(BM_AllFrameImages_Gdcm1)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);

// --- single-frame decodes ---------------------------------------------------------------------
// Into an image: ours reads the file and builds the frame's image; DCMTK reads the file and
// builds its image of the frame (decoded, at the frame's own depth), without rendering an output.
// Into the raw frame: ours and DCMTK's decoder alone, the file read without decoding first.

const char* const kSingleCodecs[] = {"jpegbaseline", "jpegbaselinergb", "jpeglossless8", "jpeglosslessrgb", "jpegls",
                                     "rle",          "ct_jpegls",       "ct_rle",        "ct_jpeglossless"};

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
    Report(state);
}
LUMORA_ROW(BM_SingleFrame_Ours)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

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
        if (image.getStatus() != EIS_Normal || image.getInterData() == nullptr)
            state.SkipWithError("the frame did not decode");
    }
    Report(state);
}
LUMORA_ROW(BM_SingleFrame_Dcmtk)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

bool DecodeRawOurs(CDicomFile& file, unsigned char*& pRaw, uint32_t& nSize)
{
    if (file.IsCompression("JPEG") || file.IsCompression("JPEG Lossless"))
        return file.DecompressJPEGFrame(0, pRaw, nSize);
    if (file.IsCompression("RLE"))
        return file.DecompressRLEFrame(0, pRaw, nSize);
    return file.DecompressJPEG_LSFrame(0, pRaw, nSize);
}

void BM_SingleFrameRaw_Ours(benchmark::State& state)
{
    EnsureFiles();
    const std::string path = SingleFramePath(kSingleCodecs[state.range(0)]);
    state.SetLabel(kSingleCodecs[state.range(0)]);
    for (auto _ : state)
    {
        CDicomFile file;
        unsigned char* pRaw = nullptr;
        uint32_t nSize = 0;
        if (!file.ReadFile(CStringA(path.c_str()), false) || !DecodeRawOurs(file, pRaw, nSize) || pRaw == nullptr)
            state.SkipWithError("the frame did not decode");
        free(pRaw);
    }
    Report(state);
}
LUMORA_ROW(BM_SingleFrameRaw_Ours)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

void BM_SingleFrameRaw_Dcmtk(benchmark::State& state)
{
    EnsureFiles();
    const std::string path = SingleFramePath(kSingleCodecs[state.range(0)]);
    state.SetLabel(kSingleCodecs[state.range(0)]);
    for (auto _ : state)
    {
        DcmFileFormat ff;
        DcmElement* lpElement = nullptr;
        Uint32 nFrameSize = 0;
        if (ff.loadFile(path.c_str()).bad() || ff.getDataset()->findAndGetElement(DCM_PixelData, lpElement).bad() ||
            lpElement == nullptr)
        {
            state.SkipWithError("the file did not read");
            break;
        }
        auto* lpPixel = static_cast<DcmPixelData*>(lpElement);
        if (lpPixel->getUncompressedFrameSize(ff.getDataset(), nFrameSize).bad())
            state.SkipWithError("no frame size");
        std::vector<unsigned char> raw(nFrameSize);
        Uint32 nFragment = 0;
        OFString model;
        if (lpPixel->getUncompressedFrame(ff.getDataset(), 0, nFragment, raw.data(), nFrameSize, model).bad())
            state.SkipWithError("the frame did not decode");
        benchmark::DoNotOptimize(raw.data());
    }
    Report(state);
}
LUMORA_ROW(BM_SingleFrameRaw_Dcmtk)->DenseRange(0, 8)->Unit(benchmark::kMicrosecond);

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
    Report(state);
}

void BM_J2kFrame_Ours(benchmark::State& state)
{
    J2kFrame(state, false);
}
LUMORA_ROW(BM_J2kFrame_Ours)->Unit(benchmark::kMillisecond);

void BM_J2kFrame_OneThread(benchmark::State& state)
{
    J2kFrame(state, true);
}
LUMORA_ROW(BM_J2kFrame_OneThread)->Unit(benchmark::kMillisecond);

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
    Report(state);
}
LUMORA_ROW(BM_DeflatedHeader_Ours)->Unit(benchmark::kMillisecond);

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
    Report(state);
}
LUMORA_ROW(BM_DeflatedHeader_Dcmtk)->Unit(benchmark::kMillisecond);

// --- windowing 16 -> 8 bits of a 2048 x 2048 frame, on one core --------------------------------
// Window: a new window every time, as a window/level drag gives (the centre and the width both
// move, and never come back to the last window). WindowFixed: the same window every time.
// WindowRead: Window with every output byte read between calls (untimed), as the display reads
// the frame it was given, so that a call does not find the last one's memory hot in the cache.
// The first output of every row is checked against the linear window of the same samples.

std::vector<uint16_t> WindowSamples()
{
    std::vector<uint16_t> v(size_t(kWindowSide) * kWindowSide);
    for (size_t i = 0; i < v.size(); i++)
        v[i] = static_cast<uint16_t>((i * 2654435761u >> 20) & 0x0FFF);
    return v;
}

// The window of drag step n.
int DragCenter(uint64_t n)
{
    return 1024 + static_cast<int>(n % 97);
}

unsigned int DragWidth(uint64_t n)
{
    return 800 + static_cast<unsigned int>(n % 89);
}

// Whether the 8-bit output of samples under window (center, width) is the linear window's,
// within one step for rounding.
bool IsWindowed(const std::vector<uint16_t>& in, const unsigned char* out, int center, unsigned int width)
{
    if (out == nullptr)
        return false;
    const double c = center - 0.5, w = double(width) - 1;
    for (size_t i = 0; i < in.size(); ++i)
    {
        const double x = in[i];
        const double y = x <= c - w / 2 ? 0 : x > c + w / 2 ? 255 : ((x - c) / w + 0.5) * 255;
        if (std::fabs(y - out[i]) > 1.0)
            return false;
    }
    return true;
}

// Reads every output byte with the timing paused.
void ReadOutput(benchmark::State& state, const unsigned char* out, size_t size)
{
    state.PauseTiming();
    uint64_t sum = 0;
    for (size_t i = 0; i < size; ++i)
        sum += out[i];
    benchmark::DoNotOptimize(sum);
    state.ResumeTiming();
}

void WindowMemcpy(benchmark::State& state, bool bRead)
{
    OneThread();
    std::vector<uint16_t> in = WindowSamples();
    std::vector<unsigned char> src(in.size(), 1), out(in.size());
    for (auto _ : state)
    {
        memcpy(out.data(), src.data(), out.size());
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
        if (bRead)
            ReadOutput(state, out.data(), out.size());
    }
    if (out.back() != 1)
        state.SkipWithError("the copy is wrong");
    Report(state);
}

void BM_Window_Memcpy(benchmark::State& state)
{
    WindowMemcpy(state, false);
}
LUMORA_ROW(BM_Window_Memcpy)->Unit(benchmark::kMicrosecond);

void BM_WindowRead_Memcpy(benchmark::State& state)
{
    WindowMemcpy(state, true);
}
LUMORA_ROW(BM_WindowRead_Memcpy)->Unit(benchmark::kMicrosecond);

void WindowOursImage(benchmark::State& state, bool bMoving, bool bRead = false)
{
    OneThread();
    std::vector<uint16_t> in = WindowSamples();
    MCImage image(reinterpret_cast<unsigned char*>(in.data()), kWindowSide, kWindowSide, 16, false, 0, 4095, 1024, 800);
    uint64_t n = 0;
    for (auto _ : state)
    {
        const int center = bMoving ? DragCenter(n) : 1024;
        const unsigned int width = bMoving ? DragWidth(n) : 800;
        if (bMoving)
            image.SetWindow(center, width);
        unsigned char* out = image.Convert16To8Bit(image.GetImage());
        benchmark::DoNotOptimize(out);
        const unsigned char* bits = out != nullptr ? MCImage::GetImageBits(out) : nullptr;
        if (n++ == 0 && !IsWindowed(in, bits, center, width))
        {
            free(out);
            state.SkipWithError("the window is wrong");
            break;
        }
        if (bRead)
            ReadOutput(state, bits, in.size());
        free(out);
    }
    Report(state);
}

// DCMTK's image of the same samples; it renders anew on every call.
void WindowDcmtk(benchmark::State& state, bool bMoving, bool bRead = false)
{
    OneThread();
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
    uint64_t n = 0;
    for (auto _ : state)
    {
        const int center = bMoving ? DragCenter(n) : 1024;
        const unsigned int width = bMoving ? DragWidth(n) : 800;
        if (bMoving)
            image.setWindow(center, width);
        if (!image.getOutputData(out.data(), out.size(), 8) || (n++ == 0 && !IsWindowed(in, out.data(), center, width)))
        {
            state.SkipWithError("the window is wrong");
            break;
        }
        benchmark::DoNotOptimize(out.data());
        if (bRead)
            ReadOutput(state, out.data(), out.size());
    }
    Report(state);
}

void BM_Window_OursImage(benchmark::State& state)
{
    WindowOursImage(state, true);
}
LUMORA_ROW(BM_Window_OursImage)->Unit(benchmark::kMicrosecond);

void BM_Window_Dcmtk(benchmark::State& state)
{
    WindowDcmtk(state, true);
}
LUMORA_ROW(BM_Window_Dcmtk)->Unit(benchmark::kMicrosecond);

void BM_WindowRead_OursImage(benchmark::State& state)
{
    WindowOursImage(state, true, true);
}
LUMORA_ROW(BM_WindowRead_OursImage)->Unit(benchmark::kMicrosecond);

void BM_WindowRead_Dcmtk(benchmark::State& state)
{
    WindowDcmtk(state, true, true);
}
LUMORA_ROW(BM_WindowRead_Dcmtk)->Unit(benchmark::kMicrosecond);

void BM_WindowFixed_OursImage(benchmark::State& state)
{
    WindowOursImage(state, false);
}
LUMORA_ROW(BM_WindowFixed_OursImage)->Unit(benchmark::kMicrosecond);

void BM_WindowFixed_OursFile(benchmark::State& state)
{
    OneThread();
    std::vector<uint16_t> in = WindowSamples();
    // A file object without window entries: the window comes from the samples' range.
    CDicomFile file;
    for (auto _ : state)
    {
        unsigned char* out = file.Convert16To8Bits(0, reinterpret_cast<const short*>(in.data()), in.size());
        benchmark::DoNotOptimize(out);
        free(out);
    }
    Report(state);
}
LUMORA_ROW(BM_WindowFixed_OursFile)->Unit(benchmark::kMicrosecond);

void BM_WindowFixed_Dcmtk(benchmark::State& state)
{
    WindowDcmtk(state, false);
}
LUMORA_ROW(BM_WindowFixed_Dcmtk)->Unit(benchmark::kMicrosecond);

} // namespace
