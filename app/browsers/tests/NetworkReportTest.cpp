// The windows through which the user watches the engine: the activity table of the network
// tab, the report window of the Network menu and the log window of one association, with
// DCMTK's echoscu and a silent raw peer talking to our listener.

#include "browsers/NSNetworkReport.h"
#include "browsers/NSSocketReport.h"
#include "browsers/NSViewNetwork.h"
#include "browsers/TableNetworkActivity.h"
#include "browsers/TableNetworkReport.h"

#include "shell/MainMenu.h"
#include "shell/NSSecondWindow.h"
#include "shell/tests/DelegateFixture.h"

#include "PlatformFolders.h"
#include "core/tests/TestSupport.h"
#include "network/MCNetAAssociate.h"
#include "network/NetLib.h"
#include "network/NetRequests.h"
#include "network/tests/NetTestSupport.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableView>

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>

namespace
{
MCServiceData Record(unsigned int id, const char* peer, const char* result = "Succeeded")
{
    MCServiceData record;
    record.m_nServiceID = id;
    record.m_strService = "C-ECHO";
    record.m_strRole = "SCP";
    record.m_strAETitle = peer;
    record.m_strConnectionStatus = "Disconnected";
    record.m_strServiceResult = result;
    return record;
}

std::vector<std::string> Column(const NetworkRecordTable& table, const char* column)
{
    std::vector<std::string> cells;
    for (long long r = 0; r < table.count(); ++r)
        cells.push_back(table.objectValueForTableColumn(column, r).toStdString());
    return cells;
}

// Polls the condition, letting queued events run, for at most ten seconds.
bool Eventually(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}
} // namespace

TEST(NetworkTables, RowsShowTheNewestRecordFirst)
{
    TableNetworkActivity activity;
    activity.insertData({Record(1, "ONE"), Record(2, "TWO"), Record(3, "THREE")});
    EXPECT_EQ(Column(activity, "Service ID"), (std::vector<std::string>{"0003H", "0002H", "0001H"}));
    EXPECT_EQ(Column(activity, "Peer AE Title"), (std::vector<std::string>{"THREE", "TWO", "ONE"}));
    EXPECT_EQ(activity.objectValueForTableColumn("Role", 0), "SCP");
    EXPECT_EQ(activity.objectValueForTableColumn("Service Result", 2), "Succeeded");
    for (long long row : {-1LL, 3LL})
        EXPECT_EQ(activity.objectValueForTableColumn("Service ID", row), "") << row;
    EXPECT_EQ(activity.objectValueForTableColumn("Date", 0), ""); // not a column of the activity table
    EXPECT_EQ(activity.objectValueForTableColumn("Nothing", 0), "");

    struct Case
    {
        unsigned int id;
        const char* shown;
    };
    for (const Case& c : {Case{255, "00FFH"}, Case{10, "000AH"}, Case{0x12345, "12345H"}})
    {
        activity.insertData({Record(c.id, "X")});
        EXPECT_EQ(activity.objectValueForTableColumn("Service ID", 0), c.shown);
    }
    // Every byte of an engine text shows as one character.
    activity.insertData({Record(4, "CAF\xC9")});
    EXPECT_EQ(activity.objectValueForTableColumn("Peer AE Title", 0), QString::fromLatin1("CAF\xC9"));

    TableNetworkReport report;
    MCServiceData early = Record(7, "EARLY");
    early.m_tmDateTime.tm_year = 2024 - 1900;
    early.m_tmDateTime.tm_mon = 1;
    early.m_tmDateTime.tm_mday = 3;
    early.m_tmDateTime.tm_hour = 9;
    early.m_tmDateTime.tm_min = 5;
    early.m_tmDateTime.tm_sec = 7;
    report.insertData(early);
    report.insertData(Record(8, "LATE"));
    EXPECT_EQ(report.objectValueForTableColumn("Date", 1), "2024/02/03");
    EXPECT_EQ(report.objectValueForTableColumn("Time", 1), "09:05:07");
    EXPECT_EQ(Column(report, "Peer AE Title"), (std::vector<std::string>{"LATE", "EARLY"}));
    // The same service ID overwrites its row in place.
    report.insertData(Record(7, "EARLY", "Failed"));
    EXPECT_EQ(Column(report, "Service Result"), (std::vector<std::string>{"Succeeded", "Failed"}));
    EXPECT_NE(report.objectValueForTableColumn("Date", 1), "2024/02/03"); // the whole record
    EXPECT_EQ(report.ColumnNames().size(), 9);
}

