#include "dicom/CElementChanges.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CPackedElements.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace elementchanges
{

constexpr uint32_t kUSRegions = 0x00186011;

uint32_t Key(const CDicomTag& tag)
{
    return static_cast<uint32_t>(tag.GetGroup()) << 16 | tag.GetElement();
}

// Pixel Data and its group length, which no header edit changes.
bool IsLeftOut(const CDicomTag& tag)
{
    return tag.GetGroup() == 0x7FE0 && (tag.GetElement() == 0x0010 || tag.GetElement() == 0x0000);
}

// The bytes of the records of one element (and its nested ones) at p.
size_t RecordBytes(const unsigned char* p)
{
    return static_cast<size_t>(CPackedElements::NextRecord(p) - p);
}

// Copies pieces of blocks, one after another, into one block.
class Gather
{
public:
    size_t Add(const unsigned char* p)
    {
        if (p == nullptr)
            return SIZE_MAX;
        const size_t nAt = m_nSize;
        m_vPieces.emplace_back(p, RecordBytes(p));
        m_nSize += m_vPieces.back().second;
        return nAt;
    }
    // The block (a malloc block the caller frees), null without memory or without pieces.
    unsigned char* Take() const
    {
        if (m_nSize == 0)
            return nullptr;
        auto* pBlock = static_cast<unsigned char*>(std::malloc(m_nSize));
        if (pBlock == nullptr)
            throw std::bad_alloc();
        unsigned char* p = pBlock;
        for (const auto& [pPiece, nBytes] : m_vPieces)
        {
            std::memcpy(p, pPiece, nBytes);
            p += nBytes;
        }
        return pBlock;
    }
    size_t Size() const { return m_nSize; }

private:
    std::vector<std::pair<const unsigned char*, size_t>> m_vPieces;
    size_t m_nSize = 0;
};

} // namespace elementchanges

CElementChanges::~CElementChanges()
{
    std::free(m_pBefore);
    std::free(m_pBlock);
}

bool CElementChanges::Begin(CDicomHeader& set)
{
    std::free(m_pBefore);
    m_pBefore = nullptr;
    CPackedElements::Writer writer(set.size() * 64);
    bool bFirst = true;
    uint32_t nLast = 0;
    for (const CDicomTag* lpTag : set)
    {
        if (lpTag == nullptr)
            return false;
        if (elementchanges::IsLeftOut(*lpTag))
            continue;
        const uint32_t nTag = elementchanges::Key(*lpTag);
        if ((!bFirst && nTag <= nLast) || lpTag->GetParentTag() != nullptr || !writer.Put(*lpTag))
            return false;
        bFirst = false;
        nLast = nTag;
    }
    m_pBefore = writer.Take();
    m_bPreambleBefore = set.GetHasPreable();
    return m_pBefore != nullptr;
}

bool CElementChanges::Finish(CDicomHeader& set)
{
    if (m_pBefore == nullptr)
        return false;
    unsigned char* pAfter = nullptr;
    try
    {
        std::vector<const CDicomTag*> vNow;
        vNow.reserve(set.size());
        for (const CDicomTag* lpTag : set)
            if (lpTag != nullptr && !elementchanges::IsLeftOut(*lpTag))
                vNow.push_back(lpTag);
        // An edit that left elements out of order is compared in order all the same.
        auto byTag = [](const CDicomTag* a, const CDicomTag* b)
        { return elementchanges::Key(*a) < elementchanges::Key(*b); };
        if (!std::is_sorted(vNow.begin(), vNow.end(), byTag))
            std::stable_sort(vNow.begin(), vNow.end(), byTag);
        // Each changed element: its tag, its records before, its element now.
        struct Found
        {
            uint32_t nTag;
            const unsigned char* pBefore;
            const CDicomTag* lpAfter;
        };
        std::vector<Found> vFound;
        const uint64_t nRecords = CPackedElements::TopCount(m_pBefore);
        const unsigned char* pRecord = CPackedElements::FirstRecord(m_pBefore);
        uint64_t r = 0;
        size_t t = 0;
        while (r < nRecords || t < vNow.size())
        {
            const uint64_t nWas = r < nRecords ? CPackedElements::RecordTag(pRecord) : UINT64_MAX;
            const uint64_t nIs = t < vNow.size() ? elementchanges::Key(*vNow[t]) : UINT64_MAX;
            if (nWas < nIs)
                vFound.push_back({static_cast<uint32_t>(nWas), pRecord, nullptr});
            else if (nIs < nWas)
                vFound.push_back({static_cast<uint32_t>(nIs), nullptr, vNow[t]});
            else if (!CPackedElements::Matches(pRecord, *vNow[t]))
                vFound.push_back({static_cast<uint32_t>(nIs), pRecord, vNow[t]});
            if (nWas <= nIs)
            {
                pRecord = CPackedElements::NextRecord(pRecord);
                ++r;
            }
            if (nIs <= nWas)
                ++t;
        }
        // The elements after the edit are packed as the ones before it were.
        size_t nAfterBytes = 64;
        for (const Found& found : vFound)
            if (found.lpAfter != nullptr && found.lpAfter->GetDataSize() != 0xFFFFFFFF)
                nAfterBytes += 64 + found.lpAfter->GetDataSize();
        CPackedElements::Writer writer(nAfterBytes);
        for (const Found& found : vFound)
            if (found.lpAfter != nullptr && !writer.Put(*found.lpAfter))
                return false;
        pAfter = writer.Take();
        if (pAfter == nullptr)
            return false;
        elementchanges::Gather gather;
        std::vector<Change> vChanges;
        vChanges.reserve(vFound.size());
        const unsigned char* pNext = CPackedElements::FirstRecord(pAfter);
        for (const Found& found : vFound)
        {
            const size_t nBefore = gather.Add(found.pBefore);
            const unsigned char* pOwn = nullptr;
            if (found.lpAfter != nullptr)
            {
                pOwn = pNext;
                pNext = CPackedElements::NextRecord(pNext);
            }
            vChanges.push_back({found.nTag, nBefore, gather.Add(pOwn)});
        }
        unsigned char* pBlock = gather.Take();
        std::free(m_pBlock);
        m_pBlock = pBlock;
        m_nBlock = gather.Size();
        m_vChanges = std::move(vChanges);
    }
    catch (const std::bad_alloc&)
    {
        std::free(pAfter);
        return false;
    }
    std::free(pAfter);
    std::free(m_pBefore);
    m_pBefore = nullptr;
    m_bPreambleAfter = set.GetHasPreable();
    return true;
}

