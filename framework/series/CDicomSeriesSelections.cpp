// The series layer over the frames' selections: frames by position, the series' tolerance,
// the frame range for the range commands, and the tolerance tool that made the selection.
#include "series/CDicomSeries.h"

#include "image/MCImage.h"
#include "series/CDicomFrame.h"
#include "ui/common/NSUserOptions.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{

// The two tools whose selection SetSelectionTolerance can make again from a click point.
// KeepSelectionInfo stores one of these values in m_nKeptTool or else 0, so neither constant may
// become 0, which stands for no tool.
constexpr MC_TOOL kMagicWandTool = 9;
constexpr MC_TOOL kColorPickerTool = 10;

// Clamps before the cast because the frame methods are handed a signed int. With a 32-bit int,
// 3000000000 becomes 2147483647 instead of wrapping to a negative radius; smaller values pass
// unchanged.
int Radius(unsigned radius)
{
    return static_cast<int>(std::min<unsigned>(radius, INT_MAX));
}

} // namespace

// Looks up the frame at position i and runs act on it before returning, which is why callers can
// hand in lambdas that capture their locals by reference. When there is no such frame, act is not
// run and the result is false; the void wrappers below drop that result, so for them a missing
// frame is a silent no-op.
bool CDicomSeries::ForFrame(unsigned long i, const std::function<void(CDicomFrame&)>& act)
{
    CDicomFrame* frame = GetFrame(i);
    if (frame == nullptr)
        return false;
    act(*frame);
    return true;
}

// Chooses the frames for a command from the range setting and the active frame. With the setting
// on and a range of 2 to 5, active frame 3 makes act run on 2, 3, 4 and 5, while active frame 7
// makes it run on nothing, not even on frame 7.
void CDicomSeries::ForSelectionRange(const std::function<void(CDicomFrame&)>& act)
{
    // With the setting off, or fewer than two frames, the range is ignored and only the current
    // frame is handled, if there is one.
    if (!GetApplySelectionToRange() || GetFrameCount() < 2)
    {
        if (CDicomFrame* frame = GetFrame())
            act(*frame);
        return;
    }
    // The comparison is done in signed 64-bit, so a negative active index would count as below the
    // range instead of turning into a huge unsigned number.
    const long long active = GetActiveFrame();
    if (active < static_cast<long long>(GetFrameRangeFrom()) || active > static_cast<long long>(GetFrameRangeTo()))
        return;
    // Both ends are included. A position without a frame is skipped by ForFrame and the loop goes
    // on to the next one.
    for (unsigned long n = GetFrameRangeFrom(); n <= GetFrameRangeTo(); ++n)
        ForFrame(n, act);
}

// --- per-frame tools ------------------------------------------------------------------------------

void CDicomSeries::NewRegion(unsigned long i, MCRegion* region)
{
    // The pointer is handed straight to the frame. If the frame is missing, region is left
    // untouched and is not deleted here, unlike in InsertSelection.
    ForFrame(i, [&](CDicomFrame& f) { f.NewRegion(region); });
}

void CDicomSeries::NewRegion(unsigned long i, CRect& rect)
{
    ForFrame(i, [&](CDicomFrame& f) { f.NewRegion(rect); });
}

void CDicomSeries::NewRegion(unsigned long i, int x, int y, int radius)
{
    ForFrame(i, [&](CDicomFrame& f) { f.NewRegion(x, y, radius); });
}

void CDicomSeries::NewRegion(unsigned long i, int x, int y, int rx, int ry)
{
    ForFrame(i, [&](CDicomFrame& f) { f.NewRegion(x, y, rx, ry); });
}

void CDicomSeries::AddRegion(unsigned long i, MCRegion* region)
{
    ForFrame(i, [&](CDicomFrame& f) { f.AddRegion(region); });
}

void CDicomSeries::AddRegion(unsigned long i, CRect& rect)
{
    ForFrame(i, [&](CDicomFrame& f) { f.AddRegion(rect); });
}

void CDicomSeries::AddRegion(unsigned long i, int x, int y, int radius)
{
    ForFrame(i, [&](CDicomFrame& f) { f.AddRegion(x, y, radius); });
}

void CDicomSeries::AddRegion(unsigned long i, int x, int y, int rx, int ry)
{
    ForFrame(i, [&](CDicomFrame& f) { f.AddRegion(x, y, rx, ry); });
}

void CDicomSeries::IntersectRegion(unsigned long i, MCRegion* region)
{
    ForFrame(i, [&](CDicomFrame& f) { f.IntersectRegion(region); });
}

