// The ray-casting fills of MCRegion: the outline fill of the polygon shape, which clears
// everything that the outside reaches, and the wand fill, which marks everything that the
// seed reaches.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "image/MCRegion.h"

namespace
{

// Visits the pixels of the straight line from (x0, y0) to (x1, y1), which must differ,
// stepping one pixel along the longer axis at a time. visit(x, y, step, steps) returns
// false to end the walk. The slope is formed in single precision, as the fills always did,
// so that the rays reach the same pixels.
template <class Visit> void WalkLine(int x0, int y0, int x1, int y1, Visit&& visit)
{
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    const int64_t adx = std::llabs(dx), ady = std::llabs(dy);
    const int64_t sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
    // The two points differ, so adx and ady are not both 0 and the quotient is a number or
    // infinity. A vertical line is later divided by infinity and gets offset 0 at every step.
    const float slope = static_cast<float>(ady) / static_cast<float>(adx); // infinite when dx is 0
    if (ady < adx)
    {
        for (int64_t i = 0; i <= adx; ++i)
        {
            // Adding 0.5 before the cut rounds to the nearest row. From (0, 0) to (4, 2) the slope
            // is 0.5 and the offsets are 0, 1, 1, 2, 2, so the walk visits (0, 0), (1, 1), (2, 1),
            // (3, 2) and (4, 2).
            const auto offset = static_cast<int64_t>(static_cast<double>(static_cast<float>(i) * slope) + 0.5);
            if (offset < 0 || offset > ady || !visit(x0 + sx * i, y0 + sy * offset, i, adx))
                return;
        }
    }
    else
    {
        for (int64_t i = 0; i <= ady; ++i)
        {
            const auto offset = static_cast<int64_t>(static_cast<double>(static_cast<float>(i) / slope) + 0.5);
            if (offset < 0 || offset > adx || !visit(x0 + sx * offset, y0 + sy * i, i, ady))
                return;
        }
    }
}

// Looks at the four side neighbours only and checks no bounds, so the pixel must not lie on the
// first or last row or column of the mask; the callers loop over inner pixels for that reason.
bool HasDirectNeighbour(const unsigned char* pixel, size_t width, unsigned char value)
{
    return pixel[-1] == value || pixel[1] == value || pixel[-static_cast<ptrdiff_t>(width)] == value ||
           pixel[width] == value;
}

} // namespace

// ---- Outline fill of the polygon shape (padded mask, dimensions raised by 4) ----

void MCRegion::NextPointInv(unsigned char* mask, int value, int x0, int y0, int x1, int y1)
{
    if (!mask)
        return;
    const int64_t width = m_nXDim, height = m_nYDim;
    auto onMask = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
    auto at = [&](int64_t x, int64_t y) -> unsigned char& { return mask[static_cast<size_t>(y * width + x)]; };
    // WalkLine needs two different points, so a ray of one pixel is handled here.
    if (x0 == x1 && y0 == y1)
    {
        if (onMask(x0, y0) && at(x0, y0) == value)
            at(x0, y0) = REGION_MASK_OFF;
        return;
    }
    const int64_t dx = static_cast<int64_t>(x1) - x0, dy = static_cast<int64_t>(y1) - y0;
    // The same comparison as in WalkLine, so that back moves along the axis the walk steps on; if
    // the two disagreed, the corner test would look at the wrong pixel.
    const bool alongX = std::llabs(dy) < std::llabs(dx);
    const int64_t back = (alongX ? dx : dy) < 0 ? 1 : -1; // towards the previous pixel of the walk
    const bool increasing = back < 0;
    WalkLine(x0, y0, x1, y1,
             [&](int64_t x, int64_t y, int64_t step, int64_t steps)
             {
                 if (!onMask(x, y) || at(x, y) == REGION_MASK_BORDER)
                     return false;
                 // A ray must not slip between two outline pixels that touch only at a corner.
                 if ((increasing && step > 0) || (!increasing && step < steps))
                 {
                     // For a ray that steps along x from (2, 2) to (3, 3) this is (2, 3), the
                     // pixel beside the diagonal step. If that is outline, the ray ends before (3,
                     // 3) is cleared.
                     const int64_t px = alongX ? x + back : x, py = alongX ? y : y + back;
                     if (onMask(px, py) && at(px, py) == REGION_MASK_BORDER)
                         return false;
                 }
                 if (at(x, y) == value)
                     at(x, y) = REGION_MASK_OFF;
                 return true;
             });
}

