/*
 * Shows a file's header as a table and turns the selected row into a pointer to that file's
 * element. The table comes from NSHeaderTableWindow: buildWindow creates it, windowDidLoad fills
 * it and onButtonOK reads its selection.
 */
#include "ui/editors/NSSelectTagFromHeader.h"

#include "ui/common/DialogButtons.h"
#include "file/CDicomFile.h"
#include "ui/common/HelpBook.h"
#include "ui/editors/TableHeader.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

NSSelectTagFromHeader::NSSelectTagFromHeader() : NSHeaderTableWindow("NSSelectTagFromHeader") {}

void NSSelectTagFromHeader::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select Tag");
    auto* layout = new QVBoxLayout(&window);
    buildHeaderTable(window, *layout);
    QDialogButtonBox* buttons = AddDialogButtons(*this, window, *layout);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    QPushButton* exportButton = AddRowButton(*buttons, "Export...", QDialogButtonBox::ActionRole);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(exportButton, &QPushButton::clicked, [this] { onButtonExport(); });
}

void NSSelectTagFromHeader::windowDidLoad()
{
    setCloseCode(CloseCancel);
    // Clears the choice of an earlier run, so that a cancel does not leave the old pointer behind.
    pTag = nullptr;
    loadHeaderTable();
}

void NSSelectTagFromHeader::onButtonOK()
{
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    unsigned short g = 0;
    unsigned short e = 0;
    // A row that yields no tag is treated like no selection: pTag stays as it was.
    if (rows.isEmpty() || pFile == nullptr || !tableHeader->tagOfRow(rows.front().row(), g, e))
        return;
    // The row gives only numbers, so the element itself is looked up in the file.
    pTag = pFile->GetTag(g, e);
    closeWindow(CloseOK);
}

void NSSelectTagFromHeader::onButtonHelp()
{
    HelpBook::Open("view_file_header");
}
