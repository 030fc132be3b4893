#pragma once

// The rows of the frame marking table: one row per frame of the file, in frame order. Columns
// by identifier: "#" and "Frame" the frame's index from 0, "Status" "Selected" for a marked frame.

#include <QAbstractTableModel>
#include <QString>

#include <cstdint>
#include <vector>

class TableSelectFrames : public QAbstractTableModel
{
public:
    explicit TableSelectFrames(QObject* parent = nullptr);

    void reloadData();
    long numberOfRowsInTableView() const { return static_cast<long>(vSelected.size()); }
    // "" for another identifier or a row past the marks.
    QString objectValue(const QString& identifier, long row) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The marks, kept equal to the dialog's.
    std::vector<int8_t> vSelected;
};
