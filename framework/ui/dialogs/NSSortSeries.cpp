/*
 * Turns the import window into a reordering window by giving it a different table and four move
 * buttons. The base works on vcSeries through pvSeries, so the order the user makes ends up in
 * that vector. The moves themselves are done by the table.
 */
#include "ui/dialogs/NSSortSeries.h"

#include "ui/common/DialogButtons.h"
#include "ui/dialogs/TableSortSeries.h"

NSSortSeries::NSSortSeries() : NSImportSeries("NSSortSeries", new TableSortSeries)
{
    // The cast is valid because this constructor has just passed the base a TableSortSeries.
    tableSortSeries = static_cast<TableSortSeries*>(tableImportSeries);
    pvSeries = &vcSeries;
}

void NSSortSeries::addButtons(QDialogButtonBox& buttons)
{
    // Makes a button and ties it to a member function, so the four moves share one piece of
    // wiring.
    const auto add = [&](const char* title, void (NSSortSeries::*action)())
    {
        QPushButton* button = AddRowButton(buttons, title, QDialogButtonBox::ActionRole);
        QObject::connect(button, &QPushButton::clicked, [this, action] { (this->*action)(); });
        return button;
    };
    buttonFirst = add("Top", &NSSortSeries::buttonMoveFirst);
    buttonPrevious = add("Up", &NSSortSeries::buttonMovePrevious);
    buttonNext = add("Down", &NSSortSeries::buttonMoveNext);
    buttonLast = add("Bottom", &NSSortSeries::buttonMoveLast);
}

// Goes by the first selected row and ignores the argument. With three series, row 0 allows only
// the downward moves, row 1 both directions and row 2 only the upward ones. An empty selection
// disables everything here, preview included.
void NSSortSeries::enableButtons(bool)
{
    const std::vector<long> rows = selectedRows();
    const long n = tableSortSeries->count();
    const bool bUp = !rows.empty() && rows.front() > 0;
    const bool bDown = !rows.empty() && rows.front() < n - 1;
    buttonPreview->setEnabled(!rows.empty());
    buttonFirst->setEnabled(bUp);
    buttonPrevious->setEnabled(bUp);
    buttonNext->setEnabled(bDown);
    buttonLast->setEnabled(bDown);
}

void NSSortSeries::buttonMoveFirst()
{
    tableSortSeries->moveSelectionFirst();
}

void NSSortSeries::buttonMovePrevious()
{
    tableSortSeries->moveSelectionUp();
}

void NSSortSeries::buttonMoveNext()
{
    tableSortSeries->moveSelectionDown();
}

void NSSortSeries::buttonMoveLast()
{
    tableSortSeries->moveSelectionLast();
}

void NSSortSeries::onButtonOK()
{
    // The order is the result; no rows are chosen.
    closeWindow(CloseOK);
}
