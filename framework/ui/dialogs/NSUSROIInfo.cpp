/*
 * Fits the shared ultrasound window to kept selections, adding the opening state and the text
 * export. The export joins a header and one line for each kept selection the walk delivers, using
 * the calibration chosen at that moment.
 */
#include "ui/dialogs/NSUSROIInfo.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/dialogs/NSCurrentSelectionInformation.h"
#include "ui/dialogs/TableSelectionInformation.h"

NSUSROIInfo::NSUSROIInfo() : UltrasoundWindow("NSUSROIInfo")
{
    // The cast relies on the base constructor having made a table of this type. Both pointers
    // refer to that one table.
    m_pRows = tableUSKeptSelectionInfo = static_cast<TableUSKeptSelectionInfo*>(tableKeptSelectionInformation);
}

void NSUSROIInfo::windowDidLoad()
{
    loadRegions();
    // No row is chosen yet, so every control bound to one starts disabled.
    validateButtons();
}

// Static and given its calibration, so the text can be made without a window.
std::string NSUSROIInfo::exportText(CDicomSeries* pSeries, const UltrasoundCalibration& c)
{
    std::string text = us_statistics::Header("ROI");
    selection_statistics::ForEachKeptSelection(pSeries, [&](long k, CDicomFrame& frame, MCRegion* region)
                                               { text += us_statistics::Line(k, frame, region, c); });
    return text;
}

void NSUSROIInfo::onButtonExportTableToTextFile()
{
    if (pSeries != nullptr)
        NSCurrentSelectionInformation::exportToTextFile("Table of kept selections.txt",
                                                        exportText(pSeries, chosenCalibration()));
}
