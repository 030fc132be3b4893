// Sending to a DICOM node as a person does it: series opened in the viewer, a folder on disk
// or studies of the database go to DCMTK's storescp through the File menu, the network tab
// and the database tab; the destination picker is answered by the script and the network
// poll runs the jobs. What storescp wrote is read back with dcmdump.

#include "commands/tests/CommandsFixture.h"
#include "shell/tests/ServeEvents.h"
#include "commands/tests/RoadInputs.h"

#include "browsers/NSSelectCStoreSCP.h"
#include "browsers/NSTransferSeries.h"
#include "browsers/NSViewDBSeries.h"
#include "browsers/DatabaseActions.h"
#include "browsers/NSViewDatabase.h"
#include "browsers/NSViewNetwork.h"
#include "browsers/NetworkNodeList.h"
#include "browsers/TableDBStudy.h"
#include "commands/CommandProgress.h"
#include "commands/NetworkSendCommands.h"

#include "PlatformAlert.h"
#include "PlatformNotice.h"
#include "core/tests/TestSupport.h"
#include "network/NetJobQueue.h"
#include "network/NetLib.h"
#include "network/tests/NetTestSupport.h"
#include "ui/common/NSWaitCancel.h"
#include "ui/common/NSWaitProgressCancel.h"
#include "ui/dialogs/NSSelectSeries.h"

#include <QComboBox>
#include <QItemSelectionModel>
#include <QLineEdit>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QTableView>

#include <algorithm>
#include <functional>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <set>
#include <thread>

namespace fs = std::filesystem;
using namespace commands_test;

namespace
{
struct ImageIds
{
    std::string patient;
    std::string study;
    std::string series;
    std::string sop;
    bool bWithSOPClass = true;
    bool bWithSOPInstance = true; // the file is named after the UID either way
};

// The 16 x 16 16-bit pixels of an image, different for every seed.
std::vector<unsigned char> Pixels(int seed)
{
    std::vector<int> values;
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            values.push_back((x * 37 + y * 11 + seed * 101) % 3000);
    return Words(values);
}

// A secondary capture image written by dump2dcm into folder/<sop>.dcm.
std::string WriteImage(const TempDir& dir, const std::string& folder, const ImageIds& ids, int seed)
{
    fs::create_directories(dir.File(folder));
    const std::string base = folder + "/" + ids.sop;
    std::string dump = "(0002,0010) UI =LittleEndianExplicit\n";
    if (ids.bWithSOPClass)
        dump += "(0008,0016) UI =SecondaryCaptureImageStorage\n";
    if (ids.bWithSOPInstance)
        dump += "(0008,0018) UI [" + ids.sop + "]\n";
    dump += "(0008,0020) DA [202401" + ids.study.substr(ids.study.size() - 2) +
            "]\n(0008,0060) CS [OT]\n(0010,0010) PN [" + ids.patient + "]\n(0010,0020) LO [" + ids.patient +
            "ID]\n(0020,000d) UI [" + ids.study + "]\n(0020,000e) UI [" + ids.series + "]\n(0020,0013) IS [" +
            std::to_string(seed) + "]\n" + GreyLines(16, 16, 16, 12, 0);
    return DumpedPixelFile(dir, base, dump, Pixels(seed));
}

// Patient A: study 1 with series 1 (two images) and study 2 with series 2; patient B: series 3.
// Each study has a date of its own, which tells the studies apart.
const std::vector<ImageIds>& Images()
{
    static const std::vector<ImageIds> images = {
        {"PATA", "1.2.826.0.1.3680043.9999.61", "1.2.826.0.1.3680043.9999.61.1", "1.2.826.0.1.3680043.9999.61.1.1"},
        {"PATA", "1.2.826.0.1.3680043.9999.61", "1.2.826.0.1.3680043.9999.61.1", "1.2.826.0.1.3680043.9999.61.1.2"},
        {"PATA", "1.2.826.0.1.3680043.9999.62", "1.2.826.0.1.3680043.9999.62.1", "1.2.826.0.1.3680043.9999.62.1.1"},
        {"PATB", "1.2.826.0.1.3680043.9999.63", "1.2.826.0.1.3680043.9999.63.1", "1.2.826.0.1.3680043.9999.63.1.1"},
    };
    return images;
}

int SeedOf(const std::string& sop)
{
    for (size_t i = 0; i < Images().size(); ++i)
        if (Images()[i].sop == sop)
            return static_cast<int>(i) + 1;
    return 0;
}

std::string ValueOf(const std::string& dump, const std::string& tag)
{
    const size_t at = dump.find(tag);
    const size_t open = at == std::string::npos ? at : dump.find('[', at);
    const size_t close = open == std::string::npos ? open : dump.find(']', open);
    return close == std::string::npos ? std::string() : dump.substr(open + 1, close - open - 1);
}

class NetworkSend : public CommandsTest
{
protected:
    void SetUp() override
    {
        ASSERT_FALSE(std::string(LUMORA_TOOL_STORESCP).empty());
        // The empty database of the build stands for the program's resources.
        PlatformFolders::SetResourcesFolder(LUMORA_DB_RESOURCES);
        fs::create_directories(m_dir.File("scp"));
        m_scp = std::make_unique<nettest::StoreSCP>(LUMORA_TOOL_STORESCP, m_dir.File("scp"));
        CommandsTest::SetUp();
        ASSERT_TRUE(m_scp->Ready());
        m_nClosed = nettest::FreePort();
        DNL_SetServerList({NetworkNodeList::MakeNode("STORESCP", "127.0.0.1", m_scp->Port()),
                           NetworkNodeList::MakeNode("NOONE", "127.0.0.1", m_nClosed)});
        tab().buttonRefreshAETitles();
        for (int i = 0; i < 3; ++i)
            tab().networkTimer(); // retires the readiness echoes
        // The progress panel's lines, each change once.
        NSTransferSeries::SetTextObserver(
            [this](const std::string& series, const std::string& file)
            {
                for (auto [line, lines] : {std::pair{&series, &m_vSeriesLines}, std::pair{&file, &m_vFileLines}})
                    if (!line->empty() && (lines->empty() || lines->back() != *line))
                        lines->push_back(*line);
            });
        FollowSends();
    }
    void TearDown() override
    {
        SendsEnd();
        CommandProgress::setObserver({});
        NSTransferSeries::SetTextObserver({});
        DNL_DeleteAllNetJobs();
        CommandsTest::TearDown();
        // A send the program's end cut short releases its association before the next test.
        ServeEventsUntil([] { return StoresRunning() == 0; });
        DNL_SetServerList({});
        m_scp.reset();
        PlatformFolders::SetResourcesFolder("");
    }

    NSViewNetwork& tab() { return *m_delegate->getNetworkView(); }

    // Writes the images, one folder per series, and opens each folder as the viewer does;
    // returns once every frame has decoded.
    void OpenImages(const std::vector<ImageIds>& images)
    {
        std::vector<std::string> folders;
        for (const ImageIds& ids : images)
        {
            WriteImage(m_dir, "open/" + ids.series, ids, SeedOf(ids.sop));
            if (std::find(folders.begin(), folders.end(), ids.series) == folders.end())
                folders.push_back(ids.series);
        }
        for (const std::string& folder : folders)
            m_delegate->openPaths({QString::fromStdString(m_dir.File("open/" + folder))});
        for (unsigned long i = 0; i < doc().getSeriesCount(); ++i)
        {
            DICOMSeries& each = *doc().getSeries(i);
            for (int k = 0; k < 20000 && (each.isDecoding() || !AllReady(each)); ++k)
            {
                each.requestFrames(0, each.getFrameCount());
                QApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
            }
            EXPECT_TRUE(AllReady(each));
        }
    }
    void OpenAll() { OpenImages(Images()); }

