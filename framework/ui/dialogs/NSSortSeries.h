#pragma once

// Puts open series in another order, one series at a time: to the top, up, down or to the
// bottom; the chosen series can be previewed. The caller fills vcSeries before the window
// loads and reads the new order there after OK (after Cancel it keeps its own order: the list
// is not put back). The series are borrowed and never changed.

#include "ui/dialogs/NSImportSeries.h"

#include <vector>

class TableSortSeries;

class NSSortSeries : public NSImportSeries
{
public:
    NSSortSeries();

    void buttonMoveFirst();
    void buttonMovePrevious();
    void buttonMoveNext();
    void buttonMoveLast();
    void onButtonOK() override;

    TableSortSeries* tableSortSeries = nullptr;
    QPushButton* buttonFirst = nullptr;
    QPushButton* buttonPrevious = nullptr;
    QPushButton* buttonNext = nullptr;
    QPushButton* buttonLast = nullptr;
    // The list in display order.
    std::vector<CDicomSeries*> vcSeries;

protected:
    void addButtons(QDialogButtonBox& buttons) override;
    // Preview needs a chosen row; the moves a row that can move that way.
    void enableButtons(bool bHasRows) override;
};
