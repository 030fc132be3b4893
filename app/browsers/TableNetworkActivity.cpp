/*
 * Turns the engine's activity records into table rows and named text cells. The view asks data(),
 * which changes the column number into a name and passes through objectValueForTableColumn to the
 * virtual cellText, so a subclass alters the table by overriding ColumnNames and cellText. Rows
 * are mapped to records in recordAt alone. An insertData changes vcData and then calls reloadData,
 * which resets the model and puts the selection back silently.
 */
#include "TableNetworkActivity.h"

#include "NSSocketReport.h"

#include "ui/dialogs/TableRowSelection.h"

#include <QItemSelectionModel>
#include <QSignalBlocker>
#include <QTableView>

#include <cstdio>

QString NetworkCString(const char* szText)
{
    // A null text gives an empty cell.
    return QString::fromLatin1(szText != nullptr ? szText : "");
}

CStringA NetworkResultText(const MCServiceData& record)
{
    return record.GetResultText();
}

NetworkRecordTable::NetworkRecordTable(QObject* parent) : QAbstractTableModel(parent) {}

void NetworkRecordTable::setTableView(QTableView* view)
{
    tableView = view;
    if (tableView == nullptr)
        return;
    // The model is set before the connect below because setModel gives the view a new selection
    // model; a connection made earlier would listen to the old one.
    tableView->setModel(this);
    tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    tableView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Queued: a log window run from here must not run inside the click that selected the row.
    connect(
        tableView->selectionModel(), &QItemSelectionModel::selectionChanged, this,
        [this]() { tableSelectionChanged(); }, Qt::QueuedConnection);
}

std::vector<long> NetworkRecordTable::selectedRowIndexes() const
{
    return SelectedTableRows(tableView);
}

const MCServiceData* NetworkRecordTable::recordAt(long long nRow) const
{
    const long long c = count();
    if (nRow < 0 || nRow >= c)
        return nullptr;
    // With 5 records, row 0 shows vcData[4] and row 4 shows vcData[0]. The pointer leads into
    // vcData, so it must not be kept across an insertData.
    return &vcData[static_cast<size_t>(c - 1 - nRow)];
}

QStringList NetworkRecordTable::ColumnNames() const
{
    // The default is the activity table's own list, which is why TableNetworkActivity needs no
    // override.
    return TableNetworkActivity::ColumnIdentifiers();
}

QString NetworkRecordTable::objectValueForTableColumn(const QString& column, long long nRow) const
{
    const MCServiceData* record = recordAt(nRow);
    return record != nullptr ? cellText(*record, column) : QString();
}

QString NetworkRecordTable::cellText(const MCServiceData& record, const QString& column) const
{
    if (column == "Service ID")
    {
        char szID[16];
        // Zero-padded to four hex digits: ID 26 becomes "001AH".
        std::snprintf(szID, sizeof szID, "%04XH", record.GetServiceID());
        return QString::fromLatin1(szID);
    }
    if (column == "Service")
        return NetworkCString(record.GetService());
    if (column == "Role")
        return NetworkCString(record.GetRole());
    if (column == "Peer AE Title")
        return NetworkCString(record.GetAETitle());
    if (column == "Connection Status")
        return NetworkCString(record.GetConnectionStatus());
    if (column == "Action")
        return NetworkCString(record.GetAction());
    // The result text is a temporary that lives to the end of the statement, long enough for
    // NetworkCString to copy it.
    if (column == "Service Result")
        return NetworkCString(NetworkResultText(record));
    return {};
}

void NetworkRecordTable::reloadData()
{
    // Read before the reset, which clears the view's selection.
    const std::vector<long> selected = selectedRowIndexes();
    beginResetModel();
    endResetModel();
    if (tableView == nullptr || tableView->selectionModel() == nullptr || selected.empty())
        return;
    // Without the blocker, restoring the selection would count as a change, and each refresh would
    // open the log window again. The view misses the signal too, so the viewport is repainted by
    // hand below.
    const QSignalBlocker quiet(tableView->selectionModel());
    SelectTableRows(*tableView, selected);
    tableView->viewport()->update();
}

int NetworkRecordTable::rowCount(const QModelIndex& parent) const
{
    // A flat table: a valid parent is a cell, and cells have no children.
    return parent.isValid() ? 0 : static_cast<int>(vcData.size());
}

int NetworkRecordTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(ColumnNames().size());
}

QVariant NetworkRecordTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    // value() gives an empty name for a column outside the list, which ends as an empty cell.
    return objectValueForTableColumn(ColumnNames().value(index.column()), index.row());
}

QVariant NetworkRecordTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return ColumnNames().value(section);
    return {};
}

TableNetworkActivity::TableNetworkActivity(QObject* parent) : NetworkRecordTable(parent) {}

QStringList TableNetworkActivity::ColumnIdentifiers()
{
    return {"Service ID", "Service", "Role", "Peer AE Title", "Connection Status", "Action", "Service Result"};
}

void TableNetworkActivity::insertData(const std::vector<MCServiceData>& vcRecords)
{
    vcData = vcRecords;
    reloadData();
}

void TableNetworkActivity::tableSelectionChanged()
{
    // This runs queued, so it reads the selection as it is now, not as it was at the click.
    // Clearing the selection also arrives here and opens nothing.
    const std::vector<long> selected = selectedRowIndexes();
    if (!selected.empty())
        NSSocketReport::RunForRecord(recordAt(selected.front()));
}
