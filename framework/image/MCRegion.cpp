/*
 * Keeps a selection in two forms, a byte mask over the image and a list of outline points, along
 * with a bounding rectangle, a pixel count and a history of full copies. Zoom and inversion share
 * one chain: ClearBorder, the change itself, RefindBorder, FindOuterRect, SetPixelNumber, and
 * Delete when nothing is left. Each link reads what an earlier one wrote, so their order is fixed.
 * Undo and Redo bring a recorded copy back through RestoreFrom. Outlines, masks and the undo array
 * come from malloc, regions from new, and each has to be released to match.
 */
#include "image/MCRegion.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "core/Assert.h"

namespace
{

// Null stands both for an empty source and for a failed allocation. A caller that has to tell them
// apart looks at the source count, as RestoreFrom does.
_POINT* CopyPoints(const _POINT* points, int count)
{
    if (!points || count <= 0)
        return nullptr;
    auto* copy = static_cast<_POINT*>(std::malloc(sizeof(_POINT) * static_cast<size_t>(count)));
    if (copy)
        std::memcpy(copy, points, sizeof(_POINT) * static_cast<size_t>(count));
    return copy;
}

unsigned char* CopyBytes(const unsigned char* bytes, size_t size)
{
    if (!bytes || size == 0)
        return nullptr;
    auto* copy = static_cast<unsigned char*>(std::malloc(size));
    if (copy)
        std::memcpy(copy, bytes, size);
    return copy;
}

// Border pixels belong to the selection: the border value marks the outline and does not exclude
// the pixel.
bool IsSelectedValue(unsigned char value)
{
    return value == REGION_MASK_BORDER || value == REGION_MASK_ON;
}

// Clips an inclusive rectangle to a mask; false when nothing of it lies on the mask.
bool ClipToMask(const CRect& rect, int width, int height, int& l, int& t, int& r, int& b)
{
    l = std::max(rect.left, 0);
    t = std::max(rect.top, 0);
    r = std::min(rect.right, width - 1);
    b = std::min(rect.bottom, height - 1);
    return l <= r && t <= b;
}

// The undo array is sized in powers of two of its entry count, so that a long history
// does not copy the whole array on every recorded step.
size_t UndoCapacity(int count)
{
    // 5 entries get 8 slots and 0 entries get none. The capacity is not stored anywhere but worked
    // out from the count, so callers have to pass the true old count.
    return count <= 0 ? 0 : std::bit_ceil(static_cast<size_t>(count));
}

// Resizes the undo array from oldCount to newCount entries; false when it cannot grow.
bool ResizeUndoArray(MCRegion**& array, int oldCount, int newCount)
{
    const size_t capacity = UndoCapacity(newCount);
    if (capacity == UndoCapacity(oldCount) && array)
        return true;
    if (capacity == 0)
    {
        std::free(array);
        array = nullptr;
        return true;
    }
    auto* resized = static_cast<MCRegion**>(std::realloc(array, sizeof(MCRegion*) * capacity));
    if (resized)
        array = resized;
    // A failed shrink still counts as success, because the old, larger array remains valid. A
    // failed growth also leaves that array intact.
    return resized || capacity < UndoCapacity(oldCount);
}

} // namespace

// The product is formed in 64 bits, since two valid int dimensions can exceed an int. A dimension
// of 0 or less gives 0 bytes.
size_t MCRegion::MaskBytes(int nXDim, int nYDim)
{
    if (nXDim <= 0 || nYDim <= 0)
        return 0;
    return static_cast<size_t>(static_cast<uint64_t>(nXDim) * static_cast<uint64_t>(nYDim));
}

// ---- Construction and lifetime ----

MCRegion::MCRegion() : MCRegion(0, 0) {}

MCRegion::MCRegion(int nXDim, int nYDim)
    : _MREGION{0, nullptr, 0}, m_nXDim(nXDim), m_nYDim(nYDim), m_nPixels(1), m_rcOuter(), m_lpImage(nullptr),
      m_dScale(1.0), m_lpRegion(nullptr), m_nUndoLevels(0), m_nUndoIndex(-1), m_ptClick(-1, -1)
{
}

// Copies colour and recorded state, but neither the undo history nor the click point. A null
// source gives an empty region.
MCRegion::MCRegion(MCRegion* pSource) : MCRegion()
{
    if (!pSource)
        return;
    m_nColor = pSource->m_nColor;
    m_nXDim = pSource->m_nXDim;
    m_nYDim = pSource->m_nYDim;
    RestoreFrom(pSource);
}

