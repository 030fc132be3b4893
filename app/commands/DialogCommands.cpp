/*
 * Binds menu actions to handlers that each put a modal dialog in front of the active series. A
 * handler looks the series up when its command fires, fills the dialog from it, runs it, then
 * writes the outcome to the series or its DICOM files and tells the delegate which views and
 * derived series to refresh. Handlers that touch frames or images first wait until the series is
 * idle and give up if that fails. The frame time functions stand outside the unnamed namespace so
 * that other code can share them with the movie dialog.
 */
#include "DialogCommands.h"

#include "EditViewCommands.h"

#include "dialogs/NSMovieOptions.h"
#include "dialogs/NSSetFrameRange.h"
#include "dialogs/NSViewUSRegionDetails.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMSeries.h"

#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"
#include "dicom/CElementChanges.h"
#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"
#include "ui/dialogs/NSPixelSpacing.h"
#include "ui/dialogs/NSShowHideFrames.h"
#include "ui/editors/NSCanvasSize.h"
#include "ui/editors/NSTagImageSize.h"

#include <QAction>

#include <cmath>
#include <cstdio>
#include <memory>
#include <vector>

namespace
{
using CommandSupport::activeFrameworkSeries;
using CommandSupport::activeSeries;

// Milliseconds per frame, taken when a file gives 0; 1000 / 66.7 is about 15 frames a second.
constexpr double kDefaultFrameTime = 66.7;

void SetFrameRange(AppDelegate& delegate)
{
    // The dialog works on the series itself and its result is not looked at, so the views are
    // refreshed after a cancel too.
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    if (pSeries == nullptr)
        return;
    NSSetFrameRange dialog;
    dialog.setSeries(pSeries);
    dialog.runModal();
    delegate.onFrameChanged();
    delegate.onSeriesChanged(true);
}

// The frames hold new images: the display copies are made again and the views refitted.
void ImagesChanged(AppDelegate& delegate, DICOMSeries& series)
{
    // The display copies go first, so that the thumbnail and the coronal and sagittal series made
    // below do not start from a picture of the old pixels.
    CDicomSeries* pSeries = series.getDICOMSeries();
    for (unsigned long i = 0; i < pSeries->GetActualFrameCount(); ++i)
        if (CDicomFrame* pFrame = pSeries->GetActualFrame(i))
            pFrame->DiscardUIImage();
    series.framesChanged();
    series.createThumbnail();
    delegate.createCoronalAndSagittalSeries(true);
    delegate.onSeriesChanged(true);
}

// Image size (bCanvas false) or canvas size of every frame.
void ChangeSize(AppDelegate& delegate, bool bCanvas)
{
    // The current image supplies the size shown at first. Without one there is nothing to resize,
    // and the command ends before a dialog appears.
    DICOMSeries* series = activeSeries(delegate);
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    MCImage* pImage = pSeries != nullptr ? pSeries->GetImage() : nullptr;
    if (pImage == nullptr)
        return;
    NSTagImageSize imageSize;
    NSCanvasSize canvasSize;
    // Both dialogs are built but one is shown. The shared fields are reached through the base
    // reference, while the canvas position or the resize method is read from the concrete dialog
    // afterwards.
    ImageSizeDialog& dialog = bCanvas ? static_cast<ImageSizeDialog&>(canvasSize) : imageSize;
    // The third value is bytes per pixel. Dividing by 8.0 keeps fractions: 16 bits give 2.0, 1 bit
    // gives 0.125, which an integer division would turn into 0.
    dialog.setImageWidth(pImage->GetWidth(), pImage->GetHeight(), pImage->GetImageBitCount() / 8.0);
    if (dialog.runModal() != PlatformWindowController::CloseOK)
        return;
    // Runs only after OK, so a cancelled dialog keeps the selection. If the wait below fails, the
    // selection is already gone but the images are untouched.
    delegate.performAction("onMenuSelectionDeselect:");
    if (!CommandSupport::waitUntilIdle(*series))
        return;
    const int nWidth = static_cast<int>(dialog.getNewWidth()), nHeight = static_cast<int>(dialog.getNewHeight());
    const bool bDone = bCanvas ? pSeries->ResizeCanvas(nWidth, nHeight, canvasSize.getPosition())
                               : pSeries->ResizeImage(nWidth, nHeight, imageSize.getMethod());
    // A refused operation leaves the series as it was.
    if (bDone)
        ImagesChanged(delegate, *series);
}

void ViewUSRegionDetails(AppDelegate& delegate)
{
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    if (pSeries == nullptr)
        return;
    NSViewUSRegionDetails dialog;
    dialog.setSeries(pSeries);
    // The callback holds the delegate by reference, which is sound because the dialog ends with
    // this function.
    dialog.setRedraw([&delegate] { delegate.redrawViews(); });
    // The distance tool shows the region's measurements while the window is up.
    const int nTool = NSTool::getTool();
    // The tool is global state: it is saved before the change and put back however the dialog
    // closes. The redraw after each switch brings the views in line with the tool then in force.
    NSTool::setTool(13);
    delegate.redrawViews();
    dialog.runModal();
    NSTool::setTool(nTool);
    delegate.redrawViews();
}

void ShowHideFrames(AppDelegate& delegate)
{
    // The wait comes before the dialog here, since the dialog is given the series to work on
    // directly. Any closing other than a cancel counts as a change.
    DICOMSeries* series = activeSeries(delegate);
    CDicomSeries* pSeries = series != nullptr ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr || !CommandSupport::waitUntilIdle(*series))
        return;
    NSShowHideFrames dialog;
    dialog.setSeries(pSeries);
    if (dialog.runModal() == PlatformWindowController::CloseCancel)
        return;
    series->framesChanged();
    // Hiding frames can leave the active index outside what remains, and the first frame is then
    // shown. With the range 0 to 9 and frame 8 active, a count that drops to 5 gives 8 >= 5 and a
    // reset to 0. The casts keep the comparison signed, so -1 counts as below the range and not as
    // a huge number.
    const long nActive = pSeries->GetActiveFrame();
    if (nActive < static_cast<long>(pSeries->GetFrameRangeFrom()) ||
        nActive > static_cast<long>(pSeries->GetFrameRangeTo()) ||
        nActive >= static_cast<long>(pSeries->GetFrameCount()))
        delegate.setActiveFrame(0);
    delegate.createCoronalAndSagittalSeries(true);
    delegate.onSeriesChanged(false);
    delegate.redrawViews();
}

