/*
 * Turns the ultrasound regions stored in a DICOM file into a calibration and uses it for the area
 * and unit columns of a statistics table and its text export. The chooser is filled first, its
 * current item is then resolved to a region, and that region's deltas go to the two fields and
 * back to the caller. Nothing is cached between these steps: each looks the region up again from
 * the combo box item and the series' file. An override is written into the region itself, so later
 * lookups of that region read the new deltas.
 */
#include "ui/dialogs/UltrasoundStatistics.h"

#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/dialogs/NSPhysicalDelta.h"
#include "ui/dialogs/TableSelectionInformation.h"

#include <QComboBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>

namespace
{
// The format must take exactly one double. Results longer than 63 characters are cut by snprintf,
// so a huge value cannot overrun the buffer.
QString FormattedStatistic(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QString(text);
}

// Six decimals: a delta of 0.05 shows as "0.050000", and one below 0.0000005 in size shows as zero
// although IsUsable still accepts it.
QString DeltaText(double value)
{
    return FormattedStatistic("%.6f", value);
}

CDicomFile* FileOf(CDicomSeries* pSeries)
{
    return pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
}
} // namespace

UltrasoundCalibration UltrasoundCalibration::of(const CUSRegion* pRegion)
{
    if (pRegion == nullptr)
        return {};
    return {us_regions::UnitName(pRegion->m_nUnitsX), us_regions::UnitName(pRegion->m_nUnitsY),
            pRegion->m_dPhysicalDeltaX, pRegion->m_dPhysicalDeltaY};
}

std::string us_regions::UnitName(unsigned int code)
{
    return code < std::size(CUSRegion::Units) ? CUSRegion::Units[code] : "";
}

std::string us_regions::DataTypeName(unsigned int code)
{
    return code < std::size(CUSRegion::RegionDataType) ? CUSRegion::RegionDataType[code] : "Unknown";
}

// Deltas are tested against exactly zero, so a negative delta passes. That is why the area code
// below takes the absolute value.
bool us_regions::IsUsable(const CUSRegion& region)
{
    const unsigned int kCentimetres = 3;
    return region.m_nSpatialFormat == 1 && region.m_nUnitsX == kCentimetres && region.m_nUnitsY == kCentimetres &&
           region.m_dPhysicalDeltaX != 0 && region.m_dPhysicalDeltaY != 0;
}

const std::vector<QString>& us_statistics::columnIdentifiers()
{
    static const std::vector<QString> identifiers = {"Frame",         "Voxels", "Min Value", "Max Value", "Mean Value",
                                                     "Std Deviation", "Area",   "Units X",   "Units Y"};
    return identifiers;
}

QString us_statistics::Cell(const QString& identifier, long number, CDicomFrame& frame, MCRegion* region,
                            const UltrasoundCalibration& c)
{
    // 1000 pixels with deltas of 0.05 and 0.05 give 2.5, shown as "2.5000". A zero X delta, as
    // with "None", leaves the cell empty and the region untouched.
    if (identifier == "Area")
        return c.dPDx != 0
                   ? FormattedStatistic("%.4f", std::fabs(c.dPDx * static_cast<double>(region->GetPixels()) * c.dPDy))
                   : QString();
    if (identifier == "Units X")
        return QString::fromStdString(c.strUnitsX);
    if (identifier == "Units Y")
        return QString::fromStdString(c.strUnitsY);
    if (identifier == "Volume")
        return {};
    // The statistics themselves do not depend on the calibration.
    return selection_statistics::Cell(identifier, number, frame, region, SelectionCalibration());
}

std::string us_statistics::Header(const char* firstColumn)
{
    return std::string(firstColumn) + "\tVoxels\tMin\tMax\tMean\tStdDev\tArea\tUnits (X)\tUnits (Y)\r\n";
}

std::string us_statistics::Line(long number, CDicomFrame& frame, MCRegion* region, const UltrasoundCalibration& c)
{
    std::string line = selection_statistics::Prefix(number, frame, region);
    const double area = static_cast<double>(region->GetPixels()) * c.dPDx * c.dPDy;
    // Without a calibration, or with no pixels, a blank fills the area field so that the unit
    // names stay in their columns. The export rounds to two decimals, the table to four.
    if (c.dPDx * c.dPDy != 0 && area != 0)
        line += FormattedStatistic("%.2f\t", std::fabs(area)).toStdString();
    else
        line += " \t";
    return line + c.strUnitsX + "\t" + c.strUnitsY + "\t\t\r\n";
}

