/*
 * Runs the File menu's exports. RegisterExportCommands hands the writer a burn-in callback, then
 * turns a table of formats into pairs of menu actions, one for the active series and one for the
 * whole document. Both actions of a row go through ExportFolder, which asks about overlays, asks
 * for a folder, counts the steps and calls the row's routine under a progress window. Movies take
 * two paths of their own: a save panel for the active series, a folder for the document. The
 * overlay choice must come before the writing, since the burn-in callback draws the frames while
 * the export runs.
 */
#include "ExportCommands.h"

#include "CommandProgress.h"
#include "SeriesExport.h"

#include "shell/AppDelegate.h"
#include "shell/BurnIn.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"

#include "PlatformImageQt.h"
#include "PlatformPanels.h"
#include "file/CDicomFile.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSPopUpHUD.h"
#include "ui/common/NSSelectAnnotations.h"
#include "ui/common/NSUtilities.h"

#include <QAction>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

namespace
{
using Routine = size_t (*)(DICOMSeries*, const std::string&, CommandProgress*);
using SeriesExport::ExportUnit;

// One row describes a format once and serves two actions, so the selected and the all command
// cannot drift apart in routine, overlay choice or step unit.
struct ExportForm
{
    const char* selected;
    const char* all;
    // The result is a count of failures, not a success flag: ExportFolder adds it up over the
    // series and takes 0 as success.
    Routine routine;
    bool overlays;   // the overlay choice comes first
    ExportUnit unit; // what one step of the progress window is
};

// The registered actions keep references to these rows, so the table must have static lifetime;
// moved into a function as a plain local, it would leave them dangling.
const ExportForm kForms[] = {
    {"onMenuFileExportSelectedSeriesDICOMToHTMLFile:", "onMenuFileExportAllSeriesDICOMToHTMLFile:",
     SeriesExport::exportSeriesDICOMToHTMLFile, true, ExportUnit::File},
    {"onMenuFileExportSelectedSeriesToHTMLFile:", "onMenuFileExportAllSeriesToHTMLFile:",
     SeriesExport::exportSeriesToHTMLFile, true, ExportUnit::Series},
    {"onMenuFileExportSelectedSeriesHeadersToTextFile:", "onMenuFileExportAllSeriesHeadersToTextFile:",
     SeriesExport::exportSeriesHeadersToTextFile, false, ExportUnit::File},
    {"onMenuFileExportSelectedSeriesFramesToJPEGFile:", "onMenuFileExportAllSeriesFramesToJPEGFile:",
     SeriesExport::exportSeriesFramesToJPEGFile, true, ExportUnit::Frame},
    {"onMenuFileExportSelectedSeriesFramesToTIFFFile:", "onMenuFileExportAllSeriesFramesToTIFFFile:",
     SeriesExport::exportSeriesFramesToTIFFFile, true, ExportUnit::Frame},
    {"onMenuFileExportSelectedSeriesFramesToTIFF16File:", "onMenuFileExportAllSeriesFramesToTIFF16File:",
     SeriesExport::exportSeriesFramesToTIFF16File, false, ExportUnit::Frame},
    {"onMenuFileExportSelectedSeriesFramesToPNGFile:", "onMenuFileExportAllSeriesFramesToPNGFile:",
     SeriesExport::exportSeriesFramesToPNGFile, true, ExportUnit::Frame},
    {"onMenuFileExportSelectedSeriesFramesToBitmapFile:", "onMenuFileExportAllSeriesFramesToBitmapFile:",
     SeriesExport::exportSeriesFramesToBitmapFile, true, ExportUnit::Frame},
};

void ShowExported()
{
    NSPopUpHUD::showWithDelay(2, "The series was exported successfully", 1.0);
}

// Shared by the folder exports and the movie export of the whole document. The panel accepts
// folders only and starts at the delegate's path, which both callers update after a choice.
PanelRequest FolderPanel(const AppDelegate& delegate)
{
    PanelRequest panel;
    panel.kind = PanelKind::Open;
    panel.canChooseFiles = false;
    panel.canChooseDirectories = true;
    panel.prompt = "Select Folder";
    panel.title = "Select Folder";
    panel.directory = delegate.getPathURL();
    return panel;
}

// The overlay choice; false when the person cancelled it.
bool ChooseOverlays()
{
    NSSelectAnnotations choice;
    return choice.runModal() != PlatformWindowController::CloseCancel;
}

// The first frame's file is 16-bit grey.
bool FirstFileIs16BitGrey(CDicomSeries* pSeries)
{
    // The null checks let this double as a menu validator: with no active series or no first file
    // the answer is false and the 16-bit entries are disabled.
    CDicomFile* pFile = pSeries != nullptr ? pSeries->GetDicomFile(0) : nullptr;
    return pFile != nullptr && pFile->m_nBitsAllocated == 16 && pFile->m_nSamplesPerPixel == 1 &&
           !pFile->IsPaletteColor();
}

// With bAll false the active series is written straight into the chosen folder; with bAll true the
// document's series are walked and the folder gets subfolders. A cancel in either dialog returns
// before anything is written.
void ExportFolder(AppDelegate& delegate, const ExportForm& form, bool bAll)
{
    // Taken before the dialogs open and held as a shared pointer, so the export stays with this
    // series and the object stays alive even if the document drops it meanwhile.
    std::shared_ptr<DICOMSeries> active;
    if (!bAll)
    {
        active = delegate.getDocument()->getSeries();
        if (!active)
            return;
    }
    // The short circuit matters: a form without overlays, such as the header text, never opens the
    // dialog.
    if (form.overlays && !ChooseOverlays())
        return;
    const PanelResult chosen = PlatformPanels::RunOpen(FolderPanel(delegate));
    if (!chosen.ok || chosen.Path().empty())
        return;
    // Stored as soon as it is chosen, so a cancelled or failed export still leaves the folder set.
    delegate.setPathURL(chosen.Path());
    const std::string folder = chosen.Path();
    DICOMDocument& doc = *delegate.getDocument();
    // The total must use the same unit the routine steps in, or the bar would not match the work.
    // Two series of 20 and 30 steps give one window running to 50.
    uint64_t nSteps = 0;
    if (!bAll)
        nSteps = SeriesExport::stepsOf(active.get(), form.unit);
    else
        for (unsigned long i = 0; i < doc.getSeriesCount(); ++i)
            nSteps += SeriesExport::stepsOf(doc.getSeries(i).get(), form.unit);
    size_t nFailed = 0;
    // The text is kept outside the block because the progress object that makes it is destroyed at
    // the closing brace, before a message is shown.
    std::string cancelled;
    {
        CommandProgress progress("Exporting file", nSteps);
        if (!bAll)
            nFailed = form.routine(active.get(), folder, &progress);
        else
            // Each series in a folder of its own: the files of a numbered file set share their
            // names from one series to the next, and none may replace another's output.
            for (unsigned long i = 0; i < doc.getSeriesCount() && !progress.cancelled(); ++i)
                if (std::shared_ptr<DICOMSeries> series = doc.getSeries(i))
                {
                    const std::string own = SeriesExport::folderOfSeries(series.get(), i, folder);
                    std::error_code error;
                    // The error code is tested rather than the return value, because
                    // create_directories also returns false when the folder already exists, which
                    // is fine here.
                    std::filesystem::create_directories(own, error);
                    // A folder that cannot be made counts as one failure and its series is
                    // skipped. If the first series reports 2 failures and the second has no
                    // folder, the total is 3.
                    nFailed += error ? 1 : form.routine(series.get(), own, &progress);
                }
        if (progress.cancelled())
            cancelled = progress.cancelledText("export", "file");
    }
    if (!cancelled.empty())
        NSUtilities::showWarningMessage(cancelled);
    else if (nFailed == 0)
        ShowExported();
    else
        NSUtilities::showWarningMessage(std::to_string(nFailed) + (nFailed == 1 ? " file could not be exported."
                                                                                : " files could not be exported."));
}

void ExportSelectedMovie(AppDelegate& delegate)
{
    std::shared_ptr<DICOMSeries> series = delegate.getDocument()->getSeries();
    CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
    if (pSeries == nullptr)
        return;
    std::string name = "video";
    // The frame number is signed and negative when no frame is active; cast to unsigned long
    // without this test it would become a huge index. The name then stays "video".
    if (pSeries->GetActiveFrame() >= 0)
        if (CDicomFile* pFile = pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(pSeries->GetActiveFrame())))
        {
            const CStringA file = pFile->GetFileName();
            name = NSUtilities::safeFileName(NSUtilities::removePathAndExtension(&file));
        }
    PanelRequest panel;
    panel.kind = PanelKind::Save;
    panel.nameField = name;
    panel.allowedTypes = {"mov"};
    const PanelResult chosen = PlatformPanels::RunSave(panel);
    if (!chosen.ok || chosen.Path().empty())
        return;
    bool bWritten = false;
    bool bCancelled = false;
    {
        CommandProgress progress("Importing frame file", pSeries->GetFrameCount());
        bWritten = SeriesExport::exportSeriesDICOMToMovieFile(series.get(), chosen.Path(), progress);
        // Read while the window still exists; a cancel is reported ahead of the write result.
        bCancelled = progress.cancelled();
    }
    if (bCancelled)
        NSUtilities::showWarningMessage("The movie export was cancelled: no movie was written.");
    else if (bWritten)
        ShowExported();
}

