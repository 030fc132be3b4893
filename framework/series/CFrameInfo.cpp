/*
 * Keeps the frames of a series as records and answers lookups by position. Records stay in
 * creation order, while m_vOrder lists record indexes in display order, so inverting the display
 * moves no record. Lookups of visible frames, files and frame positions go through tables derived
 * from these two, which Reindex builds on the first such lookup after a change. Every method that
 * changes order, visibility or content must therefore clear m_bIndexed. The range is held as
 * display positions, not as frames.
 */
#include "series/CFrameInfo.h"

#include "series/CDicomFrame.h"

#include <algorithm>
#include <unordered_map>

namespace
{

class Lock
{
public:
    explicit Lock(HANDLE mutex) : m_hMutex(mutex) { WaitForSingleObject(m_hMutex, 0); }
    ~Lock() { ReleaseMutex(m_hMutex); }
    Lock(const Lock&) = delete;
    Lock& operator=(const Lock&) = delete;

private:
    HANDLE m_hMutex;
};

} // namespace

CFrameInfo::CFrameInfo() : m_hMutex(CreateMutex(nullptr, 0, nullptr)), m_nRangeFrom(0), m_nRangeTo(0) {}

CFrameInfo::~CFrameInfo()
{
    CloseHandle(m_hMutex);
}

// The derived tables keep their old content until the next Reindex, which the cleared flag forces.
void CFrameInfo::Clear()
{
    Lock lock(m_hMutex);
    m_vFrameInfo.clear();
    m_vOrder.clear();
    m_nRangeFrom = m_nRangeTo = 0;
    m_bIndexed = false;
}

// One pass over the display order fills all four tables. For visible frames from files A, A, B, A
// it gives m_vFiles {A, B} and m_vFileIndex {0, 0, 1, 0}.
void CFrameInfo::Reindex()
{
    if (m_bIndexed)
        return;
    m_vVisible.clear();
    m_vFiles.clear();
    m_vFileIndex.clear();
    m_mPosition.clear();
    std::unordered_map<const CDicomFile*, unsigned long> seen;
    for (size_t p = 0; p < m_vOrder.size(); ++p)
    {
        const uint64_t r = m_vOrder[p];
        if (r >= m_vFrameInfo.size())
            break;
        const _FRAME_INFO& info = m_vFrameInfo[r];
        // Recorded before the visibility test, so FindFrame also finds hidden frames. For a frame
        // listed twice, emplace keeps the first position.
        m_mPosition.emplace(info.pFrame, static_cast<long>(p));
        if (!info.bVisible)
            continue;
        m_vVisible.push_back(r);
        CDicomFile* file = info.pFrame != nullptr ? info.pFrame->GetDicomFile() : nullptr;
        // The candidate index is the current size of m_vFiles; it is used only when the file is
        // new, otherwise the entry already there supplies the index.
        auto [it, added] = seen.emplace(file, static_cast<unsigned long>(m_vFiles.size()));
        if (added)
            m_vFiles.push_back(file);
        m_vFileIndex.push_back(it->second);
    }
    m_bIndexed = true;
}

void CFrameInfo::Create(std::vector<CDicomFrame*>& frames)
{
    Clear();
    Lock lock(m_hMutex);
    for (size_t i = 0; i < frames.size(); ++i)
    {
        // The name is fixed here and travels with the record: after inverting three frames,
        // position 0 has name 2.
        m_vFrameInfo.push_back({frames[i], true, i});
        m_vOrder.push_back(i);
    }
    m_bIndexed = false;
    m_nRangeFrom = 0;
    // The upper bound is inclusive, and the empty case is split off because 0 - 1 would wrap to a
    // huge unsigned value.
    m_nRangeTo = frames.empty() ? 0 : frames.size() - 1;
}

void CFrameInfo::InvertFrameOrder()
{
    Lock lock(m_hMutex);
    std::reverse(m_vOrder.begin(), m_vOrder.end());
    m_bIndexed = false;
}

CDicomFrame* CFrameInfo::GetFrame(unsigned long n)
{
    Lock lock(m_hMutex);
    Reindex();
    return n < m_vVisible.size() ? m_vFrameInfo[m_vVisible[n]].pFrame : nullptr;
}

CDicomFrame* CFrameInfo::GetActualFrame(unsigned long p)
{
    Lock lock(m_hMutex);
    if (p >= m_vOrder.size() || m_vOrder[p] >= m_vFrameInfo.size())
        return nullptr;
    return m_vFrameInfo[m_vOrder[p]].pFrame;
}

unsigned long CFrameInfo::GetFrameCount()
{
    Lock lock(m_hMutex);
    Reindex();
    return static_cast<unsigned long>(m_vVisible.size());
}