// Casts one ray from (x, y) to each pixel of a frame with the corners (left, top) and (right - 1,
// bottom - 1). The frame comes from m_rcOuter, which must hold the fill rectangle by then. Rays
// may overlap, since cleared pixels do not stop them.
void MCRegion::RotateInv(unsigned char* mask, int x, int y)
{
    const int left = m_rcOuter.left, top = m_rcOuter.top, right = m_rcOuter.right, bottom = m_rcOuter.bottom;
    for (int k = left; k <= right - 1; ++k)
        NextPointInv(mask, REGION_MASK_FILL, x, y, k, top);
    for (int k = top; k <= bottom - 1; ++k)
        NextPointInv(mask, REGION_MASK_FILL, x, y, right - 1, k);
    for (int i = right - 1; i >= left; --i)
        NextPointInv(mask, REGION_MASK_FILL, x, y, i, bottom - 1);
    for (int j = bottom - 1; j >= top; --j)
        NextPointInv(mask, REGION_MASK_FILL, x, y, left, j);
}

// Expects BORDER on the outline and FILL everywhere else, and leaves ON inside, BORDER on the rim
// and OFF outside. The outside is cleared first; what stays unclaimed within the fill rectangle is
// the interior. The caller must have set m_rcOuter to the outline's rectangle plus a margin.
void MCRegion::FindBorderInv(unsigned char* mask)
{
    if (!mask || !HasArea())
        return;
    // The fill rectangle never reaches past the padded mask.
    m_rcOuter.SetRect(std::max(m_rcOuter.left, 0), std::max(m_rcOuter.top, 0), std::min(m_rcOuter.right, m_nXDim - 1),
                      std::min(m_rcOuter.bottom, m_nYDim - 1));
    const int left = m_rcOuter.left, top = m_rcOuter.top, right = m_rcOuter.right, bottom = m_rcOuter.bottom;
    if (left > right || top > bottom)
        return;
    const size_t width = static_cast<size_t>(m_nXDim);
    auto row = [&](int y) { return mask + static_cast<size_t>(y) * width; };

    RotateInv(mask, left, top);
    RotateInv(mask, left, bottom);
    RotateInv(mask, right, top);
    RotateInv(mask, right, bottom);
    // Grow the outside until no unclaimed pixel touches it.
    for (bool cast = true; cast;)
    {
        // Each cast clears at least its own start pixel, so the FILL pixels run out and the loop
        // ends. A further pass is needed after a cast because rays can open pixels that the scan
        // has already gone by.
        cast = false;
        for (int y = top + 1; y < bottom; ++y)
        {
            for (int x = left + 1; x < right; ++x)
            {
                unsigned char* pixel = row(y) + x;
                if (*pixel != REGION_MASK_FILL || !HasDirectNeighbour(pixel, width, REGION_MASK_OFF))
                    continue;
                RotateInv(mask, x, y);
                *pixel = REGION_MASK_OFF; // it touches the outside, so it is outside
                cast = true;
            }
        }
    }
    // No ray reached the FILL pixels still in the rectangle, so the outline encloses them. They
    // and the outline both become ON, which also absorbs outline points inside the shape, such as
    // those around a hole.
    for (int y = top; y <= bottom; ++y)
        for (int x = left; x <= right; ++x)
            if (row(y)[x] == REGION_MASK_BORDER || row(y)[x] == REGION_MASK_FILL)
                row(y)[x] = REGION_MASK_ON;
    // The border is derived anew from the ON pixels with a side neighbour outside. Writing BORDER
    // adds no OFF pixel, so the scan order does not affect the result.
    for (int y = top + 1; y < bottom; ++y)
        for (int x = left + 1; x < right; ++x)
            if (row(y)[x] == REGION_MASK_ON && HasDirectNeighbour(row(y) + x, width, REGION_MASK_OFF))
                row(y)[x] = REGION_MASK_BORDER;
    const size_t bytes = MaskBytes(m_nXDim, m_nYDim);
    for (size_t i = 0; i < bytes; ++i)
        if (mask[i] == REGION_MASK_FILL)
            mask[i] = REGION_MASK_OFF;
    // Claimed pixels left on the fill rectangle's own edges are strays of the outside.
    for (int y = 1; y < m_nYDim - 1; ++y)
        for (int x = 1; x < m_nXDim - 1; ++x)
            if (row(y)[x] == REGION_MASK_ON && HasDirectNeighbour(row(y) + x, width, REGION_MASK_OFF))
                row(y)[x] = REGION_MASK_OFF;
}

