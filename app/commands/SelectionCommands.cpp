/*
 * Connects the selection menu to the regions of the active series. A registration function builds
 * small shared helpers and adds each command with a handler and a test that tells whether it is
 * enabled. The handlers fetch the series anew when they run, change the regions through
 * DocumentSelections or the frame itself, then redraw the views and, where needed, start or stop
 * the timer of the frames view. Commands that need numbers run a modal dialog first. The histogram
 * dialog and the text export are implemented here as well.
 */
#include "SelectionCommands.h"

#include "dialogs/NSHistogramView.h"

#include "shell/AppDelegate.h"
#include "shell/DICOMDocument.h"
#include "shell/DocumentSelections.h"
#include "shell/NSMainWindow.h"
#include "views/NSViewFrames.h"

#include "PlatformPanels.h"
#include "core/Portability.h"
#include "image/MCImage.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"
#include "ui/dialogs/NSCurrentSelectionInformation.h"
#include "ui/dialogs/NSFeather.h"
#include "ui/dialogs/NSSelectPixels.h"
#include "ui/dialogs/NSKeptSelectionInformation.h"
#include "ui/dialogs/NSUSROIInfo.h"
#include "ui/dialogs/NSUSSelectionInfo.h"
#include "ui/dialogs/SelectionPixelText.h"

#include <QAction>
#include <QDialogButtonBox>
#include <QGuiApplication>
#include <QLabel>
#include <QVBoxLayout>

#include <climits>
#include <cstdio>
#include <cstring>

namespace
{
// Holds the one replaceable source of the pressed keys. It is a static inside the function, so it
// is ready at the first call whatever the order of initialization.
std::function<Qt::KeyboardModifiers()>& ModifierSource()
{
    static std::function<Qt::KeyboardModifiers()> source = [] { return QGuiApplication::keyboardModifiers(); };
    return source;
}

// Adds the button row and reports the buttons to the controller. Without bCancel the cancel
// pointer stays null and is passed on as such.
QDialogButtonBox* AddButtons(PlatformWindowController& controller, QDialog& window, QBoxLayout& layout, bool bCancel)
{
    auto* buttons = new QDialogButtonBox(&window);
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    QPushButton* cancel = bCancel ? buttons->addButton(QDialogButtonBox::Cancel) : nullptr;
    // The lambda holds the controller by reference and the connection lasts as long as the button,
    // so the controller must not be destroyed while its window can still be clicked.
    QObject::connect(ok, &QPushButton::clicked, [&controller] { controller.onButtonOK(); });
    if (cancel != nullptr)
        QObject::connect(cancel, &QPushButton::clicked, [&controller] { controller.onButtonCancel(); });
    controller.setStandardButtons(ok, cancel);
    layout.addWidget(buttons);
    return buttons;
}

// Accepts a null series, which lets the helpers below be used as enabling tests when no series is
// open.
CDicomFrame* ActiveFrame(CDicomSeries* pSeries)
{
    return pSeries != nullptr ? pSeries->GetFrame() : nullptr;
}

// A region object may exist and be empty, so the pixel count decides whether something is
// selected.
bool RegionExists(CDicomSeries* pSeries)
{
    CDicomFrame* frame = ActiveFrame(pSeries);
    return frame != nullptr && frame->GetRegion()->GetPixels() > 0;
}

// Looks through the frame range first and then at the active frame, which may lie outside the
// range.
bool AnyRegionExists(CDicomSeries* pSeries)
{
    if (pSeries == nullptr || pSeries->GetFrameCount() == 0)
        return false;
    // The end of the range is limited to the last frame: a range of 5 to 200 in a series of 10
    // frames visits 5 to 9. The test for zero frames above must come first, since 0 - 1 in
    // unsigned arithmetic would be the largest number.
    const unsigned long nTo = std::min(pSeries->GetFrameRangeTo(), pSeries->GetFrameCount() - 1);
    for (unsigned long i = pSeries->GetFrameRangeFrom(); i <= nTo; ++i)
        if (CDicomFrame* frame = pSeries->GetFrame(i); frame != nullptr && frame->GetRegion()->GetPixels() > 0)
            return true;
    return RegionExists(pSeries);
}

// Counts the kept selections of the active frame alone; kept selections of other frames do not
// enable a command.
unsigned long KeptCount(CDicomSeries* pSeries)
{
    CDicomFrame* frame = ActiveFrame(pSeries);
    return frame != nullptr ? frame->GetSelectionCount() : 0;
}

// The delegate's own range check before invert, the modify commands and restore.
bool OutOfRange(CDicomSeries* pSeries)
{
    // True only if the selection applies to the range and the active frame lies outside it.
    // Otherwise the command goes on without a message.
    if (!DocumentSelections::appliesToRange(pSeries) || DocumentSelections::isActiveFrameInRange(pSeries))
        return false;
    NSUtilities::showWarningMessage("Error: This frame is out of frame range!");
    return true;
}

// A statistics window over the series.
template <typename Window> std::unique_ptr<PlatformWindowController> OpenOn(CDicomSeries* pSeries)
{
    // Window may be any controller with a setSeries method. The series is set before the caller
    // runs the window, and the result is returned as the base class so that one variable can hold
    // any of the four dialogs.
    auto window = std::make_unique<Window>();
    window->setSeries(pSeries);
    return window;
}

} // namespace

