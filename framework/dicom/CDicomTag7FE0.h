#pragma once

#include <cstddef>
#include <vector>

#include "dicom/CDicomTag.h"

// The Pixel Data element: one owned block per frame (native data) or per fragment
// (encapsulated data). A block is a malloc block of its own or, for frames read while a
// CFrameArena is current, a block of that arena; the element frees either kind.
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
    // Both take ownership of pFrame, a malloc block of its own or one from TakeFrameBlock
    // (nRoom: the room asked for before the frame).
    void AddFrame(unsigned char* pFrame, unsigned int nSize, unsigned int nRoom = 0);
    void InsertFrame(unsigned long nIndex, unsigned char* pFrame, unsigned int nSize);
    // The bytes left free before frame nIndex in its malloc block (0: the frame is the block).
    unsigned int GetFrameRoom(unsigned long nIndex) const;
    // Gives up frame nIndex: the caller owns its malloc block from now on (it starts
    // GetFrameRoom bytes before the frame; null without a frame), and the frame stays empty.
    unsigned char* ReleaseFrameBlock(unsigned long nIndex);
    // Frees the frame blocks; the fragments stay.
    void ClearFrames();

    // Replaces the whole content by a copy of a Pixel Data element; false, with no blocks
    // left, when a block cannot be allocated.
    bool Modify(const CDicomTag& source);
    bool Modify(const CDicomTag* pSource);

    // A block for a frame of nSize bytes, to be filled whole by the caller: one of the calling
    // thread's current arena, one that a Pixel Data element of the same frame size gave back,
    // or a new malloc block (bWarm: its pages are present, as in a kept block or in an arena
    // block that an earlier arena of the same mapping wrote). With nRoom, a malloc block with
    // nRoom bytes before the frame (an image's header, so that the block can become the
    // frame's image without a copy). Null without memory.
    static unsigned char* TakeFrameBlock(size_t nSize, bool& bWarm, size_t nRoom = 0);
    // Frees a frame from TakeFrameBlock that no element owns.
    static void FreeFrameBlock(unsigned char* pFrame, size_t nSize, size_t nRoom = 0);

private:
    void FreeFrames();
    // Keeps a large frame block for TakeFrameBlock, or frees it.
    static void GiveFrameBlock(unsigned char* pBlock, size_t nSize);
    bool CopyFrames(const CDicomTag7FE0& source);

    std::vector<unsigned char*> m_vFrames;
    std::vector<unsigned int> m_vFrameSizes;
    std::vector<unsigned int> m_vFrameRooms;
};
