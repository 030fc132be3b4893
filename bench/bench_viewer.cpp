// The viewer's main road on a 500-slice 512 x 512 series: the time from the delegate's
// construction to the first frame painted in the tile of the view that shows, and the time of
// each step to the next image ("Next Image") until the tile has painted it. Stepping should
// stay under 16 ms a step once a frame has been decoded: the counters of the first pass (which
// races the decoding) and of the second (frames decoded once) give the mean, the slowest step
// and the steps of 16 ms or more.
//
// Open All Series in DICOMDIR on a file set of three series of 1,000 512 x 512 slices: the time
// from the command to series 0's first image in its tile, and each frame step while the rest of
// the file set loads.
//
// The waits a person feels on a folder of 500 axial CT slices of 512 x 512 (each the header a
// scanner writes, about 230 elements) given on the command line, each in a fresh process and
// set beside our own plain read of the same files on the same pool (BM_Folder500_Read, "x read="
// in scripts/bench.sh's table): from the start to the first image painted (_FirstImage), to
// the series loaded, every slice in it (_Loaded; _LoadedAtOnce by the synchronous open that
// scripts use, its peer; the first image is watched from a timer, since it may show while the
// program is still starting, and the peak memory until then is first_image_MiB), from the MPR
// tab to its coronal plane painted (_MPR; _MPRMoving with the mouse moving over the view
// meanwhile, and for both the longest turn of the event loop while the other planes are made)
// and, after those, the end of the program from Quit (_Quit). The cine row plays a 96-frame
// 512 x 512 JPEG lossless XA whose Frame Time is 33 ms for three seconds and gives the frames
// shown a second against the rate its frame time asks for.

#include "BenchDataSet.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "ui/common/NSUtilities.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewFrames.h"
#include "views/NSViewSeries.h"

#include "PlatformFolders.h"
#include "QtSupport.h"
#include "UserDefaults.h"
#include "Dispatch.h"
#include "commands/Cine.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "shell/DICOMSeries.h"
#include "views/NSViewMPR.h"
#include "BenchReport.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <vector>

namespace
{
constexpr int kSlices = 500;
using Clock = std::chrono::steady_clock;

// The 500-slice volume and the file set are made once under LUMORA_BENCH_DATA when it is set
// (else in a folder removed at exit); the settings and home folder are each run's own.
struct ViewerData
{
    std::string data;
    std::string home;
    std::string file;

    ViewerData() : data(bench::DataFolder("/tmp/bench_viewer_XXXXXX"))
    {
        char name[] = "/tmp/bench_viewer_home_XXXXXX";
        home = mkdtemp(name);
        file = data + "/volume.dcm";
        if (!std::filesystem::exists(file + ".done"))
        {
            CDicomHeader h;
            bench::Build(h, 512, 512, kSlices);
            h.WriteFile(CStringA(file.c_str()));
            std::ofstream(file + ".done").put('\n');
        }
        PlatformFolders::SetHomeFolder(home);
        UserDefaults::SetFilePath(home + "/settings.json");
    }
    ~ViewerData()
    {
        UserDefaults::SetFilePath("");
        PlatformFolders::SetHomeFolder("");
        std::error_code ec;
        std::filesystem::remove_all(home, ec);
    }
};

ViewerData& Data()
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    EnsureWidgetApplication();
    static ViewerData data;
    return data;
}

// The image view in front: the series view after start-up.
NSViewFrames& ShownView(AppDelegate& delegate)
{
    NSViewFrames* series = delegate.getSeriesView();
    return series->isHidden() ? *delegate.getFramesView() : *series;
}

// Serves the event loop as the interface does: asleep until an event comes (a decoded frame, a
// loader tick), at most a millisecond, rather than polling, which would take a core from the
// decoding it waits for.
void ServeEvents()
{
    QTimer wake;
    wake.setSingleShot(true);
    wake.start(1);
    QApplication::processEvents(QEventLoop::WaitForMoreEvents);
}

