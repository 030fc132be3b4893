// Long commands run as a person runs them (panels and choices answered by the scripting seam):
// while they work their progress window shows and the event loop runs, and Cancel pressed in
// that window stops them at the next file or frame, keeps only whole files and says so. The
// fixtures are written by pydicom; ImageMagick reads the exported images and DCMTK the copies.

#include "CommandsFixture.h"

#include "commands/CommandProgress.h"
#include "commands/NSNewDICOMDIR.h"
#include "commands/NSOpenSeries.h"
#include "commands/SeriesExport.h"
#include "series/tests/PeerPictureTestUtil.h"
#include "shell/tests/ServeEvents.h"

#include "PlatformNotice.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QItemSelectionModel>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>
#include <QTimer>
#include <QTreeView>

#include <algorithm>
#include <functional>
#include <sstream>

using namespace commands_test;

namespace
{
// pydicom writes either a folder of single-frame CT slices (argv: folder, series, slices per
// series, and a study number for a study of its own) or one multi-frame XA (argv: path,
// frames); 8 x 8 pixels that differ by slice and frame.
const char* const kMakeFixtures = R"(
import sys, os, numpy as np, pydicom
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian
study = int(sys.argv[5]) if len(sys.argv) > 5 else 0
root = '1.2.826.0.1.3680043.9.7781.' + ('%d.' % study if study else '')
def write(path, sop_class, series, instance, frames):
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = sop_class
    meta.MediaStorageSOPInstanceUID = root + '%d.%d' % (series, instance)
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset(); ds.file_meta = meta
    ds.SOPClassUID = sop_class; ds.SOPInstanceUID = meta.MediaStorageSOPInstanceUID
    ds.PatientName = 'LONG^WORK'; ds.PatientID = 'LW%d' % study
    ds.StudyInstanceUID = root + '0'; ds.SeriesInstanceUID = root + '%d' % series
    ds.SeriesNumber = series; ds.InstanceNumber = instance
    ds.Modality = 'XA' if frames > 1 else 'CT'
    ds.SamplesPerPixel = 1; ds.PhotometricInterpretation = 'MONOCHROME2'
    ds.Rows = 8; ds.Columns = 8; ds.BitsAllocated = 16; ds.BitsStored = 12; ds.HighBit = 11
    ds.PixelRepresentation = 0; ds.WindowCenter = 2048; ds.WindowWidth = 4096
    if frames > 1:
        ds.NumberOfFrames = frames; ds.FrameTime = 33; ds.FrameIncrementPointer = 0x00181063
    else:
        ds.ImagePositionPatient = [0, 0, instance]; ds.ImageOrientationPatient = [1, 0, 0, 0, 1, 0]
        ds.PixelSpacing = [1, 1]; ds.SliceThickness = 1
    pixels = (np.arange(64 * frames, dtype=np.uint16) * 37 + instance * 11) % 4096
    ds.PixelData = pixels.tobytes()
    ds.is_little_endian = True; ds.is_implicit_VR = False
    ds.save_as(path, write_like_original=False)
if sys.argv[1] == 'folder':
    folder, count, slices = sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    os.makedirs(folder, exist_ok=True)
    for series in range(1, count + 1):
        for instance in range(1, slices + 1):
            write(os.path.join(folder, 's%d_%04d.dcm' % (series, instance)), '1.2.840.10008.5.1.4.1.1.2', series,
                  instance, 1)
else:
    write(sys.argv[2], '1.2.840.10008.5.1.4.1.1.12.1', 9, 1, int(sys.argv[3]))
)";

void MakeWithPydicom(const std::vector<std::string>& args)
{
    std::vector<std::string> command = {LUMORA_TOOL_PYTHON3, "-c", kMakeFixtures};
    command.insert(command.end(), args.begin(), args.end());
    const testsupport::ToolResult made = testsupport::RunTool(command);
    ASSERT_EQ(made.exitCode, 0) << made.errors;
}

// What ImageMagick's identify reads of each image: "format width height" a line, in order.
std::string Identified(const std::string& folder, const std::vector<std::string>& names)
{
    std::vector<std::string> command = {LUMORA_TOOL_IDENTIFY, "-format", "%m %w %h\n"};
    for (const std::string& name : names)
        command.push_back(folder + "/" + name);
    return testsupport::RunTool(command).output;
}