void CDicomSeries::IntersectRegion(unsigned long i, CRect& rect)
{
    ForFrame(i, [&](CDicomFrame& f) { f.IntersectRegion(rect); });
}

void CDicomSeries::IntersectRegion(unsigned long i, int x, int y, int radius)
{
    ForFrame(i, [&](CDicomFrame& f) { f.IntersectRegion(x, y, radius); });
}

void CDicomSeries::IntersectRegion(unsigned long i, int x, int y, int rx, int ry)
{
    ForFrame(i, [&](CDicomFrame& f) { f.IntersectRegion(x, y, rx, ry); });
}

void CDicomSeries::SubRegion(unsigned long i, MCRegion* region)
{
    ForFrame(i, [&](CDicomFrame& f) { f.SubRegion(region); });
}

void CDicomSeries::SubRegion(unsigned long i, CRect& rect)
{
    ForFrame(i, [&](CDicomFrame& f) { f.SubRegion(rect); });
}

void CDicomSeries::SubRegion(unsigned long i, int x, int y, int radius)
{
    ForFrame(i, [&](CDicomFrame& f) { f.SubRegion(x, y, radius); });
}

void CDicomSeries::SubRegion(unsigned long i, int x, int y, int rx, int ry)
{
    ForFrame(i, [&](CDicomFrame& f) { f.SubRegion(x, y, rx, ry); });
}

// The tolerance is not a parameter: the wand and colour picker wrappers read m_nSelectionTolerance
// at the moment of the call, so SetSelectionTolerance must run first for a new value to count.
void CDicomSeries::NewMagicWand(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.NewMagicWand(x, y, m_nSelectionTolerance); });
}

bool CDicomSeries::NewMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red, unsigned char green,
                                unsigned char blue)
{
    // Starts as false so that a missing frame, where the lambda never runs, gives the same answer
    // as a frame that made no selection. The other wrappers returning bool rely on the same
    // pattern.
    bool made = false;
    ForFrame(i, [&](CDicomFrame& f) { made = f.NewMagicWand(seed, value, red, green, blue, m_nSelectionTolerance); });
    return made;
}

void CDicomSeries::AddMagicWand(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.AddMagicWand(x, y, m_nSelectionTolerance); });
}

bool CDicomSeries::AddMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red, unsigned char green,
                                unsigned char blue)
{
    bool made = false;
    ForFrame(i, [&](CDicomFrame& f) { made = f.AddMagicWand(seed, value, red, green, blue, m_nSelectionTolerance); });
    return made;
}

void CDicomSeries::IntersectMagicWand(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.IntersectMagicWand(x, y, m_nSelectionTolerance); });
}

bool CDicomSeries::IntersectMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red,
                                      unsigned char green, unsigned char blue)
{
    bool made = false;
    ForFrame(i, [&](CDicomFrame& f)
             { made = f.IntersectMagicWand(seed, value, red, green, blue, m_nSelectionTolerance); });
    return made;
}

void CDicomSeries::SubMagicWand(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.SubMagicWand(x, y, m_nSelectionTolerance); });
}

bool CDicomSeries::SubMagicWand(unsigned long i, MCRegion* seed, int value, unsigned char red, unsigned char green,
                                unsigned char blue)
{
    bool made = false;
    ForFrame(i, [&](CDicomFrame& f) { made = f.SubMagicWand(seed, value, red, green, blue, m_nSelectionTolerance); });
    return made;
}

void CDicomSeries::NewColorPicker(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.NewColorPicker(x, y, m_nSelectionTolerance); });
}

// Takes the value and colour to match from the caller instead of a point in the image, so one
// picked colour can be applied to a frame other than the one it came from.
void CDicomSeries::NewColorPicker(unsigned long i, int value, unsigned char red, unsigned char green,
                                  unsigned char blue)
{
    ForFrame(i, [&](CDicomFrame& f) { f.NewColorPicker(value, red, green, blue, m_nSelectionTolerance); });
}

void CDicomSeries::AddColorPicker(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.AddColorPicker(x, y, m_nSelectionTolerance); });
}

void CDicomSeries::AddColorPicker(unsigned long i, int value, unsigned char red, unsigned char green,
                                  unsigned char blue)
{
    ForFrame(i, [&](CDicomFrame& f) { f.AddColorPicker(value, red, green, blue, m_nSelectionTolerance); });
}

void CDicomSeries::IntersectColorPicker(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.IntersectColorPicker(x, y, m_nSelectionTolerance); });
}

