// Regions of interest, Cobb angles and polylines of a series' frames.

#include "dicom/CUSRegion.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CAnnotation.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <cmath>
#include <cstdio>

namespace
{

// The first two-dimensional tissue region of the file calibrated in centimetres.
CUSRegion* CalibrationRegion(CDicomFile* file)
{
    // Regions with a zero delta are passed over, since every length measured with them would be 0.
    // Null means that the file has no usable calibration.
    if (file == nullptr)
        return nullptr;
    const uint64_t count = file->GetUSRegionCount();
    for (uint64_t i = 0; i < count; ++i)
    {
        CUSRegion* region = file->GetUSRegion(i);
        if (region != nullptr && region->GetSpatialFormat() == 1 && region->GetUnitsX() == 3 &&
            region->GetUnitsY() == 3 && region->m_dPhysicalDeltaX != 0 && region->m_dPhysicalDeltaY != 0)
            return region;
    }
    return nullptr;
}

// The frame's answer, or 0 without a frame.
unsigned long Ask(CDicomFrame* frame, unsigned long (CDicomFrame::*get)() const)
{
    // Calls through a member pointer, so the count getters below share one null test.
    return frame != nullptr ? (frame->*get)() : 0;
}

// A statistic of the frame (whole image or region), or 0 without a frame.
template <class T, class... Args> T Measure(CDicomFrame* frame, T (CDicomFrame::*get)(Args...), Args... args)
{
    // The statistics are overloaded for image and region, so callers spell out the template
    // arguments: Measure<int> picks the form without arguments, Measure<int, MCRegion*> the one
    // with a region.
    return frame != nullptr ? (frame->*get)(args...) : T(0);
}

} // namespace

// As in the pairs below, the form without a frame number works on the frame GetFrame() returns,
// and nothing happens when there is none. The calibration region handed over is null if the file
// has none that fits.
void CDicomSeries::CreateRoi(int a, int b, int c, int d, CPoint offsets, bool rectangle)
{
    if (CDicomFrame* frame = GetFrame())
        frame->CreateRoi(a, b, c, d, offsets, CalibrationRegion(GetDicomFile()), rectangle);
}

void CDicomSeries::CreateRoi(unsigned long i, int a, int b, int c, int d, CPoint offsets, bool rectangle)
{
    if (CDicomFrame* frame = GetFrame(i))
        frame->CreateRoi(a, b, c, d, offsets, CalibrationRegion(GetDicomFile()), rectangle);
}

void CDicomSeries::AddRoi(CRoi& roi)
{
    if (CDicomFrame* frame = GetFrame())
        frame->AddRoi(roi);
}

// Here and in the other indexed forms, i is the number of the frame.
void CDicomSeries::AddRoi(unsigned long i, CRoi& roi)
{
    if (CDicomFrame* frame = GetFrame(i))
        frame->AddRoi(roi);
}

void CDicomSeries::DeleteRoi(CRoi& roi)
{
    if (CDicomFrame* frame = GetFrame())
        frame->DeleteRoi(roi);
}

void CDicomSeries::DeleteRoi(unsigned long i, CRoi& roi)
{
    if (CDicomFrame* frame = GetFrame(i))
        frame->DeleteRoi(roi);
}

// The number is that of the region on the current frame, not of a frame, unlike the one in
// DeleteAllRois(unsigned long).
void CDicomSeries::DeleteRoi(unsigned long n)
{
    if (CDicomFrame* frame = GetFrame())
        frame->DeleteRoi(n);
}

void CDicomSeries::DeleteAllRois()
{
    if (CDicomFrame* frame = GetFrame())
        frame->DeleteAllRois();
}

void CDicomSeries::DeleteAllRois(unsigned long i)
{
    if (CDicomFrame* frame = GetFrame(i))
        frame->DeleteAllRois();
}

// A single number means the region here too; with two numbers, the frame comes first.
CRoi* CDicomSeries::GetRoi(unsigned long n)
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr ? frame->GetRoi(n) : nullptr;
}

CRoi* CDicomSeries::GetRoi(unsigned long i, unsigned long n)
{
    CDicomFrame* frame = GetFrame(i);
    return frame != nullptr ? frame->GetRoi(n) : nullptr;
}

// 0 stands both for a frame without regions and for no frame at all.
unsigned long CDicomSeries::GetRoiCount()
{
    return Ask(GetFrame(), &CDicomFrame::GetRoiCount);
}

unsigned long CDicomSeries::GetRoiCount(unsigned long i)
{
    return Ask(GetFrame(i), &CDicomFrame::GetRoiCount);
}

unsigned long CDicomSeries::GetCobbAngleCount()
{
    return Ask(GetFrame(), &CDicomFrame::GetCobbAngleCount);
}

unsigned long CDicomSeries::GetCobbAngleCount(unsigned long i)
{
    return Ask(GetFrame(i), &CDicomFrame::GetCobbAngleCount);
}

unsigned long CDicomSeries::GetPolylineCount()
{
    return Ask(GetFrame(), &CDicomFrame::GetPolylineCount);
}

