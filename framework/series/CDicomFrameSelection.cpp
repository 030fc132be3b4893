// The frame's selection tools, its selection undo, the zoomed copy the views draw and the
// kept selections.
#include "series/CDicomFrame.h"

#include "image/MCImage.h"
#include "series/SelectionColors.h"

#include <cstdlib>
#include <memory>

// Each selection tool call ends up as one of four set operations (new, add, intersect, subtract)
// on the frame's current region. The public overloads only choose the operation and pass it to a
// shared helper, which runs BeginSelection, builds a threshold mask from the image if the tool
// needs one, and applies the shape or mask. The zoomed copy is a cache of the current region, so
// code that changes the region drops it first and GetZoomedRegion rebuilds it on demand. Kept
// selections are separate regions owned by the frame's list, and restoring one combines it with
// the current region and takes it off the list.
const int SelectionColors[SELECTION_COLOR_COUNT] = {
    0xFF00FF, 0xFFFF,   0xFFFF00, 0xFF80FF, 0x80FFFF, 0xFFFF80, 0xC0FFFF, 0xFFFFC0, 0xFFC0FF,
    0xC0C0FF, 0xC0FFC0, 0xFFC0C0, 0x8080FF, 0x80FF80, 0xFF8080, 0x8000FF, 0xFF80,   0xFF8000,
    0xFF,     0xFF00,   0xFF0000, 0xC0C0,   0xC0C000, 0xC000C0, 0x80C0C0, 0xC0C080, 0xC080C0};

namespace
{

// Searches start from (-1, -1), so a point that was never filled in fails here. One coordinate of
// -1 is enough to reject the point; other negative values pass.
bool IsValidPoint(const CPoint& point)
{
    return point.x != -1 && point.y != -1;
}

// The seeded wand and the range grow report success only if the resulting selection has at least
// this many pixels.
constexpr int kMinimumSeededPixels = 5;

// The four set operations over any shape the region takes: its shapes share the names.
template <typename Op, typename... Shape> void Combine(MCRegion& region, Op op, Shape&... shape)
{
    // The number and types of the arguments pick the region's overload: a pointer or a rectangle
    // for one argument, a circle for three integers, an ellipse for four.
    switch (op)
    {
        case Op::New: region.NewRegion(shape...); break;
        case Op::Add: region.AddRegion(shape...); break;
        case Op::Intersect: region.IntersectRegion(shape...); break;
        case Op::Sub: region.SubRegion(shape...); break;
    }
}

struct FreeMask
{
    void operator()(unsigned char* mask) const { free(mask); }
};
// The thresholded masks come from malloc.
using Mask = std::unique_ptr<unsigned char, FreeMask>;

// The last step of the modify commands: the whole mask becomes the selection (similar) or the
// area of it connected to the point (grow); the smart forms widen the result by two pixels.
void SelectFromMask(CDicomFrame& frame, unsigned char* mask, const CPoint& point, bool grow, bool smart)
{
    // Both calls start a new selection through the frame, which can clear the old one, so the mask
    // and point must already have been worked out from it.
    if (grow)
        frame.NewMagicWand(mask, point.x, point.y);
    else
        frame.NewColorPicker(mask);
    if (!smart)
        return;
    // After a smart similar the widening is the step the user undoes, not the raw picker.
    if (!grow)
        frame.RemovePreviousRegion();
    // Going through the frame rather than the region also drops the zoomed copy.
    frame.ExpandRegion(2);
}

// Pixels like the selection's (within the deviation the smart forms measure), from a point of
// the selection.
void ModifyLikeSelection(CDicomFrame& frame, MCRegion& selection, double* sd, bool grow)
{
    // Without an image there is nothing to compare with, and the selection stays as it was.
    MCImage* image = frame.GetImage();
    if (image == nullptr)
        return;
    CPoint point(-1, -1);
    // A non-null sd serves as the smart flag too: it picks the deviation-based threshold here and
    // the widening in SelectFromMask. The image call also fills in the point that a grow starts
    // from.
    const Mask mask(sd != nullptr ? image->GetSDThresholdedRawData(&selection, point, *sd)
                                  : image->GetThresholdedRawData(&selection, point));
    if (mask != nullptr && IsValidPoint(point))
        SelectFromMask(frame, mask.get(), point, grow, sd != nullptr);
}

// Pixels inside [low, high]: all of them (similar), or those connected to the seed's point in
// the mask (grow, which fails without a seed point or with too few pixels).
bool ModifyInRange(CDicomFrame& frame, MCRegion& selection, MCRegion* seed, int low, int high, const double* sd,
                   bool grow)
{
    // A grow without a seed is treated like a missing image, so both fail before anything changes.
    MCImage* image = grow && seed == nullptr ? nullptr : frame.GetImage();
    if (image == nullptr)
        return false;
    const Mask mask(sd != nullptr ? image->GetSDThresholdedRawData(low, high, *sd)
                                  : image->GetThresholdedRawData(low, high));
    if (mask == nullptr)
        return false;
    CPoint point(-1, -1);
    // The seed is read only for a grow, which is why the similar forms may pass null. Failing here
    // leaves the current selection untouched.
    if (grow && !(seed->GetRegionPoint(mask.get(), point) && IsValidPoint(point)))
        return false;
    SelectFromMask(frame, mask.get(), point, grow, sd != nullptr);
    // The selection passed in is the frame's own region, so this counts the new result, after any
    // widening. A grow that ends with 4 pixels returns false although the selection has already
    // been replaced; with 5 it returns true.
    return !grow || selection.GetPixels() >= kMinimumSeededPixels;
}

} // namespace

