// Shape tools of MCRegion: rectangles, circles, ellipses and polygons that replace the
// selection or combine with it, and the mask combinations they share with the wand.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "image/MCRegion.h"

namespace
{

// ClampInt(5, 0, -1) first gives -1 and then 0, so a mask of width 0 still yields the coordinate
// 0.
int ClampInt(int64_t value, int low, int high)
{
    // high may be below low for a mask without area; low wins then.
    return static_cast<int>(std::max<int64_t>(low, std::min<int64_t>(value, high)));
}

} // namespace

// ---- Frame of every set operation ----

// Combines a drawn working mask (owned, 0/128/255) into the region. outline is the
// working outline that a region without a mask takes over with the working mask, the
// colour going back to 0 unless resetColor is false (the polygon keeps it).
void MCRegion::Combine(SetOp op, unsigned char* working, const _POINT* outline, int count, bool resetColor)
{
    CRect whole = WholeRect();
    if (m_lpImage)
    {
        // The set operations count only ON as selected, so both masks have their borders cleared
        // first, and the border of the result is found again afterwards.
        ClearBorder(m_lpImage, whole);
        ClearBorder(working, whole);
        // An intersection must visit the whole mask, since pixels far from the shape have to go.
        // The other two change something only where the shape has pixels, so m_rcOuter is enough;
        // the calling tool must have set it to the shape's bounds.
        if (op == SetOp::Intersect)
            IntersectArrays(m_lpImage, working, whole);
        else if (op == SetOp::Subtract)
            SubArrays(m_lpImage, working, m_rcOuter);
        else
            AddArrays(m_lpImage, working, m_rcOuter);
        std::free(working);
        RefindBorder(m_lpImage, this, whole);
        FindOuterRect(m_lpImage);
        return;
    }
    if (op == SetOp::Intersect || op == SetOp::Subtract)
    {
        std::free(working); // an outline without a mask has nothing to combine with
        return;
    }
    // The region takes the buffer itself, without a copy. Every path of Combine either keeps or
    // frees working, so the caller must not touch it after the call.
    m_lpImage = working;
    ClearRegionPoints();
    if (outline && count > 0)
    {
        // The callers pass a vector's storage or the points of a temporary region, both soon gone,
        // so the outline gets a block of its own. If this allocation fails, the region has a mask
        // but no new outline points.
        auto* points = static_cast<_POINT*>(std::malloc(sizeof(_POINT) * static_cast<size_t>(count)));
        if (points)
        {
            std::memcpy(points, outline, sizeof(_POINT) * static_cast<size_t>(count));
            SetOutline(points, count);
        }
    }
    if (resetColor)
        m_nColor = 0;
}

// Every tool that acts ends here: the empty or masked state, recorded.
void MCRegion::FinishTool()
{
    FindOuterRect(m_lpImage);
    // A tool that left no pixel selected drops to the empty state, and only then is the undo step
    // taken, so the recorded state is the final one.
    if (!SetPixelNumber())
        Delete();
    AddToUndoBuffer();
}

// ---- Mask combination ----

void MCRegion::AddArrays(unsigned char* mask, unsigned char* shape, CRect& rect)
{
    // ON pixels of the mask survive whatever the shape holds. Where the shape is OFF, any other
    // value in the mask becomes OFF; where the shape has a third value, the mask is left alone.
    if (mask && shape)
        ForEachInRect(rect,
                      [mask, shape](size_t i)
                      {
                          if (shape[i] == REGION_MASK_ON)
                              mask[i] = REGION_MASK_ON;
                          else if (shape[i] == REGION_MASK_OFF && mask[i] != REGION_MASK_ON)
                              mask[i] = REGION_MASK_OFF;
                      });
}

void MCRegion::IntersectArrays(unsigned char* mask, unsigned char* shape, CRect& rect)
{
    if (mask && shape)
        ForEachInRect(
            rect, [mask, shape](size_t i)
            { mask[i] = mask[i] == REGION_MASK_ON && shape[i] == REGION_MASK_ON ? REGION_MASK_ON : REGION_MASK_OFF; });
}

void MCRegion::SubArrays(unsigned char* mask, unsigned char* shape, CRect& rect)
{
    if (mask && shape)
        ForEachInRect(rect,
                      [mask, shape](size_t i)
                      {
                          if (shape[i] == REGION_MASK_ON)
                              mask[i] = REGION_MASK_OFF;
                      });
}