MCRegion::~MCRegion()
{
    Delete();
    ClearUndoBuffer();
}

// Starts over with new dimensions and drops the undo history as well. No mask is allocated here.
void MCRegion::Create(int nXDim, int nYDim)
{
    Delete();
    ClearUndoBuffer();
    m_nXDim = nXDim;
    m_nYDim = nYDim;
}

// Empties the selection but keeps the dimensions, the bounding rectangle and the undo entries.
// Undo and Redo rely on this, since they call it just before reading an entry.
void MCRegion::Delete()
{
    ClearRegionPoints();
    std::free(m_lpImage);
    m_lpImage = nullptr;
    m_nColor = 0;
    m_nPixels = 0;
    m_dScale = 1.0;
    m_ptClick = CPoint(-1, -1);
}

// The caller owns the result. Colour, click point and undo history are not carried over, so an
// undo entry has no history of its own.
MCRegion* MCRegion::CopyRegion()
{
    auto* copy = new MCRegion();
    copy->Create(m_nXDim, m_nYDim);
    copy->RestoreFrom(this);
    return copy;
}

// Takes ownership of points, which have to come from malloc. The old outline is freed first, so
// points must not be the region's current array. With a count of 0 or less the block is freed here
// and the outline becomes empty.
void MCRegion::SetOutline(_POINT* points, int count)
{
    std::free(m_lpPoint);
    m_lpPoint = count > 0 ? points : nullptr;
    m_nPointsNum = count > 0 ? count : 0;
    if (count <= 0)
        std::free(points);
}

// Takes over the recorded state of entry (a copy or an undo entry): scale, pixel count,
// outline, bounding rectangle, mask and the dimensions the mask was made with. A copy
// that cannot be made leaves the region empty.
void MCRegion::RestoreFrom(const MCRegion* entry)
{
    // The own buffers are freed before entry is read, so entry must not be this region.
    ClearRegionPoints();
    std::free(m_lpImage);
    m_lpImage = nullptr;
    m_nXDim = entry->m_nXDim;
    m_nYDim = entry->m_nYDim;
    m_dScale = entry->m_dScale;
    m_nPixels = entry->m_nPixels;
    m_rcOuter = entry->m_rcOuter;
    _POINT* points = CopyPoints(entry->m_lpPoint, entry->m_nPointsNum);
    const size_t bytes = MaskBytes(m_nXDim, m_nYDim);
    unsigned char* mask = entry->m_lpImage ? CopyBytes(entry->m_lpImage, bytes) : nullptr;
    const bool pointsLost = entry->m_nPointsNum > 0 && !points;
    const bool maskLost = entry->m_lpImage && bytes > 0 && !mask;
    if (pointsLost || maskLost)
    {
        std::free(points);
        std::free(mask);
        m_nPixels = 0;
        return;
    }
    SetOutline(points, entry->m_nPointsNum);
    m_lpImage = mask;
}

// ---- Queries ----

bool MCRegion::IsAllSelected() const
{
    // A region without outline points stands for no restriction, so the whole image counts as
    // selected.
    if (m_nPointsNum == 0)
        return true;
    return static_cast<int64_t>(m_nPixels) == static_cast<int64_t>(m_nXDim) * m_nYDim;
}

// Without a mask one answer holds for all coordinates, even those off the image. With a mask,
// coordinates outside it are not selected.
bool MCRegion::IsInsideRegion(int x, int y) const
{
    if (!m_lpImage)
        return IsAllSelected();
    if (x < 0 || y < 0 || x >= m_nXDim || y >= m_nYDim)
        return false;
    return IsSelectedValue(m_lpImage[static_cast<size_t>(y) * m_nXDim + x]);
}

bool MCRegion::IsInsideRegion(unsigned char* data, int x, int y) const
{
    if (!m_lpImage)
        return IsAllSelected();
    if (!data || x < 0 || y < 0 || x >= m_nXDim || y >= m_nYDim)
        return false;
    const size_t offset = static_cast<size_t>(y) * m_nXDim + x;
    // The bits common to both bytes have to be exactly REGION_MASK_ON, so data narrows the
    // selection and cannot extend it.
    return (m_lpImage[offset] & data[offset]) == REGION_MASK_ON;
}

