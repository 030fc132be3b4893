// Reformatting a 512 x 512 x 500 16-bit axial volume (0.7 mm pixels, 1 mm slices) into its
// coronal and sagittal series, and the two image builders alone. No peer tool builds derived
// series, so the figures stand alone; run under taskset to compare core counts.

#include "../framework/series/tests/ReformatTestVolume.h"

#include "dicom/CDicom.h"
#include "series/CDicomSeries.h"

#include <benchmark/benchmark.h>

#include <memory>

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

CDicomSeries& Volume()
{
    static std::unique_ptr<CDicomSeries> series = []
    {
        CDicom::m_strSOPInstanceUIDRoot = "1.2.826.0.1.3680043.2.1143.77";
        CDicom::m_strSeriesUIDRoot = "1.2.826.0.1.3680043.2.1143.78";
        reformat_test::Geometry g{512, 512, 500, 0.7, 0.7, 1.0, {1, 0, 0}, {0, 1, 0}, {-180, -180, 0}, {0, 0, -1}};
        std::vector<CDicomFile*> files;
        for (int k = 0; k < g.slices; ++k)
            files.push_back(reformat_test::MakeSlice(g, k, [](int x, int y, int z) { return (x + y + z) & 4095; }));
        return std::make_unique<CDicomSeries>(files);
    }();
    return *series;
}

void CoronalAndSagittalSeries(benchmark::State& state)
{
    CDicomSeries& series = Volume();
    const double cpu = ProcessCpuMs();
    for (auto _ : state)
    {
        series.CreateCoronalAndSagittalSeries(true);
        benchmark::DoNotOptimize(series.GetXZSeries());
    }
    state.counters["process_cpu_ms"] = (ProcessCpuMs() - cpu) / static_cast<double>(state.iterations());
    state.counters["planes"] =
        static_cast<double>(series.GetXZSeries()->GetFrameCount() + series.GetYZSeries()->GetFrameCount());
}
BENCHMARK(CoronalAndSagittalSeries)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(3);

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
