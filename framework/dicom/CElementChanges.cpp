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
    // The count records from p on; where they start in the block (which holds 4 GiB at most).
    uint32_t Add(const unsigned char* p, size_t nCount)
    {
        const uint32_t nAt = At();
        for (size_t k = 0; k < nCount; ++k)
        {
            m_vPieces.emplace_back(p, RecordBytes(p));
            m_nSize += m_vPieces.back().second;
            p = CPackedElements::NextRecord(p);
        }
        At();
        return nAt;
    }
    uint32_t At() const
    {
        if (m_nSize > UINT32_MAX)
            throw std::bad_alloc();
        return static_cast<uint32_t>(m_nSize);
    }
    // The block (a malloc block the caller frees), null without pieces.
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

struct FreeBlock
{
    void operator()(unsigned char* p) const { std::free(p); }
};
using Block = std::unique_ptr<unsigned char, FreeBlock>;

} // namespace elementchanges

CElementChanges::~CElementChanges()
{
    std::free(m_pBefore);
    std::free(m_pBlock);
}

bool CElementChanges::Begin(const CDicomHeader& set)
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
    m_bPreamble = set.GetHasPreable();
    return m_pBefore != nullptr;
}

bool CElementChanges::Finish(const CDicomHeader& set)
{
    // The note goes whatever comes of the comparison: nothing keeps it past this call.
    const elementchanges::Block before(m_pBefore);
    m_pBefore = nullptr;
    if (before == nullptr)
        return false;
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
        // Before the edit each tag had one element at most (Begin refuses repeats); after it a
        // tag differs when its elements are not exactly that one.
        elementchanges::Gather gather;
        std::vector<Change> vChanges;
        // The elements the edit made are held when a swap takes them back, so each must pack.
        CPackedElements::Writer check(0);
        const uint64_t nRecords = CPackedElements::TopCount(before.get());
        const unsigned char* pRecord = CPackedElements::FirstRecord(before.get());
        uint64_t r = 0;
        size_t t = 0;
        while (r < nRecords || t < vNow.size())
        {
            const uint64_t nWas = r < nRecords ? CPackedElements::RecordTag(pRecord) : UINT64_MAX;
            const uint64_t nIs = t < vNow.size() ? elementchanges::Key(*vNow[t]) : UINT64_MAX;
            const uint64_t nTag = std::min(nWas, nIs);
            size_t nEnd = t;
            while (nEnd < vNow.size() && elementchanges::Key(*vNow[nEnd]) == nTag)
                ++nEnd;
            const bool bWas = nWas == nTag;
            const bool bSame = bWas && nEnd == t + 1 && CPackedElements::Matches(pRecord, *vNow[t]);
            if (!bSame)
            {
                for (size_t k = t; k < nEnd; ++k)
                    if (!check.Put(*vNow[k]))
                        return false;
                vChanges.push_back(
                    {static_cast<uint32_t>(nTag), bWas ? gather.Add(pRecord, 1) : gather.At(), bWas ? 1u : 0u});
            }
            if (bWas)
            {
                pRecord = CPackedElements::NextRecord(pRecord);
                ++r;
            }
            t = nEnd;
        }
        unsigned char* pBlock = gather.Take();
        std::free(m_pBlock);
        m_pBlock = pBlock;
        m_nBlock = gather.Size();
        m_vChanges = std::move(vChanges);
        m_vChanges.shrink_to_fit();
    }
    catch (const std::bad_alloc&)
    {
        return false;
    }
    return true;
}