// --- common steps ---------------------------------------------------------------------------------

void CDicomFrame::DropZoomedRegion()
{
    // The pointer must be nulled as well, because GetZoomedRegion reuses whatever non-null copy it
    // finds.
    delete m_pZoomedRegion;
    m_pZoomedRegion = nullptr;
}

// Common first step of the tools that combine a shape or mask with the selection. It comes before
// the change so that no view is later given a zoomed copy of the old region.
void CDicomFrame::BeginSelection(SelectionOp op)
{
    DropZoomedRegion();
    // A frame in single-image mode keeps no selection history across new selections.
    if (op == SelectionOp::New && m_bCreateSingleImage && m_clRegion.CanUndo())
    {
        // Deleting before clearing the buffer leaves neither the old region nor a step leading
        // back to it. Add, intersect and subtract skip this because they need the existing region.
        m_clRegion.DeleteRegion();
        m_clRegion.ClearUndoBuffer();
    }
}

// The region is only read as an operand and stays with the caller. With null, the common steps
// still run but nothing is combined.
void CDicomFrame::CombineRegion(SelectionOp op, MCRegion* region)
{
    BeginSelection(op);
    if (region != nullptr)
        Combine(m_clRegion, op, region);
}

void CDicomFrame::CombineRect(SelectionOp op, CRect& rect)
{
    BeginSelection(op);
    Combine(m_clRegion, op, rect);
}

// The flag decides between the two round shapes. A circle passes on rx alone, since a fourth
// argument would select the ellipse overload; ry is then ignored.
void CDicomFrame::CombineRound(SelectionOp op, int x, int y, int rx, int ry, bool circle)
{
    BeginSelection(op);
    if (circle)
        Combine(m_clRegion, op, x, y, rx);
    else
        Combine(m_clRegion, op, x, y, rx, ry);
}

// The mask steps without the common steps, which the callers have taken.
void CDicomFrame::CombineWand(SelectionOp op, unsigned char* mask, int x, int y)
{
    // The point chooses which connected part of the mask is used, whereas CombinePicker takes the
    // mask as a whole.
    switch (op)
    {
        case SelectionOp::New: m_clRegion.NewMagicWand(mask, x, y); break;
        case SelectionOp::Add: m_clRegion.AddMagicWand(mask, x, y); break;
        case SelectionOp::Intersect: m_clRegion.IntersectMagicWand(mask, x, y); break;
        case SelectionOp::Sub: m_clRegion.SubMagicWand(mask, x, y); break;
    }
}

void CDicomFrame::CombinePicker(SelectionOp op, unsigned char* mask)
{
    switch (op)
    {
        case SelectionOp::New: m_clRegion.NewColorPicker(mask); break;
        case SelectionOp::Add: m_clRegion.AddColorPicker(mask); break;
        case SelectionOp::Intersect: m_clRegion.IntersectColorPicker(mask); break;
        case SelectionOp::Sub: m_clRegion.SubColorPicker(mask); break;
    }
}

// The pixel at (x, y) serves twice: its value is the centre of the tolerance range, and the area
// connected to it is what gets combined.
void CDicomFrame::WandAt(SelectionOp op, int x, int y, int tolerance)
{
    BeginSelection(op);
    MCImage* image = GetImage();
    // A missing image and a failed threshold both give null and end the call. The mask is malloc
    // memory owned here, so it is freed once the region has used it.
    unsigned char* mask = image != nullptr ? image->GetThresholdedRawData(CPoint(x, y), tolerance) : nullptr;
    if (mask == nullptr)
        return;
    CombineWand(op, mask, x, y);
    free(mask);
}

