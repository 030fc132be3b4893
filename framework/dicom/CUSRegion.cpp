/*
 * Reads one ultrasound region item of a DICOM data set into plain fields and keeps its coordinates
 * in line with edits of the image. The item's tags are the source and the fields are derived from
 * them: an edit reads the raw numbers, maps them, writes them back to the tags, and then calls
 * Create to refresh the fields. The aspect ratio is applied by Create to the fields alone, so
 * edits work on unstretched coordinates. Bounds and TM-line positions go through MapPoints, while
 * SwapAxes and ScaleDeltas look after the units and the physical size of a pixel. Without an item
 * the edits do nothing.
 */
#include "dicom/CUSRegion.h"

#include "dicom/CDicomTag.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

// The order follows the DICOM unit codes, so code 3 is "cm", and a code above 12 has no entry and
// must be caught before indexing. Signs outside ASCII are written as UTF-8 bytes. A hex escape
// runs on over any hex digit that follows it, so text starting with a to f or a digit would need a
// separate literal.
const char CUSRegion::Units[13][16] = {"None",       "%",
                                       "dB",         "cm",
                                       "sec",        "Hz",
                                       "dB/sec",     "cm/sec",
                                       "cm\xC2\xB2", "cm\xC2\xB2/sec",
                                       "cm\xC2\xB3", "cm\xC2\xB3/sec",
                                       "\xC2\xB0"};
// Indexed by the DICOM spatial format code, 0 to 5; entries must not be reordered.
const char CUSRegion::SpatialFormat[6][32] = {
    "None", "2D (tissue or flow)", "M-Mode (tissue or flow)", "Spectral (CW or PW Doppler)", "Wave form", "Graphics"};
// Indexed by the DICOM region data type, 0 to 18. The longest text takes 47 of the 48 bytes with
// its terminator, so a longer one needs a wider array.
const char CUSRegion::RegionDataType[19][48] = {"None",
                                                "Tissue",
                                                "Color Flow",
                                                "PW Spectral Doppler",
                                                "CW Spectral Doppler",
                                                "Doppler Mean Trace",
                                                "Doppler Mode Trace",
                                                "Doppler Max Trace",
                                                "Volume Trace",
                                                "d(volume)/dt Trace",
                                                "ECG Trace",
                                                "Pulse Trace",
                                                "Phonocardiogram",
                                                "Gray bar",
                                                "Color bar",
                                                "Integrated Backscatter",
                                                "Area Trace",
                                                "d(area)/dt",
                                                "Other Physiological (Amplitude vs. Time) input"};

namespace
{

// Looks up an element of group 0018 inside the item. The callers test the result for null, but
// lpItem itself is used unchecked, so a missing item has to be ruled out before.
CDicomTag* Find(CDicomTag* lpItem, unsigned short e)
{
    return lpItem->GetSQTag(static_cast<unsigned short>(0x0018), e);
}

// Bounds and TM-line positions as the edits read them: unsigned, 2 or 4 bytes.
bool ReadU(CDicomTag* lpItem, unsigned short e, int64_t& v)
{
    CDicomTag* lpTag = Find(lpItem, e);
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return false;
    if (lpTag->GetDataSize() == 2)
    {
        uint16_t u;
        // Copied byte by byte because the value's bytes need not be aligned for a 16-bit or 32-bit
        // read.
        memcpy(&u, lpTag->GetData(), 2);
        v = u;
        return true;
    }
    if (lpTag->GetDataSize() == 4)
    {
        uint32_t u;
        memcpy(&u, lpTag->GetData(), 4);
        v = u;
        return true;
    }
    return false;
}

// Writes in the width the tag already has, 2 or 4 bytes, so an edit does not change the element's
// size. An absent tag is not created, and one of another size is left alone.
void WriteU(CDicomTag* lpItem, unsigned short e, int64_t v)
{
    CDicomTag* lpTag = Find(lpItem, e);
    if (lpTag == nullptr)
        return;
    if (lpTag->GetDataSize() == 2)
    {
        uint16_t u = static_cast<uint16_t>(v);
        lpTag->SetData(reinterpret_cast<unsigned char*>(&u), 2);
    }
    else if (lpTag->GetDataSize() == 4)
    {
        uint32_t u = static_cast<uint32_t>(v);
        lpTag->SetData(reinterpret_cast<unsigned char*>(&u), 4);
    }
}

// Accepts a float of 4 bytes or a double of 8 and leaves v untouched on failure, so v may be used
// only after a true result.
bool ReadD(CDicomTag* lpItem, unsigned short e, double& v)
{
    CDicomTag* lpTag = Find(lpItem, e);
    if (lpTag == nullptr || lpTag->GetData() == nullptr)
        return false;
    if (lpTag->GetDataSize() == 4)
    {
        float f;
        memcpy(&f, lpTag->GetData(), 4);
        v = f;
        return true;
    }
    if (lpTag->GetDataSize() == 8)
    {
        memcpy(&v, lpTag->GetData(), 8);
        return true;
    }
    return false;
}

// As with WriteU, the stored width decides the format: a 4-byte tag gets the number rounded to
// float precision.
void WriteD(CDicomTag* lpItem, unsigned short e, double v)
{
    CDicomTag* lpTag = Find(lpItem, e);
    if (lpTag == nullptr)
        return;
    if (lpTag->GetDataSize() == 4)
    {
        float f = static_cast<float>(v);
        lpTag->SetData(reinterpret_cast<unsigned char*>(&f), 4);
    }
    else if (lpTag->GetDataSize() == 8)
        lpTag->SetData(reinterpret_cast<unsigned char*>(&v), 8);
}

// The two point sets that follow the image: region bounds and TM-line positions.
const unsigned short kBounds[4] = {0x6018, 0x601A, 0x601C, 0x601E};
// Both sets list x0, y0, x1, y1 in this order, which lets one mapping function serve them both.
const unsigned short kTMLine[4] = {0x603D, 0x603F, 0x6041, 0x6043};

} // namespace

