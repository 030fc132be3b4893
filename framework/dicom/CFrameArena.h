#pragma once

#include <cstddef>
#include <cstdint>

// One mapping for the frames of many files read together (the slices of a series, the frames
// of a large multi-frame file). Frame blocks are carved from it in turn by the reading
// threads, which fault its pages in as they fill their own blocks, in huge pages where the
// system gives them. When its last block is freed the mapping is kept, pages and all, as the
// spare, which serves the next arena of about its size, whose reads then find their pages
// present (a spare larger than a sixteenth of the machine's memory gives its pages back with
// MADV_FREE instead, so that a closed large series holds nothing the system needs); the spare
// is unmapped when an arena of another size is made or another mapping takes its place. One
// heap block or mapping per frame would cost a page fault per 4 KiB on the way in and a page
// walk per block on the way out.
//
// Blocks are freed through Give (CDicomTag7FE0 does); a block freed early stays mapped until
// the arena's last block goes.
class CFrameArena
{
public:
    // What a block may take beyond its own size (alignment, a sanitizer build's gap): an arena
    // for n blocks of s bytes wants n * (s + kBlockOverhead).
    static constexpr uint64_t kBlockOverhead = 128;

    // An arena with room for about nBytes of frames; null when that is too small to be worth a
    // mapping of its own or cannot be mapped (frames then come from the heap).
    static CFrameArena* Create(uint64_t nBytes);
    // No more blocks are carved; the arena is unmapped once its last block is freed (at once
    // when it has none). The caller forgets the pointer.
    void Close();

    // While a scope lives on a thread, the large frame blocks that thread asks for come from
    // the arena (null: from the heap). Scopes nest.
    class Scope
    {
    public:
        explicit Scope(CFrameArena* lpArena);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CFrameArena* m_lpOuter;
    };
    // The arena of the calling thread's innermost scope, or null.
    static CFrameArena* Current();

    // A block of nSize bytes from the arena, its pages not yet present; null when it is closed
    // or full.
    unsigned char* Take(size_t nSize);
    // Whether the nSize bytes at pBlock, a block of this arena, lie in pages an earlier arena
    // of the same mapping wrote (their first write then costs no fault).
    bool IsWarm(const unsigned char* pBlock, size_t nSize) const;
    // Gives back a block of any arena: true when pBlock was one (the caller must not free it),
    // false when it is a heap block.
    static bool Give(unsigned char* pBlock);

    CFrameArena(const CFrameArena&) = delete;
    CFrameArena& operator=(const CFrameArena&) = delete;

private:
    CFrameArena(unsigned char* pBase, size_t nSize);
    ~CFrameArena() = default;
    // The arena without blocks: its mapping becomes the spare (or goes, when unused).
    void Retire();

    unsigned char* m_pBase;
    size_t m_nSize;
    size_t m_nUsed = 0;
    size_t m_nLive = 0;
    // The bytes from the start that an earlier arena of this mapping wrote.
    size_t m_nWarm = 0;
    bool m_bClosed = false;
};
