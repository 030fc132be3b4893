/*
 * Works out which menu and toolbar items are enabled, ticked or shown as selected. gather copies
 * the viewer's state into a CommandState, and menuRule and toolbarRule decide from that copy and
 * the item's tag, without reading the document or the views themselves. validateMenuItem joins the
 * steps for a QAction: tag, snapshot, rule, then the tick. The toolbar rule asks the menu rule for
 * the items where both agree.
 */
#include "CommandValidation.h"

#include "EditViewCommands.h"

#include "shell/AppDelegate.h"
#include "views/NSViewMPR.h"
#include "views/NSViewSeries.h"
#include "shell/DICOMDocument.h"
#include "shell/DICOMSeries.h"
#include "shell/MainMenu.h"

#include "file/CDicomFile.h"
#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSTool.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"

#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace
{
struct ToolEntry
{
    int tag;
    int tool;
    const char* identifier;
};

// Each row ties a menu tag to the tool number it selects and to its toolbar identifier. The rows
// for tools 4 to 10 share the identifier Selection, so an identifier does not lead back to one
// tool. Tags and tools do not run in step: 9020 is tool 3 and 9030 is tool 2.
const ToolEntry kTools[] = {
    {9010, 1, "Pan Hand"},         {9020, 3, "Level-Window"},
    {9030, 2, "Frame Browser"},    {9040, 25, "Zoom In-Out"},
    {9050, 26, "Zoom Window"},     {9060, 27, "Dynamic Zoom"},
    {9080, 31, "ROI Tool"},        {9090, 32, "Rectangular ROI Tool"},
    {9100, 11, "Color Probe"},     {9110, 20, "Crop Tool"},
    {9120, 13, "Distance Tool"},   {9131, 14, "Angle 1 Tool"},
    {9132, 15, "Angle 2 Tool"},    {9133, 16, "Cobb Angle Tool"},
    {9140, 33, "Polyline Tool"},   {9150, 21, "Text Tool"},
    {9160, 22, "Arrow Tool"},      {9170, 24, "Eraser Tool"},
    {9180, 23, "Move Annotation"}, {9071, 4, "Selection"},
    {9072, 5, "Selection"},        {9073, 6, "Selection"},
    {9074, 7, "Selection"},        {9075, 8, "Selection"},
    {9076, 9, "Selection"},        {9077, 10, "Selection"},
};

const ToolEntry* ToolOfTag(int nTag)
{
    for (const ToolEntry& entry : kTools)
        if (entry.tag == nTag)
            return &entry;
    return nullptr;
}

bool In(int nTag, int nFrom, int nTo)
{
    return nTag >= nFrom && nTag <= nTo;
}

// The range has to match the rows named Selection in kTools; a selection tool numbered outside 4
// to 10 would miss the shared toolbar highlight and the forced tick of item 4040.
bool IsSelectionTool(int nTool)
{
    return nTool >= 4 && nTool <= 10;
}

// No tick value means that the item's check state is left as it is, which differs from a tick of
// false.
ItemValidation Enabled(bool bEnabled)
{
    return ItemValidation{bEnabled, std::nullopt};
}

ItemValidation Ticked(bool bEnabled, bool bChecked)
{
    return ItemValidation{bEnabled, bChecked};
}

// The test is on allocated bits, so 12-bit pixels stored in 16-bit words pass. A null file gives
// false, which lets callers pass the result of a lookup straight in.
bool Is16BitGrey(CDicomFile* pFile)
{
    return pFile != nullptr && pFile->m_nBitsAllocated == 16 && !pFile->IsPaletteColor();
}

// The first ejectable medium holds a DICOMDIR file at its root.
bool EjectableMediumHasDICOMDIR()
{
    const std::vector<std::string> media = NSUtilities::getListOfEjectableMedia();
    if (media.empty())
        return false;
    // The error_code form gives false instead of throwing when the drive cannot be read, for
    // example after the medium was taken out.
    std::error_code error;
    return std::filesystem::is_regular_file(std::filesystem::path(media.front()) / "DICOMDIR", error);
}
} // namespace

std::string CommandValidation::toolIdentifier(int nTool)
{
    for (const ToolEntry& entry : kTools)
        if (entry.tool == nTool)
            return entry.identifier;
    return std::string();
}

