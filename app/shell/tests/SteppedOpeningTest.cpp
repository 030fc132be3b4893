// Folders given on the command line or dropped on the window: the series' first image is drawn
// while the folder is still being read, the framework's progress window counts the files, and
// its Cancel keeps the files read so far in a complete series. What is drawn is set against
// dcm2pnm's picture of the first file at its window; pydicom writes the slices.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"
#include "series/tests/PeerPictureTestUtil.h"
#include "shell/tests/DelegateFixture.h"

#include "commands/CommandProgress.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/FolderRead.h"
#include "shell/MainMenu.h"
#include "views/NSViewFrames.h"
#include "views/NSViewSeries.h"

#include "PlatformInteraction.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QApplication>
#include <QLabel>
#include <QTimer>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <sys/inotify.h>
#include <unistd.h>
#include <vector>

namespace
{
constexpr int kSlices = 300;

// argv: folder, slices, series number and, optionally, the image type's third value (the series
// then has a frame of reference; a LOCALIZER is a coronal slice of it). 16 x 16 CT slices in
// 4 x 4 blocks whose values step by block and slice, some below and some above the window
// 700 / 1000.
const char* const kMakeSlices = R"(
import sys, os, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
folder, count, series = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
kind = sys.argv[4] if len(sys.argv) > 4 else ''
os.makedirs(folder, exist_ok=True)
root = '1.2.826.0.1.3680043.9.7782.'
y, x = np.mgrid[0:16, 0:16]
for instance in range(1, count + 1):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = '1.2.840.10008.5.1.4.1.1.2'
    meta.MediaStorageSOPInstanceUID = root + '%d.%d' % (series, instance)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset(); ds.file_meta = meta
    ds.SOPClassUID = meta.MediaStorageSOPClassUID; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = 'FIRST^IMAGE'; ds.PatientID = 'FI1'; ds.Modality = 'CT'
    ds.StudyInstanceUID = root + '0'; ds.SeriesInstanceUID = root + '%d' % series
    ds.SeriesNumber = series; ds.InstanceNumber = instance
    ds.ImagePositionPatient = [0, 0, instance]; ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
    ds.PixelSpacing = [1, 1]; ds.SliceThickness = 1
    ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.Rows = 16; ds.Columns = 16; ds.BitsAllocated = 16; ds.BitsStored = 12; ds.HighBit = 11
    ds.PixelRepresentation = 0; ds.WindowCenter = 700; ds.WindowWidth = 1000
    if kind:
        ds.ImageType = ['ORIGINAL', 'PRIMARY', kind]; ds.FrameOfReferenceUID = root + '77'
    if kind == 'LOCALIZER':
        ds.ImagePositionPatient = [0, 8, 16]; ds.ImageOrientationPatient = [1, 0, 0, 0, 0, -1]
    pixels = (((x // 4) * 4 + (y // 4)) * 97 + instance * 13 + series * 300) % 1600
    ds.PixelData = pixels.astype(np.uint16).tobytes()
    ds.is_little_endian = True; ds.is_implicit_VR = False
    ds.save_as(os.path.join(folder, 'im%04d.dcm' % instance), write_like_original=False)
)";

std::string SliceName(int instance)
{
    char name[32];
    std::snprintf(name, sizeof name, "im%04d.dcm", instance);
    return name;
}

// The files of the series' frames by name, in frame order.
std::vector<std::string> FrameFiles(CDicomSeries& series)
{
    std::vector<std::string> names;
    for (unsigned long n = 0; n < series.GetFrameCount(); ++n)
    {
        const std::string path(series.GetFrame(n)->GetDicomFile()->GetPathFileName());
        names.push_back(path.substr(path.rfind('/') + 1));
    }
    return names;
}

std::vector<std::string> FirstSlices(int count)
{
    std::vector<std::string> names;
    for (int instance = 1; instance <= count; ++instance)
        names.push_back(SliceName(instance));
    return names;
}

// How often each file of a folder is opened, by anyone, while it is watched: the kernel counts.
class OpenCounter
{
public:
    explicit OpenCounter(const std::string& folder) : m_fd(inotify_init1(IN_NONBLOCK))
    {
        m_bWatching = m_fd >= 0 && inotify_add_watch(m_fd, folder.c_str(), IN_OPEN) >= 0;
    }
    ~OpenCounter()
    {
        if (m_fd >= 0)
            close(m_fd);
    }
    OpenCounter(const OpenCounter&) = delete;
    OpenCounter& operator=(const OpenCounter&) = delete;

    bool Watching() const { return m_bWatching; }
    // The opens of each file under its name since the last call; the folder's own are left out.
    std::map<std::string, int> Take()
    {
        std::map<std::string, int> opens;
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;)
        {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;)
            {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0 && (event->mask & IN_ISDIR) == 0)
                    ++opens[event->name];
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
        return opens;
    }

private:
    int m_fd;
    bool m_bWatching = false;
};

// What the event loop saw while the folder was read: the progress window, and the first moment
// tile 0 showed the opened series, with the frames it held then and the view's picture.
struct Watched
{
    bool bProgress = false;
    bool bShown = false;
    unsigned long nFramesWhenShown = 0;
    QImage grab;
    QRect dest, source;
};

class SteppedOpening : public DelegateFixture
{
protected:
    void TearDown() override
    {
        CommandProgress::setObserver({});
        if (m_delegate != nullptr)
            ShutDown();
        EXPECT_TRUE(m_script.Failures().empty());
        EXPECT_EQ(m_script.Remaining(), 0u);
    }

    void MakeSlices(const std::string& folder, int count, int series, const std::string& kind = "")
    {
        std::vector<std::string> command = {
            LUMORA_TOOL_PYTHON3, "-c", kMakeSlices, m_dir.File(folder), std::to_string(count), std::to_string(series)};
        if (!kind.empty())
            command.push_back(kind);
        const testsupport::ToolResult made = testsupport::RunTool(command);
        ASSERT_EQ(made.exitCode, 0) << made.errors;
    }

    DICOMDocument& doc() { return *m_delegate->getDocument(); }

    // Opens, then serves the event loop until the series are complete, watching each turn from
    // the start (the first image may show while the folder is still read, inside the open).
    // onShown is called at the moment tile 0 first shows the series.
    void WatchUntilLoaded(Watched& seen, const std::function<void()>& open, const std::function<void()>& onShown = {})
    {
        auto watch = [this, &seen, &onShown]
        {
            if (m_delegate == nullptr || m_delegate->getDocument() == nullptr || m_delegate->getSeriesView() == nullptr)
                return;
            seen.bProgress = seen.bProgress || ProgressWindowShows();
            std::shared_ptr<DICOMSeries> shown = doc().getSeries();
            NSViewFrames& view = *m_delegate->getSeriesView();
            if (seen.bShown || shown == nullptr || shown->getFrameCount() == 0 ||
                view.getDicomSeriesOfTile(0) != shown->getDICOMSeries() || !view.tilesShowTheirFrames())
                return;
            seen.bShown = true;
            seen.nFramesWhenShown = shown->getFrameCount();
            seen.grab = view.grab().toImage().convertToFormat(QImage::Format_RGB32);
            view.imageRectsOfTile(0, seen.dest, seen.source);
            if (onShown)
                onShown();
        };
        QTimer timer;
        QObject::connect(&timer, &QTimer::timeout, watch);
        timer.start(0);
        open();
        ASSERT_TRUE(ServeEventsUntil([this] { return !m_delegate->isDicomDirLoadRunning(); }));
    }

    // Tile 0's picture at the centre of each block against dcm2pnm's of the first slice at its
    // window.
    void ExpectFirstSliceAsThePeerDrawsIt(const Watched& seen)
    {
        peerpicture_test::Peer peer(m_dir);
        const peerpicture_test::Picture expected = peer.Frame(m_dir.File("ct/" + SliceName(1)), 0, {"+Wi", "1"});
        ASSERT_EQ(expected.width, 16);
        ASSERT_EQ(expected.height, 16);
        ASSERT_EQ(seen.source, QRect(0, 0, 16, 16));
        int worst = 0;
        for (int by = 2; by < 16; by += 4)
            for (int bx = 2; bx < 16; bx += 4)
            {
                const int sx = seen.dest.x() + (2 * bx + 1) * seen.dest.width() / 32;
                const int sy = seen.dest.y() + (2 * by + 1) * seen.dest.height() / 32;
                const QRgb drawn = seen.grab.pixel(sx, sy);
                const unsigned char* peerRgb = &expected.rgb[3 * static_cast<size_t>(by * 16 + bx)];
                for (const auto& [ours, theirs] :
                     {std::pair{qRed(drawn), int(peerRgb[0])}, std::pair{qGreen(drawn), int(peerRgb[1])},
                      std::pair{qBlue(drawn), int(peerRgb[2])}})
                    worst = std::max(worst, std::abs(ours - theirs));
            }
        EXPECT_LE(worst, 1);
    }
};
} // namespace

// A folder of 300 slices, given on the command line or dropped on the image view: the progress
// window shows while the files are read, tile 0 shows the series' first slice (as dcm2pnm draws
// it at its window) while the "Reading file" window still counts the files, when only the
// first few files have been opened (the kernel's inotify counts the opens), so that few are
// held, and at the end the series holds every slice in order with no alert. Cancel pressed in that window once 100 files are in stops the
// reading: the series is complete with the files before it, in order, and the alert says how
// many were read.
TEST_F(SteppedOpening, AFolderShowsItsFirstImageWhileItIsReadAndCancelKeepsTheFilesBefore)
{
    MakeSlices("ct", kSlices, 1);
    const QStringList folder{QString::fromStdString(m_dir.File("ct"))};
    struct Case
    {
        const char* road;
        bool bCancel;
    };
    for (const Case& c : {Case{"command line", false}, Case{"drop", false}, Case{"command line", true}})
    {
        SCOPED_TRACE(std::string(c.road) + (c.bCancel ? ", cancelled" : ""));
        bool bClicked = false;
        CommandProgress::setObserver(
            [&](NSWaitProgressCancel& progress, uint64_t nDone)
            {
                if (c.bCancel && !bClicked && nDone >= 100 &&
                    progress.textFieldMessage->text().startsWith("Loading file"))
                {
                    bClicked = true;
                    ClickWithMouse(*progress.buttonCancel);
                }
            });
        const size_t nAlerts = m_script.Alerts().size();
        if (c.bCancel)
            m_script.AnswerAlert(1000);
        OpenCounter counter(m_dir.File("ct"));
        ASSERT_TRUE(counter.Watching());
        Watched seen;
        int nOpened = -1;
        bool bReading = false;
        WatchUntilLoaded(
            seen,
            [&]
            {
                if (std::string(c.road) == "drop")
                {
                    Launch();
                    DropPaths(*m_delegate->getSeriesView(), folder);
                }
                else
                    Launch(folder, false);
                // On a quiet machine the Cancel may come while the program is still starting,
                // and the load has then ended.
                EXPECT_TRUE(m_delegate->isDicomDirLoadRunning() || bClicked)
                    << "the open returns while the series fills";
            },
            [&]
            {
                nOpened = 0;
                for (const auto& [name, opens] : counter.Take())
                    nOpened += opens;
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
                        for (const QLabel* label : window->findChildren<QLabel*>())
                            bReading = bReading || label->text().startsWith("Reading file");
            });
        CommandProgress::setObserver({});

        EXPECT_TRUE(seen.bProgress);
        EXPECT_FALSE(ProgressWindowShows());
        ASSERT_TRUE(seen.bShown) << "tile 0 showed the series while it was read";
        EXPECT_LT(seen.nFramesWhenShown, static_cast<unsigned long>(kSlices));
        EXPECT_TRUE(bReading) << "the first image showed while the files were read";
        EXPECT_GT(nOpened, 0);
        EXPECT_LE(nOpened, static_cast<int>(FolderReading::kReadBeforeFirst)) << "files opened by the first image";
        ExpectFirstSliceAsThePeerDrawsIt(seen);

        ASSERT_EQ(doc().getSeriesCount(), 1u);
        std::shared_ptr<DICOMSeries> series = doc().getSeries(0);
        const std::vector<std::string> files = FrameFiles(*series->getDICOMSeries());
        EXPECT_FALSE(series->getThumbnail().isNull());
        EXPECT_EQ(doc().getActiveSeries(), 0);
        if (c.bCancel)
        {
            EXPECT_TRUE(bClicked);
            ASSERT_GE(files.size(), 100u);
            ASSERT_LT(files.size(), static_cast<size_t>(kSlices));
            EXPECT_EQ(files, FirstSlices(static_cast<int>(files.size())));
            ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
            EXPECT_EQ(m_script.Alerts().back().message,
                      "The opening was cancelled: " + std::to_string(files.size()) + " of 300 files were read.");
        }
        else
        {
            EXPECT_EQ(files, FirstSlices(kSlices));
            EXPECT_EQ(m_script.Alerts().size(), nAlerts);
        }
        // Nothing is left half-open: the opening commands are back.
        m_delegate->mainMenu()->ValidateAll();
        EXPECT_TRUE(m_delegate->mainMenu()->ItemWithTag(1012)->isEnabled());
        ShutDown();
    }
}

// Two folders or two files given at once, on the command line or dropped: the last one given
// is the one shown once everything is in.
TEST_F(SteppedOpening, TheLastPathGivenIsShown)
{
    MakeSlices("a", 3, 1);
    MakeSlices("b", 3, 2);
    const std::string a = m_dir.File("a"), b = m_dir.File("b");
    struct Case
    {
        const char* road;
        QStringList paths;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"command line", {QString::fromStdString(a), QString::fromStdString(b)}, b + "/" + SliceName(1)},
        {"drop", {QString::fromStdString(b), QString::fromStdString(a)}, a + "/" + SliceName(1)},
        {"command line",
         {QString::fromStdString(a + "/" + SliceName(2)), QString::fromStdString(b + "/" + SliceName(3))},
         b + "/" + SliceName(3)},
        {"drop", {QString::fromStdString(b), QString::fromStdString(a + "/" + SliceName(2))}, a + "/" + SliceName(2)},
        {"command line",
         {QString::fromStdString(a + "/" + SliceName(2)), QString::fromStdString(b)},
         b + "/" + SliceName(1)},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.road + (" " + c.shown));
        if (std::string(c.road) == "drop")
        {
            Launch();
            DropPaths(*m_delegate->getSeriesView(), c.paths);
        }
        else
            Launch(c.paths, false);
        ASSERT_TRUE(ServeEventsUntil([this] { return !m_delegate->isDicomDirLoadRunning(); }));
        ASSERT_EQ(doc().getSeriesCount(), 2u);
        std::shared_ptr<DICOMSeries> shown = doc().getSeries();
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(std::string(shown->getDICOMSeries()->GetFrame(0UL)->GetDicomFile()->GetPathFileName()), c.shown);
        EXPECT_EQ(m_delegate->getSeriesView()->getDicomSeriesOfTile(0), shown->getDICOMSeries());
        EXPECT_TRUE(m_script.Alerts().empty());
        ShutDown();
    }
}