    // Writes the images, one folder per series, and imports them into the database.
    void ImportAll()
    {
        for (size_t i = 0; i < Images().size(); ++i)
            WriteImage(m_dir, "source/" + Images()[i].series, Images()[i], static_cast<int>(i) + 1);
        HeldNoticeDelays notices;
        m_script.AnswerPanel({m_dir.File("source")});
        ASSERT_TRUE(Perform("onMenuDatabaseImportFolderToDatabase:"));
    }

    void ActivateSeries(const std::string& uid)
    {
        for (unsigned long i = 0; i < doc().getSeriesCount(); ++i)
            if (std::string(static_cast<const char*>(doc().getSeries(i)->getDICOMSeries()->GetSeriesInstanceUID())) ==
                uid)
                m_delegate->activateSeries(doc().getSeries(i));
        ASSERT_EQ(std::string(static_cast<const char*>(series()->GetSeriesInstanceUID())), uid);
    }

    // The picker chooses the node of that AE title and presses OK.
    void ChooseNode(const std::string& aeTitle)
    {
        m_script.AnswerWindow(
            [aeTitle](PlatformWindowController& controller)
            {
                auto& picker = dynamic_cast<NSSelectCStoreSCP&>(controller);
                picker.comboAETitle->setCurrentIndex(picker.comboAETitle->findText(QString::fromStdString(aeTitle)));
                picker.onComboAETitle();
                picker.PressOK();
            });
    }

    // DCMTK's storescp taking every syntax it knows (+xa), the only node, as "ALLSCP".
    std::unique_ptr<nettest::StoreSCP> StartSCPOfEverySyntax()
    {
        fs::create_directories(m_dir.File("scpall"));
        auto all = std::make_unique<nettest::StoreSCP>(LUMORA_TOOL_STORESCP, m_dir.File("scpall"), "ALLSCP",
                                                       std::vector<std::string>{"+xa"});
        EXPECT_TRUE(all->Ready());
        DNL_SetServerList({NetworkNodeList::MakeNode("ALLSCP", "127.0.0.1", all->Port())});
        tab().buttonRefreshAETitles();
        for (int i = 0; i < 3; ++i)
            tab().networkTimer();
        return all;
    }

    // Opens the file, sends its series to ALLSCP through the File menu and answers what the node
    // wrote (storescp's log aside).
    std::vector<std::string> SendToSCPOfEverySyntax(const std::string& path)
    {
        std::shared_ptr<DICOMSeries> opened = m_delegate->openFile(path);
        EXPECT_NE(opened, nullptr) << path;
        if (opened == nullptr)
            return {};
        opened->requestFrames(0, opened->getFrameCount());
        ServeEventsUntil([&] { return !opened->isDecoding(); });
        m_delegate->activateSeries(opened);
        ChooseNode("ALLSCP");
        EXPECT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
        RunJobs();
        std::vector<std::string> received;
        for (const auto& entry : fs::directory_iterator(m_dir.File("scpall")))
            if (entry.path().filename() != "storescp.log")
                received.push_back(entry.path().string());
        return received;
    }

    // The SOP instances of each queued job, in order.
    static std::vector<std::vector<std::string>> QueuedJobs()
    {
        std::vector<MCNetJob> jobs;
        DNL_GetAllNetJobs(jobs);
        std::vector<std::vector<std::string>> out;
        for (const MCNetJob& job : jobs)
        {
            EXPECT_EQ(job.m_nJobType, 2u);
            std::vector<std::string> uids;
            for (const MCNetFile& file : job.m_vFiles)
                uids.push_back(static_cast<const char*>(file.strSOPInstanceUID));
            out.push_back(uids);
        }
        return out;
    }

    // A send's progress window follows its jobs until they end: the jobs it queued are noted
    // the first time that window shows, before it starts them. With nCancelAt, Cancel is
    // pressed with the mouse once the node has answered that many files.
    void FollowSends(std::optional<uint64_t> nCancelAt = std::nullopt)
    {
        m_queued.reset();
        m_bCancelPressed = false;
        CommandProgress::setObserver(
            [this, nCancelAt](NSWaitProgressCancel& progress, uint64_t nDone)
            {
                // A window the observer has not seen yet is a send that has just queued its jobs.
                QPointer<QDialog> window = progress.window();
                if (std::find(m_vSeen.begin(), m_vSeen.end(), window) == m_vSeen.end())
                {
                    m_vSeen.push_back(window);
                    m_queued = QueuedJobs();
                    m_vQueuedJobs.clear();
                    DNL_GetAllNetJobs(m_vQueuedJobs);
                }
                if (nCancelAt && nDone >= *nCancelAt && !m_bCancelPressed)
                {
                    m_bCancelPressed = true;
                    ClickWithMouse(*progress.buttonCancel);
                }
            });
    }
    // The jobs queued when the last send began to follow them (none when it did not).
    std::vector<std::vector<std::string>> Queued()
    {
        std::vector<std::vector<std::string>> queued = m_queued.value_or(std::vector<std::vector<std::string>>{});
        m_queued.reset();
        return queued;
    }

    static int StoresRunning()
    {
        int nMove = 0, nStore = 0, nGet = 0;
        NetRunningJobCounts(nMove, nStore, nGet);
        return nStore;
    }

    // Serves events until every send's progress window has closed and its end is said.
    static void SendsEnd()
    {
        EXPECT_TRUE(ServeEventsUntil([] { return SendsFollowed() == 0; }));
    }

    // The progress windows that show.
    static int ProgressWindows()
    {
        int n = 0;
        for (QWidget* window : QApplication::topLevelWidgets())
            if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
                ++n;
        return n;
    }

    // Runs the network poll until every job has ended (at most 30 s), then lets the sends'
    // progress windows say how they ended.
    void RunJobs()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;)
        {
            tab().networkTimer();
            QApplication::processEvents(QEventLoop::AllEvents, 20);
            std::vector<MCNetJob> waiting;
            DNL_GetAllNetJobs(waiting);
            int nMove = 0, nStore = 0, nGet = 0;
            NetRunningJobCounts(nMove, nStore, nGet);
            if ((waiting.empty() && nStore == 0) || std::chrono::steady_clock::now() > deadline)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        // The poll retires an ended association at the tick after the one that showed it.
        for (int i = 0; i < 2; ++i)
            tab().networkTimer();
        SendsEnd();
    }

    // The jobs run; then the SOP instances storescp wrote, each checked to hold the pixels of
    // its source.
    std::set<std::string> Delivered()
    {
        RunJobs();
        std::set<std::string> uids;
        for (const auto& entry : fs::directory_iterator(m_dir.File("scp")))
        {
            if (entry.path().filename() == "storescp.log")
                continue;
            const std::string received = entry.path().string();
            const std::string dump = DumpText(m_dir, received);
            const std::string sop = ValueOf(dump, "(0008,0018)");
            uids.insert(sop);
            // dcmdump writes the received pixel data out as it stands.
            const std::string pixels = m_dir.File("pixels" + std::to_string(m_nDumps++));
            fs::create_directories(pixels);
            EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+W", pixels, received}, m_dir.File("w.out")), 0);
            std::vector<unsigned char> raw;
            for (const auto& file : fs::directory_iterator(pixels))
                raw = ReadBytes(file.path().string());
            EXPECT_EQ(raw, Pixels(SeedOf(sop))) << sop;
            fs::remove(received);
        }
        return uids;
    }

