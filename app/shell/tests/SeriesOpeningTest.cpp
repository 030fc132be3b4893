// Opening real file sets in the viewer: a set with a file gone or no longer DICOM opens the
// rest and names the one, Revert does the same, a file whose image cannot be decoded opens
// with its header, the stop picture and an alert saying why, and a folder opening skips a
// protected file the password does not open and names it at the end.

#include <gtest/gtest.h>

#include "file/tests/CDicomFileTestUtil.h"
#include "file/tests/CodecTestTools.h"
#include "shell/tests/DelegateFixture.h"

#include "commands/EditViewCommands.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/ForegroundWork.h"
#include "shell/MainMenu.h"
#include "views/NSViewFrames.h"
#include "views/NSViewSeries.h"

#include "PlatformInteraction.h"
#include "core/FileEncryption.h"
#include "file/CDicomFile.h"
#include "PlatformWindowController.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUtilities.h"

#include <QAction>
#include <QApplication>

#include <chrono>
#include <filesystem>
#include <functional>

using namespace dicomfile_test;

namespace
{
// An 8 x 8 CT slice of one series whose pixels all hold 100 * instance.
std::string Slice(const TempDir& dir, const std::string& folder, int instance)
{
    std::filesystem::create_directories(dir.File(folder));
    const std::string name = folder + "/im" + std::to_string(instance);
    const std::string path = MakeDicom(dir, name,
                                       GreyLines(8, 8, 16, 12, 0) + "(0008,0060) CS [CT]\n(0020,0013) IS [" +
                                           std::to_string(instance) + "]\n",
                                       Words(std::vector<int>(64, 100 * instance)));
    RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0018)=1.2.3.4.5.6.9." + std::to_string(instance), path});
    std::filesystem::remove(dir.File(name + ".raw"));
    std::filesystem::remove(dir.File(name + ".txt"));
    return path;
}

std::vector<int> Marks(CDicomSeries* pSeries)
{
    std::vector<int> marks;
    for (unsigned long n = 0; pSeries != nullptr && n < pSeries->GetFrameCount(); ++n)
    {
        MCImage* image = pSeries->GetFrame(n)->GetImage();
        marks.push_back(image != nullptr ? *reinterpret_cast<const uint16_t*>(image->GetImageBits()) / 100 : -1);
    }
    return marks;
}

class SeriesOpening : public DelegateFixture
{
protected:
    void SetUp() override { Launch(); }

    void TearDown() override
    {
        ShutDown();
        EXPECT_TRUE(m_script.Failures().empty());
        EXPECT_EQ(m_script.Remaining(), 0u);
    }

    // Ten slices under set/ct and the DICOMDIR our writer makes over them.
    std::string TenSliceFileSet()
    {
        for (int n = 1; n <= 10; ++n)
            Slice(m_dir, "set/ct", n);
        EXPECT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
        return m_dir.File("set/DICOMDIR");
    }

    DICOMDocument& doc() { return *m_delegate->getDocument(); }
    const std::vector<AlertRequest>& alerts() const { return m_script.Alerts(); }

    // Opens the file set at set/DICOMDIR and quits while its series still fill: the loads
    // stop before their next file, nothing is left running and what was read is released.
    void OpenAllSeriesAndQuitAtOnce()
    {
        m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
        ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInDICOMDIR:"));
        ASSERT_TRUE(m_delegate->isDicomDirLoadRunning());
        QApplication::processEvents();
        m_delegate->applicationWillTerminate();
        EXPECT_FALSE(m_delegate->isDicomDirLoadRunning());
        EXPECT_EQ(doc().getSeriesCount(), 0u);
    }
};
} // namespace

