/*
 * Pins the arithmetic, edge rules and set operations of the point, size and rectangle classes,
 * then the ownership rules of CChar. Several results depend on operand order or on which edges
 * count as inside, so the expected numbers here are the reference when the operators are changed.
 * Rectangles are compared through Same and printed through the stream operator. Null rectangle
 * pointers are expected to stop the process with an assertion, which the death test observes in a
 * child process.
 */
#include "core/CChar.h"
#include "core/CRect.h"

#include <gtest/gtest.h>

#include <ostream>

// Lets a failing check print the four sides in the order left, top, right, bottom.
static std::ostream& operator<<(std::ostream& out, const _RECT& r)
{
    return out << '(' << r.left << ',' << r.top << ',' << r.right << ',' << r.bottom << ')';
}

static bool Same(const _RECT& a, const _RECT& b)
{
    // Building a CRect from the first argument brings in its equality operator, so plain _RECT
    // values can be compared too.
    return CRect(a) == b;
}

TEST(GeometryTest, PointAndSizeArithmetic)
{
    // The expected values are the right operand less the left: 10 - 3 = 7 and 10 - 4 = 6. Two
    // sizes subtract left to right instead, as the line for (3, 4) and (1, 1) shows.
    const CSize d = CPoint(3, 4) - CPoint(10, 10);
    EXPECT_TRUE(d == CSize(7, 6));
    EXPECT_TRUE(CSize(3, 4) - CSize(1, 1) == CSize(2, 3));
    EXPECT_TRUE(CPoint(3, 4) - CSize(10, 10) == CPoint(7, 6));
    EXPECT_TRUE(CSize(1, 2) - CPoint(10, 10) == CPoint(9, 8));
    EXPECT_TRUE(CSize(1, 2) + CPoint(10, 10) == CPoint(11, 12));
    EXPECT_TRUE(CPoint(1, 2) + CSize(3, 4) == CPoint(4, 6));
    // 327687 is 5 * 65536 + 7, yet both coordinates become 7: each takes the low 16 bits and the
    // high word is dropped. The low word is read as unsigned, so all ones give 65535 and not -1.
    EXPECT_TRUE(CPoint(327687u) == CPoint(7, 7));
    EXPECT_TRUE(CSize(327687u) == CSize(7, 7));
    EXPECT_TRUE(CPoint(0xFFFFFFFFu) == CPoint(65535, 65535));
    // The compound forms work left to right: (1, 1) becomes (3, 4), then (2, 3), and the offset
    // makes it (12, 13).
    CPoint p(1, 1);
    p += CSize(2, 3);
    p -= CPoint(1, 1);
    p.Offset(10, 10);
    EXPECT_TRUE(p == CPoint(12, 13));
    EXPECT_TRUE(p != CPoint(12, 14));
    EXPECT_TRUE(-p == CPoint(-12, -13));
    const CRect r(1, 1, 2, 2);
    EXPECT_PRED2(Same, CPoint(1, 2) + &r, CRect(2, 3, 3, 4));
    EXPECT_PRED2(Same, CPoint(1, 2) - &r, CRect(0, -1, 1, 0));
    EXPECT_PRED2(Same, CSize(1, 2) + &r, CRect(2, 3, 3, 4));
    // Four and two 32-bit integers with nothing added; a virtual function or an extra field would
    // break this layout.
    static_assert(sizeof(CRect) == 16 && sizeof(CPoint) == 8);
}

