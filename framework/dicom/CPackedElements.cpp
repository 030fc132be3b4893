/*
 * Flattens trees of DICOM elements into one contiguous heap block and rebuilds or compares them
 * from it. A Writer appends a record for each element, a parent directly before its nested ones,
 * and writes the counts in the block's head only when the block is handed out. Reading goes the
 * same way, depth first: records hold no total length, so the start of the next one is found by
 * stepping over the texts, the value and the nested records. Nothing here checks a block's bounds,
 * so readers must pass blocks a Writer made and stop by the counts in them.
 */
#include "dicom/CPackedElements.h"

#include "dicom/CDicomTag.h"
#include "dicom/CElementSlab.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <typeinfo>

namespace
{

constexpr unsigned int kUndefinedLength = 0xFFFFFFFF;

// What the block starts with.
struct PackedBlockHead
{
    // Top-level elements only; this is what bounds a walk over the block.
    uint64_t nTop;
    // Nested elements included, so that Unpack can size its first slab block for the whole tree.
    uint64_t nRecords;
};

// The fixed part of one record; the VR, the possible VR, the description, the UID name and
// the value bytes follow it in that order, then the records of the nested elements.
struct PackedRecord
{
    uint16_t nGroup;
    uint16_t nElement;
    uint16_t nShortSize;
    uint8_t nVRLength;
    uint8_t nPossibleVRLength;
    uint32_t nLongSize;
    uint32_t nDataSize; // value bytes that follow (0: the element holds none)
    // Direct children only; each child's record carries its own count.
    uint32_t nNested;
    uint16_t nDescriptionLength;
    uint16_t nUIDNameLength;
    uint64_t nOffset;
};
// The fields add up to 8 + 3 * 4 + 2 * 2 + 8 = 32 bytes, with nOffset at 24. A field added or
// reordered must keep this free of gaps, since the writer stores field by field and would leave
// padding bytes unset.
static_assert(sizeof(PackedRecord) == 32, "records are packed without padding inside");

// The value bytes an element copy takes over: none for an undefined or empty length.
uint32_t CopiedDataSize(const CDicomTag& tag)
{
    const unsigned int nSize = tag.GetDataSize();
    return tag.GetData() != nullptr && nSize != 0 && nSize != kUndefinedLength ? nSize : 0;
}

// Copied with memcpy because a record starts wherever the texts and value before it ended, at any
// alignment.
template <typename T> void Store(unsigned char* p, size_t nOffset, T value)
{
    std::memcpy(p + nOffset, &value, sizeof(value));
}

unsigned char* PutBytes(unsigned char* p, const char* pText, size_t nLength)
{
    if (nLength != 0)
        std::memcpy(p, pText, nLength);
    return p + nLength;
}

// A VR as an element holds it: a known code is the shared one, as SetVR gives it.
CStringA PackedVR(const unsigned char* p, size_t nLength)
{
    if (nLength == 2)
    {
        const char szCode[3] = {static_cast<char>(p[0]), static_cast<char>(p[1]), 0};
        // A zero byte would end szCode early, so such a VR is kept by its length instead, as are
        // those not two bytes long.
        if (szCode[0] != 0 && szCode[1] != 0)
            return CDicomVR::Code(szCode);
    }
    return CStringA(reinterpret_cast<const char*>(p), static_cast<unsigned long>(nLength));
}

CStringA PackedText(const unsigned char* p, size_t nLength)
{
    return CStringA(reinterpret_cast<const char*>(p), static_cast<unsigned long>(nLength));
}

} // namespace

// The size starts past the head, whose room is thus set aside before the first record. If the
// first allocation fails, the writer starts out failed and each Put answers false.
CPackedElements::Writer::Writer(size_t nReserve)
    : m_pBlock(nullptr), m_nSize(sizeof(PackedBlockHead)), m_nCapacity(0), m_nTop(0), m_nRecords(0), m_bFailed(false),
      m_pEmptyText(CStringA())
{
    m_bFailed = !Reserve(nReserve);
}

CPackedElements::Writer::~Writer()
{
    std::free(m_pBlock);
}

// Ensures room for nMore bytes past m_nSize, at least doubling the capacity so that many small
// records cost few reallocations. With 76 bytes used and 76 held, asking for 40 gives max(152,
// 116) = 152. The block may move, so pointers into it must be taken after this call. On failure
// the old block stays valid and owned by the writer.
bool CPackedElements::Writer::Reserve(size_t nMore)
{
    if (m_nSize + nMore <= m_nCapacity)
        return true;
    const size_t nCapacity = std::max(2 * m_nCapacity, m_nSize + nMore);
    auto* pBlock = static_cast<unsigned char*>(std::realloc(m_pBlock, nCapacity));
    if (pBlock == nullptr)
        return false;
    m_pBlock = pBlock;
    m_nCapacity = nCapacity;
    return true;
}