bool UsableLength(double value)
{
    // Infinity is greater than 0, so the finite test is needed to stop it; NaN, zero and negative
    // values fail as well. Frame times pass through the same test.
    return std::isfinite(value) && value > 0;
}

void PixelSpacingSetup(AppDelegate& delegate)
{
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    CDicomFrame* pFrame =
        pSeries != nullptr ? pSeries->GetFrame(static_cast<unsigned long>(pSeries->GetActiveFrame())) : nullptr;
    if (pFrame == nullptr)
        return;
    // Two indices are in play: this one, the frame's own number raised to at least 0, is used to
    // write to the files, while nActive, the position in the series, is used to read from the
    // series. They must not be swapped.
    const unsigned long nNumber = static_cast<unsigned long>(std::max(pFrame->GetFrameNumber(), 0));
    // The values of the active frame, in use and as stored.
    const unsigned long nActive = static_cast<unsigned long>(pSeries->GetActiveFrame());
    NSPixelSpacing dialog;
    pSeries->GetPixelSpacing(nActive, dialog.dPixelSpacingX, dialog.dPixelSpacingY);
    pSeries->GetSliceThickness(nActive, dialog.dSliceThickness);
    pSeries->GetOrgPixelSpacing(nActive, dialog.dOrgPixelSpacingX, dialog.dOrgPixelSpacingY);
    pSeries->GetOrgSliceThickness(nActive, dialog.dOrgSliceThickness);
    // The dialog's fields are both input and output, so the shown values are kept to tell an edit
    // from an untouched field. If 1 x 1 becomes 0.5 x 0.5 and the thickness stays 1, only the
    // spacing is written. If X becomes 0, the whole spacing is dropped, but a valid new thickness
    // is still stored.
    const double dShownX = dialog.dPixelSpacingX, dShownY = dialog.dPixelSpacingY;
    const double dShownThickness = dialog.dSliceThickness;
    // The values are stored in DICOM files, so any other kind of series ends here even after OK.
    if (dialog.runModal() != PlatformWindowController::CloseOK || !(pSeries->IsDicomFile() || pSeries->IsDicomSeries()))
        return;
    // Only what was changed is written: a file without a spacing or a thickness is shown 1,
    // which must not become a calibration it never had. Lengths of zero or below would make
    // the measurements meaningless and are not stored.
    const bool bSpacing = (dialog.dPixelSpacingX != dShownX || dialog.dPixelSpacingY != dShownY) &&
                          UsableLength(dialog.dPixelSpacingX) && UsableLength(dialog.dPixelSpacingY);
    const bool bThickness = dialog.dSliceThickness != dShownThickness && UsableLength(dialog.dSliceThickness);
    if (!bSpacing && !bThickness)
        return;
    for (unsigned long i = 0; i < pSeries->GetDicomFileCount(); ++i)
        if (CDicomFile* pFile = pSeries->GetDicomFile(i))
        {
            if (bSpacing)
                pFile->SetPixelSpacing(nNumber, dialog.dPixelSpacingX, dialog.dPixelSpacingY);
            if (bThickness)
                pFile->SetSliceThickness(nNumber, dialog.dSliceThickness);
        }
    delegate.redrawViews();
}