    static std::set<std::string> Sops(const std::vector<size_t>& indexes)
    {
        std::set<std::string> out;
        for (size_t i : indexes)
            out.insert(Images()[i].sop);
        return out;
    }

    // The C-STORE associations the engine has finished so far.
    static int FinishedStores()
    {
        unsigned long nFinished = 0;
        DNL_GetFinishedServiceDataSize(nFinished);
        int nStores = 0;
        for (unsigned long i = 0; i < nFinished; ++i)
        {
            MCServiceData record;
            if (DNL_GetFinishedServiceData(i, record) &&
                std::string(static_cast<const char*>(record.GetService())).find("C-STORE") == 0)
                ++nStores;
        }
        return nStores;
    }

    std::unique_ptr<nettest::StoreSCP> m_scp;
    unsigned short m_nClosed = 0;
    int m_nDumps = 0;
    std::vector<std::string> m_vSeriesLines;
    std::vector<std::string> m_vFileLines;
    std::optional<std::vector<std::vector<std::string>>> m_queued;
    std::vector<MCNetJob> m_vQueuedJobs;
    bool m_bCancelPressed = false;
    std::vector<QPointer<QDialog>> m_vSeen;
};
} // namespace

TEST_F(NetworkSend, CommandsNeedAnOpenSeries)
{
    // The File menu's submenu holds the six commands.
    QMenu* submenu = MainMenu::SubmenuTitled(m_delegate->mainMenu()->MenuTitled("File"), "Send to DICOM Node");
    ASSERT_NE(submenu, nullptr);
    std::vector<std::string> titles;
    for (QAction* item : submenu->actions())
        if (!item->isSeparator())
            titles.push_back(item->text().toStdString());
    EXPECT_EQ(titles, (std::vector<std::string>{"Active Series", "Active Study", "Active Patient", "All Series",
                                                "Selected Series...", "Folder..."}));
    EXPECT_TRUE(
        m_delegate->validateMenuItem(m_delegate->mainMenu()->ItemWithAction("onMenuFileSendFolderToCStoreSCP:")));
    for (int nTag = 1125; nTag <= 1129; ++nTag)
        EXPECT_FALSE(Enabled(nTag)) << nTag;
    for (const char* action : {"onMenuFileSendTheActiveSeriesToCStoreSCP:", "onMenuFileSendAllSeriesToCStoreSCP:",
                               "onMenuFileSendSelectedSeriesToCStoreSCP:"})
        EXPECT_FALSE(Perform(action)) << action;
    EXPECT_TRUE(QueuedJobs().empty());
    OpenImages({Images()[3]});
    for (int nTag = 1125; nTag <= 1129; ++nTag)
        EXPECT_TRUE(Enabled(nTag)) << nTag;
}

TEST_F(NetworkSend, PickerListsTheCompleteNodesAndEchoesTheChosenOne)
{
    DNL_SetServerList({NetworkNodeList::MakeNode("NOONE", "127.0.0.1", m_nClosed),
                       NetworkNodeList::MakeNode("INCOMPLETE", "127.0.0.1", 0),
                       NetworkNodeList::MakeNode("STORESCP", "127.0.0.1", m_scp->Port())});
    std::vector<std::string> items;
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& picker = dynamic_cast<NSSelectCStoreSCP&>(controller);
            for (int i = 0; i < picker.comboAETitle->count(); ++i)
                items.push_back(picker.comboAETitle->itemText(i).toStdString());
            EXPECT_EQ(picker.textFieldPort->text().toStdString(), std::to_string(m_nClosed));
            picker.comboAETitle->setCurrentIndex(1);
            picker.onComboAETitle();
            EXPECT_EQ(picker.textFieldIPAddress->text(), "127.0.0.1");
            m_script.AnswerAlert(PlatformAlert::FirstButton);
            picker.buttonEcho->click();
            EXPECT_EQ(picker.getSelectedSCP(), 2);
            picker.PressOK();
        });
    NSSelectCStoreSCP picker;
    EXPECT_EQ(picker.runModal(), 1);
    EXPECT_EQ(items, (std::vector<std::string>{"NOONE", "STORESCP"}));
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message, "Successful operation");
    EXPECT_EQ(m_script.Alerts()[0].informative,
              "C-ECHO AE:STORESCP IP:127.0.0.1 Port:" + std::to_string(m_scp->Port()));
    EXPECT_FALSE(picker.isWorking);

    // Without a complete node nothing can be chosen.
    DNL_SetServerList({NetworkNodeList::MakeNode("INCOMPLETE", "127.0.0.1", 0)});
    m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressOK(); });
    NSSelectCStoreSCP empty;
    EXPECT_EQ(empty.runModal(), 1);
    EXPECT_EQ(empty.getSelectedSCP(), -1);
}

TEST_F(NetworkSend, ActiveSeriesArrivesWhole)
{
    OpenAll();
    ActivateSeries(Images()[0].series);
    ChooseNode("STORESCP");
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    EXPECT_EQ(Queued(), (std::vector<std::vector<std::string>>{{Images()[0].sop, Images()[1].sop}}));
    EXPECT_EQ(m_vSeriesLines, std::vector<std::string>{"Sending series 1 from 1..."});
    EXPECT_EQ(m_vFileLines,
              (std::vector<std::string>{"Writing temporary file 1 from 2...", "Writing temporary file 2 from 2..."}));
    EXPECT_EQ(Delivered(), Sops({0, 1}));
}

TEST_F(NetworkSend, FilesWithoutTheirInstanceUIDAreLeftOut)
{
    std::vector<ImageIds> images;
    for (const char* sop :
         {"1.2.826.0.1.3680043.9999.65.1.1", "1.2.826.0.1.3680043.9999.65.1.2", "1.2.826.0.1.3680043.9999.65.1.3"})
        images.push_back({"PATD", "1.2.826.0.1.3680043.9999.65", "1.2.826.0.1.3680043.9999.65.1", sop});
    images[1].bWithSOPInstance = false;
    OpenImages(images);
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    ASSERT_EQ(series()->GetDicomFileCount(), 3u);
    ChooseNode("STORESCP");
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    // The file line counts every file, the job holds the two that can be sent.
    EXPECT_EQ(m_vFileLines,
              (std::vector<std::string>{"Writing temporary file 1 from 3...", "Writing temporary file 2 from 3...",
                                        "Writing temporary file 3 from 3..."}));
    const std::vector<std::vector<std::string>> jobs = Queued();
    ASSERT_EQ(jobs.size(), 1u);
    EXPECT_EQ(jobs[0].size(), 2u);
    EXPECT_EQ(Delivered().size(), 2u);
}