// Appends one top-level element with all it nests. A failure is final: the parent's record may
// already be in the block when a nested one is refused, so the block is then never handed out.
bool CPackedElements::Writer::Put(const CDicomTag& tag)
{
    if (m_bFailed || !PutRecord(tag))
    {
        m_bFailed = true;
        return false;
    }
    m_nTop++;
    return true;
}

bool CPackedElements::Writer::PutRecord(const CDicomTag& tag)
{
    // A derived element (pixel data with its frames) is copied by its own class.
    if (typeid(tag) != typeid(CDicomTag))
        return false;
    // An empty string usually points at the one shared empty text, and is recognised by that
    // without asking for its length.
    auto length = [this](const CStringA& str) -> size_t
    { return static_cast<const char*>(str) == m_pEmptyText ? 0 : static_cast<size_t>(str.GetLength()); };
    const CStringA& strVR = tag.m_clVR.m_strVR;
    const CStringA& strPossible = tag.m_clVR.m_strPossibleVR;
    const size_t nVR = length(strVR);
    const size_t nPossible = length(strPossible);
    const size_t nDescription = length(tag.m_strDescription);
    const size_t nUIDName = length(tag.m_strUIDName);
    // Lengths that do not fit their record fields refuse the element; cut short, they would put
    // every later read out of step.
    if (nVR > UINT8_MAX || nPossible > UINT8_MAX || nDescription > UINT16_MAX || nUIDName > UINT16_MAX)
        return false;
    const uint32_t nData = CopiedDataSize(tag);
    if (!Reserve(sizeof(PackedRecord) + nVR + nPossible + nDescription + nUIDName + nData))
        return false;
    // Null entries are left out here and in the loop below; the count must agree with the records
    // that follow.
    uint32_t nNested = 0;
    for (const CDicomTag* lpNested : tag.m_vSQTags)
        nNested += lpNested != nullptr ? 1 : 0;
    // Field by field straight into the block: a record made on the stack and copied in whole
    // is read back in wide loads right after its narrow stores, which stalls the copy.
    unsigned char* p = m_pBlock + m_nSize;
    Store(p, offsetof(PackedRecord, nGroup), static_cast<uint16_t>(tag.m_nGroup));
    Store(p, offsetof(PackedRecord, nElement), static_cast<uint16_t>(tag.m_nElement));
    Store(p, offsetof(PackedRecord, nShortSize), static_cast<uint16_t>(tag.m_clData.GetShortSize()));
    Store(p, offsetof(PackedRecord, nVRLength), static_cast<uint8_t>(nVR));
    Store(p, offsetof(PackedRecord, nPossibleVRLength), static_cast<uint8_t>(nPossible));
    Store(p, offsetof(PackedRecord, nLongSize), static_cast<uint32_t>(tag.m_clData.GetLongSize()));
    Store(p, offsetof(PackedRecord, nDataSize), nData);
    Store(p, offsetof(PackedRecord, nNested), nNested);
    Store(p, offsetof(PackedRecord, nDescriptionLength), static_cast<uint16_t>(nDescription));
    Store(p, offsetof(PackedRecord, nUIDNameLength), static_cast<uint16_t>(nUIDName));
    Store(p, offsetof(PackedRecord, nOffset), static_cast<uint64_t>(tag.m_nOffset));
    p += sizeof(PackedRecord);
    p = PutBytes(p, strVR, nVR);
    p = PutBytes(p, strPossible, nPossible);
    p = PutBytes(p, tag.m_strDescription, nDescription);
    p = PutBytes(p, tag.m_strUIDName, nUIDName);
    if (nData != 0)
    {
        std::memcpy(p, tag.m_clData.GetData(), nData);
        p += nData;
    }
    // The size must cover this record before the nested ones are put: they append at m_nSize, and
    // their Reserve may move the block, after which p is stale.
    m_nSize = static_cast<size_t>(p - m_pBlock);
    m_nRecords++;
    for (const CDicomTag* lpNested : tag.m_vSQTags)
        if (lpNested != nullptr && !PutRecord(*lpNested))
            return false;
    return true;
}