// The item is borrowed: m_bOwnTag stays false, the destructor leaves it alone, and it must outlive
// the edits made through this object.
CUSRegion::CUSRegion(CDicomTag* pItem, double dAspectRatio)
{
    ClearFields();
    m_pTag = pItem;
    m_dAspectRatio = dAspectRatio;
    Create();
}

// Builds a tag object of its own from the other's and marks it as owned, so the destructor deletes
// it. The tables are not taken over by pointer but read again by Create, as each object frees its
// own.
CUSRegion::CUSRegion(const CUSRegion& other)
{
    ClearFields();
    if (other.m_pTag != nullptr)
    {
        m_pTag = new CDicomTag(other.m_pTag, false);
        m_bOwnTag = true;
    }
    m_dAspectRatio = other.m_dAspectRatio;
    Create();
}

CUSRegion::~CUSRegion()
{
    FreeTables();
    if (m_bOwnTag)
        delete m_pTag;
}

// Sets the pointers to null without freeing, so it belongs at the start of a constructor. It has
// to run before Create, which frees the old table pointers when it replaces them.
void CUSRegion::ClearFields()
{
    m_pTag = nullptr;
    m_dAspectRatio = 0.0;
    m_bOwnTag = false;
    m_nRegionMinX0 = m_nRegionMinY0 = m_nRegionMaxX1 = m_nRegionMaxY1 = 0;
    m_nReferencePixelX0 = m_nReferencePixelY0 = 0;
    m_nUnitsX = m_nUnitsY = 0;
    m_dPhysicalDeltaX = m_dPhysicalDeltaY = 0.0;
    m_dReferencePhysicalValueX = m_dReferencePhysicalValueY = 0.0;
    m_nSpatialFormat = m_nDataType = 0;
    m_nFlags = m_nTransducerFrequency = m_nPulseRepetitionFrequency = 0;
    m_dDopplerCorrectionAngle = m_dSteeringAngle = 0.0;
    m_nDopplerSampleVolumeX = m_nDopplerSampleVolumeY = 0;
    m_nTMLineX0 = m_nTMLineY0 = m_nTMLineX1 = m_nTMLineY1 = 0;
    m_nPixelComponentOrganization = 0;
    m_nPixelComponentMask = m_nPixelComponentRangeStart = m_nPixelComponentRangeStop = 0;
    m_nPixelComponentPhysicalUnits = m_nPixelComponentDataType = 0;
    m_nBreakPointCount = 0;
    m_pXBreakPoints = nullptr;
    m_pYBreakPoints = nullptr;
    m_nTableEntryCount = 0;
    m_pPixelValues = nullptr;
    m_pParameterValues = nullptr;
}

