/*
 * Runs the dialog in which the local node's network settings and the table of remote nodes are
 * edited, and registers the Network menu's commands. buildWindow creates the widgets, then
 * windowDidLoad fills them from UserDefaults and binds the node table to its view, so the second
 * depends on the first. The node buttons work on the selected row of the table model and then
 * recompute which buttons are enabled. onButtonOK writes the settings and saves the nodes before
 * it closes the window, because the setup command refreshes the network view and the network as
 * soon as the modal run returns.
 */
#include "NSNetworkSetup.h"

#include "NSNetworkReport.h"
#include "NSViewNetwork.h"
#include "TableDICOMServers.h"

#include "shell/AppDelegate.h"
#include "shell/NSSecondWindow.h"

#include "PlatformAlert.h"
#include "UserDefaults.h"
#include "network/NetRequests.h"
#include "ui/dialogs/DialogButtons.h"
#include "ui/dialogs/NSEditDicomSCP.h"
#include "ui/dialogs/NSInsertDicomSCP.h"
#include "ui/dialogs/TableRowSelection.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <netinet/in.h>

#include <algorithm>
#include <sstream>
#include <utility>

namespace
{
// Converts between the two units of the largest message: UserDefaults holds bytes, the field shows
// MiB. The default of 1 GiB is shown as 1024.
constexpr long long kMiB = 1024 * 1024;

// A whole number field that takes only digits within its range.
QLineEdit* NumberField(QWidget* parent, int bottom, int top)
{
    auto* field = new QLineEdit(parent);
    // The validator is a child of the field and is deleted with it. QIntValidator still lets an
    // unfinished number stand while typing, such as 12 in a field that starts at 4096, so reading
    // goes through FieldValue, which clamps.
    field->setValidator(new QIntValidator(bottom, top, field));
    return field;
}

// The field's number brought into its validator's range; the fallback when it holds none.
long long FieldValue(const QLineEdit& field, long long fallback)
{
    // An empty field fails the conversion and gives the fallback, which is returned without being
    // clamped.
    bool bOK = false;
    const long long value = field.text().toLongLong(&bOK);
    if (!bOK)
        return fallback;
    // The cast is unchecked: pass only fields made by NumberField, whose validator is a
    // QIntValidator.
    const auto* validator = static_cast<const QIntValidator*>(field.validator());
    // With the PDU field's range of 4096 to 1048576, a typed 100 is read as 4096. The explicit
    // long long widens the validator's int bounds to the type of the value.
    return std::clamp<long long>(value, validator->bottom(), validator->top());
}
} // namespace

NSNetworkSetup::NSNetworkSetup() : PlatformWindowController("NSNetworkSetup") {}

NSNetworkSetup::~NSNetworkSetup() = default;

std::vector<std::string> NSNetworkSetup::getIPv4Addresses()
{
    std::vector<std::string> addresses;
    ifaddrs* list = nullptr;
    // On failure there is no list to free, and the caller gets an empty vector, the same as for a
    // machine without a matching address.
    if (::getifaddrs(&list) != 0)
        return addresses;
    for (ifaddrs* entry = list; entry != nullptr; entry = entry->ifa_next)
    {
        // An interface may have no address at all, so the null test must come before the family is
        // read. Entries of other families, such as IPv6, are passed over.
        if (entry->ifa_addr == nullptr || entry->ifa_addr->sa_family != AF_INET)
            continue;
        char text[INET_ADDRSTRLEN] = {};
        // The cast to sockaddr_in holds only because the family was found to be AF_INET above.
        const auto* address = reinterpret_cast<const sockaddr_in*>(entry->ifa_addr);
        if (::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text) != nullptr && std::string(text) != "127.0.0.1")
            addresses.push_back(text);
    }
    ::freeifaddrs(list);
    return addresses;
}