// Hands the block to the caller, who frees it with std::free; null after a failure or a second
// call. This ends the writer's use, as its size and capacity still describe the block given away.
unsigned char* CPackedElements::Writer::Take()
{
    if (m_bFailed || m_pBlock == nullptr)
        return nullptr;
    const PackedBlockHead head{m_nTop, m_nRecords};
    std::memcpy(m_pBlock, &head, sizeof(head));
    // The room left over goes back; a block that cannot shrink is kept as it is.
    unsigned char* pBlock = m_pBlock;
    if (auto* pShrunk = static_cast<unsigned char*>(std::realloc(m_pBlock, m_nSize)))
        pBlock = pShrunk;
    m_pBlock = nullptr;
    return pBlock;
}

// Rebuilds the element at p with its nested ones and answers the position after them all. The
// element is in tag from the start, so when memory runs out further down, the caller's pointer
// still owns what was built.
const unsigned char* CPackedElements::Take(const unsigned char* p, CDicomTag* lpParent, std::unique_ptr<CDicomTag>& tag)
{
    PackedRecord record;
    std::memcpy(&record, p, sizeof(record));
    p += sizeof(record);
    tag = std::make_unique<CDicomTag>();
    CDicomTag& t = *tag;
    t.m_nGroup = record.nGroup;
    t.m_nElement = record.nElement;
    if (record.nVRLength != 0)
        t.m_clVR.m_strVR = PackedVR(p, record.nVRLength);
    p += record.nVRLength;
    if (record.nPossibleVRLength != 0)
        t.m_clVR.m_strPossibleVR = PackedVR(p, record.nPossibleVRLength);
    p += record.nPossibleVRLength;
    // A new element's texts are empty already.
    if (record.nDescriptionLength != 0)
        t.m_strDescription = PackedText(p, record.nDescriptionLength);
    p += record.nDescriptionLength;
    if (record.nUIDNameLength != 0)
        t.m_strUIDName = PackedText(p, record.nUIDNameLength);
    p += record.nUIDNameLength;
    if (record.nDataSize != 0)
    {
        // As an element copy does: without room the value is empty.
        if (unsigned char* pData = t.m_clData.Allocate(record.nShortSize, record.nLongSize))
            std::memcpy(pData, p, record.nDataSize);
        // Advanced even when the value got no room, so that the next record is still found.
        p += record.nDataSize;
    }
    else
    {
        // Without value bytes the sizes are still restored, so an undefined length survives the
        // round trip.
        t.m_clData.SetShortSize(record.nShortSize);
        t.m_clData.SetLongSize(record.nLongSize);
    }
    t.m_nOffset = static_cast<unsigned long>(record.nOffset);
    t.m_pParentTag = lpParent;
    if (record.nNested != 0)
    {
        t.m_vSQTags.reserve(record.nNested);
        for (uint32_t i = 0; i < record.nNested; i++)
        {
            std::unique_ptr<CDicomTag> nested;
            p = Take(p, &t, nested);
            // The room was reserved above, so push_back cannot throw between get and release, and
            // the child always has exactly one owner.
            t.m_vSQTags.push_back(nested.get());
            nested.release();
        }
    }
    return p;
}

// Appends the block's top-level elements to vTags, all or none. Reserving first means no push_back
// can throw after release has given up ownership.
bool CPackedElements::Unpack(const unsigned char* pBlock, std::vector<CDicomTag*>& vTags)
{
    PackedBlockHead head;
    std::memcpy(&head, pBlock, sizeof(head));
    const size_t nBefore = vTags.size();
    try
    {
        vTags.reserve(nBefore + head.nTop);
        CElementSlab::Scope slab(head.nRecords * (sizeof(CDicomTag) + CElementSlab::kOverhead));
        const unsigned char* p = pBlock + sizeof(head);
        for (uint64_t i = 0; i < head.nTop; i++)
        {
            std::unique_ptr<CDicomTag> tag;
            p = Take(p, nullptr, tag);
            vTags.push_back(tag.release());
        }
    }
    catch (const std::bad_alloc&)
    {
        // Only what this call added is deleted. With 3 elements there before and memory lost on
        // the fifth new one, indices 3 to 6 go here and the fifth goes with its own pointer.
        for (size_t i = nBefore; i < vTags.size(); i++)
            delete vTags[i];
        vTags.resize(nBefore);
        return false;
    }
    return true;
}

uint64_t CPackedElements::TopCount(const unsigned char* pBlock)
{
    PackedBlockHead head;
    std::memcpy(&head, pBlock, sizeof(head));
    return head.nTop;
}

const unsigned char* CPackedElements::FirstRecord(const unsigned char* pBlock)
{
    return pBlock + sizeof(PackedBlockHead);
}

