// The network tab as a person uses it: the node list file it reads at start and the node table
// that edits it, the chooser and its controls, echoes answered by DCMTK's storescp and the
// activity table that shows those associations.

#include "browsers/NSNetworkSetup.h"
#include "browsers/NSViewDatabase.h"
#include "browsers/NSViewNetwork.h"
#include "browsers/NetworkNodeList.h"
#include "browsers/TableDICOMServers.h"
#include "browsers/TableNetworkActivity.h"

#include "NetworkTabFixture.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "core/tests/TestSupport.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/NSSecondWindow.h"
#include "network/NetJobQueue.h"
#include "network/NetGlobals.h"
#include "network/NetLib.h"
#include "network/NetListener.h"
#include "network/NetRequests.h"
#include "network/tests/NetTestSupport.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sys/stat.h>
#include <thread>

namespace fs = std::filesystem;

namespace
{
_SERVERLIST Node(const char* ae, const char* host, unsigned int port)
{
    return NetworkNodeList::MakeNode(ae, host, port);
}

// Reads the list back from the network library itself, so the tests compare what the engine will
// use and not what the tab shows.
std::vector<_SERVERLIST> EngineNodes()
{
    std::vector<_SERVERLIST> nodes;
    DNL_GetServerList(nodes);
    return nodes;
}

std::vector<std::string> Titles(const std::vector<_SERVERLIST>& nodes)
{
    std::vector<std::string> titles;
    for (const _SERVERLIST& node : nodes)
        titles.push_back(std::string(node.szAETitle) + "@" + node.szHost + ":" + std::to_string(node.nPort) +
                         (node.bTLS ? "+tls" : ""));
    return titles;
}

// One 516-byte record as a hostile writer may make it: any bytes in every field.
std::vector<unsigned char> Record(const std::string& ae, const std::string& host, int32_t port)
{
    // The buffer starts as zeros, so a text shorter than its 256 bytes is terminated by what
    // follows it. A text of 256 bytes or more fills its field and leaves no terminator, which one
    // case below depends on.
    std::vector<unsigned char> out(NetworkNodeList::kRecordSize, 0);
    std::copy(ae.begin(), ae.begin() + std::min<size_t>(ae.size(), 256), out.begin());
    std::copy(host.begin(), host.begin() + std::min<size_t>(host.size(), 256), out.begin() + 256);
    // The port goes in least significant byte first: 11112 is 0x2B68 and becomes 68 2B 00 00. The
    // cast to unsigned keeps the shifts well defined for a negative port, so -5 becomes FB FF FF
    // FF.
    for (int i = 0; i < 4; ++i)
        out[512 + i] = static_cast<unsigned char>((static_cast<uint32_t>(port) >> (8 * i)) & 0xFF);
    return out;
}

// Builds the 16 bytes that precede the records: four of magic, four arbitrary ones, the version at
// offset 8 and seven zeros. Four characters are copied whatever the length of the text, so magic
// must hold at least that many.
std::vector<unsigned char> Header(const char* magic = "SCFG", unsigned char version = 1)
{
    std::vector<unsigned char> out(magic, magic + 4);
    out.insert(out.end(), {0xAB, 0xCD, 0xEF, 0x01, version, 0, 0, 0, 0, 0, 0, 0});
    return out;
}

std::vector<unsigned char> Join(std::vector<std::vector<unsigned char>> parts)
{
    std::vector<unsigned char> out;
    for (const auto& part : parts)
        out.insert(out.end(), part.begin(), part.end());
    return out;
}
} // namespace

TEST(NodeListFile, WrittenListReadsBackInOrderWithoutTLS)
{
    testsupport::TempFolder dir;
    std::vector<_SERVERLIST> nodes = {Node("PACS", "10.0.0.1", 104), Node("ARCHIVE", "192.168.1.20", 11112),
                                      Node("WS", "127.0.0.1", 4242)};
    // Only the second node has TLS on. The expected titles further down carry no "+tls", because
    // the flag does not survive the trip through the file.
    nodes[1].bTLS = true;
    ASSERT_TRUE(NetworkNodeList::WriteFile(dir.Path(), nodes));
    const std::vector<uint8_t> bytes = testsupport::ReadBytes(dir.Path() + "/servers.bcfg");
    // A 16-byte header and three records of 516 bytes make 1564 bytes.
    ASSERT_EQ(bytes.size(), 16u + 3u * 516u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "SCFG");
    EXPECT_EQ(bytes[8], 1);
    // The second record starts at 16 + 516 and its port lies 512 bytes into it. 11112 is 43 * 256
    // + 104, so the two bytes read are 104 and then 43.
    EXPECT_EQ(bytes[16 + 516 + 512], 11112 & 0xFF);
    EXPECT_EQ(bytes[16 + 516 + 513], 11112 >> 8);
    const auto back = NetworkNodeList::ReadFile(dir.Path());
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(Titles(*back),
              (std::vector<std::string>{"PACS@10.0.0.1:104", "ARCHIVE@192.168.1.20:11112", "WS@127.0.0.1:4242"}));
    // No file under the temporary name may be left beside the list after a successful write.
    EXPECT_FALSE(fs::exists(dir.Path() + "/servers.bcfg.tmp"));
}

