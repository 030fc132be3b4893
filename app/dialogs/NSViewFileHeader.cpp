/*
 * Shows a file's header in a table and copies the selected row's value to the clipboard. The table
 * and its loading come from the base class; this class adds the buttons and keeps Copy Value in
 * step with the selection, both when the selection changes and after the table reloads.
 */
#include "dialogs/NSViewFileHeader.h"

#include "ui/common/HelpBook.h"
#include "ui/editors/TableHeader.h"

#include <QClipboard>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

NSViewFileHeader::NSViewFileHeader() : NSHeaderTableWindow("NSViewFileHeader") {}

void NSViewFileHeader::buildWindow(QDialog& window)
{
    window.setWindowTitle("File Header");
    auto* layout = new QVBoxLayout(&window);
    buildHeaderTable(window, *layout);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* help = buttons->addButton("Help", QDialogButtonBox::HelpRole);
    buttonCopyValue = buttons->addButton("Copy Value", QDialogButtonBox::ActionRole);
    QPushButton* exportButton = buttons->addButton("Export...", QDialogButtonBox::ActionRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    // Without autoDefault these buttons do not become the dialog's default when focused, so Enter
    // stays with OK.
    for (QPushButton* button : {buttonCopyValue, exportButton})
        button->setAutoDefault(false);
    QObject::connect(help, &QPushButton::clicked, [this] { onButtonHelp(); });
    QObject::connect(buttonCopyValue, &QPushButton::clicked, [this] { onButtonCopyValue(); });
    QObject::connect(exportButton, &QPushButton::clicked, [this] { onButtonExport(); });
    layout->addWidget(buttons);
    setStandardButtons(ok, nullptr);
    // The table must be built before this line, since the connection is to the selection model it
    // has now. Giving the view another model later would replace that selection model and leave
    // the button without updates.
    QObject::connect(tableView->selectionModel(), &QItemSelectionModel::selectionChanged, [this] { enableButton(); });
}

void NSViewFileHeader::windowDidLoad()
{
    setCloseCode(CloseOK);
    loadHeaderTable();
}

void NSViewFileHeader::windowWillClose()
{
    // Every way of closing a viewer answers 1.
    setCloseCode(CloseOK);
    NSHeaderTableWindow::windowWillClose();
}

void NSViewFileHeader::enableButton()
{
    buttonCopyValue->setEnabled(tableView->selectionModel()->hasSelection());
}

void NSViewFileHeader::onButtonCopyValue()
{
    // selectedRows lists rows that are selected across all columns; the first of them supplies the
    // value.
    const QModelIndexList rows = tableView->selectionModel()->selectedRows();
    if (rows.isEmpty())
        return;
    // The value is the sixth column.
    const QString value = tableHeader->objectValueForTableColumn(TableHeader::kColumns[5], rows.front().row());
    if (QClipboard* clipboard = QGuiApplication::clipboard())
    {
        clipboard->clear();
        clipboard->setText(value);
    }
}

void NSViewFileHeader::onButtonHelp()
{
    HelpBook::Open("view_file_header");
}
