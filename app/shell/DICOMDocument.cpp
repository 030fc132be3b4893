/*
 * Keeps the list of open series and the index of the active one, and does the work that spans
 * several series. A series opened here goes through append, which refuses one without frames and
 * evens out its window limits before it joins the list. Localizer links and the frame total of a
 * study are found by walking that list and comparing studies. Closing takes a series off the list
 * before the application is asked to delete unused DICOMDIRs, since that request names the series
 * still open.
 */
#include "DICOMDocument.h"

#include "DICOMSeries.h"

#include "file/CApplication.h"
#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <algorithm>

// clear() reaches theAppl, so the document has to be destroyed while that object still exists.
DICOMDocument::~DICOMDocument()
{
    clear();
}

// Works in two passes, as the full range is known only after the last frame: with centre limits of
// -100 to 300 in one frame and 0 to 500 in another, both end with -100 to 500. The series must
// hold a framework series, which the callers check first. Without a frame 0 nothing changes, and
// later null frames are skipped.
void DICOMDocument::unifyWindowLimits(DICOMSeries& series)
{
    CDicomSeries* pSeries = series.getDICOMSeries();
    CDicomFrame* first = pSeries->GetFrame(0UL);
    if (first == nullptr)
        return;
    int nMinCenter = first->GetMinCenter(), nMaxCenter = first->GetMaxCenter();
    int nMinWidth = first->GetMinWidth(), nMaxWidth = first->GetMaxWidth();
    const unsigned long nCount = pSeries->GetFrameCount();
    for (unsigned long n = 1; n < nCount; ++n)
        if (CDicomFrame* frame = pSeries->GetFrame(n))
        {
            nMinCenter = std::min(nMinCenter, frame->GetMinCenter());
            nMaxCenter = std::max(nMaxCenter, frame->GetMaxCenter());
            nMinWidth = std::min(nMinWidth, frame->GetMinWidth());
            nMaxWidth = std::max(nMaxWidth, frame->GetMaxWidth());
        }
    for (unsigned long n = 0; n < nCount; ++n)
        if (CDicomFrame* frame = pSeries->GetFrame(n))
        {
            frame->SetMinCenter(nMinCenter);
            frame->SetMaxCenter(nMaxCenter);
            frame->SetMinWidth(nMinWidth);
            frame->SetMaxWidth(nMaxWidth);
        }
}

std::shared_ptr<DICOMSeries> DICOMDocument::append(std::shared_ptr<DICOMSeries> series)
{
    if (series->getDICOMSeries() == nullptr || series->getFrameCount() == 0)
        return nullptr;
    unifyWindowLimits(*series);
    m_vcSeries.push_back(series);
    return series;
}

std::shared_ptr<DICOMSeries> DICOMDocument::openFile(const std::string& path)
{
    auto series = std::make_shared<DICOMSeries>();
    if (!series->openFile(path))
        return nullptr;
    return append(std::move(series));
}

std::shared_ptr<DICOMSeries> DICOMDocument::openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                                                   unsigned long se)
{
    auto series = std::make_shared<DICOMSeries>();
    if (!series->openSeriesFromDICOMDIR(pDir, p, s, se))
        return nullptr;
    std::shared_ptr<DICOMSeries> added = append(std::move(series));
    // The file set's own search found no localizer: one may be open from elsewhere.
    if (added && added->getDICOMSeries()->GetScoutSeries() == nullptr)
        searchForScoutSeries(added->getDICOMSeries());
    return added;
}

namespace
{
// Searches the image type without regard to case, so a type containing LOCALIZER matches. Find
// gives the position of the match, where 0 is a hit too. A series without a file has empty text
// and is no scout.
bool IsScoutSeries(CDicomSeries& series)
{
    CDicomFile* pFile = series.GetDicomFile();
    CStringA text = pFile != nullptr ? pFile->GetImageType() : CStringA();
    text.MakeLower();
    return text.Find("localizer") >= 0 || text.Find("scout") >= 0 || text.Find("scanogram") >= 0 ||
           text.Find("topogram") >= 0;
}
} // namespace

void DICOMDocument::searchForScoutSeries(CDicomSeries* pSeries)
{
    if (pSeries == nullptr || !pSeries->IsCTModality() || pSeries->GetDicomFile() == nullptr)
        return;
    const bool bScout = IsScoutSeries(*pSeries);
    for (const std::shared_ptr<DICOMSeries>& other : m_vcSeries)
    {
        CDicomSeries* pOther = other ? other->getDICOMSeries() : nullptr;
        if (pOther == nullptr || pOther == pSeries || !pOther->IsTheSameStudy(*pSeries))
            continue;
        // Handling both directions lets the scout be opened before or after the series that need
        // it.
        if (bScout)
            pOther->SelectScoutLocalizer(pSeries);
        else if (IsScoutSeries(*pOther))
            pSeries->SelectScoutLocalizer(pOther);
    }
}