TEST(NodeListFile, HostileAndOddFilesAreReadSafely)
{
    // Longer than a 256-byte field, so Record cuts it and writes no terminator. Reading must then
    // stop at 255 characters instead of running on into the next field.
    const std::string longText(300, 'X');
    struct Case
    {
        const char* what;
        std::vector<unsigned char> bytes;
        // No value means that ReadFile refuses the whole file. An empty list means a valid file
        // that holds no usable node, as with a header alone.
        std::optional<std::vector<std::string>> expected;
    };
    // A bad magic or a header cut short refuses the file, while a bad record costs only itself:
    // port 0, an empty title or an empty host drops that record and the next one is still read.
    // Port -5 is not zero, so it is kept and read as unsigned 4294967291. The three stray bytes
    // after a good record are ignored.
    const std::vector<Case> cases = {
        {"wrong magic", Join({Header("SCFH"), Record("A", "1.1.1.1", 1)}), std::nullopt},
        {"short header", {'S', 'C', 'F'}, std::nullopt},
        {"header only", Header(), std::vector<std::string>{}},
        {"version 7 and odd reserved bytes", Join({Header("SCFG", 7), Record("A", "1.1.1.1", 1)}),
         std::vector<std::string>{"A@1.1.1.1:1"}},
        {"incomplete records between good ones",
         Join({Header(), Record("A", "1.1.1.1", 1), Record("B", "2.2.2.2", 0), Record("", "3.3.3.3", 3),
               Record("D", "", 4), Record("E", "5.5.5.5", -5)}),
         std::vector<std::string>{"A@1.1.1.1:1", "E@5.5.5.5:" + std::to_string(static_cast<uint32_t>(-5))}},
        {"truncated last record", Join({Header(), Record("A", "1.1.1.1", 1), {'B', 0, 0}}),
         std::vector<std::string>{"A@1.1.1.1:1"}},
        {"fields without their terminator", Join({Header(), Record(longText, longText, 7)}),
         std::vector<std::string>{std::string(255, 'X') + "@" + std::string(255, 'X') + ":7"}},
    };
    for (const Case& c : cases)
    {
        // Each case gets a folder of its own, so a file left by the case before cannot be read by
        // mistake.
        testsupport::TempFolder dir;
        testsupport::WriteBytes(dir.Path() + "/servers.bcfg", c.bytes);
        const auto nodes = NetworkNodeList::ReadFile(dir.Path());
        // This must stop the test on a mismatch, because the comparison below dereferences
        // c.expected on the strength of nodes having a value.
        ASSERT_EQ(nodes.has_value(), c.expected.has_value()) << c.what;
        if (nodes)
        {
            EXPECT_EQ(Titles(*nodes), *c.expected) << c.what;
        }
    }
}

TEST(NodeListFile, ReadOnlyOrMissingFileIsNotRead)
{
    testsupport::TempFolder dir;
    EXPECT_FALSE(NetworkNodeList::ReadFile(dir.Path()).has_value());
    EXPECT_FALSE(NetworkNodeList::ReadFile(dir.Path() + "/missing").has_value());
    // WriteFile reports failure for a folder that does not exist; it does not create one.
    EXPECT_FALSE(NetworkNodeList::WriteFile(dir.Path() + "/missing", {Node("A", "1.1.1.1", 1)}));
    ASSERT_TRUE(NetworkNodeList::WriteFile(dir.Path(), {Node("A", "1.1.1.1", 1)}));
    ::chmod((dir.Path() + "/servers.bcfg").c_str(), 0444);
    // Root may write to a file whatever its mode bits say, so a read-only file can be told apart
    // only when the test runs as another user.
    if (::geteuid() != 0)
    {
        EXPECT_FALSE(NetworkNodeList::ReadFile(dir.Path()).has_value());
    }
}

class NetworkTab : public NetworkTabFixture
{
protected:
    // The chooser texts in order, each "title@host" without the port. When there are nodes, a last
    // entry "All Above" follows them.
    std::vector<std::string> ChooserItems()
    {
        std::vector<std::string> items;
        for (int i = 0; i < tab().comboAETitle->count(); ++i)
            items.push_back(tab().comboAETitle->itemText(i).toStdString());
        return items;
    }
};

TEST_F(NetworkTab, StartReadsTheNodeListAndFillsTheChooser)
{
    // Stored before the launch, because the tab picks its starting entry from this setting while
    // it starts.
    UserDefaults::SetInteger("Selected AE Title", 1);
    // GONE has port 0 and is dropped when the file is read. Index 1 therefore means ARCHIVE, the
    // second node that remains, and not the second record of the file.
    LaunchWith({Node("PACS", "10.0.0.1", 104), Node("GONE", "10.0.0.2", 0), Node("ARCHIVE", "10.0.0.3", 11112),
                Node("WS", "10.0.0.4", 4242)});
    EXPECT_EQ(Titles(EngineNodes()),
              (std::vector<std::string>{"PACS@10.0.0.1:104", "ARCHIVE@10.0.0.3:11112", "WS@10.0.0.4:4242"}));
    EXPECT_EQ(ChooserItems(),
              (std::vector<std::string>{"PACS@10.0.0.1", "ARCHIVE@10.0.0.3", "WS@10.0.0.4", "All Above"}));
    EXPECT_EQ(tab().comboAETitle->currentIndex(), 1);
    EXPECT_STREQ(tab().szAETitle, "ARCHIVE");
    for (QWidget* w :
         std::initializer_list<QWidget*>{tab().buttonToday, tab().buttonSearchAllNode, tab().comboAETitle,
                                         tab().comboRetrieveProtocol, tab().buttonEchoNode, tab().buttonSendFolder})
        EXPECT_TRUE(w->isEnabled());
    EXPECT_EQ(tab().staticAETitle->palette().color(QPalette::WindowText), QColor(0, 0, 0));
    // Having nodes is not enough for this button; it also needs a study selected in the result
    // table.
    EXPECT_FALSE(tab().buttonGetStudyNode->isEnabled());
    const std::optional<std::string> stored = UserDefaults::GetString("Merid Configuration Folder");
    ASSERT_TRUE(stored.has_value());
    // The stored text is checked only for being there. The folder it stands for is compared
    // through StoredFolder, which turns the setting into a path.
    EXPECT_EQ(NetworkNodeList::StoredFolder("Merid Configuration Folder"), ConfigFolder());
    // The fixture creates only the configuration folder, so this one has to come from the launch.
    EXPECT_TRUE(fs::is_directory(m_dir.File("Documents/Merid Data/Log Files")));

    // The setup dialog removed nodes: the stored index names none, the remembered node is found.
    DNL_SetServerList({Node("WS", "10.0.0.4", 4242), Node("ARCHIVE", "10.0.0.3", 11112)});
    // Two nodes and "All Above" give indexes 0 to 2, so 5 names no entry. ARCHIVE was chosen
    // before and now stands at 1, whereas falling back to the first entry would give 0, which is
    // WS. The refresh must also write the corrected index back to the settings.
    UserDefaults::SetInteger("Selected AE Title", 5);
    tab().buttonRefreshAETitles();
    EXPECT_EQ(tab().comboAETitle->currentIndex(), 1);
    EXPECT_EQ(UserDefaults::GetInteger("Selected AE Title"), 1);
}