TEST_F(NetworkSend, StudyPatientAndAllSendOneJobOfTheirSeries)
{
    OpenAll();
    ASSERT_EQ(doc().getSeriesCount(), 3u);
    // The series line numbers each series by its place among the open series.
    struct Case
    {
        const char* action;
        std::vector<size_t> images;
        std::vector<std::string> seriesLines;
    };
    const std::vector<Case> cases = {
        {"onMenuFileSendTheActiveStudyToCStoreSCP:", {0, 1}, {"Sending series1 from 3..."}},
        {"onMenuFileSendTheActivePatientToCStoreSCP:",
         {0, 1, 2},
         {"Sending series1 from 3...", "Sending series2 from 3..."}},
        {"onMenuFileSendAllSeriesToCStoreSCP:",
         {0, 1, 2, 3},
         {"Sending series1 from 3...", "Sending series2 from 3...", "Sending series3 from 3..."}},
    };
    for (const Case& c : cases)
    {
        m_vSeriesLines.clear();
        ActivateSeries(Images()[0].series);
        ChooseNode("STORESCP");
        ASSERT_TRUE(Perform(c.action)) << c.action;
        const std::vector<std::vector<std::string>> jobs = Queued();
        ASSERT_EQ(jobs.size(), 1u) << c.action;
        EXPECT_EQ(std::set<std::string>(jobs[0].begin(), jobs[0].end()), Sops(c.images)) << c.action;
        EXPECT_EQ(jobs[0].size(), c.images.size()) << c.action;
        EXPECT_EQ(m_vSeriesLines, c.seriesLines) << c.action;
        EXPECT_EQ(Delivered(), Sops(c.images)) << c.action;
    }
}

TEST_F(NetworkSend, SelectedSeriesGoInDocumentOrder)
{
    OpenAll();
    ASSERT_EQ(doc().getSeriesCount(), 3u);
    std::vector<std::string> order;
    for (unsigned long i = 0; i < doc().getSeriesCount(); ++i)
        order.push_back(
            static_cast<const char*>(doc().getSeries(i)->getDICOMSeries()->GetDicomFile(0)->GetSOPInstanceUID()));
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            auto& chooser = dynamic_cast<NSSelectSeries&>(controller);
            chooser.selectRows({2, 0});
            chooser.PressOK();
        });
    ChooseNode("STORESCP");
    ASSERT_TRUE(Perform("onMenuFileSendSelectedSeriesToCStoreSCP:"));
    const std::vector<std::vector<std::string>> jobs = Queued();
    ASSERT_EQ(jobs.size(), 1u);
    // The first image of the first and third open series, in that order.
    ASSERT_GE(jobs[0].size(), 2u);
    EXPECT_EQ(jobs[0].front(), order[0]);
    EXPECT_EQ(jobs[0].back(), order[2]);
    EXPECT_EQ(m_vSeriesLines, (std::vector<std::string>{"Sending series1 from 3...", "Sending series2 from 3..."}));
    const std::set<std::string> delivered = Delivered();
    EXPECT_EQ(delivered.size(), jobs[0].size());
    EXPECT_TRUE(delivered.count(order[0]) && delivered.count(order[2]));
}

TEST_F(NetworkSend, NothingIsQueuedWhenTheSendStops)
{
    // A series whose file names no SOP class, after one that was prepared already: the
    // copies made so far are freed (the leak checker sees any that is not).
    ImageIds unnamed = {"PATC", "1.2.826.0.1.3680043.9999.64", "1.2.826.0.1.3680043.9999.64.1",
                        "1.2.826.0.1.3680043.9999.64.1.1", false};
    OpenImages({Images()[3], unnamed});
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    ActivateSeries(Images()[3].series);
    ChooseNode("STORESCP");
    ASSERT_TRUE(Perform("onMenuFileSendAllSeriesToCStoreSCP:"));
    EXPECT_TRUE(Queued().empty());
    EXPECT_TRUE(QueuedJobs().empty());

    // Cancel in the picker, or in the series chooser, sends nothing.
    m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressCancel(); });
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressCancel(); });
    ASSERT_TRUE(Perform("onMenuFileSendSelectedSeriesToCStoreSCP:"));
    EXPECT_TRUE(QueuedJobs().empty());
    EXPECT_EQ(m_script.Remaining(), 0u);

    // The active series itself without a SOP class: the picker is not even shown.
    ActivateSeries(unnamed.series);
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    EXPECT_TRUE(QueuedJobs().empty());
    EXPECT_TRUE(Delivered().empty());
}

TEST_F(NetworkSend, FolderSendQueuesOneJobPerSeriesOfTheTree)
{
    WriteImage(m_dir, "tree", Images()[0], 1);
    WriteImage(m_dir, "tree", Images()[1], 2);
    WriteImage(m_dir, "tree/sub", Images()[3], 4);
    std::ofstream(m_dir.File("tree/sub/notes.txt")) << "not a DICOM file";
    const int nStoresBefore = FinishedStores();
    ChooseNode("STORESCP");
    m_script.AnswerPanel({m_dir.File("tree")});
    ASSERT_TRUE(Perform("onMenuFileSendFolderToCStoreSCP:"));
    ASSERT_EQ(m_script.Panels().size(), 1u);
    EXPECT_EQ(m_script.Panels()[0].title, "Select Folder");
    EXPECT_FALSE(m_script.Panels()[0].canChooseFiles);
    EXPECT_EQ(m_delegate->getPathURL(), m_dir.File("tree"));
    EXPECT_EQ(Delivered(), Sops({0, 1, 3}));
    // Two series, two associations.
    EXPECT_EQ(FinishedStores() - nStoresBefore, 2);
}

// The Network menu's folder send asks for the node and the folder as the File menu's does; with
// no node set up, both menus and the tab's button say why nothing is sent.
TEST_F(NetworkSend, NetworkMenuFolderSendAsksForNodeAndFolderAndSaysWhenThereIsNoNode)
{
    WriteImage(m_dir, "netfolder", Images()[2], 3);
    ChooseNode("STORESCP");
    m_script.AnswerPanel({m_dir.File("netfolder")});
    ASSERT_TRUE(Perform("onMenuSendFolderToCStoreSCP:"));
    ASSERT_EQ(m_script.Panels().size(), 1u);
    EXPECT_EQ(m_script.Panels()[0].title, "Select Folder");
    EXPECT_EQ(m_delegate->getPathURL(), m_dir.File("netfolder"));
    EXPECT_EQ(Delivered(), Sops({2}));

    DNL_SetServerList({});
    const std::function<void()> gestures[] = {[&] { ASSERT_TRUE(Perform("onMenuSendFolderToCStoreSCP:")); },
                                              [&] { ASSERT_TRUE(Perform("onMenuFileSendFolderToCStoreSCP:")); },
                                              [&] { tab().buttonSendFolder->click(); }};
    for (const auto& gesture : gestures)
    {
        const size_t nAlerts = m_script.Alerts().size();
        m_script.AnswerAlert(PlatformAlert::FirstButton);
        gesture();
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        EXPECT_EQ(m_script.Alerts().back().message, "There is no DICOM nodes");
        EXPECT_EQ(m_script.Alerts().back().informative, "Please configure the network clients/servers");
    }
    EXPECT_EQ(m_script.Panels().size(), 1u);
    EXPECT_EQ(m_script.Remaining(), 0u);
}