namespace
{
// The program with its listener on a free port under the AE title "VISTREL".
class NetworkReport : public DelegateFixture
{
protected:
    void SetUp() override
    {
        PlatformFolders::SetHomeFolder(m_dir.File(""));
        UserDefaults::SetFilePath(m_dir.File("settings.json")); // the file Launch uses
        m_nPort = nettest::FreePort();
        UserDefaults::SetInteger("Client Port", m_nPort);
        UserDefaults::SetString("Client AE Title", "VISTREL");
        m_script.SetFailureHook([](const std::string& what) { ADD_FAILURE() << "unexpected " << what; });
        Launch();
        ASSERT_NE(m_delegate->getNetworkView(), nullptr);
    }
    void TearDown() override
    {
        ShutDown();
        PlatformFolders::SetHomeFolder("");
        EXPECT_TRUE(m_script.Failures().empty());
        EXPECT_EQ(m_script.Remaining(), 0u);
    }
    NSViewNetwork& tab() { return *m_delegate->getNetworkView(); }
    // Ticks the poll until the engine holds no live association: each finished one has been
    // shown and retired into the finished list.
    bool RetireAll()
    {
        return Eventually(
            [this]
            {
                tab().networkTimer();
                unsigned long n = 0;
                DNL_GetServiceDataSize(n);
                return n == 0;
            });
    }
    bool Echo(const char* szCallingAE)
    {
        return testsupport::RunTool(
                   {LUMORA_TOOL_ECHOSCU, "-aet", szCallingAE, "-aec", "VISTREL", "127.0.0.1", std::to_string(m_nPort)})
                   .exitCode == 0;
    }
    unsigned int m_nPort = 0;
};

// A peer that associates for verification and then says nothing.
class SilentPeer
{
public:
    SilentPeer(unsigned short port, const char* szCallingAE) : m_nSocket(nettest::ConnectLoopback(port))
    {
        MCNetAAssociate associate;
        std::unique_ptr<MCNetData> rq(
            associate.CreateAAssociateRQ(szCallingAE, "VISTREL", {{1, "1.2.840.10008.1.1", {"1.2.840.10008.1.2"}}}));
        if (m_nSocket < 0 || !rq || !nettest::SendAll(m_nSocket, rq->GetData(), rq->GetDataSize()))
            return;
        const std::vector<unsigned char> ac = nettest::ReadPDU(m_nSocket);
        m_bAssociated = !ac.empty() && ac[0] == 0x02;
    }
    ~SilentPeer()
    {
        if (m_nSocket >= 0)
            close(m_nSocket);
    }
    SilentPeer(const SilentPeer&) = delete;
    SilentPeer& operator=(const SilentPeer&) = delete;

    bool Associated() const { return m_bAssociated; }
    // True when an A-ABORT comes and then the connection ends (the end of the stream), each
    // within ten seconds.
    bool SeesTheAbortAndTheDrop() const
    {
        pollfd fd = {m_nSocket, POLLIN, 0};
        if (poll(&fd, 1, 10000) != 1)
            return false;
        const std::vector<unsigned char> abort = nettest::ReadPDU(m_nSocket);
        if (abort.size() != 10 || abort[0] != 0x07)
            return false;
        char byte = 0;
        return poll(&fd, 1, 10000) == 1 && recv(m_nSocket, &byte, 1, 0) <= 0;
    }

private:
    int m_nSocket = -1;
    bool m_bAssociated = false;
};

long long RowOf(const NetworkRecordTable& table, const char* peer)
{
    for (long long r = 0; r < table.count(); ++r)
        if (table.objectValueForTableColumn("Peer AE Title", r) == QString::fromLatin1(peer))
            return r;
    return -1;
}
} // namespace

