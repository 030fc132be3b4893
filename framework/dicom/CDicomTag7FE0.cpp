#include "dicom/CDicomTag7FE0.h"

#include <cstdlib>
#include <cstring>

CDicomTag7FE0::CDicomTag7FE0() = default;

CDicomTag7FE0::CDicomTag7FE0(unsigned short nGroup, unsigned short nElement) : CDicomTag(nGroup, nElement) {}

CDicomTag7FE0::CDicomTag7FE0(const CDicomTag7FE0* pSource) : CDicomTag(pSource, false)
{
    if (pSource != nullptr)
        CopyFrames(*pSource);
}

CDicomTag7FE0::CDicomTag7FE0(const CDicomTag7FE0& source) : CDicomTag7FE0(&source) {}

CDicomTag7FE0& CDicomTag7FE0::operator=(const CDicomTag7FE0& source)
{
    Modify(&source);
    return *this;
}

CDicomTag7FE0::~CDicomTag7FE0()
{
    FreeFrames();
}

unsigned char* CDicomTag7FE0::GetFrame(unsigned long nIndex) const
{
    return nIndex < m_vFrames.size() ? m_vFrames[nIndex] : nullptr;
}

unsigned int CDicomTag7FE0::GetFrameSize(unsigned long nIndex) const
{
    return nIndex < m_vFrameSizes.size() ? m_vFrameSizes[nIndex] : 0;
}

void CDicomTag7FE0::AddFrame(unsigned char* pFrame, unsigned int nSize)
{
    m_vFrames.push_back(pFrame);
    m_vFrameSizes.push_back(nSize);
}

void CDicomTag7FE0::InsertFrame(unsigned long nIndex, unsigned char* pFrame, unsigned int nSize)
{
    if (nIndex >= m_vFrames.size())
    {
        AddFrame(pFrame, nSize);
        return;
    }
    if (m_vFrames[nIndex] != pFrame)
        std::free(m_vFrames[nIndex]);
    m_vFrames[nIndex] = pFrame;
    m_vFrameSizes[nIndex] = nSize;
}

bool CDicomTag7FE0::Modify(const CDicomTag& source)
{
    return Modify(&source);
}

bool CDicomTag7FE0::Modify(const CDicomTag* pSource)
{
    if (pSource == nullptr || pSource == this)
        return pSource != nullptr;
    FreeFrames();
    CDicomTag::Modify(pSource, false);
    const auto* pPixelData = dynamic_cast<const CDicomTag7FE0*>(pSource);
    return pPixelData == nullptr || CopyFrames(*pPixelData);
}

void CDicomTag7FE0::ClearFrames()
{
    FreeFrames();
}

void CDicomTag7FE0::FreeFrames()
{
    for (unsigned char* pFrame : m_vFrames)
        std::free(pFrame);
    m_vFrames.clear();
    m_vFrameSizes.clear();
}

// Null blocks and blocks of no known size stay empty at their index, so frame N stays frame
// N; a block that cannot be allocated fails the whole copy, so that no frame goes missing
// unnoticed.
bool CDicomTag7FE0::CopyFrames(const CDicomTag7FE0& source)
{
    for (size_t i = 0; i < source.m_vFrames.size(); ++i)
    {
        const unsigned char* pFrame = source.m_vFrames[i];
        const unsigned int nSize = source.m_vFrameSizes[i];
        if (pFrame == nullptr || nSize == 0 || nSize == 0xFFFFFFFF)
        {
            AddFrame(nullptr, 0);
            continue;
        }
        unsigned char* pCopy = static_cast<unsigned char*>(std::malloc(nSize));
        if (pCopy == nullptr)
        {
            FreeFrames();
            return false;
        }
        std::memcpy(pCopy, pFrame, nSize);
        AddFrame(pCopy, nSize);
    }
    return true;
}
