/*
 * Applies selection edits to the frames of a series: the active frame alone, or the series' whole
 * frame range when the user option asks for it and the series has two frames or more. The modify,
 * region, wand and picker methods each wrap their edit in a small function that holds its
 * arguments by value and hand it to applyToFrames, which waits for a running decode, warns when
 * the active frame lies outside the range, shows progress and runs each frame of a range on the
 * pool. Keeping and inverting take the lighter forFramesConcerned, which works on the calling
 * thread and passes over an out-of-range active frame in silence. The main queue and a modal
 * progress window are served on the way, so these calls belong on the main thread. The progress
 * observer is one object shared by every instance.
 */
#include "DocumentSelections.h"

#include "DICOMDocument.h"
#include "DICOMSeries.h"

#include "Dispatch.h"
#include "image/MCImage.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"
#include "ui/common/NSWaitProgressCancel.h"

#include <chrono>
#include <climits>
#include <thread>

namespace
{
// The observer lives in a function-local static, so it is built on first use and outlasts any
// single DocumentSelections. The reference returned is the live object: what setProgressObserver
// stores is seen by a caller that already holds the reference.
DocumentSelections::ProgressObserver& Observer()
{
    static DocumentSelections::ProgressObserver observer;
    return observer;
}

using Verb = DocumentSelections::Verb;

// The text opens the progress message, so Verb::Sub with the suffix " region" reads "Subtract
// region: Frame 2 from 5". The empty string after the switch is reached only by a value outside
// the four verbs.
const char* VerbName(Verb verb)
{
    switch (verb)
    {
        case Verb::New: return "New";
        case Verb::Add: return "Add";
        case Verb::Intersect: return "Intersect";
        case Verb::Sub: return "Subtract";
    }
    return "";
}

std::string FrameMessage(const std::string& family, uint64_t nStep, uint64_t nCount)
{
    return family + ": Frame " + std::to_string(nStep) + " from " + std::to_string(nCount);
}

// A range operation reads frame images that a decode of the application series may be
// filling on the pool: let that decode end first.
void WaitForDecode(DICOMDocument& document, CDicomSeries* pSeries)
{
    // The framework series is looked up among the document's series by pointer. One that the
    // document does not hold has no decode flag to ask, and the function returns without waiting.
    for (unsigned long n = 0; n < document.getSeriesCount(); ++n)
    {
        const std::shared_ptr<DICOMSeries> series = document.getSeries(n);
        if (!series || series->getDICOMSeries() != pSeries)
            continue;
        // The shared pointer keeps the application series alive while the drained main queue runs
        // other work. Draining instead of blocking lets work queued for the main thread go on
        // during the wait; the 1 ms sleep comes only when a drain returned 0, so the loop does not
        // spin.
        while (series->isDecoding())
        {
            if (Dispatch::DrainMainQueue() == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return;
    }
}

// Both ends of the range count as inside. The comparison is signed so that a negative active frame
// falls below the range; as an unsigned number it would turn into a huge index.
bool InRange(CDicomSeries& series)
{
    const int64_t nActive = series.GetActiveFrame();
    return nActive >= static_cast<int64_t>(series.GetFrameRangeFrom()) &&
           nActive <= static_cast<int64_t>(series.GetFrameRangeTo());
}

// A series of one frame is treated as having no range, whatever the option says, so it gets
// neither the range warning nor a progress window.
bool UsesRange(CDicomSeries& series)
{
    return GetApplySelectionToRange() && series.GetFrameCount() >= 2;
}

// Amounts past what the masks count in are refused rather than wrapped to negative.
bool FitsAmount(uint32_t nAmount)
{
    // Zero is refused as well, so callers do nothing at all for it. The largest amount let through
    // is 2147483647; 2147483648 would become negative in the cast to int.
    return nAmount != 0 && nAmount <= static_cast<uint32_t>(INT_MAX);
}
} // namespace

void DocumentSelections::setProgressObserver(ProgressObserver observer)
{
    // An empty function switches the reports off, since applyToFrames tests the observer before
    // each call.
    Observer() = std::move(observer);
}

CDicomSeries* DocumentSelections::activeSeries() const
{
    const std::shared_ptr<DICOMSeries> series = m_document.getSeries();
    return series ? series->getDICOMSeries() : nullptr;
}

// --- the frame-range rule ---------------------------------------------------------------------

void DocumentSelections::applyToFrames(CDicomSeries* pSeries, const std::string& family,
                                       const FrameOperation& operation)
{
    if (pSeries == nullptr)
        return;
    // The wait comes before either branch, because the single-frame edit reads image data just as
    // the range does.
    WaitForDecode(m_document, pSeries);
    if (!UsesRange(*pSeries))
    {
        // A single frame is edited directly on the calling thread, while frames of a range are
        // edited on a pool thread. An operation must therefore work on both and keep away from the
        // interface.
        CDicomFrame* frame = pSeries->GetFrame();
        if (frame != nullptr)
            operation(*frame, static_cast<unsigned long>(pSeries->GetActiveFrame()));
        return;
    }
    // The test looks at the active frame, not at the frames to be edited: with a range of 3 to 7
    // and frame 9 active nothing is changed, although frames 3 to 7 exist.
    if (!InRange(*pSeries))
    {
        NSUtilities::showWarningMessage("This frame is out of frame range");
        return;
    }
    const unsigned long nFrom = pSeries->GetFrameRangeFrom(), nTo = pSeries->GetFrameRangeTo();
    // InRange has passed, so the range start is not above its end and the count is at least 1.
    // Both ends are included: frames 3 to 7 give 7 - 3 + 1 = 5.
    const uint64_t nCount = static_cast<uint64_t>(nTo) - nFrom + 1;
    const ProgressObserver& observer = Observer();

    NSWaitProgressCancel progress;
    progress.setMessageString(FrameMessage(family, 1, nCount));
    progress.setProgressMaxValue(nCount);
    progress.hideCancelButton();
    progress.beginModalSession();
    progress.runModalSession();
    // Position 0 announces the run before any frame is touched; the loop then reports 1 up to the
    // count. For frames 3 to 7 the observer is called six times, with positions 0, 1, 2, 3, 4 and
    // 5.
    if (observer)
        observer(FrameMessage(family, 1, nCount), 0, nCount);
    for (unsigned long i = nFrom; i <= nTo; ++i)
    {
        // Steps count from 1 within the range, not within the series: in a range of 3 to 7, frame
        // 5 is step 3. A frame that turns out null is skipped below but still takes its step, so
        // the bar ends at its maximum.
        const uint64_t nStep = static_cast<uint64_t>(i) - nFrom + 1;
        progress.setMessageString(FrameMessage(family, nStep, nCount));
        progress.setProgressPosition(nStep);
        if (observer)
            observer(FrameMessage(family, nStep, nCount), nStep, nCount);
        if (CDicomFrame* frame = pSeries->GetFrame(i))
        {
            // The frame's work runs on the pool; the main thread waits without serving events,
            // so the views never read a mask while it changes.
            DispatchGroup group;
            // The operation is captured by reference, which holds because Wait returns before the
            // reference can go out of scope. Waiting inside the loop also means that the frames
            // are edited one after another in ascending order, never side by side.
            group.Async([&operation, frame, i]() { operation(*frame, i); });
            group.Wait();
        }
        // With a range end of ULONG_MAX the loop condition is true for every i, and ++i would wrap
        // to 0 and start over; the loop has to end here.
        if (i == ULONG_MAX)
            break;
    }
    progress.endModalSession();
}

void DocumentSelections::forFramesConcerned(CDicomSeries* pSeries, bool bRequireInRange,
                                            const std::function<void(CDicomFrame&)>& operation)
{
    // No decode is waited for and no progress is shown here, so this path suits short operations
    // that do not need the frame's image to be complete.
    if (pSeries == nullptr)
        return;
    if (!UsesRange(*pSeries))
    {
        if (CDicomFrame* frame = pSeries->GetFrame())
            operation(*frame);
        return;
    }
    // With bRequireInRange the whole call is dropped when the active frame is outside the range,
    // without the warning that applyToFrames gives.
    if (bRequireInRange && !InRange(*pSeries))
        return;
    const unsigned long nFrom = pSeries->GetFrameRangeFrom(), nTo = pSeries->GetFrameRangeTo();
    for (unsigned long i = nFrom; i <= nTo; ++i)
    {
        if (CDicomFrame* frame = pSeries->GetFrame(i))
            operation(*frame);
        if (i == ULONG_MAX)
            break;
    }
}

bool DocumentSelections::appliesToRange(CDicomSeries* pSeries)
{
    return pSeries != nullptr && UsesRange(*pSeries);
}

bool DocumentSelections::isActiveFrameInRange(CDicomSeries* pSeries)
{
    return pSeries != nullptr && InRange(*pSeries);
}

// --- keep and invert -----------------------------------------------------------------------------

void DocumentSelections::keepSelection(const unsigned* pColor)
{
    // The frame stores its own copy of the colour; the caller's stays untouched.
    forFramesConcerned(activeSeries(), true,
                       [pColor](CDicomFrame& frame)
                       {
                           // The 0 is only a filler for a null pColor: the frame is then passed
                           // null, not a pointer to this 0. Each frame starts from a fresh copy of
                           // the caller's colour.
                           unsigned colour = pColor != nullptr ? *pColor : 0;
                           frame.KeepSelection(pColor != nullptr ? &colour : nullptr);
                       });
}

void DocumentSelections::invertSelection()
{
    forFramesConcerned(activeSeries(), true, [](CDicomFrame& frame) { frame.InvertSelection(); });
}

// This overload inverts the one frame named, whatever the range option and the range say.
void DocumentSelections::invertSelection(uint64_t nFrame)
{
    CDicomSeries* pSeries = activeSeries();
    // The index is checked at its full 64 bits before it is narrowed, so a value too large for
    // unsigned long cannot wrap round to a valid frame.
    if (pSeries == nullptr || nFrame >= pSeries->GetFrameCount())
        return;
    CDicomFrame* frame = pSeries->GetFrame(static_cast<unsigned long>(nFrame));
    if (frame != nullptr && frame->CanInvertSelection())
        frame->InvertSelection();
}

// The answer describes the active frame alone, even when an inversion would run over a range.
bool DocumentSelections::canInvertSelection() const
{
    CDicomSeries* pSeries = activeSeries();
    CDicomFrame* frame = pSeries != nullptr ? pSeries->GetFrame() : nullptr;
    return frame != nullptr && frame->CanInvertSelection();
}

// --- modify selection ------------------------------------------------------------------------------

void DocumentSelections::modify(const FrameOperation& operation)
{
    // The edit goes to the active series, with one progress text for the whole family of commands.
    // A null series, when none is open, is turned away by applyToFrames.
    applyToFrames(activeSeries(), "Modify Selection", operation);
}

void DocumentSelections::modifySelectionFeather(uint32_t nRadius)
{
    if (FitsAmount(nRadius))
        modify([nRadius](CDicomFrame& frame, unsigned long) { frame.FeatherRegion(static_cast<int>(nRadius)); });
}

void DocumentSelections::modifySelectionSimilar()
{
    modify([](CDicomFrame& frame, unsigned long) { frame.ModifySelectionSimilar(); });
}

void DocumentSelections::modifySelectionSmartSimilar()
{
    modify(
        [](CDicomFrame& frame, unsigned long)
        {
            // The variable is local to each frame's call and starts at 0, so no value passes from
            // one frame to the next; nothing reads it afterwards.
            double dValue = 0;
            frame.ModifySelectionSmartSimilar(dValue);
        });
}

void DocumentSelections::modifySelectionSimilarOfSeries(CDicomSeries* pSeries, int32_t nMinValue, int32_t nMaxValue)
{
    // This one edits the series it is given rather than the active one, and the same two bounds go
    // to every frame concerned.
    applyToFrames(pSeries, "Modify Selection",
                  [nMinValue, nMaxValue](CDicomFrame& frame, unsigned long)
                  { frame.ModifySelectionSimilar(nMinValue, nMaxValue); });
}

void DocumentSelections::modifySelectionGrow()
{
    modify([](CDicomFrame& frame, unsigned long) { frame.ModifySelectionGrow(); });
}

void DocumentSelections::modifySelectionSmartGrow()
{
    modify(
        [](CDicomFrame& frame, unsigned long)
        {
            double dValue = 0;
            frame.ModifySelectionSmartGrow(dValue);
        });
}

void DocumentSelections::modifySelectionExpand(uint32_t nPixels)
{
    if (FitsAmount(nPixels))
        modify([nPixels](CDicomFrame& frame, unsigned long) { frame.ExpandRegion(static_cast<int>(nPixels)); });
}

void DocumentSelections::modifySelectionContract(uint32_t nPixels)
{
    if (FitsAmount(nPixels))
        modify([nPixels](CDicomFrame& frame, unsigned long) { frame.ContractRegion(static_cast<int>(nPixels)); });
}

void DocumentSelections::modifySelectionTraceContour(uint32_t nWidth)
{
    if (FitsAmount(nWidth))
        modify([nWidth](CDicomFrame& frame, unsigned long) { frame.TraceContourRegion(static_cast<int>(nWidth)); });
}

void DocumentSelections::modifySelectionSurround(uint32_t nWidth)
{
    if (FitsAmount(nWidth))
        modify([nWidth](CDicomFrame& frame, unsigned long) { frame.SurroundRegion(static_cast<int>(nWidth)); });
}

void DocumentSelections::modifySelectionAddInterior()
{
    modify([](CDicomFrame& frame, unsigned long) { frame.AddInteriorRegion(); });
}

// --- regions ---------------------------------------------------------------------------------------------

namespace
{
// The four set operations over any shape a frame takes: its shapes share the names. Each frame
// gets its own copy of the shape, since the masks normalise a rectangle in place.
template <typename... Shape> void ApplyShape(CDicomFrame& frame, Verb verb, Shape... shape)
{
    switch (verb)
    {
        case Verb::New: frame.NewRegion(shape...); break;
        case Verb::Add: frame.AddRegion(shape...); break;
        case Verb::Intersect: frame.IntersectRegion(shape...); break;
        case Verb::Sub: frame.SubRegion(shape...); break;
    }
}

void ApplyWand(CDicomFrame& frame, Verb verb, int x, int y, int tolerance)
{
    switch (verb)
    {
        case Verb::New: frame.NewMagicWand(x, y, tolerance); break;
        case Verb::Add: frame.AddMagicWand(x, y, tolerance); break;
        case Verb::Intersect: frame.IntersectMagicWand(x, y, tolerance); break;
        case Verb::Sub: frame.SubMagicWand(x, y, tolerance); break;
    }
}

// At a point, or of a value and colour: the picker's forms share the names.
template <typename... Pick> void ApplyPicker(CDicomFrame& frame, Verb verb, Pick... pick)
{
    // The number of arguments picks the form: three are x, y and tolerance, five are value, red,
    // green, blue and tolerance.
    switch (verb)
    {
        case Verb::New: frame.NewColorPicker(pick...); break;
        case Verb::Add: frame.AddColorPicker(pick...); break;
        case Verb::Intersect: frame.IntersectColorPicker(pick...); break;
        case Verb::Sub: frame.SubColorPicker(pick...); break;
    }
}

// Holds the picked pixel by value, so the per-frame work can carry it along without going back to
// the active frame's image.
struct PickedValue
{
    int value = 0;
    unsigned char red = 0, green = 0, blue = 0;
};

// The sign is tested before the cast, since -1 would become a huge index. The wand and the picker
// return on false before any warning or progress window appears.
bool ActiveFrameHasImage(CDicomSeries* pSeries)
{
    return pSeries != nullptr && pSeries->GetActiveFrame() >= 0 &&
           pSeries->GetImage(static_cast<unsigned long>(pSeries->GetActiveFrame())) != nullptr;
}
} // namespace

// The geometry is captured by value, so each frame starts from the caller's shape and not from
// what an earlier frame made of it.
template <typename... Shape> void DocumentSelections::shape(CDicomSeries* pSeries, Verb verb, Shape... geometry)
{
    applyToFrames(pSeries, std::string(VerbName(verb)) + " region",
                  [verb, geometry...](CDicomFrame& frame, unsigned long) { ApplyShape(frame, verb, geometry...); });
}

void DocumentSelections::magicWand(CDicomSeries* pSeries, Verb verb, int x, int y)
{
    if (!ActiveFrameHasImage(pSeries))
        return;
    // The tolerance is read once, so a whole range is edited with the same one. The point itself
    // goes to every frame, which starts its wand from its own pixel at (x, y).
    const int nTolerance = pSeries->GetSelectionTolerance();
    applyToFrames(pSeries, std::string(VerbName(verb)) + " magic wand",
                  [verb, x, y, nTolerance](CDicomFrame& frame, unsigned long)
                  { ApplyWand(frame, verb, x, y, nTolerance); });
}

void DocumentSelections::colorPicker(CDicomSeries* pSeries, Verb verb, int x, int y)
{
    if (!ActiveFrameHasImage(pSeries))
        return;
    const int nTolerance = pSeries->GetSelectionTolerance();
    const std::string family = std::string(VerbName(verb)) + " color picker";
    // Without a range the frame can look up the point itself. With one, the pixel has to be read
    // here first, and the decode wait must precede that read: the wait inside applyToFrames would
    // come too late for it.
    if (!UsesRange(*pSeries))
    {
        applyToFrames(pSeries, family,
                      [verb, x, y, nTolerance](CDicomFrame& frame, unsigned long)
                      { ApplyPicker(frame, verb, x, y, nTolerance); });
        return;
    }
    // Every frame of the range selects what the active frame shows at (x, y).
    WaitForDecode(m_document, pSeries);
    PickedValue picked;
    MCImage* image = pSeries->GetImage(static_cast<unsigned long>(pSeries->GetActiveFrame()));
    image->GetPixelValue(x, y, picked.value, picked.red, picked.green, picked.blue);
    // The masks compare an 8-bit pixel by its palette colour, grey ramps included, while the
    // pixel reader leaves the colour of a grey pixel black: take it from the palette.
    if (image->GetImageBitCount() == 8 && x >= 0 && y >= 0 && static_cast<unsigned>(x) < image->GetWidth() &&
        static_cast<unsigned>(y) < image->GetHeight())
        if (const tagINVRGBQUAD* palette = MCImage::GetImagePalette(image->GetImage()))
        {
            // The mask keeps the index within 0 to 255 whatever integer the reader gave: 300
            // becomes 44 and -1 becomes 255. For a point outside the image this step is skipped
            // and the reader's colour stands.
            picked.red = palette[picked.value & 0xFF].rgbRed;
            picked.green = palette[picked.value & 0xFF].rgbGreen;
            picked.blue = palette[picked.value & 0xFF].rgbBlue;
        }
    // The range check happens in here, after the pick: with the active frame out of range the
    // picked value is dropped and only the warning appears.
    applyToFrames(pSeries, family,
                  [verb, picked, nTolerance](CDicomFrame& frame, unsigned long)
                  { ApplyPicker(frame, verb, picked.value, picked.red, picked.green, picked.blue, nTolerance); });
}

void DocumentSelections::newRegion(CDicomSeries* s, MCRegion* r)
{
    // What is copied for each frame is the pointer, so the frames all work from the one MCRegion.
    // It has to stay alive until the call returns, but not longer, since applyToFrames waits for
    // every frame.
    shape(s, Verb::New, r);
}
void DocumentSelections::addRegion(CDicomSeries* s, MCRegion* r)
{
    shape(s, Verb::Add, r);
}
void DocumentSelections::intersectRegion(CDicomSeries* s, MCRegion* r)
{
    shape(s, Verb::Intersect, r);
}
void DocumentSelections::subRegion(CDicomSeries* s, MCRegion* r)
{
    shape(s, Verb::Sub, r);
}

void DocumentSelections::newRegion(CDicomSeries* s, const CRect* r)
{
    // A null rectangle makes the command do nothing. Otherwise the rectangle is copied before any
    // frame sees it, so normalising leaves the caller's own untouched.
    if (r != nullptr)
        shape(s, Verb::New, *r);
}
void DocumentSelections::addRegion(CDicomSeries* s, const CRect* r)
{
    if (r != nullptr)
        shape(s, Verb::Add, *r);
}
void DocumentSelections::intersectRegion(CDicomSeries* s, const CRect* r)
{
    if (r != nullptr)
        shape(s, Verb::Intersect, *r);
}
void DocumentSelections::subRegion(CDicomSeries* s, const CRect* r)
{
    if (r != nullptr)
        shape(s, Verb::Sub, *r);
}

void DocumentSelections::newRegion(CDicomSeries* s, int x, int y, int r)
{
    // Three integers select the frame's overload with a single radius argument; the form below
    // with rx and ry passes four and so reaches another one.
    shape(s, Verb::New, x, y, r);
}
void DocumentSelections::addRegion(CDicomSeries* s, int x, int y, int r)
{
    shape(s, Verb::Add, x, y, r);
}
void DocumentSelections::intersectRegion(CDicomSeries* s, int x, int y, int r)
{
    shape(s, Verb::Intersect, x, y, r);
}
void DocumentSelections::subRegion(CDicomSeries* s, int x, int y, int r)
{
    shape(s, Verb::Sub, x, y, r);
}

void DocumentSelections::newRegion(CDicomSeries* s, int x, int y, int rx, int ry)
{
    shape(s, Verb::New, x, y, rx, ry);
}
void DocumentSelections::addRegion(CDicomSeries* s, int x, int y, int rx, int ry)
{
    shape(s, Verb::Add, x, y, rx, ry);
}
void DocumentSelections::intersectRegion(CDicomSeries* s, int x, int y, int rx, int ry)
{
    shape(s, Verb::Intersect, x, y, rx, ry);
}
void DocumentSelections::subRegion(CDicomSeries* s, int x, int y, int rx, int ry)
{
    shape(s, Verb::Sub, x, y, rx, ry);
}

void DocumentSelections::newMagicWand(CDicomSeries* s, int x, int y)
{
    magicWand(s, Verb::New, x, y);
}
void DocumentSelections::addMagicWand(CDicomSeries* s, int x, int y)
{
    magicWand(s, Verb::Add, x, y);
}
void DocumentSelections::intersectMagicWand(CDicomSeries* s, int x, int y)
{
    magicWand(s, Verb::Intersect, x, y);
}
void DocumentSelections::subMagicWand(CDicomSeries* s, int x, int y)
{
    magicWand(s, Verb::Sub, x, y);
}

void DocumentSelections::newColorPicker(CDicomSeries* s, int x, int y)
{
    // Over a range the point is looked up in the active frame only, and the other frames are
    // searched for its value and colour, unlike the wand, which uses the point in each frame.
    colorPicker(s, Verb::New, x, y);
}
void DocumentSelections::addColorPicker(CDicomSeries* s, int x, int y)
{
    colorPicker(s, Verb::Add, x, y);
}
void DocumentSelections::intersectColorPicker(CDicomSeries* s, int x, int y)
{
    colorPicker(s, Verb::Intersect, x, y);
}
void DocumentSelections::subColorPicker(CDicomSeries* s, int x, int y)
{
    colorPicker(s, Verb::Sub, x, y);
}