// The tests run from top to bottom and the first match decides. Item 1082 lies in 1080 to 1089 but
// needs more than one frame, so its test comes before the range's; moved below it, the item would
// be enabled for a series with a single frame. nullopt means that no rule covers the tag, which is
// not the same as disabled.
std::optional<ItemValidation> CommandValidation::menuRule(int nTag, const CommandState& s)
{
    const bool bActive = s.activeSeries;
    const bool bSeries = s.frameworkSeries;
    const int t = s.tool;
    if (In(nTag, 1010, 1017))
        return Enabled(!s.busy);
    // ejectableDICOMDIR can only be true when gather was called with bMedia, so a state gathered
    // without it disables both media items.
    if (readsMedia(nTag))
        return Enabled(s.ejectableDICOMDIR && !s.busy);
    if (nTag == 1020 || nTag == 1040)
        return Enabled(s.activeIndex >= 0 && !s.busy);
    if (nTag == 1030)
        return Enabled(s.seriesCount > 0 && !s.busy);
    if (nTag == 1060 || nTag == 1061)
        return Enabled(s.seriesCount > 0);
    if (nTag == 1062)
        return Enabled(s.sameStudyOther);
    if (nTag == 1063)
        return Enabled(s.samePatientOther);
    if (nTag == 1064)
        return Enabled(s.seriesCount > 1);
    if (nTag == 1082 || nTag == 1102)
        return Enabled(bActive && s.frames > 1);
    if (nTag == 1087 || nTag == 1107)
        return Enabled(s.firstFile16BitGrey);
    if (In(nTag, 1080, 1089) || In(nTag, 1100, 1109) || In(nTag, 1120, 1129) || nTag == 1170 || nTag == 1180)
        return Enabled(s.seriesCount > 0);
    if (In(nTag, 1200, 1230))
        return Enabled(bActive && s.frames > 0);
    if (nTag == 2010)
        return Enabled(s.canUndo);
    if (nTag == 2020)
        return Enabled(s.canRedo);
    if (nTag == 2030)
        return Enabled(bActive && s.frames > 1);
    if (nTag == 2041)
        return Ticked(true, s.applyProcessing);
    if (nTag == 2042)
        return Ticked(true, s.applySelection);
    if (nTag == 2043)
        return Ticked(true, s.applyAnnotations);
    if (nTag == 2044)
        return Ticked(true, s.applyZoom);
    if (nTag == 2050 || nTag == 2060)
        return Enabled(s.uiImage);
    if (nTag == 2070)
        return Enabled(s.activeFile);
    if (nTag == 2111 || nTag == 2112)
        return Enabled(s.seriesCount >= 2 && bSeries);
    if (nTag == 2170)
        return Enabled(s.pasteboardHasItems);
    if (nTag == 3080)
        return Ticked(true, s.syncFrames);
    if (nTag == 3090)
        return Ticked(true, s.syncLevelWindow && bSeries);
    if (nTag == 3100)
        return Enabled(bActive);
    if (nTag == 3120)
        return Ticked(bSeries && (!s.seriesViewHidden || !s.mprViewHidden), s.allLocalizerLines && bSeries);
    if (nTag == 3130)
        return Ticked(bSeries, s.crossReferenceLines);
    if (In(nTag, 3140, 3153))
        return Enabled(s.ultrasound);
    if (nTag == 3160)
        return Ticked(true, s.showVerticalRuler && s.showHorizontalRuler);
    if (nTag == 3170)
    {
        const bool bEnabled = bActive && s.frames > 0;
        return Ticked(bEnabled, bEnabled && s.showGrid);
    }
    if (nTag == 3180 || nTag == 3190 || nTag == 3200)
        return Enabled(bActive);
    if (nTag == 2091)
        return Enabled(s.annotationsRoisOrPolylines);
    if (nTag == 4010)
        return Ticked(true, s.viewAnnotations);
    if (nTag == 4020)
    {
        // With tools 21 to 24 the item shows a tick whatever the switch says, and is disabled so
        // that it cannot be changed meanwhile. With tool 22 and the switch off, the result is
        // disabled and ticked; with tool 1 it is enabled and unticked. Items 4030 and 4040 work
        // the same way for their own tools.
        const bool bForced = t >= 21 && t <= 24;
        return Ticked(!bForced, bForced || s.viewTextsAndArrows);
    }
    if (nTag == 4030)
    {
        const bool bForced = (t >= 13 && t <= 16) || t == 23 || t == 24;
        return Ticked(!bForced, bForced || s.viewMeasurements);
    }
    if (nTag == 4040)
    {
        const bool bForced = IsSelectionTool(t);
        return Ticked(!bForced, bForced || s.viewSelections);
    }
    if (nTag == 4050)
        return Ticked(true, s.viewKeptSelections);
    if (nTag == 4060)
        return Ticked(true, s.viewRegionsOfInterest);
    if (nTag == 4070)
        return Ticked(true, s.viewOverlays);
    if (nTag == 4080)
        return Enabled(s.annotationsOrRois);
    if (nTag == 5010 || nTag == 5011)
        return Enabled(s.activeFrame > 0);
    // The casts keep the comparison signed. With 10 frames the last position that still allows a
    // step forward is 8, since 8 < 9; with no frames the first test already fails.
    if (nTag == 5012 || nTag == 5013)
        return Enabled(s.frames > 0 && static_cast<long>(s.activeFrame) < static_cast<long>(s.frames) - 1);
    if (In(nTag, 5020, 5025))
        return Enabled(bActive);
    if (In(nTag, 5030, 5032))
        return Enabled(s.image);
    if (In(nTag, 5040, 5199))
        return Enabled(bActive);
    if (nTag == 5200 || nTag == 5210)
        return Enabled(bActive && s.frames > 1);
    if (nTag == 5220)
        return Enabled(bActive && s.allFrames > 1);
    if (nTag == 5230)
        return Enabled(bSeries);
    if (nTag == 5241)
        return Ticked(bSeries, s.unit == 0);
    // Unit 1 belongs to 5242 and unit 2 to 5243. The tick also needs pixel spacing, so a unit of 1
    // shows no tick on a series without it.
    if (nTag == 5242 || nTag == 5243)
        return Ticked(s.pixelSpacing, s.pixelSpacing && s.unit == (nTag == 5242 ? 1 : 2));
    if (nTag == 5244)
        return Ticked(s.usRegions, s.usRegions && s.unit == 3);
    if (In(nTag, 5250, 5262))
        return Enabled(s.image && s.monoImage);
    if (nTag == 5270)
        return Enabled(s.paletteImageWithPalette);
    if (In(nTag, 5290, 5300))
        return Enabled(bActive);
    if (nTag == 5310)
        return Enabled(s.activeFrameFile16BitGrey);
    if (In(nTag, 6010, 6100))
        return Enabled(bActive);
    if (nTag == 7060)
        return Enabled(bActive && s.frames >= 2 && s.activeFrame > 0);
    if (In(nTag, 7010, 7070))
        return Enabled(bActive && s.frames > 1);
    if (const ToolEntry* entry = ToolOfTag(nTag))
        return Ticked(true, entry->tool == t);
    if (nTag == 10010 || nTag == 10020)
        return Enabled(s.image);
    if (In(nTag, 10030, 10080) || nTag == 10120 || In(nTag, 10091, 10099) || nTag == 10170)
        return Enabled(s.regionExists);
    if (nTag == 10100)
        return Enabled(s.regionCanUndo);
    if (nTag == 10110)
        return Enabled(s.regionCanRedo);
    if (nTag == 10130 || nTag == 10140 || nTag == 10150)
        return Enabled(s.keptSelections > 0);
    if (nTag == 10160)
        return Enabled(s.anyRegionInRange);
    if (nTag == 15010 || nTag == 15020)
        return Enabled(s.volumeSeries);
    if (In(nTag, 12091, 12101))
        return Enabled(s.dbHasSelectedResults);
    if (In(nTag, 16010, 16020))
        return Enabled(s.networkHasSelectedResults);
    if (nTag == 16030)
        return Enabled(s.serverListNotEmpty);
    if (nTag == 14010)
        return Enabled(s.mprViewHidden);
    return std::nullopt;
}