// Orders the edges and moves them onto the image, changing the caller's own rectangle. At a width
// of 100, left 120 and right -5 become 0 and 99, while 110 and 120 both become 99.
void MCRegion::NormalizeRect(CRect& rect)
{
    if (rect.left > rect.right)
        std::swap(rect.left, rect.right);
    if (rect.top > rect.bottom)
        std::swap(rect.top, rect.bottom);
    rect.left = ClampInt(rect.left, 0, m_nXDim - 1);
    rect.right = ClampInt(rect.right, 0, m_nXDim - 1);
    rect.top = ClampInt(rect.top, 0, m_nYDim - 1);
    rect.bottom = ClampInt(rect.bottom, 0, m_nYDim - 1);
}

// ---- Rectangle ----

void MCRegion::RectShape(SetOp op, CRect& rect)
{
    // Tested on the edges as they were given, before NormalizeRect: a union with a rectangle of no
    // width or height clears the selection and records that.
    if (op == SetOp::Union && (rect.Width() == 0 || rect.Height() == 0))
    {
        Delete();
        AddToUndoBuffer();
        return;
    }
    if (op == SetOp::Replace)
        Delete();
    NormalizeRect(rect);
    const bool degenerate = rect.left == rect.right || rect.top == rect.bottom;
    if ((op == SetOp::Replace && degenerate) || !HasArea())
    {
        FinishTool();
        return;
    }
    auto* working = static_cast<unsigned char*>(std::calloc(MaskBytes(m_nXDim, m_nYDim), 1));
    if (!working)
        return;
    std::vector<_POINT> outline;
    // The four edges give exactly this count. For x from 10 to 13 and y from 5 to 7 it is 2 * (3 +
    // 2) + 4 = 14, the runs adding 4, 3, 4 and 3 points.
    outline.reserve(2 * (static_cast<size_t>(rect.right - rect.left) + static_cast<size_t>(rect.bottom - rect.top)) +
                    4);
    auto edge = [&](int x, int y)
    {
        working[static_cast<size_t>(y) * m_nXDim + x] = REGION_MASK_BORDER;
        outline.push_back(_POINT{x, y});
    };
    // Each edge holds both of its corners, so every corner is listed twice.
    for (int x = rect.left; x <= rect.right; ++x)
        edge(x, rect.top);
    for (int y = rect.top; y <= rect.bottom; ++y)
        edge(rect.right, y);
    for (int x = rect.right; x >= rect.left; --x)
        edge(x, rect.bottom);
    for (int y = rect.bottom; y >= rect.top; --y)
        edge(rect.left, y);
    // Without the lower bound of 0 a rectangle one column wide would give -1, a huge byte count
    // once converted to size_t.
    for (int y = rect.top + 1; y < rect.bottom; ++y)
        std::memset(working + static_cast<size_t>(y) * m_nXDim + rect.left + 1, REGION_MASK_ON,
                    static_cast<size_t>(std::max(rect.right - rect.left - 1, 0)));
    m_rcOuter = rect;
    Combine(op, working, outline.data(), static_cast<int>(outline.size()));
    // The click point is the middle of the selection that results, not of the rectangle drawn, so
    // the outer rectangle is found again first. From 10 to 13 the middle is 10 + 3 / 2 = 11.
    FindOuterRect(m_lpImage);
    m_ptClick = CPoint(m_rcOuter.left + (m_rcOuter.right - m_rcOuter.left) / 2,
                       m_rcOuter.top + (m_rcOuter.bottom - m_rcOuter.top) / 2);
    FinishTool();
}

void MCRegion::NewRegion(CRect& rect)
{
    RectShape(SetOp::Replace, rect);
}

void MCRegion::AddRegion(CRect& rect)
{
    RectShape(SetOp::Union, rect);
}

// When CanCombineInto refuses, the shape method is not entered, so no undo step is recorded. The
// other intersecting and subtracting overloads keep to the same rule.
bool MCRegion::IntersectRegion(CRect& rect)
{
    if (!CanCombineInto())
        return false;
    RectShape(SetOp::Intersect, rect);
    return true;
}

bool MCRegion::SubRegion(CRect& rect)
{
    if (!CanCombineInto())
        return false;
    RectShape(SetOp::Subtract, rect);
    return true;
}

// ---- Circle and ellipse ----

