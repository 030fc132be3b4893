#pragma once

// The tile chooser of the series view's "Send Series To Tile...": a combo box of the view's
// tiles by number; each choice highlights that tile in the view, and the view reads its own
// highlighted tile after OK. The dialog itself moves nothing.

#include "PlatformWindowController.h"

#include <QPointer>

class NSViewSeries;
class QComboBox;

class NSSelectTile : public PlatformWindowController
{
public:
    NSSelectTile();

    // Set before the window loads.
    void setSeriesView(NSViewSeries* view) { viewSeries = view; }
    void setNumberOfTiles(long nCount, long nActive);
    // The selected item's index, -1 when none.
    int getActiveTile() const;
    void onComboChanged();

    QComboBox* comboTile = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    QPointer<NSViewSeries> viewSeries;
};
