// The network setup dialog's node table as a person uses it: Insert and Edit through the node
// entry dialogs, the double click, reordering and deleting, what "servers.bcfg" holds after OK
// (read byte by byte here) and that Cancel keeps it, and echoes answered by DCMTK's storescp or
// by nobody.

#include "browsers/NSNetworkSetup.h"
#include "browsers/NSViewNetwork.h"
#include "browsers/NetworkNodeList.h"
#include "browsers/TableDICOMServers.h"

#include "NetworkTabFixture.h"

#include "PlatformAlert.h"
#include "PlatformFolders.h"
#include "UserDefaults.h"
#include "core/tests/TestSupport.h"
#include "network/NetGlobals.h"
#include "network/NetNodes.h"
#include "network/tests/NetTestSupport.h"
#include "tests/WidgetTest.h"
#include "ui/dialogs/NSEditDicomSCP.h"
#include "ui/dialogs/NSInsertDicomSCP.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableView>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace
{
// The records of a node list file as "AE@host:port", read from the bytes by their offsets.
std::vector<std::string> FileRecords(const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> records;
    if (bytes.size() < 16 || std::string(bytes.begin(), bytes.begin() + 4) != "SCFG")
        return {"not a node list"};
    for (size_t at = 16; at + 516 <= bytes.size(); at += 516)
    {
        const char* text = reinterpret_cast<const char*>(bytes.data() + at);
        const uint32_t port = bytes[at + 512] | bytes[at + 513] << 8 | bytes[at + 514] << 16 |
                              static_cast<uint32_t>(bytes[at + 515]) << 24;
        records.push_back(std::string(text, strnlen(text, 256)) + "@" +
                          std::string(text + 256, strnlen(text + 256, 256)) + ":" + std::to_string(port));
    }
    return records;
}

std::vector<std::string> EngineRecords()
{
    std::vector<_SERVERLIST> nodes;
    DNL_GetServerList(nodes);
    std::vector<std::string> records;
    for (const _SERVERLIST& node : nodes)
        records.push_back(std::string(node.szAETitle) + "@" + node.szHost + ":" + std::to_string(node.nPort) +
                          (node.bTLS ? "+tls" : ""));
    return records;
}

// The rows the table shows, as "AE@host:port".
std::vector<std::string> Shown(TableDICOMServers& table)
{
    std::vector<std::string> rows;
    for (int r = 0; r < table.rowCount(); ++r)
        rows.push_back((table.objectValueForTableColumn("AE Title", r) + "@" +
                        table.objectValueForTableColumn("IP Address", r) + ":" +
                        table.objectValueForTableColumn("Port", r))
                           .toStdString());
    return rows;
}

long Selected(NSNetworkSetup& setup)
{
    const std::vector<long> rows = setup.tableDICOMServers->selectedRowIndexes();
    return rows.empty() ? -1 : rows.front();
}

// A double click on the row, as the mouse makes it.
void DoubleClickRow(QTableView& view, int row)
{
    const QPoint at = view.visualRect(view.model()->index(row, 1)).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease, QEvent::MouseButtonDblClick,
                              QEvent::MouseButtonRelease})
    {
        QMouseEvent event(type, at, view.viewport()->mapToGlobal(at), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &event);
    }
}

// OK with the own port 0, so the restarted engine opens no listener on a fixed port.
void PressOK(NSNetworkSetup& setup)
{
    setup.textFieldPort->setText("0");
    setup.PressOK();
}

} // namespace

