/*
 * Binds the Region, Volume and Image menu actions to functions that change the active series and
 * then refresh the views. The series is looked up when an action runs, not when it is registered,
 * and the functions return quietly when there is nothing to act on. Rotations, flips and intensity
 * inversion go through LongSeriesOperation, while reversing the frame order, setting a palette and
 * viewing one first wait until the series is idle. Changes to the images or their order also
 * rebuild the coronal and sagittal planes before the redraw.
 */
#include "ImageCommands.h"

#include "EditViewCommands.h"
#include "FilterCommands.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/MainMenu.h"
#include "views/NSViewFrames.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"

#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSViewPalette.h"

#include <QAction>

#include <vector>

namespace
{
using CommandSupport::activeFrameworkSeries;
using CommandSupport::activeSeries;

// Moves one series; false when it was at the end already.
bool StepSeries(CDicomSeries& series, ImageCommands::Step step)
{
    // The count is made signed so that a step below zero shows as -1 instead of wrapping. With 10
    // frames, Previous on frame 0 gives -1 and Next on frame 9 gives 10, and both are refused
    // below. An empty series is refused for every step, including First, whose target would be 0.
    const long nCount = static_cast<long>(series.GetFrameCount());
    const long nActive = series.GetActiveFrame();
    long nNew = nActive;
    switch (step)
    {
        case ImageCommands::Step::First: nNew = 0; break;
        case ImageCommands::Step::Previous: nNew = nActive - 1; break;
        case ImageCommands::Step::Next: nNew = nActive + 1; break;
        case ImageCommands::Step::Last: nNew = nCount - 1; break;
    }
    if (nCount == 0 || nNew < 0 || nNew >= nCount || nNew == nActive)
        return false;
    // The decoded images stay: the application series decodes ahead of the stepping.
    series.SetActiveFrame(static_cast<unsigned long>(nNew));
    return true;
}

// The step is the item's place in the menu table: 0 first, 1 previous, 2 next, and anything else
// last.
void RegionStep(AppDelegate& delegate, int nStep)
{
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    if (pSeries == nullptr || !pSeries->IsUSModality())
        return;
    CDicomFile* pFile = pSeries->GetDicomFile();
    if (pFile == nullptr)
        return;
    const uint64_t nCount = pFile->GetUSRegionCount(), nCurrent = pFile->GetCurrentUSRegion();
    switch (nStep)
    {
        case 0: pFile->SetCurrentUSRegion(0); break;
        case 1:
            if (nCurrent > 0)
                pFile->SetCurrentUSRegion(nCurrent - 1);
            break;
        case 2:
            // The count is unsigned, so it is tested for zero before 1 is subtracted; 0 - 1 would
            // wrap to a huge number and let the step through.
            if (nCount > 0 && nCurrent < nCount - 1)
                pFile->SetCurrentUSRegion(nCurrent + 1);
            break;
        default:
            if (nCount > 0)
                pFile->SetCurrentUSRegion(nCount - 1);
            break;
    }
    delegate.redrawViews();
}

void VolumeStep(AppDelegate& delegate, int nStep)
{
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    if (pSeries == nullptr || pSeries->GetVolumeCount() == 0)
        return;
    const unsigned long nCount = pSeries->GetVolumeCount(), nCurrent = pSeries->GetCurrentVolume();
    unsigned long nNew = nCurrent;
    if (nStep == 0)
        nNew = 0;
    else if (nStep == 1 && nCurrent > 0)
        nNew = nCurrent - 1;
    else if (nStep == 2 && nCurrent + 1 < nCount)
        nNew = nCurrent + 1;
    else if (nStep == 3)
        nNew = nCount - 1;
    // Previous and Next stop here when they cannot move. First and Last carry on even on the
    // volume already current, which still brings a stray active frame back into it.
    const bool bEnds = nStep == 0 || nStep == 3;
    if (nNew == nCurrent && !bEnds)
        return;
    // The volume is set before its limits are read, since they are asked for without a volume
    // number. If the new volume spans frames 20 to 39 and frame 5 was active, frame 20 becomes
    // active; frame 39 would stay, because the end frame belongs to the volume.
    pSeries->SetCurrentVolume(nNew);
    // The active frame goes to the volume's first frame when it lay outside it.
    const unsigned long nStart = pSeries->GetVolumeStartFrame(), nEnd = pSeries->GetVolumeEndFrame();
    const unsigned long nActive = static_cast<unsigned long>(pSeries->GetActiveFrame());
    if (nActive < nStart || nActive > nEnd)
        pSeries->SetActiveFrame(nStart);
    delegate.updateFrameSlider();
    delegate.onFrameChanged();
    delegate.onSeriesChanged(true);
}

// The volume items as the region items: enabled on a series of several volumes when the step
// moves (First and Previous off on the first volume, Next and Last off on the last).
bool VolumeStepPossible(AppDelegate& delegate, int nStep)
{
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    if (pSeries == nullptr || pSeries->GetVolumeCount() < 2)
        return false;
    const unsigned long nCurrent = pSeries->GetCurrentVolume();
    // Steps 0 and 1 need a volume before the current one, steps 2 and 3 one after it. With three
    // volumes and number 2 current, 2 + 1 < 3 fails, so Next and Last are off.
    return nStep <= 1 ? nCurrent > 0 : nCurrent + 1 < pSeries->GetVolumeCount();
}

// Takes the zoom as a member pointer of the common view class, so one function serves all the zoom
// items. Only one view is zoomed; if none is shown, nothing happens.
void Zoom(AppDelegate& delegate, void (NSViewFrames::*zoom)())
{
    if (activeSeries(delegate) == nullptr)
        return;
    // The first of the frames, series and MPR views that is shown.
    NSViewFrames* views[] = {delegate.getFramesView(), delegate.getSeriesView(), delegate.getMPRView()};
    for (NSViewFrames* view : views)
        if (view != nullptr && !view->isHidden())
        {
            (view->*zoom)();
            return;
        }
}

void LevelWindowPreset(AppDelegate& delegate, QAction* sender)
{
    // The presets share one action, and the tag of the menu item picks the entry: 5091 gives index
    // 0 and 5093 index 2. The negative case is tested before the cast to size_t, and the list may
    // be absent or shorter than the menu.
    const int nIndex = MainMenu::TagOf(sender) - 5091;
    if (nIndex < 0 || !g_arLevelWindows || static_cast<size_t>(nIndex) >= g_arLevelWindows->size())
        return;
    DICOMSeries* series = activeSeries(delegate);
    if (series == nullptr || series->getDICOMSeries() == nullptr)
        return;
    const NSLevelWindow& preset = (*g_arLevelWindows)[static_cast<size_t>(nIndex)];
    series->updateWindow(static_cast<int>(preset.level), static_cast<int>(preset.window), GetApplyWindowToRange());
    // The window/level panel follows the preset.
    delegate.updateWindowControls();
    delegate.redrawViews();
}

void InvertFrameOrder(AppDelegate& delegate)
{
    DICOMSeries* series = activeSeries(delegate);
    // The wait comes last because it needs an existing series; when it fails, the order is left
    // alone.
    if (series == nullptr || series->getDICOMSeries() == nullptr || !CommandSupport::waitUntilIdle(*series))
        return;
    series->getDICOMSeries()->InvertFrameOrder();
    series->framesChanged();
    // The planes were made in the old order: the MPR view gets them again.
    delegate.createCoronalAndSagittalSeries(false);
    delegate.redrawViews();
}

// A series-wide image operation, inside the progress window; afterwards the views are made
// again from the changed images. A refused or cancelled operation leaves the series as it was.
void ChangeImages(AppDelegate& delegate, bool (CDicomSeries::*operation)())
{
    DICOMSeries* series = activeSeries(delegate);
    if (series == nullptr || series->getDICOMSeries() == nullptr)
        return;
    // The operation runs on a worker thread, so the lambda touches nothing but the series it is
    // given. The delegate is called only after run has returned.
    if (!LongSeriesOperation::run(*series, "Changing the images...",
                                  [operation](CDicomSeries& s) { return (s.*operation)(); }))
        return;
    // Rotations change the image size: the tiles are fitted again, and the MPR view gets
    // planes of the changed images.
    delegate.calculateTileSizesAndScales(true);
    delegate.createCoronalAndSagittalSeries(false);
    delegate.redrawViews();
}

void SetUnit(AppDelegate& delegate, MC_UNIT unit)
{
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    if (pSeries == nullptr)
        return;
    // A unit the series has no basis for is ignored and the current one stays. Pixels need no such
    // check.
    if ((unit == MC_UNIT_MILLIMETERS || unit == MC_UNIT_CENTIMETERS) && !pSeries->HasPixelSpacing())
        return;
    if (unit == MC_UNIT_USREGION && !pSeries->HasUSRegions())
        return;
    pSeries->SetUnit(unit);
    delegate.redrawViews();
}

void ViewPalette(AppDelegate& delegate)
{
    DICOMSeries* series = activeSeries(delegate);
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    CDicomFrame* pFrame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    // A frame can only have come from an existing series, so the last test may dereference it. The
    // image is fetched after the wait, not before.
    if (pFrame == nullptr || !pFrame->HasImage() || !CommandSupport::waitUntilIdle(*series))
        return;
    MCImage* pImage = pFrame->GetImage();
    if (pImage == nullptr || !pImage->IsPaletteColor() || pImage->GetImagePalette() == nullptr)
        return;
    // The size counts four bytes per entry; red, green and blue are handed on.
    const unsigned int nEntries = pImage->GetPaletteSize() / 4;
    const tagINVRGBQUAD* pSource = pImage->GetImagePalette();
    // A palette of 1024 bytes gives 256 entries. The viewer receives only a pointer and a count,
    // so this copy is declared before it and lives until the window has closed.
    std::vector<tagINVRGBQUAD> entries(nEntries);
    for (unsigned int i = 0; i < nEntries; ++i)
        entries[i] = tagINVRGBQUAD{pSource[i].rgbRed, pSource[i].rgbGreen, pSource[i].rgbBlue, 0};
    NSViewPalette viewer;
    viewer.setPalette(entries.data(), nEntries);
    viewer.runModal();
}
} // namespace