// --- dialogs ------------------------------------------------------------------------------------

NSHistogramPanel::NSHistogramPanel() : PlatformWindowController("NSHistogramPanel") {}

// The view works in bins, so both pixel values are converted first. Before the window is built
// there is no view and the call does nothing.
void NSHistogramPanel::setLimits(int nMin, int nMax)
{
    if (viewHistogram != nullptr)
        viewHistogram->setLimitBins(viewHistogram->BinOfValue(nMin), viewHistogram->BinOfValue(nMax));
}

// -1 stands for no value, as when the window was never built; the histogram command makes no
// selection if either limit is -1.
int NSHistogramPanel::getMinValue() const
{
    return viewHistogram != nullptr ? viewHistogram->getMinValue() : -1;
}

int NSHistogramPanel::getMaxValue() const
{
    return viewHistogram != nullptr ? viewHistogram->getMaxValue() : -1;
}

void NSHistogramPanel::buildWindow(QDialog& window)
{
    window.setWindowTitle("Select by Histogram");
    auto* layout = new QVBoxLayout(&window);
    // The window is the parent of the view and deletes it, so the panel holds a plain pointer that
    // it must not delete.
    viewHistogram = new NSHistogramView(&window);
    layout->addWidget(viewHistogram);
    AddButtons(*this, window, *layout, true);
}

void NSHistogramPanel::windowDidLoad()
{
    // The close code starts as cancel, so only a later change of it can make the dialog count as
    // accepted.
    setCloseCode(CloseCancel);
    // Needs the view that buildWindow creates and the series that the caller sets before runModal.
    viewHistogram->setDicomSeries(m_pSeries);
    CDicomFrame* frame = ActiveFrame(m_pSeries);
    // Records that there is a frame to preview on. The command reads this after the dialog has
    // closed to decide whether a preview must be undone.
    m_bPreview = frame != nullptr;
}

// --- export ---------------------------------------------------------------------------------------

bool SelectionCommands::exportSelectionToTextFile(CDicomSeries* pSeries, const std::string& path)
{
    // Without an active frame the text is empty and an empty file is still written; the result
    // tells about the writing, not about whether anything was selected.
    CDicomFrame* frame = ActiveFrame(pSeries);
    const std::string text = frame != nullptr ? SelectionPixelText(frame->GetImage(), frame->GetRegion()) : "";
    return WriteBinaryFile(CStringA(path.c_str()), text.data(), static_cast<unsigned long>(text.size()));
}

void SelectionCommands::setModifierSource(std::function<Qt::KeyboardModifiers()> source)
{
    // Replaces the source of the pressed keys that the restore command reads. An empty function
    // brings back the real keyboard.
    ModifierSource() = source ? std::move(source) : [] { return QGuiApplication::keyboardModifiers(); };
}

// --- the commands -------------------------------------------------------------------------------------