void ExportAllMovies(AppDelegate& delegate)
{
    const PanelResult chosen = PlatformPanels::RunOpen(FolderPanel(delegate));
    if (!chosen.ok || chosen.Path().empty())
        return;
    delegate.setPathURL(chosen.Path());
    const std::string folder = chosen.Path();
    DICOMDocument& doc = *delegate.getDocument();
    uint64_t nFrames = 0;
    // The frames of the whole document are summed first, since one progress window spans the
    // movies of all series.
    for (unsigned long i = 0; i < doc.getSeriesCount(); ++i)
        nFrames += SeriesExport::stepsOf(doc.getSeries(i).get(), ExportUnit::Frame);
    CommandProgress progress("Importing frame file", nFrames);
    for (unsigned long i = 0; i < doc.getSeriesCount() && !progress.cancelled(); ++i)
    {
        std::shared_ptr<DICOMSeries> series = doc.getSeries(i);
        if (!series)
            continue;
        CDicomSeries* pSeries = series->getDICOMSeries();
        if (pSeries == nullptr)
            return;
        char fallback[32];
        // Numbered from 1 and padded to four digits: i = 0 gives video0001, i = 11 gives
        // video0012. Even a 20-digit number fits the 32 bytes.
        std::snprintf(fallback, sizeof fallback, "video%04lu", i + 1);
        std::string name = fallback;
        if (pSeries->GetActiveFrame() >= 0)
            if (CDicomFile* pFile =
                    pSeries->GetDicomFileFromFrame(static_cast<unsigned long>(pSeries->GetActiveFrame())))
            {
                const CStringA file = pFile->GetFileName();
                name = NSUtilities::safeFileName(NSUtilities::removePathAndExtension(&file));
            }
        SeriesExport::exportSeriesDICOMToMovieFile(series.get(), folder + "/" + name + ".mov", progress);
    }
    if (progress.cancelled())
    {
        // The movie under way when Cancel was pressed was not written; the ones before it stay.
        const uint64_t nMovies = progress.writtenCount();
        NSUtilities::showWarningMessage("The movie export was cancelled: " + std::to_string(nMovies) +
                                        (nMovies == 1 ? " movie was" : " movies were") + " written.");
        return;
    }
    ShowExported();
}
} // namespace

