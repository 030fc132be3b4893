// Tools of MCRegion that start from image content (magic wand, colour picker) and the
// operations that reshape a selection (expand, contract, contour band, surround ring,
// feathered corners, filled holes) or split it into its connected areas.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <vector>

#include "image/MCRegion.h"

namespace
{

// Thresholded data holds 255 for pixels a tool may select and 0 for the others; any other
// value is taken as selectable, so that no foreign value reaches the mask.
unsigned char* CopyThresholded(const unsigned char* data, size_t bytes)
{
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes));
    if (copy)
        for (size_t i = 0; i < bytes; ++i)
            copy[i] = data[i] ? REGION_MASK_ON : REGION_MASK_OFF;
    return copy;
}

} // namespace

// ---- Magic wand ----

void MCRegion::WandTool(SetOp op, unsigned char* data, int x, int y)
{
    if (op == SetOp::Replace)
        Delete();
    if (!HasArea())
    {
        FinishTool();
        return;
    }
    const size_t bytes = MaskBytes(m_nXDim, m_nYDim);
    unsigned char* working = CopyThresholded(data, bytes);
    if (!working)
        return;
    const bool onImage = x >= 0 && y >= 0 && x < m_nXDim && y < m_nYDim;
    FindBorder(working, x, y);
    std::vector<_POINT> outline;
    if (FindOuterRect(working))
    {
        if (!m_lpImage && (op == SetOp::Replace || op == SetOp::Union))
        {
            for (int r = m_rcOuter.top; r <= m_rcOuter.bottom; ++r)
                for (int c = m_rcOuter.left; c <= m_rcOuter.right; ++c)
                    if (working[static_cast<size_t>(r) * m_nXDim + c] == REGION_MASK_BORDER)
                        outline.push_back(_POINT{c, r});
        }
        // Both changes belong in one pass as alternatives. Run one after the other with FILL
        // first, clearing ON would wipe the interior just made.
        for (size_t i = 0; i < bytes; ++i)
        {
            if (working[i] == REGION_MASK_ON)
                working[i] = REGION_MASK_OFF;
            else if (working[i] == REGION_MASK_FILL)
                working[i] = REGION_MASK_ON;
        }
    }
    Combine(op, working, outline.data(), static_cast<int>(outline.size()));
    if (onImage)
        m_ptClick = CPoint(x, y);
    FinishTool();
}

void MCRegion::NewMagicWand(unsigned char* data, int x, int y)
{
    if (data)
        WandTool(SetOp::Replace, data, x, y);
}

void MCRegion::AddMagicWand(unsigned char* data, int x, int y)
{
    if (data)
        WandTool(SetOp::Union, data, x, y);
}

bool MCRegion::IntersectMagicWand(unsigned char* data, int x, int y)
{
    if (!data || !CanCombineInto())
        return false;
    WandTool(SetOp::Intersect, data, x, y);
    return true;
}

bool MCRegion::SubMagicWand(unsigned char* data, int x, int y)
{
    if (!data || !CanCombineInto())
        return false;
    WandTool(SetOp::Subtract, data, x, y);
    return true;
}

// ---- Colour picker ----

void MCRegion::PickerTool(SetOp op, unsigned char* data)
{
    if (op == SetOp::Replace)
        Delete();
    if (!HasArea())
    {
        FinishTool();
        return;
    }
    unsigned char* working = CopyThresholded(data, MaskBytes(m_nXDim, m_nYDim));
    if (!working)
        return;
    // Every selectable pixel is taken, connected or not. The temporary region receives the
    // outline, which Combine copies before that region is destroyed.
    CRect whole = WholeRect();
    MCRegion outline;
    RefindBorder(working, &outline, whole);
    FindOuterRect(working);
    Combine(op, working, outline.m_lpPoint, outline.m_nPointsNum);
    FinishTool();
}

void MCRegion::NewColorPicker(unsigned char* data)
{
    if (data)
        PickerTool(SetOp::Replace, data);
}

void MCRegion::AddColorPicker(unsigned char* data)
{
    if (data)
        PickerTool(SetOp::Union, data);
}