// Right and bottom are exclusive here, unlike in RefindBorder, where they are part of the
// rectangle. With a mask but no data the count is 0.
int MCRegion::GetRegionPointCount(unsigned char* data, CRect rect) const
{
    if (!m_lpImage)
    {
        // The answer is the same for every pixel: count the rectangle arithmetically.
        if (!IsAllSelected() || rect.right <= rect.left || rect.bottom <= rect.top)
            return 0;
        const int64_t area =
            (static_cast<int64_t>(rect.right) - rect.left) * (static_cast<int64_t>(rect.bottom) - rect.top);
        return static_cast<int>(std::min<int64_t>(area, INT_MAX));
    }
    const int l = std::max(rect.left, 0), t = std::max(rect.top, 0);
    const int r = std::min(rect.right, m_nXDim), b = std::min(rect.bottom, m_nYDim);
    int count = 0;
    for (int y = t; y < b; ++y)
        for (int x = l; x < r; ++x)
            if (IsInsideRegion(data, x, y))
                ++count;
    return count;
}

// Finds the first pixel in row order whose whole 3 x 3 neighbourhood passes the test with data.
// The search stays inside the rectangle: left 0 and right 9 try x from 1 to 7. If no pixel
// qualifies, point is left alone, so the result can be true because of a point the caller passed
// in.
bool MCRegion::GetRegionPoint(unsigned char* data, CRect rect, CPoint& point) const
{
    // 64-bit limits let a rectangle at the ends of the int range be stepped inwards without
    // overflow.
    const int64_t yEnd = static_cast<int64_t>(rect.bottom) - 1, xEnd = static_cast<int64_t>(rect.right) - 1;
    int64_t yBegin = static_cast<int64_t>(rect.top) + 1, xBegin = static_cast<int64_t>(rect.left) + 1;
    if (!m_lpImage)
    {
        if (IsAllSelected() && yBegin < yEnd && xBegin < xEnd)
            point = CPoint(static_cast<int>(xBegin), static_cast<int>(yBegin));
        return point != CPoint(-1, -1);
    }
    // Pixels off the mask never qualify, so the search stays on it.
    yBegin = std::max<int64_t>(yBegin, 1);
    xBegin = std::max<int64_t>(xBegin, 1);
    const int64_t yLast = std::min<int64_t>(yEnd, m_nYDim - 1), xLast = std::min<int64_t>(xEnd, m_nXDim - 1);
    for (int64_t y = yBegin; y < yLast; ++y)
    {
        for (int64_t x = xBegin; x < xLast; ++x)
        {
            const int px = static_cast<int>(x), py = static_cast<int>(y);
            if (!IsInsideRegion(px, py))
                continue;
            bool deep = true;
            for (int dy = -1; dy <= 1 && deep; ++dy)
                for (int dx = -1; dx <= 1 && deep; ++dx)
                    deep = IsInsideRegion(data, px + dx, py + dy);
            if (deep)
            {
                point = CPoint(px, py);
                return true;
            }
        }
    }
    return point != CPoint(-1, -1);
}

// Resets the point first, so that the result tells whether this search found one. The answer, or
// (-1, -1), is also remembered in m_ptClick.
bool MCRegion::GetRegionPoint(unsigned char* data, CPoint& point)
{
    point = CPoint(-1, -1);
    const int width = m_rcOuter.Width(), height = m_rcOuter.Height();
    bool found;
    if (width <= 9)
    {
        found = GetRegionPoint(data, m_rcOuter, point);
    }
    else
    {
        // The nine inner cells of a 5 x 5 grid over the bounding rectangle; the offsets centre
        // the grid and move only the left and top edges of a cell.
        const int cw = width / 5, ch = height / 5;
        // For a width of 53, cw is 10 and ox is (53 - 50) / 2 = 1, so the first inner cell runs
        // from 11 to 20 behind the left edge.
        const int ox = (width - 5 * cw) / 2, oy = (height - 5 * ch) / 2;
        CRect chosen;
        int previousCount = -1;
        for (int a = 1; a <= 3; ++a)
        {
            for (int k = 1; k <= 3; ++k)
            {
                const CRect cell(m_rcOuter.left + k * cw + ox, m_rcOuter.top + a * ch + oy,
                                 m_rcOuter.left + (k + 1) * cw, m_rcOuter.top + (a + 1) * ch);
                const int count = GetRegionPointCount(data, cell);
                // A cell wins over the one just before it, not over the best so far.
                if (previousCount < 0 || count > previousCount)
                    chosen = cell;
                previousCount = count;
            }
        }
        found = GetRegionPoint(data, chosen, point);
    }
    m_ptClick = point;
    return found;
}

