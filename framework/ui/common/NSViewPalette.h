#pragma once

// The palette viewer: the palette drawn as a strip above the table of its entries, closed with
// OK. The caller owns the entries and keeps them alive while the window runs; the run answers 1.

#include "PlatformWindowController.h"
#include "image/MCImage.h"

class NSPaletteView;
class QTableView;
class TablePalette;

class NSViewPalette : public PlatformWindowController
{
public:
    NSViewPalette();

    // Kept for the window's load.
    void setPalette(const tagINVRGBQUAD* palette, unsigned int size);

    const tagINVRGBQUAD* pPalette = nullptr;
    unsigned int nPaletteSize = 0;
    NSPaletteView* viewPalette = nullptr;
    TablePalette* tablePalette = nullptr;
    QTableView* tableView = nullptr;

    void onButtonOK() override;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowCloseRequested() override;
};
