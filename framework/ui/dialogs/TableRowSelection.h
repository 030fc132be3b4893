#pragma once

// Row tables of the framework's dialogs, their selections and the preview beside them.

#include "PlatformImageQt.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QPixmap>
#include <QStyle>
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

// The width at which a table shows every column heading whole: each column as wide as its
// heading asks at least, with the frame, the row numbers and a vertical scroll bar beside them.
inline int HeadingsWidth(const QTableView& table)
{
    const QHeaderView& header = *table.horizontalHeader();
    int width = 0;
    for (int i = 0; i < header.count(); ++i)
        if (!header.isSectionHidden(i))
            width += std::max(header.sectionSize(i), header.sectionSizeHint(i));
    const int rowNumbers = table.verticalHeader()->isHidden() ? 0 : table.verticalHeader()->sizeHint().width();
    return width + 2 * table.frameWidth() + rowNumbers + table.style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 2;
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
