/*
 * Lets the user pick a tile of a series view by number and passes each pick to that view at once.
 * When the window loads, the view's tile count and active tile fill the combo box; after that the
 * box's index flows back to the view. Without a view the box stays empty.
 */
#include "NSSelectTile.h"

#include "NSViewSeries.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

NSSelectTile::NSSelectTile() : PlatformWindowController("NSSelectTile") {}

void NSSelectTile::buildWindow(QDialog& window)
{
    window.setWindowTitle("Send Series To Tile");
    auto* layout = new QVBoxLayout(&window);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Tile:", &window));
    comboTile = new QComboBox(&window);
    row->addWidget(comboTile, 1);
    layout->addLayout(row);
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* cancel = buttons->addButton("Cancel", QDialogButtonBox::RejectRole);
    QPushButton* ok = buttons->addButton("OK", QDialogButtonBox::AcceptRole);
    layout->addWidget(buttons);
    setStandardButtons(ok, cancel);
    // activated fires for the user's picks only, so filling the box in setNumberOfTiles does not
    // call back into the view.
    QObject::connect(comboTile, &QComboBox::activated, &window, [this](int) { onComboChanged(); });
}

void NSSelectTile::windowDidLoad()
{
    setCloseCode(CloseCancel);
    if (viewSeries != nullptr)
        setNumberOfTiles(static_cast<long>(viewSeries->getTilesCount()), viewSeries->getActiveTile());
}

void NSSelectTile::setNumberOfTiles(long nCount, long nActive)
{
    if (comboTile == nullptr)
        return;
    comboTile->clear();
    for (long i = 1; i <= nCount; ++i)
        comboTile->addItem(QString::number(i));
    // Labels start at 1 and indexes at 0: active tile 2 of 4 shows "3". Out of range clears the
    // choice addItem made by itself.
    comboTile->setCurrentIndex(nActive >= 0 && nActive < nCount ? static_cast<int>(nActive) : -1);
}

int NSSelectTile::getActiveTile() const
{
    return comboTile != nullptr ? comboTile->currentIndex() : -1;
}

void NSSelectTile::onComboChanged()
{
    if (viewSeries != nullptr)
        viewSeries->setTemporaryActiveTile(getActiveTile());
}