bool MCRegion::IntersectColorPicker(unsigned char* data)
{
    if (!data || !CanCombineInto())
        return false;
    PickerTool(SetOp::Intersect, data);
    return true;
}

bool MCRegion::SubColorPicker(unsigned char* data)
{
    if (!data || !CanCombineInto())
        return false;
    PickerTool(SetOp::Subtract, data);
    return true;
}

// ---- Morphology ----

void MCRegion::FindExpandedBorder(unsigned char* mask, MCRegion* region, CRect& rect)
{
    if (!mask || !region)
        return;
    // The limits come from region, not from this object, since the mask has region's dimensions
    // and region alone is updated.
    CRect area(std::max(rect.left, 0), std::max(rect.top, 0), std::min(rect.right, region->m_nXDim - 1),
               std::min(rect.bottom, region->m_nYDim - 1));
    if (area.left > area.right || area.top > area.bottom)
        return;
    const size_t width = static_cast<size_t>(region->m_nXDim);
    auto at = [&](int x, int y) -> unsigned char& { return mask[static_cast<size_t>(y) * width + x]; };
    // New pixels are 255 at once, so they do not grow further in this step.
    for (int y = area.top; y <= area.bottom; ++y)
    {
        for (int x = area.left; x <= area.right; ++x)
        {
            if (at(x, y) != REGION_MASK_OFF)
                continue;
            bool touches = false;
            // All eight neighbours count, so corners grow too: a selected block of 3 by 3 becomes
            // 5 by 5. Only BORDER starts growth, so the mask must come with its border marked.
            for (int ny = std::max(y - 1, area.top); ny <= std::min(y + 1, area.bottom) && !touches; ++ny)
                for (int nx = std::max(x - 1, area.left); nx <= std::min(x + 1, area.right) && !touches; ++nx)
                    touches = at(nx, ny) == REGION_MASK_BORDER;
            if (touches)
                at(x, y) = REGION_MASK_ON;
        }
    }
    // The old border now lies inside, so it is cleared before the new one is found. The next step
    // of Expand grows from that new border.
    region->ClearBorder(mask, area);
    region->RefindBorder(mask, region, area);
    region->FindOuterRect(mask);
    region->SetPixelNumber();
}

// Grows a copy one pixel at a time, then replaces this region from the copy's outline. That last
// step is the polygon fill, so holes in the selection are filled too, and it records the undo
// step. With n at 0 the region is still rebuilt and recorded.
void MCRegion::Expand(int n)
{
    MCRegion* copy = CopyRegion();
    CRect whole = WholeRect();
    // Once everything is selected a further step changes nothing.
    for (int i = 0; i < n && copy->m_lpImage && !copy->IsAllSelected(); ++i)
        FindExpandedBorder(copy->m_lpImage, copy, whole);
    NewRegion(copy);
    delete copy;
}

// Takes the border off a copy once per step, a block of 5 by 5 becoming 3 by 3. As in Expand, the
// result is filled from the outline, so holes close; an outline of fewer than 5 points leaves the
// region empty.
void MCRegion::Contract(int n)
{
    MCRegion* copy = CopyRegion();
    CRect whole = WholeRect();
    // Once the border is gone nothing is left to peel.
    for (int i = 0; i < n && copy->m_lpImage && copy->m_nPointsNum > 0; ++i)
    {
        DeleteBorder(copy->m_lpImage, whole);
        RefindBorder(copy->m_lpImage, copy, whole);
    }
    NewRegion(copy);
    delete copy;
}

// The copy keeps the selection as it was. A width of 5 grows this region by 2 and shrinks the copy
// by 3, and the difference is a band 5 pixels wide across the old edge.
void MCRegion::TraceContour(int width)
{
    MCRegion* copy = CopyRegion();
    Expand(width / 2);
    // Expand has recorded an undo step of its own. Taking it out leaves the one that SubRegion
    // records, so the tool counts as a single step.
    RemovePreviousUndo();
    copy->Contract(width - width / 2);
    SubRegion(copy);
    delete copy;
}

// Leaves a ring around the old selection. SubRegion fills the copy's outline, so holes of the old
// selection do not become part of the ring.
void MCRegion::Surround(int width)
{
    MCRegion* copy = CopyRegion();
    Expand(width);
    RemovePreviousUndo();
    SubRegion(copy);
    delete copy;
}

