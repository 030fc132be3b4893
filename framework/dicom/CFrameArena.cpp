#include "dicom/CFrameArena.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define LUMORA_ARENA_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define LUMORA_ARENA_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
// A poisoned gap after every block, so that the sanitizer still sees a frame overrun.
constexpr size_t kRedZone = 64;
#else
#define LUMORA_ARENA_POISON(p, n) ((void)(p), (void)(n))
#define LUMORA_ARENA_UNPOISON(p, n) ((void)(p), (void)(n))
constexpr size_t kRedZone = 0;
#endif

namespace
{
constexpr size_t kHugePage = 2 * 1024 * 1024;
constexpr size_t kAlign = 64;
// Below this a mapping of its own gains nothing over the heap.
constexpr uint64_t kMinArena = 8 * 1024 * 1024;

struct Arenas
{
    std::mutex mutex;
    std::vector<CFrameArena*> live;
    // The mapping of the last arena to go, its pages kept as they are: the next series of
    // about that size reads into pages that are present. Giving them back (MADV_FREE) would
    // cost a flush of every core's page tables per huge page at each close, and the next
    // open would want them again; a spare that the next arena cannot use goes at once.
    unsigned char* pSpare = nullptr;
    size_t nSpare = 0;
    // How far from its start the spare's blocks were handed out (their pages written).
    size_t nSpareWarm = 0;
};

Arenas& TheArenas()
{
    // Never destroyed: frames of static objects may be freed after the end of main.
    static Arenas* s_pArenas = new Arenas;
    return *s_pArenas;
}

thread_local CFrameArena* t_pCurrent = nullptr;

void Unmap(unsigned char* p, size_t nSize)
{
    if (p == nullptr)
        return;
    // The sanitizer's marks outlive the mapping: whatever is mapped there next is clean.
    LUMORA_ARENA_UNPOISON(p, nSize);
    munmap(p, nSize);
}

// The spare keeps its pages up to this share of physical memory (one sixteenth).
constexpr uint64_t kKeptShare = 16;

uint64_t PhysicalBytes()
{
    const long nPages = sysconf(_SC_PHYS_PAGES), nPage = sysconf(_SC_PAGESIZE);
    return nPages > 0 && nPage > 0 ? static_cast<uint64_t>(nPages) * static_cast<uint64_t>(nPage) : 0;
}
} // namespace

CFrameArena::CFrameArena(unsigned char* pBase, size_t nSize) : m_pBase(pBase), m_nSize(nSize) {}