// At its default size on a desktop of 1920 x 1080 the database window shows either tab whole:
// every column heading of its tables and every button and box of its form lies inside it.
TEST_F(NetworkTab, DefaultSizeShowsEveryHeadingAndButtonOfBothTabs)
{
    LaunchWith({Node("PACS", "10.0.0.1", 104)});
    NSSecondWindow& window = *m_delegate->getSecondWindowController();
    NSViewDatabase& database = *m_delegate->getDatabaseView();
    // The desktop size is passed in, so the result does not depend on the screen of the machine
    // that runs the test.
    window.resize(window.defaultSize(QSize(1920, 1080)));
    window.show();
    // Taken after show, so each tab is compared with the size the window really got.
    const QSize start = window.size();
    struct Tab
    {
        const char* name;
        void (NSSecondWindow::*show)();
        QWidget* view;
        std::vector<QTableView*> tables;
    };
    const Tab tabs[] = {
        {"network",
         &NSSecondWindow::showNetworkView,
         &tab(),
         {tab().tableViewQueryStudy, tab().tableViewQuerySeries, tab().tableViewActivity}},
        {"database", &NSSecondWindow::showDatabaseView, &database, {database.tableStudy}},
    };
    for (const Tab& t : tabs)
    {
        (window.*t.show)();
        // Lets Qt carry out the pending layout and show events; before that, the positions
        // measured below could still be those of the old tab.
        QApplication::processEvents();
        ASSERT_TRUE(t.view->isVisible()) << t.name;
        // A change of tab keeps the size.
        EXPECT_EQ(window.size(), start) << t.name;
        const std::string size = std::to_string(window.width()) + " x " + std::to_string(window.height());
        for (QTableView* table : t.tables)
        {
            const QHeaderView& header = *table->horizontalHeader();
            // Uses the width each heading asks for, counted from where its section starts, so a
            // last column squeezed to fit the view still fails when its text would be cut.
            for (int i = 0; i < header.count(); ++i)
                EXPECT_LE(header.sectionViewportPosition(i) + header.sectionSizeHint(i), header.viewport()->width())
                    << t.name << " " << header.model()->headerData(i, Qt::Horizontal).toString().toStdString() << " at "
                    << size;
        }
        for (QAbstractButton* button : t.view->findChildren<QAbstractButton*>())
        {
            // findChildren also goes down into nested widgets, for example the corner button
            // inside a QTableView. Only visible buttons placed directly on the tab belong to its
            // form.
            if (!button->isVisibleTo(&window) || button->parentWidget() != t.view)
                continue;
            // The rectangle has the size the button wants, not the one it was given, so a button
            // that the layout has shrunk to fit is still reported.
            const QRect shown(button->mapTo(&window, QPoint(0, 0)), button->sizeHint());
            EXPECT_TRUE(window.rect().contains(shown))
                << t.name << " " << button->text().toStdString() << " at " << size;
        }
    }
    window.hide();
}

TEST_F(NetworkTab, EmptyNodeListDisablesTheNodeControls)
{
    // This writes a list file with a header and no records, so the tab starts from a valid empty
    // list and not from a missing file.
    LaunchWith({});
    // Without nodes there is no "All Above" entry either.
    EXPECT_EQ(tab().comboAETitle->count(), 0);
    for (QWidget* w : std::initializer_list<QWidget*>{
             tab().buttonToday, tab().buttonYesterday, tab().buttonLast7Days, tab().buttonSearchAllNode,
             tab().comboAETitle, tab().comboRetrieveProtocol, tab().buttonEchoNode, tab().buttonSendFolder})
        EXPECT_FALSE(w->isEnabled());
    // The labels are greyed by their text colour; with nodes present the same colour is black, as
    // the start test checks.
    for (QLabel* label : {tab().staticAETitle, tab().staticRetrieveProtocol})
        EXPECT_EQ(label->palette().color(QPalette::WindowText), QColor::fromRgbF(0.66f, 0.66f, 0.66f, 1.0f));
    EXPECT_EQ(UserDefaults::GetInteger("Selected AE Title"), 0);
}

