// The shared mapping of many frames: blocks carved apart, given back through the Pixel Data
// element, and the mapping kept as the one spare once the last block is.

#include "dicom/CDicomTag7FE0.h"
#include "dicom/CFrameArena.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{

constexpr size_t kFrame = 256 * 1024;
constexpr uint64_t kArena = 16 * 1024 * 1024;

// True while the page holding p is mapped (mincore fails with ENOMEM past a mapping).
bool Mapped(const void* p)
{
    const uintptr_t nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(nPage - 1));
    return mincore(page, nPage, &resident) == 0 || errno != ENOMEM;
}

// True while the page holding p is mapped and present: a page that was written and then
// unmapped is not, even when a later mapping lands on its address.
bool Resident(const void* p)
{
    const uintptr_t nPage = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
    unsigned char resident = 0;
    void* page = reinterpret_cast<void*>(reinterpret_cast<uintptr_t>(p) & ~(nPage - 1));
    return mincore(page, nPage, &resident) == 0 && (resident & 1) != 0;
}

// The spare an earlier arena left goes: an arena that it does not fit unmaps it, and one that
// it fits takes it and, closed with no block taken, unmaps it too.
void DropSpare()
{
    CFrameArena* arena = CFrameArena::Create(4 * kArena);
    ASSERT_NE(arena, nullptr);
    arena->Close();
}

} // namespace

TEST(CFrameArena, SmallReadsKeepTheHeap)
{
    EXPECT_EQ(CFrameArena::Create(1024 * 1024), nullptr);
    // Without a current arena frame blocks are heap blocks, which Give does not claim.
    bool bWarm = true;
    unsigned char* p = CDicomTag7FE0::TakeFrameBlock(kFrame, bWarm);
    ASSERT_NE(p, nullptr);
    EXPECT_FALSE(CFrameArena::Give(p));
    std::free(p);
}

TEST(CFrameArena, BlocksAreDisjointAndTheMappingGoesWithTheLastOne)
{
    // A fresh mapping: none of its pages is present yet.
    DropSpare();
    CFrameArena* arena = CFrameArena::Create(kArena);
    ASSERT_NE(arena, nullptr);
    std::vector<unsigned char*> blocks;
    {
        CFrameArena::Scope scope(arena);
        EXPECT_EQ(CFrameArena::Current(), arena);
        for (int i = 0; i < 8; ++i)
        {
            bool bWarm = true;
            blocks.push_back(CDicomTag7FE0::TakeFrameBlock(kFrame, bWarm));
            ASSERT_NE(blocks.back(), nullptr);
            EXPECT_FALSE(bWarm);
            std::memset(blocks.back(), i + 1, kFrame);
        }
        // Small values never come from the arena.
        bool bWarm = false;
        unsigned char* small = CDicomTag7FE0::TakeFrameBlock(100, bWarm);
        EXPECT_FALSE(CFrameArena::Give(small));
        std::free(small);
    }
    EXPECT_EQ(CFrameArena::Current(), nullptr);
    for (size_t i = 0; i < blocks.size(); ++i)
    {
        EXPECT_EQ(blocks[i][0], i + 1);
        EXPECT_EQ(blocks[i][kFrame - 1], i + 1) << "block " << i << " was overwritten by the next";
    }
    // Closed with blocks alive: no more blocks, the mapping stays until the last goes.
    arena->Close();
    {
        CFrameArena::Scope scope(arena);
        bool bWarm = false;
        unsigned char* p = CDicomTag7FE0::TakeFrameBlock(kFrame, bWarm);
        EXPECT_FALSE(CFrameArena::Give(p));
        std::free(p);
    }
    // The elements that own the blocks give them back as they go.
    auto* pixels = new CDicomTag7FE0(0x7FE0, 0x0010);
    for (size_t i = 1; i < blocks.size(); ++i)
        pixels->AddFrame(blocks[i], kFrame);
    // A frame replaced in place gives its arena block back too.
    auto* replacement = static_cast<unsigned char*>(std::malloc(kFrame));
    pixels->InsertFrame(0, replacement, kFrame);
    EXPECT_TRUE(CFrameArena::Give(blocks[0]));
    EXPECT_TRUE(Mapped(blocks[1]));
    delete pixels;
    // The mapping is kept as the spare: the next arena of its size reads into it, and its
    // blocks are gone from the dead arena (no longer claimed).
    EXPECT_FALSE(CFrameArena::Give(blocks[1]));
    CFrameArena* next = CFrameArena::Create(kArena);
    ASSERT_NE(next, nullptr);
    unsigned char* first = next->Take(kFrame);
    EXPECT_EQ(first, blocks[0]);
    // Its blocks as far as the dead arena's reached are known to be present, those past it not.
    EXPECT_TRUE(next->IsWarm(first, kFrame));
    EXPECT_TRUE(next->IsWarm(blocks[7], kFrame));
    EXPECT_FALSE(next->IsWarm(blocks[7] + kFrame, kFrame));
    next->Close();
    EXPECT_TRUE(CFrameArena::Give(first));
    // The spare keeps the pages its reads wrote. An arena larger than it gets a mapping of its
    // own, and the spare, of no more use, is unmapped at once (the new mapping may land on its
    // addresses, with pages not yet present); when the large one goes, it becomes the spare.
    EXPECT_TRUE(Resident(blocks[1]));
    CFrameArena* large = CFrameArena::Create(4 * kArena);
    ASSERT_NE(large, nullptr);
    EXPECT_FALSE(Resident(blocks[1]));
    unsigned char* other = large->Take(kFrame);
    EXPECT_NE(other, blocks[0]);
    large->Close();
    EXPECT_TRUE(CFrameArena::Give(other));
    EXPECT_FALSE(Resident(blocks[1]));
    EXPECT_TRUE(Mapped(other));
}

TEST(CFrameArena, FullArenaFallsBackToTheHeap)
{
    CFrameArena* arena = CFrameArena::Create(kArena);
    ASSERT_NE(arena, nullptr);
    std::vector<unsigned char*> taken;
    CFrameArena::Scope scope(arena);
    // The arena is rounded up to whole huge pages: more frames than fit in twice its size.
    for (uint64_t i = 0; i < 2 * kArena / kFrame; ++i)
    {
        unsigned char* p = arena->Take(kFrame);
        if (p == nullptr)
            break;
        taken.push_back(p);
    }
    EXPECT_GE(taken.size(), kArena / (kFrame + CFrameArena::kBlockOverhead));
    EXPECT_LT(taken.size(), 2 * kArena / kFrame);
    bool bWarm = false;
    unsigned char* heap = CDicomTag7FE0::TakeFrameBlock(kFrame, bWarm);
    ASSERT_NE(heap, nullptr);
    EXPECT_FALSE(CFrameArena::Give(heap));
    std::free(heap);
    arena->Close();
    for (unsigned char* p : taken)
        EXPECT_TRUE(CFrameArena::Give(p));
    EXPECT_FALSE(CFrameArena::Give(taken.front()));
}