// Wand without a clicked point: the mask comes from the given value or colour, and the starting
// point is looked up where the seed region meets that mask.
bool CDicomFrame::WandFromSeed(SelectionOp op, MCRegion* seed, int value, unsigned char red, unsigned char green,
                               unsigned char blue, int tolerance)
{
    MCImage* image = seed != nullptr ? GetImage() : nullptr;
    if (image == nullptr)
        return false;
    // Placed after the checks, so a call without a seed or an image leaves the selection and its
    // zoomed copy alone.
    BeginSelection(op);
    unsigned char* mask = image->GetThresholdedRawData(value, red, green, blue, tolerance);
    if (mask == nullptr)
        return false;
    CPoint point(-1, -1);
    // No seed pixel lies in the mask, so there is nowhere to start from; the mask still has to be
    // freed on this path.
    if (!seed->GetRegionPoint(mask, point))
    {
        free(mask);
        return false;
    }
    if (IsValidPoint(point))
        CombineWand(op, mask, point.x, point.y);
    free(mask);
    // The count covers the whole selection after the operation, not the pixels this wand found.
    // Subtracting from 100 pixels down to 4 therefore returns false, though the subtraction has
    // been made.
    return m_clRegion.GetPixels() >= kMinimumSeededPixels;
}

// The point only supplies the reference value; matching pixels are taken wherever they lie in the
// image, connected to it or not.
void CDicomFrame::PickerAt(SelectionOp op, int x, int y, int tolerance)
{
    BeginSelection(op);
    MCImage* image = GetImage();
    unsigned char* mask = image != nullptr ? image->GetThresholdedRawData(CPoint(x, y), tolerance) : nullptr;
    if (mask == nullptr)
        return;
    CombinePicker(op, mask);
    free(mask);
}

void CDicomFrame::PickerOfValue(SelectionOp op, int value, unsigned char red, unsigned char green, unsigned char blue,
                                int tolerance)
{
    // Here the image is checked before BeginSelection, so without one nothing changes, whereas
    // PickerAt has already run the common steps by then.
    MCImage* image = GetImage();
    if (image == nullptr)
        return;
    BeginSelection(op);
    unsigned char* mask = image->GetThresholdedRawData(value, red, green, blue, tolerance);
    if (mask == nullptr)
        return;
    CombinePicker(op, mask);
    free(mask);
}

// --- shapes ---------------------------------------------------------------------------------------

void CDicomFrame::NewRegion(MCRegion* region)
{
    CombineRegion(SelectionOp::New, region);
}
void CDicomFrame::AddRegion(MCRegion* region)
{
    CombineRegion(SelectionOp::Add, region);
}
void CDicomFrame::IntersectRegion(MCRegion* region)
{
    CombineRegion(SelectionOp::Intersect, region);
}
void CDicomFrame::SubRegion(MCRegion* region)
{
    CombineRegion(SelectionOp::Sub, region);
}

void CDicomFrame::NewRegion(CRect& rect)
{
    CombineRect(SelectionOp::New, rect);
}
void CDicomFrame::AddRegion(CRect& rect)
{
    CombineRect(SelectionOp::Add, rect);
}
void CDicomFrame::IntersectRegion(CRect& rect)
{
    CombineRect(SelectionOp::Intersect, rect);
}
void CDicomFrame::SubRegion(CRect& rect)
{
    CombineRect(SelectionOp::Sub, rect);
}

void CDicomFrame::NewRegion(int x, int y, int radius)
{
    // The radius fills both radius parameters, but with the circle flag set only the first is
    // used.
    CombineRound(SelectionOp::New, x, y, radius, radius, true);
}
void CDicomFrame::AddRegion(int x, int y, int radius)
{
    CombineRound(SelectionOp::Add, x, y, radius, radius, true);
}
void CDicomFrame::IntersectRegion(int x, int y, int radius)
{
    CombineRound(SelectionOp::Intersect, x, y, radius, radius, true);
}
void CDicomFrame::SubRegion(int x, int y, int radius)
{
    CombineRound(SelectionOp::Sub, x, y, radius, radius, true);
}