TEST_F(NetworkTab, NodeTableEditsSaveToTheFileAndTheEngine)
{
    LaunchWith({Node("PACS", "10.0.0.1", 104), Node("ARCHIVE", "10.0.0.3", 11112)});
    QTableView view;
    TableDICOMServers table;
    table.awakeFromNib(&view);
    ASSERT_EQ(table.count(), 2);
    EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{0});
    // The "#" column counts from 1, so row 1 shows "2".
    EXPECT_EQ(table.objectValueForTableColumn("#", 1), "2");
    EXPECT_EQ(table.objectValueForTableColumn("Port", 1), "11112");

    // The new node goes to the end and becomes the selected row, which is where the moves below
    // begin.
    table.insertServer("WS", "10.0.0.4", 4242);
    EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{2});
    // The moves carry the selected node through the list, and the selection goes with it. WS goes
    // from row 2 to 0, down to 1, back up to 0 and last to 2, so the order ends as it began: PACS,
    // ARCHIVE, WS.
    table.moveSelectionFirst();
    table.moveSelectionDown();
    EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{1});
    table.moveSelectionUp();
    table.moveSelectionLast();
    EXPECT_EQ(table.selectedRowIndexes(), std::vector<long>{2});
    table.updateServer(1, "ARCH2", "10.0.0.5", 105);
    // Rows 9 and -1 do not exist, and both calls must leave the list as it is.
    table.updateServer(9, "NONE", "1.1.1.1", 1);
    table.deleteServer(-1);
    // The values set here show that getServer leaves its output arguments untouched when the row
    // is out of range.
    std::string ae = "kept", host = "kept";
    long long port = -7;
    EXPECT_FALSE(table.getServer(3, ae, host, port));
    EXPECT_EQ(ae + host + std::to_string(port), "keptkept-7");
    ASSERT_TRUE(table.getServer(0, ae, host, port));
    EXPECT_EQ(ae, "PACS");

    // Typing into the port cell: digits are taken, letters give 0 and hide the row and those after it.
    EXPECT_TRUE(table.setData(table.index(0, 3), "104x", Qt::EditRole));
    EXPECT_EQ(table.objectValueForTableColumn("Port", 0), "104");
    table.setObjectValue("abc", "Port", 1);
    // Counting stops at the first incomplete node. Row 1 now has port 0, so WS behind it is hidden
    // as well, although the table still holds all three nodes.
    EXPECT_EQ(table.count(), 1);
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.objectValueForTableColumn("AE Title", 1), "");
    view.selectionModel()->select(table.index(0, 0), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    // The last place is that of the last shown row. With one row shown, PACS is already there and
    // must not be moved past the two hidden nodes.
    table.moveSelectionLast();
    ASSERT_TRUE(table.getServer(0, ae, host, port));
    EXPECT_EQ(ae, "PACS");

    // Every row goes to the file and the engine; reading the file drops the incomplete one.
    table.saveServers();
    // The size stands for three records, so the hidden nodes are written too and not lost by
    // saving.
    EXPECT_EQ(testsupport::ReadBytes(ConfigFolder() + "/servers.bcfg").size(), 16u + 3u * 516u);
    EXPECT_EQ(EngineNodes().size(), 3u);
    // Loads the engine's list from the file again. ARCH2 was saved with port 0 and is dropped,
    // while WS, hidden in the table, comes back.
    tab().setupServerList();
    EXPECT_EQ(Titles(EngineNodes()), (std::vector<std::string>{"PACS@10.0.0.1:104", "WS@10.0.0.4:4242"}));
}

namespace
{
// Reads the cells of one column from top to bottom through the table's own methods, so no view is
// needed.
std::vector<std::string> ActivityColumn(TableNetworkActivity& table, const char* identifier)
{
    std::vector<std::string> cells;
    for (long long r = 0; r < table.count(); ++r)
        cells.push_back(table.objectValueForTableColumn(identifier, r).toStdString());
    return cells;
}
} // namespace

