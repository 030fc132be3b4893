#pragma once

// Read-only hex view of Pixel Data, one frame (or, when encapsulated, one fragment past the
// offset table) at a time, with the value table and a button to save the shown bytes. It only
// borrows the element and never writes to it.

#include "ui/editors/NSHexViewerBase.h"

class CDicomTag7FE0;
class QComboBox;
class QTableView;

class NSFrameHEXViewer : public NSHexViewerBase
{
public:
    NSFrameHEXViewer();

    void initialize();
    void setDicomTag(CDicomTag7FE0* tag) { pDicomTag = tag; }
    void onComboFrameSelectionChanged();
    void hexValueChanged() override;
    void onButtonExportToFile();
    void onButtonHelp();

    QComboBox* comboFrame = nullptr;
    QTableView* tableView = nullptr;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;
    void windowWillClose() override;

private:
    CDicomTag7FE0* pDicomTag = nullptr;
};
