#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

class CDicomTag;

// Elements held as one packed block instead of element objects: what a header copy that is
// seldom read keeps until it is read. The block holds one record per element in pre-order
// (tag, lengths, offset, VR, texts, value bytes, how many nested records follow), so that
// making and freeing it costs one allocation; Unpack makes the elements that an element copy
// would have made, with the same values, VRs, nesting and parents.
class CPackedElements
{
public:
    // Writes the records of a block, element by element; the block is freed with the writer
    // unless it is taken.
    class Writer
    {
    public:
        // nReserve: about the bytes the records will take.
        explicit Writer(size_t nReserve);
        ~Writer();
        Writer(const Writer&) = delete;
        Writer& operator=(const Writer&) = delete;

        // Adds the records of a top-level element and its nested ones; false when one of them
        // cannot be held exactly (an element of a derived type, such as pixel data inside an
        // item, or a text too long for its record) or without memory, the block then unusable.
        bool Put(const CDicomTag& tag);
        // The finished block (a malloc block the caller frees), null when a Put failed.
        unsigned char* Take();

    private:
        bool PutRecord(const CDicomTag& tag);
        bool Reserve(size_t nMore);

        unsigned char* m_pBlock;
        size_t m_nSize;
        size_t m_nCapacity;
        uint64_t m_nTop;
        uint64_t m_nRecords;
        bool m_bFailed;
        // The shared empty text: most texts of an element are it, and their length is known.
        const char* m_pEmptyText;
    };

    // The top-level elements of the block appended to vTags in order, each new and owned by
    // the caller; false without memory (nothing is appended then).
    static bool Unpack(const unsigned char* pBlock, std::vector<CDicomTag*>& vTags);

    // Reading a block one top-level element at a time: the count of them, the first record,
    // each record's tag, and the record after a record and all its nested ones.
    static uint64_t TopCount(const unsigned char* pBlock);
    static const unsigned char* FirstRecord(const unsigned char* pBlock);
    static uint32_t RecordTag(const unsigned char* pRecord);
    static const unsigned char* NextRecord(const unsigned char* pRecord);
    // Whether the element of the record (and its nested ones) is what a copy of tag would be.
    static bool Matches(const unsigned char* pRecord, const CDicomTag& tag);
    // The element of the record, new and owned by the caller (no parent); null without memory.
    static std::unique_ptr<CDicomTag> UnpackOne(const unsigned char* pRecord);
    // How many records the record at pRecord and its nested ones are.
    static size_t RecordCount(const unsigned char* pRecord);

private:
    // Makes the element of the record at p (and its nested ones) into tag; the position after
    // its records.
    static const unsigned char* Take(const unsigned char* p, CDicomTag* lpParent, std::unique_ptr<CDicomTag>& tag);
    // The position after the record at p and its nested ones; with tag, whether they match it.
    static const unsigned char* Walk(const unsigned char* p, const CDicomTag* lpTag, bool& bSame);
};
