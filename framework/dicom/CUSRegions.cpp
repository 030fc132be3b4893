/*
 * Builds and owns the list of ultrasound regions of a data set, and passes each image edit on to
 * the regions. Loading goes from the data set to its region sequence and then to one object per
 * non-empty item. Lookups return pointers into the list, which stay valid only until the next
 * Clear, Create or destruction.
 */
#include "dicom/CUSRegions.h"

#include "dicom/CDicomTag.h"
#include "dicom/CTagArray.h"

CUSRegions::CUSRegions() : m_nCurrentUSRegion(0), m_bShowAll(true) {}

CUSRegions::CUSRegions(const CUSRegions& other)
    : m_nCurrentUSRegion(other.m_nCurrentUSRegion), m_bShowAll(other.m_bShowAll)
{
    // Each region is cloned, since both lists delete their own elements and shared pointers would
    // be freed twice.
    for (CUSRegion* lpRegion : other.m_vRegions)
        m_vRegions.push_back(new CUSRegion(*lpRegion));
}

CUSRegions::~CUSRegions()
{
    Clear();
}

void CUSRegions::Clear()
{
    for (CUSRegion* lpRegion : m_vRegions)
        delete lpRegion;
    m_vRegions.clear();
}

void CUSRegions::Create(CTagArray* pDataSet)
{
    if (pDataSet == nullptr || !pDataSet->IsUSModality())
        return;
    // (0018,6011) is the DICOM Sequence of Ultrasound Regions.
    Create(pDataSet->GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x6011)),
           pDataSet->m_dAspectRatio);
}

void CUSRegions::Create(CDicomTag* pSequence, double dAspectRatio)
{
    // Runs before the null test, so a data set without the sequence ends up with an empty list.
    Clear();
    if (pSequence == nullptr)
        return;
    for (unsigned long i = 0; i < pSequence->GetSQTagCount(); i++)
    {
        CDicomTag* lpItem = pSequence->GetSQTag(i);
        // Empty items are skipped, so list positions can differ from item positions: with items 0,
        // 1, 2 and item 1 empty, item 2 becomes region 1.
        if (lpItem != nullptr && lpItem->GetSQTagCount() > 0)
            m_vRegions.push_back(new CUSRegion(lpItem, dAspectRatio));
    }
}

CUSRegion* CUSRegions::GetUSRegion(unsigned long nIndex) const
{
    // The current index can outlive its list, as Clear and Create leave it unchanged; the range
    // check turns that into null.
    return nIndex < m_vRegions.size() ? m_vRegions[nIndex] : nullptr;
}

void CUSRegions::SetCurrentUSRegion(unsigned long nIndex)
{
    if (nIndex < m_vRegions.size())
        m_nCurrentUSRegion = nIndex;
}

bool CUSRegions::GetUSRegionRect(unsigned long nIndex, CRect& rcRegion) const
{
    CUSRegion* lpRegion = GetUSRegion(nIndex);
    return lpRegion != nullptr && lpRegion->GetUSRegionRect(rcRegion);
}

CUSRegion* CUSRegions::GetUSRegionTissue() const
{
    // Unit code 3 is centimetres in DICOM. Requiring it on both axes passes over regions with time
    // or velocity on one axis; the first match wins.
    for (CUSRegion* lpRegion : m_vRegions)
        if (lpRegion->GetUnitsX() == 3 && lpRegion->GetUnitsY() == 3)
            return lpRegion;
    return nullptr;
}

CUSRegion* CUSRegions::Find(const CUSRegion& region) const
{
    for (CUSRegion* lpRegion : m_vRegions)
        if (*lpRegion == region)
            return lpRegion;
    return nullptr;
}

void CUSRegions::RotateLeft(int nWidth)
{
    // Edits reach every region, not just the current one, because they all lie on the same image.
    for (CUSRegion* r : m_vRegions)
        r->RotateLeft(nWidth);
}
void CUSRegions::RotateRight(int nHeight)
{
    for (CUSRegion* r : m_vRegions)
        r->RotateRight(nHeight);
}
void CUSRegions::RotateSemicircle(int nWidth, int nHeight)
{
    for (CUSRegion* r : m_vRegions)
        r->RotateSemicircle(nWidth, nHeight);
}
void CUSRegions::FlipHorizontal(int nWidth)
{
    for (CUSRegion* r : m_vRegions)
        r->FlipHorizontal(nWidth);
}
void CUSRegions::FlipVertical(int nHeight)
{
    for (CUSRegion* r : m_vRegions)
        r->FlipVertical(nHeight);
}
void CUSRegions::Resize(int nWidth, int nHeight, int nNewWidth, int nNewHeight)
{
    for (CUSRegion* r : m_vRegions)
        r->Resize(nWidth, nHeight, nNewWidth, nNewHeight);
}
void CUSRegions::ResizeCanvas(int nWidth, int nHeight, int nNewWidth, int nNewHeight, int nPosition)
{
    for (CUSRegion* r : m_vRegions)
        r->ResizeCanvas(nWidth, nHeight, nNewWidth, nNewHeight, nPosition);
}
void CUSRegions::Crop(CRect& rcCrop)
{
    for (CUSRegion* r : m_vRegions)
        r->Crop(rcCrop);
}
void CUSRegions::RemoveAspectRatio()
{
    for (CUSRegion* r : m_vRegions)
        r->RemoveAspectRatio();
}
void CUSRegions::SetAspectRatio(double dAspectRatio)
{
    for (CUSRegion* r : m_vRegions)
        r->SetAspectRatio(dAspectRatio);
}
