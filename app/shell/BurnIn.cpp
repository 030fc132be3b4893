/*
 * Builds an image of one frame with overlay layers painted into its pixels. BurnInImageOfFrame
 * asks the series for a copy of the display image, then passes that copy by reference through the
 * draw methods whose layer switches are on. All of those but the empty drawOverlaysOfFrame go
 * through BurnLayer, which paints on a QImage and writes the result back into the copy, so each
 * layer lies over those drawn before it. A null copy ends the work before any layer is drawn.
 */
#include "BurnIn.h"

#include "DICOMSeries.h"
#include "views/FramesOverlays.h"

#include "PlatformImageQt.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "series/FrameDisplay.h"
#include "ui/common/NSSelectAnnotations.h"
#include "ui/common/NSUserOptions.h"

#include <QPainter>

namespace
{
const OverlayToolState kNoTool;

// Draws one layer into the image in its own pixel grid; nothing without a series, a frame
// image or a target.
template <typename Draw> void BurnLayer(CDicomSeries* pSeries, uint64_t nFrame, PlatformImage& image, Draw draw)
{
    // The index is checked at its full 64 bits before the cast below: where unsigned long has 32
    // bits, 4294967296 would otherwise become frame 0.
    if (pSeries == nullptr || image.IsNull() || nFrame >= pSeries->GetFrameCount())
        return;
    CDicomFrame* frame = pSeries->GetFrame(static_cast<unsigned long>(nFrame));
    if (frame == nullptr || !frame->HasImage())
        return;
    MCImage* pImage = frame->GetImage();
    QImage target = ToQImage(image);
    // Painting happens in one of three 32-bit formats; an image in another format is converted to
    // RGB32, which has no alpha channel. Either branch gives target pixels of its own, so the
    // caller's image stays as it was if the painter cannot start.
    if (target.format() != QImage::Format_ARGB32_Premultiplied && target.format() != QImage::Format_RGB32 &&
        target.format() != QImage::Format_ARGB32)
        target = target.convertToFormat(QImage::Format_RGB32);
    else
        target = target.copy();
    {
        // The painter lives in this inner block so that it has finished with target before
        // FromQImage reads it.
        QPainter painter(&target);
        if (!painter.isActive())
            return;
        const ImageOverlayMapping map(static_cast<int>(pImage->GetWidth()), static_cast<int>(pImage->GetHeight()));
        const FrameOverlay overlay{painter, pSeries, static_cast<int>(nFrame), map, kNoTool, false, true};
        draw(overlay);
    }
    image = FromQImage(target);
}
} // namespace

PlatformImage DICOMSeries::getImageCopyOfFrame(uint64_t nFrame)
{
    if (!m_pSeries || nFrame >= getFrameCount())
        return PlatformImage();
    CDicomFrame* frame = m_pSeries->GetFrame(static_cast<unsigned long>(nFrame));
    if (frame == nullptr)
        return PlatformImage();
    // While a decode task runs the files are not read here: only a display image already made
    // is copied.
    if (m_bDecoding)
        return frame->HasUIImage() ? frame->GetUIImage()->Copy() : PlatformImage();
    // The image behind this pointer has to be released here: the result is copied out first, then
    // DiscardUIImage lets it go.
    PlatformImage* copy = frame->GetUIImageCopy();
    if (copy == nullptr)
        return PlatformImage();
    PlatformImage result = copy->Copy();
    DiscardUIImage(copy);
    return result;
}

void DICOMSeries::drawDefaultAnnotationsOfFrame(uint64_t nFrame, PlatformImage& image, int nFrameNumber)
{
    // The lambda carries nFrameNumber along, since BurnLayer hands a draw function the overlay
    // alone.
    BurnLayer(m_pSeries.get(), nFrame, image,
              [&](const FrameOverlay& o) { FramesOverlays::burnDefaultAnnotations(o, nFrameNumber); });
}

void DICOMSeries::drawRulersOfFrame(uint64_t nFrame, PlatformImage& image)
{
    BurnLayer(m_pSeries.get(), nFrame, image, FramesOverlays::drawImageRulers);
}

void DICOMSeries::drawAnnotationTextsOfFrame(uint64_t nFrame, PlatformImage& image)
{
    BurnLayer(m_pSeries.get(), nFrame, image, FramesOverlays::drawAnnotationTexts);
}

void DICOMSeries::drawAnnotationArrowsOfFrame(uint64_t nFrame, PlatformImage& image)
{
    BurnLayer(m_pSeries.get(), nFrame, image, FramesOverlays::drawAnnotationArrows);
}

void DICOMSeries::drawDistancesOfFrame(uint64_t nFrame, PlatformImage& image)
{
    BurnLayer(m_pSeries.get(), nFrame, image, FramesOverlays::drawDistances);
}

void DICOMSeries::drawAnglesOfFrame(uint64_t nFrame, PlatformImage& image)
{
    BurnLayer(m_pSeries.get(), nFrame, image, FramesOverlays::drawAngles);
}

void DICOMSeries::drawROIsOfFrame(uint64_t nFrame, PlatformImage& image)
{
    BurnLayer(m_pSeries.get(), nFrame, image, FramesOverlays::drawROIToolRectangle);
}

void DICOMSeries::drawKeptSelectionsOfFrame(uint64_t nFrame, PlatformImage& image)
{
    BurnLayer(m_pSeries.get(), nFrame, image, FramesOverlays::drawKeptSelections);
}

// The overlay planes come with the frame image itself.
void DICOMSeries::drawOverlaysOfFrame(uint64_t, PlatformImage&) {}

PlatformImage BurnInImageOfFrame(DICOMSeries& series, uint64_t nFrame)
{
    // The copy carries the overlay planes exactly when their layer is on.
    const bool bKeep = bViewOverlays;
    bViewOverlays = NSSelectAnnotations::getDrawOverlays();
    PlatformImage image = series.getImageCopyOfFrame(nFrame);
    // Restored before the null check, so that a return without an image also leaves the shared
    // switch as it was.
    bViewOverlays = bKeep;
    if (image.IsNull())
        return image;
    if (NSSelectAnnotations::getDrawAnnotations())
    {
        // The frame number passed on is the zero-based index, so the first frame hands over 0.
        series.drawDefaultAnnotationsOfFrame(nFrame, image, static_cast<int>(nFrame));
        series.drawRulersOfFrame(nFrame, image);
    }
    if (NSSelectAnnotations::getDrawTextsAndArrows())
    {
        series.drawAnnotationTextsOfFrame(nFrame, image);
        series.drawAnnotationArrowsOfFrame(nFrame, image);
    }
    if (NSSelectAnnotations::getDrawMeasurements())
    {
        series.drawDistancesOfFrame(nFrame, image);
        series.drawAnglesOfFrame(nFrame, image);
    }
    if (NSSelectAnnotations::getDrawROIs())
        series.drawROIsOfFrame(nFrame, image);
    if (NSSelectAnnotations::getDrawKeptSelections())
        series.drawKeptSelectionsOfFrame(nFrame, image);
    if (NSSelectAnnotations::getDrawOverlays())
        series.drawOverlaysOfFrame(nFrame, image);
    return image;
}
