#pragma once

// The current selection statistics of an ultrasound series: calibrated by one ultrasound
// region of the active frame's file, chosen in the window, whose physical deltas can be
// overridden; areas in that region's units. The series is borrowed.

#include "ui/dialogs/NSCurrentSelectionInformation.h"
#include "ui/dialogs/TableUSSelectionInfo.h"
#include "ui/dialogs/UltrasoundWindow.h"

class NSUSSelectionInfo : public UltrasoundWindow<NSCurrentSelectionInformation, TableUSSelectionInfo>
{
public:
    NSUSSelectionInfo();

    void onButtonExportToTextFile() override;

    // The export's text with the calibration of the chosen region.
    static std::string exportText(CDicomSeries* pSeries, const UltrasoundCalibration& c);

    TableUSSelectionInfo* tableUSSelectionInfo = nullptr;

protected:
    void windowDidLoad() override;
};
