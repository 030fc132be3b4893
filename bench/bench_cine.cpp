// Cine playback of a 500-slice series at 30 frames a second for 5 seconds, through the whole
// viewer (delegate, frames view, decoding ahead): how many frames are shown, and how far the
// movie got (frames are dropped when the viewer cannot keep up).

#include "BenchDataSet.h"

#include "commands/Cine.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewFrames.h"

#include "PlatformFolders.h"
#include "QtSupport.h"
#include "UserDefaults.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace
{
// At 33.33 ms a frame, five seconds ask for about 150 frames, so 500 slices cannot run out and
// wrap, and the index reached still tells how far the movie got.
constexpr int kSlices = 500;

struct CineData
{
    std::string folder;
    std::string file;

    // Makes one multi-frame file rather than 500 single ones: 256 x 256 pixels of 2 bytes are
    // 131072 bytes a frame, 62.5 MiB of pixels in all.
    CineData()
    {
        char name[] = "/tmp/bench_cine_XXXXXX";
        folder = mkdtemp(name);
        CDicomHeader h;
        bench::Build(h, 256, 256, kSlices);
        bench::AddText(h, 0x0018, 0x1063, "33.33"); // 30 frames a second
        file = folder + "/cine.dcm";
        h.WriteFile(CStringA(file.c_str()));
    }
    ~CineData()
    {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

void BM_CinePlay500SlicesFor5Seconds(benchmark::State& state)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureWidgetApplication();
    // Static, so the file is written once and outside the timed loop, and its folder stays until
    // the process exits.
    static CineData data;
    PlatformFolders::SetHomeFolder(data.folder);
    UserDefaults::SetFilePath(data.folder + "/settings.json");
    double dShown = 0, dReached = 0;
    for (auto _ : state)
    {
        // Each pass launches a fresh viewer and opens the file inside the timed loop, so the
        // reported time covers more than the five seconds of play; the counters carry the result.
        AppDelegate delegate;
        delegate.awakeFromNib();
        delegate.applicationDidFinishLaunching({});
        delegate.getFramesView()->resize(800, 600);
        delegate.openFile(data.file);
        CDicomSeries* pSeries = delegate.activeDicomSeries();
        Cine* cine = Cine::of(delegate);
        if (pSeries == nullptr || cine == nullptr)
        {
            state.SkipWithError("the series did not open");
            break;
        }
        cine->start(Cine::Play);
        const auto start = std::chrono::steady_clock::now();
        int nLast = pSeries->GetActiveFrame(), nShown = 0;
        while (cine->isPlaying() && std::chrono::steady_clock::now() - start < std::chrono::seconds(5))
        {
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
            // The active frame is looked at between rounds of events only. A jump from 10 to 13
            // adds one to nShown while nLast becomes 13, so dropped frames show as the gap between
            // the two counters.
            if (pSeries->GetActiveFrame() != nLast)
            {
                nLast = pSeries->GetActiveFrame();
                ++nShown;
            }
        }
        cine->stop();
        dShown += nShown;
        dReached += nLast;
        delegate.getMainWindow()->close();
        delegate.applicationWillTerminate();
    }
    state.counters["frames_shown"] = benchmark::Counter(dShown, benchmark::Counter::kAvgIterations);
    state.counters["frame_reached"] = benchmark::Counter(dReached, benchmark::Counter::kAvgIterations);
    UserDefaults::SetFilePath("");
    PlatformFolders::SetHomeFolder("");
    NSTool::setTool(1);
}
// One fixed iteration, since a pass already plays for seconds.
BENCHMARK(BM_CinePlay500SlicesFor5Seconds)->Unit(benchmark::kSecond)->Iterations(1);
} // namespace