CDicomFile* CFrameInfo::GetFile(unsigned long i)
{
    Lock lock(m_hMutex);
    Reindex();
    return i < m_vFiles.size() ? m_vFiles[i] : nullptr;
}

unsigned long CFrameInfo::GetFileIndex(unsigned long n)
{
    Lock lock(m_hMutex);
    Reindex();
    return n < m_vFileIndex.size() ? m_vFileIndex[n] : static_cast<unsigned long>(m_vFiles.size());
}

unsigned long CFrameInfo::GetFileCount()
{
    Lock lock(m_hMutex);
    Reindex();
    return static_cast<unsigned long>(m_vFiles.size());
}

unsigned long CFrameInfo::GetActualFrameCount()
{
    Lock lock(m_hMutex);
    return static_cast<unsigned long>(m_vOrder.size());
}

unsigned long CFrameInfo::GetFrameRangeFrom()
{
    Lock lock(m_hMutex);
    return static_cast<unsigned long>(m_nRangeFrom);
}

unsigned long CFrameInfo::GetFrameRangeTo()
{
    Lock lock(m_hMutex);
    return static_cast<unsigned long>(m_nRangeTo);
}

// A position past the end leaves the lower bound as it was. A valid one above the upper bound
// pulls that up too: in a list of ten, setting 7 on the range 2 to 5 gives 7 to 7.
void CFrameInfo::SetFrameRangeFrom(unsigned long n)
{
    Lock lock(m_hMutex);
    if (n < m_vOrder.size())
        m_nRangeFrom = n;
    else
        n = static_cast<unsigned long>(m_nRangeFrom);
    if (m_nRangeTo < n)
        m_nRangeTo = n;
}

// Mirror of SetFrameRangeFrom: an upper bound set below the lower one drags the lower one down, so
// 1 on the range 2 to 5 gives 1 to 1.
void CFrameInfo::SetFrameRangeTo(unsigned long n)
{
    Lock lock(m_hMutex);
    if (n < m_vOrder.size())
        m_nRangeTo = n;
    else
        n = static_cast<unsigned long>(m_nRangeTo);
    if (n < m_nRangeFrom)
        m_nRangeFrom = n;
}

// The position counts hidden frames, so a hidden frame can still be addressed to show it again.
// Setting the state it already has keeps the index valid.
void CFrameInfo::SetFrameVisibility(unsigned long p, bool visible)
{
    Lock lock(m_hMutex);
    if (p < m_vOrder.size() && m_vOrder[p] < m_vFrameInfo.size() && m_vFrameInfo[m_vOrder[p]].bVisible != visible)
    {
        m_vFrameInfo[m_vOrder[p]].bVisible = visible;
        m_bIndexed = false;
    }
}

bool CFrameInfo::IsVisibleFrame(unsigned long p)
{
    Lock lock(m_hMutex);
    return p < m_vOrder.size() && m_vOrder[p] < m_vFrameInfo.size() && m_vFrameInfo[m_vOrder[p]].bVisible;
}

uint64_t CFrameInfo::GetFrameName(unsigned long p)
{
    Lock lock(m_hMutex);
    if (p < m_vOrder.size() && m_vOrder[p] < m_vFrameInfo.size())
        return m_vFrameInfo[m_vOrder[p]].nName;
    return p;
}

long CFrameInfo::FindFrame(const CDicomFrame* frame)
{
    Lock lock(m_hMutex);
    Reindex();
    auto it = m_mPosition.find(frame);
    return it != m_mPosition.end() ? it->second : -1;
}

bool CFrameInfo::RemoveFrame(const CDicomFrame* frame)
{
    Lock lock(m_hMutex);
    auto it = std::find_if(m_vFrameInfo.begin(), m_vFrameInfo.end(),
                           [frame](const _FRAME_INFO& info) { return info.pFrame == frame; });
    if (it == m_vFrameInfo.end())
        return false;
    const uint64_t record = static_cast<uint64_t>(it - m_vFrameInfo.begin());
    m_vFrameInfo.erase(it);
    std::vector<uint64_t> order;
    // Erasing a record moves later ones down by one, so higher indexes in the order must follow:
    // removing record 0 turns {2, 0, 1} into {1, 0}.
    for (uint64_t r : m_vOrder)
        if (r != record)
            order.push_back(r > record ? r - 1 : r);
    m_vOrder.swap(order);
    m_bIndexed = false;
    const uint64_t last = m_vOrder.empty() ? 0 : m_vOrder.size() - 1;
    // The upper bound is clamped first and the lower one then to it, which keeps them in order:
    // with six frames, 5 to 5 becomes 4 to 4.
    m_nRangeTo = std::min(m_nRangeTo, last);
    m_nRangeFrom = std::min(m_nRangeFrom, m_nRangeTo);
    return true;
}
