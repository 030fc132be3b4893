/*
 * Checks how a polyline is built, edited at its vertices and undone, and how a list of polylines
 * keeps its entries. Most tests start from the same three-sided shape made by Square, apply one
 * operation and compare the text that Vertices makes of the result. Segments share their joints,
 * so an edit at one segment's end has to carry over to its neighbour.
 */
#include "series/CPolylines.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

// Joints are taken from the end of the earlier segment, so n segments print n + 1 vertices and an
// empty polyline gives an empty string.
std::string Vertices(const CPolyline& polyline)
{
    std::string out;
    for (unsigned long i = 0; i < polyline.GetLineCount(); ++i)
    {
        const CLine* line = polyline.GetLine(i);
        if (i == 0)
            out += std::to_string(line->GetFirstPoint().x) + "," + std::to_string(line->GetFirstPoint().y);
        out += " " + std::to_string(line->GetLastPoint().x) + "," + std::to_string(line->GetLastPoint().y);
    }
    return out;
}

// 0,0 -> 10,0 -> 10,10 -> 0,10
void Square(CPolyline& polyline)
{
    // A fatal assertion needs a void function, hence the reference parameter. The offsets are
    // non-zero so that a reset to 0 can be noticed.
    ASSERT_TRUE(polyline.CreatePolyline(_POINT{0, 0}, _POINT{10, 0}));
    polyline.AddPoint(_POINT{10, 10});
    polyline.AddPoint(_POINT{0, 10});
    polyline.SetOffsets(4, 5);
}

} // namespace

TEST(CPolyline, BuildingAndUndoing)
{
    CPolyline polyline;
    EXPECT_FALSE(polyline.AddPoint(_POINT{1, 1}));
    EXPECT_FALSE(polyline.CreatePolyline(_POINT{-1, 5}, _POINT{3, 3}));
    EXPECT_EQ(polyline.GetLineCount(), 0u);
    Square(polyline);
    EXPECT_EQ(Vertices(polyline), "0,0 10,0 10,10 0,10");
    EXPECT_EQ(polyline.GetPointCount(), 33u); // joints counted twice
    _POINT p;
    // The first point is that of the last segment, 10,10 to 0,10, and not the start of the
    // polyline.
    EXPECT_TRUE(polyline.GetFirstPoint(p));
    EXPECT_EQ(CPoint(p), CPoint(10, 10));
    // Each segment has 11 samples, so index 11 is the first one of the second segment and repeats
    // the joint at index 10.
    EXPECT_TRUE(polyline.GetPoint(11, p));
    EXPECT_EQ(CPoint(p), CPoint(10, 0));
    // An index past the end fails and also sets the point to 0,0.
    EXPECT_FALSE(polyline.GetPoint(33, p));
    EXPECT_EQ(CPoint(p), CPoint(0, 0));

    polyline.ModifyLastPoint(_POINT{0, 20});
    EXPECT_EQ(Vertices(polyline), "0,0 10,0 10,10 0,20");
    polyline.DeleteLastLine();
    EXPECT_EQ(Vertices(polyline), "0,0 10,0 10,10");
    polyline.DeleteLastLine();
    EXPECT_EQ(polyline.GetOffsetX(), 4);
    polyline.DeleteLastLine(); // the only segment: offsets go as well
    EXPECT_EQ(polyline.GetLineCount(), 0u);
    EXPECT_EQ(polyline.GetOffsetX(), 0);
}

TEST(CPolyline, VertexEdits)
{
    // The number after the segment selects its start (0) or end (1). Moving the start of segment 1
    // shows up in the end of segment 0, so both sides of a joint move together. Deleting an outer
    // vertex drops its segment, while deleting a joint merges two segments into one.
    struct
    {
        const char* name;
        void (*edit)(CPolyline&);
        const char* expected;
    } cases[] = {
        {"move joint", [](CPolyline& p) { p.ModifyPoint(p.GetLine(0), 1, CPoint(12, -2)); }, "0,0 12,-2 10,10 0,10"},
        {"move start", [](CPolyline& p) { p.ModifyPoint(p.GetLine(1), 0, CPoint(11, 1)); }, "0,0 11,1 10,10 0,10"},
        {"insert", [](CPolyline& p) { p.InsertPoint(p.GetLine(1)); }, "0,0 10,0 10,5 10,10 0,10"},
        {"delete first", [](CPolyline& p) { p.DeletePoint(p.GetLine(0), 0); }, "10,0 10,10 0,10"},
        {"delete last", [](CPolyline& p) { p.DeletePoint(p.GetLine(2), 1); }, "0,0 10,0 10,10"},
        {"delete inner start", [](CPolyline& p) { p.DeletePoint(p.GetLine(1), 0); }, "0,0 10,10 0,10"},
        {"delete inner end", [](CPolyline& p) { p.DeletePoint(p.GetLine(0), 1); }, "0,0 10,10 0,10"},
        {"delete which 2", [](CPolyline& p) { p.DeletePoint(p.GetLine(0), 2); }, "0,0 10,0 10,10 0,10"},
        {"foreign segment", [](CPolyline& p) { p.DeletePoint(nullptr, 0); }, "0,0 10,0 10,10 0,10"},
    };
    for (const auto& c : cases)
    {
        CPolyline polyline;
        Square(polyline);
        c.edit(polyline);
        EXPECT_EQ(Vertices(polyline), c.expected) << c.name;
    }
    // A segment of length 1 has no room for a vertex between its ends and stays whole.
    CPolyline shortOne;
    shortOne.CreatePolyline(_POINT{0, 0}, _POINT{1, 0});
    shortOne.InsertPoint(shortOne.GetLine(0));
    EXPECT_EQ(shortOne.GetLineCount(), 1u);
}

TEST(CPolyline, CommonPointAndLists)
{
    CPolyline polyline;
    Square(polyline);
    _POINT p;
    const CLine across(_POINT{5, -3}, _POINT{5, 3}, 1.0, 1.0);
    // The result is the sample number along the polyline: 5,0 is the sixth sample of the first
    // side, index 5. Without a usable crossing line it is -1 as unsigned.
    EXPECT_EQ(polyline.CommonPoint(&across, p), 5u);
    EXPECT_EQ(CPoint(p), CPoint(5, 0));
    const CLine single(_POINT{5, 0}, _POINT{5, 0}, 1.0, 1.0);
    EXPECT_EQ(polyline.CommonPoint(&single, p), static_cast<unsigned>(-1));
    EXPECT_EQ(polyline.CommonPoint(nullptr, p), static_cast<unsigned>(-1));

    CPolylines list;
    EXPECT_FALSE(list.AddPolyline(nullptr));
    EXPECT_TRUE(list.AddPolyline(&polyline));
    // Emptying the source must not affect the list, which holds its own copy.
    polyline.DeleteLine();
    ASSERT_EQ(list.GetPolylineCount(), 1u);
    EXPECT_EQ(Vertices(*list.GetPolyline(0)), "0,0 10,0 10,10 0,10");
    EXPECT_EQ(list.GetPolyline(0)->GetOffsetY(), 5);
    EXPECT_EQ(list.GetPolyline(-1), nullptr);
    list.DeletePolyline(7);
    EXPECT_EQ(list.GetPolylineCount(), 1u);
    list.DeletePolyline(0);
    EXPECT_EQ(list.GetPolylineCount(), 0u);
}