TEST_F(NetworkReport, FinishedAssociationsShowInTheReportWithTheirLogs)
{
    ASSERT_FALSE(std::string(LUMORA_TOOL_ECHOSCU).empty());
    // Each retired before the next starts, so that the second one finishes last.
    ASSERT_TRUE(Echo("ECHOONE"));
    ASSERT_TRUE(RetireAll());
    ASSERT_TRUE(Echo("ECHOTWO"));
    ASSERT_TRUE(RetireAll());

    unsigned int nLogID = 0;
    m_script.AnswerWindow(
        [&nLogID](PlatformWindowController& controller)
        {
            auto& report = dynamic_cast<NSNetworkReport&>(controller);
            TableNetworkReport& table = *report.tabelNetworkReport;
            const long long one = RowOf(table, "ECHOONE");
            const long long two = RowOf(table, "ECHOTWO");
            ASSERT_GE(one, 0);
            ASSERT_GE(two, 0);
            EXPECT_LT(two, one); // the newer first
            for (long long row : {one, two})
            {
                EXPECT_EQ(table.objectValueForTableColumn("Service", row), "C-ECHO");
                EXPECT_EQ(table.objectValueForTableColumn("Role", row), "SCP");
                EXPECT_EQ(table.objectValueForTableColumn("Service Result", row), "Succeeded");
                EXPECT_EQ(table.objectValueForTableColumn("Connection Status", row), "Disconnected");
                EXPECT_TRUE(QRegularExpression("^\\d{4}/\\d{2}/\\d{2}$")
                                .match(table.objectValueForTableColumn("Date", row))
                                .hasMatch());
                EXPECT_TRUE(QRegularExpression("^\\d{2}:\\d{2}:\\d{2}$")
                                .match(table.objectValueForTableColumn("Time", row))
                                .hasMatch());
            }
            EXPECT_EQ(report.tableView->model()->rowCount(), table.count());

            // Refreshing without new finished associations keeps the same rows.
            const std::vector<std::string> ids = Column(table, "Service ID");
            report.buttonRefresh();
            report.buttonRefresh();
            EXPECT_EQ(Column(table, "Service ID"), ids);

            EXPECT_FALSE(report.buttonDetailsLog->isEnabled());
            report.tableView->selectRow(static_cast<int>(two));
            EXPECT_TRUE(Eventually([&report] { return report.buttonDetailsLog->isEnabled(); }));
            nLogID = table.recordAt(two)->GetServiceID();
            report.buttonDetails();
            report.PressOK();
        });
    m_script.AnswerWindow(
        [&nLogID](PlatformWindowController& controller)
        {
            auto& log = dynamic_cast<NSSocketReport&>(controller);
            EXPECT_EQ(log.serviceID, nLogID);
            EXPECT_EQ(log.window()->windowTitle(), QString::asprintf("Network Log (Service ID:%d)", nLogID));
            const QString text = log.textView->toPlainText();
            EXPECT_TRUE(text.contains("# Waiting for service request...")) << text.toStdString();
            EXPECT_TRUE(text.contains("\"ECHOTWO\"")) << text.toStdString();
            // Ended: the kill button stays off and does nothing.
            EXPECT_FALSE(log.buttonKill->isEnabled());
            log.buttonKillConnection();
            EXPECT_FALSE(log.buttonKill->isEnabled());
            log.buttonRefresh();
            EXPECT_EQ(log.textView->toPlainText(), text);
            // The clipboard gets the log as the engine keeps it, CR LF line ends and all.
            QGuiApplication::clipboard()->setText("before");
            log.buttonCopyToClipBoard();
            CStringA kept;
            DNL_GetLogMessage(nLogID, kept);
            const QString copied = QGuiApplication::clipboard()->text();
            EXPECT_EQ(copied, QString::fromLatin1(static_cast<const char*>(kept)));
            EXPECT_TRUE(copied.contains("# Waiting for service request...\r\n"));
            log.PressOK();
        });
    // Chosen from the Network menu as a person does.
    QMenu* network = m_delegate->mainMenu()->MenuTitled("Network");
    ASSERT_NE(network, nullptr);
    QAction* item = nullptr;
    for (QAction* action : network->actions())
        if (action->text() == "Network Report...")
            item = action;
    ASSERT_NE(item, nullptr);
    item->trigger();
    EXPECT_EQ(m_script.Log().size(), 2u);

    // The second window's button opens the same report.
    m_script.AnswerWindow([](PlatformWindowController& controller) { controller.PressCloseBox(); });
    m_delegate->getSecondWindowController()->onNetworkLog();
    EXPECT_EQ(m_script.Log().size(), 3u);
}