// Rounds off the corners: two crossing bars and four circles form a rounded rectangle, and the
// selection keeps what it shares with that. A selection narrower or lower than radius is deleted.
void MCRegion::Feather(int radius)
{
    const int64_t wide = static_cast<int64_t>(m_rcOuter.right) - m_rcOuter.left + 1;
    const int64_t high = static_cast<int64_t>(m_rcOuter.bottom) - m_rcOuter.top + 1;
    if (wide < radius || high < radius)
    {
        Delete();
        AddToUndoBuffer();
        return;
    }
    // Kept well inside the int range; the rectangle tools clamp them into the image anyway.
    auto edge = [](int64_t value) { return static_cast<int>(std::clamp<int64_t>(value, INT_MIN / 2, INT_MAX / 2)); };
    // With an outer rectangle of 0 to 99 both ways and radius 20, across spans columns 20 to 79
    // and down spans rows 20 to 79. Together they leave out only the four corner squares, where
    // the circles are then added.
    CRect across(edge(static_cast<int64_t>(m_rcOuter.left) + radius), m_rcOuter.top,
                 edge(static_cast<int64_t>(m_rcOuter.right) - radius), m_rcOuter.bottom);
    CRect down(m_rcOuter.left, edge(static_cast<int64_t>(m_rcOuter.top) + radius), m_rcOuter.right,
               edge(static_cast<int64_t>(m_rcOuter.bottom) - radius));
    MCRegion rounded(m_nXDim, m_nYDim);
    // The rectangle tools write ordered, clamped edges back into their argument, and the circle
    // centres below read those. For edges 0 to 99 and radius 60, across goes in as 60 to 39 and
    // comes back as 39 to 60.
    rounded.NewRegion(across);
    rounded.AddRegion(down);
    rounded.AddRegion(across.left, down.top, radius);
    rounded.AddRegion(across.right, down.top, radius);
    rounded.AddRegion(across.left, down.bottom, radius);
    rounded.AddRegion(across.right, down.bottom, radius);
    IntersectRegion(&rounded);
}

// Refills the region from its own outline. The fill clears only what the outside reaches, so
// enclosed holes end up selected. Without outline points nothing changes and no undo step is
// recorded.
void MCRegion::AddInterior()
{
    MCRegion* copy = CopyRegion();
    if (copy->m_nPointsNum != 0)
        NewRegion(copy);
    delete copy;
}

// ---- Separation ----

void MCRegion::StartRegionSeperation()
{
    if (!m_lpImage)
        return;
    const size_t bytes = MaskBytes(m_nXDim, m_nYDim);
    // SeparateAreas starts only at ON pixels, so border pixels are made ON as well; this has to
    // run before its first call.
    for (size_t i = 0; i < bytes; ++i)
        if (m_lpImage[i])
            m_lpImage[i] = REGION_MASK_ON;
}

// Meant to be called with null first and then with the area returned last, until it returns null.
// Each call wipes the previous area from this region's mask, so the selection is used up on the
// way. The caller owns every area returned.
MCRegion* MCRegion::SeparateAreas(MCRegion* previous)
{
    if (!m_lpImage)
        return nullptr;
    const size_t width = static_cast<size_t>(m_nXDim);
    if (previous)
        for (int y = 0; y < m_nYDim; ++y)
            for (int x = 0; x < m_nXDim; ++x)
                if (previous->IsInsideRegion(x, y))
                    m_lpImage[static_cast<size_t>(y) * width + x] = REGION_MASK_OFF;
    for (int y = 0; y < m_nYDim; ++y)
    {
        for (int x = 0; x < m_nXDim; ++x)
        {
            if (m_lpImage[static_cast<size_t>(y) * width + x] != REGION_MASK_ON)
                continue;
            auto* area = new MCRegion(m_nXDim, m_nYDim);
            // The wand works on a copy of the mask, so the area stays in this region until the
            // next call removes it. Pixels are joined by corners too, so two blocks that touch
            // diagonally come out as one area.
            area->NewMagicWand(m_lpImage, x, y);
            return area;
        }
    }
    return nullptr;
}