// Serves the event loop until the shown view's tiles have their frames, then paints it.
bool PaintWhenReady(AppDelegate& delegate, Clock::time_point deadline)
{
    NSViewFrames& view = ShownView(delegate);
    while (!view.tilesShowTheirFrames() && Clock::now() < deadline)
        ServeEvents();
    view.repaint();
    return view.tilesShowTheirFrames();
}

struct Viewer
{
    std::unique_ptr<AppDelegate> delegate;

    explicit Viewer(const std::string& file)
    {
        delegate = std::make_unique<AppDelegate>();
        delegate->awakeFromNib();
        delegate->getMainWindow()->resize(1200, 900);
        delegate->applicationDidFinishLaunching(file.empty() ? QStringList()
                                                             : QStringList{QString::fromStdString(file)});
    }
    ~Viewer()
    {
        delegate->getMainWindow()->close();
        QApplication::processEvents();
        delegate->applicationWillTerminate();
    }
};

void BM_StartToFirstFrame500x512(benchmark::State& state)
{
    ViewerData& data = Data();
    for (auto _ : state)
    {
        const auto start = Clock::now();
        Viewer viewer(data.file);
        if (!PaintWhenReady(*viewer.delegate, start + std::chrono::seconds(60)))
        {
            state.SkipWithError("the first frame was not shown");
            break;
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
}
BENCHMARK(BM_StartToFirstFrame500x512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_StepThrough500x512(benchmark::State& state)
{
    ViewerData& data = Data();
    Viewer viewer(data.file);
    AppDelegate& delegate = *viewer.delegate;
    if (!PaintWhenReady(delegate, Clock::now() + std::chrono::seconds(60)))
    {
        state.SkipWithError("the first frame was not shown");
        return;
    }
    // The first pass over the series races its decoding on the dispatch service; the second
    // steps through frames that were decoded once, which is what the 16 ms goal is about.
    struct Pass
    {
        double dSlowest = 0, dSlow = 0, dSteps = 0, dTotal = 0;
    } passes[2];
    int nPass = 0;
    for (auto _ : state)
    {
        CDicomSeries* series = delegate.activeDicomSeries();
        if (series == nullptr)
        {
            state.SkipWithError("no active series");
            break;
        }
        // Back to the first image without timing it, so every pass steps the same frames.
        if (series->GetActiveFrame() >= kSlices - 1)
        {
            state.PauseTiming();
            delegate.setActiveFrame(0);
            PaintWhenReady(delegate, Clock::now() + std::chrono::seconds(10));
            nPass = 1;
            state.ResumeTiming();
        }
        const auto start = Clock::now();
        delegate.performAction("onMenuImageViewNextImage:", nullptr);
        if (!PaintWhenReady(delegate, start + std::chrono::seconds(10)))
        {
            state.SkipWithError("a step was not shown");
            break;
        }
        const double dStep = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.SetIterationTime(dStep / 1000.0);
        Pass& pass = passes[nPass];
        pass.dSlowest = std::max(pass.dSlowest, dStep);
        pass.dSlow += dStep >= 16.0 ? 1 : 0;
        pass.dTotal += dStep;
        ++pass.dSteps;
    }
    const char* names[2] = {"first", "decoded"};
    for (int i = 0; i < 2; ++i)
    {
        const std::string name = names[i];
        state.counters[name + "_slowest_ms"] = passes[i].dSlowest;
        state.counters[name + "_slow_steps"] = passes[i].dSlow;
        state.counters[name + "_mean_ms"] = passes[i].dSteps > 0 ? passes[i].dTotal / passes[i].dSteps : 0;
    }
}
BENCHMARK(BM_StepThrough500x512)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(2 * (kSlices - 1));

constexpr int kFileSetSeries = 3, kFileSetSlices = 1000;

// Three series of 1,000 single-frame slices under one DICOMDIR, written by our writer.
const std::string& FileSet()
{
    static std::string dicomdir;
    if (!dicomdir.empty())
        return dicomdir;
    const std::string root = Data().data + "/set/";
    dicomdir = root + "DICOMDIR";
    if (std::filesystem::exists(root + "done"))
        return dicomdir;
    for (int s = 0; s < kFileSetSeries; ++s)
    {
        const std::string folder = root + "S" + std::to_string(s);
        std::filesystem::create_directories(folder);
        for (int i = 0; i < kFileSetSlices; ++i)
        {
            CDicomHeader h;
            bench::Build(h, 512, 512, 1);
            bench::AddText(h, 0x0020, 0x000E, ("1.2.826.0.1.3680043.2.1125.8." + std::to_string(s + 1)).c_str());
            bench::AddText(h, 0x0020, 0x0011, std::to_string(s + 1).c_str());
            bench::AddText(h, 0x0020, 0x0013, std::to_string(i + 1).c_str());
            bench::AddText(
                h, 0x0008, 0x0018,
                ("1.2.826.0.1.3680043.2.1125.8." + std::to_string(s + 1) + "." + std::to_string(i + 1)).c_str());
            h.WriteFile(CStringA((folder + "/I" + std::to_string(i)).c_str()));
        }
    }
    NSUtilities::createDICOMDIRAtPath(root, false, true);
    std::ofstream(root + "done").put('\n');
    return dicomdir;
}

void BM_FileSetFirstImageAndStepsWhileLoading(benchmark::State& state)
{
    const std::string& path = FileSet();
    for (auto _ : state)
    {
        Viewer viewer("");
        AppDelegate& delegate = *viewer.delegate;
        QApplication::processEvents();
        CDicomDir* dir = delegate.readDICOMDIR(path);
        const auto start = Clock::now();
        delegate.openAllSeriesInDICOMDIR(dir);
        const auto deadline = start + std::chrono::seconds(120);
        auto firstShown = [&]
        {
            CDicomSeries* series = delegate.activeDicomSeries();
            return delegate.getDocument()->getActiveSeries() == 0 && series != nullptr && series->GetFrameCount() > 0 &&
                   ShownView(delegate).tilesShowTheirFrames();
        };
        while (!firstShown() && Clock::now() < deadline)
            ServeEvents();
        ShownView(delegate).repaint();
        const double dFirst = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        if (!firstShown())
        {
            state.SkipWithError("series 0 was not shown");
            break;
        }
        double dSlowest = 0, dSlow = 0, dSteps = 0, dTotal = 0;
        while (delegate.isDicomDirLoadRunning() && Clock::now() < deadline)
        {
            CDicomSeries* series = delegate.activeDicomSeries();
            if (series != nullptr && series->GetActiveFrame() + 1 >= static_cast<int>(series->GetFrameCount()))
                delegate.setActiveFrame(0);
            const auto t0 = Clock::now();
            delegate.performAction("onMenuImageViewNextImage:", nullptr);
            PaintWhenReady(delegate, t0 + std::chrono::seconds(10));
            const double dStep = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            dSlowest = std::max(dSlowest, dStep);
            dSlow += dStep >= 16.0 ? 1 : 0;
            dTotal += dStep;
            ++dSteps;
            // The loader's own ticks run between the steps, as they do between a person's.
            QApplication::processEvents();
        }
        state.counters["first_image_ms"] = dFirst;
        state.counters["loaded_ms"] = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        state.counters["steps"] = dSteps;
        state.counters["step_mean_ms"] = dSteps > 0 ? dTotal / dSteps : 0;
        state.counters["step_slowest_ms"] = dSlowest;
        state.counters["steps_16ms_or_more"] = dSlow;
        state.SetIterationTime(dFirst / 1000.0);
    }
}
BENCHMARK(BM_FileSetFirstImageAndStepsWhileLoading)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The 500 slices of the folder rows, made once in the data folder.
struct FolderSlices
{
    std::string folder;
    std::vector<std::string> files;

    FolderSlices() : folder(Data().data + "/ct_slices"), files(bench::CtSlices(folder, kSlices)) {}
};

FolderSlices& Slices()
{
    static FolderSlices slices;
    return slices;
}

double Since(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

// Every slice of the folder in the active series, and no load under way.
bool Loaded(AppDelegate& delegate)
{
    CDicomSeries* series = delegate.activeDicomSeries();
    return series != nullptr && series->GetFrameCount() == static_cast<unsigned long>(kSlices) &&
           !delegate.isDicomDirLoadRunning();
}

bool ServeUntil(const std::function<bool()>& done, Clock::time_point deadline)
{
    while (!done() && Clock::now() < deadline)
        ServeEvents();
    return done();
}

// Our plain read of the same files on the same pool, every file read whole and freed.
void BM_Folder500_Read(benchmark::State& state)
{
    FolderSlices& slices = Slices();
    for (auto _ : state)
    {
        std::atomic<int> nBad{0};
        Dispatch::Apply(slices.files.size(),
                        [&](size_t i)
                        {
                            CDicomFile file;
                            if (!file.ReadFile(CStringA(slices.files[i].c_str()), false))
                                ++nBad;
                        });
        if (nBad != 0)
        {
            state.SkipWithError("a slice did not read");
            break;
        }
    }
    bench::Report(state);
}
BENCHMARK(BM_Folder500_Read)->Unit(benchmark::kMillisecond)->UseRealTime()->MeasureProcessCPUTime()->Iterations(3);

// The moments of one session on the folder: the viewer started with it, the MPR tab shown, Quit.
enum class Moment
{
    FirstImage,
    Loaded,
    LoadedAtOnce,
    MPR,
    MPRMoving,
    Quit
};

void FolderSession(benchmark::State& state, Moment moment)
{
    FolderSlices& slices = Slices();
    for (auto _ : state)
    {
        const auto start = Clock::now();
        // The first image is in tile 0: a view with no series yet has nothing to wait for.
        auto firstShown = [](AppDelegate& delegate)
        {
            CDicomSeries* series = delegate.activeDicomSeries();
            NSViewFrames& view = ShownView(delegate);
            return series != nullptr && series->GetFrameCount() > 0 && view.getDicomSeriesOfTile(0) == series &&
                   view.tilesShowTheirFrames();
        };
        // The first image may show while the program is still starting (the opening reads the
        // folder under its progress window, serving events): watched from a timer, with the
        // process's peak memory at that moment.
        double dFirst = -1, dFirstMiB = 0;
        auto noteFirst = [&](AppDelegate& delegate)
        {
            if (dFirst >= 0 || !firstShown(delegate))
                return;
            ShownView(delegate).repaint();
            dFirst = Since(start);
            rusage u{};
            getrusage(RUSAGE_SELF, &u);
            dFirstMiB = static_cast<double>(u.ru_maxrss) / 1024.0;
        };
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout,
                         [&]
                         {
                             if (AppDelegate* shared = AppDelegate::shared();
                                 shared != nullptr && shared->getSeriesView() != nullptr)
                                 noteFirst(*shared);
                         });
        watch.start(0);
        // The synchronous open that scripts use, from a viewer started without the folder, is
        // the loaded row's peer: the stepped open should cost no more.
        const bool bAtOnce = moment == Moment::LoadedAtOnce;
        auto viewer = std::make_unique<Viewer>(bAtOnce ? std::string() : slices.folder);
        AppDelegate& delegate = *viewer->delegate;
        if (bAtOnce)
            delegate.openPaths({QString::fromStdString(slices.folder)});
        if (!ServeUntil([&] { return firstShown(delegate); }, start + std::chrono::seconds(120)))
        {
            state.SkipWithError("the first image was not shown");
            break;
        }
        noteFirst(delegate);
        watch.stop();
        state.counters["first_image_s"] = dFirst;
        state.counters["first_image_MiB"] = dFirstMiB;
        double seconds = dFirst;
        if (moment != Moment::FirstImage)
        {
            if (!ServeUntil([&] { return Loaded(delegate); }, start + std::chrono::seconds(300)))
            {
                state.SkipWithError("the series did not load");
                break;
            }
            seconds = Since(start);
        }
        // Quit ends a session that made the planes too, as a person's session would.
        if (moment == Moment::MPR || moment == Moment::MPRMoving || moment == Moment::Quit)
        {
            const auto click = Clock::now();
            delegate.performAction("onMenuWindowViewMPR:", nullptr);
            NSViewMPR& mpr = *delegate.getMPRView();
            CDicomSeries* series = delegate.activeDicomSeries();
            auto shown = [&]
            {
                return series->GetXZSeries() != nullptr && series->GetXZSeries()->GetFrameCount() > 0 &&
                       mpr.tilesShowTheirFrames();
            };
            if (!ServeUntil(shown, click + std::chrono::seconds(300)))
            {
                state.SkipWithError("the coronal plane was not shown");
                break;
            }
            mpr.repaint();
            if (moment == Moment::MPR || moment == Moment::MPRMoving)
                seconds = Since(click);
            state.counters["planes"] =
                static_cast<double>(series->GetXZSeries()->GetFrameCount() + series->GetYZSeries()->GetFrameCount());
            // The planes not shown are made after the first paint, between events: the time
            // from the click until the last of them is made.
            auto made = [&]
            {
                return series->GetXZSeries() != nullptr && series->GetYZSeries() != nullptr &&
                       series->GetXZSeries()->GetWaitingPlaneCount() + series->GetYZSeries()->GetWaitingPlaneCount() ==
                           0;
            };
            // The longest turn of the event loop while they are made: the longest wait between
            // two ticks of a zero timer, which with the mouse moving also moves it over the view.
            double longest = 0;
            auto tick = Clock::now();
            QTimer timer;
            QObject::connect(&timer, &QTimer::timeout,
                             [&]
                             {
                                 longest = std::max(longest, Since(tick));
                                 if (moment == Moment::MPRMoving)
                                 {
                                     const QPointF at(mpr.width() / 2.0 + (tick.time_since_epoch().count() & 1),
                                                      mpr.height() / 2.0);
                                     QMouseEvent move(QEvent::MouseMove, at, mpr.mapToGlobal(at), Qt::NoButton,
                                                      Qt::NoButton, Qt::NoModifier);
                                     QApplication::sendEvent(&mpr, &move);
                                 }
                                 tick = Clock::now();
                             });
            timer.start(0);
            const bool allMade = ServeUntil(made, click + std::chrono::seconds(300));
            timer.stop();
            if (!allMade)
            {
                state.SkipWithError("the planes were not all made");
                break;
            }
            state.counters["all_planes_s"] = Since(click);
            state.counters["longest_turn_ms"] = 1000 * longest;
            state.counters["largest_round"] = static_cast<double>(
                std::max(series->GetXZSeries()->GetLargestRound(), series->GetYZSeries()->GetLargestRound()));
        }
        if (moment == Moment::Quit)
        {
            const auto quit = Clock::now();
            viewer.reset();
            seconds = Since(quit);
        }
        state.SetIterationTime(seconds);
        const auto end = Clock::now();
        viewer.reset();
        // The end of a session that is not the row's moment is not counted.
        if (moment != Moment::Quit)
            state.counters["quit_s"] = Since(end);
    }
    bench::Report(state);
}

void BM_Folder500_FirstImage(benchmark::State& state)
{
    FolderSession(state, Moment::FirstImage);
}
void BM_Folder500_Loaded(benchmark::State& state)
{
    FolderSession(state, Moment::Loaded);
}
void BM_Folder500_LoadedAtOnce(benchmark::State& state)
{
    FolderSession(state, Moment::LoadedAtOnce);
}
void BM_Folder500_MPR(benchmark::State& state)
{
    FolderSession(state, Moment::MPR);
}
// The same with the mouse moving over the view at every turn of the event loop, as a person
// working meanwhile: the rounds of planes stay short.
void BM_Folder500_MPRMoving(benchmark::State& state)
{
    FolderSession(state, Moment::MPRMoving);
}
void BM_Folder500_Quit(benchmark::State& state)
{
    FolderSession(state, Moment::Quit);
}
BENCHMARK(BM_Folder500_FirstImage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Folder500_Loaded)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Folder500_LoadedAtOnce)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Folder500_MPR)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Folder500_MPRMoving)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Folder500_Quit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

