#include "TableNetworkActivity.h"

#include <QTableView>

#include <cstdio>

TableNetworkActivity::TableNetworkActivity(QObject* parent) : QAbstractTableModel(parent) {}

QStringList TableNetworkActivity::ColumnIdentifiers()
{
    return {"Service ID", "Service", "Role", "Peer AE Title", "Connection Status", "Action", "Service Result"};
}

void TableNetworkActivity::setTableView(QTableView* view)
{
    tableView = view;
    if (tableView != nullptr)
    {
        tableView->setModel(this);
        tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
    }
}

void TableNetworkActivity::insertData(const std::vector<MCServiceData>& vcRecords)
{
    beginResetModel();
    vcData = vcRecords;
    endResetModel();
}

QString TableNetworkActivity::objectValueForTableColumn(const QString& identifier, long long nRow) const
{
    const long long c = count();
    if (nRow < 0 || nRow >= c)
        return {};
    const MCServiceData& record = vcData[static_cast<size_t>(c - 1 - nRow)];
    auto text = [](const CStringA& value) { return QString::fromLocal8Bit(static_cast<const char*>(value)); };
    if (identifier == "Service ID")
    {
        char szID[16];
        std::snprintf(szID, sizeof szID, "%04XH", record.GetServiceID());
        return QString::fromLatin1(szID);
    }
    if (identifier == "Service")
        return text(record.GetService());
    if (identifier == "Role")
        return text(record.GetRole());
    if (identifier == "Peer AE Title")
        return text(record.GetAETitle());
    if (identifier == "Connection Status")
        return text(record.GetConnectionStatus());
    if (identifier == "Action")
        return text(record.GetAction());
    if (identifier == "Service Result")
        return text(record.GetServiceResult());
    return {};
}

int TableNetworkActivity::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(vcData.size());
}

int TableNetworkActivity::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(ColumnIdentifiers().size());
}

QVariant TableNetworkActivity::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    return objectValueForTableColumn(ColumnIdentifiers().value(index.column()), index.row());
}

QVariant TableNetworkActivity::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return ColumnIdentifiers().value(section);
    return {};
}