void CDicomFrame::NewRegion(int x, int y, int rx, int ry)
{
    CombineRound(SelectionOp::New, x, y, rx, ry, false);
}
void CDicomFrame::AddRegion(int x, int y, int rx, int ry)
{
    CombineRound(SelectionOp::Add, x, y, rx, ry, false);
}
void CDicomFrame::IntersectRegion(int x, int y, int rx, int ry)
{
    CombineRound(SelectionOp::Intersect, x, y, rx, ry, false);
}
void CDicomFrame::SubRegion(int x, int y, int rx, int ry)
{
    CombineRound(SelectionOp::Sub, x, y, rx, ry, false);
}

// --- magic wand and colour picker -------------------------------------------------------------------

void CDicomFrame::NewMagicWand(int x, int y, int tolerance)
{
    WandAt(SelectionOp::New, x, y, tolerance);
}
void CDicomFrame::AddMagicWand(int x, int y, int tolerance)
{
    WandAt(SelectionOp::Add, x, y, tolerance);
}
void CDicomFrame::IntersectMagicWand(int x, int y, int tolerance)
{
    WandAt(SelectionOp::Intersect, x, y, tolerance);
}
void CDicomFrame::SubMagicWand(int x, int y, int tolerance)
{
    WandAt(SelectionOp::Sub, x, y, tolerance);
}

bool CDicomFrame::NewMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green, unsigned char blue,
                               int tolerance)
{
    return WandFromSeed(SelectionOp::New, seed, value, red, green, blue, tolerance);
}
bool CDicomFrame::AddMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green, unsigned char blue,
                               int tolerance)
{
    return WandFromSeed(SelectionOp::Add, seed, value, red, green, blue, tolerance);
}
bool CDicomFrame::IntersectMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green,
                                     unsigned char blue, int tolerance)
{
    return WandFromSeed(SelectionOp::Intersect, seed, value, red, green, blue, tolerance);
}
bool CDicomFrame::SubMagicWand(MCRegion* seed, int value, unsigned char red, unsigned char green, unsigned char blue,
                               int tolerance)
{
    return WandFromSeed(SelectionOp::Sub, seed, value, red, green, blue, tolerance);
}

void CDicomFrame::NewColorPicker(int x, int y, int tolerance)
{
    PickerAt(SelectionOp::New, x, y, tolerance);
}
void CDicomFrame::AddColorPicker(int x, int y, int tolerance)
{
    PickerAt(SelectionOp::Add, x, y, tolerance);
}
void CDicomFrame::IntersectColorPicker(int x, int y, int tolerance)
{
    PickerAt(SelectionOp::Intersect, x, y, tolerance);
}
void CDicomFrame::SubColorPicker(int x, int y, int tolerance)
{
    PickerAt(SelectionOp::Sub, x, y, tolerance);
}

void CDicomFrame::NewColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue, int tolerance)
{
    PickerOfValue(SelectionOp::New, value, red, green, blue, tolerance);
}
void CDicomFrame::AddColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue, int tolerance)
{
    PickerOfValue(SelectionOp::Add, value, red, green, blue, tolerance);
}
void CDicomFrame::IntersectColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue,
                                       int tolerance)
{
    PickerOfValue(SelectionOp::Intersect, value, red, green, blue, tolerance);
}
void CDicomFrame::SubColorPicker(int value, unsigned char red, unsigned char green, unsigned char blue, int tolerance)
{
    PickerOfValue(SelectionOp::Sub, value, red, green, blue, tolerance);
}

// Takes a finished mask, as SelectFromMask does for the grow commands. The mask stays the caller's
// to free.
void CDicomFrame::NewMagicWand(unsigned char* mask, int x, int y)
{
    BeginSelection(SelectionOp::New);
    if (mask != nullptr)
        m_clRegion.NewMagicWand(mask, x, y);
}

void CDicomFrame::NewColorPicker(unsigned char* mask)
{
    BeginSelection(SelectionOp::New);
    if (mask != nullptr)
        m_clRegion.NewColorPicker(mask);
}

// --- modifiers --------------------------------------------------------------------------------------

void CDicomFrame::FeatherRegion(int radius)
{
    // The modifiers reshape the current region in place, so they only drop the zoomed copy. They
    // skip BeginSelection, which could clear the region they are about to work on.
    DropZoomedRegion();
    m_clRegion.Feather(radius);
}

void CDicomFrame::ExpandRegion(int pixels)
{
    DropZoomedRegion();
    m_clRegion.Expand(pixels);
}