void CUSRegion::FreeTables()
{
    free(m_pXBreakPoints);
    free(m_pYBreakPoints);
    free(m_pPixelValues);
    free(m_pParameterValues);
    m_pXBreakPoints = nullptr;
    m_pYBreakPoints = nullptr;
    m_pPixelValues = nullptr;
    m_pParameterValues = nullptr;
}

// Fills the fields from the item and may be called again after each edit. Elements found in the
// item overwrite their fields, so the stretching at the end starts from raw values each time and
// does not add up.
void CUSRegion::Create()
{
    if (m_pTag == nullptr)
        return;
    auto table = [](CDicomTag* lpTag, uint32_t count, size_t width, auto*& dst)
    {
        // The size must match the count exactly, or the table is skipped. The product is formed in
        // 64 bits: 0x40000001 entries of 4 bytes would wrap to 4 in 32 bits and match a 4-byte
        // value.
        if (count == 0 || lpTag->GetData() == nullptr || lpTag->GetDataSize() != static_cast<uint64_t>(count) * width)
            return;
        void* p = malloc(lpTag->GetDataSize());
        if (p == nullptr)
            return;
        memcpy(p, lpTag->GetData(), lpTag->GetDataSize());
        // The old table is freed only once the new copy is complete, so a failed malloc keeps the
        // earlier one.
        free(dst);
        dst = static_cast<std::remove_reference_t<decltype(dst)>>(p);
    };
    for (unsigned long i = 0; i < m_pTag->GetSQTagCount(); i++)
    {
        CDicomTag* lpTag = m_pTag->GetSQTag(i);
        if (lpTag == nullptr || lpTag->GetGroup() != 0x0018)
            continue;
        switch (lpTag->GetElement())
        {
            case 0x6012: m_nSpatialFormat = static_cast<uint16_t>(lpTag->GetUIntegerValue()); break;
            case 0x6014: m_nDataType = static_cast<uint16_t>(lpTag->GetUIntegerValue()); break;
            case 0x6016: m_nFlags = lpTag->GetUIntegerValue(); break;
            case 0x6018: m_nRegionMinX0 = lpTag->GetUIntegerValue(); break;
            case 0x601A: m_nRegionMinY0 = lpTag->GetUIntegerValue(); break;
            case 0x601C: m_nRegionMaxX1 = lpTag->GetUIntegerValue(); break;
            case 0x601E: m_nRegionMaxY1 = lpTag->GetUIntegerValue(); break;
            case 0x6020: m_nReferencePixelX0 = lpTag->GetIntegerValue(); break;
            case 0x6022: m_nReferencePixelY0 = lpTag->GetIntegerValue(); break;
            case 0x6024: m_nUnitsX = static_cast<uint16_t>(lpTag->GetUIntegerValue()); break;
            case 0x6026: m_nUnitsY = static_cast<uint16_t>(lpTag->GetUIntegerValue()); break;
            case 0x6028: m_dReferencePhysicalValueX = lpTag->GetDecimalValue(); break;
            case 0x602A: m_dReferencePhysicalValueY = lpTag->GetDecimalValue(); break;
            case 0x602C: m_dPhysicalDeltaX = lpTag->GetDecimalValue(); break;
            case 0x602E: m_dPhysicalDeltaY = lpTag->GetDecimalValue(); break;
            case 0x6030: m_nTransducerFrequency = lpTag->GetUIntegerValue(); break;
            case 0x6032: m_nPulseRepetitionFrequency = lpTag->GetUIntegerValue(); break;
            case 0x6034: m_dDopplerCorrectionAngle = lpTag->GetDecimalValue(); break;
            case 0x6036: m_dSteeringAngle = lpTag->GetDecimalValue(); break;
            case 0x6039: m_nDopplerSampleVolumeX = lpTag->GetIntegerValue(); break;
            case 0x603B: m_nDopplerSampleVolumeY = lpTag->GetIntegerValue(); break;
            case 0x603D: m_nTMLineX0 = lpTag->GetIntegerValue(); break;
            case 0x603F: m_nTMLineY0 = lpTag->GetIntegerValue(); break;
            case 0x6041: m_nTMLineX1 = lpTag->GetIntegerValue(); break;
            case 0x6043: m_nTMLineY1 = lpTag->GetIntegerValue(); break;
            case 0x6044: m_nPixelComponentOrganization = static_cast<uint16_t>(lpTag->GetUIntegerValue()); break;
            case 0x6046: m_nPixelComponentMask = lpTag->GetUIntegerValue(); break;
            case 0x6048: m_nPixelComponentRangeStart = lpTag->GetUIntegerValue(); break;
            case 0x604A: m_nPixelComponentRangeStop = lpTag->GetUIntegerValue(); break;
            case 0x604C: m_nPixelComponentPhysicalUnits = static_cast<uint16_t>(lpTag->GetUIntegerValue()); break;
            case 0x604E: m_nPixelComponentDataType = static_cast<uint16_t>(lpTag->GetUIntegerValue()); break;
            // The count has to be read before the two tables that depend on it. Elements of an
            // item stand in ascending order, which puts 6050 ahead of 6052 and 6054; the same
            // holds for 6056 and its tables.
            case 0x6050: m_nBreakPointCount = lpTag->GetUIntegerValue(); break;
            case 0x6052: table(lpTag, m_nBreakPointCount, 4, m_pXBreakPoints); break;
            case 0x6054: table(lpTag, m_nBreakPointCount, 8, m_pYBreakPoints); break;
            case 0x6056: m_nTableEntryCount = lpTag->GetUIntegerValue(); break;
            case 0x6058: table(lpTag, m_nTableEntryCount, 4, m_pPixelValues); break;
            case 0x605A: table(lpTag, m_nTableEntryCount, 4, m_pParameterValues); break;
            default: break;
        }
    }
    // Stretches one axis of the fields, never shrinks the other. With a ratio of 2 a row of 100
    // becomes 200 and the Y delta is halved, so the physical height stays the same; with 0.5 a
    // column of 100 becomes 200 and the X delta is halved. A ratio of 1, 0 or below changes
    // nothing.
    double r = m_dAspectRatio;
    if (r > 1.0)
    {
        m_dPhysicalDeltaY /= r;
        m_nRegionMinY0 = static_cast<uint32_t>(m_nRegionMinY0 * r + 0.5);
        m_nRegionMaxY1 = static_cast<uint32_t>(m_nRegionMaxY1 * r + 0.5);
        m_nTMLineY0 = static_cast<int32_t>(m_nTMLineY0 * r + 0.5);
        m_nTMLineY1 = static_cast<int32_t>(m_nTMLineY1 * r + 0.5);
    }
    else if (r < 1.0 && r != 0.0 && r > 0.0)
    {
        m_dPhysicalDeltaX *= r;
        m_nRegionMinX0 = static_cast<uint32_t>(m_nRegionMinX0 / r + 0.5);
        m_nRegionMaxX1 = static_cast<uint32_t>(m_nRegionMaxX1 / r + 0.5);
        m_nTMLineX0 = static_cast<int32_t>(m_nTMLineX0 / r + 0.5);
        m_nTMLineX1 = static_cast<int32_t>(m_nTMLineX1 / r + 0.5);
    }
}