// The setup dialog run from the Network menu over a node list written before launch.
class NetworkSetup : public NetworkTabFixture
{
protected:
    void TearDown() override
    {
        NetworkTabFixture::TearDown();
        EXPECT_EQ(m_script.Remaining(), 0u);
        // The engine's listener limits as the next test expects them.
        DNL_SetCheckCalledAETitle(false);
        DNL_SetAcceptUnknownQueries(false);
        DNL_SetMaxPDULength(65534);
        DNL_SetMaxAssociations(32);
        DNL_SetMaxMessageSize(1024ull * 1024 * 1024);
    }
    std::vector<uint8_t> FileBytes() const { return testsupport::ReadBytes(ConfigFolder() + "/servers.bcfg"); }
    void LaunchWith(const std::vector<std::tuple<const char*, const char*, unsigned int>>& nodes)
    {
        std::vector<_SERVERLIST> list;
        for (const auto& [ae, host, port] : nodes)
            list.push_back(NetworkNodeList::MakeNode(ae, host, port));
        NetworkTabFixture::LaunchWith(list);
    }
    // Runs the Network menu's Setup with the script playing the setup dialog.
    void RunSetup(std::function<void(NSNetworkSetup&)> script)
    {
        m_script.AnswerWindow([script](PlatformWindowController& controller)
                              { script(dynamic_cast<NSNetworkSetup&>(controller)); });
        EXPECT_TRUE(m_delegate->performAction("onMenuNetworkSetup:"));
    }
    // Queues the answer of a node entry dialog that the setup dialog opens next.
    template <class Dialog> void AnswerNodeDialog(std::function<void(Dialog&)> script)
    {
        m_script.AnswerWindow([script](PlatformWindowController& controller)
                              { script(dynamic_cast<Dialog&>(controller)); });
    }
};

TEST_F(NetworkSetup, NodeEditsReachTheFileAndTheEngineOnOK)
{
    LaunchWith({{"A", "10.0.0.1", 104}, {"B", "10.0.0.2", 105}, {"C", "10.0.0.3", 106}});
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            TableDICOMServers& table = *setup.tableDICOMServers;
            EXPECT_EQ(Selected(setup), 0);

            AnswerNodeDialog<NSInsertDicomSCP>(
                [](NSInsertDicomSCP& d)
                {
                    TypeKeys(*d.textAETitle, "D");
                    TypeKeys(*d.textIPAddress, "10.0.0.4");
                    TypeKeys(*d.textPort, "107");
                    d.PressOK();
                });
            setup.buttonInsertNode->click();
            EXPECT_EQ(Shown(table), (std::vector<std::string>{"A@10.0.0.1:104", "B@10.0.0.2:105", "C@10.0.0.3:106",
                                                              "D@10.0.0.4:107"}));
            EXPECT_EQ(Selected(setup), 3);
            EXPECT_TRUE(setup.buttonPrevious->isEnabled());
            EXPECT_FALSE(setup.buttonNext->isEnabled());
            EXPECT_FALSE(setup.buttonLast->isEnabled());

            // Reordering: each move selects the moved row; the buttons follow its place.
            struct Move
            {
                QPushButton* button;
                const char* order;
                long selected;
            };
            const Move moves[] = {
                {setup.buttonFirst, "DABC", 0},    {setup.buttonNext, "ADBC", 1},  {setup.buttonLast, "ABCD", 3},
                {setup.buttonPrevious, "ABDC", 2}, {setup.buttonFirst, "DABC", 0}, {setup.buttonNext, "ADBC", 1},
            };
            for (const Move& m : moves)
            {
                m.button->click();
                std::string order;
                for (const std::string& row : Shown(table))
                    order += row.substr(0, 1);
                EXPECT_EQ(order, m.order) << m.button->text().toStdString();
                EXPECT_EQ(Selected(setup), m.selected) << m.order;
                EXPECT_EQ(setup.buttonFirst->isEnabled(), m.selected > 0) << m.order;
                EXPECT_EQ(setup.buttonNext->isEnabled(), m.selected < 3) << m.order;
            }

            // A double click opens the row in the edit dialog; only the port is changed.
            AnswerNodeDialog<NSEditDicomSCP>(
                [](NSEditDicomSCP& d)
                {
                    EXPECT_EQ(d.textAETitle->text(), "B");
                    EXPECT_EQ(d.textIPAddress->text(), "10.0.0.2");
                    EXPECT_EQ(d.textPort->text(), "105");
                    RetypeKeys(*d.textPort, "205");
                    d.PressOK();
                });
            DoubleClickRow(*setup.tableView, 2);
            EXPECT_EQ(Shown(table)[2], "B@10.0.0.2:205");
            EXPECT_EQ(Selected(setup), 2);

            // Edit cancelled changes nothing.
            AnswerNodeDialog<NSEditDicomSCP>(
                [](NSEditDicomSCP& d)
                {
                    RetypeKeys(*d.textAETitle, "X");
                    d.PressCancel();
                });
            setup.buttonEditNode->click();
            EXPECT_EQ(Shown(table)[2], "B@10.0.0.2:205");

            // Delete without a question; the row that moves up keeps the selection.
            setup.tableView->selectRow(0);
            setup.buttonDeleteNode->click();
            EXPECT_EQ(Shown(table), (std::vector<std::string>{"D@10.0.0.4:107", "B@10.0.0.2:205", "C@10.0.0.3:106"}));
            EXPECT_EQ(Selected(setup), 0);
            EXPECT_TRUE(setup.buttonEditNode->isEnabled());
            PressOK(setup);
        });
    const std::vector<uint8_t> bytes = FileBytes();
    EXPECT_EQ(bytes.size(), 16u + 3u * 516u);
    EXPECT_EQ(bytes[8], 1);
    const std::vector<std::string> expected = {"D@10.0.0.4:107", "B@10.0.0.2:205", "C@10.0.0.3:106"};
    EXPECT_EQ(FileRecords(bytes), expected);
    EXPECT_EQ(EngineRecords(), expected);
    // The network tab lists the new nodes.
    QComboBox& chooser = *m_delegate->getNetworkView()->comboAETitle;
    ASSERT_EQ(chooser.count(), 4);
    EXPECT_EQ(chooser.itemText(0).toStdString(), "D@10.0.0.4");
}