std::string NSNetworkSetup::DisplayedAddress(const std::vector<std::string>& addresses)
{
    for (const std::string& address : addresses)
    {
        // Splits the address at its dots and stops at the first part that fails, so one bad part
        // rejects the address and the search goes on with the next one.
        std::istringstream in(address);
        std::string part;
        int nParts = 0;
        bool bOK = true;
        while (bOK && std::getline(in, part, '.'))
        {
            // Up to three digits and nothing else, tested before std::stoi: the conversion then
            // sees at most 999 and can neither throw nor overflow.
            bOK = !part.empty() && part.size() <= 3 && part.find_first_not_of("0123456789") == std::string::npos;
            const int nValue = bOK ? std::stoi(part) : 0;
            bOK = bOK && nValue >= 1 && nValue <= 255;
            ++nParts;
        }
        // The count catches addresses whose parts are all valid but too few or too many, such as
        // 1.2.3.
        if (bOK && nParts == 4)
            return address;
    }
    return {};
}

void NSNetworkSetup::buildWindow(QDialog& window)
{
    window.setWindowTitle("Network Setup");
    auto* layout = new QVBoxLayout(&window);
    auto* form = new QFormLayout;
    textFieldAETitle = new QLineEdit(&window);
    textFieldPort = new QLineEdit(&window);
    // An emptied port field is stored as 0 by onButtonOK, and windowDidLoad takes 0 as not set and
    // shows the default port again.
    textFieldPort->setValidator(new QIntValidator(0, 65535, textFieldPort));
    textFieldIPAddress = new QLineEdit(&window);
    textFieldIPAddress->setReadOnly(true);
    comboMaximumConnections = new QComboBox(&window);
    // The setting stores the position in this list plus one, not the number shown: "8" is stored
    // as 4 and "Unlimited" as 5. Reordering or inserting entries changes the meaning of stored
    // settings, and the range test in windowDidLoad must follow the number of entries.
    comboMaximumConnections->addItems({"1", "2", "4", "8", "Unlimited"});
    comboServiceTimeOut = new QComboBox(&window);
    // Stored by position plus one as well, so "60 s" is 6; the same care applies to its nine
    // entries.
    comboServiceTimeOut->addItems({"5 s", "10 s", "20 s", "30 s", "45 s", "60 s", "90 s", "120 s", "180 s"});
    form->addRow("AE Title:", textFieldAETitle);
    form->addRow("Port:", textFieldPort);
    form->addRow("IP Address:", textFieldIPAddress);
    form->addRow("Maximum Connections:", comboMaximumConnections);
    form->addRow("Service Timeout:", comboServiceTimeOut);
    checkBoxCheckCalledAETitle = new QCheckBox("Check Called AE Title", &window);
    checkBoxAcceptUnknownNodes = new QCheckBox("Accept queries and retrieves from unknown nodes", &window);
    // The PDU length within what the listener can take in one piece (1 MiB).
    textFieldMaximumPDU = NumberField(&window, 4096, 1048576);
    textFieldMaximumAssociations = NumberField(&window, 1, 1024);
    textFieldLargestMessage = NumberField(&window, 1, 4096);
    form->addRow("", checkBoxCheckCalledAETitle);
    form->addRow("", checkBoxAcceptUnknownNodes);
    form->addRow("Maximum PDU Length (bytes):", textFieldMaximumPDU);
    form->addRow("Maximum Associations:", textFieldMaximumAssociations);
    form->addRow("Largest Message (MiB):", textFieldLargestMessage);
    layout->addLayout(form);
    tableView = new QTableView(&window);
    tableDICOMServers = new TableDICOMServers(&window);
    layout->addWidget(tableView, 1);
    auto* row = new QHBoxLayout;
    buttonInsertNode = new QPushButton("Insert", &window);
    buttonEditNode = new QPushButton("Edit", &window);
    buttonDeleteNode = new QPushButton("Delete", &window);
    buttonEchoNode = new QPushButton("Echo", &window);
    buttonFirst = new QPushButton("First", &window);
    buttonPrevious = new QPushButton("Previous", &window);
    buttonNext = new QPushButton("Next", &window);
    buttonLast = new QPushButton("Last", &window);
    for (QPushButton* button : {buttonInsertNode, buttonEditNode, buttonDeleteNode, buttonEchoNode, buttonFirst,
                                buttonPrevious, buttonNext, buttonLast})
    {
        // Push buttons in a QDialog are auto-default unless told otherwise, and Enter in a text
        // field could then press one of these.
        button->setAutoDefault(false);
        row->addWidget(button);
    }
    layout->addLayout(row);
    AddDialogButtons(*this, window, *layout);
    // Pairs each button with its handler so that one loop makes all the connections; a new button
    // needs an entry here and in the layout loop above.
    const std::pair<QPushButton*, void (NSNetworkSetup::*)()> actions[] = {
        {buttonInsertNode, &NSNetworkSetup::buttonInsert}, {buttonEditNode, &NSNetworkSetup::buttonEdit},
        {buttonDeleteNode, &NSNetworkSetup::buttonDelete}, {buttonEchoNode, &NSNetworkSetup::buttonEcho},
        {buttonFirst, &NSNetworkSetup::buttonMoveFirst},   {buttonPrevious, &NSNetworkSetup::buttonMovePrevious},
        {buttonNext, &NSNetworkSetup::buttonMoveNext},     {buttonLast, &NSNetworkSetup::buttonMoveLast},
    };
    // The member pointer is copied into the lambda under a new name, since C++17 does not let a
    // lambda capture a structured binding directly. The window as context object ends the
    // connections when it is destroyed.
    for (const auto& [button, action] : actions)
        QObject::connect(button, &QPushButton::clicked, &window, [this, act = action]() { (this->*act)(); });
}

void NSNetworkSetup::windowDidLoad()
{
    // Starts from Cancel, so that the setup command applies nothing unless onButtonOK closes the
    // window with CloseOK.
    setCloseCode(CloseCancel);
    isWorking = false;
    // The built-in title and port go in first and are replaced below only by a stored title that
    // is not empty and a stored port that is not 0.
    textFieldAETitle->setText("MERIDMAC1");
    textFieldPort->setText("11112");
    const std::string strAETitle = UserDefaults::GetString("Client AE Title").value_or("");
    if (!strAETitle.empty())
        textFieldAETitle->setText(QString::fromStdString(strAETitle));
    const long long nPort = UserDefaults::GetInteger("Client Port").value_or(0);
    if (nPort != 0)
        textFieldPort->setText(QString::number(nPort));
    // For display only: the field is read-only and onButtonOK does not store it. It stays empty
    // when no address qualifies.
    const std::string address = DisplayedAddress(getIPv4Addresses());
    if (!address.empty())
        textFieldIPAddress->setText(QString::fromStdString(address));
    const long long v = UserDefaults::GetInteger("Maximum Connections").value_or(0);
    // Turns the stored position, counted from 1, into a list index: 3 selects index 2, "4". A
    // missing or out-of-range value falls back to index 1, "2".
    comboMaximumConnections->setCurrentIndex(v >= 1 && v <= 5 ? static_cast<int>(v - 1) : 1);
    const long long t = UserDefaults::GetInteger("Service Timeout").value_or(0);
    // Same scheme with nine entries; the fallback is index 5, "60 s".
    comboServiceTimeOut->setCurrentIndex(t >= 1 && t <= 9 ? static_cast<int>(t - 1) : 5);
    checkBoxCheckCalledAETitle->setChecked(UserDefaults::GetInteger("Check Called AE Title").value_or(0) != 0);
    checkBoxAcceptUnknownNodes->setChecked(
        UserDefaults::GetInteger("Accept queries and retrieves from unknown nodes").value_or(0) != 0);
    textFieldMaximumPDU->setText(
        QString::number(UserDefaults::GetInteger("Maximum PDU Length").value_or(kDefaultMaximumPDU)));
    textFieldMaximumAssociations->setText(
        QString::number(UserDefaults::GetInteger("Maximum Associations").value_or(kDefaultMaximumAssociations)));
    const long long nLargest = UserDefaults::GetInteger("Largest Message").value_or(kDefaultLargestMessage);
    // Rounds up to whole MiB, so a stored size below 1 MiB shows as 1 and not as 0, which the
    // field does not allow. For 1500000 bytes the result is 2.
    textFieldLargestMessage->setText(QString::number((nLargest + kMiB - 1) / kMiB));
    // Must come before the connection to the selection model: buildWindow gives the view no model,
    // and a view without a model has no selection model to connect to.
    tableDICOMServers->awakeFromNib(tableView, [this]() { editSelected(); });
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, window(),
                     [this]() { tableSelectionChanged(); });
    // A reload clears the selection quietly (a cell edited in place may hide rows).
    QObject::connect(tableDICOMServers, &QAbstractItemModel::modelReset, window(), [this]() { enableButtons(); });
    enableButtons();
}

void NSNetworkSetup::enableButtons()
{
    const long long n = tableDICOMServers->count();
    const std::vector<long> rows = tableDICOMServers->selectedRowIndexes();
    // Without a selection the position becomes n + 1, past the end: the two upward buttons are
    // enabled and the two downward ones are not. With four rows, row 0 enables only Next and Last,
    // row 3 only First and Previous; a single selected row enables none of the four.
    const long long s = rows.empty() || n == 0 ? n + 1 : rows.front();
    // These depend on the table having rows, not on a selection, so their handlers test for an
    // empty selection themselves.
    for (QPushButton* button : {buttonEditNode, buttonDeleteNode, buttonEchoNode})
        button->setEnabled(n != 0);
    buttonFirst->setEnabled(n != 0 && s > 0);
    buttonPrevious->setEnabled(n != 0 && s > 0);
    buttonNext->setEnabled(n != 0 && s < n - 1);
    buttonLast->setEnabled(n != 0 && s < n - 1);
}

void NSNetworkSetup::tableSelectionChanged()
{
    enableButtons();
}

void NSNetworkSetup::editSelected()
{
    buttonEdit();
}

void NSNetworkSetup::buttonInsert()
{
    // No insert while an echo request is under way; buttonEcho sets the flag around its call.
    if (isWorking)
        return;
    NSInsertDicomSCP dialog;
    if (dialog.runModal() != CloseOK)
        return;
    tableDICOMServers->insertServer(dialog.aeTitle(), dialog.ipAddress(), dialog.port());
    enableButtons();
}

// Serves the Edit button and the table's double click. The row's values are copied into a modal
// dialog and written back to the same row only after OK; with no selection, or a row that
// getServer cannot deliver, nothing happens.
void NSNetworkSetup::buttonEdit()
{
    const std::vector<long> rows = tableDICOMServers->selectedRowIndexes();
    if (rows.empty())
        return;
    std::string strAETitle, strHost;
    long long nPort = 0;
    if (!tableDICOMServers->getServer(rows.front(), strAETitle, strHost, nPort))
        return;
    NSEditDicomSCP dialog;
    dialog.insertServer(strAETitle, strHost, nPort);
    if (dialog.runModal() != CloseOK)
        return;
    tableDICOMServers->updateServer(rows.front(), dialog.aeTitle(), dialog.ipAddress(), dialog.port());
    enableButtons();
}

// Like the other three moves, this ends with enableButtons, because reaching or leaving an end of
// the table changes which move buttons apply.
void NSNetworkSetup::buttonMoveFirst()
{
    tableDICOMServers->moveSelectionFirst();
    enableButtons();
}

void NSNetworkSetup::buttonMovePrevious()
{
    tableDICOMServers->moveSelectionUp();
    enableButtons();
}

void NSNetworkSetup::buttonMoveNext()
{
    tableDICOMServers->moveSelectionDown();
    enableButtons();
}

void NSNetworkSetup::buttonMoveLast()
{
    tableDICOMServers->moveSelectionLast();
    enableButtons();
}

void NSNetworkSetup::buttonDelete()
{
    const std::vector<long> rows = tableDICOMServers->selectedRowIndexes();
    if (!rows.empty())
        tableDICOMServers->deleteServer(rows.front());
    // Runs even if nothing was deleted; after the last node is gone it turns off all the node
    // buttons except Insert.
    enableButtons();
}

void NSNetworkSetup::buttonEcho()
{
    const std::vector<long> rows = tableDICOMServers->selectedRowIndexes();
    if (isWorking || rows.empty())
        return;
    std::string strAETitle, strHost;
    long long nPort = 0;
    if (!tableDICOMServers->getServer(rows.front(), strAETitle, strHost, nPort))
        return;
    // The flag covers just the request and is cleared before the result is shown, so both Insert
    // and Echo are refused while it runs.
    isWorking = true;
    const bool bOK =
        DNL_RequestCEcho(strAETitle.c_str(), strHost.c_str(),
                         static_cast<unsigned int>(static_cast<unsigned long long>(nPort) & 0xFFFFFFFFu), false);
    // The failure text is fetched right after the request, before another network call could
    // replace it, and only when the request failed.
    const std::string reason = bOK ? std::string() : "\n" + std::string(DNL_GetLastFailure());
    isWorking = false;
    PlatformAlert::Run(AlertStyle::Information, bOK ? "Successful C-ECHO request" : "Failed C-ECHO request",
                       "AE Title: " + strAETitle + "\nIP: " + strHost + "\nPort: " + std::to_string(nPort) + reason);
}

void NSNetworkSetup::onButtonOK()
{
    // An empty title is stored as it is; the next opening then shows the built-in one.
    UserDefaults::SetString("Client AE Title", textFieldAETitle->text().toStdString());
    UserDefaults::SetInteger("Client Port", textFieldPort->text().toLongLong());
    // Counted from 1, so that 0 keeps meaning "not set" for windowDidLoad.
    UserDefaults::SetInteger("Maximum Connections", comboMaximumConnections->currentIndex() + 1);
    UserDefaults::SetInteger("Service Timeout", comboServiceTimeOut->currentIndex() + 1);
    UserDefaults::SetInteger("Check Called AE Title", checkBoxCheckCalledAETitle->isChecked() ? 1 : 0);
    UserDefaults::SetInteger("Accept queries and retrieves from unknown nodes",
                             checkBoxAcceptUnknownNodes->isChecked() ? 1 : 0);
    UserDefaults::SetInteger("Maximum PDU Length", FieldValue(*textFieldMaximumPDU, kDefaultMaximumPDU));
    UserDefaults::SetInteger("Maximum Associations",
                             FieldValue(*textFieldMaximumAssociations, kDefaultMaximumAssociations));
    // The fallback must be given in MiB, because the result is multiplied into bytes: 512 is
    // stored as 536870912. The top of the range, 4096, gives 4294967296, which needs the 64-bit
    // type.
    UserDefaults::SetInteger("Largest Message",
                             FieldValue(*textFieldLargestMessage, kDefaultLargestMessage / kMiB) * kMiB);
    // Saved before the window closes, since the setup command rebuilds the server list right after
    // runModal returns.
    tableDICOMServers->saveServers();
    closeWindow(CloseOK);
}

void RegisterNetworkCommands(AppDelegate& delegate)
{
    // The handlers keep a reference to the delegate, so it must outlive the actions registered
    // here.
    delegate.addAction("onMenuWindowViewNetwork:",
                       [&delegate](QAction*)
                       {
                           NSSecondWindow* second = delegate.getSecondWindowController();
                           if (second == nullptr)
                               return;
                           second->show();
                           second->raise();
                           second->activateWindow();
                           second->showNetworkView();
                       });
    // A second menu entry for the same command, forwarded by name so that the behaviour stays in
    // one place.
    delegate.addAction("onMenuNetworkViewNetworkWindow:",
                       [&delegate](QAction*) { delegate.performAction("onMenuWindowViewNetwork:"); });
    delegate.addAction("onMenuNetworkSetup:",
                       [&delegate](QAction*)
                       {
                           NSNetworkSetup setup;
                           if (setup.runModal() != PlatformWindowController::CloseOK)
                               return;
                           // The order matters: the view's server list is rebuilt first, then the
                           // network is updated, and the AE titles are refreshed last. Without a
                           // network view the network is still updated.
                           NSViewNetwork* view = delegate.getNetworkView();
                           if (view != nullptr)
                               view->setupServerList();
                           delegate.updateNetwork();
                           if (view != nullptr)
                               view->buttonRefreshAETitles();
                       });
    delegate.addAction("onMenuViewNetworkReport:",
                       [](QAction*)
                       {
                           NSNetworkReport report;
                           report.runModal();
                           report.closeWindow(PlatformWindowController::CloseOK);
                           if (report.isWindowLoaded())
                               report.window()->hide();
                       });
}