void ImageCommands::stepFrames(AppDelegate& delegate, Step step)
{
    CDicomSeries* pActive = activeFrameworkSeries(delegate);
    if (pActive == nullptr)
        return;
    StepSeries(*pActive, step);
    if (ViewSwitches::synchronizedSeriesFrames)
    {
        DICOMDocument* doc = delegate.getDocument();
        for (unsigned long i = 0; i < doc->getSeriesCount(); ++i)
        {
            std::shared_ptr<DICOMSeries> other = doc->getSeries(i);
            CDicomSeries* pOther = other ? other->getDICOMSeries() : nullptr;
            // The active series is left out because it has already moved. The others take the same
            // step, not the same frame number: from frames 10 and 4, Next leads to 11 and 5. A
            // series at its own end stays there while the rest move.
            if (pOther != nullptr && pOther != pActive && pOther->HasTheSameOrientation(*pActive))
                StepSeries(*pOther, step);
        }
    }
    delegate.updateFrameSlider();
    delegate.onFrameChanged();
}

// Changes frames and decoded images directly, without waiting for background work; the menu action
// calls waitUntilIdle first, and other callers need to do the same.
void ImageCommands::setPalette(CDicomSeries* pSeries, int nPalette)
{
    if (pSeries == nullptr)
        return;
    for (unsigned long i = 0; i < pSeries->GetActualFrameCount(); ++i)
        if (CDicomFrame* pFrame = pSeries->GetActualFrame(i))
        {
            pFrame->SetPalette(nPalette);
            // A decoded image takes the palette now; others take it when they decode.
            if (pFrame->HasImage())
                pFrame->GetImage()->SetPalette(nPalette);
            // Done for frames without a decoded image too, and after the palette is set, so that
            // no display image in the old colours remains.
            pFrame->DiscardUIImage();
        }
}