// Takes a series as it is, even one without frames: the check and the evening out of limits in
// append are not done here. Null is refused, so loops over the list may use its entries directly.
void DICOMDocument::addSeries(const std::shared_ptr<DICOMSeries>& series)
{
    if (series)
        m_vcSeries.push_back(series);
}

std::shared_ptr<DICOMSeries> DICOMDocument::getSeries(unsigned long n) const
{
    return n < m_vcSeries.size() ? m_vcSeries[n] : nullptr;
}

std::shared_ptr<DICOMSeries> DICOMDocument::getSeries() const
{
    return m_nActiveSeries < 0 ? nullptr : getSeries(static_cast<unsigned long>(m_nActiveSeries));
}

std::shared_ptr<DICOMSeries> DICOMDocument::getSeriesOfID(unsigned long long id) const
{
    for (const auto& series : m_vcSeries)
        if (series->getSeriesID() == id)
            return series;
    return nullptr;
}

// With no active series, a null argument compares equal and gives true.
bool DICOMDocument::isTheActiveSeries(const DICOMSeries* series) const
{
    return getSeries().get() == series;
}

// Adds up the series of the active one's study: one of 120 frames and one of 2 give 122. A frame
// still waiting for its decode does not count as failed, so it does not exclude its series.
long long DICOMDocument::getStudyFrames() const
{
    std::shared_ptr<DICOMSeries> active = getSeries();
    CDicomSeries* pActive = active ? active->getDICOMSeries() : nullptr;
    if (pActive == nullptr)
        return 0;
    long long nFrames = 0;
    for (const std::shared_ptr<DICOMSeries>& series : m_vcSeries)
    {
        CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
        if (pSeries == nullptr || !pSeries->IsTheSameStudy(*pActive))
            continue;
        // Series of images only: the active frame's file has pixel data and its decode did not
        // fail. Nothing is decoded here; a decode task may be running.
        const int nActive = pSeries->GetActiveFrame();
        CDicomFile* pFile =
            nActive >= 0 ? pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(nActive)) : nullptr;
        if (pFile == nullptr || pFile->m_nFrameCount == 0 || series->isFrameFailed(static_cast<unsigned long>(nActive)))
            continue;
        nFrames += static_cast<long long>(pSeries->GetFrameCount());
    }
    return nFrames;
}

bool DICOMDocument::setActiveSeries(int n)
{
    if (n != m_nActiveSeries)
        m_nActiveSeries = n;
    return false;
}

// An id that is not in the list leaves the active index unchanged.
void DICOMDocument::setActiveSeriesFromID(unsigned long long id)
{
    for (size_t i = 0; i < m_vcSeries.size(); ++i)
        if (m_vcSeries[i]->getSeriesID() == id)
            setActiveSeries(static_cast<int>(i));
}

namespace
{
void DeleteUnusedDicomDirs(const std::vector<std::shared_ptr<DICOMSeries>>& list)
{
    std::vector<CDicomSeries*> open;
    for (const auto& series : list)
        if (series->getDICOMSeries() != nullptr)
            open.push_back(series->getDICOMSeries());
    theAppl.DeleteUnusedDicomDirs(open);
}
} // namespace

void DICOMDocument::closeSeries(const DICOMSeries* series)
{
    for (size_t i = 0; i < m_vcSeries.size(); ++i)
        if (m_vcSeries[i].get() == series)
        {
            closeSeriesOfNumber(static_cast<int>(i));
            DeleteUnusedDicomDirs(m_vcSeries);
            return;
        }
}

void DICOMDocument::closeSeriesOfNumber(int n)
{
    if (n < 0 || static_cast<size_t>(n) >= m_vcSeries.size())
        return;
    // This reference keeps the series alive past the erase, so that clear() can still drop its
    // frames, for other holders of the series too.
    std::shared_ptr<DICOMSeries> removed = m_vcSeries[static_cast<size_t>(n)];
    m_vcSeries.erase(m_vcSeries.begin() + n);
    // Closing the active series makes the one before it active: closing 2 gives 1, and closing 0
    // gives -1, which means none.
    if (n == m_nActiveSeries)
        m_nActiveSeries = n - 1;
    removed->clear();
}

void DICOMDocument::clear()
{
    for (const auto& series : m_vcSeries)
        series->clear();
    m_vcSeries.clear();
    m_nActiveSeries = -1;
    DeleteUnusedDicomDirs(m_vcSeries);
}
