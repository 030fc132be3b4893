#pragma once

// The series chooser: the import chooser's table with every row chosen at start and a Select
// All button, for the commands that act on several open series.

#include "ui/dialogs/NSImportSeries.h"

class TableSelectSeries;

class NSSelectSeries : public NSImportSeries
{
public:
    NSSelectSeries();

    void onButtonSelectAll();

    QPushButton* buttonSelectAll = nullptr;
    TableSelectSeries* tableSelectSeries = nullptr;

protected:
    void windowDidLoad() override;
    void addButtons(QDialogButtonBox& buttons) override;
    void enableButtons(bool bHasRows) override;
};
