/*
 * Builds its widgets in buildWindow and fills them in windowDidLoad. setPalette only keeps the
 * pointer and count, so it has to be called before the window loads; a later call does not reach
 * the strip or the table. Both views get the same pointer and count, and OK and the close request
 * end with the same close code.
 */
#include "ui/common/NSViewPalette.h"

#include "ui/common/NSPaletteView.h"
#include "ui/common/TablePalette.h"

#include <QDialog>
#include <QHeaderView>
#include <QPushButton>
#include <QTableView>
#include <QVBoxLayout>

NSViewPalette::NSViewPalette() : PlatformWindowController("NSViewPalette") {}

void NSViewPalette::setPalette(const tagINVRGBQUAD* palette, unsigned int size)
{
    pPalette = palette;
    // A null palette gets a count of 0 whatever size was passed, so nobody loops over entries that
    // are not there.
    nPaletteSize = palette != nullptr ? size : 0;
}

void NSViewPalette::buildWindow(QDialog& window)
{
    window.setWindowTitle("Palette");
    auto* layout = new QVBoxLayout(&window);
    viewPalette = new NSPaletteView(&window);
    viewPalette->setMinimumSize(512, 48);
    layout->addWidget(viewPalette);
    tablePalette = new TablePalette(&window);
    tableView = new QTableView(&window);
    tableView->setModel(tablePalette);
    tableView->verticalHeader()->hide();
    tableView->setMinimumHeight(240);
    layout->addWidget(tableView);
    auto* ok = new QPushButton("OK", &window);
    layout->addWidget(ok, 0, Qt::AlignRight);
    setStandardButtons(ok, nullptr);
}

void NSViewPalette::windowDidLoad()
{
    setCloseCode(CloseOK);
    viewPalette->setPalette(pPalette, nPaletteSize);
    tablePalette->setPalette(pPalette, nPaletteSize);
    tablePalette->reloadData();
}

void NSViewPalette::onButtonOK()
{
    closeWindow(CloseOK);
}

void NSViewPalette::windowCloseRequested()
{
    // A viewer has nothing to cancel: every way out answers 1.
    closeWindow(CloseOK);
}
