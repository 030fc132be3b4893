#pragma once

#include "core/Portability.h"

#include <cstdint>
#include <unordered_map>
#include <vector>

class CDicomFile;
class CDicomFrame;

// One record of the frame list. The frame belongs to the series.
struct _FRAME_INFO
{
    CDicomFrame* pFrame;
    bool bVisible;
    uint64_t nName; // position in the series' frame list when the record was made
};

// The frame list of a series: display order, visibility and an inclusive frame range, behind
// its own mutex so that worker tasks of series-wide operations read a consistent list.
//
// Two kinds of index: a display position p counts hidden frames too; a visible position n is
// the n-th visible frame in display order. GetFrame and GetFrameCount take visible positions,
// everything else display positions.
//
// Lookups by position take constant time: an index of the visible frames, of the distinct files
// behind them and of each frame's display position is rebuilt in one pass after a change of
// the list (create, visibility, order, removal), so that a loop over a series' frames or files
// stays linear.
class CFrameInfo
{
public:
    CFrameInfo();
    ~CFrameInfo();
    CFrameInfo(const CFrameInfo&) = delete;
    CFrameInfo& operator=(const CFrameInfo&) = delete;

    void Clear();
    // Every frame visible, display order = the given order, full range.
    void Create(std::vector<CDicomFrame*>& frames);
    void InvertFrameOrder();

    CDicomFrame* GetFrame(unsigned long n);
    CDicomFrame* GetActualFrame(unsigned long p);
    unsigned long GetFrameCount();
    unsigned long GetActualFrameCount();

    unsigned long GetFrameRangeFrom();
    unsigned long GetFrameRangeTo();
    // Each bound stays below the actual count and the range never runs backwards.
    void SetFrameRangeFrom(unsigned long n);
    void SetFrameRangeTo(unsigned long n);

    void SetFrameVisibility(unsigned long p, bool visible);
    bool IsVisibleFrame(unsigned long p);
    // The record's name; the position itself for a position past the end.
    uint64_t GetFrameName(unsigned long p);

    // The display position of a frame, or -1 when the list does not hold it.
    long FindFrame(const CDicomFrame* frame);
    // Drops the frame's record from the list in place (order and range follow).
    bool RemoveFrame(const CDicomFrame* frame);

    // The distinct files of the visible frames in display order (first appearance counts; a
    // frame without a file gives a null entry); null past the end.
    CDicomFile* GetFile(unsigned long i);
    unsigned long GetFileCount();
    // The position among those files of the file of visible frame n; the file count past the end.
    unsigned long GetFileIndex(unsigned long n);

private:
    // Under the lock: brings the index up to date with the list.
    void Reindex();

    std::vector<uint64_t> m_vVisible; // visible position -> record
    std::vector<CDicomFile*> m_vFiles;
    std::vector<unsigned long> m_vFileIndex;                  // visible position -> position in m_vFiles
    std::unordered_map<const CDicomFrame*, long> m_mPosition; // frame -> first display position
    bool m_bIndexed = false;
    HANDLE m_hMutex;
    std::vector<_FRAME_INFO> m_vFrameInfo;
    std::vector<uint64_t> m_vOrder;
    uint64_t m_nRangeFrom;
    uint64_t m_nRangeTo;
};
