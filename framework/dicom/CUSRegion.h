/*
 * Holds one DICOM ultrasound region as plain numbers, next to the sequence item they were read
 * from. Callers read units, bounds and calibration through the getters or the public fields, and
 * call the geometry methods whenever the image itself is turned, flipped, scaled or cropped, so
 * that the region still covers the same pixels. The private helpers split that work into moving
 * points, swapping axes and rescaling the physical deltas.
 */
#pragma once

#include "core/CRect.h"

#include <cstdint>

class CDicomTag;

// Plain-member copy of one ultrasound region item. The item's elements remain what counts: an
// edit writes them first and then refreshes this copy from them.
class CUSRegion
{
public:
    static const char Units[13][16];
    static const char SpatialFormat[6][32];
    static const char RegionDataType[19][48];

    CUSRegion(CDicomTag* pItem, double dAspectRatio);
    CUSRegion(const CUSRegion& other);
    // Assignment is disabled because a memberwise copy would leave two objects holding the same
    // table pointers.
    CUSRegion& operator=(const CUSRegion&) = delete;
    ~CUSRegion();

    void Create();
    CDicomTag* GetTag() const { return m_pTag; }
    double GetAspectRatio() const { return m_dAspectRatio; }
    uint16_t GetSpatialFormat() const { return m_nSpatialFormat; }
    uint16_t GetUnitsX() const { return m_nUnitsX; }
    uint16_t GetUnitsY() const { return m_nUnitsY; }
    bool GetUSRegionRect(CRect& rcRegion) const;
    void SetAspectRatio(double dAspectRatio);

    void RemoveAspectRatio();
    // A quarter turn to the left measures the new y from the old right edge, so only the width is
    // needed; a right turn needs only the height.
    void RotateLeft(int nWidth);
    void RotateRight(int nHeight);
    void RotateSemicircle(int nWidth, int nHeight);
    void FlipHorizontal(int nWidth);
    void FlipVertical(int nHeight);
    void Resize(int nWidth, int nHeight, int nNewWidth, int nNewHeight);
    void ResizeCanvas(int nWidth, int nHeight, int nNewWidth, int nNewHeight, int nPosition);
    void Crop(CRect& rcCrop);

    bool operator==(const CUSRegion& other) const;

private:
    void ClearFields();
    void FreeTables();
    // Maps each of the four bounds and the four TM-line positions through f(x, y) -> (x', y').
    template <typename F> void MapPoints(F f);
    void SwapAxes();
    void ScaleDeltas(double fx, double fy);

public:
    CDicomTag* m_pTag;
    double m_dAspectRatio;
    bool m_bOwnTag;
    uint32_t m_nRegionMinX0, m_nRegionMinY0, m_nRegionMaxX1, m_nRegionMaxY1;
    // Signed, unlike the bounds above: adding the two directly converts to unsigned, so cast first
    // when the reference may be negative.
    int32_t m_nReferencePixelX0, m_nReferencePixelY0;
    uint16_t m_nUnitsX, m_nUnitsY;
    double m_dPhysicalDeltaX, m_dPhysicalDeltaY;
    double m_dReferencePhysicalValueX, m_dReferencePhysicalValueY;
    uint16_t m_nSpatialFormat;
    uint16_t m_nDataType;
    uint32_t m_nFlags;
    uint32_t m_nTransducerFrequency;
    uint32_t m_nPulseRepetitionFrequency;
    double m_dDopplerCorrectionAngle, m_dSteeringAngle;
    int32_t m_nDopplerSampleVolumeX, m_nDopplerSampleVolumeY;
    int32_t m_nTMLineX0, m_nTMLineY0, m_nTMLineX1, m_nTMLineY1;
    uint16_t m_nPixelComponentOrganization;
    uint32_t m_nPixelComponentMask, m_nPixelComponentRangeStart, m_nPixelComponentRangeStop;
    uint16_t m_nPixelComponentPhysicalUnits, m_nPixelComponentDataType;
    // One count covers both break point arrays, so they must be replaced together with it.
    uint32_t m_nBreakPointCount;
    int32_t* m_pXBreakPoints;
    double* m_pYBreakPoints;
    uint32_t m_nTableEntryCount;
    int32_t* m_pPixelValues;
    float* m_pParameterValues;
};