std::string Repeated(const std::string& line, size_t n)
{
    std::string text;
    for (size_t i = 0; i < n; ++i)
        text += line;
    return text;
}

// The names of frame images 1..n of the multi-frame fixture.
std::vector<std::string> FrameNames(size_t n, const char* ext)
{
    std::vector<std::string> names;
    for (size_t k = 1; k <= n; ++k)
    {
        char name[64];
        std::snprintf(name, sizeof name, "%04zu-xa.%s", k, ext);
        names.emplace_back(name);
    }
    return names;
}

class CommandProgressTest : public CommandsTest
{
protected:
    void TearDown() override
    {
        CommandProgress::setObserver({});
        CommandsTest::TearDown();
    }

    // Runs the action with a zero-interval timer counting the ticks that come while a progress
    // window shows.
    int TicksUnderProgress(const std::string& action)
    {
        return ::TicksUnderProgress([&] { EXPECT_TRUE(Perform(action)) << action; });
    }

    // Presses the progress window's Cancel with the mouse when unit nUnit is about to be done.
    void CancelAtUnit(uint64_t nUnit)
    {
        CommandProgress::setObserver(
            [nUnit](NSWaitProgressCancel& progress, uint64_t k)
            {
                if (k == nUnit)
                    ClickWithMouse(*progress.buttonCancel);
            });
    }

    void OpenMultiFrame(int nFrames)
    {
        MakeWithPydicom({"frames", m_dir.File("xa.dcm"), std::to_string(nFrames)});
        ASSERT_NE(Open(m_dir.File("xa.dcm")), nullptr);
        ASSERT_EQ(series()->GetFrameCount(), unsigned(nFrames));
    }

    std::string Out() { return m_dir.File("out"); }

    HeldNoticeDelays m_notices;
};
} // namespace

// A 1,000-file folder opened and a 96-frame series exported frame by frame: the progress
// window shows and a timer keeps firing while the command works, and the work is all done.
TEST_F(CommandProgressTest, LongCommandsLetTheEventLoopRunUnderTheirProgressWindow)
{
    MakeWithPydicom({"folder", m_dir.File("folder"), "4", "250"});
    m_script.AnswerPanel({m_dir.File("folder")});
    EXPECT_GT(TicksUnderProgress("onMenuFileOpenAllSeriesInFolder:"), 0);
    ASSERT_EQ(doc().getSeriesCount(), 4u);
    unsigned long nFrames = 0;
    for (unsigned long i = 0; i < doc().getSeriesCount(); ++i)
        nFrames += doc().getSeries(i)->getFrameCount();
    EXPECT_EQ(nFrames, 1000u);
    m_delegate->performAction("onMenuFileCloseAll:");

    OpenMultiFrame(96);
    std::filesystem::create_directories(Out());
    m_script.AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
    m_script.AnswerPanel({Out()});
    EXPECT_GT(TicksUnderProgress("onMenuFileExportSelectedSeriesFramesToJPEGFile:"), 0);
    const std::vector<std::string> names = FrameNames(96, "jpg");
    EXPECT_EQ(NamesIn(Out()), names);
    EXPECT_EQ(Identified(Out(), names), Repeated("JPEG 8 8\n", 96));
}