void RegisterImageCommands(AppDelegate& delegate)
{
    AppDelegate* d = &delegate;
    // The position in these tables is the step number that RegionStep and VolumeStep expect, and
    // steps[] follows the same order. Index 2, for example, binds the next region, the next volume
    // and Step::Next. Reordering one table alone would bind items to the wrong step.
    const char* regions[] = {"onMenuRegionFirstRegion:", "onMenuRegionPreviousRegion:", "onMenuRegionNextRegion:",
                             "onMenuRegionLastRegion:"};
    const char* volumes[] = {"onMenuVolumeFirstVolume:", "onMenuVolumePreviousVolume:", "onMenuVolumeNextVolume:",
                             "onMenuVolumeLastVolume:"};
    const char* images[] = {"onMenuImageViewFirstImage:", "onMenuImageViewPreviousImage:", "onMenuImageViewNextImage:",
                            "onMenuImageViewLastImage:"};
    const ImageCommands::Step steps[] = {ImageCommands::Step::First, ImageCommands::Step::Previous,
                                         ImageCommands::Step::Next, ImageCommands::Step::Last};
    for (int i = 0; i < 4; ++i)
    {
        d->addAction(regions[i], [d, i](QAction*) { RegionStep(*d, i); });
        d->addAction(
            volumes[i], [d, i](QAction*) { VolumeStep(*d, i); },
            [d, i](QAction*) { return VolumeStepPossible(*d, i); });
        const ImageCommands::Step step = steps[i];
        d->addAction(images[i], [d, step](QAction*) { ImageCommands::stepFrames(*d, step); });
    }
    const struct
    {
        const char* action;
        void (NSViewFrames::*zoom)();
    } zooms[] = {
        {"onMenuImageZoomActualSize:", &NSViewFrames::zoomActualSize},
        {"onMenuImageZoomIn:", &NSViewFrames::zoomIn},
        {"onMenuImageZoomOut:", &NSViewFrames::zoomOut},
        {"onMenuImageZoomFitOnScreen:", &NSViewFrames::fitOnScreen},
        {"onMenuImageZoomFitWidth:", &NSViewFrames::fitWidth},
        {"onMenuImageZoomFitHeight:", &NSViewFrames::fitHeight},
    };
    for (const auto& each : zooms)
    {
        // The member pointer is copied into the lambda because the table is local and gone when
        // the action runs. The operations and units below are captured by value for the same
        // reason.
        auto zoom = each.zoom;
        d->addAction(each.action, [d, zoom](QAction*) { Zoom(*d, zoom); });
    }
    d->addAction("onMenuImageViewFrameWindow:", [d](QAction*) { d->performAction("onMenuWindowViewFrames:"); });
    d->addAction("onMenuImageLevelWindow:", [d](QAction* sender) { LevelWindowPreset(*d, sender); });
    d->addAction("onMenuImageDefaultLevelWindow:", [d](QAction*) { d->setDefaultWindow(); });
    d->addAction("onMenuImageInvertFrameOrder:", [d](QAction*) { InvertFrameOrder(*d); });
    const struct
    {
        const char* action;
        bool (CDicomSeries::*operation)();
    } operations[] = {
        {"onMenuImageRotateLeft:", &CDicomSeries::Rotate90Left},
        {"onMenuImageRotateRight:", &CDicomSeries::Rotate90Right},
        {"onMenuImageRotate180:", &CDicomSeries::Rotate180},
        {"onMenuImageFlipHorizontal:", &CDicomSeries::FlipHorizontal},
        {"onMenuImageFlipVertical:", &CDicomSeries::FlipVertical},
        {"onMenuImageInvertIntensity:", &CDicomSeries::InvertIntensity},
    };
    for (const auto& each : operations)
    {
        auto operation = each.operation;
        d->addAction(each.action, [d, operation](QAction*) { ChangeImages(*d, operation); });
    }
    const struct
    {
        const char* action;
        MC_UNIT unit;
    } units[] = {
        {"onMenuImageMeasurementUnitsPixels:", MC_UNIT_PIXELS},
        {"onMenuImageMeasurementUnitsMillimeters:", MC_UNIT_MILLIMETERS},
        {"onMenuImageMeasurementUnitsCentimeters:", MC_UNIT_CENTIMETERS},
        {"onMenuImageMeasurementUnitsUSRegionUnits:", MC_UNIT_USREGION},
    };
    for (const auto& each : units)
    {
        const MC_UNIT unit = each.unit;
        d->addAction(each.action, [d, unit](QAction*) { SetUnit(*d, unit); });
    }
    // The position is the palette number passed to setPalette, so Grayscale is 0, Hotiron 8 and
    // Slope 11. A new name also needs the loop bound of 12 raised.
    const char* palettes[] = {
        "onMenuImagePaletteGrayscale:", "onMenuImagePaletteBlackbody:", "onMenuImagePaletteCardiac:",
        "onMenuImagePaletteFiveramp:",  "onMenuImagePaletteFlow:",      "onMenuImagePaletteFusion16:",
        "onMenuImagePaletteGEColor:",   "onMenuImagePaletteGrayrain:",  "onMenuImagePaletteHotiron:",
        "onMenuImagePaletteNIH:",       "onMenuImagePaletteSpectrum:",  "onMenuImagePaletteSlope:"};
    for (int i = 0; i < 12; ++i)
        d->addAction(palettes[i],
                     [d, i](QAction*)
                     {
                         DICOMSeries* series = activeSeries(*d);
                         if (series == nullptr || !CommandSupport::waitUntilIdle(*series))
                             return;
                         // The framework series may be null here; setPalette then does nothing.
                         ImageCommands::setPalette(series->getDICOMSeries(), i);
                         d->redrawViews();
                     });
    d->addAction("onMenuImageViewPalette:", [d](QAction*) { ViewPalette(*d); });
}
