// Reformatting a 512 x 512 x 500 16-bit axial volume (0.7 mm pixels, 1 mm slices, about 230
// elements a slice) into its coronal and sagittal series, side by side with the floor of that
// work: one pass over the volume that writes every sample of the same planes, sampled linearly
// as ours are, into planes made once and reused, on the same pool (BM_CoronalSagittal_Ours
// against BM_CoronalSagittal_OnePass, whose planes must equal ours sample for sample), and the
// same pass with each plane's pages taken in one call when it is made, as our planes take
// theirs (_OnePassPrefaulted). Each side
// reports the peak memory of its first run in its process as a ratio to the volume and its
// planes. The two image builders alone follow.

#include "../framework/series/tests/ReformatTestVolume.h"
#include "BenchReport.h"

#include "Dispatch.h"
#include "core/Portability.h"
#include "dicom/CDicom.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>
#include <sys/resource.h>

namespace
{

// CPU time of every thread of the process so far, in milliseconds: on a shared machine it says
// how much work a run took when the wall clock only says how busy the others were.
double ProcessCpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto ms = [](const timeval& t) { return t.tv_sec * 1e3 + t.tv_usec / 1e3; };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// A line of /proc/self/status in bytes (VmRSS, VmHWM).
double StatusBytes(const char* key)
{
    std::FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    double kib = 0;
    const size_t n = std::strlen(key);
    while (std::fgets(line, sizeof(line), f) != nullptr)
        if (std::strncmp(line, key, n) == 0 && line[n] == ':')
            kib = std::atof(line + n + 1);
    std::fclose(f);
    return kib * 1024.0;
}

// The resident memory that one run adds at its peak: freed heap given back first and the
// kernel's peak mark reset, so that what an earlier run left behind neither hides nor counts.
class PeakMeter
{
public:
    PeakMeter()
    {
        malloc_trim(0);
        if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w"))
        {
            std::fputs("5", f);
            std::fclose(f);
        }
        m_before = StatusBytes("VmRSS");
    }
    double Added() const { return std::max(0.0, StatusBytes("VmHWM") - m_before); }

private:
    double m_before = 0;
};

const reformat_test::Geometry kGeometry{512,       512, 500, 0.7, 0.7, 1.0, {1, 0, 0}, {0, 1, 0}, {-180, -180, 0},
                                        {0, 0, -1}};

// What a CT scanner writes beside the slice's own attributes, so that each slice carries about
// 230 elements as real ones do: acquisition and display attributes, and private groups before
// and after the pixel module (the planes keep the first and drop the second).
void AddScannerElements(CDicomFile* file, int k)
{
    using reformat_test::Text;
    const struct
    {
        unsigned short group, element;
        const char* value;
    } elements[] = {
        {0x0008, 0x0005, "ISO_IR 100"},
        {0x0008, 0x0012, "20240102"},
        {0x0008, 0x0013, "101512"},
        {0x0008, 0x0021, "20240102"},
        {0x0008, 0x0022, "20240102"},
        {0x0008, 0x0023, "20240102"},
        {0x0008, 0x0031, "101500"},
        {0x0008, 0x0032, "101503.125"},
        {0x0008, 0x0033, "101503.125"},
        {0x0008, 0x0080, "General Hospital"},
        {0x0008, 0x0081, "1 Main Street"},
        {0x0008, 0x1010, "CT01"},
        {0x0008, 0x1030, "CHEST ABDOMEN"},
        {0x0008, 0x103E, "AXIAL 1.0 B30f"},
        {0x0008, 0x1040, "RADIOLOGY"},
        {0x0008, 0x1090, "Model 64"},
        {0x0018, 0x0015, "CHEST"},
        {0x0018, 0x0022, "HELICAL MODE"},
        {0x0018, 0x0090, "500"},
        {0x0018, 0x1000, "12345"},
        {0x0018, 0x1020, "VA40"},
        {0x0018, 0x1030, "Thorax"},
        {0x0018, 0x1100, "360"},
        {0x0018, 0x1110, "1085.6"},
        {0x0018, 0x1111, "595"},
        {0x0018, 0x1120, "0"},
        {0x0018, 0x1130, "150"},
        {0x0018, 0x1140, "CW"},
        {0x0018, 0x1150, "500"},
        {0x0018, 0x1151, "250"},
        {0x0018, 0x1152, "125"},
        {0x0018, 0x1160, "FLAT"},
        {0x0018, 0x1170, "24"},
        {0x0018, 0x1190, "1.2"},
        {0x0018, 0x1210, "B30f"},
        {0x0018, 0x9305, "0.5"},
        {0x0018, 0x9306, "0.6"},
        {0x0018, 0x9307, "38.4"},
        {0x0018, 0x9309, "39"},
        {0x0018, 0x9310, "20"},
        {0x0018, 0x9311, "1.0"},
        {0x0018, 0x9313, "0\\0\\0"},
        {0x0020, 0x1041, "0"},
        {0x0028, 0x1050, "40"},
        {0x0028, 0x1051, "400"},
        {0x0028, 0x1054, "HU"},
        {0x0040, 0x0244, "20240102"},
        {0x0040, 0x0245, "101500"},
        {0x0040, 0x0253, "PPS1"},
        {0x0040, 0x0254, "CHEST"},
    };
    for (const auto& e : elements)
        Text(file, e.group, e.element, e.value);
    // Private groups: a creator and its elements.
    const unsigned short privateGroups[][2] = {{0x0009, 30}, {0x0019, 45}, {0x0043, 40}, {0x0045, 20}};
    for (const auto& g : privateGroups)
    {
        Text(file, g[0], 0x0010, "BENCH SCANNER");
        for (unsigned short e = 0; e < g[1]; ++e)
            Text(file, g[0], static_cast<unsigned short>(0x1000 + e), std::to_string(1000 * k + e));
    }
}

CDicomSeries& Volume()
{
    static std::unique_ptr<CDicomSeries> series = []
    {
        CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
        CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
        std::vector<CDicomFile*> files;
        for (int k = 0; k < kGeometry.slices; ++k)
        {
            files.push_back(
                reformat_test::MakeSlice(kGeometry, k, [](int x, int y, int z) { return (x + y + z) & 4095; }));
            AddScannerElements(files.back(), k);
        }
        return std::make_unique<CDicomSeries>(files);
    }();
    return *series;
}

double VolumeBytes()
{
    return 2.0 * kGeometry.width * kGeometry.height * kGeometry.slices;
}

// Samples along the slice axis of every plane: the slices stretched to the in-plane spacing.
unsigned StretchedSlices()
{
    return static_cast<unsigned>(std::floor(kGeometry.slices * kGeometry.sliceSpacing / kGeometry.columnSpacing + 0.5));
}

// Both directions: a plane per row and a plane per column, each as long as the stretched stack.
double PlaneBytes()
{
    return 2.0 * StretchedSlices() *
           (double(kGeometry.height) * kGeometry.width + double(kGeometry.width) * kGeometry.height);
}

// Planes an earlier run left would be freed inside the next run and hide its peak: turning the
// frame order there and back drops them.
void DropDerivedSeries(CDicomSeries& series)
{
    series.InvertFrameOrder();
    series.InvertFrameOrder();
}

void ReportMemory(benchmark::State& state, double added)
{
    bench::Report(state);
    state.counters["volume+planes_MiB"] = (VolumeBytes() + PlaneBytes()) / 1048576.0;
    state.counters["run_peak_MiB"] = (VolumeBytes() + added) / 1048576.0;
    // The volume is there before the run; the planes are what it must make.
    state.counters["peak/(volume+planes)"] = (VolumeBytes() + added) / (VolumeBytes() + PlaneBytes());
}

void BM_CoronalSagittal_Ours(benchmark::State& state)
{
    CDicomSeries& series = Volume();
    DropDerivedSeries(series);
    double added = 0;
    bool first = true;
    const double cpu = ProcessCpuMs();
    for (auto _ : state)
    {
        std::unique_ptr<PeakMeter> meter(first ? new PeakMeter : nullptr);
        series.CreateCoronalAndSagittalSeries(true);
        benchmark::DoNotOptimize(series.GetXZSeries());
        if (meter)
            added = meter->Added();
        first = false;
    }
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    const unsigned long planes = (series.GetXZSeries() != nullptr ? series.GetXZSeries()->GetFrameCount() : 0) +
                                 (series.GetYZSeries() != nullptr ? series.GetYZSeries()->GetFrameCount() : 0);
    state.counters["planes"] = static_cast<double>(planes);
    ReportMemory(state, added);
    if (planes != static_cast<unsigned long>(kGeometry.width + kGeometry.height))
        state.SkipWithError("the planes were not made");
}
BENCHMARK(BM_CoronalSagittal_Ours)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

// Two slice rows stretched between: n samples of a weighed by 1 - w and b by w, truncated
// toward zero, in floats the compiler puts in vector lanes.
__attribute__((target_clones("avx2", "default"))) void Lerp(const uint16_t* __restrict a, const uint16_t* __restrict b,
                                                            float w, uint16_t* __restrict out, size_t n)
{
    for (size_t x = 0; x < n; ++x)
    {
        const float v = float(a[x]) + float(int32_t(b[x]) - int32_t(a[x])) * w;
        out[x] = static_cast<uint16_t>(static_cast<int32_t>(v));
    }
}

// The same planes' samples, each written once and sampled as ours are: linearly between the
// two nearest slices, truncated, here in floats. A coronal plane's row is the stretch of a row
// of two slices. Sagittal planes go sixty-four columns at a time: each slice's block of
// columns is turned once into runs along the column, and a plane's row is then the stretch of
// two runs, so that the slices, the runs and the planes are all walked in order; the samples
// along the slice axis are split into parts so that both cores have work to the end. The
// planes are made once and written again by every run, so that the row is the work itself,
// not the fresh memory under it; the first run of a process takes their pages (in one call
// each with prefault, as our planes take theirs).
class OnePass
{
public:
    OnePass(CDicomSeries& series, bool prefault) : m_prefault(prefault)
    {
        for (unsigned long k = 0; k < series.GetFrameCount(); ++k)
            m_slices.push_back(reinterpret_cast<const uint16_t*>(series.GetFrame(k)->GetImage()->GetImageBits()));
        m_columns = static_cast<size_t>(kGeometry.width);
        m_rows = static_cast<size_t>(kGeometry.height);
        m_size = StretchedSlices();
        const size_t n = m_slices.size();
        const double scale = double(n - 1) / double(m_size - 1);
        for (size_t j = 0; j < m_size; ++j)
        {
            const double x = double(j) * scale;
            const size_t x0 = std::min(static_cast<size_t>(x), n - 1);
            m_x0.push_back(x0);
            m_x1.push_back(std::min(x0 + 1, n - 1));
            m_w.push_back(static_cast<float>(x - double(x0)));
        }
    }
    ~OnePass() { Free(); }