bool CUSRegion::GetUSRegionRect(CRect& rcRegion) const
{
    // The rectangle is set even when the result is false, and it is in the coordinates stretched
    // by the aspect ratio.
    rcRegion = CRect(static_cast<int>(m_nRegionMinX0), static_cast<int>(m_nRegionMinY0),
                     static_cast<int>(m_nRegionMaxX1), static_cast<int>(m_nRegionMaxY1));
    return rcRegion.Width() > 0 && rcRegion.Height() > 0;
}

// The new ratio replaces the old one instead of multiplying it, since Create starts again from the
// tags; 1.0 brings back the unstretched values.
void CUSRegion::SetAspectRatio(double dAspectRatio)
{
    m_dAspectRatio = dAspectRatio;
    Create();
}

// Passes each set of four numbers through f and writes the result back. f gets separate input and
// output arrays, so it can exchange coordinates without temporaries.
template <typename F> void CUSRegion::MapPoints(F f)
{
    for (const unsigned short* set : {kBounds, kTMLine})
    {
        int64_t v[4];
        bool bAll = true;
        // A set is changed as a whole or not at all: with one position missing or of an odd size
        // it is skipped, and the other set is still handled.
        for (int k = 0; k < 4; k++)
            bAll = ReadU(m_pTag, set[k], v[k]) && bAll;
        if (!bAll)
            continue;
        int64_t out[4];
        f(v, out);
        // The tags are written as unsigned numbers, so a negative result is stored as 0; -1 in a
        // 2-byte tag would otherwise become 65535.
        for (int k = 0; k < 4; k++)
            WriteU(m_pTag, set[k], out[k] < 0 ? 0 : out[k]);
    }
}