CFrameArena* CFrameArena::Create(uint64_t nBytes)
{
    // More than the machine holds is no plan: such reads take heap blocks as they go.
    if (nBytes < kMinArena || nBytes > PhysicalBytes())
        return nullptr;
    const size_t nSize = (static_cast<size_t>(nBytes) + kHugePage - 1) / kHugePage * kHugePage;
    Arenas& arenas = TheArenas();
    unsigned char* pUnfit = nullptr;
    size_t nUnfit = 0;
    {
        // The spare serves an arena that fills most of it; another size makes it useless.
        std::lock_guard<std::mutex> lock(arenas.mutex);
        if (arenas.pSpare != nullptr && arenas.nSpare >= nSize && arenas.nSpare / 2 <= nSize)
        {
            auto* lpArena = new CFrameArena(arenas.pSpare, arenas.nSpare);
            lpArena->m_nWarm = arenas.nSpareWarm;
            arenas.pSpare = nullptr;
            arenas.nSpare = 0;
            arenas.nSpareWarm = 0;
            LUMORA_ARENA_POISON(lpArena->m_pBase, lpArena->m_nSize);
            arenas.live.push_back(lpArena);
            return lpArena;
        }
        std::swap(pUnfit, arenas.pSpare);
        std::swap(nUnfit, arenas.nSpare);
        arenas.nSpareWarm = 0;
    }
    Unmap(pUnfit, nUnfit);
    // Mapped one huge page larger, then cut to a huge-page boundary at both ends.
    void* pMap =
        mmap(nullptr, nSize + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (pMap == MAP_FAILED)
        return nullptr;
    auto* pRaw = static_cast<unsigned char*>(pMap);
    auto* pBase = reinterpret_cast<unsigned char*>((reinterpret_cast<uintptr_t>(pRaw) + kHugePage - 1) &
                                                   ~static_cast<uintptr_t>(kHugePage - 1));
    if (pBase != pRaw)
        munmap(pRaw, static_cast<size_t>(pBase - pRaw));
    if (const size_t nTail = static_cast<size_t>(pRaw + nSize + kHugePage - (pBase + nSize)); nTail != 0)
        munmap(pBase + nSize, nTail);
#ifdef MADV_HUGEPAGE
    madvise(pBase, nSize, MADV_HUGEPAGE);
#endif
    LUMORA_ARENA_POISON(pBase, nSize);
    auto* lpArena = new CFrameArena(pBase, nSize);
    std::lock_guard<std::mutex> lock(arenas.mutex);
    arenas.live.push_back(lpArena);
    return lpArena;
}

void CFrameArena::Close()
{
    Arenas& arenas = TheArenas();
    {
        std::lock_guard<std::mutex> lock(arenas.mutex);
        m_bClosed = true;
        if (m_nLive != 0)
            return;
        arenas.live.erase(std::find(arenas.live.begin(), arenas.live.end(), this));
    }
    Retire();
}

void CFrameArena::Retire()
{
    // Unused arenas (nothing was carved) go at once; the others become the spare.
    unsigned char* pUnmap = m_pBase;
    size_t nUnmap = m_nSize;
    if (m_nUsed != 0)
    {
        // A spare of a large share of the machine's memory is not held from the system after
        // its series is closed: its pages are given back (MADV_FREE, taken when the system needs
        // them), so the next arena on it knows none of them present.
        size_t nWarm = std::max(m_nUsed, m_nWarm);
#ifdef MADV_FREE
        if (m_nSize > PhysicalBytes() / kKeptShare && madvise(m_pBase, m_nSize, MADV_FREE) == 0)
            nWarm = 0;
#endif
        LUMORA_ARENA_POISON(m_pBase, m_nSize);
        Arenas& arenas = TheArenas();
        std::lock_guard<std::mutex> lock(arenas.mutex);
        pUnmap = arenas.pSpare;
        nUnmap = arenas.nSpare;
        arenas.pSpare = m_pBase;
        arenas.nSpare = m_nSize;
        arenas.nSpareWarm = nWarm;
    }
    Unmap(pUnmap, nUnmap);
    delete this;
}

CFrameArena::Scope::Scope(CFrameArena* lpArena) : m_lpOuter(t_pCurrent)
{
    t_pCurrent = lpArena;
}

CFrameArena::Scope::~Scope()
{
    t_pCurrent = m_lpOuter;
}

bool CFrameArena::IsWarm(const unsigned char* pBlock, size_t nSize) const
{
    return pBlock >= m_pBase && nSize <= m_nWarm && pBlock - m_pBase <= static_cast<ptrdiff_t>(m_nWarm - nSize);
}

CFrameArena* CFrameArena::Current()
{
    return t_pCurrent;
}

unsigned char* CFrameArena::Take(size_t nSize)
{
    if (nSize == 0)
        return nullptr;
    const size_t nNeed = (nSize + kRedZone + kAlign - 1) / kAlign * kAlign;
    unsigned char* pBlock = nullptr;
    {
        std::lock_guard<std::mutex> lock(TheArenas().mutex);
        if (m_bClosed || nNeed < nSize || nNeed > m_nSize - m_nUsed)
            return nullptr;
        pBlock = m_pBase + m_nUsed + kRedZone;
        m_nUsed += nNeed;
        ++m_nLive;
    }
#if defined(__SANITIZE_ADDRESS__)
    // The gap before the block keeps its size, so that a freed block is poisoned again.
    LUMORA_ARENA_UNPOISON(pBlock - kRedZone, sizeof(size_t));
    *reinterpret_cast<size_t*>(pBlock - kRedZone) = nSize;
    LUMORA_ARENA_POISON(pBlock - kRedZone, sizeof(size_t));
#endif
    LUMORA_ARENA_UNPOISON(pBlock, nSize);
    return pBlock;
}

bool CFrameArena::Give(unsigned char* pBlock)
{
    if (pBlock == nullptr)
        return false;
    Arenas& arenas = TheArenas();
    CFrameArena* lpDead = nullptr;
    {
        std::lock_guard<std::mutex> lock(arenas.mutex);
        auto it = std::find_if(arenas.live.begin(), arenas.live.end(),
                               [pBlock](const CFrameArena* a)
                               { return pBlock >= a->m_pBase && pBlock < a->m_pBase + a->m_nUsed; });
        if (it == arenas.live.end())
            return false;
        CFrameArena* lpArena = *it;
#if defined(__SANITIZE_ADDRESS__)
        LUMORA_ARENA_UNPOISON(pBlock - kRedZone, sizeof(size_t));
        const size_t nSize = *reinterpret_cast<size_t*>(pBlock - kRedZone);
        LUMORA_ARENA_POISON(pBlock - kRedZone, nSize + kRedZone);
#endif
        if (--lpArena->m_nLive == 0 && lpArena->m_bClosed)
        {
            arenas.live.erase(it);
            lpDead = lpArena;
        }
    }
    if (lpDead != nullptr)
        lpDead->Retire();
    return true;
}
