#include "ui/dialogs/NSSelectSeries.h"

#include "ui/dialogs/TableImportSeries.h"

#include <QDialogButtonBox>

NSSelectSeries::NSSelectSeries() : NSImportSeries("NSSelectSeries", new TableSelectSeries)
{
    tableSelectSeries = static_cast<TableSelectSeries*>(tableImportSeries);
    tableImportSeries = nullptr;
}

void NSSelectSeries::addButtons(QDialogButtonBox& buttons)
{
    buttonSelectAll = buttons.addButton("Select All", QDialogButtonBox::ActionRole);
    buttonSelectAll->setAutoDefault(false);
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