constexpr int kCineFrames = 96;
constexpr double kFrameTimeMs = 33.0;

// A 96-frame 512 x 512 XA whose Frame Time is 33 ms, its frames JPEG lossless as angiography
// stores them (by DCMTK's dcmcjpeg), made once in the data folder.
const std::string& CineFile()
{
    static const std::string file = []
    {
        const std::string path = Data().data + "/xa96.dcm";
        if (!std::filesystem::exists(path + ".done"))
        {
            const std::string native = Data().data + "/xa96_native.dcm";
            CDicomHeader h;
            bench::Build(h, 512, 512, kCineFrames);
            bench::AddText(h, 0x0008, 0x0016, "1.2.840.10008.5.1.4.1.1.12.1");
            bench::AddText(h, 0x0008, 0x0060, "XA");
            bench::AddText(h, 0x0018, 0x1063, "33");
            h.WriteFile(CStringA(native.c_str()));
            if (testsupport::RunTool({LUMORA_TOOL_DCMCJPEG, "+e1", native, path}).exitCode != 0)
            {
                std::fprintf(stderr, "dcmcjpeg did not compress the XA\n");
                std::exit(1);
            }
            std::filesystem::remove(native);
            std::ofstream(path + ".done").put('\n');
        }
        return path;
    }();
    return file;
}

