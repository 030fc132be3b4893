#pragma once

// The tables of the network activity windows. Both keep copies of the engine's activity
// records and show the newest first: with c records, row r shows record c - 1 - r.
// - TableNetworkActivity: the activity table of the network tab, one row per association the
//   engine knows, refreshed by the tab's poll; selecting a row opens that association's log.
// - TableNetworkReport (TableNetworkReport.h): the finished associations of the report window.
// Main thread only.

#include "network/MCServiceData.h"

#include <QAbstractTableModel>

#include <vector>

class QTableView;

// An 8-bit text of the engine as shown on screen: every byte is one character, so no text is
// ever refused or lost.
QString NetworkCString(const char* szText);

// A record's result as the tables and the log window show it: a failure with its reason
// ("Failed: Connection refused (nothing listens on that port)"), as the engine was told.
CStringA NetworkResultText(const MCServiceData& record);

// The rows, columns and cells the two tables share.
class NetworkRecordTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    explicit NetworkRecordTable(QObject* parent = nullptr);

    // Feeds the view and calls tableSelectionChanged whenever its selection changes.
    void setTableView(QTableView* view);
    QTableView* getTableView() const { return tableView; }
    long long count() const { return static_cast<long long>(vcData.size()); }
    std::vector<long> selectedRowIndexes() const;
    long long numberOfRowsInTableView() const { return count(); }
    // The record a row shows; none outside the rows.
    const MCServiceData* recordAt(long long nRow) const;
    // The cell of a column chosen by its name; empty for an unknown column or row.
    QString objectValueForTableColumn(const QString& column, long long nRow) const;

    virtual QStringList ColumnNames() const;
    virtual void tableSelectionChanged() {}

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    std::vector<MCServiceData> vcData;
    QTableView* tableView = nullptr;

protected:
    virtual QString cellText(const MCServiceData& record, const QString& column) const;
    // Reloads the rows; the selected row numbers stay as they were (those still shown), as a
    // reload of the platform's tables keeps them, and no selection change is reported.
    void reloadData();
};

class TableNetworkActivity : public NetworkRecordTable
{
    Q_OBJECT
public:
    explicit TableNetworkActivity(QObject* parent = nullptr);

    // Replaces every row with copies of the records, in order.
    void insertData(const std::vector<MCServiceData>& vcRecords);
    // Opens the log window of the first selected row's association.
    void tableSelectionChanged() override;

    // The column identifiers: "Service ID", "Service", "Role", "Peer AE Title",
    // "Connection Status", "Action", "Service Result".
    static QStringList ColumnIdentifiers();
};