// The result holds more than the enabled state: an icon name for items with an on and an off
// picture, the palette entry to show, and the identifier of the item to highlight. Fields that a
// branch does not set keep their defaults, as enabled does for items 3080 and 3090. The palette
// tag is 5150 plus the palette number, so palette 3 gives 5153.
ToolbarValidation CommandValidation::toolbarRule(int nTag, const std::string& identifier, const CommandState& s)
{
    ToolbarValidation result;
    const bool bActive = s.activeSeries;
    const bool bSeries = s.frameworkSeries;
    // This check comes before the others, so during cine playback the item is disabled whatever
    // its tag, and no icon, palette or selection is reported.
    if (s.tool == NSTool::kMoviePlayback)
    {
        result.enabled = false;
        return result;
    }
    const auto menu = [&](int nMenuTag) { return menuRule(nMenuTag, s).value_or(ItemValidation{}).enabled; };
    // A tag does not always follow the same rule as in the menu. Items 1062 and 1063 need just one
    // open series here, while the menu asks for another series of the same study or patient; 5100
    // and 5110 need more than one frame here, but only an active series in the menu.
    if (In(nTag, 1010, 1020) || nTag == 1030 || nTag == 1040)
        result.enabled = menu(nTag);
    else if (In(nTag, 1060, 1063))
        result.enabled = s.seriesCount > 0;
    else if (nTag == 1082 || nTag == 1102)
        result.enabled = bActive && s.frames > 1;
    else if (nTag == 1087 || nTag == 1107)
        result.enabled = s.firstFile16BitGrey;
    else if (In(nTag, 1080, 1089) || In(nTag, 1100, 1109) || In(nTag, 1120, 1129))
        result.enabled = s.seriesCount > 0;
    else if (nTag == 2010 || nTag == 2020 || nTag == 2050 || nTag == 2060 || nTag == 2070)
        result.enabled = menu(nTag);
    else if (nTag == 3100 || nTag == 3180 || nTag == 3190 || nTag == 3200)
        result.enabled = bActive;
    else if (nTag == 3120)
    {
        // With both views hidden the icon goes back to its off picture; the menu item of the same
        // tag keeps its tick in that case and is only disabled.
        const bool bShown = !s.seriesViewHidden || !s.mprViewHidden;
        result.image = s.allLocalizerLines && bSeries && bShown ? "localizer-on" : "localizer";
        result.enabled = bSeries && bShown;
    }
    else if (nTag == 3130)
    {
        result.image = s.crossReferenceLines && bSeries ? "scout-lines-on" : "scout-lines";
        result.enabled = bSeries;
    }
    else if (nTag == 3080)
        result.image = s.syncFrames ? "frames-sync-on" : "frames-sync";
    else if (nTag == 3090)
        result.image = s.syncLevelWindow ? "level-window-sync-on" : "level-window-sync";
    else if (In(nTag, 5010, 5013))
        result.enabled = menu(nTag);
    else if (In(nTag, 5020, 5025) || In(nTag, 5040, 5080))
        result.enabled = bActive;
    else if (nTag == 5030 || nTag == 5031)
        result.enabled = s.image;
    else if (nTag == 5100 || nTag == 5110)
        result.enabled = bActive && s.frames > 1;
    else if (nTag == 5120)
        result.enabled = bActive && s.allFrames > 1;
    else if (nTag == 5130 || nTag == 5140)
        result.enabled = bSeries;
    else if (nTag == 5141 || nTag == 5142)
        result.enabled = s.pixelSpacing;
    else if (nTag == 5143)
        result.enabled = s.usRegions;
    else
    {
        // Every other item first brings the palette pop-up up to date.
        if (bSeries)
            result.paletteTag = 5150 + s.palette;
        if (In(nTag, 6010, 6100))
            result.enabled = bActive;
        else if (nTag == 7060)
            result.enabled = menu(7060);
        else if (In(nTag, 7010, 7070))
            result.enabled = bActive && s.frames > 1;
        else
        {
            // Tools 4 to 10 share one identifier, so with any of them the highlight goes to
            // Selection whichever item is being checked here. For another tool, only an item whose
            // row holds that tool reports itself; the others leave the field at its default.
            if (IsSelectionTool(s.tool))
                result.selectedIdentifier = "Selection";
            else if (const ToolEntry* entry = ToolOfTag(nTag); entry != nullptr && entry->tool == s.tool)
                result.selectedIdentifier = identifier.empty() ? entry->identifier : identifier;
            result.enabled = nTag != 14010 || s.mprViewHidden;
        }
    }
    return result;
}

