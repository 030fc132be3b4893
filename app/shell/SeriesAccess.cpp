/*
 * Answers the views' questions about a framework series and turns a missing series into a neutral
 * value such as 0, -1 or an empty image. Sizes, window values and the modality are read straight
 * from the framework series. Images, failures, the patient name and the window preview go through
 * the document's DICOMSeries, which applicationSeriesOf finds by comparing pointers. SeriesHandle
 * remembers an owner and a part instead of a pointer and looks the series up again at each get.
 */
#include "SeriesAccess.h"

#include "AppDelegate.h"
#include "DICOMDocument.h"
#include "DICOMSeries.h"

#include "file/CDicomFile.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <algorithm>

namespace SeriesAccess
{
// Compares only with each entry's main series, so a reformatted plane or a scout gets null here,
// and with it the empty answers of the functions built on this one. The result is still owned by
// the document.
DICOMSeries* applicationSeriesOf(CDicomSeries* pSeries)
{
    AppDelegate* pDelegate = AppDelegate::shared();
    if (pSeries == nullptr || pDelegate == nullptr || pDelegate->getDocument() == nullptr)
        return nullptr;
    const DICOMDocument& doc = *pDelegate->getDocument();
    for (unsigned long i = 0; i < doc.getSeriesCount(); ++i)
        if (doc.getSeries(i)->getDICOMSeries() == pSeries)
            return doc.getSeries(i).get();
    return nullptr;
}

unsigned long frameCountOf(CDicomSeries* pSeries)
{
    return pSeries != nullptr ? pSeries->GetFrameCount() : 0;
}

int activeFrameOf(CDicomSeries* pSeries)
{
    return pSeries != nullptr ? pSeries->GetActiveFrame() : -1;
}

unsigned long long seriesIDOf(CDicomSeries* pSeries)
{
    return pSeries != nullptr ? pSeries->GetSeriesID() : 0;
}

bool imageSizeOf(CDicomSeries* pSeries, int nFrame, unsigned int& nWidth, unsigned int& nHeight)
{
    // Cleared first, so a false answer leaves 0 by 0 and not the caller's old numbers.
    nWidth = nHeight = 0;
    if (pSeries == nullptr)
        return false;
    // The active frame can itself be negative, so the index is tested again before the cast to
    // unsigned.
    const int n = nFrame < 0 ? pSeries->GetActiveFrame() : nFrame;
    // The size comes from the header, so it is known before the frame decodes.
    CDicomFrame* frame = n >= 0 ? pSeries->GetFrame(static_cast<unsigned long>(n)) : nullptr;
    if (frame == nullptr || frame->GetWidth() <= 0 || frame->GetHeight() <= 0)
        return false;
    nWidth = static_cast<unsigned int>(frame->GetWidth());
    nHeight = static_cast<unsigned int>(frame->GetHeight());
    return true;
}

double pixelRatioOf(CDicomSeries* pSeries, bool& bHasFile)
{
    // Frames come out of the series model with square pixels.
    bHasFile = pSeries != nullptr && pSeries->GetDicomFile() != nullptr;
    return 1.0;
}

ObjectKind objectKindOf(CDicomSeries* pSeries)
{
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    if (pFile == nullptr)
        return ObjectKind::Image;
    // Only the modality decides: SR is a report, DOC a PDF, and everything else, a series without
    // a file included, counts as an image.
    const CStringA modality = pFile->GetModality();
    if (modality == CStringA("SR"))
        return ObjectKind::StructuredReport;
    if (modality == CStringA("DOC"))
        return ObjectKind::Pdf;
    return ObjectKind::Image;
}

QImage frameImageOf(CDicomSeries* pSeries, int nFrame)
{
    DICOMSeries* series = applicationSeriesOf(pSeries);
    if (series == nullptr || nFrame < 0)
        return QImage();
    return series->imageOfFrame(static_cast<unsigned long>(nFrame));
}

bool frameFailedOf(CDicomSeries* pSeries, int nFrame)
{
    DICOMSeries* series = applicationSeriesOf(pSeries);
    // A series outside the document or a negative frame counts as not failed, the same answer as
    // for a frame still waiting.
    return series != nullptr && nFrame >= 0 && series->isFrameFailed(static_cast<unsigned long>(nFrame));
}

QString patientNameOf(CDicomSeries* pSeries)
{
    DICOMSeries* series = applicationSeriesOf(pSeries);
    return series != nullptr ? series->getPatientName() : QString("No patient name");
}

void windowOf(CDicomSeries* pSeries, int& nCenter, int& nWidth)
{
    // Both stay 0 when there is no active frame.
    nCenter = nWidth = 0;
    if (pSeries == nullptr || pSeries->GetActiveFrame() < 0)
        return;
    const unsigned long n = static_cast<unsigned long>(pSeries->GetActiveFrame());
    nCenter = pSeries->GetCurrentCenter(n);
    nWidth = pSeries->GetCurrentWidth(n);
}

int maxWidthOf(CDicomSeries* pSeries)
{
    CDicomFrame* frame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    // A frame that exists answers at least 1, so 0 means that there is no frame.
    return frame != nullptr ? std::max(1, frame->GetMaxWidth()) : 0;
}

void previewWindow(CDicomSeries* pSeries, int nCenter, int nWidth)
{
    if (DICOMSeries* series = applicationSeriesOf(pSeries))
        series->previewWindow(nCenter, nWidth);
}

namespace
{
const DICOMDocument* TheDocument()
{
    AppDelegate* pDelegate = AppDelegate::shared();
    return pDelegate != nullptr ? pDelegate->getDocument() : nullptr;
}
} // namespace

// Finds which document series the pointer belongs to and in which role. Without a match m_owner
// stays empty and get answers null.
SeriesHandle::SeriesHandle(CDicomSeries* pSeries)
{
    const DICOMDocument* doc = TheDocument();
    if (pSeries == nullptr || doc == nullptr)
        return;
    for (unsigned long i = 0; i < doc->getSeriesCount(); ++i)
    {
        std::shared_ptr<DICOMSeries> owner = doc->getSeries(i);
        CDicomSeries* pSource = owner ? owner->getDICOMSeries() : nullptr;
        if (pSource == nullptr)
            continue;
        const std::pair<CDicomSeries*, Part> parts[] = {{pSource, Part::Series},
                                                        {pSource->GetXZSeries(), Part::XZPlane},
                                                        {pSource->GetYZSeries(), Part::YZPlane},
                                                        {pSource->GetScoutSeries(), Part::Scout}};
        // pSeries is not null here, so a plane or scout that has not been built cannot match by
        // accident.
        for (const auto& [pPart, part] : parts)
            if (pPart == pSeries)
            {
                m_owner = owner;
                m_part = part;
                return;
            }
    }
}

CDicomSeries* SeriesHandle::get() const
{
    // The lock keeps the owner alive during the lookup. Being alive is not enough, as someone else
    // may still hold a series that was removed, so the document is searched for it as well.
    std::shared_ptr<DICOMSeries> owner = m_owner.lock();
    const DICOMDocument* doc = TheDocument();
    if (!owner || doc == nullptr)
        return nullptr;
    bool bInDocument = false;
    for (unsigned long i = 0; i < doc->getSeriesCount() && !bInDocument; ++i)
        bInDocument = doc->getSeries(i) == owner;
    CDicomSeries* pSource = bInDocument ? owner->getDICOMSeries() : nullptr;
    if (pSource == nullptr)
        return nullptr;
    // Asked of the source at each call, so a rebuilt plane is found under its new pointer.
    switch (m_part)
    {
        case Part::XZPlane: return pSource->GetXZSeries();
        case Part::YZPlane: return pSource->GetYZSeries();
        case Part::Scout: return pSource->GetScoutSeries();
        default: return pSource;
    }
}
} // namespace SeriesAccess
