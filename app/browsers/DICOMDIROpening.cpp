// The delegate's openings for the pickers and the contents panel of a file set: they name
// what to open by patient, study and series positions, and the files are read before these
// return.

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "views/NSViewSeries.h"

#include "file/CDicomDir.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <algorithm>

void AppDelegate::openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s,
                                         const std::vector<unsigned long>& series)
{
    if (pDir == nullptr || series.empty())
        return;
    std::vector<unsigned long> order = series;
    std::sort(order.begin(), order.end());
    order.erase(std::unique(order.begin(), order.end()), order.end());
    NSWaitProgressCancel progress;
    progress.setProgressMaxValue(order.size());
    progress.beginModalSession();
    for (size_t i = 0; i < order.size() && !progress.isCanceled(); ++i)
    {
        progress.setMessageString("Opening series " + std::to_string(i + 1) + " from " + std::to_string(order.size()));
        progress.setProgressPosition(i + 1);
        progress.runModalSession();
        if (pDir->GetSeries(p, s, order[i]) != nullptr)
            openSeriesOfDICOMDIR(pDir, p, s, order[i]);
    }
    progress.endModalSession();
    onSeriesChanged(true);
}

void AppDelegate::openStudyFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s)
{
    CDicomDirPatient* pPatient = pDir != nullptr ? pDir->GetPatient(p) : nullptr;
    CDicomDirStudy* pStudy = pPatient != nullptr ? pPatient->GetStudy(s) : nullptr;
    if (pStudy == nullptr)
        return;
    std::vector<unsigned long> all;
    for (unsigned long r = 0; r < pStudy->GetSeriesCount(); ++r)
        all.push_back(r);
    openSeriesFromDICOMDIR(pDir, p, s, all);
}

void AppDelegate::openSeriesFromDICOMDIR(CDicomDir* pDir, unsigned long p, unsigned long s, unsigned long r)
{
    CDicomDirSeries* pRecord = pDir != nullptr ? pDir->GetSeries(p, s, r) : nullptr;
    if (pRecord == nullptr)
        return;
    // Open already: the series read from this record, or one of the same Series Instance UID
    // read from this file set.
    for (unsigned long i = 0; i < theDoc->getSeriesCount(); ++i)
    {
        std::shared_ptr<DICOMSeries> open = theDoc->getSeries(i);
        CDicomSeries* pSeries = open ? open->getDICOMSeries() : nullptr;
        if (pSeries == nullptr || pSeries->GetDicomDir() != pDir)
            continue;
        CDicomDirSeries* pRead = pSeries->GetDicomDirSeries();
        if (pRead == pRecord || (pRead != nullptr && !pRecord->GetSeriesInstanceUID().IsEmpty() &&
                                 pRead->GetSeriesInstanceUID() == pRecord->GetSeriesInstanceUID()))
        {
            viewSeries->dropSeries(open.get(), false);
            activateSeries(open);
            return;
        }
    }
    if (std::shared_ptr<DICOMSeries> opened = openSeriesOfDICOMDIR(pDir, p, s, r))
    {
        viewSeries->dropSeries(opened.get(), false);
        activateSeries(opened);
    }
}