TEST_F(NetworkTab, EchoReportsEveryNodeAndTheActivityTableShowsIt)
{
    ASSERT_FALSE(std::string(LUMORA_TOOL_STORESCP).empty());
    fs::create_directories(m_dir.File("scp"));
    nettest::StoreSCP scp(LUMORA_TOOL_STORESCP, m_dir.File("scp"));
    // Nothing is started on this port, so a connection to it is refused at once and gives the
    // failing node of the cases below.
    const unsigned short nClosed = nettest::FreePort();
    LaunchWith({Node("STORESCP", "127.0.0.1", scp.Port()), Node("NOONE", "127.0.0.1", nClosed)});
    ASSERT_TRUE(scp.Ready());
    // The rows of these echoes must be gone before the cases run, or they could satisfy the count
    // of STORESCP rows further down.
    for (int i = 0; i < 3; ++i)
        Tick(); // retires the readiness echoes

    struct Case
    {
        // With two nodes, 0 and 1 choose one node each and 2 is "All Above", whose report has one
        // line per node in list order.
        int chooserIndex;
        std::string report;
    };
    const std::vector<Case> cases = {
        {0, "STORESCP: Successful\r\n"},
        {1, "NOONE: Failed - Connection refused (nothing listens on that port)\r\n"},
        {2, "STORESCP: Successful\r\nNOONE: Failed - Connection refused (nothing listens on that port)\r\n"},
    };
    for (const Case& c : cases)
    {
        tab().comboAETitle->setCurrentIndex(c.chooserIndex);
        // Qt sends its activated signal only when a person picks an entry, so the handler is
        // called here after the index is set from code.
        tab().comboAETitleChosen();
        // The answer has to be queued first, because the alert opens and closes inside buttonEcho.
        m_script.AnswerAlert(PlatformAlert::FirstButton);
        tab().buttonEcho();
        ASSERT_FALSE(m_script.Alerts().empty());
        EXPECT_EQ(m_script.Alerts().back().message, "C-ECHO Results");
        EXPECT_EQ(m_script.Alerts().back().informative, c.report) << c.chooserIndex;
        EXPECT_FALSE(tab().isWorking);
    }

    // An echo while the tab is busy does nothing.
    tab().isWorking = true;
    const size_t nAlerts = m_script.Alerts().size();
    tab().buttonEcho();
    EXPECT_EQ(m_script.Alerts().size(), nAlerts);
    tab().isWorking = false;

    // The successful echoes show once, newest first, and are retired at the next tick.
    Tick();
    TableNetworkActivity& activity = *tab().tableNetworkActivity;
    std::vector<std::string> peers = ActivityColumn(activity, "Peer AE Title");
    // Cases 0 and 2 each reached STORESCP, which gives at least two rows.
    EXPECT_GE(std::count(peers.begin(), peers.end(), "STORESCP"), 2);
    const std::vector<std::string> services = ActivityColumn(activity, "Service");
    EXPECT_EQ(std::count(services.begin(), services.end(), "C-ECHO"), static_cast<long>(services.size()));
    ASSERT_GE(activity.count(), 1);
    const QString id = activity.objectValueForTableColumn("Service ID", 0);
    // At least four characters and a closing H are expected, the same style as the status A801H in
    // the retrieve tests.
    EXPECT_TRUE(id.endsWith('H') && id.size() >= 5) << id.toStdString();
    EXPECT_EQ(activity.rowCount(), activity.count());
    EXPECT_EQ(tab().tableViewActivity->model()->rowCount(), activity.count());
    Tick();
    peers = ActivityColumn(activity, "Peer AE Title");
    EXPECT_EQ(std::count(peers.begin(), peers.end(), "STORESCP"), 0);
}

namespace
{
// DCMTK's query/retrieve provider over an archive of one study with two series (three images),
// moving to our listener under the AE title "VISTREL".
class QRArchive
{
public:
    QRArchive(const std::string& folder, unsigned int nOurPort) : m_nPort(nettest::FreePort())
    {
        const std::string database = folder + "/db";
        fs::create_directories(database);
        // The arguments for the index tool: the database folder first, then the path of each image
        // as it is written.
        std::vector<std::string> index = {LUMORA_TOOL_DCMQRIDX, database};
        // The first two images share a series UID, which makes two series out of three images.
        const char* series[] = {"1.2.826.0.1.3680043.9999.7.1", "1.2.826.0.1.3680043.9999.7.1",
                                "1.2.826.0.1.3680043.9999.7.2"};
        std::vector<unsigned char> pixels(16 * 16);
        for (size_t i = 0; i < std::size(series); ++i)
        {
            for (size_t p = 0; p < pixels.size(); ++p)
                pixels[p] = static_cast<unsigned char>(p * (i + 1));
            const std::string path = database + "/image" + std::to_string(i) + ".dcm";
            CDicomFile file(path.c_str(), "1.2.840.10008.1.2.1", nullptr, kStudy, series[i], 16, 16, 1, pixels.data());
            file.SetPatientName("DOE^JANE");
            file.SetPatientID("PAT7");
            file.WriteFile(CStringA(path.c_str()));
            index.push_back(path);
        }
        // The images must be registered before the server starts, as it answers queries from this
        // index. A failure is only remembered here, and the caller has to ask Indexed().
        m_bIndexed = testsupport::RunTool(index).exitCode == 0;
        const std::string config = folder + "/dcmqrscp.cfg";
        std::ofstream out(config);
        // The host table names a single move destination, the title VISTREL at our port. A move to
        // any other title is refused, which the test with NOWHERE relies on. The AE table lets any
        // peer query QRSCP over the database folder.
        out << "NetworkTCPPort = " << m_nPort << "\nMaxPDUSize = 16384\nMaxAssociations = 16\n\nHostTable BEGIN\n"
            << "vistrel = (VISTREL, 127.0.0.1, " << nOurPort << ")\nHostTable END\n\nVendorTable BEGIN\n"
            << "VendorTable END\n\nAETable BEGIN\nQRSCP " << database << " RW (200, 1024mb) ANY\nAETable END\n";
        // Closing flushes the text to disk, so the server started next reads a complete
        // configuration.
        out.close();
        m_tool = std::make_unique<nettest::BackgroundTool>(
            std::vector<std::string>{LUMORA_TOOL_DCMQRSCP, "-c", config, "-d"}, folder + "/dcmqrscp.log");
    }
    unsigned short Port() const { return m_nPort; }
    bool Indexed() const { return m_bIndexed; }
    static constexpr const char* kStudy = "1.2.826.0.1.3680043.9999.7";

private:
    unsigned short m_nPort;
    bool m_bIndexed = false;
    // Owned here, so the running server is tied to this object and a test has to keep the archive
    // for as long as it makes requests.
    std::unique_ptr<nettest::BackgroundTool> m_tool;
};
} // namespace

