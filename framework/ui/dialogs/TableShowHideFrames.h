#pragma once

// The rows of the frame visibility table: one row per frame position of the series' frame
// order, hidden frames included. Columns by identifier: "#" the row, "Frame" the frame's
// creation index, "Status" "Visible" or "Hidden".

#include <QAbstractTableModel>
#include <QString>

class CDicomSeries;

class TableShowHideFrames : public QAbstractTableModel
{
public:
    explicit TableShowHideFrames(QObject* parent = nullptr);

    // Borrowed; null empties the table.
    void setSeries(CDicomSeries* pSeries);
    void reloadData();

    long numberOfRowsInTableView() const;
    // "" for another identifier or a row past the frames.
    QString objectValue(const QString& identifier, long row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    CDicomSeries* pSeries = nullptr;
};