// ---- Wand fill ----

void MCRegion::NextPoint(unsigned char* mask, int x0, int y0, int x1, int y1)
{
    if (!mask)
        return;
    const int64_t width = m_nXDim, height = m_nYDim;
    auto onMask = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < width && y < height; };
    if (x0 == x1 && y0 == y1)
    {
        if (onMask(x0, y0) && mask[static_cast<size_t>(y0 * width + x0)] != REGION_MASK_OFF)
            mask[static_cast<size_t>(y0 * width + x0)] = REGION_MASK_FILL;
        return;
    }
    // The reverse of NextPointInv: an OFF pixel stops the ray and every pixel before it becomes
    // FILL. There is no corner test, since pixels joined by a corner belong together in the wand's
    // area.
    WalkLine(x0, y0, x1, y1,
             [&](int64_t x, int64_t y, int64_t, int64_t)
             {
                 if (!onMask(x, y))
                     return false;
                 unsigned char& pixel = mask[static_cast<size_t>(y * width + x)];
                 if (pixel == REGION_MASK_OFF)
                     return false;
                 pixel = REGION_MASK_FILL;
                 return true;
             });
}

// The rays go to the edges of the whole mask and do not depend on m_rcOuter. From an OFF pixel
// each ray ends at its first step, so nothing is marked.
bool MCRegion::Rotate(unsigned char* mask, int x, int y)
{
    if (!mask)
        return false;
    for (int k = 0; k < m_nXDim; ++k)
        NextPoint(mask, x, y, k, 0);
    for (int k = 0; k < m_nYDim; ++k)
        NextPoint(mask, x, y, m_nXDim - 1, k);
    for (int i = m_nXDim - 1; i >= 0; --i)
        NextPoint(mask, x, y, i, m_nYDim - 1);
    for (int j = m_nYDim - 1; j >= 0; --j)
        NextPoint(mask, x, y, 0, j);
    return true;
}