void CDicomSeries::IntersectColorPicker(unsigned long i, int value, unsigned char red, unsigned char green,
                                        unsigned char blue)
{
    ForFrame(i, [&](CDicomFrame& f) { f.IntersectColorPicker(value, red, green, blue, m_nSelectionTolerance); });
}

void CDicomSeries::SubColorPicker(unsigned long i, int x, int y)
{
    ForFrame(i, [&](CDicomFrame& f) { f.SubColorPicker(x, y, m_nSelectionTolerance); });
}

void CDicomSeries::SubColorPicker(unsigned long i, int value, unsigned char red, unsigned char green,
                                  unsigned char blue)
{
    ForFrame(i, [&](CDicomFrame& f) { f.SubColorPicker(value, red, green, blue, m_nSelectionTolerance); });
}

void CDicomSeries::ModifySelectionFeather(unsigned long i, unsigned radius)
{
    // A radius of 0 returns without calling the frame at all, so the selection is left as it is.
    // The same test guards expand, contract, trace contour and surround.
    if (radius != 0)
        ForFrame(i, [&](CDicomFrame& f) { f.FeatherRegion(Radius(radius)); });
}

void CDicomSeries::ModifySelectionExpand(unsigned long i, unsigned radius)
{
    if (radius != 0)
        ForFrame(i, [&](CDicomFrame& f) { f.ExpandRegion(Radius(radius)); });
}

void CDicomSeries::ModifySelectionContract(unsigned long i, unsigned radius)
{
    if (radius != 0)
        ForFrame(i, [&](CDicomFrame& f) { f.ContractRegion(Radius(radius)); });
}

void CDicomSeries::ModifySelectionTraceContour(unsigned long i, unsigned radius)
{
    if (radius != 0)
        ForFrame(i, [&](CDicomFrame& f) { f.TraceContourRegion(Radius(radius)); });
}

void CDicomSeries::ModifySelectionSurround(unsigned long i, unsigned radius)
{
    if (radius != 0)
        ForFrame(i, [&](CDicomFrame& f) { f.SurroundRegion(Radius(radius)); });
}

void CDicomSeries::ModifySelectionAddInterior(unsigned long i)
{
    ForFrame(i, [](CDicomFrame& f) { f.AddInteriorRegion(); });
}

void CDicomSeries::ModifySelectionSimilar(unsigned long i)
{
    ForFrame(i, [](CDicomFrame& f) { f.ModifySelectionSimilar(); });
}

void CDicomSeries::ModifySelectionSimilar(unsigned long i, int low, int high)
{
    ForFrame(i, [&](CDicomFrame& f) { f.ModifySelectionSimilar(low, high); });
}

// sd is passed on by reference, so a value the frame writes reaches the caller. If there is no
// frame at i, sd keeps what the caller put in it.
void CDicomSeries::ModifySelectionSmartSimilar(unsigned long i, double& sd)
{
    ForFrame(i, [&](CDicomFrame& f) { f.ModifySelectionSmartSimilar(sd); });
}

// Here sd is taken by value, so the caller's variable cannot change, in contrast to the overload
// without limits.
void CDicomSeries::ModifySelectionSmartSimilar(unsigned long i, int low, int high, double sd)
{
    ForFrame(i, [&](CDicomFrame& f) { f.ModifySelectionSmartSimilar(low, high, sd); });
}

void CDicomSeries::ModifySelectionGrow(unsigned long i)
{
    ForFrame(i, [](CDicomFrame& f) { f.ModifySelectionGrow(); });
}

bool CDicomSeries::ModifySelectionGrow(unsigned long i, MCRegion* seed, int low, int high)
{
    bool grown = false;
    ForFrame(i, [&](CDicomFrame& f) { grown = f.ModifySelectionGrow(seed, low, high); });
    return grown;
}

void CDicomSeries::ModifySelectionSmartGrow(unsigned long i, double& sd)
{
    ForFrame(i, [&](CDicomFrame& f) { f.ModifySelectionSmartGrow(sd); });
}

// Has two results: the return value, false if the frame is missing, and sd, which the frame
// receives by reference and which stays unchanged if the frame is missing.
bool CDicomSeries::ModifySelectionSmartGrow(unsigned long i, MCRegion* seed, int low, int high, double& sd)
{
    bool grown = false;
    ForFrame(i, [&](CDicomFrame& f) { grown = f.ModifySelectionSmartGrow(seed, low, high, sd); });
    return grown;
}

// --- whole-series commands --------------------------------------------------------------------------