TEST_F(SeriesOpening, AFileSetWithAGapOpensTheRestAndNamesTheFile)
{
    const std::string dicomdir = TenSliceFileSet();
    const std::string victim = m_dir.File("set/ct/im5.dcm");
    const std::vector<unsigned char> kept = ReadBytes(victim);
    const std::vector<int> nine{1, 2, 3, 4, 6, 7, 8, 9, 10};
    struct Case
    {
        const char* name;
        bool remove;
    };
    size_t nAlerts = 0;
    for (const Case& c : {Case{"a file gone", true}, Case{"a file no longer DICOM", false}})
    {
        SCOPED_TRACE(c.name);
        if (c.remove)
            std::filesystem::remove(victim);
        else
            WriteBytes(victim, std::vector<unsigned char>(300, 'x'));
        m_script.AnswerAlert(1000);
        m_delegate->openPaths({QString::fromStdString(dicomdir)});
        ASSERT_EQ(doc().getSeriesCount(), 1u);
        EXPECT_EQ(Marks(doc().getSeries(0)->getDICOMSeries()), nine);
        ASSERT_EQ(alerts().size(), ++nAlerts);
        EXPECT_NE(alerts().back().message.find("im5.dcm"), std::string::npos) << alerts().back().message;
        EXPECT_EQ(alerts().back().message.find("im4.dcm"), std::string::npos) << alerts().back().message;
        ASSERT_TRUE(m_delegate->performAction("onMenuFileCloseAll:"));
        WriteBytes(victim, kept);
    }

    // Revert after a file stopped being DICOM: the nine others come back, the one is named.
    m_delegate->openPaths({QString::fromStdString(dicomdir)});
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    ASSERT_EQ(doc().getSeries(0)->getFrameCount(), 10u);
    ASSERT_EQ(alerts().size(), nAlerts);
    WriteBytes(m_dir.File("set/ct/im7.dcm"), std::vector<unsigned char>(300, 'x'));
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(m_delegate->performAction("onMenuFileRevert:"));
    EXPECT_EQ(Marks(doc().getSeries(0)->getDICOMSeries()), (std::vector<int>{1, 2, 3, 4, 5, 6, 8, 9, 10}));
    ASSERT_EQ(alerts().size(), nAlerts + 1);
    EXPECT_NE(alerts().back().message.find("im7.dcm"), std::string::npos) << alerts().back().message;

    // No file left that reads: refused, and said so.
    for (int n = 1; n <= 10; ++n)
        WriteBytes(m_dir.File("set/ct/im" + std::to_string(n) + ".dcm"), std::vector<unsigned char>(300, 'x'));
    ASSERT_TRUE(m_delegate->performAction("onMenuFileCloseAll:"));
    m_script.AnswerAlert(1000);
    m_delegate->openPaths({QString::fromStdString(dicomdir)});
    EXPECT_EQ(doc().getSeriesCount(), 0u);
    ASSERT_EQ(alerts().size(), nAlerts + 2);
    EXPECT_EQ(alerts().back().message.rfind("The series could not be read!", 0), 0u) << alerts().back().message;
}

// A JPEG baseline file whose only fragment is empty: the series opens with the header, its tile
// shows the stop picture once the decode has failed, the file information and the header editor
// work, and the alert says that only the header is shown.
TEST_F(SeriesOpening, AFileWhoseImageCannotBeDecodedOpensWithItsHeader)
{
    const std::string path = m_dir.File("empty.dcm");
    codectest::WriteEncapsulated(path, "1.2.840.10008.1.2.4.50", {16, 16, 8, 1}, "MONOCHROME2",
                                 std::vector<std::vector<uint8_t>>(1));
    m_script.AnswerAlert(1000);
    m_delegate->openPaths({QString::fromStdString(path)});
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_NE(alerts()[0].message.find("only its header is shown"), std::string::npos) << alerts()[0].message;
    std::shared_ptr<DICOMSeries> series = doc().getSeries(0);
    ASSERT_EQ(series->getFrameCount(), 1u);
    EXPECT_EQ(doc().getActiveSeries(), 0);

    NSViewFrames& view = *m_delegate->getFramesView();
    view.resize(300, 300);
    for (int i = 0; i < 400 && !series->isFrameFailed(0); ++i)
    {
        series->imageOfFrame(0);
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    }
    EXPECT_TRUE(series->isFrameFailed(0));
    EXPECT_FALSE(view.getImageOfTile(0, 0).isNull()) << "the tile shows the stop picture";

    CDicomSeries* pSeries = series->getDICOMSeries();
    EXPECT_NE(EditViewCommands::fileInformationText(pSeries).find("empty.dcm"), std::string::npos);
    m_script.AnswerWindow([](PlatformWindowController& dialog) { dialog.PressCancel(); });
    EXPECT_TRUE(m_delegate->performAction("onMenuEditSeriesHeaders:"));
}