void MCRegion::RoundShape(SetOp op, int cx, int cy, int rx, int ry, bool circle)
{
    // Radii of the inside test.
    const int64_t radiusX = op == SetOp::Replace && !circle ? rx : static_cast<int64_t>(rx) - 1;
    // A new ellipse uses its radii in full; circles and all combining shapes use one less. A
    // circle of radius 10 has its rim at distance 9 and is 19 pixels across.
    const int64_t radiusY = op == SetOp::Replace && !circle ? ry : static_cast<int64_t>(ry) - 1;
    // If nothing is to be drawn, the working mask stays empty but still goes through Combine, so
    // intersecting with such a shape clears the selection. For ellipses this also keeps a zero
    // radius out of the division in the inside test.
    bool draws;
    if (circle)
        draws = op != SetOp::Replace || rx >= 2;
    else if (op == SetOp::Replace)
        draws = rx > 0 && ry > 0;
    else
        draws = radiusX != 0 && radiusY != 0;

    if (op == SetOp::Replace)
        Delete();
    if (!HasArea())
    {
        FinishTool();
        return;
    }
    auto* working = static_cast<unsigned char*>(std::calloc(MaskBytes(m_nXDim, m_nYDim), 1));
    if (!working)
        return;

    // Clip rectangle: an edge that reaches past the image becomes the image's edge.
    int64_t l = static_cast<int64_t>(cx) - rx, t = static_cast<int64_t>(cy) - ry;
    int64_t r = static_cast<int64_t>(cx) + rx, b = static_cast<int64_t>(cy) + ry;
    // A shape wholly off the image gives an empty range, so no scan runs: at a width of 100, a
    // centre of 150 with radius 10 makes l 100 and r 99. The far edges may go down to -1 for the
    // same reason.
    l = l <= 0 ? 0 : std::min<int64_t>(l, m_nXDim);
    t = t <= 0 ? 0 : std::min<int64_t>(t, m_nYDim);
    r = r >= m_nXDim ? m_nXDim - 1 : std::max<int64_t>(r, -1);
    b = b >= m_nYDim ? m_nYDim - 1 : std::max<int64_t>(b, -1);

    std::vector<_POINT> scanOutline;
    if (draws)
    {
        enum Class
        {
            Inside,
            Border,
            Beyond
        };
        const double rx2 = static_cast<double>(radiusX) * radiusX, ry2 = static_cast<double>(radiusY) * radiusY;
        auto classify = [&](int64_t x, int64_t y)
        {
            const double dx = static_cast<double>(x - cx), dy = static_cast<double>(y - cy);
            if (circle)
            {
                // The distance is rounded to the nearest whole number. For a circle of radius 10
                // the offset (6, 6) gives 8.49, so 8 and inside; (7, 6) gives 9.22, so 9 and on
                // the rim.
                const int64_t d = static_cast<int64_t>(std::trunc(std::sqrt(dx * dx + dy * dy) + 0.5));
                return d < radiusX ? Inside : d == radiusX ? Border : Beyond;
            }
            // The rim is a thin band that starts on the ellipse itself. With radiusX 50 on the
            // centre row, offset 50 gives 1.0 and is border, while 51 gives 1.04 and is beyond.
            const double distance = dx * dx / rx2 + dy * dy / ry2;
            return distance < 1.0 ? Inside : distance < 1.02 ? Border : Beyond;
        };
        // One pixel of a scan; false ends the scan.
        auto visit = [&](int64_t x, int64_t y)
        {
            const Class c = classify(x, y);
            if (c == Beyond)
                return true;
            // An inside pixel on the edge of the clip rectangle is border as well, which closes
            // the outline where the image cuts the shape.
            const bool marked = c == Border || !(l < x && x < r && t < y && y < b);
            working[static_cast<size_t>(y) * m_nXDim + static_cast<size_t>(x)] =
                marked ? REGION_MASK_BORDER : REGION_MASK_ON;
            if (marked)
                scanOutline.push_back(
                    _POINT{static_cast<int>(x), static_cast<int>(y)}); // once per pass that reaches it
            return c == Inside;
        };
        // Scans walk outward from the centre row or column; pixels outside the clip rectangle
        // are passed over, so each scan starts where it enters the rectangle.
        auto scanColumn = [&](int64_t x)
        {
            for (int64_t y = std::min<int64_t>(cy, b); y >= t && visit(x, y); --y)
            {
            }
            for (int64_t y = std::max<int64_t>(cy, t); y <= b && visit(x, y); ++y)
            {
            }
        };
        auto scanRow = [&](int64_t y)
        {
            for (int64_t x = std::min<int64_t>(cx, r); x >= l && visit(x, y); --x)
            {
            }
            for (int64_t x = std::max<int64_t>(cx, l); x <= r && visit(x, y); ++x)
            {
            }
        };
        for (int64_t x = std::min<int64_t>(cx, r); x >= l; --x)
            scanColumn(x);
        for (int64_t x = std::max<int64_t>(cx, l); x <= r; ++x)
            scanColumn(x);
        // A column scan stops at its first border pixel, so where the rim runs steeply it marks
        // one pixel out of several. The row scans reach others from the side, which is why both
        // passes are made.
        for (int64_t y = std::min<int64_t>(cy, b); y >= t; --y)
            scanRow(y);
        for (int64_t y = std::max<int64_t>(cy, t); y <= b; ++y)
            scanRow(y);
    }

    // Where an ellipse's rim is steep a scan steps over it and leaves a selected pixel
    // unmarked beside an unselected one, a gap in the outline. The ellipse takes its border
    // from the drawn pixels instead: every selected pixel that touches an unselected one or
    // the image's edge.
    MCRegion rebuilt;
    // This matters only when Combine is going to adopt the working mask; with a mask in place
    // Combine finds the border of the result itself.
    if (!circle && !m_lpImage && op != SetOp::Intersect && op != SetOp::Subtract)
    {
        CRect whole = WholeRect();
        ClearBorder(working, whole);
        RefindBorder(working, &rebuilt, whole);
    }
    m_rcOuter = CRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r), static_cast<int>(b));
    if (circle)
        Combine(op, working, scanOutline.data(), static_cast<int>(scanOutline.size()));
    else
        Combine(op, working, rebuilt.m_lpPoint, rebuilt.m_nPointsNum);
    m_ptClick = CPoint(cx, cy);
    FinishTool();
}

