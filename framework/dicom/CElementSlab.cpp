#include "dicom/CElementSlab.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>
#include <utility>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LUMORA_SLAB_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define LUMORA_SLAB_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define LUMORA_SLAB_POISON(p, n) ((void)(p), (void)(n))
#define LUMORA_SLAB_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace
{

// While a block takes new elements, its count stands at kOpen less the elements deleted so
// far: the thread that carves from it counts its elements in nCarved alone, with no atomic
// operation per element, and closing the block takes kOpen - nCarved off the count, which then
// holds the elements not yet deleted.
constexpr size_t kOpen = size_t{1} << 48;

struct SlabBlock
{
    std::atomic<size_t> nLive{kOpen};
    size_t nUsed = 0;
    size_t nSize = 0;
    // Elements carved from it, written by the carving thread only.
    size_t nCarved = 0;
};

// Before every element: the block it was carved from (null: a heap block of its own). The
// sanitizer build keeps it poisoned, so that an overrun of the element before is seen.
struct alignas(16) SlabHead
{
    SlabBlock* pBlock;
    size_t nSize;
};
static_assert(sizeof(SlabHead) == CElementSlab::kOverhead, "the head is the overhead");

constexpr size_t kSlabAlign = 16;
// A block of about a hundred elements; a first block of the size the scope expects may be
// larger, up to kSlabLargestBlock.
constexpr size_t kSlabBlock = 16 * 1024;
constexpr size_t kSlabLargestBlock = 256 * 1024;
// Larger elements are heap blocks of their own even inside a scope.
constexpr size_t kSlabLargestElement = 1024;

struct SlabOfThread
{
    int nDepth = 0;
    size_t nNext = kSlabBlock;
    SlabBlock* pOpen = nullptr;
    // A free batch: its depth, and the deletes of one block not yet counted off it.
    int nBatchDepth = 0;
    SlabBlock* pPending = nullptr;
    size_t nPending = 0;
};
// Initial-exec: the library is loaded with the program, and every element asks for this.
thread_local SlabOfThread t_slab __attribute__((tls_model("initial-exec")));

unsigned char* SlabData(SlabBlock* pBlock)
{
    return reinterpret_cast<unsigned char*>(pBlock) + (sizeof(SlabBlock) + kSlabAlign - 1) / kSlabAlign * kSlabAlign;
}

// One block of the ordinary size that a thread gave back whole, kept for its next data set:
// a series reads and frees hundreds of headers one after another on each thread, and each
// then takes its block from here instead of the heap. The keeper frees it when the thread
// ends; a block given back after that (a static's elements at exit) goes to the heap.
thread_local SlabBlock* t_pSpare = nullptr;
thread_local bool t_bSpareGone = false;
struct SpareKeeper
{
    bool bArmed = false;
    ~SpareKeeper()
    {
        t_bSpareGone = true;
        if (SlabBlock* pBlock = std::exchange(t_pSpare, nullptr))
        {
            LUMORA_SLAB_UNPOISON(SlabData(pBlock), pBlock->nSize);
            std::free(pBlock);
        }
    }
};
thread_local SpareKeeper t_spareKeeper;

// Takes n off the block's count; the block goes when nothing is left (to the thread's spare
// when that is free).
void SlabDrop(SlabBlock* pBlock, size_t n)
{
    if (pBlock != nullptr && pBlock->nLive.fetch_sub(n, std::memory_order_acq_rel) == n)
    {
        if (t_pSpare == nullptr && !t_bSpareGone && pBlock->nSize == kSlabBlock)
        {
            // Its room stays poisoned until it is carved again.
            t_spareKeeper.bArmed = true;
            t_pSpare = pBlock;
            return;
        }
        LUMORA_SLAB_UNPOISON(SlabData(pBlock), pBlock->nSize);
        std::free(pBlock);
    }
}

// The block takes no more elements.
void SlabClose(SlabBlock* pBlock)
{
    if (pBlock != nullptr)
        SlabDrop(pBlock, kOpen - pBlock->nCarved);
}

void FlushPending(SlabOfThread& slab)
{
    SlabBlock* pBlock = slab.pPending;
    const size_t n = slab.nPending;
    slab.pPending = nullptr;
    slab.nPending = 0;
    if (n != 0)
        SlabDrop(pBlock, n);
}

SlabBlock* NewSlabBlock(size_t nSize)
{
    if (nSize == kSlabBlock && t_pSpare != nullptr)
    {
        SlabBlock* pBlock = std::exchange(t_pSpare, nullptr);
        pBlock->nLive.store(kOpen, std::memory_order_relaxed);
        pBlock->nUsed = 0;
        pBlock->nCarved = 0;
        return pBlock;
    }
    void* p = std::malloc(sizeof(SlabBlock) + kSlabAlign + nSize);
    if (p == nullptr)
        return nullptr;
    auto* pBlock = new (p) SlabBlock;
    pBlock->nSize = nSize;
    LUMORA_SLAB_POISON(SlabData(pBlock), nSize);
    return pBlock;
}

// Room for nNeed bytes in the thread's open block, a new block when it is full; null
// without memory.
unsigned char* SlabCarve(SlabOfThread& slab, size_t nNeed, SlabBlock*& pFrom)
{
    SlabBlock* pBlock = slab.pOpen;
    if (pBlock == nullptr || pBlock->nSize - pBlock->nUsed < nNeed)
    {
        SlabBlock* pNew = NewSlabBlock(std::max(slab.nNext, nNeed));
        if (pNew == nullptr)
            return nullptr;
        slab.nNext = kSlabBlock;
        SlabClose(pBlock);
        slab.pOpen = pBlock = pNew;
    }
    unsigned char* p = SlabData(pBlock) + pBlock->nUsed;
    pBlock->nUsed += nNeed;
    ++pBlock->nCarved;
    pFrom = pBlock;
    return p;
}

// Writes the head of nSize bytes at p (from pBlock, or a heap block of its own when null) and
// answers the room after it.
void* WithHead(unsigned char* p, SlabBlock* pBlock, size_t nSize)
{
    LUMORA_SLAB_UNPOISON(p, sizeof(SlabHead) + nSize);
    auto* pHead = reinterpret_cast<SlabHead*>(p);
    pHead->pBlock = pBlock;
    pHead->nSize = nSize;
    LUMORA_SLAB_POISON(p, sizeof(SlabHead));
    return p + sizeof(SlabHead);
}

// Room for nSize bytes from the thread's block while a scope lives; null outside one, for
// larger sizes or without memory.
inline void* CarveInScope(SlabOfThread& slab, size_t nSize)
{
    if (slab.nDepth == 0 || nSize > kSlabLargestElement)
        return nullptr;
    SlabBlock* pBlock = nullptr;
    unsigned char* p = SlabCarve(slab, sizeof(SlabHead) + (nSize + kSlabAlign - 1) / kSlabAlign * kSlabAlign, pBlock);
    return p != nullptr ? WithHead(p, pBlock, nSize) : nullptr;
}

} // namespace