// A request that fails names its reason in its row of the report and in its log window, as the
// peer gave it: nothing listening on the port, and DCMTK's storescp refusing every association.
TEST_F(NetworkReport, AFailedRequestNamesItsReasonInTheReportAndItsLog)
{
    const std::string scpFolder = m_dir.File("storescp");
    std::filesystem::create_directories(scpFolder);
    nettest::StoreSCP refusing(LUMORA_TOOL_STORESCP, scpFolder, "STORESCP", {"--refuse"});
    ASSERT_TRUE(refusing.Ready());
    struct Case
    {
        const char* peer;
        unsigned short port;
        const char* reason;
    };
    const Case cases[] = {{"NOBODY", nettest::FreePort(), "Connection refused"},
                          {"REFUSING", refusing.Port(), "Association rejected"}};
    for (const Case& c : cases)
    {
        EXPECT_FALSE(DNL_RequestCEcho(c.peer, "127.0.0.1", c.port, false)) << c.peer;
        ASSERT_TRUE(RetireAll());
    }
    m_script.AnswerWindow(
        [&cases](PlatformWindowController& controller)
        {
            auto& report = dynamic_cast<NSNetworkReport&>(controller);
            TableNetworkReport& table = *report.tabelNetworkReport;
            for (const Case& c : cases)
            {
                const long long row = RowOf(table, c.peer);
                ASSERT_GE(row, 0) << c.peer;
                const QString result = table.objectValueForTableColumn("Service Result", row);
                EXPECT_TRUE(result.startsWith("Failed: ")) << result.toStdString();
                EXPECT_TRUE(result.contains(c.reason)) << result.toStdString();
                report.tableView->selectRow(static_cast<int>(row));
                report.buttonDetails();
            }
            report.PressOK();
        });
    for (const Case& c : cases)
        m_script.AnswerWindow(
            [c](PlatformWindowController& controller)
            {
                auto& log = dynamic_cast<NSSocketReport&>(controller);
                const QString text = log.textView->toPlainText();
                EXPECT_TRUE(text.contains(c.reason)) << c.peer << "\n" << text.toStdString();
                // A refresh and the clipboard keep it.
                log.buttonRefresh();
                EXPECT_TRUE(log.textView->toPlainText().contains(c.reason)) << c.peer;
                log.buttonCopyToClipBoard();
                EXPECT_TRUE(QGuiApplication::clipboard()->text().contains(c.reason)) << c.peer;
                log.PressOK();
            });
    QMenu* network = m_delegate->mainMenu()->MenuTitled("Network");
    ASSERT_NE(network, nullptr);
    for (QAction* action : network->actions())
        if (action->text() == "Network Report...")
            action->trigger();
    EXPECT_EQ(m_script.Log().size(), 3u);
}