// By the scripts' synchronous open and by a drop (the folder read on the pool, the password
// asked for once the others are in): one prompt, the files it opens in the series, the one it
// does not named.
TEST_F(SeriesOpening, AProtectedFileThePasswordDoesNotOpenIsSkippedAndNamed)
{
    std::filesystem::create_directories(m_dir.File("folder"));
    std::filesystem::copy_file(Slice(m_dir, "src", 1), m_dir.File("folder/plain.dcm"));
    ASSERT_TRUE(EncryptFile(Slice(m_dir, "src", 2).c_str(), m_dir.File("folder/enc2.dcm").c_str(), "s3cret"));
    ASSERT_TRUE(EncryptFile(Slice(m_dir, "src", 3).c_str(), m_dir.File("folder/enc3.dcm").c_str(), "other"));
    ASSERT_TRUE(EncryptFile(Slice(m_dir, "src", 4).c_str(), m_dir.File("folder/enc4.dcm").c_str(), "s3cret"));
    const QStringList folder{QString::fromStdString(m_dir.File("folder"))};
    for (const bool bDrop : {false, true})
    {
        SCOPED_TRACE(bDrop ? "drop" : "script");
        const size_t nPasswords = m_script.Passwords().size();
        const size_t nAlerts = alerts().size();
        m_script.AnswerPassword("s3cret");
        m_script.AnswerAlert(1000);
        if (bDrop)
        {
            DropPaths(*m_delegate->getSeriesView(), folder);
            ASSERT_TRUE(ServeEventsUntil([this] { return !m_delegate->isDicomDirLoadRunning(); }));
        }
        else
            m_delegate->openPaths(folder);
        EXPECT_EQ(m_script.Passwords().size(), nPasswords + 1);
        ASSERT_EQ(doc().getSeriesCount(), 1u);
        // The frames the view asked for decode on the pool; their images are read once that is done.
        ASSERT_TRUE(ServeEventsUntil([this] { return !doc().getSeries(0)->isDecoding(); }));
        EXPECT_EQ(Marks(doc().getSeries(0)->getDICOMSeries()), (std::vector<int>{1, 2, 4}));
        ASSERT_EQ(alerts().size(), nAlerts + 1);
        EXPECT_NE(alerts().back().message.find("enc3.dcm"), std::string::npos) << alerts().back().message;
        EXPECT_EQ(alerts().back().message.find("enc2.dcm"), std::string::npos) << alerts().back().message;
        m_delegate->closeSeries(doc().getSeries(0));
    }
}

