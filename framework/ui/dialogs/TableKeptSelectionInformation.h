#pragma once

// The rows of the kept selection statistics: one row per kept selection of the series' active
// frame, in the order the frame keeps them, each cell computed afresh.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

class CDicomFrame;
class CDicomSeries;
class MCRegion;

class TableKeptSelectionInformation : public QAbstractTableModel
{
public:
    explicit TableKeptSelectionInformation(QObject* parent = nullptr);

    void awakeFromNib() { pSeries = nullptr; }
    void setSeries(CDicomSeries* series) { pSeries = series; }
    void reloadData();
    uint64_t count() const;
    long numberOfRowsInTableView() const { return static_cast<long>(count()); }
    // Empty for another identifier, without a series or for a selection that cannot be had.
    QString objectValue(const QString& identifier, long row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    CDicomSeries* pSeries = nullptr;

protected:
    // The columns and a cell of a kept selection; a table of another calibration answers its own.
    virtual const std::vector<QString>& identifiers() const;
    virtual QString cell(const QString& identifier, long number, CDicomFrame& frame, MCRegion* region) const;
};