// Cancel pressed in the progress window before unit k: the command stops there, what it wrote
// before is whole (read by ImageMagick or DCMTK) and nothing half-written is left, and its
// message says it was cancelled and how many files were written.
TEST_F(CommandProgressTest, CancelStopsAtTheNextUnitKeepsWholeFilesAndSaysSo)
{
    OpenMultiFrame(96);
    MakeWithPydicom({"folder", m_dir.File("ct"), "1", "6"});
    m_delegate->openPaths({QString::fromStdString(m_dir.File("ct"))});
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    std::shared_ptr<DICOMSeries> xa = doc().getSeries(0);
    std::shared_ptr<DICOMSeries> ct = doc().getSeries(1);
    const std::string ctFolder = Out() + "/1.2.826.0.1.3680043.9.7781.1";

    struct Case
    {
        const char* action;
        std::shared_ptr<DICOMSeries> active;
        bool overlayChoice;
        uint64_t nCancelAt;
        std::string message;
        std::function<void()> judge;
    };
    const std::vector<Case> cases = {
        {"onMenuFileExportSelectedSeriesFramesToJPEGFile:", xa, true, 5,
         "The export was cancelled: 5 of 96 files were written.",
         [&]
         {
             EXPECT_EQ(NamesIn(Out()), FrameNames(5, "jpg"));
             EXPECT_EQ(Identified(Out(), FrameNames(5, "jpg")), Repeated("JPEG 8 8\n", 5));
         }},
        {"onMenuFileExportAllSeriesFramesToPNGFile:", xa, true, 98,
         "The export was cancelled: 98 of 102 files were written.",
         [&]
         {
             EXPECT_EQ(NamesIn(Out() + "/001"), FrameNames(96, "png"));
             EXPECT_EQ(Identified(Out() + "/001", FrameNames(96, "png")), Repeated("PNG 8 8\n", 96));
             const std::vector<std::string> two = {"0001-s1_0001.png", "0002-s1_0002.png"};
             EXPECT_EQ(NamesIn(Out() + "/002"), two);
             EXPECT_EQ(Identified(Out() + "/002", two), Repeated("PNG 8 8\n", 2));
         }},
        {"onMenuFileCopySeriesToFolder:", ct, false, 3, "The copy was cancelled: 3 of 6 files were written.",
         [&]
         {
             const std::vector<std::string> copies = {"IM000001", "IM000002", "IM000003"};
             std::vector<std::string> expected = copies;
             expected.insert(expected.begin(), "DICOMDIR");
             EXPECT_EQ(NamesIn(ctFolder), expected);
             for (const std::string& name : copies)
             {
                 const testsupport::ToolResult dump =
                     testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+P", "0008,0018", ctFolder + "/" + name});
                 EXPECT_EQ(dump.exitCode, 0) << name << dump.errors;
                 EXPECT_NE(dump.output.find("1.2.826.0.1.3680043.9.7781.1." + name.substr(7)), std::string::npos)
                     << name << dump.output;
             }
             const std::string records = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, ctFolder + "/DICOMDIR"}).output;
             EXPECT_EQ(std::count_if(copies.begin(), copies.end(),
                                     [&](const std::string& name) { return records.find(name) != std::string::npos; }),
                       3)
                 << records;
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        std::filesystem::remove_all(Out());
        std::filesystem::create_directories(Out());
        m_delegate->activateSeries(c.active);
        CancelAtUnit(c.nCancelAt);
        if (c.overlayChoice)
            m_script.AnswerWindow([](PlatformWindowController& window) { window.PressOK(); });
        m_script.AnswerPanel({Out()});
        m_script.AnswerAlert(1000);
        const size_t nAlerts = m_script.Alerts().size();
        ASSERT_TRUE(Perform(c.action));
        CommandProgress::setObserver({});
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        EXPECT_EQ(m_script.Alerts().back().message, c.message);
        EXPECT_FALSE(ProgressWindowShows());
        c.judge();
    }
}

namespace
{
// The database of the build's resources, made at launch in the test's home.
class CommandProgressDatabaseTest : public CommandProgressTest
{
protected:
    void SetUp() override
    {
        PlatformFolders::SetResourcesFolder(LUMORA_APP_RESOURCES);
        CommandProgressTest::SetUp();
    }

    void TearDown() override
    {
        CommandProgressTest::TearDown();
        PlatformFolders::SetResourcesFolder("");
    }
};
} // namespace