    void Run()
    {
        if (m_xz.empty())
        {
            for (size_t r = 0; r < m_rows; ++r)
                m_xz.push_back(NewPlane(m_columns * m_size));
            for (size_t c = 0; c < m_columns; ++c)
                m_yz.push_back(NewPlane(m_rows * m_size));
        }
        const size_t yzBlocks = (m_columns + kColumns - 1) / kColumns, parts = (m_size + kPart - 1) / kPart;
        const size_t xzBlocks = (m_rows + kRows - 1) / kRows;
        // The larger sagittal tasks first, so that the last ones to end are small.
        Dispatch::Apply(yzBlocks * parts + xzBlocks,
                        [&](size_t t)
                        {
                            if (t < yzBlocks * parts)
                            {
                                const size_t first = (t / parts) * kColumns;
                                Sagittal(first, std::min(kColumns, m_columns - first), (t % parts) * kPart);
                            }
                            else
                            {
                                const size_t first = (t - yzBlocks * parts) * kRows;
                                Coronal(first, std::min(kRows, m_rows - first));
                            }
                        });
    }

    // How many of the series' derived planes differ from ours in size or in any sample.
    size_t DifferingPlanes(CDicomSeries& series) const
    {
        size_t differing = 0;
        auto compare = [&](CDicomSeries* planes, const std::vector<uint16_t*>& floor, size_t samples)
        {
            if (planes == nullptr || planes->GetFrameCount() != floor.size())
                return differing += floor.size(), void();
            for (size_t k = 0; k < floor.size(); ++k)
            {
                MCImage* image = planes->GetFrame(k)->GetImage();
                if (image == nullptr || size_t(image->GetWidth()) * image->GetHeight() != samples ||
                    std::memcmp(image->GetImageBits(), floor[k], 2 * samples) != 0)
                    ++differing;
            }
        };
        compare(series.GetXZSeries(), m_xz, m_columns * m_size);
        compare(series.GetYZSeries(), m_yz, m_rows * m_size);
        return differing;
    }

private:
    static constexpr size_t kRows = 16, kColumns = 64, kPart = 128;