TEST_F(NetworkSend, FolderScanCountsItsLevelsAndStopsWhenCancelled)
{
    WriteImage(m_dir, "top/sub", Images()[3], 4);
    struct Case
    {
        const char* what;
        const char* aeTitle;
        unsigned int port;
        bool cancelledBefore;
        unsigned int folders;
        bool cancelledAfter;
        std::set<std::string> delivered;
    };
    const std::vector<Case> cases = {
        {"a node that answers", "STORESCP", m_scp->Port(), false, 2, false, Sops({3})},
        {"a node that does not answer", "NOONE", m_nClosed, false, 0, true, {}},
        {"a cancelled wait window", "STORESCP", m_scp->Port(), true, 0, true, {}},
    };
    for (const Case& c : cases)
    {
        NSWaitCancel wait;
        if (c.cancelledBefore)
            wait.setCancel();
        unsigned int nFolders = 0;
        sendFolderToCStore(c.aeTitle, "127.0.0.1", c.port, m_dir.File("top") + "/", wait, nFolders);
        EXPECT_EQ(nFolders, c.folders) << c.what;
        EXPECT_EQ(wait.isCanceled(), c.cancelledAfter) << c.what;
        EXPECT_EQ(Delivered(), c.delivered) << c.what;
    }
}

TEST_F(NetworkSend, FolderSendToANodeThatDoesNotAnswerAsksForNoFolder)
{
    // From the File menu through the picker, and from the network tab's button.
    ChooseNode("NOONE");
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    ASSERT_TRUE(Perform("onMenuFileSendFolderToCStoreSCP:"));
    tab().comboAETitle->setCurrentIndex(1);
    tab().comboAETitleChosen();
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    tab().buttonSendFolder->click();
    ASSERT_EQ(m_script.Alerts().size(), 2u);
    for (const AlertRequest& alert : m_script.Alerts())
    {
        EXPECT_EQ(alert.message, "Failed C-ECHO request");
        EXPECT_EQ(alert.informative,
                  "The server NOONE is not accessible: Connection refused (nothing listens on that port)");
    }
    EXPECT_TRUE(m_script.Panels().empty());
    EXPECT_TRUE(QueuedJobs().empty());

    // The tab's button with a node that answers sends the folder it is given.
    WriteImage(m_dir, "tabfolder", Images()[2], 3);
    tab().comboAETitle->setCurrentIndex(0);
    tab().comboAETitleChosen();
    m_script.AnswerPanel({m_dir.File("tabfolder")});
    tab().buttonSendFolder->click();
    EXPECT_EQ(tab().pathURL, m_dir.File("tabfolder"));
    EXPECT_EQ(Delivered(), Sops({2}));
}

TEST_F(NetworkSend, DatabaseWindowsSendTheStoredSeries)
{
    ImportAll();
    NSViewDatabase& database = *m_delegate->getDatabaseView();
    database.onButtonSearchAll();
    ASSERT_EQ(database.tableDBStudy->numberOfRowsInTableView(), 3);
    int nRowB = -1;
    for (int row = 0; row < 3; ++row)
        if (database.tableDBStudy->objectValue("Patient Name", row).toStdString() == "PATB")
            nRowB = row;
    ASSERT_GE(nRowB, 0);
    database.tableStudy->selectionModel()->select(database.tableDBStudy->index(nRowB, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    EXPECT_TRUE(database.buttonSendToCSTORE->isEnabled());
    ChooseNode("STORESCP");
    FollowSends();
    database.buttonSendToCSTORE->click();
    EXPECT_EQ(Queued(), (std::vector<std::vector<std::string>>{{Images()[3].sop}}));
    const std::vector<MCNetJob> jobs = m_vQueuedJobs;
    ASSERT_EQ(jobs.size(), 1u);
    ASSERT_EQ(jobs[0].m_vPresentationContexts.size(), 1u);
    const MCPresentationContext& context = jobs[0].m_vPresentationContexts[0];
    EXPECT_EQ(context.nID, 1);
    EXPECT_EQ(std::string(static_cast<const char*>(context.strAbstractSyntax)), "1.2.840.10008.5.1.4.1.1.7");
    std::vector<std::string> syntaxes;
    for (const CStringA& syntax : context.vTransferSyntaxes)
        syntaxes.push_back(static_cast<const char*>(syntax));
    EXPECT_EQ(syntaxes, (std::vector<std::string>{"1.2.840.10008.1.2.1", "1.2.840.10008.1.2"}));
    EXPECT_EQ(m_vSeriesLines, std::vector<std::string>{"Sending series 1 from 1..."});
    EXPECT_EQ(Delivered(), Sops({3}));

    // The series window sends its selected series, one job each, and stops at a series none
    // of whose files can be read: of three, only the first is sent.
    QItemSelectionModel* selection = database.tableStudy->selectionModel();
    for (int row = 0; row < 3; ++row)
        selection->select(database.tableDBStudy->index(row, 0),
                          QItemSelectionModel::Select | QItemSelectionModel::Rows);
    std::string strSentSeries;
    std::vector<std::vector<std::string>> queued;
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& window = dynamic_cast<NSViewDBSeries&>(controller);
            ASSERT_EQ(window.tableDBSeries->vcResultsSeries.size(), 3u);
            strSentSeries = window.tableDBSeries->vcResultsSeries[0].SERIES_INSTANCE_UID;
            std::vector<CStringA> paths;
            ASSERT_TRUE(DatabaseActions::SeriesFileNames(paths, window.tableDBSeries->vcResultsSeries[1].SERIES_PRKEY));
            for (const CStringA& path : paths)
                fs::remove(static_cast<const char*>(path));
            window.tableView->selectAll();
            EXPECT_TRUE(window.buttonSendToCSTORE->isEnabled());
            ChooseNode("STORESCP");
            // The send stops at the unreadable series, sends the one before and says so.
            m_script.AnswerAlert(PlatformAlert::FirstButton);
            window.buttonSendToCSTORE->click();
            queued = Queued();
            // The send's own timer starts its jobs while the series window is up.
            SendsEnd();
            window.PressOK();
        });
    ASSERT_TRUE(Perform("onMenuDatabaseResultsSelecteStudySeries:"));
    std::vector<size_t> sent;
    for (size_t i = 0; i < Images().size(); ++i)
        if (Images()[i].series == strSentSeries)
            sent.push_back(i);
    ASSERT_FALSE(sent.empty());
    ASSERT_EQ(queued.size(), 1u);
    EXPECT_EQ(std::set<std::string>(queued[0].begin(), queued[0].end()), Sops(sent));
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    EXPECT_EQ(m_script.Alerts()[0].message,
              std::to_string(sent.size()) + (sent.size() == 1 ? " file was" : " files were") +
                  " sent to STORESCP. No file of series 2 of 3 could be read: the send stopped there.");
    EXPECT_EQ(Delivered(), Sops(sent));

    // Without a configured node the menu command says so and sends nothing.
    DNL_SetServerList({});
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    ASSERT_TRUE(Perform("onMenuDatabaseResultsSendToCSTORE:"));
    ASSERT_EQ(m_script.Alerts().size(), 2u);
    EXPECT_EQ(m_script.Alerts()[1].message, "There is no DICOM nodes");
    EXPECT_EQ(m_script.Alerts()[1].informative, "Please configure the network clients/servers");
    EXPECT_TRUE(QueuedJobs().empty());
}