void CDicomFrame::ContractRegion(int pixels)
{
    DropZoomedRegion();
    m_clRegion.Contract(pixels);
}

void CDicomFrame::TraceContourRegion(int width)
{
    DropZoomedRegion();
    m_clRegion.TraceContour(width);
}

void CDicomFrame::SurroundRegion(int width)
{
    DropZoomedRegion();
    m_clRegion.Surround(width);
}

void CDicomFrame::AddInteriorRegion()
{
    DropZoomedRegion();
    m_clRegion.AddInterior();
}

void CDicomFrame::ModifySelectionSimilar()
{
    ModifyLikeSelection(*this, m_clRegion, nullptr, false);
}

void CDicomFrame::ModifySelectionSimilar(int low, int high)
{
    // The result is dropped because the similar form reports nothing; it is false only when the
    // image or the mask is missing.
    ModifyInRange(*this, m_clRegion, nullptr, low, high, nullptr, false);
}

void CDicomFrame::ModifySelectionSmartSimilar(double& sd)
{
    // Passing the address turns on the smart path and gives the image call the caller's own
    // variable to work with.
    ModifyLikeSelection(*this, m_clRegion, &sd, false);
}

void CDicomFrame::ModifySelectionSmartSimilar(int low, int high, double sd)
{
    // Unlike the form without a range, the deviation is an input only and the caller's value is
    // not changed.
    ModifyInRange(*this, m_clRegion, nullptr, low, high, &sd, false);
}

void CDicomFrame::ModifySelectionGrow()
{
    ModifyLikeSelection(*this, m_clRegion, nullptr, true);
}

// Returns false without a seed, an image, a mask or a seed point inside the range, and also when
// the new selection is smaller than the minimum.
bool CDicomFrame::ModifySelectionGrow(MCRegion* seed, int low, int high)
{
    return ModifyInRange(*this, m_clRegion, seed, low, high, nullptr, true);
}

void CDicomFrame::ModifySelectionSmartGrow(double& sd)
{
    ModifyLikeSelection(*this, m_clRegion, &sd, true);
}

bool CDicomFrame::ModifySelectionSmartGrow(MCRegion* seed, int low, int high, double sd)
{
    return ModifyInRange(*this, m_clRegion, seed, low, high, &sd, true);
}

// --- undo, invert, zoom -------------------------------------------------------------------------------

bool CDicomFrame::UndoRegion()
{
    // Checked before the drop, so a call with nothing to undo keeps the zoomed copy usable.
    if (!m_clRegion.CanUndo())
        return false;
    DropZoomedRegion();
    m_clRegion.Undo();
    return true;
}

bool CDicomFrame::RedoRegion()
{
    if (!m_clRegion.CanRedo())
        return false;
    DropZoomedRegion();
    m_clRegion.Redo();
    return true;
}

void CDicomFrame::RemoveRegion()
{
    DropZoomedRegion();
    // This form of deletion can be undone, unlike the one BeginSelection uses in single-image
    // mode.
    m_clRegion.DeleteRegionWithUndo();
}

void CDicomFrame::InvertSelection()
{
    if (!m_clRegion.CanInvertSelection())
        return;
    DropZoomedRegion();
    m_clRegion.InvertSelection();
}

// The frame owns the returned region. Callers must not delete it or hold it across a selection
// change or a request for another scale, since both free it.
MCRegion* CDicomFrame::GetZoomedRegion(double scale)
{
    // Only one scale is cached and it must match exactly. Views alternating between 1.0 and 2.0
    // make each call rebuild the copy.
    if (m_pZoomedRegion != nullptr && m_pZoomedRegion->GetScaleFactor() == scale)
        return m_pZoomedRegion;
    DropZoomedRegion();
    // Scaling is done on a fresh copy of the unscaled region, so rounding does not build up from
    // one zoom to the next and the selection itself is untouched.
    m_pZoomedRegion = m_clRegion.CopyRegion();
    if (m_pZoomedRegion != nullptr)
        m_pZoomedRegion->ScaleRegion(scale);
    return m_pZoomedRegion;
}

// --- kept selections -----------------------------------------------------------------------------------

bool CDicomFrame::KeepSelection(unsigned* colour)
{
    if (m_clRegion.GetPixels() <= 0)
        return false;
    // The list needs its own copy, because the current region goes on changing with later edits.
    MCRegion* copy = m_clRegion.CopyRegion();
    if (copy == nullptr)
        return false;
    InsertSelection(copy, colour);
    return true;
}