// What the application series answers about its series: texts fit for paths, counts with and
// without hidden frames, the active frame's images, and the fixed answers without a series.
TEST_F(SeriesOpening, TheApplicationSeriesAnswersForItsSeries)
{
    DICOMSeries none;
    EXPECT_EQ(none.getPatientSex(), "");
    EXPECT_EQ(none.getPath(), "");
    EXPECT_EQ(none.getPatientNameForPath(), "No patient name");
    EXPECT_EQ(none.getPatientIDForPath(), "No patient ID");
    EXPECT_EQ(none.getActualFrameCount(), 0u);
    EXPECT_EQ(none.getFileCount(), 0u);
    EXPECT_TRUE(none.getImage().isNull());
    EXPECT_TRUE(none.getImageCopy().IsNull());
    EXPECT_TRUE(none.getEmptyImageOfFrame(0).IsNull());

    struct Case
    {
        const char* name;
        const char* id;
        const char* nameForPath;
        const char* idForPath;
    };
    const Case cases[] = {
        {"Doe/John:Smith", "A|B", "Doe John Smith", "A B"},
        {"  Roe^Jane ", "7*", "Roe Jane", "7"},
        {"^/:", "?", "No patient name", "No patient ID"},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        const std::string name = "p" + std::to_string(++n);
        const std::string path =
            MakeDicom(m_dir, name, GreyLines(6, 10, 16, 12, 0, "MONOCHROME2", 3) + "(0010,0040) CS [F]\n",
                      Words(std::vector<int>(180, 40)));
        RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", std::string("(0010,0010)=") + c.name, "-m",
                 std::string("(0010,0020)=") + c.id, path});
        auto series = std::make_shared<DICOMSeries>();
        ASSERT_TRUE(series->openFile(path));
        EXPECT_EQ(series->getPatientNameForPath().toStdString(), c.nameForPath);
        EXPECT_EQ(series->getPatientIDForPath().toStdString(), c.idForPath);
        EXPECT_EQ(series->getPatientSex(), "F");
        EXPECT_EQ(series->getPath().toStdString(), m_dir.File(""));
        series->getDICOMSeries()->SetFrameVisibility(1, false);
        EXPECT_EQ(series->getFrameCount(), 2u);
        EXPECT_EQ(series->getActualFrameCount(), 3u);
        EXPECT_EQ(series->getFileCount(), 1u);

        const PlatformImage empty = series->getEmptyImageOfFrame(0);
        EXPECT_EQ(empty.Width(), 10);
        EXPECT_EQ(empty.Height(), 6);
        EXPECT_FALSE(series->getImage().isNull());
        EXPECT_FALSE(series->getImageCopy().IsNull());
        CDicomFrame* frame = series->getDICOMSeries()->GetFrame(0);
        ASSERT_TRUE(frame->HasUIImage());
        series->discardUIImages();
        EXPECT_FALSE(frame->HasUIImage());
    }
    EXPECT_TRUE(alerts().empty());
}

namespace
{
// Serves the event loop while the file set loader runs; false when it did not end in time.
bool WaitForTheLoader(AppDelegate& delegate, const std::function<void()>& eachTurn = {})
{
    for (int i = 0; i < 6000 && delegate.isDicomDirLoadRunning(); ++i)
    {
        QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
        if (eachTurn)
            eachTurn();
    }
    return !delegate.isDicomDirLoadRunning();
}
} // namespace

