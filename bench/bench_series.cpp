// Opening a 500-slice 512 x 512 series from a folder, one display image with overlays and the
// memory an open series holds, next to DCMTK reading the same files (DcmFileFormat::loadFile
// plus DicomImage output).

#include "BenchDataSet.h"

#include "PlatformImage.h"
#include "dicom/CDicomTag.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/FrameDisplay.h"

#include <benchmark/benchmark.h>
#include <dcmtk/config/osconfig.h>
#include <dcmtk/dcmdata/dcfilefo.h>
#include <dcmtk/dcmimgle/dcmimage.h>
#include <dcmtk/oflog/oflog.h>

#include <cstdlib>
#include <malloc.h>
#include <memory>
#include <filesystem>
#include <string>
#include <vector>

namespace
{

constexpr int kSlices = 500;

struct Slices
{
    std::string folder;
    std::vector<std::string> files;

    Slices()
    {
        OFLog::configure(OFLogger::ERROR_LOG_LEVEL);
        char name[] = "/tmp/bench_series_XXXXXX";
        folder = mkdtemp(name);
        for (int i = 0; i < kSlices; ++i)
        {
            CDicomHeader h;
            bench::Build(h, 512, 512, 1);
            bench::AddText(h, 0x0020, 0x0013, std::to_string(kSlices - i).c_str());
            files.push_back(folder + "/s" + std::to_string(i) + ".dcm");
            h.WriteFile(CStringA(files.back().c_str()));
        }
    }
    ~Slices()
    {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

Slices& Data()
{
    static Slices data;
    return data;
}

void BM_OpenFolderToFirstFrame(benchmark::State& state)
{
    for (auto _ : state)
    {
        CDicomSeries series;
        series.OpenFolder(Data().folder.c_str(), false);
        benchmark::DoNotOptimize(series.GetUIImage());
    }
}
BENCHMARK(BM_OpenFolderToFirstFrame)->Unit(benchmark::kMillisecond);

void BM_OpenFolderAllFrames(benchmark::State& state)
{
    for (auto _ : state)
    {
        CDicomSeries series;
        series.OpenFolder(Data().folder.c_str(), false);
        benchmark::DoNotOptimize(series.DecodeAllFrames());
    }
}
BENCHMARK(BM_OpenFolderAllFrames)->Unit(benchmark::kMillisecond);

void BM_OpenFolderAllFrames_Dcmtk(benchmark::State& state)
{
    for (auto _ : state)
        for (const std::string& path : Data().files)
        {
            DcmFileFormat file;
            file.loadFile(path.c_str());
            DicomImage image(&file, EXS_Unknown);
            benchmark::DoNotOptimize(image.getOutputData(8));
        }
}
BENCHMARK(BM_OpenFolderAllFrames_Dcmtk)->Unit(benchmark::kMillisecond);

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

} // namespace
