/*
 * Holds integer points, sizes and rectangles as thin classes over plain records, adding operations
 * but no data. Points and sizes convert into each other, and both can shift a rectangle. The short
 * operations are defined here and mostly reduce to Offset, OffsetRect, SetRect or the four-sided
 * inflate and deflate. Rectangles hand out their corner pairs as points in place, which relies on
 * the field order of the records and on the size check at the end.
 */
#pragma once

// Integer points, extents and rectangles over plain records. Rectangles are not kept
// normalised: right may be less than left. Plain 32-bit arithmetic, no overflow checks.

struct _POINT
{
    int x;
    int y;
};

struct _SIZE
{
    int cx;
    int cy;
};

struct _RECT
{
    // TopLeft and BottomRight view left/top and right/bottom as points, so each pair must stay
    // adjacent and in this order.
    int left;
    int top;
    int right;
    int bottom;
};

// Declared ahead because CPoint returns both by value; member declarations may name an incomplete
// type, but bodies that build one must come after its definition.
class CSize;
class CRect;

class CPoint : public _POINT
{
public:
    CPoint() : _POINT{0, 0} {}
    CPoint(int initX, int initY) : _POINT{initX, initY} {}
    CPoint(_POINT point) : _POINT(point) {}
    CPoint(_SIZE size) : _POINT{size.cx, size.cy} {}
    // Both coordinates take the low word: callers pass one packed 16-bit value.
    CPoint(unsigned int value) : _POINT{static_cast<int>(value & 0xFFFF), static_cast<int>(value & 0xFFFF)} {}

    void SetPoint(int newX, int newY) { x = newX, y = newY; }
    void Offset(int dx, int dy) { x += dx, y += dy; }
    void Offset(_POINT point) { Offset(point.x, point.y); }
    void Offset(_SIZE size) { Offset(size.cx, size.cy); }

    void operator+=(_POINT point) { Offset(point); }
    void operator+=(_SIZE size) { Offset(size); }
    // Ordinary subtraction, unlike the binary minus: (7,7) -= (2,3) leaves (5,4), while (7,7) -
    // (2,3) gives (-5,-4).
    void operator-=(_POINT point) { Offset(-point.x, -point.y); }
    void operator-=(_SIZE size) { Offset(-size.cx, -size.cy); }

    bool operator==(_POINT point) const { return x == point.x && y == point.y; }
    bool operator!=(_POINT point) const { return !(*this == point); }

    CPoint operator-() const { return CPoint(-x, -y); }
    CPoint operator+(_POINT point) const { return CPoint(x + point.x, y + point.y); }
    CPoint operator+(_SIZE size) const { return CPoint(x + size.cx, y + size.cy); }
    // The argument minus this point.
    CSize operator-(_POINT point) const;
    // The size minus this point, in the same direction as the minus between two points.
    CPoint operator-(_SIZE size) const { return CPoint(size.cx - x, size.cy - y); }
    CRect operator+(const _RECT* lpRect) const;
    CRect operator-(const _RECT* lpRect) const;
};

class CSize : public _SIZE
{
public:
    CSize() : _SIZE{0, 0} {}
    CSize(int initCX, int initCY) : _SIZE{initCX, initCY} {}
    CSize(_SIZE size) : _SIZE(size) {}
    CSize(_POINT point) : _SIZE{point.x, point.y} {}
    // Only the low word counts and it is taken unsigned: 0x00050003 gives 3 by 3, and 0xFFFF gives
    // 65535, not -1.
    CSize(unsigned int value) : _SIZE{static_cast<int>(value & 0xFFFF), static_cast<int>(value & 0xFFFF)} {}

    bool operator==(_SIZE size) const { return cx == size.cx && cy == size.cy; }
    bool operator!=(_SIZE size) const { return !(*this == size); }
    void operator+=(_SIZE size) { cx += size.cx, cy += size.cy; }
    void operator-=(_SIZE size) { cx -= size.cx, cy -= size.cy; }

    CSize operator-() const { return CSize(-cx, -cy); }
    CSize operator+(_SIZE size) const { return CSize(cx + size.cx, cy + size.cy); }
    // This size minus the argument, the usual direction; the minus with a point below runs the
    // other way.
    CSize operator-(_SIZE size) const { return CSize(cx - size.cx, cy - size.cy); }
    CPoint operator+(_POINT point) const { return CPoint(cx + point.x, cy + point.y); }
    CPoint operator-(_POINT point) const { return CPoint(point.x - cx, point.y - cy); }
    CRect operator+(const _RECT* lpRect) const;
    CRect operator-(const _RECT* lpRect) const;
};

