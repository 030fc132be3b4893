#pragma once

// The header window of the View menu's file content: the elements of one open file in a
// read-only table with content tabs, the hide check boxes, Copy Value (the selected row's
// value onto the pasteboard) and the export of the whole header as text. Its run always ends
// with 1.

#include "ui/editors/NSHeaderTableWindow.h"

class NSViewFileHeader : public NSHeaderTableWindow
{
public:
    NSViewFileHeader();

    // Copy Value is enabled exactly while a row is selected.
    void enableButton();
    void onButtonCopyValue();
    void onButtonHelp();

    QPushButton* buttonCopyValue = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;
    void tableReloaded() override { enableButton(); }
};
