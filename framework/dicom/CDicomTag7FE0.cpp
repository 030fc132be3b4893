/*
 * Owns the frames of a pixel data element as raw blocks and recycles large blocks from one file to
 * the next. Pointers, sizes and rooms lie in three parallel vectors. FreeFrames passes each entry
 * to FreeFrameBlock, which frees a block with room in front directly and offers any other to the
 * arena, then to the kept list, then to free. TakeFrameBlock tries the same places in that order
 * before malloc. Adding, replacing or releasing a frame resets m_nReadLength, so its cap on the
 * value length lasts only while the frames stay unchanged.
 */
#include "dicom/CDicomTag7FE0.h"

#include "dicom/CFrameArena.h"

#include <malloc.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <utility>

namespace
{
// Large frame blocks given back are kept for the next file of the same frame size: a series
// read file after file then takes the blocks its last files gave back, whose pages are present,
// instead of the allocator handing them back to the system and the next read faulting them in
// anew. Few are kept, and only for a while's reading: the most recent, within a byte budget.
constexpr size_t kKeptMinSize = 64 * 1024;
// Whichever limit is passed first pushes out the oldest block: 512 KiB frames stop at 8 blocks, 4
// MiB in all, while a fifth 4 MiB frame makes 20 MiB and evicts the first.
constexpr size_t kKeptBlocks = 8;
constexpr size_t kKeptBytes = 16 * 1024 * 1024;

struct KeptBlocks
{
    std::mutex mutex;
    std::vector<std::pair<unsigned char*, size_t>> blocks; // the most recent last
    size_t nBytes = 0;
};

KeptBlocks& TheKeptBlocks()
{
    // Never destroyed: frames of static objects may be freed after the end of main.
    static KeptBlocks* s_pKept = new KeptBlocks;
    return *s_pKept;
}
} // namespace

// The block's bytes are not cleared. With nRoom the pointer lies nRoom bytes into the allocation,
// so the same nRoom must go to FreeFrameBlock later.
unsigned char* CDicomTag7FE0::TakeFrameBlock(size_t nSize, bool& bWarm, size_t nRoom)
{
    bWarm = false;
    if (nRoom != 0)
    {
        // The comparison fails when the sum wraps around, which would otherwise allocate far too
        // little.
        auto* pBlock = static_cast<unsigned char*>(nRoom + nSize >= nSize ? std::malloc(nRoom + nSize) : nullptr);
        return pBlock != nullptr ? pBlock + nRoom : nullptr;
    }
    if (nSize >= kKeptMinSize)
    {
        if (CFrameArena* lpArena = CFrameArena::Current())
            if (unsigned char* pBlock = lpArena->Take(nSize))
            {
                bWarm = lpArena->IsWarm(pBlock, nSize);
                return pBlock;
            }
        KeptBlocks& kept = TheKeptBlocks();
        std::lock_guard<std::mutex> lock(kept.mutex);
        // Searches newest first and takes exact sizes only, so the size a frame records stays the
        // size its block was kept under.
        for (size_t i = kept.blocks.size(); i-- > 0;)
            if (kept.blocks[i].second == nSize)
            {
                unsigned char* pBlock = kept.blocks[i].first;
                kept.blocks.erase(kept.blocks.begin() + static_cast<long>(i));
                kept.nBytes -= nSize;
                bWarm = true;
                return pBlock;
            }
    }
    return static_cast<unsigned char*>(std::malloc(nSize));
}

void CDicomTag7FE0::FreeFrameBlock(unsigned char* pFrame, size_t nSize, size_t nRoom)
{
    if (pFrame != nullptr && nRoom != 0)
        std::free(pFrame - nRoom);
    else
        GiveFrameBlock(pFrame, nSize);
}