    uint16_t* NewPlane(size_t samples)
    {
        void* plane = std::malloc(2 * samples);
        if (m_prefault && plane != nullptr)
            PrefaultWrite(plane, 2 * samples);
        return static_cast<uint16_t*>(plane);
    }

    void Coronal(size_t first, size_t count)
    {
        for (size_t r = first; r < first + count; ++r)
            for (size_t j = 0; j < m_size; ++j)
                Lerp(m_slices[m_x0[j]] + r * m_columns, m_slices[m_x1[j]] + r * m_columns, m_w[j],
                     m_xz[r] + j * m_columns, m_columns);
    }

    // Columns first .. first + count - 1 of a slice as runs of rows samples, column after
    // column, eight by eight through a tile that stays in registers or the first-level cache.
    void Turn(const uint16_t* slice, size_t first, size_t count, uint16_t* runs) const
    {
        const size_t rows = m_rows, columns = m_columns;
        for (size_t y0 = 0; y0 < rows; y0 += 8)
        {
            const size_t h = std::min<size_t>(8, rows - y0);
            for (size_t p0 = 0; p0 < count; p0 += 8)
            {
                const size_t w = std::min<size_t>(8, count - p0);
                uint16_t tile[8][8];
                for (size_t y = 0; y < h; ++y)
                    for (size_t p = 0; p < w; ++p)
                        tile[p][y] = slice[(y0 + y) * columns + first + p0 + p];
                for (size_t p = 0; p < w; ++p)
                    std::memcpy(runs + (p0 + p) * rows + y0, tile[p], 2 * h);
            }
        }
    }

