/*
 * Turns one selection gesture into calls on CDicomFrame, choosing the member function by shape and
 * operation and the frames by the range option. Drawn shapes first clear the series' remembered
 * click, while the magic wand and colour picker need an image and use the series' tolerance.
 * Control then passes through Apply, which picks one of four member functions, to ForFrames, which
 * picks the frames. Rect calls ForFrames directly because of its per-frame copy.
 */
#include "FramesSelection.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"
#include "ui/common/NSUtilities.h"

#include <functional>

namespace FramesSelection
{
namespace
{
// Runs the operation on the active frame, or on every frame of the range when selections apply
// to it; an active frame outside the range changes nothing and says so.
void ForFrames(CDicomSeries* pSeries, const std::function<void(CDicomFrame&)>& apply)
{
    if (pSeries == nullptr)
        return;
    // With fewer than two frames the range is not consulted, so the range warning cannot appear.
    if (!GetApplySelectionToRange() || pSeries->GetFrameCount() < 2)
    {
        if (CDicomFrame* pFrame = pSeries->GetFrame())
            apply(*pFrame);
        return;
    }
    // Signed 64-bit values let a negative active index compare as below the range instead of
    // wrapping to a large number.
    const long long from = static_cast<long long>(pSeries->GetFrameRangeFrom());
    const long long to = static_cast<long long>(pSeries->GetFrameRangeTo());
    const long long active = pSeries->GetActiveFrame();
    if (active < from || active > to)
    {
        NSUtilities::showWarningMessage("This frame is out of frame range");
        return;
    }
    // Both ends belong to the range: 2 to 4 changes frames 2, 3 and 4. A frame the series cannot
    // supply is skipped.
    for (long long i = from; i <= to; ++i)
        if (CDicomFrame* pFrame = pSeries->GetFrame(static_cast<unsigned long>(i)))
            apply(*pFrame);
}

// A selection drawn as a shape was not made by a click: a new tolerance must not redo it.
void ForgetClick(CDicomSeries* pSeries)
{
    if (pSeries != nullptr)
        pSeries->KeepSelectionInfo(0, CPoint(-1, -1), false);
}

// The four pointers share one signature, so the operation only selects which is called. Callers
// spell out Args and cast each pointer, because the name of an overloaded function such as
// NewRegion does not say which overload is meant. The arguments are held here and passed again for
// each frame.
template <typename... Args> void Apply(Op op, CDicomSeries* pSeries, void (CDicomFrame::*fNew)(Args...),
                                       void (CDicomFrame::*fSub)(Args...), void (CDicomFrame::*fAdd)(Args...),
                                       void (CDicomFrame::*fIntersect)(Args...), Args... args)
{
    auto f = op == Op::Sub ? fSub : op == Op::Add ? fAdd : op == Op::Intersect ? fIntersect : fNew;
    ForFrames(pSeries, [&](CDicomFrame& frame) { (frame.*f)(args...); });
}
} // namespace

void Rect(Op op, CDicomSeries* pSeries, CRect rect)
{
    ForgetClick(pSeries);
    // Each frame normalises the rectangle it is given, so each gets its own copy.
    ForFrames(pSeries,
              [&](CDicomFrame& frame)
              {
                  CRect rc = rect;
                  switch (op)
                  {
                      case Op::Sub: frame.SubRegion(rc); break;
                      case Op::Add: frame.AddRegion(rc); break;
                      case Op::Intersect: frame.IntersectRegion(rc); break;
                      // New lands here, and so would a value outside the enum, as in Apply.
                      default: frame.NewRegion(rc); break;
                  }
              });
}

void Circle(Op op, CDicomSeries* pSeries, int x, int y, int radius)
{
    ForgetClick(pSeries);
    using F = void (CDicomFrame::*)(int, int, int);
    // Three ints select the circle overload; the ellipse's has four.
    Apply<int, int, int>(op, pSeries, static_cast<F>(&CDicomFrame::NewRegion), static_cast<F>(&CDicomFrame::SubRegion),
                         static_cast<F>(&CDicomFrame::AddRegion), static_cast<F>(&CDicomFrame::IntersectRegion), x, y,
                         radius);
}

void Ellipse(Op op, CDicomSeries* pSeries, int x, int y, int rx, int ry)
{
    ForgetClick(pSeries);
    using F = void (CDicomFrame::*)(int, int, int, int);
    Apply<int, int, int, int>(op, pSeries, static_cast<F>(&CDicomFrame::NewRegion),
                              static_cast<F>(&CDicomFrame::SubRegion), static_cast<F>(&CDicomFrame::AddRegion),
                              static_cast<F>(&CDicomFrame::IntersectRegion), x, y, rx, ry);
}

void Region(Op op, CDicomSeries* pSeries, MCRegion* region)
{
    ForgetClick(pSeries);
    using F = void (CDicomFrame::*)(MCRegion*);
    // Every frame receives the same pointer in turn, so the region must stay valid until this
    // returns.
    Apply<MCRegion*>(op, pSeries, static_cast<F>(&CDicomFrame::NewRegion), static_cast<F>(&CDicomFrame::SubRegion),
                     static_cast<F>(&CDicomFrame::AddRegion), static_cast<F>(&CDicomFrame::IntersectRegion), region);
}

void MagicWand(Op op, CDicomSeries* pSeries, int x, int y)
{
    // The null test cannot be left to ForFrames, since the tolerance is read from the series
    // before that runs. It is read once, so all frames of a range use the same value at the same
    // pixel.
    if (pSeries == nullptr || pSeries->GetImage() == nullptr)
        return;
    using F = void (CDicomFrame::*)(int, int, int);
    Apply<int, int, int>(op, pSeries, static_cast<F>(&CDicomFrame::NewMagicWand),
                         static_cast<F>(&CDicomFrame::SubMagicWand), static_cast<F>(&CDicomFrame::AddMagicWand),
                         static_cast<F>(&CDicomFrame::IntersectMagicWand), x, y, pSeries->GetSelectionTolerance());
}

void ColorPicker(Op op, CDicomSeries* pSeries, int x, int y)
{
    if (pSeries == nullptr || pSeries->GetImage() == nullptr)
        return;
    using F = void (CDicomFrame::*)(int, int, int);
    Apply<int, int, int>(op, pSeries, static_cast<F>(&CDicomFrame::NewColorPicker),
                         static_cast<F>(&CDicomFrame::SubColorPicker), static_cast<F>(&CDicomFrame::AddColorPicker),
                         static_cast<F>(&CDicomFrame::IntersectColorPicker), x, y, pSeries->GetSelectionTolerance());
}
} // namespace FramesSelection
