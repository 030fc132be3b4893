#pragma once

#include <cstddef>
#include <vector>

#include "dicom/CDicomTag.h"

// The Pixel Data element: one owned malloc block per frame (native data) or per
// fragment (encapsulated data).
class CDicomTag7FE0 : public CDicomTag
{
public:
    CDicomTag7FE0();
    CDicomTag7FE0(unsigned short nGroup, unsigned short nElement);
    // Copies every block; when one cannot be allocated the copy holds no blocks at all.
    explicit CDicomTag7FE0(const CDicomTag7FE0* pSource);
    CDicomTag7FE0(const CDicomTag7FE0& source);
    CDicomTag7FE0& operator=(const CDicomTag7FE0& source);
    ~CDicomTag7FE0() override;

    unsigned long GetFrameCount() const { return m_vFrames.size(); }
    unsigned char* GetFrame(unsigned long nIndex) const;
    unsigned int GetFrameSize(unsigned long nIndex) const;
    // Both take ownership of pFrame, a malloc block of its own.
    void AddFrame(unsigned char* pFrame, unsigned int nSize);
    void InsertFrame(unsigned long nIndex, unsigned char* pFrame, unsigned int nSize);
    // Frees the frame blocks; the fragments stay.
    void ClearFrames();

    // Replaces the whole content by a copy of a Pixel Data element; false, with no blocks
    // left, when a block cannot be allocated.
    bool Modify(const CDicomTag& source);
    bool Modify(const CDicomTag* pSource);

    // A block for a frame of nSize bytes, to be filled whole by the caller: one that a Pixel
    // Data element of the same frame size gave back (bWarm: its pages are present), or a new
    // malloc block. Null without memory.
    static unsigned char* TakeFrameBlock(size_t nSize, bool& bWarm);

private:
    void FreeFrames();
    // Keeps a large frame block for TakeFrameBlock, or frees it.
    static void GiveFrameBlock(unsigned char* pBlock, size_t nSize);
    bool CopyFrames(const CDicomTag7FE0& source);

    std::vector<unsigned char*> m_vFrames;
    std::vector<unsigned int> m_vFrameSizes;
};