void CElementChanges::Apply(CDicomHeader& set, bool bAfter) const
{
    // The side's elements are made first: without memory the set stays as it is.
    std::vector<std::unique_ptr<CDicomTag>> vSide(m_vChanges.size());
    for (size_t k = 0; k < m_vChanges.size(); ++k)
    {
        const size_t nAt = bAfter ? m_vChanges[k].nAfter : m_vChanges[k].nBefore;
        if (nAt == kAbsent)
            continue;
        vSide[k] = CPackedElements::UnpackOne(m_pBlock + nAt);
        if (vSide[k] == nullptr)
            return;
    }
    bool bRegions = false;
    // Every changed element goes first, then each comes back at its place in tag order, so
    // that elements of one tag (a data set may hold two) come back as they were.
    for (const Change& change : m_vChanges)
    {
        // Taken out as they are held: removing through the data set would also work out group
        // lengths again, which are changes of their own.
        for (size_t i = 0; i < set.size();)
        {
            if (set[i] != nullptr && elementchanges::Key(*set[i]) == change.nTag)
            {
                delete set[i];
                set.erase(set.begin() + static_cast<std::ptrdiff_t>(i));
            }
            else
                ++i;
        }
        bRegions = bRegions || change.nTag == elementchanges::kUSRegions;
    }
    for (size_t k = 0; k < m_vChanges.size(); ++k)
    {
        if (vSide[k] == nullptr)
            continue;
        const uint32_t nTag = m_vChanges[k].nTag;
        auto it = std::find_if(set.begin(), set.end(),
                               [&](const CDicomTag* lpHeld)
                               { return lpHeld != nullptr && elementchanges::Key(*lpHeld) > nTag; });
        CDicomTag* lpElement = vSide[k].get();
        set.insert(it, vSide[k].release());
        set.UpdatePixelModule(lpElement);
    }
    set.SetHasPreable(bAfter ? m_bPreambleAfter : m_bPreambleBefore);
    set.UpdateWindowModule(set);
    if (bRegions)
        set.GetUSRegions()->Create(&set);
}

std::shared_ptr<const CElementChanges> CElementChanges::Join(const CElementChanges& first,
                                                             const CElementChanges& second)
{
    try
    {
        auto joined = std::make_shared<CElementChanges>();
        joined->m_bPreambleBefore = first.m_bPreambleBefore;
        joined->m_bPreambleAfter = second.m_bPreambleAfter;
        auto find = [](const CElementChanges& changes, uint32_t nTag) -> const Change*
        {
            for (const Change& change : changes.m_vChanges)
                if (change.nTag == nTag)
                    return &change;
            return nullptr;
        };
        auto at = [](const CElementChanges& changes, size_t nAt) -> const unsigned char*
        { return nAt == kAbsent ? nullptr : changes.m_pBlock + nAt; };
        elementchanges::Gather gather;
        for (const Change& change : first.m_vChanges)
        {
            const Change* lpLater = find(second, change.nTag);
            const size_t nBefore = gather.Add(at(first, change.nBefore));
            const size_t nAfter =
                gather.Add(lpLater != nullptr ? at(second, lpLater->nAfter) : at(first, change.nAfter));
            joined->m_vChanges.push_back({change.nTag, nBefore, nAfter});
        }
        for (const Change& change : second.m_vChanges)
            if (find(first, change.nTag) == nullptr)
            {
                const size_t nBefore = gather.Add(at(second, change.nBefore));
                joined->m_vChanges.push_back({change.nTag, nBefore, gather.Add(at(second, change.nAfter))});
            }
        joined->m_pBlock = gather.Take();
        joined->m_nBlock = gather.Size();
        return joined;
    }
    catch (const std::bad_alloc&)
    {
        return nullptr;
    }
}

size_t CElementChanges::HeldElements() const
{
    size_t nElements = 0;
    for (const Change& change : m_vChanges)
        for (const size_t nAt : {change.nBefore, change.nAfter})
            if (nAt != kAbsent)
                nElements += CPackedElements::RecordCount(m_pBlock + nAt);
    return nElements;
}
