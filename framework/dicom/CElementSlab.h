#pragma once

#include <cstddef>

// The memory of the elements (CDicomTag and what derives from it). While a scope lives on a
// thread, the elements that thread creates are carved in turn from blocks of a few hundred
// elements, so that reading or copying a data set of hundreds of elements costs a few heap
// blocks instead of one per element, and its elements lie side by side for whoever walks
// them. Every element is still created and deleted on its own, from any thread: a block goes
// back to the heap when its last element is deleted (an element deleted early leaves its room
// unused until then). Outside a scope an element is a heap block of its own. The value bytes
// of the elements read or copied in a scope are carved from the same blocks (Carve), so that
// neither making nor freeing a header costs an allocation per value.
class CElementSlab
{
public:
    class Scope
    {
    public:
        // nFirstBytes: about what the elements to come take (0: unknown), the size of the
        // first block. Scopes nest; the outermost one's blocks serve the inner ones.
        explicit Scope(size_t nFirstBytes = 0);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        bool m_bOuter;
    };

    // While a batch lives on a thread, the elements that thread deletes from one block are
    // counted off the block together when the batch ends or the next element is of another
    // block (a data set freed whole), instead of one at a time. Batches nest.
    class FreeBatch
    {
    public:
        FreeBatch();
        ~FreeBatch();
        FreeBatch(const FreeBatch&) = delete;
        FreeBatch& operator=(const FreeBatch&) = delete;
    };

    // What an element takes in a block beyond its own size: an estimate for nFirstBytes is
    // n * (size + kOverhead).
    static constexpr size_t kOverhead = 16;

    // Room for one element of nSize bytes; throws std::bad_alloc without memory.
    static void* Allocate(size_t nSize);
    // Gives back what Allocate or Carve gave (null is ignored).
    static void Free(void* p) noexcept;
    // Room for nSize bytes from the calling thread's block while a scope lives on it; null
    // outside a scope, for larger sizes or without memory (the caller then takes a heap block).
    static void* Carve(size_t nSize) noexcept;
};
