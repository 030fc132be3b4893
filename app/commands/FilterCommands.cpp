/*
 * Connects the filter menu actions to the CDicomSeries filters and applies each one to the whole
 * active series. An action either starts at once or first runs a modal dialog whose settings are
 * packed into a closure; both paths end in LongSeriesOperation::run. That function runs the
 * closure on a worker thread while the calling thread keeps a progress window alive, then undoes a
 * canceled change where it can and refreshes the frames. Its answer tells whether the series
 * stayed changed, and only then are the coronal and sagittal series rebuilt.
 */
#include "FilterCommands.h"

#include "EditViewCommands.h"

#include "dialogs/NSAdjustEdgeEnhancement.h"
#include "dialogs/NSSelectRadius.h"
#include "dialogs/NSSelectRadiusAmountThreshold.h"
#include "dialogs/NSSelectRadiusThreshold.h"
#include "dialogs/NSSimpleMask.h"
#include "dialogs/NSSubtraction.h"
#include "shell/AppDelegate.h"
#include "shell/DICOMSeries.h"

#include "Dispatch.h"
#include "PlatformRunLoop.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <QAction>
#include <QApplication>
#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace
{
using CommandSupport::activeSeries;

// One observer shared by all runs. It is created at first use, so setting it does not depend on
// the order in which static objects are initialised.
LongSeriesOperation::Observer& ObserverSlot()
{
    static LongSeriesOperation::Observer observer;
    return observer;
}

// The windows other than the progress window stop repainting while it lives.
class HeldPainting
{
public:
    explicit HeldPainting(const QWidget* except)
    {
        // Only windows switched off here are remembered, so one that was already held by someone
        // else stays held when this object goes.
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget != except && widget->isVisible() && widget->updatesEnabled())
            {
                widget->setUpdatesEnabled(false);
                m_held.emplace_back(widget);
            }
    }
    ~HeldPainting()
    {
        // A window can be destroyed while it is held; its QPointer is then null and is skipped.
        for (const QPointer<QWidget>& widget : m_held)
            if (widget)
                widget->setUpdatesEnabled(true);
    }
    HeldPainting(const HeldPainting&) = delete;
    HeldPainting& operator=(const HeldPainting&) = delete;

private:
    std::vector<QPointer<QWidget>> m_held;
};

// Ties the enter and leave calls to a scope, so they stay paired even when an exception leaves the
// block.
class HeldTimers
{
public:
    HeldTimers() { PlatformRunLoop::EnterBlockingRun(); }
    ~HeldTimers() { PlatformRunLoop::LeaveBlockingRun(); }
    HeldTimers(const HeldTimers&) = delete;
    HeldTimers& operator=(const HeldTimers&) = delete;
};

// Frames that hand their images to their files keep no undo step to go back to.
bool CanTakeBack(CDicomSeries& series)
{
    // The series flag settles the answer without a look at the frames. Otherwise one frame with
    // the flag is enough to refuse, since an undo would restore its neighbours and leave that
    // frame filtered. Null frames are passed over.
    if (series.GetCreateSingleImage())
        return false;
    for (unsigned long i = 0; i < series.GetActualFrameCount(); ++i)
        if (CDicomFrame* frame = series.GetActualFrame(i); frame != nullptr && frame->GetCreateSingleImage())
            return false;
    return true;
}

void TakeBack(CDicomSeries& series)
{
    // The undo runs first, before the frames are told to free anything that belongs to it.
    series.Undo();
    for (unsigned long i = 0; i < series.GetActualFrameCount(); ++i)
        if (CDicomFrame* frame = series.GetActualFrame(i))
            frame->FreeExtraUndo();
}

// The displayed images are dropped before the series announces the change and makes its thumbnail,
// so both work from the current pixels. The caller has already checked that the CDicomSeries is
// not null.
void RefreshFrames(DICOMSeries& series)
{
    CDicomSeries* pSeries = series.getDICOMSeries();
    for (unsigned long i = 0; i < pSeries->GetActualFrameCount(); ++i)
        if (CDicomFrame* frame = pSeries->GetActualFrame(i))
            frame->DiscardUIImage();
    series.framesChanged();
    series.createThumbnail();
}
} // namespace