unsigned long CDicomSeries::GetPolylineCount(unsigned long i)
{
    return Ask(GetFrame(i), &CDicomFrame::GetPolylineCount);
}

void CDicomSeries::DeleteAllPolylines()
{
    if (CDicomFrame* frame = GetFrame())
        frame->DeleteAllPolylines();
}

void CDicomSeries::DeleteAllPolylines(unsigned long i)
{
    if (CDicomFrame* frame = GetFrame(i))
        frame->DeleteAllPolylines();
}

// A unit that the series has no calibration for is ignored without notice and the old one stays;
// callers that need to know must read the unit back.
void CDicomSeries::SetUnit(MC_UNIT unit)
{
    if (unit == MC_UNIT_USREGION && !HasUSRegions())
        return;
    if ((unit == MC_UNIT_MILLIMETERS || unit == MC_UNIT_CENTIMETERS) && !HasPixelSpacing())
        return;
    m_nUnit = unit;
}

// Adds up the lengths of the polyline's lines, each scaled by sx and sy, and returns the sum as
// text with its unit.
CStringA CDicomSeries::CalculatePolylineLength(int frame, CPolyline* polyline)
{
    if (polyline == nullptr)
        return "0.0";
    // A local copy, so falling back to pixels for this one label does not change the unit set for
    // the series.
    int unit = m_nUnit;
    double sx = 1, sy = 1;
    CDicomFile* current = GetDicomFile();
    if (unit == MC_UNIT_USREGION && current == nullptr)
        return "0.0";
    const bool ultrasound = current != nullptr && current->IsUSModality();
    // The sign is tested before the cast, which would turn -1 into a huge frame number. Ultrasound
    // skips the pixel spacing, as its scale comes from the tissue region below.
    if (!ultrasound && (frame < 0 || !GetHeldPixelSpacing(static_cast<unsigned long>(frame), sx, sy)))
    {
        unit = MC_UNIT_PIXELS;
        sx = sy = 1;
    }
    const char* unitText = "px";
    if (ultrasound && unit == MC_UNIT_USREGION)
    {
        if (CUSRegion* tissue = current->GetUSRegionTissue())
        {
            const uint16_t code = tissue->GetUnitsX();
            // The code comes from the file, so it is checked against the end of the table; 13 and
            // above print no unit.
            unitText = code < 13 ? CUSRegion::Units[code] : "";
            // A delta of 0 would wipe out that direction of the length, so 1 takes its place.
            sx = tissue->m_dPhysicalDeltaX != 0 ? tissue->m_dPhysicalDeltaX : 1;
            sy = tissue->m_dPhysicalDeltaY != 0 ? tissue->m_dPhysicalDeltaY : 1;
        }
    }
    double length = 0;
    for (unsigned long i = 0; i < polyline->GetLineCount(); ++i)
    {
        if (CLine* line = polyline->GetLine(i))
            length += CAnnotation::CalculateDistance(line->GetFirstPoint(), line->GetLastPoint(), sx, sy);
    }
    char text[64];
    // The scale is in millimetres for the metric units, so centimetres divide by 10: 47.3 prints
    // as 47.30mm or 4.73cm. The last branch rounds to whole numbers, 12.6 to 13.
    if (ultrasound && unit == MC_UNIT_USREGION)
        std::snprintf(text, sizeof text, " %.2f%s ", length, unitText);
    else if (unit == MC_UNIT_MILLIMETERS)
        std::snprintf(text, sizeof text, " %.2fmm ", length);
    else if (unit == MC_UNIT_CENTIMETERS)
        std::snprintf(text, sizeof text, " %.2fcm ", length / 10);
    else
        std::snprintf(text, sizeof text, " %dpx ", static_cast<int>(std::trunc(length + 0.5)));
    return text;
}

// --- value queries ------------------------------------------------------------------------------

bool CDicomSeries::GetPixelValue(int x, int y, int& value, unsigned char& red, unsigned char& green,
                                 unsigned char& blue)
{
    // A negative active frame means there is none, and it must be caught before the cast to
    // unsigned.
    return GetActiveFrame() >= 0 &&
           GetPixelValue(static_cast<unsigned long>(GetActiveFrame()), x, y, value, red, green, blue);
}

// True means a colour pixel, not success: a grey pixel returns false with its number in value, and
// so does a missing image, which leaves value as it was.
bool CDicomSeries::GetPixelValue(unsigned long i, int x, int y, int& value, unsigned char& red, unsigned char& green,
                                 unsigned char& blue)
{
    CDicomFrame* frame = GetFrame(i);
    MCImage* image = frame != nullptr ? frame->GetImage() : nullptr;
    if (image == nullptr)
        return false;
    const bool bColour = image->GetPixelValue(x, y, value, red, green, blue);
    // Grey values of DICOM files go through the frame's rescaling, so the caller gets the modality
    // value and not the stored one. Colour pixels are left alone.
    if (!bColour && IsDicomFile())
        value = frame->RescaledValue(value);
    return bColour;
}