// Takes a mask of 0 and 255 and leaves the area joined to the seed as FILL with a BORDER rim, all
// else OFF; WandTool turns the FILL into ON afterwards. A seed on an OFF pixel leaves an empty
// mask.
void MCRegion::FindBorder(unsigned char* mask, int x, int y)
{
    if (!mask || !HasArea())
        return;
    const int width = m_nXDim, height = m_nYDim;
    const size_t w = static_cast<size_t>(width);
    auto row = [&](int r) { return mask + static_cast<size_t>(r) * w; };
    if (x < 0 || y < 0 || x >= width || y >= height)
    {
        // A seed off the image reaches nothing.
        for (int r = 0; r < height; ++r)
            for (int c = 0; c < width; ++c)
                row(r)[c] = REGION_MASK_OFF;
        return;
    }
    // All eight neighbours count, cut off at the image's edges. The pixel itself is in the range
    // too, but the caller asks only about ON pixels.
    auto touchesFill = [&](int c, int r)
    {
        for (int rr = std::max(r - 1, 0); rr <= std::min(r + 1, height - 1); ++rr)
            for (int cc = std::max(c - 1, 0); cc <= std::min(c + 1, width - 1); ++cc)
                if (row(rr)[cc] == REGION_MASK_FILL)
                    return true;
        return false;
    };

    Rotate(mask, x, y);
    // The sweeps spread the area row by row, and rays then start from what they missed. A cast
    // turns its start pixel from ON to FILL, so the loop ends, and only when no ON pixel touches
    // the area.
    for (bool cast = true; cast;)
    {
        for (int r = 1; r < height; ++r)
        {
            unsigned char* line = row(r);
            const unsigned char* up = line - w;
            // Within a row a claim carries on at once: with FILL at column 3 and ON at 4 to 6,
            // column 4 is claimed from 3, then 5 from 4 and 6 from 5. Column 0 is left to the
            // reverse run, as c - 1 would leave the row.
            for (int c = 1; c < width; ++c)
                if (line[c] == REGION_MASK_ON &&
                    (up[c] == REGION_MASK_FILL || up[c - 1] == REGION_MASK_FILL || line[c - 1] == REGION_MASK_FILL))
                    line[c] = REGION_MASK_FILL;
            for (int c = width - 2; c >= 0; --c)
                if (line[c] == REGION_MASK_ON &&
                    (up[c] == REGION_MASK_FILL || up[c + 1] == REGION_MASK_FILL || line[c + 1] == REGION_MASK_FILL))
                    line[c] = REGION_MASK_FILL;
        }
        // The way back up grows the area into the rows above it and covers row 0, neither of which
        // the downward sweep does.
        for (int r = height - 2; r >= 0; --r)
        {
            unsigned char* line = row(r);
            const unsigned char* down = line + w;
            for (int c = 1; c < width; ++c)
                if (line[c] == REGION_MASK_ON &&
                    (line[c - 1] == REGION_MASK_FILL || down[c - 1] == REGION_MASK_FILL || down[c] == REGION_MASK_FILL))
                    line[c] = REGION_MASK_FILL;
            for (int c = width - 2; c >= 0; --c)
                if (line[c] == REGION_MASK_ON &&
                    (line[c + 1] == REGION_MASK_FILL || down[c + 1] == REGION_MASK_FILL || down[c] == REGION_MASK_FILL))
                    line[c] = REGION_MASK_FILL;
        }
        // Rays from every selectable pixel that touches the area, by side or by corner and on
        // the image's edges too, so that no part of the connected area is left behind.
        cast = false;
        for (int r = 0; r < height; ++r)
        {
            for (int c = 0; c < width; ++c)
            {
                if (row(r)[c] != REGION_MASK_ON || !touchesFill(c, r))
                    continue;
                Rotate(mask, c, r);
                cast = true;
            }
        }
    }
    for (int r = 0; r < height; ++r)
        for (int c = 0; c < width; ++c)
            if (row(r)[c] == REGION_MASK_ON)
                row(r)[c] = REGION_MASK_OFF;
    for (int r = 1; r < height - 1; ++r)
        for (int c = 1; c < width - 1; ++c)
            if (row(r)[c] == REGION_MASK_FILL && HasDirectNeighbour(row(r) + c, w, REGION_MASK_OFF))
                row(r)[c] = REGION_MASK_BORDER;
    // Pixels on the image's edge have no neighbour beyond it to compare, so those in the area
    // become border in every case; otherwise the outline would be open there.
    for (int r = 0; r < height; ++r)
    {
        if (row(r)[0] == REGION_MASK_FILL)
            row(r)[0] = REGION_MASK_BORDER;
        if (row(r)[width - 1] == REGION_MASK_FILL)
            row(r)[width - 1] = REGION_MASK_BORDER;
    }
    for (int c = 0; c < width; ++c)
    {
        if (row(0)[c] == REGION_MASK_FILL)
            row(0)[c] = REGION_MASK_BORDER;
        if (row(height - 1)[c] == REGION_MASK_FILL)
            row(height - 1)[c] = REGION_MASK_BORDER;
    }
}
