#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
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

    // The native value's bytes behind the frames the header describes (all of them when it
    // describes no frame): the user's data, kept as read and written back after the frames.
    const std::vector<unsigned char>& GetBeyondFrames() const { return m_vBeyondFrames; }
    void SetBeyondFrames(std::vector<unsigned char> bytes) { m_vBeyondFrames = std::move(bytes); }
    // A value read shorter than its frames (the last one held zero-filled) is written at the
    // length it was read with, until a frame changes; 0: no such cut.
    void SetReadLength(uint64_t nLength) { m_nReadLength = nLength; }
    uint64_t GetReadLength() const { return m_nReadLength; }
    // The bytes of the native value as written: the frames, then the bytes behind them, within
    // the length read.
    uint64_t GetNativeValueLength() const;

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
    std::vector<unsigned char> m_vBeyondFrames;
    uint64_t m_nReadLength = 0;
};
