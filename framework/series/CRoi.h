#pragma once

// A rectangular or elliptical region of interest with its statistics. Stored by value; the
// text rectangle is the viewer's drawing state and is neither copied nor compared.

#include "core/Geometry.h"

#include <cstdint>

class CRoi
{
public:
    // Next id handed out; ids only grow during a run and are not stored in files.
    static long long _nID;

    CRoi();
    CRoi(const CRoi& source);
    CRoi& operator=(const CRoi& source);
    bool operator==(const CRoi& other) const;
    bool operator!=(const CRoi& other) const { return !(*this == other); }
    ~CRoi() = default;

    long long GetID() const { return m_nID; }
    void SetIsRectangle(bool rectangle) { m_bRectangle = rectangle; }
    bool IsRectangle() const { return m_bRectangle; }
    void SetROIRect(CRect rect) { m_rcRoi = rect; }
    CRect GetROIRect() const { return m_rcRoi; }
    void SetROITextPoint(CPoint p) { m_ptText = p; }
    CPoint GetROITextPoint() const { return m_ptText; }
    void SetROIVoxelCount(unsigned long count) { m_nVoxelCount = count; }
    unsigned long GetROIVoxelCount() const { return static_cast<unsigned long>(m_nVoxelCount); }
    void SetROIMinValue(double v) { m_dMin = v; }
    double GetROIMinValue() const { return m_dMin; }
    void SetROIMaxValue(double v) { m_dMax = v; }
    double GetROIMaxValue() const { return m_dMax; }
    void SetROIMeanValue(double v) { m_dMean = v; }
    double GetROIMeanValue() const { return m_dMean; }
    void SetROIStdDeviation(double v) { m_dStdDeviation = v; }
    double GetROIStdDeviation() const { return m_dStdDeviation; }
    void SetROIArea(double v) { m_dArea = v; }
    double GetROIArea() const { return m_dArea; }
    void SetOffsets(int x, int y) { m_nOffsetX = x, m_nOffsetY = y; }
    int GetOffsetX() const { return m_nOffsetX; }
    int GetOffsetY() const { return m_nOffsetY; }
    void SetTextRect(CRect rect) { m_rcText = rect; }
    CRect GetTextRect() const { return m_rcText; }

private:
    void CopyValues(const CRoi& source);

    long long m_nID;
    bool m_bRectangle = false;
    CRect m_rcRoi;
    CPoint m_ptText;
    uint64_t m_nVoxelCount = 0;
    double m_dMin = 0.0;
    double m_dMax = 0.0;
    double m_dMean = 0.0;
    double m_dStdDeviation = 0.0;
    double m_dArea = 0.0;
    int m_nOffsetX = 0;
    int m_nOffsetY = 0;
    CRect m_rcText;
};