bool MCRegion::CanInvertSelection() const
{
    return m_nPointsNum != 0 && m_lpImage && m_rcOuter != CRect(0, 0, m_nXDim, m_nYDim);
}

// ---- Mask maintenance ----

void MCRegion::ClearBorder(unsigned char* mask, CRect& rect)
{
    if (mask)
        ForEachInRect(rect,
                      [mask](size_t i)
                      {
                          if (mask[i] == REGION_MASK_BORDER)
                              mask[i] = REGION_MASK_ON;
                      });
}

// Shrinks the selection by its outline. No new border is marked, so RefindBorder has to follow if
// one is wanted.
void MCRegion::DeleteBorder(unsigned char* mask, CRect& rect)
{
    if (mask)
        ForEachInRect(rect,
                      [mask](size_t i)
                      {
                          if (mask[i] == REGION_MASK_BORDER)
                              mask[i] = REGION_MASK_OFF;
                      });
}

void MCRegion::DeleteSelectionExceptBorder(unsigned char* mask, CRect& rect)
{
    // Only the former border stays selected.
    if (mask)
        ForEachInRect(rect,
                      [mask](size_t i)
                      {
                          // Both changes happen in one pass. If the border were turned on in a
                          // pass of its own, a following pass that clears selected pixels would
                          // remove it too.
                          if (mask[i] == REGION_MASK_ON)
                              mask[i] = REGION_MASK_OFF;
                          else if (mask[i] == REGION_MASK_BORDER)
                              mask[i] = REGION_MASK_ON;
                      });
}

// Marks the selected pixels that touch an unselected one and hands their coordinates to target,
// which may be this region. The mask has to have this region's dimensions. The points come in scan
// order, inner pixels first and then the rectangle's edges, not as a path around the shape.
void MCRegion::RefindBorder(unsigned char* mask, MCRegion* target, CRect& rect)
{
    if (!mask)
        return;
    if (target)
        target->ClearRegionPoints();
    int l, t, r, b;
    if (!ClipToMask(rect, m_nXDim, m_nYDim, l, t, r, b))
        return;
    const size_t width = static_cast<size_t>(m_nXDim);
    std::vector<_POINT> outline;
    auto mark = [&](int x, int y)
    {
        unsigned char& pixel = mask[static_cast<size_t>(y) * width + x];
        if (pixel != REGION_MASK_ON)
            return;
        pixel = REGION_MASK_BORDER;
        outline.push_back(_POINT{x, y});
    };
    // The outermost rows and columns are left out because the test reads all four neighbours; the
    // loops below handle them.
    for (int y = t + 1; y < b; ++y)
    {
        const unsigned char* row = mask + static_cast<size_t>(y) * width;
        const unsigned char* above = row - width;
        const unsigned char* below = row + width;
        for (int x = l + 1; x < r; ++x)
        {
            // Neighbours are compared with 0 and not with REGION_MASK_ON, because some of them
            // have already been turned into border during this scan.
            if (row[x] == REGION_MASK_ON && (row[x - 1] == 0 || row[x + 1] == 0 || above[x] == 0 || below[x] == 0))
                mark(x, y);
        }
    }
    // The edges of the rectangle border the selection whatever lies beyond them.
    for (int y = t; y <= b; ++y)
    {
        // Corners and one-pixel-wide rectangles are visited twice, but the second visit finds a
        // border value and adds no second point.
        mark(l, y);
        mark(r, y);
    }
    for (int x = l; x <= r; ++x)
    {
        mark(x, t);
        mark(x, b);
    }
    if (!target || outline.empty() || outline.size() > static_cast<size_t>(INT_MAX))
        return;
    target->SetOutline(CopyPoints(outline.data(), static_cast<int>(outline.size())), static_cast<int>(outline.size()));
}