// A quarter turn makes the old X axis the new Y axis, so units and deltas change places. Each pair
// is exchanged only if both halves can be read, and both are read before the first write.
void CUSRegion::SwapAxes()
{
    int64_t ux, uy;
    if (ReadU(m_pTag, 0x6024, ux) && ReadU(m_pTag, 0x6026, uy))
    {
        WriteU(m_pTag, 0x6024, uy);
        WriteU(m_pTag, 0x6026, ux);
    }
    double dx, dy;
    if (ReadD(m_pTag, 0x602C, dx) && ReadD(m_pTag, 0x602E, dy))
    {
        WriteD(m_pTag, 0x602C, dy);
        WriteD(m_pTag, 0x602E, dx);
    }
}

// The factors are those of the pixel grid, hence the division: at half the width each pixel covers
// twice the distance. The caller must keep both factors away from 0.
void CUSRegion::ScaleDeltas(double fx, double fy)
{
    double dx, dy;
    if (ReadD(m_pTag, 0x602C, dx) && ReadD(m_pTag, 0x602E, dy))
    {
        WriteD(m_pTag, 0x602C, dx / fx);
        WriteD(m_pTag, 0x602E, dy / fy);
    }
}

// Turns and flips map inclusive pixel coordinates: x becomes W - 1 - x.
void CUSRegion::RotateLeft(int nWidth)
{
    if (m_pTag == nullptr || nWidth <= 0)
        return;
    // nWidth is the width before the turn. With 640, bounds of (10, 20, 100, 200) become (20, 539,
    // 200, 629): the old right edge gives the new top, so the smaller value stays first.
    int64_t W = nWidth;
    MapPoints(
        [W](const int64_t* v, int64_t* o)
        {
            o[0] = v[1];
            o[1] = W - 1 - v[2];
            o[2] = v[3];
            o[3] = W - 1 - v[0];
        });
    SwapAxes();
    Create();
}

void CUSRegion::RotateRight(int nHeight)
{
    if (m_pTag == nullptr || nHeight <= 0)
        return;
    // nHeight is the height before the turn. With 480, bounds of (10, 20, 100, 200) become (279,
    // 10, 459, 100), where the old bottom edge gives the new left.
    int64_t H = nHeight;
    MapPoints(
        [H](const int64_t* v, int64_t* o)
        {
            o[0] = H - 1 - v[3];
            o[1] = v[0];
            o[2] = H - 1 - v[1];
            o[3] = v[2];
        });
    SwapAxes();
    Create();
}

void CUSRegion::RotateSemicircle(int nWidth, int nHeight)
{
    if (m_pTag == nullptr || nWidth <= 0 || nHeight <= 0)
        return;
    int64_t W = nWidth, H = nHeight;
    MapPoints(
        [W, H](const int64_t* v, int64_t* o)
        {
            o[0] = W - 1 - v[2];
            o[1] = H - 1 - v[3];
            o[2] = W - 1 - v[0];
            o[3] = H - 1 - v[1];
        });
    // After a half turn X is still X and Y still Y, so units and deltas need no exchange, unlike
    // in the quarter turns.
    Create();
}

void CUSRegion::FlipHorizontal(int nWidth)
{
    if (m_pTag == nullptr || nWidth <= 0)
        return;
    int64_t W = nWidth;
    MapPoints(
        [W](const int64_t* v, int64_t* o)
        {
            // The old right edge gives the new left and the reverse, which keeps the bounds in
            // order: with a width of 640, columns 10 to 100 become 539 to 629.
            o[0] = W - 1 - v[2];
            o[1] = v[1];
            o[2] = W - 1 - v[0];
            o[3] = v[3];
        });
    Create();
}

void CUSRegion::FlipVertical(int nHeight)
{
    if (m_pTag == nullptr || nHeight <= 0)
        return;
    int64_t H = nHeight;
    MapPoints(
        [H](const int64_t* v, int64_t* o)
        {
            o[0] = v[0];
            // Top and bottom trade places in the same way: with a height of 480, rows 20 to 200
            // become 279 to 459.
            o[1] = H - 1 - v[3];
            o[2] = v[2];
            o[3] = H - 1 - v[1];
        });
    Create();
}