// Cancel pressed while the folder's files are still being looked at, before any is read: no
// series opens, no load is left running, and the alert says so.
TEST_F(SteppedOpening, CancelWhileTheFilesAreLookedAtOpensNothingAndSaysSo)
{
    MakeSlices("ct", 60, 1);
    bool bClicked = false;
    CommandProgress::setObserver(
        [&bClicked](NSWaitProgressCancel& progress, uint64_t nUnit)
        {
            if (!bClicked && nUnit >= 20 && progress.textFieldMessage->text().startsWith("Reading file"))
            {
                bClicked = true;
                ClickWithMouse(*progress.buttonCancel);
            }
        });
    m_script.AnswerAlert(1000);
    Launch({QString::fromStdString(m_dir.File("ct"))}, false);
    CommandProgress::setObserver({});
    EXPECT_TRUE(bClicked);
    EXPECT_FALSE(m_delegate->isDicomDirLoadRunning());
    EXPECT_FALSE(ProgressWindowShows());
    EXPECT_EQ(doc().getSeriesCount(), 0u);
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "The opening was cancelled while the files of " + m_dir.File("ct") +
                                                " were read; none of its series was opened.");
    m_delegate->mainMenu()->ValidateAll();
    EXPECT_TRUE(m_delegate->mainMenu()->ItemWithTag(1012)->isEnabled());
}