// A JPEG baseline file made by DCMTK reaches a node that takes JPEG baseline with the encoded
// bytes it had: the same fragments and the same lossy marks, no second lossy pass.
TEST_F(NetworkSend, LossyFramesTravelAsTheyWereEncoded)
{
    std::vector<unsigned char> bytes;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 32; ++x)
            bytes.push_back(static_cast<unsigned char>((x * 7 + y * 13 + (x * y) % 17) % 256));
    const std::string native = MakeDicom(m_dir, "native", GreyLines(32, 32, 8, 8, 0), bytes, "OB");
    fs::create_directories(m_dir.File("lossy"));
    const std::string lossy = m_dir.File("lossy/source.dcm");
    ASSERT_EQ(RunTool({LUMORA_TOOL_DCMCJPEG, "+eb", native, lossy}), 0);
    const std::unique_ptr<nettest::StoreSCP> all = StartSCPOfEverySyntax();
    const std::vector<std::string> arrived = SendToSCPOfEverySyntax(lossy);
    ASSERT_EQ(arrived.size(), 1u);
    const std::string received = arrived[0];
    const auto items = [&](const std::string& path, const std::string& name)
    {
        const std::string folder = m_dir.File(name);
        fs::create_directories(folder);
        EXPECT_EQ(RunTool({LUMORA_TOOL_DCMDUMP, "-q", "+W", folder, path}, m_dir.File("w.out")), 0);
        std::vector<std::vector<unsigned char>> out;
        const std::string base = fs::path(path).filename().string();
        for (int i = 0; fs::exists(folder + "/" + base + "." + std::to_string(i) + ".raw"); ++i)
            out.push_back(ReadBytes(folder + "/" + base + "." + std::to_string(i) + ".raw"));
        return out;
    };
    const auto sent = items(lossy, "itemsSource"), got = items(received, "itemsReceived");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_TRUE(got == sent);
    const std::string sourceDump = DumpText(m_dir, lossy), dump = DumpText(m_dir, received);
    EXPECT_NE(dump.find("(0002,0010) UI =JPEGBaseline"), std::string::npos) << dump;
    for (const char* tag : {"(0028,2110)", "(0028,2112)", "(0028,2114)"})
        EXPECT_EQ(ValueOf(dump, tag), ValueOf(sourceDump, tag)) << tag;
}

// Every input kind sent to a node that takes every syntax (storescp +xa): dcmdump reads what
// the node received without an error or warning line, dciodvfy finds no error the source lacks,
// GDCM decodes it to the source's pixels and stored annotations arrive with it.
TEST_F(NetworkSend, EveryInputKindArrivesCleanWithItsPixels)
{
    const std::unique_ptr<nettest::StoreSCP> all = StartSCPOfEverySyntax();
    int n = 0;
    for (const roadinputs::Input& input : roadinputs::Inputs())
    {
        SCOPED_TRACE(input.name);
        const roadinputs::Reference source =
            roadinputs::ReadReference(m_dir, input.make(m_dir), "gdcm-source-" + std::to_string(n));
        ASSERT_FALSE(source.pixels.empty());
        const std::vector<std::string> received = SendToSCPOfEverySyntax(source.path);
        ASSERT_EQ(received.size(), 1u) << testsupport::ReadText(m_dir.File("scpall/storescp.log"));
        const std::string arrived = m_dir.File("arrived" + std::to_string(n) + ".dcm");
        fs::rename(received[0], arrived);
        roadinputs::ExpectFaithful(roadinputs::Judge(m_dir, source, arrived, "gdcm-" + std::to_string(n)), source);
        m_delegate->closeSeries(doc().getSeries());
        ++n;
    }
}

namespace
{
// A series of n images of one patient and study, each its own SOP instance.
std::vector<ImageIds> LongSeries(const std::string& tag, int n)
{
    std::vector<ImageIds> images;
    const std::string study = "1.2.826.0.1.3680043.9999.7" + tag;
    for (int i = 1; i <= n; ++i)
        images.push_back({"PATL" + tag, study, study + ".1", study + ".1." + std::to_string(i)});
    return images;
}

// What storescp wrote to its folder, its log aside.
std::vector<std::string> Received(const std::string& folder)
{
    std::vector<std::string> files;
    for (const auto& entry : fs::directory_iterator(folder))
        if (entry.path().filename() != "storescp.log")
            files.push_back(entry.path().string());
    return files;
}

size_t Occurrences(const std::string& text, const std::string& what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + what.size()))
        ++n;
    return n;
}
} // namespace

