#pragma once

// The bytes of the Pixel Data element one frame at a time, read-only, with the value table and
// a button that writes the shown frame's bytes to a file. Native frames are listed from 0; of
// encapsulated data every fragment after the offset table. The element is borrowed and never
// changed.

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