class NetworkTabRetrieve : public NetworkTab
{
protected:
    void SetUp() override
    {
        // The empty database of the build stands for the program's resources.
        PlatformFolders::SetResourcesFolder(LUMORA_DB_RESOURCES);
        NetworkTab::SetUp();
    }
    void TearDown() override
    {
        // The base shuts the program down, so the resources folder is cleared only afterwards and
        // is still set while the program closes.
        NetworkTab::TearDown();
        PlatformFolders::SetResourcesFolder("");
    }
    // The archive moving to our listener under our AE title, the tab launched with it as its
    // node and showing its one study; false when a step failed.
    bool ShowArchivedStudy(std::unique_ptr<QRArchive>& archive, const char* szOurTitle)
    {
        // One port has to agree in two places: the settings, from which the program's listener
        // takes it, and the archive's host table, to which images are sent. Both are therefore set
        // before the launch.
        const unsigned int nOurPort = nettest::FreePort();
        UserDefaults::SetInteger("Client Port", nOurPort);
        UserDefaults::SetString("Client AE Title", szOurTitle);
        archive = std::make_unique<QRArchive>(m_dir.File("qr"), nOurPort);
        if (!archive->Indexed())
            return false;
        LaunchWith({Node("QRSCP", "127.0.0.1", archive->Port())});
        const auto ready = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        // The server needs a moment before it accepts connections, so it is asked every 50 ms for
        // up to 10 seconds. If it never answers, the query below fails and the function returns
        // false.
        while (!DNL_RequestCEcho("QRSCP", "127.0.0.1", archive->Port(), false) &&
               std::chrono::steady_clock::now() < ready)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        std::vector<MCNetFieldArray> studies;
        // An empty identifier sets no condition, so every study of the archive matches, and
        // exactly one is expected.
        if (!DNL_RequestCFind("QRSCP", "127.0.0.1", archive->Port(), false, "STUDY", MCNetFieldArray(), studies) ||
            studies.size() != 1)
            return false;
        // Puts the results into the tab directly, without going through its search buttons.
        tab().setResults(studies);
        return true;
    }
};