TEST_F(NetworkSetup, CancelAndEscapeKeepTheFileAndTheEngine)
{
    LaunchWith({{"A", "10.0.0.1", 104}, {"B", "10.0.0.2", 105}});
    const std::vector<uint8_t> before = FileBytes();
    const std::vector<std::string> engine = EngineRecords();
    for (const bool bEscape : {false, true})
    {
        RunSetup(
            [&](NSNetworkSetup& setup)
            {
                AnswerNodeDialog<NSInsertDicomSCP>(
                    [](NSInsertDicomSCP& d)
                    {
                        TypeKeys(*d.textAETitle, "NEW");
                        TypeKeys(*d.textIPAddress, "10.0.0.9");
                        TypeKeys(*d.textPort, "1");
                        d.PressOK();
                    });
                setup.buttonInsertNode->click();
                AnswerNodeDialog<NSEditDicomSCP>(
                    [](NSEditDicomSCP& d)
                    {
                        RetypeKeys(*d.textAETitle, "CHANGED");
                        d.PressOK();
                    });
                setup.tableView->selectRow(1);
                setup.buttonEditNode->click();
                setup.buttonFirst->click();
                setup.buttonDeleteNode->click();
                EXPECT_EQ(Shown(*setup.tableDICOMServers),
                          (std::vector<std::string>{"A@10.0.0.1:104", "NEW@10.0.0.9:1"}));
                bEscape ? setup.PressEscape() : setup.PressCancel();
            });
        EXPECT_EQ(FileBytes(), before) << bEscape;
        EXPECT_EQ(EngineRecords(), engine) << bEscape;
    }
}

// The listener's limits: shown with their defaults, typed as a person types (a letter is not
// taken, a number below the range is raised to it on OK), stored, applied to the engine and
// shown again the next time.
TEST_F(NetworkSetup, ListenerLimitsAreShownStoredAndApplied)
{
    constexpr long long MiB = 1024 * 1024;
    // The check boxes and the three fields as "on|off on|off PDU associations MiB".
    auto shown = [](NSNetworkSetup& setup)
    {
        return std::string(setup.checkBoxCheckCalledAETitle->isChecked() ? "on " : "off ") +
               (setup.checkBoxAcceptUnknownNodes->isChecked() ? "on " : "off ") +
               (setup.textFieldMaximumPDU->text() + " " + setup.textFieldMaximumAssociations->text() + " " +
                setup.textFieldLargestMessage->text())
                   .toStdString();
    };
    LaunchWith({});
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            EXPECT_EQ(shown(setup), "off off 65534 32 1024");
            setup.checkBoxCheckCalledAETitle->click();
            setup.checkBoxAcceptUnknownNodes->click();
            RetypeKeys(*setup.textFieldMaximumPDU, "12");
            RetypeKeys(*setup.textFieldMaximumAssociations, "4x0");
            RetypeKeys(*setup.textFieldLargestMessage, "2");
            EXPECT_EQ(setup.textFieldMaximumAssociations->text(), "40");
            PressOK(setup);
        });
    EXPECT_EQ(UserDefaults::GetInteger("Check Called AE Title"), 1);
    EXPECT_EQ(UserDefaults::GetInteger("Accept queries and retrieves from unknown nodes"), 1);
    EXPECT_EQ(UserDefaults::GetInteger("Maximum PDU Length"), 4096);
    EXPECT_EQ(UserDefaults::GetInteger("Maximum Associations"), 40);
    EXPECT_EQ(UserDefaults::GetInteger("Largest Message"), 2 * MiB);
    EXPECT_TRUE(DNL_GetCheckCalledAETitle());
    EXPECT_TRUE(DNL_GetAcceptUnknownQueries());
    EXPECT_EQ(DNL_GetMaxPDULength(), 4096u);
    EXPECT_EQ(DNL_GetMaxAssociations(), 40u);
    EXPECT_EQ(DNL_GetMaxMessageSize(), static_cast<uint64_t>(2 * MiB));
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            EXPECT_EQ(shown(setup), "on on 4096 40 2");
            setup.onButtonCancel();
        });
}

