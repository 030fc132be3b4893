#pragma once

// The rows of the series order table: the series chooser's rows and cells over the dialog's
// list, with moves that reorder the list itself. Each move acts on the first selected row and
// leaves the moved series' new row alone selected.

#include "ui/dialogs/TableImportSeries.h"

class TableSortSeries : public TableImportSeries
{
public:
    using TableImportSeries::TableImportSeries;

    void moveSelectionFirst();
    void moveSelectionUp();
    void moveSelectionDown();
    void moveSelectionLast();

private:
    // Moves the series of row from to row to, shifting those between.
    void move(long from, long to);
    long firstSelected() const;
};
