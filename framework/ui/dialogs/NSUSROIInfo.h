#pragma once

// The kept selections of an ultrasound series' active frame, with the kept selection window's
// actions, calibrated by one ultrasound region chosen in the window as the ultrasound current
// selection window is. The window opens with no row chosen. The series is borrowed.

#include "ui/dialogs/NSKeptSelectionInformation.h"
#include "ui/dialogs/TableUSKeptSelectionInfo.h"
#include "ui/dialogs/UltrasoundWindow.h"

class NSUSROIInfo : public UltrasoundWindow<NSKeptSelectionInformation, TableUSKeptSelectionInfo>
{
public:
    NSUSROIInfo();

    void onButtonExportTableToTextFile() override;

    // The table export's text with the calibration of the chosen region.
    static std::string exportText(CDicomSeries* pSeries, const UltrasoundCalibration& c);

    TableUSKeptSelectionInfo* tableUSKeptSelectionInfo = nullptr;

protected:
    void windowDidLoad() override;
};
