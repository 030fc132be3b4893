/*
 * Keeps the editable list of DICOM nodes and serves it to a table view as a Qt model. Only the
 * unbroken run of complete rows at the start is shown; rows after the first incomplete one stay in
 * arServerInfo and are still saved. Changes to the list go through reload(), which resets the
 * model and restores a selection, except for a cell edit that leaves the number of shown rows
 * alone. awakeFromNib() fills the list from the engine, and edits reach the engine and the node
 * file only through saveServers().
 */
#include "TableDICOMServers.h"

#include "NetworkNodeList.h"

#include "ui/common/NSUtilities.h"
#include "ui/dialogs/TableRowSelection.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

TableDICOMServers::TableDICOMServers(QObject* parent) : QAbstractTableModel(parent) {}

QStringList TableDICOMServers::ColumnTitles()
{
    return {"#", "AE Title", "IP Address", "Port"};
}

void TableDICOMServers::awakeFromNib(QTableView* view, std::function<void()> doubleAction)
{
    std::vector<_SERVERLIST> vcNodes;
    DNL_GetServerList(vcNodes);
    beginResetModel();
    arServerInfo.clear();
    for (const _SERVERLIST& node : vcNodes)
        arServerInfo.push_back({node.szAETitle, node.szHost, static_cast<long long>(node.nPort)});
    endResetModel();
    tableView = view;
    if (tableView != nullptr)
    {
        tableView->setModel(this);
        tableView->setSelectionBehavior(QAbstractItemView::SelectRows);
        tableView->setSelectionMode(QAbstractItemView::SingleSelection);
        if (doubleAction)
        {
            // A double click opens the node; a click on the selected row edits the cell.
            tableView->setEditTriggers(QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
            QObject::connect(tableView, &QAbstractItemView::doubleClicked, this,
                             [action = std::move(doubleAction)](const QModelIndex&) { action(); });
        }
    }
    // The empty function changes nothing; the call is made for its second argument, which selects
    // the first row.
    if (count() != 0)
        reload({}, 0);
}

namespace
{
bool IsCompleteRow(const _SERVER_INFO& info)
{
    return !info.strAETitle.empty() && !info.strHost.empty() && info.nPort != 0;
}
} // namespace

bool TableDICOMServers::isComplete(size_t nRow) const
{
    return IsCompleteRow(arServerInfo[nRow]);
}

long long TableDICOMServers::count() const
{
    size_t n = 0;
    // Counting stops at the first gap: a complete row, one without a port and another complete row
    // give 1, not 2. The result is therefore also the index just past the last shown row.
    while (n < arServerInfo.size() && isComplete(n))
        ++n;
    return static_cast<long long>(n);
}

std::vector<long> TableDICOMServers::selectedRowIndexes() const
{
    return SelectedTableRows(tableView);
}

long long TableDICOMServers::firstSelected() const
{
    const std::vector<long> rows = selectedRowIndexes();
    return rows.empty() ? -1 : rows.front();
}

void TableDICOMServers::reload(const std::function<void()>& change, long long nSelect)
{
    // The selection has to be read before the reset, which clears it.
    if (nSelect == kKeepSelection)
        nSelect = firstSelected();
    beginResetModel();
    // The change runs between the begin and end calls, so the view never reads a half-changed
    // list.
    if (change)
        change();
    endResetModel();
    // Resetting clears the view's selection; the row asked for (or kept) is selected again
    // where it is shown.
    if (tableView != nullptr && tableView->selectionModel() != nullptr && nSelect >= 0 && nSelect < count())
        tableView->selectionModel()->select(index(static_cast<int>(nSelect), 0),
                                            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

void TableDICOMServers::insertServer(const std::string& strAETitle, const std::string& strHost, long long nPort)
{
    // The old size is the index of the new row. The row is selected only if it is shown, so an
    // incomplete one is added without being selected.
    reload([&] { arServerInfo.push_back({strAETitle, strHost, nPort}); }, static_cast<long long>(arServerInfo.size()));
}

void TableDICOMServers::updateServer(long long nRow, const std::string& strAETitle, const std::string& strHost,
                                     long long nPort)
{
    if (nRow < 0 || nRow >= static_cast<long long>(arServerInfo.size()))
        return;
    reload([&] { arServerInfo[static_cast<size_t>(nRow)] = {strAETitle, strHost, nPort}; });
}

void TableDICOMServers::deleteServer(long long nRow)
{
    if (nRow < 0 || nRow >= static_cast<long long>(arServerInfo.size()))
        return;
    // The selection is kept by index, not by node: after the selected row is deleted, the one that
    // followed it is selected, or none if it was the last.
    reload([&] { arServerInfo.erase(arServerInfo.begin() + nRow); });
}

bool TableDICOMServers::getServer(long long nRow, std::string& strAETitle, std::string& strHost, long long& nPort) const
{
    if (nRow < 0 || nRow >= static_cast<long long>(arServerInfo.size()))
        return false;
    const _SERVER_INFO& info = arServerInfo[static_cast<size_t>(nRow)];
    strAETitle = info.strAETitle;
    strHost = info.strHost;
    nPort = info.nPort;
    return true;
}

void TableDICOMServers::moveSelectionFirst()
{
    const long long i = firstSelected();
    if (i < 0 || i >= static_cast<long long>(arServerInfo.size()))
        return;
    // The rotation moves one row to the front and keeps the order of the others: with A B C D and
    // C selected, the result is C A B D.
    reload([&] { std::rotate(arServerInfo.begin(), arServerInfo.begin() + i, arServerInfo.begin() + i + 1); }, 0);
}

void TableDICOMServers::moveSelectionUp()
{
    const long long i = firstSelected();
    if (i <= 0 || i >= static_cast<long long>(arServerInfo.size()))
        return;
    reload([&] { std::swap(arServerInfo[static_cast<size_t>(i - 1)], arServerInfo[static_cast<size_t>(i)]); }, i - 1);
}

void TableDICOMServers::moveSelectionDown()
{
    const long long i = firstSelected();
    if (i < 0 || i >= static_cast<long long>(arServerInfo.size()) - 1)
        return;
    reload([&] { std::swap(arServerInfo[static_cast<size_t>(i)], arServerInfo[static_cast<size_t>(i + 1)]); }, i + 1);
}

void TableDICOMServers::moveSelectionLast()
{
    const long long i = firstSelected();
    const long long c = count();
    if (i < 0 || i >= static_cast<long long>(arServerInfo.size()) - 1)
        return;
    // Only the displayed rows take part; a selected row below them stays where it is.
    reload(
        [&]
        {
            // The row moves behind the last shown one and those between close up: with A B C D all
            // shown and B selected, the result is A C D B.
            if (i < c)
                std::rotate(arServerInfo.begin() + i, arServerInfo.begin() + i + 1, arServerInfo.begin() + c);
        },
        c - 1);
}

void TableDICOMServers::saveServers()
{
    std::vector<_SERVERLIST> vcNodes;
    for (const _SERVER_INFO& info : arServerInfo)
        vcNodes.push_back(NetworkNodeList::MakeNode(info.strAETitle, info.strHost, info.nPort));
    // Without a stored folder no file is written and no warning appears. A failed write does warn,
    // but in each case the engine still gets the new list below.
    if (const std::optional<std::string> folder = NetworkNodeList::StoredFolder(NetworkNodeList::kConfigurationKey))
        if (!NetworkNodeList::WriteFile(*folder, vcNodes))
            NSUtilities::showWarningMessage("The DICOM node list could not be saved");
    DNL_SetServerList(vcNodes);
}

QString TableDICOMServers::objectValueForTableColumn(const QString& title, long long nRow) const
{
    if (nRow < 0 || nRow >= static_cast<long long>(arServerInfo.size()) || !isComplete(static_cast<size_t>(nRow)))
        return {};
    const _SERVER_INFO& info = arServerInfo[static_cast<size_t>(nRow)];
    if (title == "#")
        return QString::number(nRow + 1);
    if (title == "AE Title")
        return QString::fromStdString(info.strAETitle);
    if (title == "IP Address")
        return QString::fromStdString(info.strHost);
    if (title == "Port")
        return QString::number(info.nPort);
    return {};
}

void TableDICOMServers::setObjectValue(const QString& value, const QString& title, long long nRow)
{
    if (nRow < 0 || nRow >= static_cast<long long>(arServerInfo.size()))
        return;
    // The edit is made on a copy, so that completeness before and after can be compared while the
    // list still holds the old row.
    _SERVER_INFO info = arServerInfo[static_cast<size_t>(nRow)];
    if (title == "AE Title")
        info.strAETitle = value.toStdString();
    else if (title == "IP Address")
        info.strHost = value.toStdString();
    else if (title == "Port")
    {
        // Leading decimal digits; none reads as 0.
        long long nPort = 0;
        // "104abc" gives 104, and an empty text gives 0, which makes the row incomplete and takes
        // it out of view. The limit is tested before each multiplication, so the number stays far
        // below the overflow of long long.
        for (const char c : value.toLatin1())
        {
            if (c < '0' || c > '9' || nPort > 0xFFFFFFFFLL)
                break;
            nPort = nPort * 10 + (c - '0');
        }
        info.nPort = nPort;
    }
    else
        return;
    const size_t nIndex = static_cast<size_t>(nRow);
    if (IsCompleteRow(info) != isComplete(nIndex))
    {
        // Rows appear or disappear: the whole view is reloaded.
        reload([&] { arServerInfo[nIndex] = std::move(info); });
        return;
    }
    // The same rows stay shown: only this one is redrawn, and a cell editor in use stays the view's.
    arServerInfo[nIndex] = std::move(info);
    emit dataChanged(index(static_cast<int>(nRow), 0), index(static_cast<int>(nRow), columnCount() - 1));
}

int TableDICOMServers::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(count());
}

int TableDICOMServers::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(ColumnTitles().size());
}

QVariant TableDICOMServers::data(const QModelIndex& index, int role) const
{
    // Editing gets the same text as display, so the cell editor opens with the current value.
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::EditRole))
        return {};
    return objectValueForTableColumn(ColumnTitles().value(index.column()), index.row());
}

bool TableDICOMServers::setData(const QModelIndex& index, const QVariant& value, int role)
{
    if (!index.isValid() || role != Qt::EditRole)
        return false;
    setObjectValue(value.toString(), ColumnTitles().value(index.column()), index.row());
    return true;
}

QVariant TableDICOMServers::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return ColumnTitles().value(section);
    return {};
}

Qt::ItemFlags TableDICOMServers::flags(const QModelIndex& index) const
{
    Qt::ItemFlags f = QAbstractTableModel::flags(index);
    // Column 0 is the row number, which comes from the position and cannot be edited.
    if (index.isValid() && index.column() > 0)
        f |= Qt::ItemIsEditable;
    return f;
}