void USRegionChoice::add(QDialog& window, QFormLayout& form)
{
    // The window is the Qt parent of all three widgets and deletes them; the members only point to
    // them. The other methods use these pointers, so this must run first.
    comboRegion = new QComboBox(&window);
    textFieldPhysicalDeltaX = new QLineEdit(&window);
    textFieldPhysicalDeltaY = new QLineEdit(&window);
    for (QLineEdit* field : {textFieldPhysicalDeltaX, textFieldPhysicalDeltaY})
        field->setReadOnly(true);
    form.addRow("Region:", comboRegion);
    form.addRow("Physical Delta X:", textFieldPhysicalDeltaX);
    form.addRow("Physical Delta Y:", textFieldPhysicalDeltaY);
}

bool USRegionChoice::fill(CDicomSeries* pSeries)
{
    // Clearing, adding and selecting would each emit currentIndexChanged and run the window's
    // handler on a half-filled list. Signals stay blocked until return, and the caller shows the
    // choice once.
    const QSignalBlocker quiet(comboRegion);
    comboRegion->clear();
    comboRegion->addItem("None");
    CDicomFile* pFile = FileOf(pSeries);
    if (pFile == nullptr)
        return false;
    const uint64_t count = pFile->GetUSRegionCount();
    long firstUsable = -1;
    for (uint64_t i = 0; i < count; ++i)
        if (CUSRegion* region = pFile->GetUSRegion(i))
        {
            comboRegion->addItem(QString("%1: %2").arg(i + 1).arg(
                QString::fromStdString(us_regions::DataTypeName(region->m_nDataType))));
            if (firstUsable < 0 && us_regions::IsUsable(*region))
                firstUsable = static_cast<long>(i);
        }
    if (comboRegion->count() <= 1)
    {
        comboRegion->setCurrentIndex(-1);
        return false;
    }
    // The index is kept in 16 bits: an all-ones index stands for no region and picks "None".
    const long current = static_cast<int16_t>(pFile->GetCurrentUSRegion());
    CUSRegion* pCurrent = pFile->GetUSRegion();
    long item = current + 1;
    // An unusable current region gives way to the first usable one: with region 0 current but
    // unusable and region 1 usable, item 2 is picked. With no usable region the current one stays.
    if ((pCurrent == nullptr || !us_regions::IsUsable(*pCurrent)) && firstUsable >= 0)
        item = firstUsable + 1;
    comboRegion->setCurrentIndex(item >= 0 && item < comboRegion->count() ? static_cast<int>(item) : 0);
    return true;
}

CUSRegion* USRegionChoice::chosenRegion(CDicomSeries* pSeries) const
{
    const int item = comboRegion->currentIndex();
    CDicomFile* pFile = FileOf(pSeries);
    // Covers "None" (0), no choice (-1) and an item beyond the regions of the file now active.
    if (item <= 0 || pFile == nullptr || static_cast<uint64_t>(item) > pFile->GetUSRegionCount())
        return nullptr;
    return pFile->GetUSRegion(static_cast<uint64_t>(item - 1));
}

std::optional<UltrasoundCalibration> USRegionChoice::showChosen(CDicomSeries* pSeries)
{
    const int item = comboRegion->currentIndex();
    if (item == 0)
    {
        textFieldPhysicalDeltaX->setText("0.0");
        textFieldPhysicalDeltaY->setText("0.0");
        return UltrasoundCalibration();
    }
    CUSRegion* region = chosenRegion(pSeries);
    // No value tells the caller to leave the table as it is, whereas "None" above returns an empty
    // calibration that clears the areas.
    if (region == nullptr)
        return std::nullopt;
    textFieldPhysicalDeltaX->setText(DeltaText(region->m_dPhysicalDeltaX));
    textFieldPhysicalDeltaY->setText(DeltaText(region->m_dPhysicalDeltaY));
    return UltrasoundCalibration::of(region);
}

bool USRegionChoice::overrideDeltas(CDicomSeries* pSeries)
{
    if (pSeries == nullptr)
        return false;
    CUSRegion* region = chosenRegion(pSeries);
    NSPhysicalDelta dialog;
    dialog.setDeltaX(region != nullptr ? region->m_dPhysicalDeltaX : 0,
                     region != nullptr ? region->m_dPhysicalDeltaY : 0);
    // The dialog also runs without a region, starting from zeros. The deltas are stored only after
    // the modal run, so a cancelled dialog changes nothing, and the caller must refresh fields and
    // table on true.
    if (dialog.runModal() == 0 || region == nullptr)
        return false;
    dialog.getDeltaX(&region->m_dPhysicalDeltaX, &region->m_dPhysicalDeltaY);
    return true;
}
