/*
 * Reorders the dialog's series list in place, one move of a selected row at a time; firstSelected
 * yields -1 when there is nothing to move.
 */
#include "ui/dialogs/TableSortSeries.h"

#include <algorithm>

long TableSortSeries::firstSelected() const
{
    const std::vector<long> rows = selectedRowIndexes();
    return rows.empty() || pvSeries == nullptr ? -1 : rows.front();
}

void TableSortSeries::move(long from, long to)
{
    auto first = pvSeries->begin();
    // With A B C D, moving 3 to 1 gives A D B C, and 1 to 3 gives A C D B.
    if (from > to)
        std::rotate(first + to, first + from, first + from + 1);
    else if (from < to)
        std::rotate(first + from, first + from + 1, first + to + 1);
    beginResetModel();
    endResetModel();
    // Selected after the reset, since a reset clears the views' selection.
    selectRange(to, to);
}

void TableSortSeries::moveSelectionFirst()
{
    const long f = firstSelected();
    if (f >= 0 && f < count())
        move(f, 0);
}

void TableSortSeries::moveSelectionUp()
{
    const long f = firstSelected();
    if (f > 0 && f < count())
        move(f, f - 1);
}

void TableSortSeries::moveSelectionDown()
{
    const long f = firstSelected();
    if (f >= 0 && f < count() - 1)
        move(f, f + 1);
}

void TableSortSeries::moveSelectionLast()
{
    const long f = firstSelected();
    if (f >= 0 && f < count() - 1)
        move(f, count() - 1);
}
