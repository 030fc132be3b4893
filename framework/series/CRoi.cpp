/*
 * Gives each default-constructed region the next id from a shared counter, while copies and
 * assignments take over the source's id and so still stand for the same region.
 */
#include "series/CRoi.h"

long long CRoi::_nID = 1000;

CRoi::CRoi() : m_nID(_nID++) {}

CRoi::CRoi(const CRoi& source) : m_nID(source.m_nID)
{
    CopyValues(source);
}

CRoi& CRoi::operator=(const CRoi& source)
{
    m_nID = source.m_nID;
    CopyValues(source);
    return *this;
}

// Leaves the id to its callers. A new persistent field belongs both here and in operator==.
void CRoi::CopyValues(const CRoi& source)
{
    m_bRectangle = source.m_bRectangle;
    m_rcRoi = source.m_rcRoi;
    m_ptText = source.m_ptText;
    m_nVoxelCount = source.m_nVoxelCount;
    m_dMin = source.m_dMin;
    m_dMax = source.m_dMax;
    m_dMean = source.m_dMean;
    m_dStdDeviation = source.m_dStdDeviation;
    m_dArea = source.m_dArea;
    m_nOffsetX = source.m_nOffsetX;
    m_nOffsetY = source.m_nOffsetY;
}

// Doubles are compared exactly, so a NaN statistic makes a region unequal even to itself.
bool CRoi::operator==(const CRoi& other) const
{
    return m_nID == other.m_nID && m_bRectangle == other.m_bRectangle && m_rcRoi == other.m_rcRoi &&
           m_ptText == other.m_ptText && m_nVoxelCount == other.m_nVoxelCount && m_dMin == other.m_dMin &&
           m_dMax == other.m_dMax && m_dMean == other.m_dMean && m_dStdDeviation == other.m_dStdDeviation &&
           m_dArea == other.m_dArea && m_nOffsetX == other.m_nOffsetX && m_nOffsetY == other.m_nOffsetY;
}