void MovieOptions(AppDelegate& delegate)
{
    CDicomSeries* pSeries = activeFrameworkSeries(delegate);
    if (pSeries == nullptr)
        return;
    NSMovieOptions dialog;
    // A file without a frame time is shown the default, and OK passes on whatever the dialog then
    // holds, even if nothing was edited.
    dialog.setFrameTime(DialogCommands::activeFrameTime(pSeries));
    if (dialog.runModal() != PlatformWindowController::CloseOK)
        return;
    DialogCommands::setFrameTime(pSeries, dialog.getFrameTime());
}
} // namespace

double DialogCommands::activeFrameTime(CDicomSeries* pSeries)
{
    // Only an exact 0 counts as not set, and a missing series or file is treated the same way.
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile() : nullptr;
    const double dFrameTime = pFile != nullptr ? pFile->m_dFrameTime : 0.0;
    return dFrameTime == 0 ? kDefaultFrameTime : dFrameTime;
}

void DialogCommands::setFrameTime(CDicomSeries* pSeries, double dMilliseconds)
{
    // No rate comes from a frame time of zero or below; such a value is not stored.
    if (pSeries == nullptr || !UsableLength(dMilliseconds))
        return;
    // The member is set in the files of any series; the header element is touched further down,
    // and only for a single file that already has it.
    for (unsigned long i = 0; i < pSeries->GetDicomFileCount(); ++i)
        if (CDicomFile* pFile = pSeries->GetDicomFile(i))
            pFile->m_dFrameTime = dMilliseconds;
    CDicomFile* pFile = pSeries->GetDicomFile();
    if (pSeries->GetDicomFileCount() != 1 || pFile == nullptr || pFile->GetTag(0x0018, 0x1063) == nullptr)
        return;
    // Collected by file, because the header belongs to the file and each of its frames must
    // receive an undo step.
    std::vector<CDicomFrame*> frames;
    for (unsigned long p = 0; p < pSeries->GetActualFrameCount(); ++p)
        if (CDicomFrame* pFrame = pSeries->GetActualFrame(p); pFrame != nullptr && pFrame->GetDicomFile() == pFile)
            frames.push_back(pFrame);
    // The file's first frame keeps what the change did to the header (the element's old value;
    // the whole header only when that cannot be noted); its other frames step with it.
    CDicomFrame* holder = frames.empty() || frames.front()->GetCreateSingleImage() ? nullptr : frames.front();
    std::shared_ptr<CElementChanges> changes = holder != nullptr ? holder->NoteHeaderBefore() : nullptr;
    char text[64];
    // The header text has two decimals while the member keeps the full value: 33.3333 is stored as
    // "33.33".
    std::snprintf(text, sizeof(text), "%.2f", dMilliseconds);
    CDicomTag frameTime(0x0018, 0x1063, text);
    // The order is fixed: NoteHeaderBefore has run, the tag is validated and then added, and
    // NoteHeaderAfter follows, so that the notes enclose the change.
    pFile->ValidateTag(&frameTime);
    pFile->AddTag(&frameTime);
    CDicomHeader* whole = holder != nullptr ? holder->NoteHeaderAfter(changes) : nullptr;
    // Frames other than the holder get an empty step, which keeps their undo counts level. Without
    // a holder, the comparison is false for each frame and all the steps are empty.
    for (CDicomFrame* pFrame : frames)
        pFrame->AddToUndoBuffer(nullptr, pFrame == holder ? whole : nullptr, pFrame == holder ? changes : nullptr);
}

void RegisterDialogCommands(AppDelegate& delegate)
{
    // The actions copy this pointer, so the delegate must outlive them. No validator is passed,
    // and the handlers check for a missing series themselves.
    AppDelegate* d = &delegate;
    d->addAction("onMenuEditSetFrameRange:", [d](QAction*) { SetFrameRange(*d); });
    d->addAction("onMenuImageImageSize:", [d](QAction*) { ChangeSize(*d, false); });
    d->addAction("onMenuImageCanvasSize:", [d](QAction*) { ChangeSize(*d, true); });
    d->addAction("onMenuRegionViewUSRegionDetails:", [d](QAction*) { ViewUSRegionDetails(*d); });
    d->addAction("onMenuImageShowHideFrames:", [d](QAction*) { ShowHideFrames(*d); });
    d->addAction("onMenuImagePixelSpacingSetup:", [d](QAction*) { PixelSpacingSetup(*d); });
    d->addAction("onMenuMovieOptions:", [d](QAction*) { MovieOptions(*d); });
}