TEST_F(NetworkSetup, WithoutNodesOnlyInsertWorksAndInsertWaitsForAnEcho)
{
    LaunchWith({});
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            EXPECT_TRUE(setup.buttonInsertNode->isEnabled());
            for (QPushButton* b : {setup.buttonEditNode, setup.buttonDeleteNode, setup.buttonEchoNode,
                                   setup.buttonFirst, setup.buttonPrevious, setup.buttonNext, setup.buttonLast})
                EXPECT_FALSE(b->isEnabled()) << b->text().toStdString();
            // Without a selection Edit and Echo open nothing (an opened window would be a failure).
            setup.buttonEdit();
            setup.buttonEcho();
            // While an echo runs Insert is ignored.
            setup.isWorking = true;
            setup.buttonInsert();
            setup.isWorking = false;
            // An entry dialog closed with its close box inserts nothing.
            AnswerNodeDialog<NSInsertDicomSCP>([](NSInsertDicomSCP& d) { d.PressCloseBox(); });
            setup.buttonInsertNode->click();
            EXPECT_EQ(setup.tableDICOMServers->count(), 0);
            PressOK(setup);
        });
    EXPECT_EQ(FileBytes().size(), 16u);
    EXPECT_TRUE(EngineRecords().empty());
}

namespace
{
// Edits the cell in place as a person does with the keyboard: the edit key, the new text,
// Return.
void EditCell(QTableView& view, int row, int column, const QString& text)
{
    view.setCurrentIndex(view.model()->index(row, column));
    QKeyEvent edit(QEvent::KeyPress, Qt::Key_F2, Qt::NoModifier);
    QApplication::sendEvent(&view, &edit);
    // The editor open now; closed ones may wait for their deletion.
    QLineEdit* editor = nullptr;
    for (QLineEdit* field : view.viewport()->findChildren<QLineEdit*>())
        if (field->isVisible())
            editor = field;
    ASSERT_NE(editor, nullptr);
    editor->selectAll();
    TypeKeys(*editor, text);
    QKeyEvent commit(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(editor, &commit);
    QApplication::processEvents(); // the view commits the editor's text in a queued call
}
} // namespace

TEST_F(NetworkSetup, CellsEditedInPlaceAreSavedAndAnEmptiedRowIsDroppedOnReading)
{
    LaunchWith({{"A", "10.0.0.1", 104}, {"B", "10.0.0.2", 105}, {"C", "10.0.0.3", 106}});
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            QTableView& view = *setup.tableView;
            EditCell(view, 0, 3, "204x");
            EditCell(view, 0, 1, "AA");
            EXPECT_EQ(Shown(*setup.tableDICOMServers)[0], "AA@10.0.0.1:204");
            // Letters give port 0: the row and every row after it disappear from the view.
            EditCell(view, 1, 3, "abc");
            EXPECT_EQ(Shown(*setup.tableDICOMServers), std::vector<std::string>{"AA@10.0.0.1:204"});
            EXPECT_EQ(view.model()->rowCount(), 1);
            // The selected row went with them: no move is offered.
            EXPECT_EQ(Selected(setup), -1);
            EXPECT_FALSE(setup.buttonNext->isEnabled());
            PressOK(setup);
        });
    // The file keeps every row; reading it again hands the engine only the complete ones.
    EXPECT_EQ(FileRecords(FileBytes()),
              (std::vector<std::string>{"AA@10.0.0.1:204", "B@10.0.0.2:0", "C@10.0.0.3:106"}));
    EXPECT_EQ(EngineRecords(), (std::vector<std::string>{"AA@10.0.0.1:204", "C@10.0.0.3:106"}));
}

