#pragma once

// The activity table of the network tab: one row per association the engine knows, newest
// first, refreshed by the tab's poll. Main thread only.

#include "network/MCServiceData.h"

#include <QAbstractTableModel>

#include <vector>

class QTableView;

class TableNetworkActivity : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit TableNetworkActivity(QObject* parent = nullptr);

    void setTableView(QTableView* view);
    QTableView* getTableView() const { return tableView; }
    // Replaces every row with copies of the records.
    void insertData(const std::vector<MCServiceData>& vcRecords);
    long long count() const { return static_cast<long long>(vcData.size()); }
    // The cell of a column chosen by its identifier ("Service ID", "Service", "Role", ...).
    QString objectValueForTableColumn(const QString& identifier, long long nRow) const;

    static QStringList ColumnIdentifiers();

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::vector<MCServiceData> vcData;
    QTableView* tableView = nullptr;
};
