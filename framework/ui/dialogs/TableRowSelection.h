#pragma once

// Row tables of the framework's dialogs, their selections and the preview beside them.

#include "PlatformImageQt.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QTableView>

#include <algorithm>
#include <vector>

// The selected rows, ascending; none without a table.
inline std::vector<long> SelectedTableRows(const QTableView* table)
{
    std::vector<long> rows;
    if (table == nullptr || table->selectionModel() == nullptr)
        return rows;
    for (const QModelIndex& index : table->selectionModel()->selectedRows())
        rows.push_back(index.row());
    std::sort(rows.begin(), rows.end());
    return rows;
}

// Replaces the selection by these whole rows; rows outside the table are left out.
inline void SelectTableRows(QTableView& table, const std::vector<long>& rows)
{
    QAbstractItemModel& model = *table.model();
    const int last = model.columnCount() - 1;
    QItemSelection selection;
    for (long row : rows)
        if (row >= 0 && row < model.rowCount() && last >= 0)
            selection.select(model.index(static_cast<int>(row), 0), model.index(static_cast<int>(row), last));
    table.selectionModel()->select(selection, QItemSelectionModel::ClearAndSelect);
}

// A read-only table of whole rows, several of which can be selected.
inline QTableView* NewRowsTable(QWidget& parent, QAbstractItemModel& rows)
{
    auto* table = new QTableView(&parent);
    table->setModel(&rows);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::ExtendedSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    return table;
}

// Shows the image scaled into the view, or nothing for an empty image.
inline void ShowPreview(QLabel& view, const PlatformImage& picture)
{
    const QImage image = ToQImage(picture);
    if (image.isNull())
        view.clear();
    else
        view.setPixmap(QPixmap::fromImage(image).scaled(view.size(), Qt::KeepAspectRatio));
}