// Open All Series in DICOMDIR: the three series are in the strip at once, empty; series 0 is in
// the first tile once its first image exists; while the series fill in turn the opening items,
// Close, Close All and Revert are disabled; at the end every series holds its files in
// instance order, each has its thumbnail, and a file that could not be read is named.
TEST_F(SeriesOpening, AllSeriesOfAFileSetFillInTurnWhileTheWindowAnswers)
{
    const char* uids[] = {"1.2.3.71", "1.2.3.72", "1.2.3.73"};
    for (const char* uid : uids)
        for (int n = 1; n <= 6; ++n)
        {
            const std::string path = Slice(m_dir, std::string("set/") + uid, n);
            RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", std::string("(0020,000e)=") + uid, "-m",
                     std::string("(0008,0018)=") + uid + "." + std::to_string(n), path});
        }
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    std::filesystem::remove(m_dir.File("set/1.2.3.72/im4.dcm"));
    MainMenu& menu = *m_delegate->mainMenu();

    m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
    ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInDICOMDIR:"));
    ASSERT_EQ(doc().getSeriesCount(), 3u) << "every series is there at once";
    for (unsigned long i = 0; i < 3; ++i)
        EXPECT_TRUE(doc().getSeries(i)->getThumbnail().isNull()) << "series " << i << " is still loading";
    EXPECT_EQ(m_delegate->getSelectedTab(), 1);

    // Each turn of the event loop: the items stay disabled, series 0 is active once it has its
    // first frame, and a series fills only after the one before it is complete.
    const int tags[] = {1012, 1020, 1030, 1040};
    bool bEnabledWhileLoading = false, bFillOutOfTurn = false, bSeries0Tiled = false;
    auto watch = [&]
    {
        if (!m_delegate->isDicomDirLoadRunning())
            return;
        menu.ValidateAll();
        for (int tag : tags)
            bEnabledWhileLoading = bEnabledWhileLoading || menu.ItemWithTag(tag)->isEnabled();
        for (unsigned long i = 1; i < 3; ++i)
            if (doc().getSeries(i)->getFrameCount() > 0 && doc().getSeries(i - 1)->getThumbnail().isNull())
                bFillOutOfTurn = true;
        if (doc().getSeries(0)->getFrameCount() > 0 && doc().getActiveSeries() == 0 &&
            m_delegate->getSeriesView()->getDicomSeriesOfTile(0) == doc().getSeries(0)->getDICOMSeries())
            bSeries0Tiled = true;
    };
    watch();
    EXPECT_FALSE(m_delegate->performAction("onMenuFileOpenFile:"));
    m_script.AnswerAlert(1000);
    ASSERT_TRUE(WaitForTheLoader(*m_delegate, watch));
    EXPECT_FALSE(bEnabledWhileLoading);
    EXPECT_FALSE(bFillOutOfTurn);
    EXPECT_TRUE(bSeries0Tiled || doc().getActiveSeries() == 0);

    const std::vector<std::vector<int>> marks{{1, 2, 3, 4, 5, 6}, {1, 2, 3, 5, 6}, {1, 2, 3, 4, 5, 6}};
    for (unsigned long i = 0; i < 3; ++i)
    {
        SCOPED_TRACE(i);
        EXPECT_EQ(Marks(doc().getSeries(i)->getDICOMSeries()), marks[i]);
        EXPECT_FALSE(doc().getSeries(i)->getThumbnail().isNull());
    }
    EXPECT_EQ(doc().getActiveSeries(), 0);
    EXPECT_EQ(m_delegate->getSeriesView()->getDicomSeriesOfTile(0), doc().getSeries(0)->getDICOMSeries());
    ASSERT_EQ(alerts().size(), 1u);
    EXPECT_NE(alerts()[0].message.find("im4.dcm"), std::string::npos) << alerts()[0].message;
    for (int tag : tags)
    {
        menu.ValidateAll();
        EXPECT_TRUE(menu.ItemWithTag(tag)->isEnabled()) << tag;
    }

    // A loaded series reads again from its own place in the file set.
    const unsigned long long id = doc().getSeries(1)->getSeriesID();
    m_delegate->activateSeries(doc().getSeries(1));
    m_script.AnswerAlert(1000); // the revert names the missing file too
    ASSERT_TRUE(m_delegate->performAction("onMenuFileRevert:"));
    EXPECT_EQ(Marks(doc().getSeries(1)->getDICOMSeries()), marks[1]);
    EXPECT_EQ(doc().getSeries(1)->getSeriesID(), id);
    ASSERT_EQ(alerts().size(), 2u);
    EXPECT_NE(alerts()[1].message.find("im4.dcm"), std::string::npos) << alerts()[1].message;
}

// Quitting while the series still fill stops the loads before their next file: nothing is
// left running and what was read is released.
TEST_F(SeriesOpening, QuittingStopsTheLoadsCleanly)
{
    for (int n = 1; n <= 40; ++n)
        Slice(m_dir, "set/ct", n);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    OpenAllSeriesAndQuitAtOnce();
}

// While frames a person asked for are still being decoded, the file set's reads past the first
// image wait between files: the series holds its first few files only and the load goes on.
// Once those frames are done the rest comes in, in order; quitting while the reads wait stops
// them.
TEST_F(SeriesOpening, TheFileSetsReadsWaitWhileFramesAskedForDecode)
{
    for (int n = 1; n <= 40; ++n)
        Slice(m_dir, "set/ct", n);
    ASSERT_TRUE(NSUtilities::createDICOMDIRAtPath(m_dir.File("set/"), false, true));
    auto frames = [&] { return doc().getSeriesCount() > 0 ? doc().getSeries(0)->getFrameCount() : 0ul; };
    // Serves the event loop until done answers true or the seconds have passed.
    auto serve = [&](double seconds, const std::function<bool()>& done)
    {
        const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        while (!done() && std::chrono::steady_clock::now() < until)
            QApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
    };
    {
        const ForegroundWork::Scope asked;
        m_script.AnswerPanel({m_dir.File("set/DICOMDIR")});
        ASSERT_TRUE(m_delegate->performAction("onMenuFileOpenAllSeriesInDICOMDIR:"));
        serve(60, [&] { return frames() > 0; });
        serve(0.5, [] { return false; });
        EXPECT_TRUE(m_delegate->isDicomDirLoadRunning());
        EXPECT_EQ(frames(), 8ul) << "the first image's files come at once, no more";
    }
    serve(60, [&] { return !m_delegate->isDicomDirLoadRunning(); });
    ASSERT_FALSE(m_delegate->isDicomDirLoadRunning());
    std::vector<int> all(40);
    for (int n = 0; n < 40; ++n)
        all[static_cast<size_t>(n)] = n + 1;
    EXPECT_EQ(Marks(doc().getSeries(0)->getDICOMSeries()), all);

    const ForegroundWork::Scope asked;
    OpenAllSeriesAndQuitAtOnce();
}

