#pragma once

// Reorders the open series: move the chosen one to the top, up, down or to the bottom, with a
// preview. Fill vcSeries before the window loads and read it back after OK; after Cancel just
// ignore it (the vector is not restored). The series themselves are only borrowed.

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