void RegisterSelectionCommands(AppDelegate& delegate)
{
    AppDelegate* d = &delegate;
    // The series is looked up at each call and not captured, because the active one can change
    // between registration and use.
    const auto series = [d]() { return d->activeDicomSeries(); };
    const auto selections = [d]() { return DocumentSelections(*d->getDocument()); };
    // Keeps the timer running exactly while the active frame has a selected pixel. It is called
    // after commands that can either create or remove a selection.
    const auto timerFollowsSelection = [d, series]()
    {
        if (RegionExists(series()))
            d->getFramesView()->startTimer();
        else
            d->getFramesView()->stopTimer();
    };
    // Removes the region from the frames concerned, then stops the timer and redraws. Crop and
    // keep use it too, so they must take what they need from the region beforehand.
    const auto deselect = [d, series]()
    {
        DocumentSelections::forFramesConcerned(series(), true, [](CDicomFrame& frame) { frame.RemoveRegion(); });
        d->getFramesView()->stopTimer();
        d->redrawViews();
    };
    // Adapts a test on a series to the form the delegate expects. The test gets the series active
    // at the time of the check, which may be null, so each test has to cope with that.
    const auto add = [d](const char* name, AppDelegate::Action perform, std::function<bool(CDicomSeries*)> enabled)
    {
        d->addAction(name, std::move(perform),
                     [d, enabled = std::move(enabled)](QAction*) { return enabled(d->activeDicomSeries()); });
    };
    const auto hasImage = [](CDicomSeries* s) { return s != nullptr && s->GetImage() != nullptr; };

    add(
        "onMenuSelectionSelectAll:",
        [d, series](QAction*)
        {
            CDicomSeries* pSeries = series();
            MCImage* image = pSeries != nullptr ? pSeries->GetImage() : nullptr;
            if (image == nullptr)
                return;
            // The right and bottom edges belong to the region: an image of 512 x 512 gives the
            // rectangle 0, 0, 511, 511.
            CRect rect(0, 0, static_cast<int>(image->GetWidth()) - 1, static_cast<int>(image->GetHeight()) - 1);
            // Only the active frame gets the new region; unlike deselect, this does not go through
            // forFramesConcerned.
            pSeries->GetFrame()->NewRegion(rect);
            d->getFramesView()->startTimer();
            d->redrawViews();
        },
        hasImage);

    add(
        "onMenuSelectByHistogram:",
        [d, series, timerFollowsSelection](QAction*)
        {
            CDicomSeries* pSeries = series();
            if (pSeries == nullptr || pSeries->GetFrame() == nullptr)
                return;
            NSHistogramPanel panel;
            // The series must be set before runModal, since windowDidLoad hands it to the
            // histogram view.
            panel.setDicomSeries(pSeries);
            const int nCode = panel.runModal();
            // The preview goes, with the option off so that only the active frame is touched.
            if (panel.hasPreview())
            {
                // The user's option is saved here and put back after the undo, so the final
                // selection below follows it again.
                const bool bRange = GetApplySelectionToRange();
                SetApplySelectionToRange(false);
                pSeries->GetFrame()->UndoRegion();
                pSeries->GetFrame()->GetRegion()->FreeExtraUndo();
                SetApplySelectionToRange(bRange);
            }
            // The selection is made again from the chosen limits after the preview has been
            // removed; a cancelled dialog leaves just the undone preview.
            if (nCode == 1 && panel.getMinValue() != -1 && panel.getMaxValue() != -1)
                DocumentSelections(*d->getDocument())
                    .modifySelectionSimilarOfSeries(pSeries, panel.getMinValue(), panel.getMaxValue());
            // The timer is set from the region that remains, since the dialog may have been
            // cancelled or the limits may match no pixel.
            timerFollowsSelection();
            d->redrawViews();
        },
        hasImage);

    add(
        "onMenuSelectionDeselect:", [deselect](QAction*) { deselect(); }, RegionExists);

    add(
        "onMenuSelectionInvert:",
        [d, series](QAction*)
        {
            if (series() == nullptr || OutOfRange(series()))
                return;
            DocumentSelections(*d->getDocument()).invertSelection();
            d->redrawViews();
        },
        RegionExists);

    add(
        "onMenuSelectionCropToSelection:",
        [d, series, deselect](QAction*)
        {
            CDicomSeries* pSeries = series();
            if (!RegionExists(pSeries))
                return;
            // The rectangle is read before deselect, which removes the region it comes from.
            const CRect rect = pSeries->GetFrame()->GetRegionRect();
            deselect();
            // A crop the series refuses leaves it as it was, selection included.
            if (!pSeries->CropToSelection(rect))
                DocumentSelections::forFramesConcerned(pSeries, true, [](CDicomFrame& frame) { frame.UndoRegion(); });
            // The crop can change the size of the images, so tiles and scales are computed anew
            // and a plain redraw would not do.
            d->calculateTileSizesAndScales(true);
        },
        RegionExists);

    // Erase and fill differ in a single call, so one loop registers both. bFill is captured by
    // value, because each handler runs long after the loop has ended.
    for (const bool bFill : {false, true})
        add(
            bFill ? "onMenuSelectionFillSelectedArea:" : "onMenuSelectionEraseSelectedArea:",
            [d, series, bFill](QAction*)
            {
                CDicomSeries* pSeries = series();
                // The enabling test is repeated inside the handler, so a call that arrives without
                // a region ends here and does not reach a null frame below.
                if (!RegionExists(pSeries))
                    return;
                MCRegion* region = pSeries->GetFrame()->GetRegion();
                if (bFill)
                    pSeries->FillImage(region);
                else
                    pSeries->ClearImage(region);
                d->calculateTileSizesAndScales(true);
            },
            RegionExists);

    add(
        "onMenuSelectionFeather:",
        [d, series, selections](QAction*)
        {
            if (series() == nullptr)
                return;
            NSFeather dialog;
            // 1 is the code of an accepted dialog; with any other code the selection stays as it
            // is and the views are merely redrawn.
            if (dialog.runModal() == 1)
                selections().modifySelectionFeather(static_cast<uint32_t>(dialog.getPixels()));
            d->redrawViews();
        },
        RegionExists);

    // These commands take no number, so a table of method pointers and one handler cover them. A
    // further command of this kind needs only a new row.
    const struct
    {
        const char* action;
        void (DocumentSelections::*modify)();
    } modifiers[] = {
        {"onMenuSelectionModifySimilar:", &DocumentSelections::modifySelectionSimilar},
        {"onMenuSelectionModifyGrow:", &DocumentSelections::modifySelectionGrow},
        {"onMenuSelectionModifySmartSimilar:", &DocumentSelections::modifySelectionSmartSimilar},
        {"onMenuSelectionModifySmartGrow:", &DocumentSelections::modifySelectionSmartGrow},
        {"onMenuSelectionModifyAddInterior:", &DocumentSelections::modifySelectionAddInterior},
    };
    // The handler copies the method pointer out of the row, because the table is local to this
    // function and gone when the command runs.
    for (const auto& each : modifiers)
        add(
            each.action,
            [d, series, selections, modify = each.modify](QAction*)
            {
                if (series() == nullptr || OutOfRange(series()))
                    return;
                DocumentSelections document = selections();
                (document.*modify)();
                d->redrawViews();
            },
            RegionExists);

    // Like the table above, for methods that take a number of pixels. The anchor names the help
    // topic of the shared dialog. It is kept as a plain pointer, which stays valid because it
    // points to a string literal.
    const struct
    {
        const char* action;
        const char* anchor;
        void (DocumentSelections::*modify)(uint32_t);
    } pixelModifiers[] = {
        {"onMenuSelectionModifyExpand:", "selection_modify_expand", &DocumentSelections::modifySelectionExpand},
        {"onMenuSelectionModifyContract:", "selection_modify_contract", &DocumentSelections::modifySelectionContract},
        {"onMenuSelectionModifyTraceContour:", "selection_modify_trace_contour",
         &DocumentSelections::modifySelectionTraceContour},
        {"onMenuSelectionModifySurround:", "selection_modify_surround", &DocumentSelections::modifySelectionSurround},
    };
    for (const auto& each : pixelModifiers)
        add(
            each.action,
            [d, series, selections, anchor = each.anchor, modify = each.modify](QAction*)
            {
                // The range is checked before the dialog opens, so the user is not asked for a
                // number that could not be used.
                if (series() == nullptr || OutOfRange(series()))
                    return;
                NSSelectPixels dialog;
                dialog.setHelpAnchor(anchor);
                if (dialog.runModal() == 1)
                {
                    DocumentSelections document = selections();
                    (document.*modify)(dialog.getPixels());
                }
                d->redrawViews();
            },
            RegionExists);

    // Registers going back and going forward through the earlier selections with one handler;
    // bRedo picks the direction in the test, the action and the name.
    for (const bool bRedo : {false, true})
        add(
            bRedo ? "onMenuSelectionNextSelection:" : "onMenuSelectionPreviousSelection:",
            [d, series, timerFollowsSelection, bRedo](QAction*)
            {
                CDicomSeries* pSeries = series();
                CDicomFrame* frame = ActiveFrame(pSeries);
                // The active frame decides whether there is a step to take; the step itself is
                // then applied to the frames concerned.
                if (frame == nullptr || !(bRedo ? frame->RegionCanRedo() : frame->RegionCanUndo()))
                    return;
                DocumentSelections::forFramesConcerned(
                    pSeries, false, [bRedo](CDicomFrame& each) { bRedo ? each.RedoRegion() : each.UndoRegion(); });
                // The region reached by the step may be empty or not, so the timer can need
                // starting as well as stopping.
                timerFollowsSelection();
                d->redrawViews();
            },
            [bRedo](CDicomSeries* s)
            {
                CDicomFrame* frame = ActiveFrame(s);
                return frame != nullptr && (bRedo ? frame->RegionCanRedo() : frame->RegionCanUndo());
            });

    add(
        "onMenuSelectionKeepSelection:",
        [series, selections, deselect](QAction*)
        {
            if (series() == nullptr)
                return;
            // Keeping must come before deselect, which removes the region that is to be kept.
            selections().keepSelection(nullptr);
            deselect();
        },
        RegionExists);

    const auto hasKept = [](CDicomSeries* s) { return KeptCount(s) > 0; };
    // Both information commands share the handler but not the test: the kept one needs a kept
    // selection in the active frame, the current one a region in any frame of the range or in the
    // active frame.
    for (const bool bKept : {true, false})
        add(
            bKept ? "onMenuSelectionKeptSelectionInfo:" : "onMenuSelectionCurrentSelectionInfo:",
            [d, series, bKept](QAction*)
            {
                CDicomSeries* pSeries = series();
                if (pSeries == nullptr)
                    return;
                // Ultrasound images are calibrated by their regions rather than by pixel spacing.
                const bool bUS = pSeries->IsUSModality();
                std::unique_ptr<PlatformWindowController> window;
                if (bKept)
                    window = bUS ? OpenOn<NSUSROIInfo>(pSeries) : OpenOn<NSKeptSelectionInformation>(pSeries);
                else
                    window = bUS ? OpenOn<NSUSSelectionInfo>(pSeries) : OpenOn<NSCurrentSelectionInformation>(pSeries);
                window->runModal();
                // Only the window for kept selections is followed by a redraw of the views.
                if (bKept)
                    d->redrawViews();
            },
            bKept ? std::function<bool(CDicomSeries*)>(hasKept) : std::function<bool(CDicomSeries*)>(AnyRegionExists));

    add(
        "onMenuSelectionRestoreKeptSelection:",
        [d, series](QAction*)
        {
            CDicomSeries* pSeries = series();
            if (pSeries == nullptr || OutOfRange(pSeries))
                return;
            // The keys are read once, before the frames are visited, so all of them are restored
            // with the same mode even if a key is released meanwhile.
            const Qt::KeyboardModifiers keys = ModifierSource()();
            const bool bControl = keys.testFlag(Qt::ControlModifier), bShift = keys.testFlag(Qt::ShiftModifier);
            // Both keys together must be tested first, or Shift alone would catch that case.
            // Control and Shift give 3, Shift 2, Control 1 and no key 0.
            const unsigned char nMode = bControl && bShift ? 3 : bShift ? 2 : bControl ? 1 : 0;
            DocumentSelections::forFramesConcerned(
                pSeries, true, [nMode](CDicomFrame& frame) { frame.RestoreKeptSelection(0, nMode); });
            // The timer is started only if the active frame has a selected pixel after the
            // restore.
            if (RegionExists(pSeries))
                d->getFramesView()->startTimer();
            d->redrawViews();
        },
        hasKept);

    add(
        "onMenuSelectionClearKeptSelection:",
        [d, series](QAction*)
        {
            DocumentSelections::forFramesConcerned(series(), true,
                                                   [](CDicomFrame& frame) { frame.DeleteAllSelections(); });
            d->redrawViews();
        },
        hasKept);

    add(
        "onMenuSelectionExportToTextFile:",
        [d, series](QAction*)
        {
            CDicomSeries* pSeries = series();
            if (pSeries == nullptr)
                return;
            PanelRequest request;
            request.kind = PanelKind::Save;
            // The suggested name carries the active frame's index as the series counts it, so
            // index 4 gives "Frame 4-selection.txt".
            request.nameField = "Frame " + std::to_string(pSeries->GetActiveFrame()) + "-selection.txt";
            request.allowedTypes = {"txt"};
            request.directory = d->getPathURL();
            // The series may be gone when the sheet ends: its completion looks it up again.
            PlatformPanels::Begin(request,
                                  [d, pSeries](const PanelResult& result)
                                  {
                                      // The captured pointer is only compared here and is not
                                      // followed until it has proved equal to the active series. A
                                      // cancelled panel, an empty path or another active series
                                      // ends the export without a message.
                                      if (!result.ok || result.Path().empty() || d->activeDicomSeries() != pSeries)
                                          return;
                                      if (!SelectionCommands::exportSelectionToTextFile(pSeries, result.Path()))
                                          NSUtilities::showWarningMessage("The file could not be created");
                                  });
        },
        RegionExists);
}