void MCRegion::NewRegion(int x, int y, int r)
{
    RoundShape(SetOp::Replace, x, y, r, r, true);
}

void MCRegion::AddRegion(int x, int y, int r)
{
    RoundShape(SetOp::Union, x, y, r, r, true);
}

bool MCRegion::IntersectRegion(int x, int y, int r)
{
    if (!CanCombineInto())
        return false;
    RoundShape(SetOp::Intersect, x, y, r, r, true);
    return true;
}

bool MCRegion::SubRegion(int x, int y, int r)
{
    if (!CanCombineInto())
        return false;
    RoundShape(SetOp::Subtract, x, y, r, r, true);
    return true;
}

void MCRegion::NewRegion(int x, int y, int rx, int ry)
{
    RoundShape(SetOp::Replace, x, y, rx, ry, false);
}

void MCRegion::AddRegion(int x, int y, int rx, int ry)
{
    RoundShape(SetOp::Union, x, y, rx, ry, false);
}

bool MCRegion::IntersectRegion(int x, int y, int rx, int ry)
{
    if (!CanCombineInto())
        return false;
    RoundShape(SetOp::Intersect, x, y, rx, ry, false);
    return true;
}

bool MCRegion::SubRegion(int x, int y, int rx, int ry)
{
    if (!CanCombineInto())
        return false;
    RoundShape(SetOp::Subtract, x, y, rx, ry, false);
    return true;
}

// ---- Polygon ----