// Three seconds of cine from the first frame, once the file is open and shown: the frames
// shown a second, and that rate against the one the frame time asks for.
void BM_Cine96_Play(benchmark::State& state)
{
    const std::string& file = CineFile();
    for (auto _ : state)
    {
        Viewer viewer(file);
        AppDelegate& delegate = *viewer.delegate;
        CDicomSeries* series = delegate.activeDicomSeries();
        Cine* cine = Cine::of(delegate);
        if (series == nullptr || cine == nullptr ||
            series->GetFrameCount() != static_cast<unsigned long>(kCineFrames) ||
            !PaintWhenReady(delegate, Clock::now() + std::chrono::seconds(60)))
        {
            state.SkipWithError("the XA did not open");
            break;
        }
        cine->start(Cine::Play);
        const auto start = Clock::now();
        int nLast = series->GetActiveFrame(), nShown = 0;
        while (cine->isPlaying() && Clock::now() - start < std::chrono::seconds(3))
        {
            ServeEvents();
            if (series->GetActiveFrame() != nLast)
            {
                nLast = series->GetActiveFrame();
                ++nShown;
            }
        }
        const double seconds = Since(start);
        const bool playing = cine->isPlaying();
        cine->stop();
        if (!playing || nShown == 0)
        {
            state.SkipWithError("the frames were not played");
            break;
        }
        state.SetIterationTime(seconds / nShown);
        state.counters["frames_shown"] = nShown;
        state.counters["fps"] = nShown / seconds;
        state.counters["x_frame_rate"] = (nShown / seconds) / (1000.0 / kFrameTimeMs);
    }
    bench::Report(state);
}
BENCHMARK(BM_Cine96_Play)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
} // namespace