// Looks at border pixels alone, so RefindBorder has to run first. Right and bottom are the last
// columns and rows found, not one beyond. When there is no border the rectangle stays the whole
// area and the result is false.
bool MCRegion::FindOuterRect(unsigned char* mask)
{
    m_rcOuter = WholeRect();
    if (!mask || !HasArea())
        return false;
    int top = -1, bottom = -1, left = m_nXDim, right = -1;
    for (int y = 0; y < m_nYDim; ++y)
    {
        const unsigned char* row = mask + static_cast<size_t>(y) * m_nXDim;
        int first = -1, last = -1;
        for (int x = 0; x < m_nXDim; ++x)
        {
            if (row[x] == REGION_MASK_BORDER)
            {
                if (first < 0)
                    first = x;
                last = x;
            }
        }
        if (first < 0)
            continue;
        if (top < 0)
            top = y;
        bottom = y;
        left = std::min(left, first);
        right = std::max(right, last);
    }
    if (top < 0)
        return false;
    m_rcOuter = CRect(left, top, right, bottom);
    return true;
}

// Counts inside m_rcOuter only, so a stale rectangle would give a wrong count; FindOuterRect goes
// first. A result of false tells the caller that the selection is empty.
bool MCRegion::SetPixelNumber()
{
    m_nPixels = 0;
    if (!m_lpImage)
        return false;
    int64_t count = 0;
    ForEachInRect(m_rcOuter, [&](size_t i) { count += IsSelectedValue(m_lpImage[i]); });
    m_nPixels = static_cast<int32_t>(std::min<int64_t>(count, INT32_MAX));
    return m_nPixels > 0;
}

// ---- Zoom ----

void MCRegion::ScaleRegion(double factor)
{
    if (!m_lpImage || factor == m_dScale || m_nXDim == 0 || m_nYDim == 0 || m_nPointsNum == 0)
        return;
    // Rounds to the nearest pixel: 101 columns at factor 0.5 give 50.5 + 0.5, so 51.
    const double wide = std::trunc(factor * m_nXDim + 0.5), high = std::trunc(factor * m_nYDim + 0.5);
    // A zoom too large for a mask leaves the region as it was.
    if (!(wide < INT32_MAX) || !(high < INT32_MAX))
        return;
    const int nx = wide > 0 ? static_cast<int>(wide) : 0, ny = high > 0 ? static_cast<int>(high) : 0;
    if (nx == 0 || ny == 0)
    {
        m_dScale = factor;
        m_nXDim = nx;
        m_nYDim = ny;
        Delete();
        return;
    }
    const size_t oldBytes = MaskBytes(m_nXDim, m_nYDim);
    unsigned char* source = CopyBytes(m_lpImage, oldBytes);
    auto* scaled = static_cast<unsigned char*>(std::malloc(MaskBytes(nx, ny)));
    std::vector<int> columns, rows;
    // Exceptions from the vectors are turned into the same failure path as a null from malloc, so
    // both blocks are freed and the region stays untouched.
    try
    {
        columns.resize(static_cast<size_t>(nx));
        rows.resize(static_cast<size_t>(ny));
    }
    catch (const std::bad_alloc&)
    {
        std::free(scaled);
        scaled = nullptr;
    }
    if (!source || !scaled)
    {
        std::free(source);
        std::free(scaled);
        return;
    }
    m_dScale = factor;
    ClearBorder(source, m_rcOuter);
    // Each new pixel takes the value of one old pixel. Going from 4 columns to 8, the step is 0.5
    // and the sources are 0, 1, 1, 2, 2, 3, 3, 3; the last would be 4 without the limit.
    const double stepX = static_cast<double>(m_nXDim) / nx, stepY = static_cast<double>(m_nYDim) / ny;
    for (int j = 0; j < nx; ++j)
        columns[j] = std::min(static_cast<int>(std::trunc(j * stepX + 0.5)), m_nXDim - 1);
    for (int i = 0; i < ny; ++i)
        rows[i] = std::min(static_cast<int>(std::trunc(stepY * i + 0.5)), m_nYDim - 1);
    for (int i = 0; i < ny; ++i)
    {
        const unsigned char* from = source + static_cast<size_t>(rows[i]) * m_nXDim;
        unsigned char* to = scaled + static_cast<size_t>(i) * nx;
        for (int j = 0; j < nx; ++j)
            to[j] = from[columns[j]] ? REGION_MASK_ON : REGION_MASK_OFF;
    }
    std::free(source);
    std::free(m_lpImage);
    m_lpImage = scaled;
    m_nXDim = nx;
    m_nYDim = ny;
    CRect whole = WholeRect();
    // The old outline belongs to the old size; passing this region as target replaces it with one
    // in new coordinates.
    RefindBorder(m_lpImage, this, whole);
    FindOuterRect(m_lpImage);
    // A small selection can vanish when the mask is reduced, because its pixels may not be among
    // those sampled.
    if (!SetPixelNumber())
        Delete();
}