void CDicomTag7FE0::GiveFrameBlock(unsigned char* pBlock, size_t nSize)
{
    // The arena is asked first because a block it takes back must reach neither malloc_usable_size
    // nor free.
    if (pBlock == nullptr || CFrameArena::Give(pBlock))
        return;
    // A block smaller than its stated size must not be kept, or a later frame of that size would
    // be written past its end.
    if (nSize < kKeptMinSize || nSize > kKeptBytes || malloc_usable_size(pBlock) < nSize)
    {
        std::free(pBlock);
        return;
    }
    unsigned char* pOldest = nullptr;
    {
        KeptBlocks& kept = TheKeptBlocks();
        std::lock_guard<std::mutex> lock(kept.mutex);
        kept.blocks.emplace_back(pBlock, nSize);
        kept.nBytes += nSize;
        if (kept.blocks.size() > kKeptBlocks || kept.nBytes > kKeptBytes)
        {
            pOldest = kept.blocks.front().first;
            kept.nBytes -= kept.blocks.front().second;
            kept.blocks.erase(kept.blocks.begin());
        }
    }
    // Freed after the lock is released, so other threads don't wait for it; null when nothing was
    // evicted.
    std::free(pOldest);
}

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

// Summed in 64 bits, as many frames can exceed 32. Two frames of 100 bytes with m_nReadLength 199
// give 199; a cap of 0 or above the sum is ignored.
uint64_t CDicomTag7FE0::GetNativeValueLength() const
{
    uint64_t n = m_vBeyondFrames.size();
    for (unsigned int nSize : m_vFrameSizes)
        n += nSize;
    return m_nReadLength != 0 && m_nReadLength < n ? m_nReadLength : n;
}

void CDicomTag7FE0::AddFrame(unsigned char* pFrame, unsigned int nSize, unsigned int nRoom)
{
    m_nReadLength = 0;
    m_vFrames.push_back(pFrame);
    m_vFrameSizes.push_back(nSize);
    m_vFrameRooms.push_back(nRoom);
}

unsigned int CDicomTag7FE0::GetFrameRoom(unsigned long nIndex) const
{
    return nIndex < m_vFrameRooms.size() ? m_vFrameRooms[nIndex] : 0;
}

// Ownership passes to the caller, and the pointer is the start of the allocation, not the frame:
// with a room of 128 the pixels begin 128 bytes in. Ask GetFrameRoom beforehand, as the room is
// zeroed here. The index stays, empty, so later frames keep their numbers.
unsigned char* CDicomTag7FE0::ReleaseFrameBlock(unsigned long nIndex)
{
    if (nIndex >= m_vFrames.size() || m_vFrames[nIndex] == nullptr)
        return nullptr;
    unsigned char* pBlock = m_vFrames[nIndex] - m_vFrameRooms[nIndex];
    m_nReadLength = 0;
    m_vFrames[nIndex] = nullptr;
    m_vFrameSizes[nIndex] = 0;
    m_vFrameRooms[nIndex] = 0;
    return pBlock;
}

// An index past the end appends: index 10 with 3 frames stores the frame at 3.
void CDicomTag7FE0::InsertFrame(unsigned long nIndex, unsigned char* pFrame, unsigned int nSize)
{
    if (nIndex >= m_vFrames.size())
    {
        AddFrame(pFrame, nSize);
        return;
    }
    m_nReadLength = 0;
    // The same block may be set again with a new size, and must then not be freed.
    if (m_vFrames[nIndex] != pFrame)
        FreeFrameBlock(m_vFrames[nIndex], m_vFrameSizes[nIndex], m_vFrameRooms[nIndex]);
    m_vFrames[nIndex] = pFrame;
    m_vFrameSizes[nIndex] = nSize;
    m_vFrameRooms[nIndex] = 0;
}

bool CDicomTag7FE0::Modify(const CDicomTag& source)
{
    return Modify(&source);
}

// Null gives false, the element itself true with nothing done. The old frames go first because
// CopyFrames appends. A source that is no pixel data element leaves this one without frames and
// still succeeds.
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
    for (size_t i = 0; i < m_vFrames.size(); ++i)
        FreeFrameBlock(m_vFrames[i], m_vFrameSizes[i], m_vFrameRooms[i]);
    m_vFrames.clear();
    m_vFrameSizes.clear();
    m_vFrameRooms.clear();
    m_vBeyondFrames.clear();
    m_nReadLength = 0;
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
    m_vBeyondFrames = source.m_vBeyondFrames;
    // Must follow the loop, since each AddFrame resets the length to 0.
    m_nReadLength = source.m_nReadLength;
    return true;
}