void RegisterExportCommands(AppDelegate& delegate)
{
    // The callbacks below hold this pointer, so the delegate must outlive the actions and the
    // burn-in callback.
    AppDelegate* d = &delegate;
    // Exported frames carry the overlays that the overlay choice switched on.
    SeriesExport::setBurnIn(
        [d](CDicomSeries* pSeries, unsigned long nFrame)
        {
            // The writer passes a framework series, while the burn-in needs the application series
            // around it, so the document is searched for the one that owns that pointer. If none
            // matches, a null QImage is returned.
            DICOMDocument* pDoc = d->getDocument();
            for (unsigned long i = 0; pDoc != nullptr && i < pDoc->getSeriesCount(); ++i)
                if (std::shared_ptr<DICOMSeries> series = pDoc->getSeries(i);
                    series && series->getDICOMSeries() == pSeries)
                {
                    const PlatformImage image = BurnInImageOfFrame(*series, nFrame);
                    // copy() gives the result pixels of its own, independent of the local image
                    // that is destroyed on return.
                    return image.IsNull() ? QImage() : ToQImage(image).copy();
                }
            return QImage();
        });
    // This does not promise an active series, which is why ExportFolder checks for one itself.
    const auto anySeries = [d](QAction*) { return d->getDocument()->getSeriesCount() > 0; };
    const auto sixteenBit = [d](QAction*) { return FirstFileIs16BitGrey(d->activeDicomSeries()); };
    for (const ExportForm& form : kForms)
    {
        // The row is recognised by its routine, so both of its actions get the stricter validator.
        // The explicit conversions are needed because two lambdas have no common type for the
        // conditional operator.
        const bool b16 = form.routine == SeriesExport::exportSeriesFramesToTIFF16File;
        delegate.addAction(
            form.selected, [d, &form](QAction*) { ExportFolder(*d, form, false); },
            b16 ? AppDelegate::ActionValidator(sixteenBit) : AppDelegate::ActionValidator(anySeries));
        delegate.addAction(
            form.all, [d, &form](QAction*) { ExportFolder(*d, form, true); },
            b16 ? AppDelegate::ActionValidator(sixteenBit) : AppDelegate::ActionValidator(anySeries));
    }
    // Enables both movie commands when the active series has at least two frames; a single image
    // leaves them disabled.
    const auto movie = [d](QAction*)
    {
        CDicomSeries* pSeries = d->activeDicomSeries();
        return pSeries != nullptr && pSeries->GetFrameCount() > 1;
    };
    delegate.addAction(
        "onMenuFileExportSelectedSeriesDICOMToMovieFile:", [d](QAction*) { ExportSelectedMovie(*d); }, movie);
    delegate.addAction(
        "onMenuFileExportAllSeriesDICOMToMovieFile:", [d](QAction*) { ExportAllMovies(*d); }, movie);
}
