/*
 * Does the rectangle arithmetic and tests that take more than a line. The operators here that
 * shift by a point or size go through Moved, while arithmetic with a rectangle pointer works edge
 * by edge. An intersection first asks HasCornerInside and then Intersection; a union goes straight
 * to Union. Both build a new rectangle before the target is assigned, so the target may also be an
 * operand. Rectangle pointers must not be null, since they are dereferenced.
 */
#include "core/Geometry.h"

#include "core/Assert.h"

namespace
{

// Zero width or zero height only: a rectangle with reversed edges is not degenerate here.
bool IsDegenerate(const _RECT& rect)
{
    return rect.right == rect.left || rect.bottom == rect.top;
}

bool Contains(const _RECT& rect, int x, int y)
{
    return CRect(rect).PtInRect(_POINT{x, y});
}

// Edges count as inside, so rectangles that merely touch pass: for a = {0,0,10,10} and b =
// {10,0,20,10} the corner (10,0) of a lies in b. Swapping the arguments can change the answer.
bool HasCornerInside(const _RECT& a, const _RECT& b)
{
    return Contains(b, a.left, a.top) || Contains(b, a.right, a.top) || Contains(b, a.right, a.bottom) ||
           Contains(b, a.left, a.bottom);
}

CRect Moved(const _RECT& rect, int dx, int dy)
{
    CRect result(rect);
    result.OffsetRect(dx, dy);
    return result;
}

// The second step of an intersection, once a corner of a lies inside b.
CRect Intersection(const _RECT& a, const _RECT& b)
{
    if (IsDegenerate(a))
        return CRect(b);
    if (IsDegenerate(b))
        return CRect(a);
    // The larger of the near edges and the smaller of the far ones: {0,0,10,10} and {5,5,20,20}
    // give {5,5,10,10}.
    return CRect(a.left > b.left ? a.left : b.left, a.top > b.top ? a.top : b.top,
                 a.right < b.right ? a.right : b.right, a.bottom < b.bottom ? a.bottom : b.bottom);
}

CRect Union(const _RECT& a, const _RECT& b)
{
    // A rectangle without area adds nothing, so a zero rectangle as the start value does not
    // stretch the union to the origin.
    if (IsDegenerate(a))
        return CRect(b);
    if (IsDegenerate(b))
        return CRect(a);
    return CRect(a.left < b.left ? a.left : b.left, a.top < b.top ? a.top : b.top,
                 a.right > b.right ? a.right : b.right, a.bottom > b.bottom ? a.bottom : b.bottom);
}

} // namespace

CRect CPoint::operator+(const _RECT* lpRect) const
{
    ASSERT(lpRect);
    return Moved(*lpRect, x, y);
}

CRect CPoint::operator-(const _RECT* lpRect) const
{
    ASSERT(lpRect);
    return Moved(*lpRect, -x, -y);
}

CRect CSize::operator+(const _RECT* lpRect) const
{
    ASSERT(lpRect);
    return Moved(*lpRect, cx, cy);
}

CRect CSize::operator-(const _RECT* lpRect) const
{
    ASSERT(lpRect);
    return Moved(*lpRect, -cx, -cy);
}

CRect::CRect(const _RECT* lpRect)
{
    ASSERT(lpRect);
    *static_cast<_RECT*>(this) = *lpRect;
}

void CRect::CopyRect(const _RECT* lpRect)
{
    ASSERT(lpRect);
    *this = *lpRect;
}

bool CRect::EqualRect(const _RECT* lpRect) const
{
    ASSERT(lpRect);
    return *this == *lpRect;
}

// Puts each edge pair in order, so {10,5,0,20} becomes {0,5,10,20}. PtInRect finds no point inside
// a rectangle with reversed edges, so the corner tests need this done first.
void CRect::NormalizeRect()
{
    if (left > right)
    {
        const int swap = left;
        left = right;
        right = swap;
    }
    if (top > bottom)
    {
        const int swap = top;
        top = bottom;
        bottom = swap;
    }
}

