/*
 * Serves a flat table whose row count and cell texts come from a subclass, while the identifiers
 * given at construction set the columns and double as header titles. Selection goes through the
 * view handed to setTableView; before that call selectItem does nothing and selectedRows gives an
 * empty list.
 */
#include "DBResultTable.h"

#include "DatabaseActions.h"

#include <QItemSelectionModel>
#include <QTableView>

#include <algorithm>

DBResultTable::DBResultTable(QStringList identifiers, QObject* parent)
    : QAbstractTableModel(parent), m_identifiers(std::move(identifiers))
{
}

void DBResultTable::setTableView(QTableView* view)
{
    m_pView = view;
    view->setModel(this);
}

void DBResultTable::selectItem(int row)
{
    if (m_pView != nullptr && row >= 0 && row < numberOfRowsInTableView())
        m_pView->selectionModel()->select(index(row, 0),
                                          QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
}

std::vector<int> DBResultTable::selectedRows() const
{
    std::vector<int> rows;
    if (m_pView == nullptr || m_pView->selectionModel() == nullptr)
        return rows;
    // The range check drops rows the view still has selected after the result shrank.
    for (const QModelIndex& each : m_pView->selectionModel()->selectedRows())
        if (each.row() >= 0 && each.row() < numberOfRowsInTableView())
            rows.push_back(each.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

int DBResultTable::rowCount(const QModelIndex& parent) const
{
    // A valid parent is a cell, and cells have no child rows.
    return parent.isValid() ? 0 : numberOfRowsInTableView();
}

int DBResultTable::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(m_identifiers.size());
}

QVariant DBResultTable::data(const QModelIndex& index, int role) const
{
    if (!index.isValid())
        return QVariant();
    // value() gives an empty identifier for a column outside the list instead of reading past its
    // end.
    if (role == Qt::DisplayRole)
        return objectValue(m_identifiers.value(index.column()), index.row());
    if (role == Qt::BackgroundRole)
        return DatabaseActions::RowColor(index.row());
    return QVariant();
}

QVariant DBResultTable::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole)
        return m_identifiers.value(section);
    return QAbstractTableModel::headerData(section, orientation, role);
}