TEST_F(NetworkReport, LogWindowFromTheActivityTableKillsARunningAssociation)
{
    // A calling AE title that is not UTF-8 still shows, byte by byte.
    const char szPeer[] = "SILENT\xC9";
    SilentPeer peer(static_cast<unsigned short>(m_nPort), szPeer);
    ASSERT_TRUE(peer.Associated());
    long long row = -1;
    ASSERT_TRUE(Eventually(
        [&]
        {
            tab().networkTimer();
            row = RowOf(*tab().tableNetworkActivity, szPeer);
            return row >= 0 &&
                   tab().tableNetworkActivity->objectValueForTableColumn("Connection Status", row) == "Connected";
        }));

    bool bDropped = false;
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& log = dynamic_cast<NSSocketReport&>(controller);
            const QString text = log.textView->toPlainText();
            EXPECT_TRUE(text.contains(QString::fromLatin1("\"SILENT\xC9\""))) << text.toStdString();
            EXPECT_TRUE(log.buttonKill->isEnabled());
            log.buttonKillConnection();
            EXPECT_FALSE(log.buttonKill->isEnabled());
            bDropped = peer.SeesTheAbortAndTheDrop();
            // The kill leaves the text as it was until Refresh.
            EXPECT_EQ(log.textView->toPlainText(), text);
            log.buttonRefresh();
            EXPECT_TRUE(log.textView->toPlainText().contains(
                QString::fromLatin1("# The connection with \"SILENT\xC9\" has been interrupted")))
                << log.textView->toPlainText().toStdString();
            log.PressOK();
        });
    tab().tableViewActivity->selectRow(static_cast<int>(row));
    EXPECT_TRUE(Eventually([this] { return m_script.Remaining() == 0 && m_script.Log().size() == 1; }));
    EXPECT_TRUE(bDropped);

    // The polls that follow keep the selection and open nothing more (a surprise window fails).
    for (int i = 0; i < 4; ++i)
    {
        tab().networkTimer();
        QApplication::processEvents();
    }
    EXPECT_EQ(m_script.Log().size(), 1u);
    ASSERT_TRUE(RetireAll());
}

TEST_F(NetworkReport, KillEndsAnEchoLoopOfDCMTKsEchoscu)
{
    // One association that goes on echoing until it is ended from the log window.
    nettest::BackgroundTool echoscu({LUMORA_TOOL_ECHOSCU, "--repeat", "100000000", "-aet", "LOOPING", "-aec", "VISTREL",
                                     "127.0.0.1", std::to_string(m_nPort)},
                                    m_dir.File("echoscu.log"));
    ASSERT_TRUE(echoscu.Started());
    long long row = -1;
    ASSERT_TRUE(Eventually(
        [&]
        {
            tab().networkTimer();
            row = RowOf(*tab().tableNetworkActivity, "LOOPING");
            return row >= 0 && DNL_IsActiveService(tab().tableNetworkActivity->recordAt(row)->GetServiceID());
        }));
    int nExit = 0;
    m_script.AnswerWindow(
        [&](PlatformWindowController& controller)
        {
            auto& log = dynamic_cast<NSSocketReport&>(controller);
            EXPECT_TRUE(
                log.textView->toPlainText().contains("# A-ASSOCIATE-RQ was received from AE Title \"LOOPING\""));
            log.buttonKillConnection();
            EXPECT_FALSE(log.buttonKill->isEnabled());
            nExit = echoscu.Wait(20000);
            log.PressOK();
        });
    tab().tableViewActivity->selectRow(static_cast<int>(row));
    EXPECT_TRUE(Eventually([this] { return m_script.Log().size() == 1; }));
    // echoscu ends by itself and says that its association was cut: by the abort it read, or,
    // when the cut meets it in the middle of sending its next request, by the failed write.
    EXPECT_NE(nExit, -1);
    const std::string said = testsupport::ReadText(m_dir.File("echoscu.log"));
    EXPECT_TRUE(said.find("Peer aborted Association") != std::string::npos ||
                said.find("Broken pipe") != std::string::npos ||
                said.find("Connection reset by peer") != std::string::npos)
        << said;
    ASSERT_TRUE(RetireAll());
}
