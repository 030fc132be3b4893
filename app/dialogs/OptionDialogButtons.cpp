/*
 * Helpers for option dialogs: one adds the button row and hands OK and Cancel to the window
 * controller, the other finds the topmost selected table row.
 */
#include "dialogs/OptionDialogButtons.h"

#include "PlatformWindowController.h"
#include "ui/common/HelpBook.h"

#include <QBoxLayout>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QTableView>

#include <string>

void AddOptionButtons(PlatformWindowController& controller, QDialog& window, QBoxLayout& layout, const char* helpAnchor)
{
    auto* buttons = new QDialogButtonBox(&window);
    if (helpAnchor != nullptr)
    {
        QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
        // The click handler owns a copy of the text, as it can run long after the caller's pointer
        // has gone.
        const std::string anchor = helpAnchor;
        QObject::connect(help, &QPushButton::clicked, [anchor] { HelpBook::Open(anchor); });
    }
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout.addWidget(buttons);
    controller.setStandardButtons(ok, cancel);
}

int FirstSelectedRow(const QTableView* view)
{
    if (view == nullptr || view->selectionModel() == nullptr)
        return -1;
    int nFirst = -1;
    // The selection's order isn't by row, so the minimum is sought: rows 5, 2, 7 give 2. Only
    // fully selected rows count; with none the result stays -1.
    for (const QModelIndex& index : view->selectionModel()->selectedRows())
        if (nFirst < 0 || index.row() < nFirst)
            nFirst = index.row();
    return nFirst;
}