void LongSeriesOperation::setObserver(Observer observer)
{
    // An empty observer turns the calls off, because run tests the slot before each use. There is
    // no lock: set it on the thread that calls run, and not from the worker.
    ObserverSlot() = std::move(observer);
}

// True means the operation reported a change and the change was kept. False covers a missing or
// busy series, an operation that failed or changed nothing, and a change taken back after Cancel.
bool LongSeriesOperation::run(DICOMSeries& series, const std::string& message, const Operation& operation)
{
    CDicomSeries* pSeries = series.getDICOMSeries();
    if (pSeries == nullptr || !CommandSupport::waitUntilIdle(series))
        return false;
    // Decided once, before the work starts: the same answer hides the Cancel button now and
    // permits the undo later.
    const bool canTakeBack = CanTakeBack(*pSeries);
    NSWaitProgressCancel progress;
    progress.setMessageString(message);
    // The series' operations tell no progress: the bar shows that work goes on.
    progress.setProgressMaxValue(0);
    if (!canTakeBack)
        progress.hideCancelButton();
    // A plain bool is enough: the worker writes it before setting the atomic flag, and this thread
    // reads it only after seeing that flag.
    bool changed = false;
    bool canceled = false;
    {
        // Both holds end with this block, timers first and painting second, so the undo and the
        // refresh below run with windows and timers back to normal.
        HeldPainting painting(progress.window());
        HeldTimers timers;
        progress.beginModalSession();
        std::atomic<bool> done{false};
        DispatchGroup group;
        // The closure captures locals by reference; they stay alive because the loop below does
        // not end before the flag is set.
        group.Async(
            [&]
            {
                // Done however the operation ends, so the wait below always ends.
                struct Finish
                {
                    std::atomic<bool>& flag;
                    ~Finish() { flag = true; }
                } finish{done};
                changed = operation(*pSeries);
            });
        // The body runs at least once, even if the work is already done. With an operation of 12
        // ms, and ignoring the time spent in the window, passes start at 0, 5 and 10 ms and the
        // loop ends at about 15 ms.
        do
        {
            if (ObserverSlot())
                ObserverSlot()(progress);
            progress.runModalSession();
            // Tested again so that no sleep is added when the work ended during this pass.
            if (!done)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
        } while (!done);
        // The flag is set from inside the task, slightly before the task itself is over, so the
        // group must still be waited for. A false answer overrides what the operation reported.
        if (!group.Wait())
            changed = false;
        // One more pass lets a click on Cancel made during the last sleep count before the state
        // is read.
        progress.runModalSession();
        canceled = progress.isCanceled();
        progress.endModalSession();
    }
    // Cancel does not interrupt the operation; it runs to its end and is then undone. Without a
    // reported change nothing is undone, since Undo could then take back an earlier step: a filter
    // that returns false after Cancel leaves the series as it is.
    if (changed && canceled && canTakeBack)
    {
        TakeBack(*pSeries);
        changed = false;
    }
    // Done after failure and undo as well, so no image made from intermediate pixels stays on
    // display.
    RefreshFrames(series);
    return changed;
}

namespace
{
const char* const kFilterMessage = "Applying the filter...";

// The series filter on the active series; the views show the result.
void ApplyFilter(AppDelegate& delegate, const LongSeriesOperation::Operation& operation)
{
    DICOMSeries* series = activeSeries(delegate);
    if (series == nullptr || series->getDICOMSeries() == nullptr)
        return;
    if (LongSeriesOperation::run(*series, kFilterMessage, operation))
        delegate.createCoronalAndSagittalSeries(false);
    // Needed even when run answers false, because the frames' images may have been discarded.
    delegate.redrawViews();
}

// A filter with parameters: the dialog previews on the active frame and gives them back; the
// series is changed only after it has closed, with the frame's own image back in place.
template <typename Dialog, typename Setup, typename MakeOperation>
void ApplyFilterWithDialog(AppDelegate& delegate, Setup setup, MakeOperation makeOperation)
{
    DICOMSeries* series = activeSeries(delegate);
    if (series == nullptr || series->getDICOMSeries() == nullptr || !CommandSupport::waitUntilIdle(*series))
        return;
    // The dialog lives until this function returns, which is after run has finished, so an
    // operation may point into it.
    Dialog dialog;
    // Type and help anchor are set before the dialog receives the series. The idle wait above
    // protects the preview; run waits again, since work may have begun while the dialog was open.
    setup(dialog);
    dialog.setSeries(series->getDICOMSeries());
    if (dialog.runModal() != 0)
    {
        // Built only after the dialog was accepted, so it reads the final values. A result of 0
        // skips the filter but still redraws, which clears the preview from the views.
        const LongSeriesOperation::Operation operation = makeOperation(dialog);
        if (LongSeriesOperation::run(*series, kFilterMessage, operation))
            delegate.createCoronalAndSagittalSeries(false);
    }
    delegate.redrawViews();
}

template <typename Dialog> auto WithType(int type, const char* anchor)
{
    // The anchor is kept as a bare pointer, so it must outlive the action; the string literals in
    // the tables do.
    return [type, anchor](Dialog& dialog)
    {
        dialog.setType(type);
        dialog.setHelpAnchor(anchor);
    };
}
} // namespace