// For a point on a drawing w by h in size, instead of a point in the image itself.
bool CDicomSeries::GetPixelValue(int x, int y, int w, int h, int& value, unsigned char& red, unsigned char& green,
                                 unsigned char& blue)
{
    return GetActiveFrame() >= 0 &&
           GetPixelValue(static_cast<unsigned long>(GetActiveFrame()), x, y, w, h, value, red, green, blue);
}

bool CDicomSeries::GetPixelValue(unsigned long i, int x, int y, int w, int h, int& value, unsigned char& red,
                                 unsigned char& green, unsigned char& blue)
{
    CDicomFrame* frame = GetFrame(i);
    MCImage* image = frame != nullptr ? frame->GetImage() : nullptr;
    // w and h are divisors below, so 0 has to be refused as well as negative sizes.
    if (image == nullptr || w <= 0 || h <= 0)
        return false;
    // The pixel the drawing shows at (x, y); a point left of or above the drawing stays outside.
    const auto scaled = [](int at, int drawn, unsigned size)
    { return at < 0 ? -1 : static_cast<int>(static_cast<int64_t>(at) * size / static_cast<unsigned>(drawn)); };
    // Point 150 of a drawing 300 wide over a 512-pixel image is pixel 150 * 512 / 300 = 256,
    // multiplied in 64 bits to avoid overflow. Negative points become -1, because integer division
    // rounds towards zero and could put them on the first pixel.
    return GetPixelValue(i, scaled(x, w, image->GetWidth()), scaled(y, h, image->GetHeight()), value, red, green, blue);
}

// This and the statistics below answer 0 without a frame, which cannot be told from a real 0;
// check for the frame first where that matters.
int CDicomSeries::GetMinValue()
{
    return Measure<int>(GetFrame(), &CDicomFrame::GetMinValue);
}

int CDicomSeries::GetMinValue(unsigned long i)
{
    return Measure<int>(GetFrame(i), &CDicomFrame::GetMinValue);
}

// Overloaded with the frame number form, so a bare literal 0 as argument is ambiguous; write 0UL
// or a typed null pointer.
int CDicomSeries::GetMinValue(MCRegion* region)
{
    return Measure<int, MCRegion*>(GetFrame(), &CDicomFrame::GetMinValue, region);
}

int CDicomSeries::GetMinValue(unsigned long i, MCRegion* region)
{
    return Measure<int, MCRegion*>(GetFrame(i), &CDicomFrame::GetMinValue, region);
}

int CDicomSeries::GetMaxValue()
{
    return Measure<int>(GetFrame(), &CDicomFrame::GetMaxValue);
}

int CDicomSeries::GetMaxValue(unsigned long i)
{
    return Measure<int>(GetFrame(i), &CDicomFrame::GetMaxValue);
}

int CDicomSeries::GetMaxValue(MCRegion* region)
{
    return Measure<int, MCRegion*>(GetFrame(), &CDicomFrame::GetMaxValue, region);
}

int CDicomSeries::GetMaxValue(unsigned long i, MCRegion* region)
{
    return Measure<int, MCRegion*>(GetFrame(i), &CDicomFrame::GetMaxValue, region);
}

// The mean and the deviation are doubles, so their Measure calls name double; the type must match
// the frame's method exactly for the member pointer to fit.
double CDicomSeries::GetMeanValue()
{
    return Measure<double>(GetFrame(), &CDicomFrame::GetMeanValue);
}

double CDicomSeries::GetMeanValue(unsigned long i)
{
    return Measure<double>(GetFrame(i), &CDicomFrame::GetMeanValue);
}

double CDicomSeries::GetMeanValue(MCRegion* region)
{
    return Measure<double, MCRegion*>(GetFrame(), &CDicomFrame::GetMeanValue, region);
}

double CDicomSeries::GetMeanValue(unsigned long i, MCRegion* region)
{
    return Measure<double, MCRegion*>(GetFrame(i), &CDicomFrame::GetMeanValue, region);
}

double CDicomSeries::GetStdDeviation()
{
    return Measure<double>(GetFrame(), &CDicomFrame::GetStdDeviation);
}

double CDicomSeries::GetStdDeviation(unsigned long i)
{
    return Measure<double>(GetFrame(i), &CDicomFrame::GetStdDeviation);
}

double CDicomSeries::GetStdDeviation(MCRegion* region)
{
    return Measure<double, MCRegion*>(GetFrame(), &CDicomFrame::GetStdDeviation, region);
}

double CDicomSeries::GetStdDeviation(unsigned long i, MCRegion* region)
{
    return Measure<double, MCRegion*>(GetFrame(i), &CDicomFrame::GetStdDeviation, region);
}

// The count depends on the region alone; the frame is only tested for being there.
int CDicomSeries::GetSelectionPixelNum(MCRegion* region)
{
    return GetFrame() != nullptr ? CDicomFrame::GetSelectionPixelNum(region) : 0;
}

int CDicomSeries::GetSelectionPixelNum(unsigned long i, MCRegion* region)
{
    // The number is compared with the frame count before the frame is fetched, so one past the end
    // gives 0.
    return i < GetFrameCount() && GetFrame(i) != nullptr ? CDicomFrame::GetSelectionPixelNum(region) : 0;
}