// A rectangle held as four edges. It converts implicitly to a _RECT pointer, so passing a CRect
// where both forms exist may pick the pointer overload: += with a CRect adds edges field by field.
class CRect : public _RECT
{
public:
    CRect() : _RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) : _RECT{l, t, r, b} {}
    CRect(const _RECT& rect) : _RECT(rect) {}
    CRect(const _RECT* lpRect);
    // Right and bottom are the corner plus the size, so Width and Height give the size back: (5,5)
    // with 10 by 20 is {5,5,15,25}.
    CRect(_POINT topLeft, _SIZE size) : _RECT{topLeft.x, topLeft.y, topLeft.x + size.cx, topLeft.y + size.cy} {}
    CRect(_POINT topLeft, _POINT bottomRight) : _RECT{topLeft.x, topLeft.y, bottomRight.x, bottomRight.y} {}

    operator _RECT*() { return this; }
    operator _RECT const*() const { return this; }

    // Negative when the edges are reversed, and so are Height and the parts of Size.
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    CSize Size() const { return CSize(Width(), Height()); }
    // Views of the corner pairs: writing through them moves the rectangle's edges.
    CPoint& TopLeft() { return *reinterpret_cast<CPoint*>(&left); }
    CPoint& BottomRight() { return *reinterpret_cast<CPoint*>(&right); }
    const CPoint& TopLeft() const { return *reinterpret_cast<const CPoint*>(&left); }
    const CPoint& BottomRight() const { return *reinterpret_cast<const CPoint*>(&right); }
    // An offset from the top-left corner, not an absolute position.
    CPoint CenterPoint() const { return CPoint(Width() / 2, Height() / 2); }

    // Tests for zero extent only: {10,10,0,0} is not empty, though PtInRect finds no point in it.
    bool IsRectEmpty() const { return right == left || bottom == top; }
    bool IsRectNull() const { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    // Right and bottom edges count as inside.
    bool PtInRect(_POINT point) const
    {
        // With both edges included, {0,0,10,10} has width 10 but holds the 11 columns 0 to 10.
        return left <= point.x && point.x <= right && top <= point.y && point.y <= bottom;
    }

    void SetRect(int l, int t, int r, int b) { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() { SetRect(0, 0, 0, 0); }
    void CopyRect(const _RECT* lpRect);
    CRect& operator=(const _RECT& rect)
    {
        SetRect(rect.left, rect.top, rect.right, rect.bottom);
        return *this;
    }

    bool EqualRect(const _RECT* lpRect) const;
    bool operator==(const _RECT& rect) const
    {
        return left == rect.left && top == rect.top && right == rect.right && bottom == rect.bottom;
    }
    bool operator!=(const _RECT& rect) const { return !(*this == rect); }

    void NormalizeRect();

    // Each amount applies to both sides, so the width grows by twice dx: {10,10,20,20} inflated by
    // (2,3) is {8,7,22,23}.
    void InflateRect(int dx, int dy) { InflateRect(dx, dy, dx, dy); }
    void InflateRect(_SIZE size) { InflateRect(size.cx, size.cy); }
    void InflateRect(const _RECT* lpRect);
    void InflateRect(int l, int t, int r, int b) { left -= l, top -= t, right += r, bottom += b; }
    void DeflateRect(int dx, int dy) { DeflateRect(dx, dy, dx, dy); }
    void DeflateRect(_SIZE size) { DeflateRect(size.cx, size.cy); }
    void DeflateRect(const _RECT* lpRect);
    // Nothing stops the edges from crossing: {0,0,4,4} deflated by 3 on every side becomes
    // {3,3,1,1}.
    void DeflateRect(int l, int t, int r, int b) { left += l, top += t, right -= r, bottom -= b; }

    // Moves all four edges alike, so width and height stay the same.
    void OffsetRect(int dx, int dy) { left += dx, top += dy, right += dx, bottom += dy; }
    void OffsetRect(_POINT point) { OffsetRect(point.x, point.y); }
    void OffsetRect(_SIZE size) { OffsetRect(size.cx, size.cy); }
    void operator+=(_POINT point) { OffsetRect(point); }
    void operator+=(_SIZE size) { OffsetRect(size); }
    void operator-=(_POINT point) { OffsetRect(-point.x, -point.y); }
    void operator-=(_SIZE size) { OffsetRect(-size.cx, -size.cy); }
    // Field by field, not an inflation.
    void operator+=(const _RECT* lpRect);
    void operator-=(const _RECT* lpRect);

    CRect operator+(_POINT point) const;
    CRect operator+(_SIZE size) const;
    CRect operator+(const _RECT* lpRect) const;
    CRect operator-(_POINT point) const;
    CRect operator-(_SIZE size) const;
    CRect operator-(const _RECT* lpRect) const;

    // Only the corners of the first rectangle are tested against the second (see the source).
    bool IntersectRect(const _RECT* lpRect1, const _RECT* lpRect2);
    bool UnionRect(const _RECT* lpRect1, const _RECT* lpRect2);
    // Static, and only a test: it changes neither operand and returns no rectangle.
    static bool SubtractRect(const _RECT* lpRect1, const _RECT* lpRect2);

    CRect operator&(const _RECT& rect) const;
    CRect operator|(const _RECT& rect) const;
    void operator&=(const _RECT& rect);
    void operator|=(const _RECT& rect);
};

// A new field or a virtual function in one of the classes would break the in-place corner views,
// and this check stops the build.
static_assert(sizeof(CPoint) == sizeof(_POINT) && sizeof(CSize) == sizeof(_SIZE) && sizeof(CRect) == sizeof(_RECT),
              "the geometry values are exactly their records");

// Defined down here because it builds a CSize, which is still incomplete inside CPoint.
inline CSize CPoint::operator-(_POINT point) const
{
    return CSize(point.x - x, point.y - y);
}