// A tree of four folders (the top one empty, three studies below it) imported into the
// database: Cancel clicked in the progress window once it reads the third folder stops the
// import there. The studies of the folders before it are in the database as sqlite3 reads it,
// that folder's is not, and the message says the import was cancelled and how many came in.
TEST_F(CommandProgressDatabaseTest, ACancelledFolderImportKeepsTheFoldersBeforeAndSaysSo)
{
    for (const char* study : {"1", "2", "3"})
        MakeWithPydicom({"folder", m_dir.File(std::string("tree/") + study), "1", "2", study});
    QTimer watch;
    bool bClicked = false;
    QObject::connect(&watch, &QTimer::timeout,
                     [&bClicked]
                     {
                         for (QWidget* window : QApplication::topLevelWidgets())
                         {
                             if (bClicked || window->objectName() != "NSWaitProgressCancel" || !window->isVisible())
                                 continue;
                             const QLabel* label = window->findChild<QLabel*>();
                             auto* cancel = window->findChild<QPushButton*>();
                             if (label != nullptr && cancel != nullptr && label->text().startsWith("Adding folder 3 "))
                             {
                                 bClicked = true;
                                 ClickWithMouse(*cancel);
                             }
                         }
                     });
    HeldNoticeDelays notices;
    m_script.AnswerPanel({m_dir.File("tree")});
    m_script.AnswerAlert(1000);
    watch.start(0);
    ASSERT_TRUE(Perform("onMenuDatabaseImportFolderToDatabase:"));
    watch.stop();
    ASSERT_TRUE(bClicked);
    const std::string studies =
        testsupport::RunTool({LUMORA_TOOL_SQLITE3, m_dir.File("Documents/Merid Data/Database/MeridDBv3.db"),
                              "select count(*) from STUDY;"})
            .output;
    EXPECT_EQ(studies, "1\n");
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts().back().message, "The import was cancelled: 1 study was imported.");
}

namespace
{
// The archive python3's zipfile packs of the folder's contents.
void ZipWithPython(const std::string& folder, const std::string& zipPath)
{
    const testsupport::ToolResult made = testsupport::RunTool(
        {LUMORA_TOOL_PYTHON3, "-c", "import sys, shutil; shutil.make_archive(sys.argv[1][:-4], 'zip', sys.argv[2])",
         zipPath, folder});
    ASSERT_EQ(made.exitCode, 0) << made.errors;
}

// The files of the series' frames, in frame order.
std::vector<std::string> FrameFiles(DICOMSeries& series)
{
    std::vector<std::string> files;
    CDicomSeries* pSeries = series.getDICOMSeries();
    for (unsigned long i = 0; pSeries != nullptr && i < pSeries->GetFrameCount(); ++i)
        files.emplace_back(pSeries->GetFrame(i)->GetDicomFile()->GetPathFileName());
    return files;
}

// What the event loop sees while a command works: the ticks of a zero-interval timer that come
// while a progress window's text starts with the unit, and a mouse click on its Cancel at the
// first unit from nCancelAt on; a unit begun after the click is noted.
class CancelWatch
{
public:
    CancelWatch(const std::string& unit, uint64_t nCancelAt) : m_unit(QString::fromStdString(unit))
    {
        CommandProgress::setObserver(
            [this, nCancelAt](NSWaitProgressCancel& progress, uint64_t nUnit)
            {
                if (!progress.textFieldMessage->text().startsWith(m_unit))
                    return;
                m_bAfter = m_bAfter || m_bClicked;
                if (m_bClicked || nUnit < nCancelAt)
                    return;
                m_bClicked = true;
                ClickWithMouse(*progress.buttonCancel);
            });
        QObject::connect(&m_timer, &QTimer::timeout,
                         [this]
                         {
                             for (QWidget* window : QApplication::topLevelWidgets())
                                 if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
                                     if (const QLabel* label = window->findChild<QLabel*>();
                                         label != nullptr && label->text().startsWith(m_unit))
                                         ++m_nTicks;
                         });
        m_timer.start(0);
    }
    ~CancelWatch() { stop(); }
    CancelWatch(const CancelWatch&) = delete;
    CancelWatch& operator=(const CancelWatch&) = delete;

    // Once the command is done: the timer ticked under the window, Cancel was clicked and no
    // unit began after it.
    void expectStoppedAtTheClick()
    {
        stop();
        EXPECT_TRUE(m_bClicked);
        EXPECT_FALSE(m_bAfter) << "a unit was begun after Cancel";
        EXPECT_GT(m_nTicks, 0);
    }

private:
    void stop()
    {
        m_timer.stop();
        CommandProgress::setObserver({});
    }

