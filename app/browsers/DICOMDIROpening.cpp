// The delegate's openings for the pickers and the contents panel of a file set: they name
// what to open by patient, study and series positions, and the files are read before these
// return. Each opening counts its series in a cancellable progress window; the first series
// opened while none is active lands in a tile, the others join the thumbnail strip.

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "views/NSViewSeries.h"

#include "PlatformRunLoop.h"
#include "file/CDicomDir.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <algorithm>

namespace
{
AppDelegate::OpeningProgressObserver& Observer()
{
    static AppDelegate::OpeningProgressObserver observer;
    return observer;
}

void Notify(NSWaitProgressCancel& progress)
{
    if (Observer())
        Observer()(progress);
}

std::string CountText(const char* what, unsigned long nStep, unsigned long nCount, const char* tail)
{
    return std::string(what) + std::to_string(nStep) + " from " + std::to_string(nCount) + tail;
}

CDicomDirStudy* StudyOf(CDicomDir* pDir, unsigned long p, unsigned long s)
{
    CDicomDirPatient* pPatient = pDir != nullptr ? pDir->GetPatient(p) : nullptr;
    return pPatient != nullptr ? pPatient->GetStudy(s) : nullptr;
}
} // namespace

void AppDelegate::setOpeningProgressObserver(OpeningProgressObserver observer)
{
    Observer() = std::move(observer);
}

void AppDelegate::openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                         const std::vector<unsigned long>& series)
{
    if (StudyOf(pDir, p, s) == nullptr)
        return;
    std::vector<unsigned long> order = series;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    const unsigned long nCount = static_cast<unsigned long>(order.size());
    NSWaitProgressCancel progress;
    progress.setMessageString(CountText("Loading series ", 1, nCount, ""));
    progress.setProgressMaxValue(nCount);
    progress.beginModalSession();
    Notify(progress);
    // The window's close box and Esc press its Cancel, so a cancel is all there is to see; one
    // seen while a step's events are served ends the opening before the next series.
    for (unsigned long nStep = 1; nStep <= nCount && !progress.isCanceled(); ++nStep)
    {
        progress.setMessageString(CountText("Loading series file ", nStep, nCount, "..."));
        progress.setProgressPosition(nStep);
        Notify(progress);
        progress.runModalSession();
        if (std::shared_ptr<DICOMSeries> opened = theDoc->openSeriesFromDICOMDIR(pDir, p, s, order[nStep - 1]))
        {
            showOpenedSeries(opened, false);
            onSeriesChanged(true);
        }
    }
    progress.endModalSession();
}

void AppDelegate::openStudyFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s)
{
    CDicomDirStudy* pStudy = StudyOf(pDir, p, s);
    if (pStudy == nullptr)
        return;
    NSWaitProgressCancel progress;
    progress.setMessageString(CountText("Loading series ", 1, pStudy->GetSeriesCount(), ""));
    progress.setProgressMaxValue(pStudy->GetSeriesCount());
    progress.beginModalSession();
    progress.runModalSession();
    Notify(progress);
    // The study's series count is read anew at every step.
    for (unsigned long i = 0; i < pStudy->GetSeriesCount() && !progress.isCanceled(); ++i)
    {
        progress.setMessageString(CountText("Loading series ", i + 1, pStudy->GetSeriesCount(), "..."));
        progress.setProgressPosition(i + 1);
        Notify(progress);
        PlatformRunLoop::PumpEvents();
        if (progress.isCanceled())
            break;
        if (std::shared_ptr<DICOMSeries> opened = theDoc->openSeriesFromDICOMDIR(pDir, p, s, i))
        {
            showOpenedSeries(opened, false);
            onSeriesChanged(true);
        }
    }
    progress.endModalSession();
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
