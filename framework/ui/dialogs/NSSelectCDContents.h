#pragma once

// Chooses what a CD or DVD will hold: the file set's patients, studies and series with a check
// box on every row. Ticking a row ticks everything below it; a study, a patient and the file
// set show ticked exactly when everything below them is. Create CD answers 1 with the ticked
// series in outline order (vcSeries, borrowed from the file set); Close answers 0. Main thread
// only.

#include "PlatformWindowController.h"

#include <vector>

class CDicomDir;
class CDicomDirSeries;
class QTreeView;
class TreeDICOMDIR;

class NSSelectCDContents : public PlatformWindowController
{
public:
    NSSelectCDContents();

    void setDICOMDIR(CDicomDir* pDir) { pDicomdir = pDir; }

    // A click into the check box of the outline's selected row.
    void onCheckboxChanged();
    void onButtonCreateCD();
    void onButtonClose();
    void onButtonOK() override { onButtonCreateCD(); }
    void onButtonCancel() override { onButtonClose(); }
    void onButtonHelp();

    QTreeView* outlineView = nullptr;
    TreeDICOMDIR* treeDICOMDIR = nullptr;
    std::vector<CDicomDirSeries*> vcSeries;

protected:
    void buildWindow(QDialog& window) override;
    void windowDidLoad() override;

private:
    void recount();

    CDicomDir* pDicomdir = nullptr;
};