void MCRegion::PolygonShape(SetOp op, MCRegion* source)
{
    // The replace empties this region first, so a region filled from its own outline works
    // from a copy.
    std::unique_ptr<MCRegion> self;
    if (source == this)
    {
        // The copy has to be made before Delete empties this region. Its click point is set here
        // because the end of the method reads it from source.
        self.reset(CopyRegion());
        self->m_ptClick = m_ptClick;
        source = self.get();
    }
    if (op == SetOp::Replace)
        Delete();
    const int count = source->m_lpPoint ? source->m_nPointsNum : 0;
    for (int i = 0; i < count; ++i)
    {
        // This changes the points of the source region itself. The masks are indexed with them
        // further down, so each must lie on this region's image.
        source->m_lpPoint[i].x = ClampInt(source->m_lpPoint[i].x, 0, m_nXDim - 1);
        source->m_lpPoint[i].y = ClampInt(source->m_lpPoint[i].y, 0, m_nYDim - 1);
    }
    const bool fits = HasArea() && m_nXDim <= INT32_MAX - 4 && m_nYDim <= INT32_MAX - 4;
    // A replacing outline needs at least 5 points; the other operations draw from 1 point on. With
    // too few, the drawing is skipped but FinishTool still runs, so a replace ends empty.
    const bool draws = count >= (op == SetOp::Replace ? 5 : 1);
    if (fits && draws)
    {
        const int width = m_nXDim, height = m_nYDim, padded = width + 4;
        auto* fill = static_cast<unsigned char*>(std::malloc(MaskBytes(width + 4, height + 4)));
        auto* working = static_cast<unsigned char*>(std::malloc(MaskBytes(width, height)));
        // Freeing a null pointer does nothing, so one failed allocation needs no case of its own.
        // Returning here skips FinishTool, and no undo step is recorded.
        if (!fill || !working)
        {
            std::free(fill);
            std::free(working);
            return;
        }
        // Two unmarked rows and columns surround every outline, so the outside is connected.
        std::memset(fill, REGION_MASK_FILL, MaskBytes(width + 4, height + 4));
        for (int i = 0; i < count; ++i)
        {
            const _POINT p = source->m_lpPoint[i];
            // Image pixel (x, y) sits at (x + 2, y + 2). At an image width of 100 the padded row
            // is 104 wide, and (0, 0) has the index 2 * 104 + 2 = 210.
            fill[static_cast<size_t>(p.y + 2) * padded + p.x + 2] = REGION_MASK_BORDER;
        }
        // The fill methods take the mask's dimensions from these members, so they describe the
        // padded mask until the fill is done. They must be back at image size before Combine runs.
        m_nXDim = width + 4;
        m_nYDim = height + 4;
        if (FindOuterRect(fill))
        {
            // Two pixels bring the fill rectangle out into the padding. At a width of 100 an
            // outline point in column 99 sits at 101, and the right edge moves to 103, the last of
            // the 104 columns.
            m_rcOuter.InflateRect(2, 2);
            FindBorderInv(fill);
        }
        m_nXDim = width;
        m_nYDim = height;
        for (int y = 0; y < height; ++y)
            std::memcpy(working + static_cast<size_t>(y) * width, fill + static_cast<size_t>(y + 2) * padded + 2,
                        static_cast<size_t>(width));
        std::free(fill);

        // The fill leaves m_rcOuter in padded coordinates, so the bounds are taken afresh from the
        // clamped points. Point 0 exists, since draws demands at least one.
        CRect bounds(source->m_lpPoint[0].x, source->m_lpPoint[0].y, source->m_lpPoint[0].x, source->m_lpPoint[0].y);
        for (int i = 1; i < count; ++i)
        {
            const _POINT p = source->m_lpPoint[i];
            bounds.SetRect(std::min(bounds.left, p.x), std::min(bounds.top, p.y), std::max(bounds.right, p.x),
                           std::max(bounds.bottom, p.y));
        }
        m_rcOuter = bounds;
        std::vector<_POINT> outline;
        if (!m_lpImage && (op == SetOp::Replace || op == SetOp::Union))
        {
            for (int y = bounds.top; y <= bounds.bottom; ++y)
                for (int x = bounds.left; x <= bounds.right; ++x)
                    if (working[static_cast<size_t>(y) * width + x] == REGION_MASK_BORDER)
                        outline.push_back(_POINT{x, y});
        }
        Combine(op, working, outline.data(), static_cast<int>(outline.size()), false);
    }
    m_ptClick = source->m_ptClick;
    FinishTool();
}

void MCRegion::NewRegion(MCRegion* source)
{
    if (source)
        PolygonShape(SetOp::Replace, source);
}

void MCRegion::AddRegion(MCRegion* source)
{
    if (source)
        PolygonShape(SetOp::Union, source);
}

bool MCRegion::IntersectRegion(MCRegion* source)
{
    if (!source || !CanCombineInto())
        return false;
    PolygonShape(SetOp::Intersect, source);
    return true;
}

bool MCRegion::SubRegion(MCRegion* source)
{
    if (!source || !CanCombineInto())
        return false;
    PolygonShape(SetOp::Subtract, source);
    return true;
}
