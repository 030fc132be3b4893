// Opening a 500-slice 512 x 512 CT series from a folder (each slice the header a scanner writes,
// about 230 elements) as the program does, next to our own plain read of the same files on the
// same pool and DCMTK reading them there (DcmFileFormat::loadFile and loadAllDataIntoMemory);
// the same series with every frame decoded, next to DCMTK's images of the files (DicomImage
// output) and GDCM's (its image buffer of each file) on the same pool; one display image with overlays and the memory an open series
// holds; and how the per-file work grows with the series: opening, copying to a folder,
// anonymising and a loop over the files (as command validation runs it) for series of 500,
// 2,000 and 5,000 small files, each as time per file, with DCMTK loading the same files as the
// yardstick.

#include "BenchDataSet.h"
#include "BenchReport.h"

#include "Dispatch.h"
#include "PlatformImage.h"
#include "dicom/CDicomTag.h"
#include "dicom/CFrameArena.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/FrameDisplay.h"

#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/oflog.h>
#include <gdcmImageReader.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <malloc.h>
#include <map>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kSlices = 500;

// The slices, made once in the benchmark folder (kept between runs when LUMORA_BENCH_DATA
// names it).
struct Slices
{
    std::string folder;
    std::vector<std::string> files;

    Slices()
    {
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        folder = bench::DataFolder("/tmp/bench_series_XXXXXX") + "/ct_slices";
        files = bench::CtSlices(folder, kSlices);
    }
};

Slices& Data()
{
    static Slices data;
    return data;
}

// Each of these rows does its work once before it is timed and runs for at least a second:
// the first open of a process also pays for the heap's first growth over the whole series (on
// a virtual machine several times the open itself), and a row that runs one iteration would
// carry it while one that runs ten would not.
#define LUMORA_OPEN_ROW(fn)                                                                                            \
    BENCHMARK(fn)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime()->Unit(benchmark::kMillisecond)

template <typename Work> void TimeWarm(benchmark::State& state, Work work)
{
    Data();
    work();
    for (auto _ : state)
        work();
    bench::Report(state);
}

// The series opened as the program opens a folder: every file read, the series built and its
// first frame made ready to show.
void BM_OpenFolder_Ours(benchmark::State& state)
{
    TimeWarm(state,
             []
             {
                 CDicomSeries series;
                 series.OpenFolder(Data().folder.c_str(), false);
                 benchmark::DoNotOptimize(series.GetUIImage());
             });
}
LUMORA_OPEN_ROW(BM_OpenFolder_Ours);

// Our plain read of the same files on the same pool, as the open reads them.
void BM_OpenFolder_Read(benchmark::State& state)
{
    TimeWarm(state,
             [&]
             {
                 std::atomic<int> nBad{0};
                 Dispatch::Apply(Data().files.size(),
                                 [&](size_t i)
                                 {
                                     CDicomFile file;
                                     if (!file.ReadFile(CStringA(Data().files[i].c_str()), false))
                                         ++nBad;
                                 });
                 if (nBad != 0)
                     state.SkipWithError("a slice did not read");
             });
}
LUMORA_OPEN_ROW(BM_OpenFolder_Read);

// The same plain read holding what it read, as an open must: every file kept until all are
// read, its frames in one mapping for the folder, then all freed on the pool, as a close frees
// them. The read above frees each file at once and writes every file's elements and pixels
// into the same few cache-hot blocks; an open writes the whole series (250 MiB of pixels, 20
// MiB of elements) into memory that is not in the cache. This row is the least an open of the
// folder can cost; what the open costs beyond it is the series.
void BM_OpenFolder_ReadHeld(benchmark::State& state)
{
    uint64_t nBytes = 0;
    for (const std::string& file : Data().files)
        nBytes += std::filesystem::file_size(file) + CFrameArena::kBlockOverhead;
    TimeWarm(state,
             [&]
             {
                 std::atomic<int> nBad{0};
                 std::vector<std::unique_ptr<CDicomFile>> files(Data().files.size());
                 CFrameArena* arena = CFrameArena::Create(nBytes);
                 Dispatch::Apply(files.size(),
                                 [&](size_t i)
                                 {
                                     CFrameArena::Scope scope(arena);
                                     files[i] = std::make_unique<CDicomFile>();
                                     if (!files[i]->ReadFile(CStringA(Data().files[i].c_str()), false))
                                         ++nBad;
                                 });
                 if (arena != nullptr)
                     arena->Close();
                 Dispatch::Apply(files.size(), [&](size_t i) { files[i].reset(); });
                 if (nBad != 0)
                     state.SkipWithError("a slice did not read");
             });
}
LUMORA_OPEN_ROW(BM_OpenFolder_ReadHeld);

