/*
 * Serves search hits to a Qt table view as read-only text. The view asks data for a cell, which
 * turns the column number into its identifier and passes it to the virtual cellText. The derived
 * table can therefore add a column by answering for its own identifier and handing the rest to the
 * base. The rows are shared with whoever set them and are replaced as a whole.
 */
#include "ui/dialogs/NSSearchResult.h"

#include <filesystem>

TableSearchForFiles::TableSearchForFiles(QStringList columns, QObject* parent)
    : QAbstractTableModel(parent), m_columns(std::move(columns))
{
}

QStringList TableSearchForFiles::defaultColumns()
{
    return {"Patient Name", "Patient ID", "Study Date", "Modality", "Frames", "File Name"};
}

void TableSearchForFiles::setArray(std::shared_ptr<const NSSearchResults> rows)
{
    // The reset brackets the swap so that attached views drop their old indexes before they read
    // the new rows. A null array gives an empty table.
    beginResetModel();
    m_rows = std::move(rows);
    endResetModel();
}

const NSSearchResult* TableSearchForFiles::row(int row) const
{
    if (!m_rows || row < 0 || static_cast<size_t>(row) >= m_rows->size())
        return nullptr;
    return (*m_rows)[static_cast<size_t>(row)].get();
}

QString TableSearchForFiles::cellText(int nRow, const QString& identifier) const
{
    const NSSearchResult* result = row(nRow);
    if (result == nullptr)
        return {};
    if (identifier == "Patient Name")
        return QString::fromStdString(result->patientName);
    if (identifier == "Patient ID")
        return QString::fromStdString(result->patientID);
    if (identifier == "Study Date")
        return QString::fromStdString(result->studyDate);
    if (identifier == "Modality")
        return QString::fromStdString(result->modality);
    if (identifier == "Frames")
        return QString::number(result->frames);
    // Shows just the last path component: "/data/a/img1.dcm" gives "img1.dcm".
    if (identifier == "File Name")
        return QString::fromStdString(std::filesystem::path(result->pathFile).filename().string());
    return {};
}

int TableSearchForFiles::numberOfRowsInTableView() const
{
    return m_rows ? static_cast<int>(m_rows->size()) : 0;
}

int TableSearchForFiles::rowCount(const QModelIndex& parent) const
{
    // The table is flat, so a valid parent, which is a cell, has no child rows.
    return parent.isValid() ? 0 : numberOfRowsInTableView();
}

int TableSearchForFiles::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_columns.size());
}

QVariant TableSearchForFiles::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= m_columns.size())
        return {};
    // The identifier picks the field, not the column number, so the constructor's list can reorder
    // or drop columns without a change to cellText.
    return cellText(index.row(), m_columns[index.column()]);
}

QVariant TableSearchForFiles::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= m_columns.size())
        return {};
    return m_columns[section];
}

TableSearchForTag::TableSearchForTag(QStringList columns, QObject* parent)
    : TableSearchForFiles(std::move(columns), parent)
{
}

QStringList TableSearchForTag::defaultColumns()
{
    QStringList columns = TableSearchForFiles::defaultColumns();
    // Value becomes column 0 and moves Patient Name to column 1.
    columns.prepend("Value");
    return columns;
}

QString TableSearchForTag::cellText(int nRow, const QString& identifier) const
{
    if (identifier == "Value")
    {
        const NSSearchResult* result = row(nRow);
        return result != nullptr ? QString::fromStdString(result->tagValue) : QString();
    }
    return TableSearchForFiles::cellText(nRow, identifier);
}