// Thirty files sent to a storescp that takes a tenth of a second over each, by the database tab,
// the File menu and a folder: each command returns once its jobs are queued, and the send's
// progress window shows beside the viewer while the node still receives the files; Cancel
// pressed once three files have their answer stops the send before its next file. The
// node holds exactly the files the message says were sent, each read by dcmdump without a
// complaint, and storescp saw the association released, with no error.
TEST_F(NetworkSend, CancelStopsTheSendBeforeItsNextFileReleasesTheAssociationAndSaysHowManyWereSent)
{
    constexpr int kFiles = 30;
    const std::vector<ImageIds> images = LongSeries("1", kFiles);
    OpenImages(images);
    const std::string source = m_dir.File("open/" + images[0].series);
    {
        HeldNoticeDelays notices;
        m_script.AnswerPanel({source});
        ASSERT_TRUE(Perform("onMenuDatabaseImportFolderToDatabase:"));
    }
    ASSERT_EQ(doc().getSeriesCount(), 1u);
    ASSERT_EQ(series()->GetDicomFileCount(), unsigned(kFiles));
    std::set<std::string> ours;
    for (const ImageIds& ids : images)
        ours.insert(ids.sop);

    NSViewDatabase& database = *m_delegate->getDatabaseView();
    database.onButtonSearchAll();
    ASSERT_EQ(database.tableDBStudy->numberOfRowsInTableView(), 1);
    database.tableStudy->selectionModel()->select(database.tableDBStudy->index(0, 0),
                                                  QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    struct Case
    {
        const char* what;
        bool bFolder; // the folder panel is answered after the picker
        std::function<void()> send;
    };
    const std::vector<Case> cases = {
        {"the database tab", false, [&] { database.buttonSendToCSTORE->click(); }},
        {"the File menu's active series", false,
         [&] { ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:")); }},
        {"the File menu's folder", true, [&] { ASSERT_TRUE(Perform("onMenuFileSendFolderToCStoreSCP:")); }},
    };
    int n = 0;
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        const std::string folder = m_dir.File("slow" + std::to_string(n++));
        fs::create_directories(folder);
        nettest::StoreSCP slow(LUMORA_TOOL_STORESCP, folder, "SLOWSCP", {"-v", "-xcr", "sleep 0.1", "-xs"});
        ASSERT_TRUE(slow.Ready());
        DNL_SetServerList({NetworkNodeList::MakeNode("SLOWSCP", "127.0.0.1", slow.Port())});
        tab().buttonRefreshAETitles();
        for (int i = 0; i < 3; ++i)
            tab().networkTimer();

        FollowSends(3);
        ChooseNode("SLOWSCP");
        if (c.bFolder)
            m_script.AnswerPanel({source});
        m_script.AnswerAlert(PlatformAlert::FirstButton);
        const size_t nAlerts = m_script.Alerts().size();
        // The command returns once its jobs are queued: the send's progress window shows beside
        // the viewer, which takes input, while the node still receives the files.
        c.send();
        EXPECT_EQ(SendsFollowed(), 1u);
        EXPECT_EQ(ProgressWindows(), 1);
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
        EXPECT_LT(Received(folder).size(), size_t(kFiles));
        EXPECT_GT(TicksUnderProgress([&] { SendsEnd(); }), 0);
        EXPECT_TRUE(m_bCancelPressed);
        EXPECT_EQ(ProgressWindows(), 0);
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        const std::string message = m_script.Alerts().back().message;
        std::smatch said;
        ASSERT_TRUE(
            std::regex_match(message, said, std::regex("The send was cancelled: ([0-9]+) of 30 files were sent\\.")))
            << message;
        const size_t nSent = std::stoul(said[1]);
        EXPECT_GE(nSent, 3u);
        EXPECT_LT(nSent, size_t(kFiles));

        // storescp writes its last lines as the release ends; they come before it is judged.
        ServeEventsUntil(
            [&]
            {
                const std::string log = testsupport::ReadText(folder + "/storescp.log");
                return Occurrences(log, "I: Association Release") + Occurrences(log, "I: Association Aborted") >=
                       Occurrences(log, "I: Association Acknowledged");
            },
            10000);
        const std::vector<std::string> received = Received(folder);
        EXPECT_EQ(received.size(), nSent);
        std::set<std::string> uids;
        for (const std::string& file : received)
        {
            const testsupport::ToolResult dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", file});
            EXPECT_EQ(dump.exitCode, 0) << file << dump.errors;
            EXPECT_EQ(dump.errors, "") << file;
            uids.insert(ValueOf(dump.output, "(0008,0018)"));
        }
        EXPECT_EQ(uids.size(), nSent);
        for (const std::string& uid : uids)
            EXPECT_TRUE(ours.count(uid)) << uid;
        const std::string log = testsupport::ReadText(folder + "/storescp.log");
        // Every association (the echoes of a folder send among them) ended with a release; the
        // readiness probe's bare connection is received but never acknowledged.
        EXPECT_EQ(Occurrences(log, "I: Received Store Request"), nSent) << log;
        EXPECT_GE(Occurrences(log, "I: Association Acknowledged"), 1u) << log;
        EXPECT_EQ(Occurrences(log, "I: Association Release"), Occurrences(log, "I: Association Acknowledged")) << log;
        EXPECT_EQ(log.find("E: "), std::string::npos) << log;
        RunJobs();
    }
}

// A send that cannot reach every file's end names why in its message, with how many of the files
// the node stored: a port where nothing listens, and a storescp that aborts the association
// when the first request has come.
TEST_F(NetworkSend, AFailedSendNamesTheReasonAndHowManyFilesWereSent)
{
    const std::vector<ImageIds> images = LongSeries("2", 3);
    OpenImages(images);
    ASSERT_EQ(series()->GetDicomFileCount(), 3u);
    fs::create_directories(m_dir.File("aborting"));
    nettest::StoreSCP aborting(LUMORA_TOOL_STORESCP, m_dir.File("aborting"), "ABORTSCP", {"--abort-after"});
    ASSERT_TRUE(aborting.Ready());
    DNL_SetServerList({NetworkNodeList::MakeNode("NOONE", "127.0.0.1", m_nClosed),
                       NetworkNodeList::MakeNode("ABORTSCP", "127.0.0.1", aborting.Port())});
    tab().buttonRefreshAETitles();
    for (int i = 0; i < 3; ++i)
        tab().networkTimer();
    struct Case
    {
        const char* node;
        std::string message;
    };
    const std::vector<Case> cases = {
        {"NOONE",
         "The send to NOONE failed: 0 of 3 files were sent. Connection refused (nothing listens on that port)."},
        {"ABORTSCP",
         "The send to ABORTSCP failed: 0 of 3 files were sent. Association aborted by the peer (Service User)."},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.node);
        FollowSends();
        ChooseNode(c.node);
        m_script.AnswerAlert(PlatformAlert::FirstButton);
        const size_t nAlerts = m_script.Alerts().size();
        ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
        EXPECT_EQ(Queued().size(), 1u);
        SendsEnd();
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        EXPECT_EQ(m_script.Alerts().back().message, c.message);
        EXPECT_EQ(m_script.Alerts().back().style, AlertStyle::Warning);
    }
    EXPECT_TRUE(Received(m_dir.File("aborting")).empty());
}

namespace
{
// A storescp that takes a second over each file, the only node, as "SLOWSCP".
std::unique_ptr<nettest::StoreSCP> SlowSCP(const std::string& folder)
{
    fs::create_directories(folder);
    auto slow = std::make_unique<nettest::StoreSCP>(LUMORA_TOOL_STORESCP, folder, "SLOWSCP",
                                                    std::vector<std::string>{"-v", "-xcr", "sleep 1", "-xs"});
    EXPECT_TRUE(slow->Ready());
    return slow;
}

// Every association in storescp's log has ended.
bool AllReleased(const std::string& folder)
{
    const std::string log = testsupport::ReadText(folder + "/storescp.log");
    return Occurrences(log, "I: Association Release") + Occurrences(log, "I: Association Aborted") >=
           Occurrences(log, "I: Association Acknowledged");
}
} // namespace

// A send to a slow node and, while it goes, one to a quick node: each has its own progress
// window; the quick one ends with its notice and its window closes while the slow one goes on,
// and the slow one's Cancel ends only that send.
TEST_F(NetworkSend, TwoSendsAtOnceEachHaveTheirOwnProgressWindow)
{
    constexpr int kFiles = 10;
    OpenImages(LongSeries("3", kFiles));
    ASSERT_EQ(series()->GetDicomFileCount(), unsigned(kFiles));
    const std::string folder = m_dir.File("slowtwo");
    const std::unique_ptr<nettest::StoreSCP> slow = SlowSCP(folder);
    DNL_SetServerList({NetworkNodeList::MakeNode("SLOWSCP", "127.0.0.1", slow->Port()),
                       NetworkNodeList::MakeNode("STORESCP", "127.0.0.1", m_scp->Port())});
    tab().buttonRefreshAETitles();
    for (int i = 0; i < 3; ++i)
        tab().networkTimer();

    ChooseNode("SLOWSCP");
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    ASSERT_EQ(ProgressWindows(), 1);
    ChooseNode("STORESCP");
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    EXPECT_EQ(SendsFollowed(), 2u);
    EXPECT_EQ(ProgressWindows(), 2);

    // The quick send ends (storescp wrote all its files) while the slow one goes on.
    EXPECT_TRUE(ServeEventsUntil([] { return SendsFollowed() == 1; }));
    EXPECT_EQ(Received(m_dir.File("scp")).size(), size_t(kFiles));
    EXPECT_EQ(ProgressWindows(), 1);
    EXPECT_LT(Received(folder).size(), size_t(kFiles));
    EXPECT_TRUE(m_script.Alerts().empty());

    QWidget* remaining = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
            remaining = window;
    ASSERT_NE(remaining, nullptr);
    QPushButton* cancel = remaining->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    ClickWithMouse(*cancel);
    SendsEnd();
    EXPECT_EQ(ProgressWindows(), 0);
    ASSERT_EQ(m_script.Alerts().size(), 1u);
    std::smatch said;
    const std::string message = m_script.Alerts()[0].message;
    ASSERT_TRUE(
        std::regex_match(message, said, std::regex("The send was cancelled: ([0-9]+) of 10 files were sent\\.")))
        << message;
    ServeEventsUntil([&] { return AllReleased(folder); }, 10000);
    EXPECT_EQ(Received(folder).size(), std::stoul(said[1]));
}

// The program ends while a send goes: the send's window goes with it, no message is left to say,
// its jobs end and every file the node holds reads whole.
TEST_F(NetworkSend, TheProgramEndingDuringASendClosesItsWindowAndSaysNothing)
{
    constexpr int kFiles = 10;
    OpenImages(LongSeries("4", kFiles));
    const std::string folder = m_dir.File("slowquit");
    const std::unique_ptr<nettest::StoreSCP> slow = SlowSCP(folder);
    DNL_SetServerList({NetworkNodeList::MakeNode("SLOWSCP", "127.0.0.1", slow->Port())});
    tab().buttonRefreshAETitles();
    for (int i = 0; i < 3; ++i)
        tab().networkTimer();
    ChooseNode("SLOWSCP");
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    ASSERT_TRUE(ServeEventsUntil([&] { return !Received(folder).empty(); }));
    ASSERT_EQ(SendsFollowed(), 1u);

    ShutDown();
    EXPECT_EQ(SendsFollowed(), 0u);
    EXPECT_EQ(ProgressWindows(), 0);
    EXPECT_TRUE(ServeEventsUntil([] { return StoresRunning() == 0; }));
    EXPECT_TRUE(m_script.Alerts().empty());
    // The node saw the association released after the file in flight, not cut.
    ASSERT_TRUE(ServeEventsUntil([&] { return AllReleased(folder); }, 10000));
    const std::string log = testsupport::ReadText(folder + "/storescp.log");
    EXPECT_EQ(Occurrences(log, "I: Association Release"), Occurrences(log, "I: Association Acknowledged")) << log;
    EXPECT_EQ(log.find("E: "), std::string::npos) << log;
    const std::vector<std::string> received = Received(folder);
    EXPECT_LT(received.size(), size_t(kFiles));
    for (const std::string& file : received)
    {
        const testsupport::ToolResult dump = testsupport::RunTool({LUMORA_TOOL_DCMDUMP, "-q", file});
        EXPECT_EQ(dump.exitCode, 0) << file << dump.errors;
        EXPECT_EQ(dump.errors, "") << file;
    }
    // The fixture ends a session of its own.
    Launch();
}

// Cancel pressed in the panel while a send reads its files (the open series' copies, the stored
// files of the database tab) stops the reading before the next file: nothing is queued, the
// node receives nothing, and the person is told that nothing was sent.
TEST_F(NetworkSend, CancelWhileTheFilesAreReadSendsNothingAndSaysSo)
{
    OpenAll();
    ASSERT_EQ(doc().getSeriesCount(), 3u);
    ImportAll();
    NSViewDatabase& database = *m_delegate->getDatabaseView();
    struct Case
    {
        const char* what;
        std::function<void()> send;
    };
    const std::vector<Case> cases = {
        {"active series", [&] { ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:")); }},
        {"all series", [&] { ASSERT_TRUE(Perform("onMenuFileSendAllSeriesToCStoreSCP:")); }},
        {"database tab",
         [&]
         {
             database.onButtonSearchAll();
             ASSERT_EQ(database.tableDBStudy->numberOfRowsInTableView(), 3);
             database.tableStudy->selectAll();
             database.buttonSendToCSTORE->click();
         }},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.what);
        ActivateSeries(Images()[0].series);
        // The second file's line is the moment to press Cancel; any file line after it is a
        // file read after the Cancel.
        int nFileLines = 0;
        int nAfter = 0;
        bool bPressed = false;
        std::string lastFile;
        NSTransferSeries::SetTextObserver(
            [&](const std::string&, const std::string& file)
            {
                // Each change of either line tells both: a file line counts when it changes.
                const bool bChanged = file != lastFile;
                lastFile = file;
                if (!bChanged || file.rfind("Writing temporary file", 0) != 0)
                    return;
                if (bPressed)
                {
                    ++nAfter;
                    return;
                }
                if (++nFileLines < 2)
                    return;
                for (QWidget* window : QApplication::topLevelWidgets())
                    if (window->objectName() == "NSTransferSeries" && window->isVisible())
                        if (auto* cancel = window->findChild<QPushButton*>())
                        {
                            EXPECT_EQ(cancel->text(), "Cancel");
                            bPressed = true;
                            ClickWithMouse(*cancel);
                        }
            });
        ChooseNode("STORESCP");
        m_script.AnswerAlert(PlatformAlert::FirstButton);
        const size_t nAlerts = m_script.Alerts().size();
        c.send();
        NSTransferSeries::SetTextObserver({});
        EXPECT_TRUE(bPressed);
        EXPECT_EQ(nAfter, 0);
        ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
        EXPECT_EQ(m_script.Alerts().back().message,
                  "The send was cancelled while its files were read: nothing was sent.");
        EXPECT_TRUE(QueuedJobs().empty());
        EXPECT_EQ(SendsFollowed(), 0u);
        EXPECT_EQ(ProgressWindows(), 0);
        for (QWidget* window : QApplication::topLevelWidgets())
            EXPECT_FALSE(window->objectName() == "NSTransferSeries" && window->isVisible());
        EXPECT_TRUE(Delivered().empty());
    }
}

// A node that takes the connection and never accepts the association holds a send only until
// Cancel: once the node has the association request, Cancel in the send's progress window cuts
// the wait, and the send says that none of its files was sent.
TEST_F(NetworkSend, CancelCutsTheWaitOfANodeThatNeverAcceptsTheAssociation)
{
    nettest::Listener silent; // accepts connections in the kernel and never says a word
    DNL_SetServerList({NetworkNodeList::MakeNode("SILENT", "127.0.0.1", silent.Port())});
    tab().buttonRefreshAETitles();
    OpenAll();
    ActivateSeries(Images()[0].series);
    ChooseNode("SILENT");
    ASSERT_TRUE(Perform("onMenuFileSendTheActiveSeriesToCStoreSCP:"));
    // The send's own timer starts its job; the node keeps the association request unanswered.
    int nConnection = -1;
    const bool bAsked = ServeEventsUntil(
        [&]
        {
            if (nConnection < 0)
                nConnection = silent.Accept(0);
            pollfd request = {nConnection, POLLIN, 0};
            return nConnection >= 0 && poll(&request, 1, 0) == 1;
        });
    EXPECT_TRUE(bAsked);
    QPushButton* cancel = nullptr;
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->objectName() == "NSWaitProgressCancel" && window->isVisible())
            cancel = window->findChild<QPushButton*>();
    ASSERT_NE(cancel, nullptr);
    m_script.AnswerAlert(PlatformAlert::FirstButton);
    const size_t nAlerts = m_script.Alerts().size();
    ClickWithMouse(*cancel);
    EXPECT_TRUE(ServeEventsUntil([] { return SendsFollowed() == 0; }));
    // Only now may the node hang up: before, its silence is all the job could end on.
    if (nConnection >= 0)
        ::close(nConnection);
    ASSERT_EQ(m_script.Alerts().size(), nAlerts + 1);
    EXPECT_EQ(m_script.Alerts().back().message, "The send was cancelled: 0 of 2 files were sent.");
    EXPECT_TRUE(ServeEventsUntil([] { return StoresRunning() == 0; }));
    EXPECT_EQ(silent.Accept(0), -1);
}
