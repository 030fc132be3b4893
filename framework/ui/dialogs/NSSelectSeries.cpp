/*
 * Turns the import chooser into a chooser for several series by giving it another table, selecting
 * its rows at load and adding a button that selects them again.
 */
#include "ui/dialogs/NSSelectSeries.h"

#include "ui/common/DialogButtons.h"
#include "ui/dialogs/TableImportSeries.h"

NSSelectSeries::NSSelectSeries() : NSImportSeries("NSSelectSeries", new TableSelectSeries)
{
    // The cast holds because the constructor has just passed this type to the base. From here on
    // the table is reached through tableSelectSeries, as the base's pointer is cleared.
    tableSelectSeries = static_cast<TableSelectSeries*>(tableImportSeries);
    tableImportSeries = nullptr;
}

void NSSelectSeries::addButtons(QDialogButtonBox& buttons)
{
    buttonSelectAll = AddRowButton(buttons, "Select All", QDialogButtonBox::ActionRole);
    QObject::connect(buttonSelectAll, &QPushButton::clicked, [this] { onButtonSelectAll(); });
}

void NSSelectSeries::windowDidLoad()
{
    setCloseCode(CloseCancel);
    tableSelectSeries->setSeries(pvSeries);
    tableSelectSeries->selectAll();
    onTableSelectionChanged();
}

void NSSelectSeries::enableButtons(bool bHasRows)
{
    NSImportSeries::enableButtons(bHasRows);
    buttonSelectAll->setEnabled(bHasRows);
}

void NSSelectSeries::onButtonSelectAll()
{
    tableSelectSeries->selectAll();
}