CElementSlab::Scope::Scope(size_t nFirstBytes) : m_bOuter(t_slab.nDepth == 0)
{
    SlabOfThread& slab = t_slab;
    ++slab.nDepth;
    if (m_bOuter)
        slab.nNext = std::clamp(nFirstBytes, kSlabBlock, kSlabLargestBlock);
}

CElementSlab::Scope::~Scope()
{
    SlabOfThread& slab = t_slab;
    --slab.nDepth;
    if (m_bOuter)
    {
        // The elements keep the block alive; it takes no more.
        SlabClose(slab.pOpen);
        slab.pOpen = nullptr;
    }
}

CElementSlab::FreeBatch::FreeBatch()
{
    ++t_slab.nBatchDepth;
}

CElementSlab::FreeBatch::~FreeBatch()
{
    SlabOfThread& slab = t_slab;
    if (--slab.nBatchDepth == 0)
        FlushPending(slab);
}

void* CElementSlab::Allocate(size_t nSize)
{
    if (void* p = CarveInScope(t_slab, nSize))
        return p;
    auto* p = static_cast<unsigned char*>(std::malloc(sizeof(SlabHead) + nSize));
    if (p == nullptr)
        throw std::bad_alloc();
    return WithHead(p, nullptr, nSize);
}

void* CElementSlab::Carve(size_t nSize) noexcept
{
    return CarveInScope(t_slab, nSize);
}

void CElementSlab::Free(void* p) noexcept
{
    if (p == nullptr)
        return;
    auto* pHead = reinterpret_cast<SlabHead*>(static_cast<unsigned char*>(p) - sizeof(SlabHead));
    LUMORA_SLAB_UNPOISON(pHead, sizeof(SlabHead));
    SlabBlock* pBlock = pHead->pBlock;
    if (pBlock == nullptr)
    {
        std::free(pHead);
        return;
    }
    // A use after the delete is seen by the sanitizer build until the block goes.
    LUMORA_SLAB_POISON(pHead, sizeof(SlabHead) + pHead->nSize);
    SlabOfThread& slab = t_slab;
    if (slab.nBatchDepth == 0)
    {
        SlabDrop(pBlock, 1);
        return;
    }
    // The block cannot go while deletes of it are pending: they are still in its count.
    if (pBlock != slab.pPending)
    {
        FlushPending(slab);
        slab.pPending = pBlock;
    }
    ++slab.nPending;
}