// The caller owns the result, and source is not changed. If the zoom is too large or memory runs
// out, the result is a copy at the old size, not null.
MCRegion* MCRegion::ZoomRegion(MCRegion* source, double factor, int*)
{
    auto* zoomed = new MCRegion(source);
    zoomed->ScaleRegion(factor);
    return zoomed;
}

MCRegion* MCRegion::ZoomRegion(double factor, int* unused)
{
    return ZoomRegion(this, factor, unused);
}

// Gives a copy only for a real restriction: a selection without outline or covering the whole
// image returns false with a null pointer, and the caller can then use the image without a region.
bool MCRegion::GetRegion(MCRegion** out, double factor)
{
    if (!out)
        return false;
    *out = nullptr;
    if (m_nPointsNum == 0 || IsAllSelected())
        return false;
    *out = ZoomRegion(this, factor);
    return true;
}

// ---- Inversion ----

void MCRegion::InvertSelection()
{
    if (m_nPointsNum == 0 || !m_lpImage)
        return;
    CRect whole = WholeRect();
    // Without this step border pixels, which differ from REGION_MASK_ON, would be switched on by
    // the inversion although they were selected before.
    ClearBorder(m_lpImage, whole);
    const size_t bytes = MaskBytes(m_nXDim, m_nYDim);
    for (size_t i = 0; i < bytes; ++i)
        m_lpImage[i] = m_lpImage[i] == REGION_MASK_ON ? REGION_MASK_OFF : REGION_MASK_ON;
    ClearRegionPoints();
    RefindBorder(m_lpImage, this, whole);
    FindOuterRect(m_lpImage);
    if (!SetPixelNumber())
        Delete();
    // The state after the inversion is what gets recorded; the one before should already be the
    // newest entry, since Undo goes back to the entry before the current one.
    AddToUndoBuffer();
}

// ---- Undo ----

void MCRegion::AddToUndoBuffer()
{
    if (m_nUndoLevels == 0 && m_nPixels == 0)
        return; // an empty region is never the first state
    FreeExtraUndo();
    if (m_nUndoLevels == INT32_MAX)
        return;
    MCRegion* entry = CopyRegion();
    if ((m_lpImage && !entry->m_lpImage) || (m_nPointsNum > 0 && !entry->m_lpPoint))
    {
        delete entry; // out of memory: the state goes unrecorded rather than half recorded
        return;
    }
    if (!ResizeUndoArray(m_lpRegion, m_nUndoLevels, m_nUndoLevels + 1))
    {
        delete entry;
        return;
    }
    m_lpRegion[m_nUndoLevels++] = entry;
    m_nUndoIndex = m_nUndoLevels - 1;
}

// The entry at m_nUndoIndex equals the current state, so the one before it is restored: from index
// 2 it goes to entry 1. Going back from index 0 leaves an empty region and index -1. The entries
// themselves stay for Redo.
bool MCRegion::Undo()
{
    if (m_nUndoIndex < 0)
        return false;
    Delete();
    --m_nUndoIndex;
    if (m_nUndoIndex >= 0)
        RestoreFrom(m_lpRegion[m_nUndoIndex]);
    return true;
}

bool MCRegion::Redo()
{
    if (!CanRedo())
        return false;
    Delete();
    ++m_nUndoIndex;
    RestoreFrom(m_lpRegion[m_nUndoIndex]);
    return true;
}

// Deletes the entries above the current index. With index -1 that is all of them, and the array is
// freed too. The result of the resize is not needed, since shrinking does not fail.
void MCRegion::FreeExtraUndo()
{
    if (!m_lpRegion)
        return;
    for (int i = m_nUndoIndex + 1; i < m_nUndoLevels; ++i)
        delete m_lpRegion[i];
    ResizeUndoArray(m_lpRegion, m_nUndoLevels, m_nUndoIndex + 1);
    m_nUndoLevels = m_nUndoIndex + 1;
}

