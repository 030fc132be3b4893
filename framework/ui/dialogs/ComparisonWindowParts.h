#pragma once

// The parts the element comparison windows share: the read-only table of whole rows, its
// chosen row, and the Help and Close buttons at the foot.

#include "PlatformWindowController.h"

#include <QAbstractItemModel>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTableView>

// A new read-only table over rows; the window (its Qt parent) owns it.
inline QTableView* NewComparisonTable(QDialog& window, QAbstractItemModel& rows, int width, int height)
{
    auto* table = new QTableView(&window);
    table->setModel(&rows);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::SingleSelection);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    table->setMinimumSize(width, height);
    return table;
}

// Selects the row alone; a row outside the table clears the selection.
inline void SelectComparisonRow(QTableView& table, long row)
{
    if (row < 0 || row >= table.model()->rowCount())
        table.clearSelection();
    else
        table.selectRow(static_cast<int>(row));
}

// The first selected row, -1 for none.
inline long ChosenComparisonRow(const QTableView& table)
{
    const QModelIndexList rows = table.selectionModel()->selectedRows();
    return rows.isEmpty() ? -1 : rows.front().row();
}

// The foot of the window: Help (when asked) first, Close last as the Cancel button (Esc and the
// close box). Buttons added to the box in between come before Close.
struct ComparisonButtons
{
    QDialogButtonBox* box = nullptr;
    QPushButton* help = nullptr;
    QPushButton* close = nullptr;
};

inline ComparisonButtons AddComparisonButtons(PlatformWindowController& controller, QDialog& window, bool bHelp)
{
    ComparisonButtons buttons;
    buttons.box = new QDialogButtonBox(&window);
    if (bHelp)
    {
        buttons.help = buttons.box->addButton("Help", QDialogButtonBox::HelpRole);
        buttons.help->setAutoDefault(false);
    }
    buttons.close = buttons.box->addButton("Close", QDialogButtonBox::RejectRole);
    controller.setStandardButtons(nullptr, buttons.close);
    return buttons;
}