TEST(GeometryTest, RectShapeAndHitTests)
{
    // The right and bottom edges count as inside, so a point at (10, 20) is a hit and only x = 11
    // misses.
    EXPECT_TRUE(CRect(0, 0, 10, 20).PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(CRect(0, 0, 10, 20).PtInRect(CPoint(11, 20)));
    // Empty means that opposite sides are equal. A reversed rectangle with negative width is not
    // empty until someone normalises it.
    EXPECT_FALSE(CRect(5, 5, 1, 1).IsRectEmpty());
    EXPECT_TRUE(CRect(3, 0, 3, 9).IsRectEmpty());
    EXPECT_TRUE(CRect().IsRectNull());
    CRect n(5, 5, 1, 1);
    n.NormalizeRect();
    EXPECT_PRED2(Same, n, CRect(1, 1, 5, 5));
    // The result is half the width and height, not a position: (20 - 10) / 2 = 5 and (31 - 10) / 2
    // = 10. Halves are cut toward zero, so -3 gives -1.
    EXPECT_TRUE(CRect(10, 10, 20, 31).CenterPoint() == CPoint(5, 10));
    EXPECT_TRUE(CRect(0, 0, -3, -3).CenterPoint() == CPoint(-1, -1));
    EXPECT_PRED2(Same, CRect(CPoint(1, 2), CPoint(5, 9)), CRect(1, 2, 5, 9));
    EXPECT_PRED2(Same, CRect(CPoint(1, 2), CSize(5, 9)), CRect(1, 2, 6, 11));
    EXPECT_TRUE(CRect(1, 2, 6, 11).Size() == CSize(5, 9));
    EXPECT_EQ(CRect(5, 0, 1, 0).Width(), -4);

    CRect r(1, 2, 3, 4);
    // TopLeft and BottomRight give access to the rectangle's own corners, so writing through them
    // changes r itself.
    r.TopLeft() = CPoint(0, 0);
    r.BottomRight().Offset(1, 1);
    EXPECT_PRED2(Same, r, CRect(0, 0, 4, 5));
    const _RECT* raw = r;
    EXPECT_EQ(raw->right, 4);
}

TEST(GeometryTest, RectMoves)
{
    CRect r(1, 1, 2, 2);
    const CRect ones(1, 1, 1, 1);
    // Adding a rectangle pointer adds side to side, which moves r here. InflateRect with the same
    // argument, further down, pushes the sides outward instead.
    r += &ones;
    EXPECT_PRED2(Same, r, CRect(2, 2, 3, 3));
    r -= &ones;
    EXPECT_PRED2(Same, r, CRect(1, 1, 2, 2));
    r.InflateRect(1, 2);
    EXPECT_PRED2(Same, r, CRect(0, -1, 3, 4));
    r.DeflateRect(CSize(1, 2));
    EXPECT_PRED2(Same, r, CRect(1, 1, 2, 2));
    r.InflateRect(&ones);
    EXPECT_PRED2(Same, r, CRect(0, 0, 3, 3));
    // The four amounts go left, top, right, bottom: (0, 0, 3, 3) loses 1 on the left and 1 at the
    // bottom.
    r.DeflateRect(1, 0, 0, 1);
    EXPECT_PRED2(Same, r, CRect(1, 0, 3, 2));
    r.OffsetRect(CPoint(1, 1));
    r -= CSize(2, 2);
    EXPECT_PRED2(Same, r, CRect(0, -1, 2, 1));
    EXPECT_PRED2(Same, r + CPoint(1, 1), CRect(1, 0, 3, 2));
    EXPECT_PRED2(Same, r - &ones, CRect(-1, -2, 1, 0));
    EXPECT_PRED2(Same, r + &ones, CRect(1, 0, 3, 2));
    EXPECT_TRUE(r.EqualRect(&r));
    CRect c;
    c.CopyRect(&ones);
    EXPECT_PRED2(Same, c, ones);
}

TEST(GeometryTest, SetOperations)
{
    // The rows pin unusual results. In the fourth the rectangles touch at one corner: the return
    // is false, but the point (10, 10) is still written. In the fifth a has no width, and the
    // result is the whole of b with a return of true.
    struct Case
    {
        CRect a, b;
        bool intersects;
        CRect intersection; // also what operator& gives when it meets
        CRect product;      // operator&
    } const cases[] = {
        {{0, 0, 10, 10}, {5, 5, 20, 20}, true, {5, 5, 10, 10}, {5, 5, 10, 10}},
        // Only the corners of a are tested: b wholly inside a does not meet it.
        {{0, 0, 100, 100}, {10, 10, 20, 20}, false, {7, 7, 7, 7}, {0, 0, 0, 0}},
        {{10, 10, 20, 20}, {0, 0, 100, 100}, true, {10, 10, 20, 20}, {10, 10, 20, 20}},
        {{0, 0, 10, 10}, {10, 10, 20, 20}, false, {10, 10, 10, 10}, {10, 10, 10, 10}},
        {{2, 2, 2, 5}, {0, 0, 10, 10}, true, {0, 0, 10, 10}, {0, 0, 10, 10}},
    };
    for (const Case& c : cases)
    {
        // The sevens show whether a call that finds no intersection leaves its target alone, as
        // the second row expects.
        CRect out(7, 7, 7, 7);
        EXPECT_EQ(out.IntersectRect(&c.a, &c.b), c.intersects) << c.a << c.b;
        EXPECT_PRED2(Same, out, c.intersection) << c.a << c.b;
        EXPECT_PRED2(Same, c.a & c.b, c.product) << c.a << c.b;
        CRect in(c.a);
        in &= c.b;
        // The compound form takes the product if the rectangles meet or the product is not all
        // zeros; otherwise it keeps its old value. In the second row it therefore stays (0, 0,
        // 100, 100) although operator& gives zeros.
        EXPECT_PRED2(Same, in, c.intersects || !CRect(c.product).IsRectNull() ? c.product : c.a);
    }

    CRect u;
    // An empty rectangle adds nothing to a union: the first has no width, so the result is exactly
    // the second.
    EXPECT_TRUE(u.UnionRect(CRect(0, 0, 0, 5), CRect(1, 1, 4, 4)));
    EXPECT_PRED2(Same, u, CRect(1, 1, 4, 4));
    EXPECT_PRED2(Same, CRect(0, 0, 2, 2) | CRect(5, -1, 6, 1), CRect(0, -1, 6, 2));
    u |= CRect(-3, 0, 0, 1);
    EXPECT_PRED2(Same, u, CRect(-3, 0, 4, 4));
    EXPECT_FALSE(u.UnionRect(CRect(0, 0, 0, 0), CRect(1, 1, 1, 1)));

    // True where what remains is still one rectangle or nothing: a full-width strip leaves (0, 5,
    // 10, 10), while a hole in the middle cannot be expressed and gives false.
    EXPECT_TRUE(CRect::SubtractRect(CRect(0, 0, 10, 10), CRect(0, 0, 10, 5)));
    EXPECT_FALSE(CRect::SubtractRect(CRect(0, 0, 10, 10), CRect(2, 2, 8, 8)));
    EXPECT_TRUE(CRect::SubtractRect(CRect(0, 0, 10, 10), CRect(0, 0, 10, 10)));
    EXPECT_TRUE(CRect::SubtractRect(CRect(0, 0, 10, 10), CRect(-5, -5, 0, 20)));
}

TEST(GeometryDeathTest, NullRectanglePointersStop)
{
    CRect r;
    const _RECT* none = nullptr;
    // The pattern is matched against the child's error output and expects the bare file name
    // Geometry.cpp straight after "file", so a message with a folder in front would fail.
    EXPECT_DEATH(r.IntersectRect(none, &r), "Assertion failed: \\(lpRect1\\), file Geometry\\.cpp, line [0-9]+");
    EXPECT_DEATH(r.CopyRect(none), "\\(lpRect\\), file Geometry\\.cpp");
    EXPECT_DEATH(CRect::SubtractRect(&r, none), "\\(lpRect2\\)");
}

TEST(CCharTest, OwnsCopiesAndHoldsNullWhenEmpty)
{
    CChar empty;
    EXPECT_EQ(static_cast<char*>(empty), nullptr);
    // Assigning an empty string stores null rather than a one-byte block, so callers can test for
    // emptiness by pointer.
    EXPECT_EQ(empty = "", nullptr);
    EXPECT_EQ(static_cast<void*>(empty), nullptr);
    EXPECT_FALSE(empty);

    char text[] = "abc";
    CChar held;
    char* copy = (held = text);
    ASSERT_NE(copy, nullptr);
    EXPECT_NE(copy, text);
    EXPECT_STREQ(copy, "abc");
    held = held;
    EXPECT_STREQ(static_cast<char*>(held), "abc");
    // The source lies inside the block about to be replaced, so the assignment must copy the new
    // text before it frees the old block.
    held = static_cast<char*>(held) + 1; // its own text
    EXPECT_STREQ(static_cast<char*>(held), "bc");

    const CChar copied(held);
    EXPECT_NE(static_cast<char*>(copied), static_cast<char*>(held));
    EXPECT_STREQ(static_cast<char*>(copied), "bc");
    // Clearing held must not affect copied, which owns its own block.
    held = empty;
    EXPECT_EQ(static_cast<char*>(held), nullptr);
    EXPECT_EQ(static_cast<unsigned char*>(copied)[0], 'b');
}
