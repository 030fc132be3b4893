/*
 * Presents a borrowed list of series as table rows and reads the user's choice back from the view.
 * setSeries resets the model and selects the first row; data turns a column number into its title
 * and objectValue fetches the matching text from the series' file. tableView has to point at a
 * view showing this model before setSeries runs, or no row gets selected. The list is read live,
 * so a change to it needs another setSeries for the view to follow.
 */
#include "ui/dialogs/TableImportSeries.h"

#include "core/Portability.h"
#include "dicom/NSDicomString.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <cstdio>

namespace
{
QString Decoded(const CStringA& value, const CStringA& characterSet)
{
    return QString::fromStdString(NSDicomString::getString(value, characterSet));
}
} // namespace

const std::vector<QString>& TableImportSeries::columnTitles()
{
    static const std::vector<QString> titles = {"#",
                                                "Patient Name",
                                                "Study Description",
                                                "Study Date",
                                                "Series Description",
                                                "Acquisition Date",
                                                "Acquisition Time"};
    return titles;
}

TableImportSeries::TableImportSeries(QObject* parent) : QAbstractTableModel(parent) {}

void TableImportSeries::setSeries(std::vector<CDicomSeries*>* series)
{
    beginResetModel();
    pvSeries = series;
    endResetModel();
    // Has to come after endResetModel, since a model reset clears the view's selection.
    if (numberOfRowsInTableView() > 0)
        selectRange(0, 0);
}

long TableImportSeries::numberOfRowsInTableView() const
{
    return pvSeries != nullptr ? static_cast<long>(pvSeries->size()) : 0;
}

void TableImportSeries::selectRange(long first, long last)
{
    // The test last < first also covers selectAll on an empty list, which asks for rows 0 to -1.
    if (tableView == nullptr || tableView->selectionModel() == nullptr || last < first)
        return;
    // The indexes belong to this model, so the view must show it directly and not through a proxy.
    const QItemSelection range(index(static_cast<int>(first), 0), index(static_cast<int>(last), columnCount() - 1));
    tableView->selectionModel()->select(range, QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<long> TableImportSeries::selectedRowIndexes() const
{
    std::vector<long> rows;
    if (tableView == nullptr || tableView->selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& row : tableView->selectionModel()->selectedRows())
        rows.push_back(row.row());
    // selectedRows promises no order, so the rows are sorted here.
    std::sort(rows.begin(), rows.end());
    return rows;
}

QString TableImportSeries::objectValue(const QString& title, long row) const
{
    if (row < 0 || row >= numberOfRowsInTableView())
        return {};
    CDicomSeries* series = (*pvSeries)[static_cast<size_t>(row)];
    // A null series or one without a file still takes up a row with blank cells, which keeps row
    // numbers equal to positions in the list.
    CDicomFile* file = series != nullptr ? series->GetDicomFile() : nullptr;
    if (file == nullptr)
        return {};
    if (title == "#")
    {
        char number[32];
        // Padded to four places, so row 0 reads "1" after three spaces.
        std::snprintf(number, sizeof number, "%4ld", row + 1);
        return QString(number);
    }
    // Taken from each row's own file, as series in one list may differ in character set.
    const CStringA characterSet = file->GetCodePageString();
    if (title == "Patient Name")
        return Decoded(file->GetPatientName(), characterSet);
    if (title == "Study Description")
        return Decoded(file->GetStudyDescription(), characterSet);
    if (title == "Study Date")
        return Decoded(file->GetStudyDate(), characterSet);
    if (title == "Series Description")
        return Decoded(file->GetSeriesDescription(), characterSet);
    if (title == "Acquisition Date")
    {
        CStringA date = file->GetAcquisitionDate();
        // The series date stands in for an empty acquisition date, and the time below falls back
        // in the same way.
        if (date.IsEmpty())
            date = file->GetSeriesDate();
        return Decoded(FormatDate(date), characterSet);
    }
    if (title == "Acquisition Time")
    {
        CStringA time = file->GetAcquisitionTime();
        if (time.IsEmpty())
            time = file->GetSeriesTime();
        return Decoded(FormatTime(time, false), characterSet);
    }
    return {};
}

int TableImportSeries::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells of a flat table have no children.
    return parent.isValid() ? 0 : static_cast<int>(numberOfRowsInTableView());
}

int TableImportSeries::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(columnTitles().size());
}

QVariant TableImportSeries::data(const QModelIndex& index, int role) const
{
    // The column is checked here because it indexes columnTitles below without a further check.
    if (!index.isValid() || index.column() >= columnCount())
        return {};
    // Answered before the role filter below, which would otherwise turn the alignment request
    // away.
    if (role == Qt::TextAlignmentRole && index.column() == 0)
        return QVariant(Qt::AlignRight | Qt::AlignVCenter);
    if (role != Qt::DisplayRole)
        return {};
    return objectValue(columnTitles()[static_cast<size_t>(index.column())], index.row());
}

QVariant TableImportSeries::headerData(int section, Qt::Orientation orientation, int role) const
{
    // Row headings, other roles and sections out of range get Qt's default answer.
    if (role != Qt::DisplayRole || orientation != Qt::Horizontal || section < 0 || section >= columnCount())
        return QAbstractTableModel::headerData(section, orientation, role);
    return columnTitles()[static_cast<size_t>(section)];
}

void TableSelectSeries::selectAll()
{
    if (pvSeries != nullptr)
        selectRange(0, numberOfRowsInTableView() - 1);
}