TEST_F(NetworkTabRetrieve, MovedStudyOpensThroughThePoll)
{
    std::unique_ptr<QRArchive> archive;
    ASSERT_TRUE(ShowArchivedStudy(archive, "VISTREL"));
    tab().tableViewQueryStudy->clearSelection();
    EXPECT_FALSE(tab().buttonGetStudyNode->isEnabled());
    tab().tableViewQueryStudy->selectRow(0);
    EXPECT_TRUE(tab().buttonGetStudyNode->isEnabled());
    // Index 0 retrieves by C-MOVE and index 1 by C-GET.
    tab().comboRetrieveProtocol->setCurrentIndex(0);
    tab().buttonGetStudy();

    // The poll starts the job, shows its association and opens both series when they arrive.
    std::set<std::string> services;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // Ends as soon as both series are open; the 30 seconds only keep a failed transfer from
    // hanging the test.
    while (doc().getSeriesCount() < 2 && std::chrono::steady_clock::now() < deadline)
    {
        Tick();
        for (const std::string& service : ActivityColumn(*tab().tableNetworkActivity, "Service"))
            services.insert(service);
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(doc().getSeriesCount(), 2u);
    EXPECT_TRUE(services.count("C-MOVE")) << services.size();
    std::set<std::string> uids;
    unsigned long nFrames = 0;
    for (unsigned long i = 0; i < doc().getSeriesCount(); ++i)
    {
        CDicomSeries* series = doc().getSeries(i)->getDICOMSeries();
        uids.insert(static_cast<const char*>(series->GetSeriesInstanceUID()));
        // Two single-frame images in one series and one in the other add up to the three frames
        // expected below.
        nFrames += series->GetFrameCount();
    }
    EXPECT_EQ(uids, (std::set<std::string>{"1.2.826.0.1.3680043.9999.7.1", "1.2.826.0.1.3680043.9999.7.2"}));
    EXPECT_EQ(nFrames, 3u);
}

// A move the archive refuses (it does not know our AE title as a destination) says why in the
// activity table, in the archive's status.
TEST_F(NetworkTabRetrieve, RefusedMoveSaysWhyInTheActivityTable)
{
    std::unique_ptr<QRArchive> archive;
    // The archive's host table knows only VISTREL, so a move to NOWHERE has no address to go to.
    ASSERT_TRUE(ShowArchivedStudy(archive, "NOWHERE"));
    tab().tableViewQueryStudy->selectRow(0);
    tab().comboRetrieveProtocol->setCurrentIndex(0);
    tab().buttonGetStudy();

    // Keeps the text of the failed row, since the row itself may be gone from the table by a later
    // tick.
    std::string result;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (result.empty() && std::chrono::steady_clock::now() < deadline)
    {
        Tick();
        TableNetworkActivity& activity = *tab().tableNetworkActivity;
        for (long long r = 0; r < activity.count(); ++r)
            if (activity.objectValueForTableColumn("Service", r) == "C-MOVE" &&
                activity.objectValueForTableColumn("Service Result", r).startsWith("Failed"))
                result = activity.objectValueForTableColumn("Service Result", r).toStdString();
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // A801H is the DICOM status for an unknown move destination. Both the code and its meaning
    // must reach the person.
    EXPECT_NE(result.find("Status A801H"), std::string::npos) << result;
    EXPECT_NE(result.find("Move Destination unknown"), std::string::npos) << result;
    EXPECT_EQ(doc().getSeriesCount(), 0u);
}

namespace
{
// Builds one study as a query would return it. The level 0008,0052 is optional, because an archive
// may leave it out of its answer.
MCNetFieldArray StudyResult(const char* uid, bool bWithLevel)
{
    MCNetFieldArray result;
    auto add = [&](unsigned short g, unsigned short e, const std::string& value)
    {
        MCNetField field;
        field.AddField(g, e, static_cast<unsigned int>(value.size()),
                       reinterpret_cast<const unsigned char*>(value.c_str()), ' ');
        result.AddReplace(field);
    };
    if (bWithLevel)
        add(0x0008, 0x0052, "STUDY");
    // The date is there to be left out: the identifiers checked in the retrieve test must not
    // contain 0008,0020.
    add(0x0008, 0x0020, "20240102");
    add(0x0010, 0x0010, "DOE^JANE");
    add(0x0010, 0x0020, "PAT7");
    add(0x0020, 0x000D, uid);
    return result;
}

std::vector<std::string> Tags(const MCNetFieldArray& list)
{
    std::vector<std::string> tags;
    for (unsigned long i = 0; i < list.GetFieldCount(); ++i)
    {
        char tag[16];
        // Gives tags such as "0010,0020", nine characters and a terminator, in the order in which
        // the list holds them.
        std::snprintf(tag, sizeof tag, "%04X,%04X", list.GetField(i)->m_nGroup, list.GetField(i)->m_nElement);
        tags.push_back(tag);
    }
    return tags;
}
} // namespace

TEST_F(NetworkTab, RetrieveQueuesOneJobPerSelectedStudy)
{
    // Nothing has to listen on this port. The test makes no tick, so the jobs stay in the queue
    // and are inspected instead of run.
    LaunchWith({Node("QRSCP", "127.0.0.1", 1)});
    struct Case
    {
        const char* what;
        int protocol;
        size_t studies;
        bool openBefore;
    };
    const std::vector<Case> cases = {{"two by C-MOVE", 0, 2, false}, {"three by C-GET", 1, 3, false}};
    for (const Case& c : cases)
    {
        std::vector<MCNetFieldArray> results;
        // Only the first study is built without the level, so jobs 0 and 1 show both forms of the
        // identifier.
        for (size_t i = 0; i < c.studies; ++i)
            results.push_back(StudyResult(("1.2.3." + std::to_string(i)).c_str(), i != 0));
        // Both the setting and its check box start switched off, so a later value of 1 can only
        // come from the retrieve itself.
        UserDefaults::SetInteger("Open Transferred Series", 0);
        tab().checkOpenTransferred->setChecked(false);
        tab().setResults(results);
        tab().tableViewQueryStudy->selectAll();
        tab().comboRetrieveProtocol->setCurrentIndex(c.protocol);
        tab().buttonGetStudy();
        std::vector<MCNetJob> jobs;
        DNL_GetAllNetJobs(jobs);
        // Empties the queue, so the next case and the check without a selection see only jobs of
        // their own.
        DNL_DeleteAllNetJobs();
        ASSERT_EQ(jobs.size(), c.studies) << c.what;
        // Retrieving three or more studies switches the opening of transferred series on: two
        // leave it at 0, three set it to 1.
        EXPECT_EQ(UserDefaults::GetInteger("Open Transferred Series"), c.studies >= 3 ? 1 : 0) << c.what;
        EXPECT_EQ(tab().checkOpenTransferred->isChecked(), c.studies >= 3) << c.what;
        // The first result lacks the level: only the study, name and ID are asked for.
        EXPECT_EQ(Tags(jobs[0].m_Identifier), (std::vector<std::string>{"0010,0010", "0010,0020", "0020,000D"}));
        EXPECT_EQ(Tags(jobs[1].m_Identifier),
                  (std::vector<std::string>{"0008,0052", "0010,0010", "0010,0020", "0020,000D"}));
        for (const MCNetJob& job : jobs)
        {
            EXPECT_EQ(std::string(static_cast<const char*>(job.m_strAETitle)), "QRSCP");
            EXPECT_FALSE(job.m_bTLS);
            if (c.protocol == 0)
            {
                // Type 1 is the move job. It proposes a single context, the Study Root move,
                // because the images arrive over another association at our listener.
                EXPECT_EQ(job.m_nJobType, 1u);
                ASSERT_EQ(job.m_vPresentationContexts.size(), 1u);
                EXPECT_EQ(std::string(static_cast<const char*>(job.m_vPresentationContexts[0].strAbstractSyntax)),
                          "1.2.840.10008.5.1.4.1.2.2.2");
                continue;
            }
            EXPECT_EQ(job.m_nJobType, 3u);
            // With C-GET the images come back on the same association, so the storage classes have
            // to be proposed along with the request itself.
            ASSERT_EQ(job.m_vPresentationContexts.size(), 69u);
            // DICOM context IDs are odd, so 69 contexts numbered from 1 end at 2 * 69 - 1 = 137.
            EXPECT_EQ(job.m_vPresentationContexts.back().nID, 137);
            for (const MCPresentationContext& context : job.m_vPresentationContexts)
            {
                const std::string uid = static_cast<const char*>(context.strAbstractSyntax);
                const std::string first = static_cast<const char*>(context.vTransferSyntaxes.front());
                const std::string last = static_cast<const char*>(context.vTransferSyntaxes.back());
                // The transfer syntaxes offered depend on the image class: multi-frame ultrasound
                // starts with JPEG Baseline, multi-frame greyscale secondary capture ends with
                // JPEG Lossless, and CT begins and ends with uncompressed syntaxes.
                if (uid == "1.2.840.10008.5.1.4.1.1.3.1")
                {
                    EXPECT_EQ(first, "1.2.840.10008.1.2.4.50");
                }
                else if (uid == "1.2.840.10008.5.1.4.1.1.7.2")
                {
                    EXPECT_EQ(last, "1.2.840.10008.1.2.4.70");
                }
                else if (uid == "1.2.840.10008.5.1.4.1.1.2")
                {
                    EXPECT_EQ(first + " " + last, "1.2.840.10008.1.2.1 1.2.840.10008.1.2.2");
                }
            }
        }
    }
    // Nothing is queued without a selection.
    tab().tableViewQueryStudy->clearSelection();
    tab().buttonGetStudy();
    std::vector<MCNetJob> jobs;
    DNL_GetAllNetJobs(jobs);
    EXPECT_TRUE(jobs.empty());
}

TEST(NetworkSetupAddress, FirstAddressWithoutZeroPartsIsShown)
{
    EXPECT_EQ(NSNetworkSetup::DisplayedAddress({"10.0.0.5"}), "");
    EXPECT_EQ(NSNetworkSetup::DisplayedAddress({"10.0.0.5", "192.168.1.7", "172.16.3.4"}), "192.168.1.7");
    // A part above 255 or fewer than four parts also rules an address out.
    EXPECT_EQ(NSNetworkSetup::DisplayedAddress({"256.1.1.1", "1.2.3"}), "");
    // The addresses are those of the machine running the test, so only the absence of the loopback
    // address can be checked.
    for (const std::string& address : NSNetworkSetup::getIPv4Addresses())
        EXPECT_NE(address, "127.0.0.1");
}

TEST_F(NetworkTab, SetupDialogStoresTheSettingsAndRestartsTheListener)
{
    // 9 is not among the choices, and the dialog shows index 1 for it. That index stands for 2
    // connections, which is what OK stores later although the box is never touched.
    UserDefaults::SetInteger("Maximum Connections", 9);
    LaunchWith({Node("PACS", "10.0.0.1", 104), Node("ARCHIVE", "10.0.0.3", 11112)});
    const std::vector<uint8_t> before = testsupport::ReadBytes(ConfigFolder() + "/servers.bcfg");

    // Cancel after deleting a node changes nothing.
    m_script.AnswerWindow(
        [](PlatformWindowController& controller)
        {
            // A cast to a reference throws if some other window opens, so the test cannot go on
            // with the wrong dialog.
            auto& setup = dynamic_cast<NSNetworkSetup&>(controller);
            // This test stored neither a title nor a port, so the fields show the defaults.
            EXPECT_EQ(setup.textFieldAETitle->text(), "MERIDMAC1");
            EXPECT_EQ(setup.textFieldPort->text(), "11112");
            EXPECT_EQ(setup.comboMaximumConnections->currentIndex(), 1);
            EXPECT_EQ(setup.comboServiceTimeOut->currentIndex(), 5);
            // The first of the two nodes is selected: there is one after it, but it cannot move
            // any nearer to the front.
            EXPECT_TRUE(setup.buttonNext->isEnabled());
            EXPECT_FALSE(setup.buttonFirst->isEnabled());
            setup.buttonDelete();
            // The dialog's table has already lost the node here, while the file and the engine
            // keep both until OK.
            EXPECT_EQ(setup.tableDICOMServers->count(), 1);
            setup.onButtonCancel();
        });
    EXPECT_TRUE(m_delegate->performAction("onMenuNetworkSetup:"));
    EXPECT_EQ(testsupport::ReadBytes(ConfigFolder() + "/servers.bcfg"), before);
    EXPECT_EQ(EngineNodes().size(), 2u);

    // OK stores the settings, the node list and restarts the listener on the new port.
    const unsigned int nPort = nettest::FreePort();
    m_script.AnswerWindow(
        [nPort](PlatformWindowController& controller)
        {
            auto& setup = dynamic_cast<NSNetworkSetup&>(controller);
            setup.textFieldAETitle->setText("VISTREL2");
            setup.textFieldPort->setText(QString::number(nPort));
            setup.comboServiceTimeOut->setCurrentIndex(0);
            // Selects ARCHIVE, and the next call moves it to the front. The new order must show in
            // the chooser once the dialog has closed.
            setup.tableView->selectRow(1);
            setup.tableDICOMServers->moveSelectionFirst();
            setup.onButtonOK();
        });
    EXPECT_TRUE(m_delegate->performAction("onMenuNetworkSetup:"));
    EXPECT_EQ(UserDefaults::GetString("Client AE Title"), "VISTREL2");
    EXPECT_EQ(UserDefaults::GetInteger("Client Port"), static_cast<long long>(nPort));
    EXPECT_EQ(UserDefaults::GetInteger("Maximum Connections"), 2);
    // The first entry of the time-out box is stored as 1 and gives the engine a time-out of 5.
    EXPECT_EQ(UserDefaults::GetInteger("Service Timeout"), 1);
    EXPECT_EQ(g_nTimeOut, 5u);
    EXPECT_EQ(g_nMaxJobs, 2u);
    EXPECT_EQ(NetListenerPort(), nPort);
    EXPECT_EQ(std::string(static_cast<const char*>(DNL_GetAETitle())), "VISTREL2");
    EXPECT_EQ(ChooserItems(), (std::vector<std::string>{"ARCHIVE@10.0.0.3", "PACS@10.0.0.1", "All Above"}));
    // The time-out is a global of the process and outlives the fixture, so it is raised again
    // before other tests use the network with a value of 5.
    g_nTimeOut = 60;
}