// DCMTK reading the same files whole on the same pool.
void BM_OpenFolder_Dcmtk(benchmark::State& state)
{
    TimeWarm(state,
             [&]
             {
                 std::atomic<int> nBad{0};
                 Dispatch::Apply(Data().files.size(),
                                 [&](size_t i)
                                 {
                                     DcmFileFormat file;
                                     if (file.loadFile(Data().files[i].c_str()).bad() ||
                                         file.loadAllDataIntoMemory().bad())
                                         ++nBad;
                                 });
                 if (nBad != 0)
                     state.SkipWithError("a slice did not read");
             });
}
LUMORA_OPEN_ROW(BM_OpenFolder_Dcmtk);

void BM_OpenFolderAllFrames_Ours(benchmark::State& state)
{
    TimeWarm(state,
             []
             {
                 CDicomSeries series;
                 series.OpenFolder(Data().folder.c_str(), false);
                 benchmark::DoNotOptimize(series.DecodeAllFrames());
             });
}
LUMORA_OPEN_ROW(BM_OpenFolderAllFrames_Ours);

// DCMTK's image of every file, one file per task on the same pool.
void BM_OpenFolderAllFrames_Dcmtk(benchmark::State& state)
{
    TimeWarm(state,
             []
             {
                 Dispatch::Apply(Data().files.size(),
                                 [&](size_t i)
                                 {
                                     DcmFileFormat file;
                                     file.loadFile(Data().files[i].c_str());
                                     DicomImage image(&file, EXS_Unknown);
                                     benchmark::DoNotOptimize(image.getOutputData(8));
                                 });
             });
}
LUMORA_OPEN_ROW(BM_OpenFolderAllFrames_Dcmtk);

// GDCM's image of every file (gdcm::ImageReader, gdcm::Image::GetBuffer), one file per task on
// the same pool, each into a block of its own that is held, as the series holds its images,
// until the iteration ends.
void BM_OpenFolderAllFrames_Gdcm(benchmark::State& state)
{
    TimeWarm(state,
             [&]
             {
                 std::vector<std::unique_ptr<char[]>> images(Data().files.size());
                 std::atomic<int> nBad{0};
                 Dispatch::Apply(Data().files.size(),
                                 [&](size_t i)
                                 {
                                     gdcm::ImageReader reader;
                                     reader.SetFileName(Data().files[i].c_str());
                                     if (!reader.Read())
                                     {
                                         ++nBad;
                                         return;
                                     }
                                     const gdcm::Image& image = reader.GetImage();
                                     images[i].reset(new char[image.GetBufferLength()]);
                                     if (!image.GetBuffer(images[i].get()))
                                         ++nBad;
                                 });
                 if (nBad != 0)
                     state.SkipWithError("a slice did not decode");
             });
}
LUMORA_OPEN_ROW(BM_OpenFolderAllFrames_Gdcm);

void BM_DisplayImageWithOverlay(benchmark::State& state)
{
    CDicomFile file;
    file.ReadFile(CStringA(Data().files[0].c_str()), true);
    std::vector<unsigned char> bits(512 * 512 / 8, 0x55);
    const uint16_t side = 512;
    const char type[] = "G ";
    CDicomTag t(0x6000, 0x0040, 2, reinterpret_cast<const unsigned char*>(type));
    CDicomTag r(0x6000, 0x0010, 2, reinterpret_cast<const unsigned char*>(&side));
    CDicomTag c(0x6000, 0x0011, 2, reinterpret_cast<const unsigned char*>(&side));
    CDicomTag d(0x6000, 0x3000, static_cast<unsigned>(bits.size()), bits.data());
    file.AddTag(&t);
    file.AddTag(&r);
    file.AddTag(&c);
    file.AddTag(&d);
    MCImage* image = file.GetImage(0);
    for (auto _ : state)
    {
        PlatformImage* ui = FillUIImage(&file, image, 0, true, 0x00FF00, false, false, 0);
        benchmark::DoNotOptimize(ui);
        DiscardUIImage(ui);
    }
}
BENCHMARK(BM_DisplayImageWithOverlay)->Unit(benchmark::kMillisecond);