// Removes the newest entry and makes the one before it current, without changing the region
// itself. The first entry cannot be removed this way.
void MCRegion::RemovePreviousUndo()
{
    if (m_nUndoLevels < 2)
        return;
    delete m_lpRegion[m_nUndoLevels - 1];
    ResizeUndoArray(m_lpRegion, m_nUndoLevels, m_nUndoLevels - 1);
    --m_nUndoLevels;
    m_nUndoIndex = m_nUndoLevels - 1;
}

void MCRegion::ClearUndoBuffer()
{
    for (int i = 0; i < m_nUndoLevels; ++i)
        delete m_lpRegion[i];
    std::free(m_lpRegion);
    m_lpRegion = nullptr;
    m_nUndoLevels = 0;
    m_nUndoIndex = -1;
}

// The empty state is recorded after the deletion, so one Undo brings the previous entry back.
void MCRegion::DeleteRegionWithUndo()
{
    Delete();
    AddToUndoBuffer();
}

// ---- Outline editing ----

void MCRegion::ClearRegionPoints()
{
    std::free(m_lpPoint);
    m_lpPoint = nullptr;
    m_nPointsNum = 0;
}

// Edits the outline only; mask, pixel count and bounding rectangle are not updated.
void MCRegion::RemoveRegionPoint(int n)
{
    if (n < 0 || n >= m_nPointsNum || !m_lpPoint)
        return;
    // With 5 points and n = 1, the 3 points behind it move down by one.
    std::memmove(m_lpPoint + n, m_lpPoint + n + 1, sizeof(_POINT) * static_cast<size_t>(m_nPointsNum - n - 1));
    if (--m_nPointsNum == 0)
    {
        ClearRegionPoints();
        return;
    }
    if (auto* shrunk =
            static_cast<_POINT*>(std::realloc(m_lpPoint, sizeof(_POINT) * static_cast<size_t>(m_nPointsNum))))
        m_lpPoint = shrunk;
}

// Inserts the straight line between two outline points just before the last point, without the two
// ends. From (0, 0) to (4, 2) it adds (1, 1), (2, 1) and (3, 2). Points that already touch, also
// diagonally, need nothing.
void MCRegion::ConnectPoints(MCRegion* region, int i0, int i1)
{
    if (!region || !region->m_lpPoint || i0 < 0 || i1 < 0 || i0 >= region->m_nPointsNum || i1 >= region->m_nPointsNum)
        return;
    const _POINT p = region->m_lpPoint[i0], q = region->m_lpPoint[i1];
    const int64_t dx = static_cast<int64_t>(q.x) - p.x, dy = static_cast<int64_t>(q.y) - p.y;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    if (adx <= 1 && ady <= 1)
        return;
    // The longer direction advances one pixel per step, so the other one moves by at most one and
    // the line has no gaps.
    const bool alongX = ady < adx;
    const int64_t major = alongX ? adx : ady, minor = alongX ? ady : adx;
    const int64_t added = major - 1;
    if (added > INT_MAX - static_cast<int64_t>(region->m_nPointsNum))
        return;
    const int count = region->m_nPointsNum + static_cast<int>(added);
    auto* points = static_cast<_POINT*>(std::malloc(sizeof(_POINT) * static_cast<size_t>(count)));
    if (!points)
        return;
    const int last = region->m_nPointsNum - 1;
    std::memcpy(points, region->m_lpPoint, sizeof(_POINT) * static_cast<size_t>(last));
    const int64_t stepMajor = (alongX ? dx : dy) < 0 ? -1 : 1, stepMinor = (alongX ? dy : dx) < 0 ? -1 : 1;
    for (int64_t k = 1; k <= added; ++k)
    {
        int64_t offset = static_cast<int64_t>(std::trunc(static_cast<double>(k) * minor / major + 0.5));
        offset = std::clamp<int64_t>(offset, 0, minor);
        const int a = static_cast<int>((alongX ? p.x : p.y) + stepMajor * k);
        const int b = static_cast<int>((alongX ? p.y : p.x) + stepMinor * offset);
        points[last + k - 1] = alongX ? _POINT{a, b} : _POINT{b, a};
    }
    // Read from the old outline, which the next call frees.
    points[count - 1] = region->m_lpPoint[last];
    region->SetOutline(points, count);
}

void MCRegion::ConnectLastPoints(MCRegion* region)
{
    if (region && region->m_nPointsNum >= 2)
        ConnectPoints(region, region->m_nPointsNum - 2, region->m_nPointsNum - 1);
}