void RegisterFilterCommands(AppDelegate& delegate)
{
    // The actions keep this pointer and use it when triggered, so the delegate must outlive them.
    AppDelegate* d = &delegate;
    const struct
    {
        const char* action;
        bool (CDicomSeries::*filter)();
    } plain[] = {
        {"onMenuFilterBlur:", &CDicomSeries::FilterBlur},
        {"onMenuFilterBlurMore:", &CDicomSeries::FilterBlurMore},
        {"onMenuFilterGaussianBlur:", &CDicomSeries::FilterGaussianBlur},
        {"onMenuFilterSharpen:", &CDicomSeries::FilterSharpen},
        {"onMenuFilterSharpenMore:", &CDicomSeries::FilterSharpenMore},
        {"onMenuFilterEnhanceFocus:", &CDicomSeries::FilterEnhanceFocus},
        {"onMenuFilterEdgeDetectionLaplacian:", &CDicomSeries::FilterLaplacian},
        {"onMenuFilterEdgeDetectionLaplacianOfGaussian:", &CDicomSeries::FilterLaplacianOfGaussian},
        {"onMenuFilterEdgeDetectionPrewitt:", &CDicomSeries::FilterPrewitt},
        {"onMenuFilterEdgeDetectionSobel:", &CDicomSeries::FilterSobel},
        {"onMenuFilterEdgeDetectionKirsch:", &CDicomSeries::FilterKirsch},
        {"onMenuFilterEdgeEnhancementLaplacian:", &CDicomSeries::FilterEdgeEnhancementLaplacian},
        {"onMenuFilterEdgeEnhancementPrewitt:", &CDicomSeries::FilterEdgeEnhancementPrewitt},
        {"onMenuFilterEdgeEnhancementSobel:", &CDicomSeries::FilterEdgeEnhancementSobel},
        {"onMenuFilterEdgeEnhancementKirsch:", &CDicomSeries::FilterEdgeEnhancementKirsch},
    };
    for (const auto& each : plain)
    {
        // Copied out of the row because the table is gone once this function returns, while the
        // action runs later.
        auto filter = each.filter;
        d->addAction(each.action,
                     [d, filter](QAction*) { ApplyFilter(*d, [filter](CDicomSeries& s) { return (s.*filter)(); }); });
    }

    const struct
    {
        const char* action;
        // The type only configures the dialog; the member pointer alone picks the filter, so both
        // must agree within a row. The numbers do not follow row order: median is 3 and maximum 2.
        // Accepting radius 2 under OnMenuFilterMaxMask: opens type 2 and calls FilterMaxMask(2).
        int type;
        const char* anchor;
        bool (CDicomSeries::*filter)(int);
    } radius[] = {
        {"onMenuFilterSmoothing:", 0, "filter_smoothing", &CDicomSeries::FilterSmoothing},
        {"OnMenuFilterMinMask:", 1, "filter_min_mask", &CDicomSeries::FilterMinMask},
        {"OnMenuFilterMedianMask:", 3, "filter_median_mask", &CDicomSeries::FilterMedianMask},
        {"OnMenuFilterMaxMask:", 2, "filter_max_mask", &CDicomSeries::FilterMaxMask},
    };
    for (const auto& each : radius)
    {
        auto filter = each.filter;
        auto setup = WithType<NSSelectRadius>(each.type, each.anchor);
        d->addAction(each.action,
                     [d, filter, setup](QAction*)
                     {
                         ApplyFilterWithDialog<NSSelectRadius>(*d, setup,
                                                               [filter](NSSelectRadius& dialog)
                                                               {
                                                                   // Read here on the calling thread and captured by
                                                                   // value, so the worker does not touch the dialog.
                                                                   const int r = dialog.getRadius();
                                                                   return [filter, r](CDicomSeries& s)
                                                                   { return (s.*filter)(r); };
                                                               });
                     });
    }

    const struct
    {
        const char* action;
        int type;
        const char* anchor;
        // Takes radius, then threshold. Both are int, so swapped arguments would compile
        // unnoticed.
        bool (CDicomSeries::*filter)(int, int);
    } radiusThreshold[] = {
        {"onMenuFilterLocalAveraging:", 0, "filter_local_averaging", &CDicomSeries::FilterLocalAveraging},
        {"onMenuFilterDustAndScratches:", 1, "filter_dust_and_scratches", &CDicomSeries::FilterDustAndScratches},
    };
    for (const auto& each : radiusThreshold)
    {
        auto filter = each.filter;
        auto setup = WithType<NSSelectRadiusThreshold>(each.type, each.anchor);
        d->addAction(each.action,
                     [d, filter, setup](QAction*)
                     {
                         ApplyFilterWithDialog<NSSelectRadiusThreshold>(*d, setup,
                                                                        [filter](NSSelectRadiusThreshold& dialog)
                                                                        {
                                                                            const int r = dialog.getRadius(),
                                                                                      t = dialog.getThreshold();
                                                                            return [filter, r, t](CDicomSeries& s)
                                                                            { return (s.*filter)(r, t); };
                                                                        });
                     });
    }

    d->addAction("onMenuFilterUnsharpMask:",
                 [d](QAction*)
                 {
                     ApplyFilterWithDialog<NSSelectRadiusAmountThreshold>(
                         *d, [](NSSelectRadiusAmountThreshold& dialog) { dialog.setHelpAnchor("filter_unsharp_mask"); },
                         [](NSSelectRadiusAmountThreshold& dialog)
                         {
                             // Three ints again: the order radius, amount, threshold must match
                             // the call below.
                             const int r = dialog.getRadius(), a = dialog.getAmount(), t = dialog.getThreshold();
                             return [r, a, t](CDicomSeries& s) { return s.FilterUnsharpMask(r, a, t); };
                         });
                 });
    d->addAction("onMenuFilterAdjustEdgeEnhancement:",
                 [d](QAction*)
                 {
                     ApplyFilterWithDialog<NSAdjustEdgeEnhancement>(
                         *d, [](NSAdjustEdgeEnhancement&) {},
                         [](NSAdjustEdgeEnhancement& dialog)
                         {
                             const int a = dialog.getAmount();
                             return [a](CDicomSeries& s) { return s.FilterAdjustEdgeEnhancement(a); };
                         });
                 });
    d->addAction("onMenuFilterSubtraction:",
                 [d](QAction*)
                 {
                     ApplyFilterWithDialog<NSSubtraction>(
                         *d, [](NSSubtraction&) {},
                         [](NSSubtraction& dialog)
                         {
                             const int mask = dialog.getMaskImage(), dx = dialog.getOffsetX(), dy = dialog.getOffsetY();
                             // Only the value 1 inverts; any other state of the control counts as
                             // off.
                             const bool invert = dialog.getInvert() == 1;
                             return [=](CDicomSeries& s) { return s.FilterSubtraction(mask, dx, dy, invert); };
                         });
                 });
    d->addAction("onMenuFilterSimpleMask:",
                 [d](QAction*)
                 {
                     // The mask list holds the dialog's buffers, which live until the command ends.
                     ApplyFilterWithDialog<NSSimpleMask>(
                         *d, [](NSSimpleMask&) {},
                         [](NSSimpleMask& dialog)
                         {
                             // A pointer into the dialog, not a copy, and the worker reads through
                             // it. This holds because run returns only after the worker has ended;
                             // an operation kept for later would be left with a dangling pointer.
                             tagMASKLIST* list = &dialog.clMaskList;
                             return [list](CDicomSeries& s) { return s.FilterMask(*list); };
                         });
                 });
}
