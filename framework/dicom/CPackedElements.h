#pragma once

#include <cstddef>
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
    // Adds the bytes and records that lpTag and its nested elements take in a block; false
    // when one of them cannot be held exactly (an element of a derived type, such as pixel
    // data inside an item, or a text too long for its record). A null element takes none.
    static bool Measure(const CDicomTag* lpTag, size_t& nBytes, size_t& nRecords);

    // A block for nTop top-level elements of nBytes bytes of records and nRecords records in
    // all (from Measure), the records to be written from First on; null without memory. The
    // block is freed with free().
    static unsigned char* Allocate(size_t nTop, size_t nRecords, size_t nBytes);
    static unsigned char* First(unsigned char* pBlock);
    // Writes the records of lpTag and its nested elements at p; the position after them.
    static unsigned char* Put(unsigned char* p, const CDicomTag& tag);

    // The top-level elements of the block appended to vTags in order, each new and owned by
    // the caller; false without memory (nothing is appended then).
    static bool Unpack(const unsigned char* pBlock, std::vector<CDicomTag*>& vTags);

private:
    // Makes the element of the record at p (and its nested ones) into tag; the position after
    // its records.
    static const unsigned char* Take(const unsigned char* p, CDicomTag* lpParent, std::unique_ptr<CDicomTag>& tag);
};