bool CommandValidation::readsMedia(int nTag)
{
    return nTag == 1018 || nTag == 1019;
}

// Reads the state in stages and returns early when there is no document, no active series or no
// framework series. The fields of the later stages then keep their default values, and the rules
// work from those.
CommandState CommandValidation::gather(const AppDelegate& delegate, bool bMedia)
{
    CommandState s;
    DICOMDocument* doc = delegate.getDocument();
    s.tool = NSTool::getTool();
    s.busy = delegate.isDicomDirLoadRunning();
    s.applyProcessing = GetApplyProcessingToRange();
    s.applySelection = GetApplySelectionToRange();
    s.applyAnnotations = GetApplyAnnotationsToRange();
    s.applyZoom = GetApplyZoomToRange();
    s.viewAnnotations = bViewAnnotations;
    s.viewTextsAndArrows = bViewTextAndArrows;
    s.viewMeasurements = bViewMeasurements;
    s.viewSelections = bViewSelections;
    s.viewKeptSelections = bViewKeptSelections;
    s.viewRegionsOfInterest = bViewRegionsOfInterest;
    s.viewOverlays = bViewOverlays;
    s.showHorizontalRuler = delegate.getShowHorizontalRuler();
    s.showVerticalRuler = delegate.getShowVerticalRuler();
    s.showGrid = delegate.getShowGrid();
    s.seriesViewHidden = delegate.getSeriesView() == nullptr || delegate.getSeriesView()->isHidden();
    s.mprViewHidden = delegate.getMPRView() == nullptr || delegate.getMPRView()->isHidden();
    // The series view holds the switches it follows; without one the stored switches answer.
    const NSViewSeries* pSeriesView = delegate.getSeriesView();
    s.syncFrames =
        pSeriesView != nullptr ? pSeriesView->getSynchronizedSeriesFrames() : ViewSwitches::synchronizedSeriesFrames;
    s.syncLevelWindow = pSeriesView != nullptr ? pSeriesView->getSynchronizedSeriesLevelWindow()
                                               : ViewSwitches::synchronizedSeriesLevelWindow;
    s.crossReferenceLines =
        pSeriesView != nullptr ? pSeriesView->getDrawCrossReferenceLines() : ViewSwitches::drawCrossReferenceLines;
    s.allLocalizerLines = ViewSwitches::showAllLocalizerLines;
    s.ejectableDICOMDIR = bMedia && EjectableMediumHasDICOMDIR();
    s.dbHasSelectedResults = delegate.getDBHasSelectedResults();
    if (const QClipboard* clipboard = QGuiApplication::clipboard())
        if (const QMimeData* data = clipboard->mimeData())
            s.pasteboardHasItems = !data->formats().isEmpty();
    if (doc == nullptr)
        return s;
    s.seriesCount = doc->getSeriesCount();
    s.activeIndex = doc->getActiveSeries();
    std::shared_ptr<DICOMSeries> series = doc->getSeries();
    s.activeSeries = series != nullptr;
    CDicomSeries* pSeries = series ? series->getDICOMSeries() : nullptr;
    s.canUndo = EditViewCommands::canUndo(pSeries);
    s.canRedo = EditViewCommands::canRedo(pSeries);
    if (series == nullptr)
        return s;
    s.activeFile = series->getActiveDicomFile() != nullptr;
    if (pSeries == nullptr)
        return s;
    s.frameworkSeries = true;
    s.frames = pSeries->GetFrameCount();
    s.allFrames = series->getActualFrameCount();
    s.activeFrame = pSeries->GetActiveFrame();
    // A negative active frame is taken as frame 0; converted as it is, -1 would become a huge
    // index.
    const unsigned long nActive = static_cast<unsigned long>(s.activeFrame < 0 ? 0 : s.activeFrame);
    // Only frames whose decode has finished are read on the main thread.
    s.uiImage = series->isFrameReady(nActive) && !series->isFrameFailed(nActive);
    // While the frame is still being decoded, or after its decode failed, this block is skipped,
    // so the image, region and kept selection fields stay at their defaults until a later gather.
    if (CDicomFrame* pFrame = pSeries->GetFrame(nActive); pFrame != nullptr && s.uiImage && pFrame->HasImage())
    {
        MCImage* pImage = pFrame->GetImage();
        s.image = pImage != nullptr;
        s.monoImage = s.image && pImage->IsMonoImage();
        s.paletteImageWithPalette = s.image && pImage->IsPaletteColor() && pImage->GetImagePalette() != nullptr;
        s.regionExists = pFrame->GetRegion()->Exists();
        s.regionCanUndo = pFrame->RegionCanUndo();
        s.regionCanRedo = pFrame->RegionCanRedo();
        s.keptSelections = pFrame->GetSelectionCount();
    }
    // The two tests look at different files: the first file of the series and the file of the
    // active frame. In a series of mixed files one can pass while the other fails.
    s.firstFile16BitGrey = Is16BitGrey(pSeries->GetDicomFile(0));
    s.activeFrameFile16BitGrey = Is16BitGrey(pSeries->GetDicomFileFromFrame(nActive));
    s.ultrasound = pSeries->IsUSModality();
    s.pixelSpacing = pSeries->HasPixelSpacing();
    s.usRegions = pSeries->HasUSRegions();
    s.unit = static_cast<int>(pSeries->GetUnit());
    // The flags are joined with ||, so one frame is enough to set them. Annotations, ROIs and
    // polylines count over all frames, regions only inside the frame range, both ends included: a
    // range from 2 to 4 tests frames 2, 3 and 4. A polyline alone enables item 2091 but not 4080.
    for (unsigned long i = 0; i < s.frames; ++i)
    {
        const bool bAnnotationOrRoi = pSeries->GetAnnotationCount(i) > 0 || pSeries->GetRoiCount(i) > 0;
        s.annotationsOrRois = s.annotationsOrRois || bAnnotationOrRoi;
        s.annotationsRoisOrPolylines =
            s.annotationsRoisOrPolylines || bAnnotationOrRoi || pSeries->GetPolylineCount(i) > 0;
        if (i >= pSeries->GetFrameRangeFrom() && i <= pSeries->GetFrameRangeTo())
            if (CDicomFrame* pFrame = pSeries->GetFrame(i))
                s.anyRegionInRange = s.anyRegionInRange || pFrame->GetRegion()->Exists();
    }
    // A CT, MR or PT series needs at least 5 frames, so 4 CT slices give false; an enhanced
    // ultrasound series passes with fewer.
    s.volumeSeries =
        (s.frames >= 5 && (pSeries->IsCTModality() || pSeries->IsMRModality() || pSeries->IsPTModality())) ||
        pSeries->IsEnhancedUSModality();
    s.palette = pSeries->GetFrame(nActive) != nullptr ? pSeries->GetFrame(nActive)->GetPalette() : 0;
    // The active series is skipped, since a match with itself would enable items 1062 and 1063
    // when no other series is open.
    for (unsigned long i = 0; i < s.seriesCount; ++i)
    {
        std::shared_ptr<DICOMSeries> other = doc->getSeries(i);
        CDicomSeries* pOther = other ? other->getDICOMSeries() : nullptr;
        if (pOther == nullptr || pOther == pSeries)
            continue;
        s.sameStudyOther = s.sameStudyOther || pSeries->IsTheSameStudy(*pOther);
        s.samePatientOther = s.samePatientOther || pSeries->IsTheSamePatient(*pOther);
    }
    return s;
}

// The enabled state is returned for the caller to apply, while the tick is set here. nullopt comes
// back for a null item, a tag of 0 or a tag without a rule, so that the caller can tell these from
// a disabled item.
std::optional<bool> CommandValidation::validateMenuItem(const AppDelegate& delegate, QAction* item)
{
    if (item == nullptr)
        return std::nullopt;
    const int nTag = MainMenu::TagOf(item);
    if (nTag == 0)
        return std::nullopt;
    const std::optional<ItemValidation> rule = menuRule(nTag, gather(delegate, readsMedia(nTag)));
    if (!rule)
        return std::nullopt;
    if (rule->checked)
    {
        // A QAction shows a tick only when it is checkable, so that is set first. Rules without a
        // tick leave both properties alone.
        item->setCheckable(true);
        item->setChecked(*rule->checked);
    }
    return rule->enabled;
}