void CUSRegion::Resize(int nWidth, int nHeight, int nNewWidth, int nNewHeight)
{
    if (m_pTag == nullptr || nWidth <= 0 || nHeight <= 0)
        return;
    // The old sizes are divisors, which is why they must be above 0. Halving the width from 640 to
    // 320 gives 0.5, and column 101 becomes 51 after rounding.
    double sx = static_cast<double>(nNewWidth) / nWidth;
    double sy = static_cast<double>(nNewHeight) / nHeight;
    MapPoints(
        [sx, sy](const int64_t* v, int64_t* o)
        {
            o[0] = static_cast<int64_t>(v[0] * sx + 0.5);
            o[1] = static_cast<int64_t>(v[1] * sy + 0.5);
            o[2] = static_cast<int64_t>(v[2] * sx + 0.5);
            o[3] = static_cast<int64_t>(v[3] * sy + 0.5);
        });
    // A new size of 0 gives a factor of 0, by which the deltas cannot be divided; they then stay
    // as they are.
    if (sx != 0.0 && sy != 0.0)
        ScaleDeltas(sx, sy);
    Create();
}

void CUSRegion::ResizeCanvas(int nWidth, int nHeight, int nNewWidth, int nNewHeight, int nPosition)
{
    if (m_pTag == nullptr || nPosition < 0 || nPosition >= 9 || nNewWidth <= 0 || nNewHeight <= 0)
        return;
    int64_t dW = static_cast<int64_t>(nNewWidth) - nWidth;
    int64_t dH = static_cast<int64_t>(nNewHeight) - nHeight;
    // nPosition numbers a 3 by 3 grid row by row, telling where the old image sits on the new
    // canvas: 0 is top left, 4 the centre, 8 bottom right.
    int col = nPosition % 3, row = nPosition / 3;
    // Only a growing side shifts the points. At position 5 (right column, middle row), going from
    // 640 by 480 to 800 by 600 shifts by 160 and 60. A side that shrinks gives no shift, and its
    // points are just limited to the new canvas.
    int64_t sx = dW <= 0 ? 0 : (col == 0 ? 0 : (col == 1 ? dW / 2 : dW));
    int64_t sy = dH <= 0 ? 0 : (row == 0 ? 0 : (row == 1 ? dH / 2 : dH));
    int64_t W2 = nNewWidth, H2 = nNewHeight;
    auto clampTo = [](int64_t v, int64_t hi) { return v < 0 ? 0 : (v > hi ? hi : v); };
    MapPoints(
        [&](const int64_t* v, int64_t* o)
        {
            // The limit is the last pixel, size minus 1, because the coordinates are inclusive.
            o[0] = clampTo(v[0] + sx, W2 - 1);
            o[1] = clampTo(v[1] + sy, H2 - 1);
            o[2] = clampTo(v[2] + sx, W2 - 1);
            o[3] = clampTo(v[3] + sy, H2 - 1);
        });
    Create();
}

void CUSRegion::Crop(CRect& rcCrop)
{
    if (m_pTag == nullptr)
        return;
    int64_t L = rcCrop.left, T = rcCrop.top, W = rcCrop.Width(), H = rcCrop.Height();
    MapPoints(
        [&](const int64_t* v, int64_t* o)
        {
            // The crop's corner becomes the origin. With a left edge of 100, column 150 becomes
            // 50, while column 40, cut off by the crop, becomes 0.
            o[0] = v[0] - L < 1 ? 0 : v[0] - L;
            o[1] = v[1] - T < 1 ? 0 : v[1] - T;
            o[2] = std::min(v[2] - L, W);
            o[3] = std::min(v[3] - T, H);
        });
    Create();
}

void CUSRegion::RemoveAspectRatio()
{
    double r = m_dAspectRatio;
    if (m_pTag == nullptr || m_pTag->GetSQTagCount() == 0 || r == 0.0 || r == 1.0 || r < 0.0)
        return;
    // The factor is at most 1 in either case: ratios of 2 and 0.5 both give 0.5. Points are cut
    // down to whole pixels, not rounded.
    double f = r < 1.0 ? r : 1.0 / r;
    MapPoints(
        [f](const int64_t* v, int64_t* o)
        {
            for (int k = 0; k < 4; k++)
                o[k] = static_cast<int64_t>(v[k] * f);
        });
    // Dividing the deltas by the same factor keeps the physical size, as half the pixels each
    // cover twice the distance.
    ScaleDeltas(f, f);
    // The ratio must be 1 before Create runs, or the fields would be stretched once more.
    m_dAspectRatio = 1.0;
    Create();
}

