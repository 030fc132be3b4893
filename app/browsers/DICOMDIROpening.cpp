// The delegate's openings for the pickers and the contents panel of a file set: they name
// what to open by patient, study and series positions, and the files are read before these
// return. The chosen series fill file by file through the file set loader under its progress
// window with Cancel; the first series opened while none is active lands in a tile, the others
// join the thumbnail strip.

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "views/NSViewSeries.h"

#include "file/CDicomDir.h"
#include "series/CDicomSeries.h"

#include <QCoreApplication>

#include <algorithm>

namespace
{
CDicomDirStudy* StudyOf(CDicomDir* pDir, unsigned long p, unsigned long s)
{
    CDicomDirPatient* pPatient = pDir != nullptr ? pDir->GetPatient(p) : nullptr;
    return pPatient != nullptr ? pPatient->GetStudy(s) : nullptr;
}

void ServeEventsWhile(const AppDelegate& delegate)
{
    while (delegate.isDicomDirLoadRunning())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
}
} // namespace

void AppDelegate::loadDicomDirSeries(CDicomDir* pDir, CDicomDir* pShownDir, const SeriesChoice& take)
{
    if (pDir == nullptr)
        return;
    // A load under way (a file set's, beside the viewer) completes first: one loader at a time.
    ServeEventsWhile(*this);
    const unsigned long nBefore = theDoc->getSeriesCount();
    startDicomDirLoad({pDir}, pShownDir, true, nullptr, nullptr, take);
    ServeEventsWhile(*this);
    // The file set's own search found no localizer: one may be open from elsewhere.
    for (unsigned long i = nBefore; i < theDoc->getSeriesCount(); ++i)
        if (std::shared_ptr<DICOMSeries> series = theDoc->getSeries(i))
            if (CDicomSeries* pSeries = series->getDICOMSeries();
                pSeries != nullptr && pSeries->GetScoutSeries() == nullptr)
                theDoc->searchForScoutSeries(pSeries);
    onSeriesChanged(true);
}

void AppDelegate::openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                         const std::vector<unsigned long>& series)
{
    if (StudyOf(pDir, p, s) == nullptr || series.empty())
        return;
    // The loader takes the file set's series in their order: the chosen ones ascending.
    loadDicomDirSeries(pDir, theDoc->getSeries() == nullptr ? pDir : nullptr,
                       [p, s, &series](unsigned long pp, unsigned long ss, unsigned long se)
                       { return pp == p && ss == s && std::find(series.begin(), series.end(), se) != series.end(); });
}

void AppDelegate::openStudyFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s)
{
    if (StudyOf(pDir, p, s) == nullptr)
        return;
    loadDicomDirSeries(pDir, theDoc->getSeries() == nullptr ? pDir : nullptr,
                       [p, s](unsigned long pp, unsigned long ss, unsigned long) { return pp == p && ss == s; });
}

void AppDelegate::openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s, unsigned long r)
{
    CDicomDirSeries* pRecord = pDir != nullptr ? pDir->GetSeries(p, s, r) : nullptr;
    if (pRecord == nullptr)
        return;
    // A series open already (the same Series Instance UID) is shown instead of being read twice:
    // activated when a tile shows it, loaded into the series view otherwise.
    const CStringA uid = pRecord->GetSeriesInstanceUID();
    for (unsigned long i = 0; i < theDoc->getSeriesCount(); ++i)
    {
        std::shared_ptr<DICOMSeries> open = theDoc->getSeries(i);
        CDicomSeries* pSeries = open ? open->getDICOMSeries() : nullptr;
        if (pSeries == nullptr)
            continue;
        CDicomDirSeries* pRead = pSeries->GetDicomDirSeries();
        const bool bSame = pRead == pRecord || (!uid.IsEmpty() && pSeries->GetSeriesInstanceUID() == uid);
        if (!bSame)
            continue;
        if (viewSeries->getDicomSeriesTile(pSeries) >= 0)
            activateSeries(open);
        else
            loadSeries(open);
        return;
    }
    openSeriesFromDICOMDIR(pDir, p, s, std::vector<unsigned long>{r});
}