TEST_F(NetworkSetup, AReadOnlyNodeListIsNotReplaced)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root writes read-only files";
    LaunchWith({{"A", "10.0.0.1", 104}});
    const std::vector<uint8_t> before = FileBytes();
    ::chmod((ConfigFolder() + "/servers.bcfg").c_str(), 0444);
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            setup.buttonDeleteNode->click();
            PressOK(setup);
        });
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(NetworkSetup, ANodeListThatCannotBeWrittenIsReported)
{
    LaunchWith({{"A", "10.0.0.1", 104}});
    // A folder in the file's place cannot be replaced, not even by root.
    fs::remove(ConfigFolder() + "/servers.bcfg");
    fs::create_directories(ConfigFolder() + "/servers.bcfg/kept");
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            setup.buttonDeleteNode->click();
            m_script.AnswerAlert(PlatformAlert::FirstButton);
            PressOK(setup);
        });
    ASSERT_FALSE(m_script.Alerts().empty());
    EXPECT_EQ(m_script.Alerts().back().message, "The DICOM node list could not be saved");
    EXPECT_TRUE(fs::is_directory(ConfigFolder() + "/servers.bcfg/kept"));
}

TEST_F(NetworkSetup, EchoReportsTheSelectedNode)
{
    ASSERT_FALSE(std::string(LUMORA_TOOL_STORESCP).empty());
    fs::create_directories(m_dir.File("scp"));
    nettest::StoreSCP scp(LUMORA_TOOL_STORESCP, m_dir.File("scp"));
    ASSERT_TRUE(scp.Ready());
    const unsigned short nClosed = nettest::FreePort();
    LaunchWith({{"STORESCP", "127.0.0.1", scp.Port()}, {"NOONE", "127.0.0.1", nClosed}});
    RunSetup(
        [&](NSNetworkSetup& setup)
        {
            for (int row : {0, 1})
            {
                setup.tableView->selectRow(row);
                m_script.AnswerAlert(PlatformAlert::FirstButton);
                setup.buttonEchoNode->click();
                EXPECT_FALSE(setup.isWorking);
                EXPECT_TRUE(setup.window()->isVisible());
            }
            setup.PressCancel();
        });
    ASSERT_EQ(m_script.Alerts().size(), 2u);
    EXPECT_EQ(m_script.Alerts()[0].message, "Successful C-ECHO request");
    EXPECT_EQ(m_script.Alerts()[0].informative,
              "AE Title: STORESCP\nIP: 127.0.0.1\nPort: " + std::to_string(scp.Port()));
    EXPECT_EQ(m_script.Alerts()[1].message, "Failed C-ECHO request");
    EXPECT_EQ(m_script.Alerts()[1].informative, "AE Title: NOONE\nIP: 127.0.0.1\nPort: " + std::to_string(nClosed) +
                                                    "\nConnection refused (nothing listens on that port)");
}

TEST(NodeListText, LongTextsAreCutBeforeACharacter)
{
    struct Case
    {
        std::string text;
        size_t nKept;
    };
    const std::string twoByte = "\xC3\xA9"; // é
    std::string mixed = std::string(254, 'a');
    mixed += twoByte;
    std::string longTwo;
    for (int i = 0; i < 200; ++i)
        longTwo += twoByte;
    const Case cases[] = {
        {std::string(255, 'a'), 255},
        {std::string(300, 'a'), 255},
        {mixed, 254},   // the character at bytes 254-255 would be split
        {longTwo, 254}, // 127 whole characters
    };
    for (const Case& c : cases)
    {
        const _SERVERLIST node = NetworkNodeList::MakeNode(c.text, c.text, 1);
        EXPECT_EQ(strnlen(node.szAETitle, 256), c.nKept) << c.text.size();
        EXPECT_EQ(strnlen(node.szHost, 256), c.nKept) << c.text.size();
        const QString back = QString::fromUtf8(node.szAETitle);
        EXPECT_FALSE(back.contains(QChar::ReplacementCharacter)) << c.text.size();
    }
}
