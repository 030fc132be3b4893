#pragma once

// The rows of the series choosers: one row per series of the borrowed list, the cells taken
// from the series' current DICOM file and picked by column title. The table view's selection
// is the choice.

#include <QAbstractTableModel>
#include <QString>

#include <vector>

class CDicomSeries;
class QTableView;

class TableImportSeries : public QAbstractTableModel
{
public:
    // The columns the choosers show, in order.
    static const std::vector<QString>& columnTitles();

    explicit TableImportSeries(QObject* parent = nullptr);

    void awakeFromNib() {}
    // Borrowed; reloads and selects row 0 alone when there is one.
    void setSeries(std::vector<CDicomSeries*>* pvSeries);
    long count() const { return numberOfRowsInTableView(); }
    long numberOfRowsInTableView() const;
    // The selected rows, ascending.
    std::vector<long> selectedRowIndexes() const;
    // Empty for another title, a row outside the list or a series without a file.
    QString objectValue(const QString& title, long row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::vector<CDicomSeries*>* pvSeries = nullptr;
    QTableView* tableView = nullptr;

protected:
    void selectRange(long first, long last);
};

// The series chooser's rows, which can all be selected at once.
class TableSelectSeries : public TableImportSeries
{
public:
    using TableImportSeries::TableImportSeries;
    void selectAll();
};