void BM_DisplayImage_Dcmtk(benchmark::State& state)
{
    DcmFileFormat file;
    file.loadFile(Data().files[0].c_str());
    DicomImage image(&file, EXS_Unknown);
    for (auto _ : state)
    {
        image.setWindow(2048, 4096);
        benchmark::DoNotOptimize(image.getOutputData(8));
    }
}
BENCHMARK(BM_DisplayImage_Dcmtk)->Unit(benchmark::kMillisecond);

// Heap bytes in use, the mapped blocks of large images included.
double HeapBytes()
{
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd);
}

// Memory held by one open series: right after opening (first frame decoded, ready to show)
// and with every frame decoded, as a volume or a cine run needs it.
void BM_MemoryPerSeries(benchmark::State& state)
{
    Data();
    for (auto _ : state)
    {
        const double before = HeapBytes();
        auto series = std::make_unique<CDicomSeries>();
        series->OpenFolder(Data().folder.c_str(), false);
        benchmark::DoNotOptimize(series->GetUIImage());
        const double opened = HeapBytes();
        series->DecodeAllFrames();
        const double decoded = HeapBytes();
        state.counters["opened_MB"] = (opened - before) / 1e6;
        state.counters["all_frames_MB"] = (decoded - before) / 1e6;
    }
}
BENCHMARK(BM_MemoryPerSeries)->Unit(benchmark::kMillisecond)->Iterations(1);

// The same 500 files held by DCMTK: each data set loaded and its DicomImage made, which holds
// the pixel data ready for output.
void BM_MemoryPerSeries_Dcmtk(benchmark::State& state)
{
    Data();
    for (auto _ : state)
    {
        const double before = HeapBytes();
        std::vector<std::unique_ptr<DcmFileFormat>> files;
        std::vector<std::unique_ptr<DicomImage>> images;
        for (const std::string& path : Data().files)
        {
            files.push_back(std::make_unique<DcmFileFormat>());
            files.back()->loadFile(path.c_str());
            images.push_back(std::make_unique<DicomImage>(files.back().get(), EXS_Unknown));
        }
        state.counters["all_frames_MB"] = (HeapBytes() - before) / 1e6;
        images.clear();
        files.clear();
    }
}
BENCHMARK(BM_MemoryPerSeries_Dcmtk)->Unit(benchmark::kMillisecond)->Iterations(1);

// A series of n files, one folder per kind and size under the benchmark folder, made once by
// make (file i into the header) and kept between runs when LUMORA_BENCH_DATA names the folder.
const std::string& MadeSeries(const std::string& kind, int n, const std::function<void(CDicomHeader&, int)>& make)
{
    static std::map<std::string, std::string> folders;
    const std::string name = kind + std::to_string(n);
    auto it = folders.find(name);
    if (it != folders.end())
        return it->second;
    const std::string folder = bench::DataFolder("/tmp/bench_series_scale_XXXXXX") + "/" + name;
    const std::string done = folder + ".done";
    if (!std::filesystem::exists(done))
    {
        std::filesystem::create_directories(folder);
        for (int i = 0; i < n; ++i)
        {
            CDicomHeader h;
            make(h, i);
            h.WriteFile(CStringA((folder + "/f" + std::to_string(i) + ".dcm").c_str()));
        }
        std::ofstream(done).put('\n');
    }
    return folders.emplace(name, folder).first->second;
}

// Series of n 8 x 8 files.
const std::string& SmallSeries(int n)
{
    return MadeSeries("scale", n,
                      [](CDicomHeader& h, int i)
                      {
                          bench::Build(h, 8, 8, 1);
                          bench::AddText(h, 0x0020, 0x0013, std::to_string(i + 1).c_str());
                          bench::AddText(h, 0x0008, 0x0018,
                                         ("1.2.826.0.1.3680043.2.1125.9." + std::to_string(i + 1)).c_str());
                      });
}