    QString m_unit;
    QTimer m_timer;
    bool m_bClicked = false;
    bool m_bAfter = false;
    int m_nTicks = 0;
};
} // namespace

// The commands that read a folder, unpack an archive or write many files (a folder's series
// opened, a ZIP opened or imported, a new DICOMDIR, an open series sent to the database, the
// MPR planes exported) step file by file or entry by entry: a timer ticks while their progress
// window names the unit, a click on Cancel stops them before the next unit (no unit is begun
// after it), what is left is whole (a series of the files read before, in order; nothing
// unpacked left in the temporary folder; database rows that are exactly the stored files, as
// sqlite3 lists them and DCMTK reads them; exported files in their folder's DICOMDIR; no file
// at all when the MPR planes were still being made), and the message says it was cancelled.
TEST_F(CommandProgressDatabaseTest, FolderAndArchiveCommandsStepPerFileAndCancelKeepsWhatIsWhole)
{
    // One large series: its files are the units, not the series.
    MakeWithPydicom({"folder", m_dir.File("big"), "1", "200"});
    MakeWithPydicom({"folder", m_dir.File("small"), "2", "6"});
    MakeWithPydicom({"folder", m_dir.File("volume"), "1", "6"});
    ZipWithPython(m_dir.File("small"), m_dir.File("small.zip"));
    const std::string database = m_dir.File("Documents/Merid Data/Database/MeridDBv3.db");
    const auto rows = [&]()
    {
        return testsupport::RunTool({LUMORA_TOOL_SQLITE3, database,
                                     "select count(*) from PATIENT; select count(*) from STUDY; select count(*) "
                                     "from SERIES; select count(*) from IMAGE;"})
            .output;
    };
    const std::string caches = PlatformFolders::CachesFolder();
    const std::vector<std::string> cachedBefore = NamesIn(caches);
    const std::string zip = m_dir.File("small.zip");
    struct Case
    {
        const char* action;
        std::string chosen;
        std::string unit;   // the start of the progress window's text while the units go
        uint64_t nCancelAt; // the first unit at which Cancel may be clicked
        std::function<void()> judge;
        std::function<void()> prepare = [] {};
    };
    const std::vector<Case> cases = {
        {"onMenuFileOpenAllSeriesInFolder:", m_dir.File("big"), "Loading file", 50,
         [&]
         {
             ASSERT_EQ(doc().getSeriesCount(), 1u);
             const std::vector<std::string> files = FrameFiles(*doc().getSeries(0));
             ASSERT_GE(files.size(), 50u);
             ASSERT_LT(files.size(), 200u);
             for (size_t i = 0; i < files.size(); ++i)
             {
                 char name[32];
                 std::snprintf(name, sizeof name, "/s1_%04zu.dcm", i + 1);
                 EXPECT_EQ(files[i], m_dir.File("big") + name);
             }
             EXPECT_EQ(m_script.Alerts().back().message,
                       "The opening was cancelled: " + std::to_string(files.size()) + " of 200 files were read.");
         }},
        {"onMenuFileOpenAllSeriesInFolder:", m_dir.File("big"), "Reading file", 20,
         [&]
         {
             EXPECT_EQ(doc().getSeriesCount(), 0u);
             EXPECT_EQ(m_script.Alerts().back().message, "The opening was cancelled while the files of " +
                                                             m_dir.File("big") +
                                                             " were read; none of its series was opened.");
         }},
        {"onMenuFileOpenZipFile:", zip, "Unpacking entry", 3,
         [&]
         {
             EXPECT_EQ(doc().getSeriesCount(), 0u);
             EXPECT_EQ(NamesIn(caches), cachedBefore);
             EXPECT_EQ(m_script.Alerts().back().message,
                       "The opening was cancelled while " + zip + " was unpacked; none of its series was opened.");
         }},
        {"onMenuDatabaseImportZipFileToDatabase:", zip, "Unpacking entry", 5,
         [&]
         {
             EXPECT_EQ(rows(), "0\n0\n0\n0\n");
             EXPECT_EQ(NamesIn(caches), cachedBefore);
             EXPECT_EQ(m_script.Alerts().back().message, "The import was cancelled: 0 studies were imported.");
         }},
        // A DICOMDIR for the large series' folder: nothing is written.
        {"onMenuFileNewDICOMDIR:", m_dir.File("big"), "Reading file", 20,
         [&]
         {
             EXPECT_FALSE(std::filesystem::exists(m_dir.File("big/DICOMDIR")));
             EXPECT_EQ(NamesIn(m_dir.File("big")).size(), 200u);
             EXPECT_EQ(m_script.Alerts().back().message, "The DICOMDIR was cancelled: no DICOMDIR was written.");
         },
         [&]
         {
             m_script.AnswerWindow(
                 [](PlatformWindowController& window)
                 {
                     dynamic_cast<NSNewDICOMDIR&>(window).buttonBrowse->click();
                     window.PressOK();
                 });
         }},
        // The open series written into the database: each file stored has its row.
        {"onMenuFileSendTheActiveSeriesToDatabase:", "", "Importing file", 3,
         [&]
         {
             std::vector<std::string> stored;
             for (const auto& entry :
                  std::filesystem::recursive_directory_iterator(std::filesystem::path(database).parent_path()))
                 if (entry.is_regular_file() && entry.path().extension() != ".db" &&
                     entry.path().filename() != "DICOMDIR")
                     stored.push_back(entry.path().string());
             std::sort(stored.begin(), stored.end());
             const std::string images =
                 testsupport::RunTool({LUMORA_TOOL_SQLITE3, database, "select IMAGE_PATH_NAME from IMAGE order by 1;"})
                     .output;
             std::string expected;
             for (const std::string& file : stored)
             {
                 expected += file + "\n";
                 const testsupport::ToolResult dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", file});
                 EXPECT_EQ(dump.exitCode, 0) << file << dump.errors;
             }
             EXPECT_EQ(stored.size(), 3u);
             EXPECT_EQ(images, expected);
             EXPECT_EQ(m_script.Alerts().back().message, "The import was cancelled: 3 of 6 files were imported.");
         },
         [&]
         {
             m_delegate->openPaths({QString::fromStdString(m_dir.File("volume"))});
             ASSERT_EQ(doc().getSeriesCount(), 1u);
         }},
        // The planes of an 8 x 8 x 6 volume made before they are written, a round at a time:
        // cancelled after the first round, nothing is written and the planes not made wait.
        {"onMenuMPRExportMPRPlanesAsDICOMFiles:", "", "Making plane", 1,
         [&]
         {
             EXPECT_EQ(NamesIn(Out()), std::vector<std::string>{});
             CDicomSeries* pSeries = doc().getSeries()->getDICOMSeries();
             ASSERT_NE(pSeries->GetXZSeries(), nullptr);
             ASSERT_NE(pSeries->GetYZSeries(), nullptr);
             EXPECT_GT(pSeries->GetAllWaitingPlaneCount(), 0u);
             EXPECT_LT(pSeries->GetAllWaitingPlaneCount(),
                       pSeries->GetXZSeries()->GetFrameCount() + pSeries->GetYZSeries()->GetFrameCount() - 2);
             EXPECT_EQ(m_script.Alerts().back().message,
                       "The export was cancelled while its planes were made: no file was written.");
         },
         [&]
         {
             std::filesystem::create_directories(Out());
             m_delegate->openPaths({QString::fromStdString(m_dir.File("volume"))});
             ASSERT_EQ(doc().getSeriesCount(), 1u);
             ServeEventsUntil([&] { return !doc().getSeries()->isDecoding(); });
             ASSERT_EQ(doc().getSeries()->getDICOMSeries()->GetXZSeries(), nullptr);
         }},
        // The coronal planes of an 8 x 8 x 6 volume, then its sagittal ones.
        {"onMenuMPRExportMPRPlanesAsDICOMFiles:", Out(), "Exporting file", 5,
         [&]
         {
             const std::vector<std::string> patients = NamesIn(Out());
             ASSERT_EQ(patients.size(), 1u);
             const std::string patient = Out() + "/" + patients[0];
             EXPECT_EQ(NamesIn(patient), std::vector<std::string>{"Coronal"});
             const std::vector<std::string> names = {"DICOMDIR", "IM000001", "IM000002",
                                                     "IM000003", "IM000004", "IM000005"};
             ASSERT_EQ(NamesIn(patient + "/Coronal"), names);
             const std::string records =
                 testsupport::RunTool({LUMORA_TOOL_DCMDUMP, patient + "/Coronal/DICOMDIR"}).output;
             for (size_t i = 1; i < names.size(); ++i)
             {
                 const testsupport::ToolResult dump =
                     testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", patient + "/Coronal/" + names[i]});
                 EXPECT_EQ(dump.exitCode, 0) << names[i] << dump.errors;
                 EXPECT_NE(records.find(names[i]), std::string::npos) << names[i] << records;
             }
             CDicomSeries* pSeries = doc().getSeries()->getDICOMSeries();
             ASSERT_NE(pSeries->GetXZSeries(), nullptr);
             const unsigned long nFiles =
                 pSeries->GetXZSeries()->GetDicomFileCount() + pSeries->GetYZSeries()->GetDicomFileCount();
             EXPECT_EQ(m_script.Alerts().back().message,
                       "The export was cancelled: 5 of " + std::to_string(nFiles) + " files were written.");
         },
         [&]
         {
             std::filesystem::create_directories(Out());
             m_delegate->openPaths({QString::fromStdString(m_dir.File("volume"))});
             ASSERT_EQ(doc().getSeriesCount(), 1u);
             ServeEventsUntil([&] { return !doc().getSeries()->isDecoding(); });
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        m_delegate->performAction("onMenuFileCloseAll:");
        c.prepare();
        CancelWatch watch(c.unit, c.nCancelAt);
        if (!c.chosen.empty())
            m_script.AnswerPanel({c.chosen});
        m_script.AnswerAlert(1000);
        const size_t nAlerts = m_script.Alerts().size();
        ASSERT_TRUE(Perform(c.action));
        watch.expectStoppedAtTheClick();
        EXPECT_FALSE(ProgressWindowShows());
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        c.judge();
    }
}

namespace
{
// The pictures of the frame's file and of the frame are the same (dcm2pnm at the file's first
// window), the peer's mirrored left to right when flipped.
void ExpectFrameIsItsFile(peerpicture_test::Peer& peer, CDicomSeries& series, unsigned long n, bool bFlipped)
{
    CDicomFrame* frame = series.GetFrame(n);
    ASSERT_NE(frame, nullptr) << n;
    const std::string path = static_cast<const char*>(frame->GetDicomFile()->GetPathFileName());
    peerpicture_test::Picture expected = peer.Frame(path, 0, {"+Wi", "1"});
    if (bFlipped)
        for (int y = 0; y < expected.height; ++y)
            for (int x = 0; x < expected.width / 2; ++x)
                for (int c = 0; c < 3; ++c)
                    std::swap(expected.rgb[static_cast<size_t>((y * expected.width + x) * 3 + c)],
                              expected.rgb[static_cast<size_t>((y * expected.width + expected.width - 1 - x) * 3 + c)]);
    std::string where;
    EXPECT_LE(peerpicture_test::Distance(peerpicture_test::Drawn(frame), expected, where), 1) << path << " " << where;
}
} // namespace

// The openings of a file set (the series and study pickers, Open All Series in DICOMDIR) and
// Revert read one large series file by file: a timer ticks while their progress window names
// the file, a click on Cancel stops them before the next file, and what is left is whole. An
// opening keeps the series' first files in order, each frame dcm2pnm's picture of its file, and
// says how many were read; a cancelled Revert leaves the series as it was, its edit (a flip)
// still on every frame, and says so.
TEST_F(CommandProgressTest, FileSetOpeningsAndRevertStepPerFileAndCancelKeepsWhatIsWhole)
{
    constexpr unsigned long kFiles = 200;
    MakeWithPydicom({"folder", m_dir.File("set/big"), "1", std::to_string(kFiles)});
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    const std::string dicomdir = m_dir.File("set/DICOMDIR");
    const auto fileName = [this](unsigned long i)
    {
        char name[32];
        std::snprintf(name, sizeof name, "set/big/s1_%04lu.dcm", i + 1);
        return m_dir.File(name);
    };
    peerpicture_test::Peer peer(m_dir);
    // The series holds the first files, in order, each frame its file's picture.
    const auto expectFirstFiles = [&](CDicomSeries& series, unsigned long nFiles, bool bFlipped)
    {
        ASSERT_EQ(series.GetFrameCount(), nFiles);
        for (unsigned long i = 0; i < nFiles; ++i)
            EXPECT_EQ(std::string(series.GetFrame(i)->GetDicomFile()->GetPathFileName()), fileName(i)) << i;
        for (unsigned long n : {0UL, nFiles - 1})
            ExpectFrameIsItsFile(peer, series, n, bFlipped);
    };
    const auto openedUntilCancel = [&]
    {
        ASSERT_EQ(doc().getSeriesCount(), 1u);
        CDicomSeries& series = *doc().getSeries(0)->getDICOMSeries();
        const unsigned long nRead = series.GetFrameCount();
        EXPECT_GE(nRead, 20u);
        EXPECT_LT(nRead, kFiles);
        expectFirstFiles(series, nRead, false);
        EXPECT_EQ(m_script.Alerts().back().message,
                  "The opening was cancelled: " + std::to_string(nRead) + " of 200 files were read.");
    };
    const auto pickSeries = [](PlatformWindowController& window)
    {
        auto& picker = dynamic_cast<NSOpenSeries&>(window);
        picker.tableView->selectRow(0);
        picker.PressOK();
        picker.PressCancel();
    };
    const auto pickStudy = [](PlatformWindowController& window)
    {
        auto& picker = dynamic_cast<NSOpenStudy&>(window);
        QAbstractItemModel* model = picker.outlineView->model();
        picker.outlineView->selectionModel()->select(model->index(0, 0, model->index(0, 0)),
                                                     QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        picker.PressOK();
        picker.PressCancel();
    };
    CDicomSeries* pFlipped = nullptr;
    struct Case
    {
        const char* action;
        std::function<void(PlatformWindowController&)> window; // the picker's answer, if any
        std::string unit; // the start of the progress window's text while the files go
        std::function<void()> judge;
        std::function<void()> prepare = [] {};
    };
    const std::vector<Case> cases = {
        {"onMenuFileOpenSeries:", pickSeries, "Loading file", openedUntilCancel},
        {"onMenuFileOpenStudy:", pickStudy, "Loading file", openedUntilCancel},
        {"onMenuFileOpenAllSeriesInDICOMDIR:", nullptr, "Loading file", openedUntilCancel},
        {"onMenuFileRevert:", nullptr, "Reading file",
         [&]
         {
             ASSERT_EQ(doc().getSeriesCount(), 1u);
             EXPECT_EQ(doc().getSeries(0)->getDICOMSeries(), pFlipped) << "the series was not replaced";
             expectFirstFiles(*pFlipped, kFiles, true);
             EXPECT_EQ(m_script.Alerts().back().message, "The revert was cancelled: the series is as it was.");
         },
         [&]
         {
             m_delegate->openPaths({QString::fromStdString(dicomdir)});
             ASSERT_EQ(doc().getSeriesCount(), 1u);
             ServeEventsUntil([&] { return !doc().getSeries()->isDecoding(); });
             ASSERT_TRUE(Perform("onMenuImageFlipHorizontal:"));
             pFlipped = doc().getSeries()->getDICOMSeries();
             expectFirstFiles(*pFlipped, kFiles, true);
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.action);
        m_delegate->performAction("onMenuFileCloseAll:");
        c.prepare();
        CancelWatch watch(c.unit, 20);
        if (c.action != std::string("onMenuFileRevert:"))
            m_script.AnswerPanel({dicomdir});
        if (c.window)
            m_script.AnswerWindow(c.window);
        m_script.AnswerAlert(1000);
        const size_t nAlerts = m_script.Alerts().size();
        ASSERT_TRUE(Perform(c.action));
        // Open All Series in DICOMDIR returns while its series fill.
        ASSERT_TRUE(ServeEventsUntil([&] { return !m_delegate->isDicomDirLoadRunning(); }));
        watch.expectStoppedAtTheClick();
        EXPECT_FALSE(ProgressWindowShows());
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        c.judge();
    }
}