    void Sagittal(size_t first, size_t count, size_t part)
    {
        // Two slices' runs, neighbouring slices in different halves.
        std::vector<uint16_t> runs(2 * kColumns * m_rows);
        size_t held[2] = {SIZE_MAX, SIZE_MAX};
        auto runsOf = [&](size_t k)
        {
            uint16_t* half = runs.data() + (k & 1) * kColumns * m_rows;
            if (held[k & 1] != k)
            {
                Turn(m_slices[k], first, count, half);
                held[k & 1] = k;
            }
            return half;
        };
        for (size_t j = part; j < std::min(m_size, part + kPart); ++j)
        {
            const uint16_t* r0 = runsOf(m_x0[j]);
            const uint16_t* r1 = runsOf(m_x1[j]);
            for (size_t p = 0; p < count; ++p)
                Lerp(r0 + p * m_rows, r1 + p * m_rows, m_w[j], m_yz[first + p] + j * m_rows, m_rows);
        }
    }

    void Free()
    {
        for (uint16_t* plane : m_xz)
            std::free(plane);
        for (uint16_t* plane : m_yz)
            std::free(plane);
        m_xz.clear();
        m_yz.clear();
    }

    std::vector<const uint16_t*> m_slices;
    std::vector<size_t> m_x0, m_x1;
    std::vector<float> m_w;
    size_t m_columns = 0, m_rows = 0, m_size = 0;
    std::vector<uint16_t*> m_xz, m_yz;
    bool m_prefault = false;
};

void OnePassRun(benchmark::State& state, bool prefault)
{
    CDicomSeries& series = Volume();
    DropDerivedSeries(series);
    OnePass pass(series, prefault);
    double added = 0;
    bool first = true;
    const double cpu = ProcessCpuMs();
    for (auto _ : state)
    {
        std::unique_ptr<PeakMeter> meter(first ? new PeakMeter : nullptr);
        pass.Run();
        if (meter)
            added = meter->Added();
        first = false;
    }
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    ReportMemory(state, added);
    // Ours made once more, after the timing, must equal the floor sample for sample.
    series.CreateCoronalAndSagittalSeries(true);
    const size_t differing = pass.DifferingPlanes(series);
    DropDerivedSeries(series);
    state.counters["planes_differing"] = static_cast<double>(differing);
    if (differing != 0)
        state.SkipWithError((std::to_string(differing) + " planes differ from ours").c_str());
}

void BM_CoronalSagittal_OnePass(benchmark::State& state)
{
    OnePassRun(state, false);
}
BENCHMARK(BM_CoronalSagittal_OnePass)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void BM_CoronalSagittal_OnePassPrefaulted(benchmark::State& state)
{
    OnePassRun(state, true);
}
BENCHMARK(BM_CoronalSagittal_OnePassPrefaulted)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

void XZImage(benchmark::State& state)
{
    CDicomSeries& series = Volume();
    for (auto _ : state)
        delete series.CreateXZImage(0, 256, 1.0 / 0.7, 4095, 0, false);
}
BENCHMARK(XZImage)->Unit(benchmark::kMillisecond)->UseRealTime();

void YZImage(benchmark::State& state)
{
    CDicomSeries& series = Volume();
    for (auto _ : state)
        delete series.CreateYZImage(0, 256, 1.0 / 0.7, 4095, 0, false);
}
BENCHMARK(YZImage)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace
