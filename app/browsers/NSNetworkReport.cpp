/*
 * Lists the finished service records of the network library in a table and opens a socket report
 * for the selected one. Each refresh, the first from windowDidLoad, reads the records by index and
 * hands them to the table. Selection changes return through the table's callback and switch the
 * Details button, which shares its handler with a double click.
 */
#include "NSNetworkReport.h"

#include "NSSocketReport.h"
#include "TableNetworkReport.h"

#include "network/MCServiceData.h"
#include "network/NetLib.h"
#include "ui/dialogs/DialogButtons.h"

#include <QHeaderView>
#include <QTableView>
#include <QVBoxLayout>

NSNetworkReport::NSNetworkReport() : PlatformWindowController("NSNetworkReport") {}

NSNetworkReport::~NSNetworkReport() = default;

void NSNetworkReport::buildWindow(QDialog& window)
{
    window.setWindowTitle("Network Report");
    window.resize(900, 480);
    auto* layout = new QVBoxLayout(&window);
    tableView = new QTableView(&window);
    tableView->setObjectName("tableNetworkReport");
    tableView->setSelectionMode(QAbstractItemView::SingleSelection);
    tableView->verticalHeader()->hide();
    tableView->horizontalHeader()->setStretchLastSection(true);
    tabelNetworkReport = new TableNetworkReport(&window);
    tabelNetworkReport->setTableView(tableView);
    tabelNetworkReport->onSelectionChanged = [this]() { tableSelectionChanged(); };
    layout->addWidget(tableView, 1);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout, false);
    buttonRefreshReport = AddRowButton(*buttons, "Refresh", QDialogButtonBox::ActionRole);
    buttonDetailsLog = AddRowButton(*buttons, "Details...", QDialogButtonBox::ActionRole);
    QObject::connect(buttonRefreshReport, &QPushButton::clicked, &window, [this]() { buttonRefresh(); });
    QObject::connect(buttonDetailsLog, &QPushButton::clicked, &window, [this]() { buttonDetails(); });
    QObject::connect(tableView, &QTableView::doubleClicked, &window, [this]() { tableDoubleClicked(); });
}

void NSNetworkReport::windowDidLoad()
{
    buttonRefresh();
}

void NSNetworkReport::buttonRefresh()
{
    // Starts at zero, so the loop reads nothing if the call leaves the count unset.
    unsigned long nCount = 0;
    DNL_GetFinishedServiceDataSize(nCount);
    // The table is not emptied first: insertData is also handed records that an earlier refresh
    // already passed to it.
    for (unsigned long i = 0; i < nCount; ++i)
    {
        MCServiceData record;
        // A record that cannot be read is skipped without ending the loop: with a count of 3 and
        // index 1 failing, 0 and 2 are still inserted.
        if (DNL_GetFinishedServiceData(i, record))
            tabelNetworkReport->insertData(record);
    }
    tableView->viewport()->update();
    enableButton();
}

void NSNetworkReport::enableButton()
{
    buttonDetailsLog->setEnabled(!tabelNetworkReport->selectedRowIndexes().empty());
}

void NSNetworkReport::tableSelectionChanged()
{
    enableButton();
}

void NSNetworkReport::tableDoubleClicked()
{
    buttonDetails();
}

void NSNetworkReport::buttonDetails()
{
    const std::vector<long> selected = tabelNetworkReport->selectedRowIndexes();
    // A double click gets here whatever the state of the Details button, so the selection is
    // tested again before front(), which needs a non-empty vector.
    if (!selected.empty())
        NSSocketReport::RunForRecord(tabelNetworkReport->recordAt(selected.front()));
}

void NSNetworkReport::onButtonOK()
{
    closeWindow(CloseOK);
}

void NSNetworkReport::windowWillClose()
{
    stopModal(CloseOK);
}
