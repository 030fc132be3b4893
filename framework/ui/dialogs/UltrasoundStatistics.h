#pragma once

// The parts the ultrasound statistics windows share. Ultrasound images carry their calibration
// in the regions of the file (physical delta and units per axis), so the windows let the user
// pick one region, show its deltas, allow them to be overridden, and give areas in the
// region's own units.

#include <QString>

#include <optional>
#include <string>
#include <vector>

class CDicomFrame;
class CDicomSeries;
class CUSRegion;
class MCRegion;
class QComboBox;
class QDialog;
class QFormLayout;
class QLineEdit;

// The calibration of the chosen region: unit names and physical deltas per axis; empty units
// and zero deltas without one.
struct UltrasoundCalibration
{
    std::string strUnitsX;
    std::string strUnitsY;
    double dPDx = 0;
    double dPDy = 0;

    static UltrasoundCalibration of(const CUSRegion* pRegion);
};

namespace us_regions
{
// The names of a physical units code and a Region Data Type; codes past the tables give an
// empty unit and "Unknown" type.
std::string UnitName(unsigned int code);
std::string DataTypeName(unsigned int code);
// A 2D region measured in cm along both axes with non-zero deltas.
bool IsUsable(const CUSRegion& region);
} // namespace us_regions

namespace us_statistics
{
// The columns of both windows: the statistics, the area and the two unit names.
const std::vector<QString>& columnIdentifiers();
QString Cell(const QString& identifier, long number, CDicomFrame& frame, MCRegion* region,
             const UltrasoundCalibration& c);
// The export's header line; firstColumn names the row ("Frame" or "ROI").
std::string Header(const char* firstColumn);
// An export line of a selection with pixels, ending in CR LF.
std::string Line(long number, CDicomFrame& frame, MCRegion* region, const UltrasoundCalibration& c);
} // namespace us_statistics

// The rows of a statistics table calibrated by an ultrasound region instead of pixel spacing.
template <typename Rows> class UltrasoundRows : public Rows
{
public:
    using Rows::Rows;

    void awakeFromNib()
    {
        Rows::awakeFromNib();
        setCalibration({});
    }
    void setUnitsX(const std::string& x, const std::string& y)
    {
        strUnitsX = x;
        strUnitsY = y;
    }
    void setPhysicalDeltaX(double x, double y)
    {
        dPDx = x;
        dPDy = y;
    }
    void setCalibration(const UltrasoundCalibration& c)
    {
        setUnitsX(c.strUnitsX, c.strUnitsY);
        setPhysicalDeltaX(c.dPDx, c.dPDy);
    }

    std::string strUnitsX;
    std::string strUnitsY;
    double dPDx = 0;
    double dPDy = 0;

protected:
    const std::vector<QString>& identifiers() const override { return us_statistics::columnIdentifiers(); }
    QString cell(const QString& identifier, long number, CDicomFrame& frame, MCRegion* region) const override
    {
        return us_statistics::Cell(identifier, number, frame, region, {strUnitsX, strUnitsY, dPDx, dPDy});
    }
};

// The region chooser with the chosen region's two deltas. Item 0 is "None"; item k stands for
// region k - 1 of the active frame's file.
class USRegionChoice
{
public:
    // Adds the chooser and the two read-only delta fields to the form.
    void add(QDialog& window, QFormLayout& form);
    // Lists the regions of the active frame's file and picks the item to start with: the
    // current region when it is usable, else the first usable one. Answers whether an item
    // was picked (there is more than "None"); the caller then shows it.
    bool fill(CDicomSeries* pSeries);
    // The chosen item's region; null for "None", no choice, or no such region.
    CUSRegion* chosenRegion(CDicomSeries* pSeries) const;
    // Shows the chosen item's deltas and answers the calibration the table gets; nothing for an
    // item without its region.
    std::optional<UltrasoundCalibration> showChosen(CDicomSeries* pSeries);
    // Runs the physical delta dialog over the chosen region's deltas; after OK stores the new
    // ones in that region and answers true. Without a region the values are dropped.
    bool overrideDeltas(CDicomSeries* pSeries);

    QComboBox* comboRegion = nullptr;
    QLineEdit* textFieldPhysicalDeltaX = nullptr;
    QLineEdit* textFieldPhysicalDeltaY = nullptr;
};