// Series of n files of the scanner's CT header with 64 x 64 pixels (about 12 KiB a file).
const std::string& CtSeries(int n)
{
    return MadeSeries("ct64_", n,
                      [](CDicomHeader& h, int i)
                      {
                          if (!bench::CtHeader(h, i, i + 1))
                          {
                              fprintf(stderr, "the CT series could not be made\n");
                              std::exit(1);
                          }
                          bench::AddUS(h, 0x0010, 64);
                          bench::AddUS(h, 0x0011, 64);
                          bench::AddFrames(h, 64, 64, 1);
                      });
}

// Time per file (wall, as every row is timed), with the row's memory, load and threads.
void PerFile(benchmark::State& state)
{
    state.counters["per_file"] =
        benchmark::Counter(static_cast<double>(state.range(0)),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    bench::Report(state);
}

// The growth rows: each case's own process (scripts/bench.sh), wall time and the whole
// process's CPU time. A process's first open pays for its heap's first growth, the thread
// pool's start, the dictionary and the 16 MiB luminance table the first image builds; a size
// that runs one iteration would carry all of that and a size that runs fifty would not. So each
// row does its work once before it is timed and runs for at least a second (warm: several
// iterations at every size), and the cold rows time the one open of a fresh process, as a
// person's first opening is.
#define LUMORA_SCALE_ROW(fn)                                                                                           \
    BENCHMARK(fn)->Arg(500)->Arg(2000)->Arg(5000)->MinTime(1.0)->MeasureProcessCPUTime()->UseRealTime()->Unit(         \
        benchmark::kMillisecond)
#define LUMORA_COLD_ROW(fn)                                                                                            \
    BENCHMARK(fn)->Arg(500)->Arg(2000)->Arg(5000)->Iterations(1)->MeasureProcessCPUTime()->UseRealTime()->Unit(        \
        benchmark::kMillisecond)

void OpenOurs(const std::string& folder)
{
    CDicomSeries series;
    series.OpenFolder(folder.c_str(), false);
    benchmark::DoNotOptimize(series.GetFrameCount());
}

std::vector<std::string> FilesOf(const std::string& folder)
{
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        paths.push_back(entry.path().string());
    return paths;
}

void OpenDcmtk(const std::vector<std::string>& paths)
{
    for (const std::string& path : paths)
    {
        DcmFileFormat file;
        benchmark::DoNotOptimize(file.loadFile(path.c_str()).good());
    }
}

void BM_ScaleOpen_Ours(benchmark::State& state)
{
    const std::string& folder = SmallSeries(static_cast<int>(state.range(0)));
    OpenOurs(folder);
    for (auto _ : state)
        OpenOurs(folder);
    PerFile(state);
}
LUMORA_SCALE_ROW(BM_ScaleOpen_Ours);

void BM_ScaleOpen_Dcmtk(benchmark::State& state)
{
    const std::vector<std::string> paths = FilesOf(SmallSeries(static_cast<int>(state.range(0))));
    OpenDcmtk(paths);
    for (auto _ : state)
        OpenDcmtk(paths);
    PerFile(state);
}
LUMORA_SCALE_ROW(BM_ScaleOpen_Dcmtk);

void BM_ScaleOpenCold_Ours(benchmark::State& state)
{
    const std::string& folder = SmallSeries(static_cast<int>(state.range(0)));
    for (auto _ : state)
        OpenOurs(folder);
    PerFile(state);
}
LUMORA_COLD_ROW(BM_ScaleOpenCold_Ours);

void BM_ScaleOpenCold_Dcmtk(benchmark::State& state)
{
    const std::vector<std::string> paths = FilesOf(SmallSeries(static_cast<int>(state.range(0))));
    for (auto _ : state)
        OpenDcmtk(paths);
    PerFile(state);
}
LUMORA_COLD_ROW(BM_ScaleOpenCold_Dcmtk);

void BM_ScaleFileLoop_Ours(benchmark::State& state)
{
    CDicomSeries series;
    series.OpenFolder(SmallSeries(static_cast<int>(state.range(0))).c_str(), false);
    for (auto _ : state)
    {
        size_t sum = 0;
        for (unsigned long i = 0; i < series.GetDicomFileCount(); ++i)
            sum += series.GetDicomFile(i) != nullptr ? 1 : 0;
        // The frame loop of menu validation: marks of every frame, regions of the range.
        for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
        {
            sum += series.GetAnnotationCount(n) + series.GetRoiCount(n) + series.GetPolylineCount(n);
            if (n >= series.GetFrameRangeFrom() && n <= series.GetFrameRangeTo())
                if (CDicomFrame* frame = series.GetFrame(n))
                    sum += frame->GetRegion()->Exists() ? 1 : 0;
        }
        benchmark::DoNotOptimize(sum);
    }
    PerFile(state);
}
LUMORA_SCALE_ROW(BM_ScaleFileLoop_Ours);

void BM_ScaleCopyToFolder_Ours(benchmark::State& state)
{
    CDicomSeries series;
    series.OpenFolder(SmallSeries(static_cast<int>(state.range(0))).c_str(), false);
    char name[] = "/tmp/bench_series_copy_XXXXXX";
    const std::string target = mkdtemp(name);
    // The first copy creates the files; the timed ones write over them, at every size alike.
    series.CopySeriesToFolder(CStringA((target + "/").c_str()), "1.2.840.10008.1.2.1");
    for (auto _ : state)
        benchmark::DoNotOptimize(series.CopySeriesToFolder(CStringA((target + "/").c_str()), "1.2.840.10008.1.2.1"));
    PerFile(state);
    std::error_code ec;
    std::filesystem::remove_all(target, ec);
}
LUMORA_SCALE_ROW(BM_ScaleCopyToFolder_Ours);

// Anonymising an open series, with the heap it holds per file (untimed): the whole series after
// the anonymisation (held_KB), the part of it the anonymisation added (edit_KB: its undo step,
// the decoded images the step names, the new elements), the elements and bytes its undo keeps of
// the header (undo_elements, undo_KB), beside the size of one file (file_KB).
void Anonymise(benchmark::State& state, const std::string& folder)
{
    const int n = static_cast<int>(state.range(0));
    double held = 0, edit = 0, undoElements = 0, undoBytes = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        const double empty = HeapBytes();
        auto series = std::make_unique<CDicomSeries>();
        series->OpenFolder(folder.c_str(), false);
        const double opened = HeapBytes();
        state.ResumeTiming();
        benchmark::DoNotOptimize(series->Anonymize("Anonymous", "0", nullptr, nullptr));
        state.PauseTiming();
        const double anonymised = HeapBytes();
        held = (anonymised - empty) / n;
        edit = (anonymised - opened) / n;
        undoElements = 0;
        undoBytes = 0;
        for (unsigned long k = 0; k < series->GetFrameCount(); ++k)
            if (CDicomFrame* frame = series->GetFrame(k))
            {
                const CDicomFrame::UndoHeaderHeld kept = frame->GetUndoHeaderHeld();
                undoElements += static_cast<double>(kept.nElements) / n;
                undoBytes += static_cast<double>(kept.nBytes) / n;
            }
        if (series->GetDicomFileCount() != static_cast<unsigned long>(n) || !series->CanUndo())
            state.SkipWithError("the series did not open or anonymise whole");
        series.reset();
        state.ResumeTiming();
    }
    state.counters["held_KB"] = held / 1024;
    state.counters["edit_KB"] = edit / 1024;
    state.counters["undo_elements"] = undoElements;
    state.counters["undo_KB"] = undoBytes / 1024;
    state.counters["file_KB"] = static_cast<double>(std::filesystem::file_size(folder + "/f0.dcm")) / 1024;
    PerFile(state);
}

void BM_ScaleAnonymise_Ours(benchmark::State& state)
{
    Anonymise(state, SmallSeries(static_cast<int>(state.range(0))));
}
LUMORA_SCALE_ROW(BM_ScaleAnonymise_Ours);

// The same for files of the scanner's whole CT header.
void BM_ScaleAnonymiseCt_Ours(benchmark::State& state)
{
    Anonymise(state, CtSeries(static_cast<int>(state.range(0))));
}
LUMORA_SCALE_ROW(BM_ScaleAnonymiseCt_Ours);

} // namespace
