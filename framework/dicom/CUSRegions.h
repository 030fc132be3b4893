/*
 * Declares the container that owns a data set's ultrasound regions and remembers which one is
 * selected. Fill it with Create, then select and query by index; calls without an index use the
 * current selection. Image edits must be repeated here, or the regions no longer match the pixels.
 */
#pragma once

#include "dicom/CUSRegion.h"

#include <vector>

class CDicomTag;
class CTagArray;

// All ultrasound regions of a data set, plus which one is current and whether all are drawn.
class CUSRegions
{
public:
    CUSRegions();
    CUSRegions(const CUSRegions& other);
    // Assigning would overwrite owned raw pointers, so only copy construction, which clones, is
    // offered.
    CUSRegions& operator=(const CUSRegions&) = delete;
    ~CUSRegions();

    void Create(CTagArray* pDataSet);
    void Create(CDicomTag* pSequence, double dAspectRatio);
    void Clear();

    unsigned long GetUSRegionCount() const { return static_cast<unsigned long>(m_vRegions.size()); }
    CUSRegion* GetUSRegion(unsigned long nIndex) const;
    // Returns null when the list is empty or the current index lies past its end, so check the
    // result.
    CUSRegion* GetUSRegion() const { return GetUSRegion(m_nCurrentUSRegion); }
    unsigned long GetCurrentUSRegion() const { return m_nCurrentUSRegion; }
    void SetCurrentUSRegion(unsigned long nIndex);
    bool GetShowAll() const { return m_bShowAll; }
    void SetShowAll(bool bShowAll) { m_bShowAll = bShowAll; }
    bool GetUSRegionRect(CRect& rcRegion) const { return GetUSRegionRect(m_nCurrentUSRegion, rcRegion); }
    bool GetUSRegionRect(unsigned long nIndex, CRect& rcRegion) const;
    CUSRegion* GetUSRegionTissue() const;
    bool Exist(const CUSRegion& region) const { return Find(region) != nullptr; }
    CUSRegion* Find(const CUSRegion& region) const;

    void RotateLeft(int nWidth);
    void RotateRight(int nHeight);
    void RotateSemicircle(int nWidth, int nHeight);
    void FlipHorizontal(int nWidth);
    void FlipVertical(int nHeight);
    void Resize(int nWidth, int nHeight, int nNewWidth, int nNewHeight);
    void ResizeCanvas(int nWidth, int nHeight, int nNewWidth, int nNewHeight, int nPosition);
    void Crop(CRect& rcCrop);
    void RemoveAspectRatio();
    void SetAspectRatio(double dAspectRatio);

    // Owning pointers: removing one without deleting it leaks the region.
    std::vector<CUSRegion*> m_vRegions;
    unsigned long m_nCurrentUSRegion;
    bool m_bShowAll;
};