// Group in the high half, element in the low: (0010,0020) gives 0x00100020, so comparing these
// numbers compares in tag order. The cast comes before the shift because a group of 0x8000 or more
// would overflow an int.
uint32_t CPackedElements::RecordTag(const unsigned char* pRecord)
{
    PackedRecord record;
    std::memcpy(&record, pRecord, sizeof(record));
    return static_cast<uint32_t>(record.nGroup) << 16 | record.nElement;
}

// Steps over a record and its nested ones, comparing them with lpTag on the way while bSame holds.
// Once false, bSame stays false, but the walk goes on, since the end is only known by reaching it.
const unsigned char* CPackedElements::Walk(const unsigned char* p, const CDicomTag* lpTag, bool& bSame)
{
    PackedRecord record;
    std::memcpy(&record, p, sizeof(record));
    p += sizeof(record);
    const unsigned char* pVR = p;
    const unsigned char* pPossible = pVR + record.nVRLength;
    const unsigned char* pDescription = pPossible + record.nPossibleVRLength;
    const unsigned char* pUIDName = pDescription + record.nDescriptionLength;
    const unsigned char* pData = pUIDName + record.nUIDNameLength;
    p = pData + record.nDataSize;
    auto same = [](const CStringA& str, const unsigned char* pText, size_t nLength)
    { return static_cast<size_t>(str.GetLength()) == nLength && std::memcmp(str, pText, nLength) == 0; };
    std::vector<const CDicomTag*> vNested;
    if (bSame && lpTag != nullptr)
    {
        const CDicomTag& t = *lpTag;
        for (const CDicomTag* lpNested : t.m_vSQTags)
            if (lpNested != nullptr)
                vNested.push_back(lpNested);
        // The order matters: lengths are compared before bytes, so memcmp never reads past the
        // shorter side, and an element without a value is not asked for its data. The parent
        // pointer is not compared.
        bSame = typeid(t) == typeid(CDicomTag) && t.m_nGroup == record.nGroup && t.m_nElement == record.nElement &&
                t.m_clData.GetShortSize() == record.nShortSize && t.m_clData.GetLongSize() == record.nLongSize &&
                CopiedDataSize(t) == record.nDataSize && t.m_nOffset == record.nOffset &&
                vNested.size() == record.nNested && same(t.m_clVR.m_strVR, pVR, record.nVRLength) &&
                same(t.m_clVR.m_strPossibleVR, pPossible, record.nPossibleVRLength) &&
                same(t.m_strDescription, pDescription, record.nDescriptionLength) &&
                same(t.m_strUIDName, pUIDName, record.nUIDNameLength) &&
                (record.nDataSize == 0 || std::memcmp(t.m_clData.GetData(), pData, record.nDataSize) == 0);
    }
    // While bSame holds, the counts were found equal and each record has its partner; after a
    // difference the rest are walked with null.
    for (uint32_t i = 0; i < record.nNested; i++)
        p = Walk(p, bSame && i < vNested.size() ? vNested[i] : nullptr, bSame);
    return p;
}

const unsigned char* CPackedElements::NextRecord(const unsigned char* pRecord)
{
    // Starting from false skips all comparing and leaves just the stepping.
    bool bSame = false;
    return Walk(pRecord, nullptr, bSame);
}

bool CPackedElements::Matches(const unsigned char* pRecord, const CDicomTag& tag)
{
    bool bSame = true;
    Walk(pRecord, &tag, bSame);
    return bSame;
}

// Opens no slab scope of its own: a caller unpacking several elements may hold one around the
// calls. Null without memory, the half-built element being dropped.
std::unique_ptr<CDicomTag> CPackedElements::UnpackOne(const unsigned char* pRecord)
{
    std::unique_ptr<CDicomTag> tag;
    try
    {
        Take(pRecord, nullptr, tag);
    }
    catch (const std::bad_alloc&)
    {
        tag.reset();
    }
    return tag;
}

// Counts the record itself and everything below it: a sequence of two items with three plain
// elements each gives 1 + 2 * (1 + 3) = 9.
size_t CPackedElements::RecordCount(const unsigned char* pRecord)
{
    PackedRecord record;
    std::memcpy(&record, pRecord, sizeof(record));
    size_t nCount = 1;
    const unsigned char* p = pRecord + sizeof(record) + record.nVRLength + record.nPossibleVRLength +
                             record.nDescriptionLength + record.nUIDNameLength + record.nDataSize;
    for (uint32_t i = 0; i < record.nNested; i++)
    {
        nCount += RecordCount(p);
        p = NextRecord(p);
    }
    return nCount;
}