void CRect::InflateRect(const _RECT* lpRect)
{
    ASSERT(lpRect);
    InflateRect(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
}

void CRect::DeflateRect(const _RECT* lpRect)
{
    ASSERT(lpRect);
    DeflateRect(lpRect->left, lpRect->top, lpRect->right, lpRect->bottom);
}

// {10,10,20,20} += {1,2,3,4} gives {11,12,23,24}, where InflateRect with the same argument gives
// {9,8,23,24}.
void CRect::operator+=(const _RECT* lpRect)
{
    ASSERT(lpRect);
    SetRect(left + lpRect->left, top + lpRect->top, right + lpRect->right, bottom + lpRect->bottom);
}

void CRect::operator-=(const _RECT* lpRect)
{
    ASSERT(lpRect);
    SetRect(left - lpRect->left, top - lpRect->top, right - lpRect->right, bottom - lpRect->bottom);
}

CRect CRect::operator+(_POINT point) const
{
    return Moved(*this, point.x, point.y);
}

CRect CRect::operator+(_SIZE size) const
{
    return Moved(*this, size.cx, size.cy);
}

CRect CRect::operator+(const _RECT* lpRect) const
{
    CRect result(*this);
    result += lpRect;
    return result;
}

CRect CRect::operator-(_POINT point) const
{
    return Moved(*this, -point.x, -point.y);
}

CRect CRect::operator-(_SIZE size) const
{
    return Moved(*this, -size.cx, -size.cy);
}

CRect CRect::operator-(const _RECT* lpRect) const
{
    CRect result(*this);
    result -= lpRect;
    return result;
}

// Without a corner match this rectangle keeps its old value. For two rectangles with area that
// only touch, it is set to the overlap without area and the result is still false.
bool CRect::IntersectRect(const _RECT* lpRect1, const _RECT* lpRect2)
{
    ASSERT(lpRect1);
    ASSERT(lpRect2);
    // Only the corners of the first rectangle decide whether the two meet; callers rely on
    // that answer (a second rectangle wholly inside the first gives false).
    if (!HasCornerInside(*lpRect1, *lpRect2))
        return false;
    *this = Intersection(*lpRect1, *lpRect2);
    return right != left && bottom != top;
}

bool CRect::UnionRect(const _RECT* lpRect1, const _RECT* lpRect2)
{
    ASSERT(lpRect1);
    ASSERT(lpRect2);
    *this = Union(*lpRect1, *lpRect2);
    return right != left && bottom != top;
}

// Computes no difference: it tells whether the first rectangle equals the second or has two
// neighbouring corners, and so a whole side, inside it.
bool CRect::SubtractRect(const _RECT* lpRect1, const _RECT* lpRect2)
{
    ASSERT(lpRect1);
    ASSERT(lpRect2);
    const _RECT& a = *lpRect1;
    const _RECT& b = *lpRect2;
    // Equal rectangles with reversed edges contain none of their own corners, so equality needs
    // its own test.
    if (CRect(a) == b)
        return true;
    const bool topLeft = Contains(b, a.left, a.top);
    const bool topRight = Contains(b, a.right, a.top);
    const bool bottomRight = Contains(b, a.right, a.bottom);
    const bool bottomLeft = Contains(b, a.left, a.bottom);
    return (topLeft && topRight) || (topRight && bottomRight) || (bottomRight && bottomLeft) || (bottomLeft && topLeft);
}

CRect CRect::operator&(const _RECT& rect) const
{
    return HasCornerInside(*this, rect) ? Intersection(*this, rect) : CRect();
}

CRect CRect::operator|(const _RECT& rect) const
{
    return Union(*this, rect);
}

// With no corner of this rectangle inside the other it stays as it was, while operator& then
// returns the zero rectangle.
void CRect::operator&=(const _RECT& rect)
{
    const CRect self(*this);
    IntersectRect(&self, &rect);
}

void CRect::operator|=(const _RECT& rect)
{
    const CRect self(*this);
    UnionRect(&self, &rect);
}
