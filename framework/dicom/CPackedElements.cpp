#include "dicom/CPackedElements.h"

#include "dicom/CDicomTag.h"
#include "dicom/CElementSlab.h"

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
    uint64_t nTop;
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
    uint32_t nNested;
    uint16_t nDescriptionLength;
    uint16_t nUIDNameLength;
    uint64_t nOffset;
};
static_assert(sizeof(PackedRecord) == 32, "records are packed without padding inside");

// The value bytes an element copy takes over: none for an undefined or empty length.
uint32_t CopiedDataSize(const CDicomTag& tag)
{
    const unsigned int nSize = tag.GetDataSize();
    return tag.GetData() != nullptr && nSize != 0 && nSize != kUndefinedLength ? nSize : 0;
}

unsigned char* PutBytes(unsigned char* p, const char* pText, size_t nLength)
{
    std::memcpy(p, pText, nLength);
    return p + nLength;
}

// A VR as an element holds it: a known code is the shared one, as SetVR gives it.
CStringA PackedVR(const unsigned char* p, size_t nLength)
{
    if (nLength == 2)
    {
        const char szCode[3] = {static_cast<char>(p[0]), static_cast<char>(p[1]), 0};
        if (szCode[0] != 0 && szCode[1] != 0)
            return CDicomVR::Code(szCode);
    }
    return CStringA(reinterpret_cast<const char*>(p), static_cast<unsigned long>(nLength));
}

CStringA PackedText(const unsigned char* p, size_t nLength)
{
    return nLength == 0 ? CStringA() : CStringA(reinterpret_cast<const char*>(p), static_cast<unsigned long>(nLength));
}

} // namespace

bool CPackedElements::Measure(const CDicomTag* lpTag, size_t& nBytes, size_t& nRecords)
{
    if (lpTag == nullptr)
        return true;
    // A derived element (pixel data with its frames) is copied by its own class.
    if (typeid(*lpTag) != typeid(CDicomTag))
        return false;
    const size_t nVR = static_cast<size_t>(lpTag->m_clVR.m_strVR.GetLength());
    const size_t nPossible = static_cast<size_t>(lpTag->m_clVR.m_strPossibleVR.GetLength());
    const size_t nDescription = static_cast<size_t>(lpTag->m_strDescription.GetLength());
    const size_t nUIDName = static_cast<size_t>(lpTag->m_strUIDName.GetLength());
    if (nVR > UINT8_MAX || nPossible > UINT8_MAX || nDescription > UINT16_MAX || nUIDName > UINT16_MAX)
        return false;
    nBytes += sizeof(PackedRecord) + nVR + nPossible + nDescription + nUIDName + CopiedDataSize(*lpTag);
    nRecords++;
    for (const CDicomTag* lpNested : lpTag->m_vSQTags)
        if (!Measure(lpNested, nBytes, nRecords))
            return false;
    return true;
}

unsigned char* CPackedElements::Allocate(size_t nTop, size_t nRecords, size_t nBytes)
{
    auto* pBlock = static_cast<unsigned char*>(std::malloc(sizeof(PackedBlockHead) + nBytes));
    if (pBlock == nullptr)
        return nullptr;
    const PackedBlockHead head{nTop, nRecords};
    std::memcpy(pBlock, &head, sizeof(head));
    return pBlock;
}

unsigned char* CPackedElements::First(unsigned char* pBlock)
{
    return pBlock + sizeof(PackedBlockHead);
}

unsigned char* CPackedElements::Put(unsigned char* p, const CDicomTag& tag)
{
    const CStringA& strVR = tag.m_clVR.m_strVR;
    const CStringA& strPossible = tag.m_clVR.m_strPossibleVR;
    PackedRecord record;
    record.nGroup = tag.m_nGroup;
    record.nElement = tag.m_nElement;
    record.nShortSize = tag.m_clData.GetShortSize();
    record.nVRLength = static_cast<uint8_t>(strVR.GetLength());
    record.nPossibleVRLength = static_cast<uint8_t>(strPossible.GetLength());
    record.nLongSize = tag.m_clData.GetLongSize();
    record.nDataSize = CopiedDataSize(tag);
    record.nNested = 0;
    for (const CDicomTag* lpNested : tag.m_vSQTags)
        record.nNested += lpNested != nullptr ? 1 : 0;
    record.nDescriptionLength = static_cast<uint16_t>(tag.m_strDescription.GetLength());
    record.nUIDNameLength = static_cast<uint16_t>(tag.m_strUIDName.GetLength());
    record.nOffset = tag.m_nOffset;
    std::memcpy(p, &record, sizeof(record));
    p += sizeof(record);
    p = PutBytes(p, strVR, record.nVRLength);
    p = PutBytes(p, strPossible, record.nPossibleVRLength);
    p = PutBytes(p, tag.m_strDescription, record.nDescriptionLength);
    p = PutBytes(p, tag.m_strUIDName, record.nUIDNameLength);
    if (record.nDataSize != 0)
    {
        std::memcpy(p, tag.m_clData.GetData(), record.nDataSize);
        p += record.nDataSize;
    }
    for (const CDicomTag* lpNested : tag.m_vSQTags)
        if (lpNested != nullptr)
            p = Put(p, *lpNested);
    return p;
}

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
    t.m_strDescription = PackedText(p, record.nDescriptionLength);
    p += record.nDescriptionLength;
    t.m_strUIDName = PackedText(p, record.nUIDNameLength);
    p += record.nUIDNameLength;
    if (record.nDataSize != 0)
    {
        // As an element copy does: without room the value is empty.
        if (unsigned char* pData = t.m_clData.Allocate(record.nShortSize, record.nLongSize))
            std::memcpy(pData, p, record.nDataSize);
        p += record.nDataSize;
    }
    else
    {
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
            t.m_vSQTags.push_back(nested.get());
            nested.release();
        }
    }
    return p;
}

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
        for (size_t i = nBefore; i < vTags.size(); i++)
            delete vTags[i];
        vTags.resize(nBefore);
        return false;
    }
    return true;
}
