#pragma once

// The base of the database windows' result tables: text cells chosen by column identifier and
// the alternating row backgrounds, over a table view whose selection the actions read.

#include <QAbstractTableModel>
#include <QStringList>

#include <vector>

class QTableView;

class DBResultTable : public QAbstractTableModel
{
    Q_OBJECT
public:
    DBResultTable(QStringList identifiers, QObject* parent);

    const QStringList& columnIdentifiers() const { return m_identifiers; }
    void setTableView(QTableView* view);
    QTableView* getTableView() const { return m_pView; }
    virtual int numberOfRowsInTableView() const = 0;
    // The cell's text; empty for an identifier the table does not know or a row beyond it.
    virtual QString objectValue(const QString& identifier, int row) const = 0;
    // Selects the row alone when it exists.
    void selectItem(int row);
    // Selected rows, ascending, each within the records.
    std::vector<int> selectedRows() const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

private:
    QStringList m_identifiers;
    QTableView* m_pView = nullptr;
};