// A folder given on the command line is read once: every file of it is opened once while its
// series opens and fills (the look at its header and its series' fill share the read), as the
// kernel's inotify counts the opens.
TEST_F(SteppedOpening, EachFileOfAFolderIsOpenedOnceWhileItOpens)
{
    MakeSlices("ct", 40, 1);
    OpenCounter counter(m_dir.File("ct"));
    ASSERT_TRUE(counter.Watching());
    Launch({QString::fromStdString(m_dir.File("ct"))}, false);
    ASSERT_TRUE(ServeEventsUntil([this] { return !m_delegate->isDicomDirLoadRunning(); }));
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    EXPECT_EQ(FrameFiles(*doc().getSeries(0)->getDICOMSeries()), FirstSlices(40));
    const std::map<std::string, int> opens = counter.Take();
    for (const std::string& name : FirstSlices(40))
    {
        const auto found = opens.find(name);
        EXPECT_EQ(found != opens.end() ? found->second : 0, 1) << name;
    }
}

// Two series whose files are interleaved under names that follow neither series nor instance
// order, with a localizer of the first and beside a file that is no DICOM; and an axial series
// and its localizer given as two folders: the folders opened on the command line (read on the
// pool, filled by the loader) give the series that the synchronous open of scripts gives, the
// same frames from the same files in the same order and the same localizer found for each, and
// the first and last frame of each draw what dcm2pnm draws of their files at their window.
TEST_F(SteppedOpening, AThreadedOpenGivesTheSeriesOfTheSynchronousOpen)
{
    MakeSlices("one", 12, 1, "AXIAL");
    MakeSlices("two", 9, 2);
    MakeSlices("three", 1, 3, "LOCALIZER");
    MakeSlices("axial", 6, 4, "AXIAL");
    MakeSlices("scout", 1, 5, "LOCALIZER");
    namespace fs = std::filesystem;
    fs::create_directory(m_dir.File("mix"));
    int nFile = 0;
    for (const auto& [folder, count] : {std::pair{"one", 12}, std::pair{"two", 9}, std::pair{"three", 1}})
        for (int instance = 1; instance <= count; ++instance, ++nFile)
        {
            char name[32];
            std::snprintf(name, sizeof name, "f%02d.dcm", (nFile * 9) % 22);
            fs::rename(m_dir.File(std::string(folder) + "/" + SliceName(instance)),
                       m_dir.File("mix/" + std::string(name)));
        }
    std::ofstream(m_dir.File("mix/notes.txt")) << "not an image\n";
    peerpicture_test::Peer peer(m_dir);
    // Each series' files in frame order, then the file of its localizer ("-" when none), with
    // the first and last frame checked against the peer.
    auto seriesOpen = [&](const char* road)
    {
        SCOPED_TRACE(road);
        std::vector<std::vector<std::string>> files;
        for (unsigned long i = 0; i < doc().getSeriesCount(); ++i)
        {
            CDicomSeries& series = *doc().getSeries(i)->getDICOMSeries();
            files.push_back(FrameFiles(series));
            for (unsigned long n : {0UL, series.GetFrameCount() - 1})
            {
                const std::string path(series.GetFrame(n)->GetDicomFile()->GetPathFileName());
                std::string where;
                EXPECT_LE(peerpicture_test::Distance(peerpicture_test::Drawn(series.GetFrame(n)),
                                                     peer.Frame(path, 0, {"+Wi", "1"}), where),
                          1)
                    << files.back()[n] << " " << where;
            }
            CDicomSeries* scout = series.GetScoutSeries();
            CDicomFile* scoutFile = scout != nullptr ? scout->GetDicomFile() : nullptr;
            const std::string scoutPath = scoutFile != nullptr ? std::string(scoutFile->GetPathFileName()) : "-";
            files.back().push_back(scoutPath.substr(scoutPath.rfind('/') + 1));
        }
        return files;
    };
    const struct
    {
        QStringList folders;
        std::vector<size_t> frames; // of each series, the synchronous open's
        std::string scout;          // the first series' localizer
    } cases[] = {
        {{QString::fromStdString(m_dir.File("mix"))}, {12, 9, 1}, "f13.dcm"},
        {{QString::fromStdString(m_dir.File("axial")), QString::fromStdString(m_dir.File("scout"))},
         {6, 1},
         SliceName(1)},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.folders.join(" ").toStdString());
        Launch(c.folders, false);
        ASSERT_TRUE(ServeEventsUntil([this] { return !m_delegate->isDicomDirLoadRunning(); }));
        const std::vector<std::vector<std::string>> threaded = seriesOpen("threaded");
        ShutDown();
        Launch();
        m_delegate->openPaths(c.folders);
        const std::vector<std::vector<std::string>> synchronous = seriesOpen("synchronous");
        ShutDown();
        ASSERT_EQ(synchronous.size(), c.frames.size());
        for (size_t i = 0; i < c.frames.size(); ++i)
            EXPECT_EQ(synchronous[i].size(), c.frames[i] + 1) << i;
        EXPECT_EQ(synchronous[0].back(), c.scout) << "the localizer of the first series";
        EXPECT_EQ(threaded, synchronous);
    }
    EXPECT_TRUE(m_script.Alerts().empty());
}