void MCRegion::ConnectStartEndPoints(MCRegion* region)
{
    if (region && region->m_nPointsNum >= 2)
        ConnectPoints(region, 0, region->m_nPointsNum - 1);
}

// Turns a list of vertices into a closed chain in which each point touches the next, also
// diagonally. The work is done on separate vectors, so an early return leaves the region as it
// was.
void MCRegion::ConnectRegionPoints(MCRegion* region)
{
    if (!region || !region->m_lpPoint || region->m_nPointsNum <= 0)
        return;
    std::vector<_POINT> old(region->m_lpPoint, region->m_lpPoint + region->m_nPointsNum);
    old.push_back(old.front()); // the last segment returns to the start

    std::vector<_POINT> chain;
    _MREGION region1{0, nullptr, 0}; // view of the chain for the adjacency check
    auto append = [&](_POINT point)
    {
        chain.push_back(point);
        // Adding a point can move the vector's storage, so the view is set again after each one.
        region1.m_lpPoint = chain.data();
        region1.m_nPointsNum = static_cast<int32_t>(chain.size());
        if (region1.m_nPointsNum >= 2)
        {
            ASSERT(abs((int)(region1.m_lpPoint[region1.m_nPointsNum - 2].x -
                             region1.m_lpPoint[region1.m_nPointsNum - 1].x)) <= 1);
            ASSERT(abs((int)(region1.m_lpPoint[region1.m_nPointsNum - 2].y -
                             region1.m_lpPoint[region1.m_nPointsNum - 1].y)) <= 1);
        }
    };
    auto near = [](_POINT a, _POINT b)
    { return std::llabs(static_cast<int64_t>(a.x) - b.x) <= 1 && std::llabs(static_cast<int64_t>(a.y) - b.y) <= 1; };
    auto same = [](_POINT a, _POINT b) { return a.x == b.x && a.y == b.y; };

    const size_t segments = old.size();
    for (size_t i = 1; i < segments; ++i)
    {
        _POINT start = old[i - 1];
        const _POINT end = old[i];
        // A segment cut short by a drawing that doubles back leaves the chain away from this
        // vertex: go on from where the chain stands so that it stays connected.
        if (!chain.empty() && !near(chain.back(), start))
            start = chain.back();
        else
            append(start);
        const int64_t dx = static_cast<int64_t>(end.x) - start.x, dy = static_cast<int64_t>(end.y) - start.y;
        const bool alongX = std::llabs(dx) > std::llabs(dy);
        const int64_t major = alongX ? std::llabs(dx) : std::llabs(dy),
                      minor = alongX ? std::llabs(dy) : std::llabs(dx);
        if (major > static_cast<int64_t>(INT_MAX) - static_cast<int64_t>(chain.size()))
            return; // a drawing this long cannot be held; the outline stays as it was
        const int64_t stepMajor = (alongX ? dx : dy) < 0 ? -1 : 1, stepMinor = (alongX ? dy : dx) < 0 ? -1 : 1;
        for (int64_t step = 0; step <= major; ++step)
        {
            const float t = major ? static_cast<float>(step) / static_cast<float>(major) : 0.0f;
            int64_t offset = static_cast<int64_t>(std::trunc(static_cast<double>(static_cast<float>(minor) * t) + 0.5));
            offset = std::clamp<int64_t>(offset, 0, minor);
            const int a = static_cast<int>((alongX ? start.x : start.y) + stepMajor * step);
            const int b = static_cast<int>((alongX ? start.y : start.x) + stepMinor * offset);
            const _POINT point = alongX ? _POINT{a, b} : _POINT{b, a};
            if (same(point, chain.back()))
                continue;
            // Cuts off a spike that runs back along itself. With vertices (0, 0), (5, 0) and (2,
            // 0), the first segment stops at (1, 0), and the next one goes on from there to (2,
            // 0).
            if (i + 1 < segments && same(point, old[i + 1]))
                break;
            append(point);
        }
    }
    // Delete also drops the mask, colour, scale and pixel count, since they belonged to the old
    // outline. What remains is the new chain, and a mask has to be built from it separately.
    region->Delete();
    region->SetOutline(CopyPoints(chain.data(), static_cast<int>(chain.size())), static_cast<int>(chain.size()));
}

// ---- Deletion through a pointer ----

void MCRegion::DeleteRegion(MCRegion** region)
{
    if (!region || !*region)
        return;
    delete *region;
    *region = nullptr;
}
