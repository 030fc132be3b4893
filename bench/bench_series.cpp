// Opening a 500-slice 512 x 512 series from a folder, and one display image with overlays,
// next to DCMTK reading the same files (DcmFileFormat::loadFile plus DicomImage output).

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

} // namespace
