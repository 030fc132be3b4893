/*
 * Fits the shared ultrasound window to the current selection, with a text export of its
 * statistics. The calibration is read when the export button is pressed, so the file follows the
 * region chosen then.
 */
#include "ui/dialogs/NSUSSelectionInfo.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

NSUSSelectionInfo::NSUSSelectionInfo() : UltrasoundWindow("NSUSSelectionInfo")
{
    // Both pointers refer to the table the base already holds.
    m_pRows = tableUSSelectionInfo = static_cast<TableUSSelectionInfo*>(tableSelectionInformation);
}

void NSUSSelectionInfo::windowDidLoad()
{
    loadRegions();
    // Export starts disabled without a series or when no region exists in it.
    buttonExportToTextFile->setEnabled(pSeries != nullptr && pSeries->AnyRegionExists());
}

std::string NSUSSelectionInfo::exportText(CDicomSeries* pSeries, const UltrasoundCalibration& c)
{
    std::string text = us_statistics::Header("Frame");
    selection_statistics::ForEachCurrentSelection(pSeries, [&](long i, CDicomFrame& frame, MCRegion* region)
                                                  { text += us_statistics::Line(i, frame, region, c); });
    return text;
}

void NSUSSelectionInfo::onButtonExportToTextFile()
{
    if (pSeries != nullptr)
        exportToTextFile("Selections.txt", exportText(pSeries, chosenCalibration()));
}