bool CElementChanges::Swap(CDicomHeader& set)
{
    std::vector<std::unique_ptr<CDicomTag>> vHeld;
    std::vector<Change> vNow;
    unsigned char* pNow = nullptr;
    size_t nNow = 0;
    try
    {
        // The set's elements of every changed tag, packed: the side the swap keeps.
        CPackedElements::Writer writer(64 + m_nBlock + 64 * m_vChanges.size());
        std::vector<uint32_t> vCounts;
        vCounts.reserve(m_vChanges.size());
        for (const Change& change : m_vChanges)
        {
            uint32_t nCount = 0;
            for (const CDicomTag* lpTag : set)
                if (lpTag != nullptr && elementchanges::Key(*lpTag) == change.nTag)
                {
                    if (!writer.Put(*lpTag))
                        return false;
                    ++nCount;
                }
            vCounts.push_back(nCount);
        }
        const elementchanges::Block written(writer.Take());
        if (written == nullptr)
            return false;
        elementchanges::Gather gather;
        vNow.reserve(m_vChanges.size());
        const unsigned char* pRecord = CPackedElements::FirstRecord(written.get());
        for (size_t k = 0; k < m_vChanges.size(); ++k)
        {
            vNow.push_back({m_vChanges[k].nTag, gather.Add(pRecord, vCounts[k]), vCounts[k]});
            for (size_t n = 0; n < vCounts[k]; ++n)
                pRecord = CPackedElements::NextRecord(pRecord);
        }
        pNow = gather.Take();
        nNow = gather.Size();
        // The held side's elements are made before anything changes in the set.
        for (const Change& change : m_vChanges)
        {
            const unsigned char* p = m_pBlock + change.nAt;
            for (size_t n = 0; n < change.nCount; ++n)
            {
                vHeld.push_back(CPackedElements::UnpackOne(p));
                if (vHeld.back() == nullptr)
                {
                    std::free(pNow);
                    return false;
                }
                p = CPackedElements::NextRecord(p);
            }
        }
        set.reserve(set.size() + vHeld.size());
    }
    catch (const std::bad_alloc&)
    {
        std::free(pNow);
        return false;
    }
    bool bRegions = false;
    // Every changed element goes first, then each comes back at its place in tag order.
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
    for (std::unique_ptr<CDicomTag>& held : vHeld)
    {
        const uint32_t nTag = elementchanges::Key(*held);
        auto it = std::find_if(set.begin(), set.end(),
                               [&](const CDicomTag* lpHeld)
                               { return lpHeld != nullptr && elementchanges::Key(*lpHeld) > nTag; });
        CDicomTag* lpElement = held.get();
        set.insert(it, held.release());
        set.UpdatePixelModule(lpElement);
    }
    const bool bPreamble = set.GetHasPreable();
    set.SetHasPreable(m_bPreamble);
    m_bPreamble = bPreamble;
    set.UpdateWindowModule(set);
    if (bRegions)
        set.GetUSRegions()->Create(&set);
    std::free(m_pBlock);
    m_pBlock = pNow;
    m_nBlock = nNow;
    m_vChanges = std::move(vNow);
    return true;
}

std::shared_ptr<CElementChanges> CElementChanges::Join(const CElementChanges& first, const CElementChanges& second)
{
    try
    {
        auto joined = std::make_shared<CElementChanges>();
        joined->m_bPreamble = first.m_bPreamble;
        auto inFirst = [&](uint32_t nTag)
        {
            return std::any_of(first.m_vChanges.begin(), first.m_vChanges.end(),
                               [&](const Change& change) { return change.nTag == nTag; });
        };
        elementchanges::Gather gather;
        for (const Change& change : first.m_vChanges)
            joined->m_vChanges.push_back(
                {change.nTag, gather.Add(first.m_pBlock + change.nAt, change.nCount), change.nCount});
        for (const Change& change : second.m_vChanges)
            if (!inFirst(change.nTag))
                joined->m_vChanges.push_back(
                    {change.nTag, gather.Add(second.m_pBlock + change.nAt, change.nCount), change.nCount});
        joined->m_pBlock = gather.Take();
        joined->m_nBlock = gather.Size();
        joined->m_vChanges.shrink_to_fit();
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
    {
        const unsigned char* p = m_pBlock + change.nAt;
        for (size_t n = 0; n < change.nCount; ++n)
        {
            nElements += CPackedElements::RecordCount(p);
            p = CPackedElements::NextRecord(p);
        }
    }
    return nElements;
}

size_t CElementChanges::HeldBytes() const
{
    return sizeof(*this) + m_vChanges.capacity() * sizeof(Change) + m_nBlock;
}