void CDicomSeries::InvertSelection()
{
    ForSelectionRange([](CDicomFrame& f) { f.InvertSelection(); });
}

// Asks the given frame itself whether it can invert, and leaves it alone if not. It ignores the
// range setting, unlike the overload without a position.
void CDicomSeries::InvertSelection(unsigned long i)
{
    ForFrame(i,
             [](CDicomFrame& f)
             {
                 if (f.CanInvertSelection())
                     f.InvertSelection();
             });
}

// Answers for the current frame only, even when InvertSelection() would go on to work over a whole
// range.
bool CDicomSeries::CanInvertSelection()
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr && frame->CanInvertSelection();
}

// Clears by making an empty rectangle the new region of each frame, so removal takes the same path
// as any other new rectangular selection.
void CDicomSeries::RemoveRegions()
{
    ForSelectionRange(
        [](CDicomFrame& f)
        {
            // A named local is needed because NewRegion takes a non-const CRect reference, which
            // cannot bind to a temporary.
            CRect empty(0, 0, 0, 0);
            f.NewRegion(empty);
        });
}

// The tool argument is ignored. What sets this overload apart is that it also forgets the kept
// tool, so a later change of tolerance no longer rebuilds a selection. The tool is forgotten even
// if the range rule left every frame untouched.
void CDicomSeries::RemoveRegions(MC_TOOL)
{
    RemoveRegions();
    m_nKeptTool = 0;
}

// Remembers which tool made the selection, for SetSelectionTolerance to use. The point is only
// tested against the image and not stored; the later rebuild reads the click point from the
// frame's region.
void CDicomSeries::KeepSelectionInfo(MC_TOOL tool, CPoint p, bool keep)
{
    CDicomFrame* frame = GetFrame();
    MCImage* image = frame != nullptr ? frame->GetImage() : nullptr;
    // Valid positions run from 0 to size minus 1: in an image 512 wide, x = 511 is inside and x =
    // 512 is not. The image pointer is tested first because the size checks use it.
    const bool inside = image != nullptr && p.x >= 0 && p.y >= 0 && static_cast<unsigned>(p.x) < image->GetWidth() &&
                        static_cast<unsigned>(p.y) < image->GetHeight();
    // The whole condition before the question mark decides, so failing any part of it writes 0 and
    // wipes a tool remembered earlier.
    m_nKeptTool = keep && inside && (tool == kMagicWandTool || tool == kColorPickerTool) ? tool : 0;
}

// Stores the new tolerance, then rebuilds the current frame's selection from its click point if a
// wand or picker made it. Other frames are not recalculated, even with a range set.
void CDicomSeries::SetSelectionTolerance(int tolerance)
{
    // Stored before the early returns, so later wand and picker calls use the new value even when
    // there is nothing to rebuild now.
    m_nSelectionTolerance = tolerance;
    CDicomFrame* frame = GetFrame();
    MCImage* image = frame != nullptr ? frame->GetImage() : nullptr;
    if (image == nullptr)
        return;
    const CPoint click = frame->GetRegion()->GetClickPoint();
    // Both coordinates at -1 mark a region without a click point, which leaves nothing to start a
    // rebuild from.
    if (click.x == -1 && click.y == -1)
        return;
    unsigned char* mask = image->GetThresholdedRawData(click, tolerance);
    if (mask == nullptr)
        return;
    // Both tools share the one thresholded mask; only the wand also gets the click position. With
    // a kept tool of 0 neither branch runs and the selection stays as it was.
    if (m_nKeptTool == kColorPickerTool)
        frame->NewColorPicker(mask);
    else if (m_nKeptTool == kMagicWandTool)
        frame->NewMagicWand(mask, click.x, click.y);
    // The mask still belongs to this function after the frame has used it, so the frame methods
    // must not hold on to the pointer. It is released with free, not delete.
    free(mask);
}

bool CDicomSeries::RegionExists()
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr && frame->GetRegion() != nullptr && frame->GetRegion()->Exists();
}

// Searches the frame range whether or not the range setting is on, and stops at the first region
// found.
bool CDicomSeries::AnyRegionExists()
{
    for (unsigned long n = GetFrameRangeFrom(); n <= GetFrameRangeTo(); ++n)
    {
        CDicomFrame* frame = GetFrame(n);
        // A missing frame ends the search instead of being skipped: with a range of 0 to 9 and no
        // frame 4, frames 5 to 9 are not looked at.
        if (frame == nullptr)
            break;
        if (frame->GetRegion() != nullptr && frame->GetRegion()->Exists())
            return true;
    }
    return false;
}

