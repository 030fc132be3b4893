#pragma once

// The study result table of the database tab: its own copy of the found studies, one row per
// study, columns chosen by their identifiers. The series of a study are loaded into the
// table's copy of its record when the row is selected.

#include "database/NSDBRecords.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class QTableView;

class TableDBStudy : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TableDBStudy(QObject* parent = nullptr);

    // The column identifiers in the order the table shows them.
    static const QStringList& columnIdentifiers();

    // Replaces the copy, reloads the table and selects row 0 alone.
    void setResults(const std::vector<NSDBStudy>* results);
    QTableView* getTableView() const { return tableViewStudy; }
    void setTableView(QTableView* view);
    int numberOfRowsInTableView() const { return static_cast<int>(vcResultsStudy.size()); }
    QString objectValue(const QString& identifier, int row) const;
    // Selected rows, ascending, each within the records.
    std::vector<int> selectedRows() const;
    void reload();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    QTableView* tableViewStudy = nullptr;
    std::vector<NSDBStudy> vcResultsStudy;
};
