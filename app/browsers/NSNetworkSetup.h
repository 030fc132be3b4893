#pragma once

// The network setup dialog: the local node's client settings and the node table. Nothing is
// stored before OK; the Network menu's Setup command applies what OK stored.

#include "PlatformWindowController.h"

#include <string>
#include <vector>

class AppDelegate;
class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTableView;
class TableDICOMServers;

class NSNetworkSetup : public PlatformWindowController
{
public:
    NSNetworkSetup();
    ~NSNetworkSetup() override;

    // The machine's IPv4 addresses in interface order, loopback left out.
    static std::vector<std::string> getIPv4Addresses();
    // The first address of four numbers from 1 to 255; "" when none.
    static std::string DisplayedAddress(const std::vector<std::string>& addresses);
    // The listener's limits as the settings hold them and their defaults.
    static constexpr long long kDefaultMaximumPDU = 65534;
    static constexpr long long kDefaultMaximumAssociations = 32;
    static constexpr long long kDefaultLargestMessage = 1024ll * 1024 * 1024;

    void enableButtons();
    void tableSelectionChanged();
    // The node table's double click: the same as Edit.
    void editSelected();
    void buttonInsert();
    void buttonEdit();
    void buttonDelete();
    void buttonEcho();
    void buttonMoveFirst();
    void buttonMovePrevious();
    void buttonMoveNext();
    void buttonMoveLast();
    void onButtonOK() override;

    bool isWorking = false;
    QLineEdit* textFieldAETitle = nullptr;
    QLineEdit* textFieldPort = nullptr;
    QLineEdit* textFieldIPAddress = nullptr;
    QComboBox* comboMaximumConnections = nullptr;
    QComboBox* comboServiceTimeOut = nullptr;
    // The listener's limits: the called AE title check, whether nodes outside the node list may
    // query and retrieve, the PDU length it announces, the associations it runs at once and the
    // largest message it takes (in MiB).
    QCheckBox* checkBoxCheckCalledAETitle = nullptr;
    QCheckBox* checkBoxAcceptUnknownNodes = nullptr;
    QLineEdit* textFieldMaximumPDU = nullptr;
    QLineEdit* textFieldMaximumAssociations = nullptr;
    QLineEdit* textFieldLargestMessage = nullptr;
    QTableView* tableView = nullptr;
    TableDICOMServers* tableDICOMServers = nullptr;
    QPushButton* buttonInsertNode = nullptr;
    QPushButton* buttonEditNode = nullptr;
    QPushButton* buttonDeleteNode = nullptr;
    QPushButton* buttonEchoNode = nullptr;
    QPushButton* buttonFirst = nullptr;
    QPushButton* buttonPrevious = nullptr;
    QPushButton* buttonNext = nullptr;
    QPushButton* buttonLast = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
};

// The Network menu's commands: the network window, the setup dialog and applying it, the report.
void RegisterNetworkCommands(AppDelegate& delegate);