MCRegion* CDicomSeries::GetRegion()
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr ? frame->GetRegion() : nullptr;
}

// The position is checked against the frame count before GetFrame is asked, so a position past the
// end gives null.
MCRegion* CDicomSeries::GetRegion(unsigned long i)
{
    CDicomFrame* frame = i < GetFrameCount() ? GetFrame(i) : nullptr;
    return frame != nullptr ? frame->GetRegion() : nullptr;
}

bool CDicomSeries::RegionCanUndo()
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr && frame->RegionCanUndo();
}

bool CDicomSeries::RegionCanRedo()
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr && frame->RegionCanRedo();
}

bool CDicomSeries::RegionUndo()
{
    // The current frame alone decides whether undo happens. This test also proves that GetFrame()
    // is not null, which the single-frame branch below depends on.
    if (!RegionCanUndo())
        return false;
    // The range steps back together even when the active frame lies outside it.
    if (GetApplySelectionToRange() && GetFrameCount() >= 2)
        for (unsigned long n = GetFrameRangeFrom(); n <= GetFrameRangeTo(); ++n)
            ForFrame(n, [](CDicomFrame& f) { f.UndoRegion(); });
    else
        GetFrame()->UndoRegion();
    return true;
}

// Follows RegionUndo: the current frame decides, then the range is looped over directly.
// ForSelectionRange would not do here, since it skips everything when the active frame is outside
// the range. True means the current frame could redo, not that each frame in the range did.
bool CDicomSeries::RegionRedo()
{
    if (!RegionCanRedo())
        return false;
    if (GetApplySelectionToRange() && GetFrameCount() >= 2)
        for (unsigned long n = GetFrameRangeFrom(); n <= GetFrameRangeTo(); ++n)
            ForFrame(n, [](CDicomFrame& f) { f.RedoRegion(); });
    else
        GetFrame()->RedoRegion();
    return true;
}

bool CDicomSeries::KeepSelection(unsigned long i)
{
    bool kept = false;
    ForFrame(i, [&](CDicomFrame& f) { kept = f.KeepSelection(nullptr); });
    return kept;
}

// The caller gives up region on both paths and must not delete it afterwards.
void CDicomSeries::InsertSelection(MCRegion* region, unsigned int* colour)
{
    CDicomFrame* frame = GetFrame();
    if (frame != nullptr)
        frame->InsertSelection(region, colour);
    else
        delete region; // the kept list would have owned it
}

void CDicomSeries::SetSelectionColor(int n, unsigned int colour)
{
    CDicomFrame* frame = GetFrame();
    // Negative n is refused before the cast, since -1 would turn into the largest unsigned long.
    if (frame != nullptr && n >= 0)
        frame->SetSelectionColor(static_cast<unsigned long>(n), colour);
}

// The same n and mode go to each frame in the range, so n is looked up in each frame's own kept
// selections.
void CDicomSeries::RestoreKeptSelection(unsigned long n, unsigned char mode)
{
    ForSelectionRange([&](CDicomFrame& f) { f.RestoreKeptSelection(n, mode); });
}

// Works on the current frame only, while DeleteAllSelections follows the range setting.
void CDicomSeries::DeleteSelection(unsigned long n)
{
    if (CDicomFrame* frame = GetFrame())
        frame->DeleteSelection(n);
}

void CDicomSeries::DeleteAllSelections()
{
    ForSelectionRange([](CDicomFrame& f) { f.DeleteAllSelections(); });
}

// If there is no current frame, the result is false and out is not written, so callers should test
// the result before using it.
bool CDicomSeries::GetSelection(unsigned long n, MCRegion** out)
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr && frame->GetSelection(n, out);
}

bool CDicomSeries::GetSelection(unsigned long i, unsigned long n, MCRegion** out)
{
    CDicomFrame* frame = i < GetFrameCount() ? GetFrame(i) : nullptr;
    return frame != nullptr && frame->GetSelection(n, out);
}

unsigned long CDicomSeries::GetSelectionCount()
{
    CDicomFrame* frame = GetFrame();
    return frame != nullptr ? frame->GetSelectionCount() : 0;
}

// Gives 0 both for a position without a frame and for a frame with nothing kept; the two cases
// cannot be told apart from the result.
unsigned long CDicomSeries::GetSelectionCount(unsigned long i)
{
    CDicomFrame* frame = i < GetFrameCount() ? GetFrame(i) : nullptr;
    return frame != nullptr ? frame->GetSelectionCount() : 0;
}
