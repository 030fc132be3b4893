/*
 * Shows the statistics of the selections kept for a series, one per row. data maps a column to its
 * identifier, objectValue fetches the active frame and the row's region, and cell computes the
 * text through selection_statistics. Nothing is cached, so reloadData is needed to make views ask
 * again after the series or its selections change.
 */
#include "ui/dialogs/TableKeptSelectionInformation.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/dialogs/TableSelectionInformation.h"

TableKeptSelectionInformation::TableKeptSelectionInformation(QObject* parent) : QAbstractTableModel(parent) {}

void TableKeptSelectionInformation::reloadData()
{
    beginResetModel();
    endResetModel();
}

uint64_t TableKeptSelectionInformation::count() const
{
    return pSeries != nullptr ? pSeries->GetSelectionCount() : 0;
}

QString TableKeptSelectionInformation::objectValue(const QString& identifier, long row) const
{
    if (pSeries == nullptr || row < 0)
        return {};
    // Stays null if GetSelection fails, and both the result and the pointer are checked before
    // use.
    MCRegion* region = nullptr;
    CDicomFrame* pFrame = pSeries->GetFrame();
    if (pFrame == nullptr || !pSeries->GetSelection(static_cast<unsigned long>(row), &region) || region == nullptr)
        return {};
    // The row index is passed as the number, so the "Frame" column shows the kept selection's
    // index: row 2 reads "0002".
    return cell(identifier, row, *pFrame, region);
}

const std::vector<QString>& TableKeptSelectionInformation::identifiers() const
{
    // A subclass that replaces this list has to replace cell as well, since cell must know each
    // identifier listed. The column count and headings follow the list.
    return TableSelectionInformation::columnIdentifiers();
}

QString TableKeptSelectionInformation::cell(const QString& identifier, long number, CDicomFrame& frame,
                                            MCRegion* region) const
{
    // The calibration is worked out anew for each cell, so a changed spacing shows at the next
    // repaint.
    return selection_statistics::Cell(identifier, number, frame, region, SelectionCalibration::of(pSeries));
}

int TableKeptSelectionInformation::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(count());
}

int TableKeptSelectionInformation::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(identifiers().size());
}

QVariant TableKeptSelectionInformation::data(const QModelIndex& index, int role) const
{
    if (role != Qt::DisplayRole || !index.isValid() || index.column() >= columnCount())
        return {};
    return objectValue(identifiers()[static_cast<size_t>(index.column())], index.row());
}

QVariant TableKeptSelectionInformation::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return identifiers()[static_cast<size_t>(section)];
}