// The list takes ownership of the region, so the caller must not delete it afterwards. A null
// colour means the next one from the table.
void CDicomFrame::InsertSelection(MCRegion* region, unsigned* colour)
{
    if (region == nullptr)
        return;
    // Added before the colour is chosen, so size minus one is the new entry's index: the first
    // kept selection gets table entry 0, and the remainder wraps round once the table is used up.
    // The colour follows the list's present length, so deletions move it back too.
    m_vpKeptSelections.push_back(region);
    if (colour != nullptr)
        region->SetColor(static_cast<int>(*colour));
    else
        region->SetColor(SelectionColors[(m_vpKeptSelections.size() - 1) % SELECTION_COLOR_COUNT]);
}

// Splits a copy of the selection into its areas and keeps those with at least minPixels; the
// current selection is not changed. With a minimum of 10, areas of 50, 3 and 20 pixels add two
// kept selections, and the area of 3 is deleted.
void CDicomFrame::SeparateAndKeepSelection(int minPixels)
{
    MCRegion* copy = m_clRegion.CopyRegion();
    if (copy == nullptr)
        return;
    copy->StartRegionSeperation();
    MCRegion* previous = nullptr;
    MCRegion* small = nullptr;
    // Each call takes the area found before it and returns the next, or null at the end.
    while (MCRegion* area = copy->SeparateAreas(previous))
    {
        // The previous small area was still needed to find this one.
        delete small;
        small = nullptr;
        if (area->GetPixels() >= minPixels)
            InsertSelection(area, nullptr);
        else
            small = area;
        previous = area;
    }
    // The last area found may have been a small one, which no further pass would delete.
    delete small;
    delete copy;
}

void CDicomFrame::SetSelectionColor(unsigned long index, unsigned colour)
{
    if (index < m_vpKeptSelections.size() && m_vpKeptSelections[index] != nullptr)
        m_vpKeptSelections[index]->SetColor(static_cast<int>(colour));
}

// Modes 1, 2 and 3 add, subtract and intersect; any other value replaces the current selection.
// The kept one is used up, so the indices after it move down by one.
void CDicomFrame::RestoreKeptSelection(unsigned long index, unsigned char mode)
{
    if (index >= m_vpKeptSelections.size() || m_vpKeptSelections[index] == nullptr)
        return;
    MCRegion* kept = m_vpKeptSelections[index];
    switch (mode)
    {
        case 1:
            DropZoomedRegion();
            m_clRegion.AddRegion(kept);
            break;
        case 2:
            DropZoomedRegion();
            m_clRegion.SubRegion(kept);
            break;
        case 3:
            DropZoomedRegion();
            m_clRegion.IntersectRegion(kept);
            break;
        // Only this case goes through BeginSelection, because it starts a new selection; the
        // others drop the zoomed copy themselves.
        default: NewRegion(kept); break;
    }
    // Must come last, as it frees the region that was just combined.
    DeleteSelection(index);
}

// Hands out the list's own pointer, not a copy: it stays valid until that selection is deleted or
// restored. On failure the output is left unwritten.
bool CDicomFrame::GetSelection(unsigned long index, MCRegion** region)
{
    if (region == nullptr || index >= m_vpKeptSelections.size() || m_vpKeptSelections[index] == nullptr)
        return false;
    *region = m_vpKeptSelections[index];
    return true;
}

void CDicomFrame::DeleteSelection(unsigned long index)
{
    if (index >= m_vpKeptSelections.size())
        return;
    // Freed before the erase, because the vector holds plain pointers and would not delete the
    // region itself. Erasing closes the gap: after deleting index 1 of 3, the old index 2 becomes
    // 1.
    delete m_vpKeptSelections[index];
    m_vpKeptSelections.erase(m_vpKeptSelections.begin() + static_cast<std::ptrdiff_t>(index));
}

int CDicomFrame::GetSelectionPixelNum(unsigned long index)
{
    // An index out of range counts as 0 pixels, as does an empty slot through the overload below.
    return index < m_vpKeptSelections.size() ? GetSelectionPixelNum(m_vpKeptSelections[index]) : 0;
}

int CDicomFrame::GetSelectionPixelNum(MCRegion* region)
{
    return region != nullptr ? region->GetPixels() : 0;
}

void CDicomFrame::DeleteAllSelections()
{
    for (MCRegion* region : m_vpKeptSelections)
        delete region;
    // The freed pointers must leave the list at once, or later lookups by index would reach
    // deleted regions.
    m_vpKeptSelections.clear();
}