// A CT localizer open from another file set of the study is the scout of an axial series, in
// either order of opening: a localizer opened later becomes the scout of the series open, an
// axial series opened later takes the localizer open.
TEST_F(SeriesOpening, ALocalizerOfAnotherFileSetOfTheStudyIsTheScout)
{
    const auto make = [&](const std::string& folder, int instance, const char* imageType, const char* series)
    {
        const std::string path = Slice(m_dir, folder, instance);
        RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0008,0060)=CT", "-i", std::string("(0008,0008)=") + imageType,
                 "-i", "(0020,0052)=1.2.3.4.99", "-m", std::string("(0020,000e)=") + series, "-m",
                 std::string("(0008,0018)=") + series + "." + std::to_string(instance), path});
        return path;
    };
    const std::string scout = make("scout", 1, "ORIGINAL\\PRIMARY\\LOCALIZER", "1.2.3.4.5.80");
    for (int n = 1; n <= 3; ++n)
        make("axial", n, "ORIGINAL\\PRIMARY\\AXIAL", "1.2.3.4.5.81");
    const struct
    {
        const char* order;
        const char* first;
        const char* second;
    } orders[] = {{"localizer first", "scout", "axial"}, {"axial first", "axial", "scout"}};
    for (const auto& o : orders)
    {
        SCOPED_TRACE(o.order);
        m_delegate->openPaths({QString::fromStdString(m_dir.File(o.first))});
        m_delegate->openPaths({QString::fromStdString(m_dir.File(o.second))});
        ASSERT_EQ(doc().getSeriesCount(), 2u);
        CDicomSeries* pAxial = nullptr;
        for (unsigned long n = 0; n < 2; ++n)
            if (doc().getSeries(n)->getFrameCount() == 3)
                pAxial = doc().getSeries(n)->getDICOMSeries();
        ASSERT_NE(pAxial, nullptr);
        ASSERT_NE(pAxial->GetScoutSeries(), nullptr);
        ASSERT_NE(pAxial->GetScoutSeries()->GetDicomFile(), nullptr);
        EXPECT_EQ(std::string(pAxial->GetScoutSeries()->GetDicomFile()->GetPathFileName()), scout);
        ASSERT_TRUE(m_delegate->performAction("onMenuFileCloseAll:"));
    }
    EXPECT_TRUE(alerts().empty());
}

// Two paths given at once, as a file manager or the command line passes them: the last one
// is shown, whether they are files or folders.
TEST_F(SeriesOpening, TheLastPathGivenIsShownForFilesAndFoldersAlike)
{
    for (const bool bFolders : {true, false})
    {
        QStringList paths;
        for (int n : {1, 2})
        {
            const std::string folder = (bFolders ? "dirs/" : "files/") + std::to_string(n);
            const std::string file = Slice(m_dir, folder, n);
            ASSERT_EQ(
                RunTool({LUMORA_TOOL_DCMODIFY, "-nb", "-m", "(0020,000E)=1.2.3.4.5.8." + std::to_string(n), file}), 0);
            paths << QString::fromStdString(bFolders ? m_dir.File(folder) : file);
        }
        m_delegate->openPaths(paths);
        ASSERT_EQ(doc().getSeriesCount(), bFolders ? 2u : 4u);
        ASSERT_TRUE(doc().getSeries());
        EXPECT_EQ(Marks(doc().getSeries()->getDICOMSeries()), std::vector<int>{2}) << (bFolders ? "folders" : "files");
    }
}
