#include "DICOMDocument.h"

#include "DICOMSeries.h"

#include "file/CApplication.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <algorithm>

DICOMDocument::~DICOMDocument()
{
    clear();
}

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
    return append(std::move(series));
}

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

bool DICOMDocument::isTheActiveSeries(const DICOMSeries* series) const
{
    return getSeries().get() == series;
}

long long DICOMDocument::getStudyFrames() const
{
    // The study's other series are counted once the study comparison is available; until
    // then the active series alone.
    std::shared_ptr<DICOMSeries> active = getSeries();
    return active ? static_cast<long long>(active->getFrameCount()) : 0;
}

bool DICOMDocument::setActiveSeries(int n)
{
    if (n != m_nActiveSeries)
        m_nActiveSeries = n;
    return false;
}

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
    std::shared_ptr<DICOMSeries> removed = m_vcSeries[static_cast<size_t>(n)];
    m_vcSeries.erase(m_vcSeries.begin() + n);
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