// Compares the derived fields, not the tags. The aspect ratio is not compared itself and counts
// only through the values it stretched.
bool CUSRegion::operator==(const CUSRegion& o) const
{
    // The tolerance is absolute and covers values that went through divisions or float storage.
    // NaN is near nothing, so a region holding one in these fields does not even equal itself.
    auto near = [](double a, double b) { return std::fabs(a - b) <= 1e-05; };
    if (m_nRegionMinX0 != o.m_nRegionMinX0 || m_nRegionMinY0 != o.m_nRegionMinY0 ||
        m_nRegionMaxX1 != o.m_nRegionMaxX1 || m_nRegionMaxY1 != o.m_nRegionMaxY1 ||
        m_nReferencePixelX0 != o.m_nReferencePixelX0 || m_nReferencePixelY0 != o.m_nReferencePixelY0 ||
        m_nUnitsX != o.m_nUnitsX || m_nUnitsY != o.m_nUnitsY ||
        m_dReferencePhysicalValueX != o.m_dReferencePhysicalValueX ||
        m_dReferencePhysicalValueY != o.m_dReferencePhysicalValueY || m_nSpatialFormat != o.m_nSpatialFormat ||
        m_nDataType != o.m_nDataType || m_nFlags != o.m_nFlags || m_nTransducerFrequency != o.m_nTransducerFrequency ||
        m_nPulseRepetitionFrequency != o.m_nPulseRepetitionFrequency ||
        m_nDopplerSampleVolumeX != o.m_nDopplerSampleVolumeX || m_nDopplerSampleVolumeY != o.m_nDopplerSampleVolumeY ||
        m_nTMLineX0 != o.m_nTMLineX0 || m_nTMLineY0 != o.m_nTMLineY0 || m_nTMLineX1 != o.m_nTMLineX1 ||
        m_nTMLineY1 != o.m_nTMLineY1 || m_nPixelComponentOrganization != o.m_nPixelComponentOrganization ||
        m_nPixelComponentMask != o.m_nPixelComponentMask ||
        m_nPixelComponentRangeStart != o.m_nPixelComponentRangeStart ||
        m_nPixelComponentRangeStop != o.m_nPixelComponentRangeStop ||
        m_nPixelComponentPhysicalUnits != o.m_nPixelComponentPhysicalUnits ||
        m_nPixelComponentDataType != o.m_nPixelComponentDataType)
        return false;
    if (!near(m_dPhysicalDeltaX, o.m_dPhysicalDeltaX) || !near(m_dPhysicalDeltaY, o.m_dPhysicalDeltaY) ||
        !near(m_dDopplerCorrectionAngle, o.m_dDopplerCorrectionAngle) || !near(m_dSteeringAngle, o.m_dSteeringAngle))
        return false;
    // The counts must agree before the tables are looked at, since this object's count sets the
    // number of bytes compared in both.
    if (m_nBreakPointCount != o.m_nBreakPointCount || m_nTableEntryCount != o.m_nTableEntryCount)
        return false;
    if (m_pXBreakPoints && o.m_pXBreakPoints &&
        memcmp(m_pXBreakPoints, o.m_pXBreakPoints, m_nBreakPointCount * sizeof(int32_t)) != 0)
        return false;
    if (m_pYBreakPoints && o.m_pYBreakPoints &&
        memcmp(m_pYBreakPoints, o.m_pYBreakPoints, m_nBreakPointCount * sizeof(double)) != 0)
        return false;
    if (m_pPixelValues && o.m_pPixelValues &&
        memcmp(m_pPixelValues, o.m_pPixelValues, m_nTableEntryCount * sizeof(int32_t)) != 0)
        return false;
    if (m_pParameterValues && o.m_pParameterValues &&
        memcmp(m_pParameterValues, o.m_pParameterValues, m_nTableEntryCount * sizeof(float)) != 0)
        return false;
    return true;
}
