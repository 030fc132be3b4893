// The region record: construction, copies, queries, mask maintenance, zoom, inversion
// and the undo stack.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "MCRegionRules.h"
#include "image/MCRegion.h"

using region_test::Art;
using region_test::ArtText;
using region_test::MaskRulesHold;
using region_test::MaskText;
using region_test::SelectionText;

namespace
{

std::vector<_POINT> Outline(const MCRegion& r)
{
    return std::vector<_POINT>(r.m_lpPoint, r.m_lpPoint + r.m_nPointsNum);
}

bool SamePoints(const std::vector<_POINT>& a, const std::vector<_POINT>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].x != b[i].x || a[i].y != b[i].y)
            return false;
    return true;
}

TEST(MCRegionRecord, NewRegionStandsForTheWholeImage)
{
    MCRegion none;
    EXPECT_EQ(none.m_nXDim, 0);
    EXPECT_EQ(none.m_nPixels, 1);
    EXPECT_EQ(none.m_dScale, 1.0);
    EXPECT_EQ(none.m_nUndoIndex, -1);
    EXPECT_TRUE(none.GetClickPoint() == CPoint(-1, -1));

    MCRegion r(20, 10);
    EXPECT_EQ(r.GetXDim(), 20);
    EXPECT_EQ(r.GetYDim(), 10);
    EXPECT_FALSE(r.Exists());
    EXPECT_TRUE(r.IsAllSelected());
    EXPECT_TRUE(r.IsInsideRegion(-5, 1000));
    MCRegion* zoomed = &r;
    EXPECT_FALSE(r.GetRegion(&zoomed, 2.0));
    EXPECT_EQ(zoomed, nullptr);
    EXPECT_FALSE(r.CanInvertSelection());

    // An empty region with an empty stack is never recorded.
    r.Delete();
    r.AddToUndoBuffer();
    EXPECT_FALSE(r.CanUndo());
    EXPECT_TRUE(MaskRulesHold(r));

    MCRegion copyOfNothing(static_cast<MCRegion*>(nullptr));
    EXPECT_EQ(copyOfNothing.m_nPixels, 1);
    EXPECT_EQ(copyOfNothing.m_lpImage, nullptr);
}

TEST(MCRegionRecord, QueriesOnAMask)
{
    MCRegion r(10, 8);
    CRect rect(2, 1, 6, 4);
    r.NewRegion(rect);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_FALSE(r.IsInsideRegion(-1, 2));
    EXPECT_FALSE(r.IsInsideRegion(10, 2));
    EXPECT_FALSE(r.IsInsideRegion(3, 8));
    EXPECT_TRUE(r.IsInsideRegion(2, 1)); // border
    EXPECT_TRUE(r.IsInsideRegion(3, 2));
    EXPECT_FALSE(r.IsInsideRegion(1, 1));

    Art data(10, 8, 255);
    EXPECT_FALSE(r.IsInsideRegion(data.data(), 2, 1)); // a border pixel never counts
    EXPECT_TRUE(r.IsInsideRegion(data.data(), 3, 2));
    data.at(3, 2) = 0;
    EXPECT_FALSE(r.IsInsideRegion(data.data(), 3, 2));
    EXPECT_FALSE(r.IsInsideRegion(data.data(), 10, 2));
    // Right and bottom edges excluded: columns 2..5, rows 1..3, of which (3..5, 2..3) are inside.
    EXPECT_EQ(r.GetRegionPointCount(data.data(), CRect(2, 1, 6, 4)), 5);

    CRect out;
    r.GetRegionRect(out);
    EXPECT_TRUE(out == CRect(2, 1, 6, 4));
    EXPECT_TRUE(r.GetRegionRect() == CRect(2, 1, 6, 4));
    EXPECT_EQ(r.GetPixelNumber(), 20);
    EXPECT_TRUE(r.CanInvertSelection());
}

TEST(MCRegionRecord, CopiesAndDelete)
{
    MCRegion r(10, 8);
    CRect rect(1, 1, 5, 5);
    r.NewRegion(rect);
    r.SetColor(7);

    MCRegion constructed(&r);
    std::unique_ptr<MCRegion> copied(r.CopyRegion());
    for (MCRegion* copy : {&constructed, copied.get()})
    {
        EXPECT_TRUE(MaskRulesHold(*copy));
        EXPECT_NE(copy->m_lpImage, r.m_lpImage);
        EXPECT_NE(copy->m_lpPoint, r.m_lpPoint);
        EXPECT_EQ(MaskText(*copy), MaskText(r));
        EXPECT_TRUE(SamePoints(Outline(*copy), Outline(r)));
        EXPECT_EQ(copy->m_nUndoLevels, 0);
        EXPECT_TRUE(copy->GetClickPoint() == CPoint(-1, -1));
    }
    EXPECT_EQ(constructed.GetColor(), 7); // the constructor copies the colour
    EXPECT_EQ(copied->GetColor(), 0);     // CopyRegion does not

    r.Delete();
    EXPECT_EQ(r.GetColor(), 0);
    EXPECT_EQ(r.GetScaleFactor(), 1.0);
    EXPECT_EQ(r.GetPixels(), 0);
    EXPECT_TRUE(r.GetRegionRect() == CRect(1, 1, 5, 5));
    EXPECT_EQ(r.m_nUndoLevels, 1);
    EXPECT_TRUE(MaskRulesHold(r));

    MCRegion* p = nullptr;
    MCRegion::DeleteRegion(&p);
    MCRegion::DeleteRegion(nullptr);
    p = r.CopyRegion();
    MCRegion::DeleteRegion(&p);
    EXPECT_EQ(p, nullptr);

    r.Create(30, 20);
    EXPECT_EQ(r.m_nUndoLevels, 0);
    EXPECT_EQ(r.GetXDim(), 30);
}

TEST(MCRegionMask, MaintenanceOfBorderMarks)
{
    Art art{".###.", "#####", "#####", ".###."};
    MCRegion r(art.width, art.height);
    r.NewColorPicker(art.data());
    ASSERT_TRUE(MaskRulesHold(r));
    // Inner pixels first, then the left and right column row by row, then the top and
    // bottom row column by column.
    EXPECT_TRUE(
        SamePoints(Outline(r), {{0, 1}, {4, 1}, {0, 2}, {4, 2}, {1, 0}, {1, 3}, {2, 0}, {2, 3}, {3, 0}, {3, 3}}));

    CRect whole(0, 0, 4, 3);
    std::vector<unsigned char> mask(r.m_lpImage, r.m_lpImage + 20);
    r.ClearBorder(mask.data(), whole);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 128), 0);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), 16);

    mask.assign(r.m_lpImage, r.m_lpImage + 20);
    r.DeleteSelectionExceptBorder(mask.data(), whole);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 255), 10);
    EXPECT_EQ(std::count(mask.begin(), mask.end(), 128), 0);

    r.DeleteBorder(r.m_lpImage, whole);
    EXPECT_FALSE(r.FindOuterRect(r.m_lpImage)); // only border marks count
    EXPECT_TRUE(r.GetRegionRect() == CRect(0, 0, 4, 3));
    EXPECT_TRUE(r.SetPixelNumber());
    EXPECT_EQ(r.GetPixels(), 6);
    r.RefindBorder(r.m_lpImage, &r, whole);
    EXPECT_EQ(r.m_nPointsNum, 6);
    EXPECT_TRUE(r.FindOuterRect(r.m_lpImage));
    EXPECT_TRUE(r.GetRegionRect() == CRect(1, 1, 3, 2));

    r.ClearBorder(nullptr, whole); // a null mask does nothing
    r.RefindBorder(nullptr, &r, whole);
    EXPECT_EQ(r.m_nPointsNum, 6);
}

TEST(MCRegionQueries, SeedDeepInsideRegionAndData)
{
    Art data(40, 40, 255);
    MCRegion r(40, 40);
    CRect narrow(0, 0, 9, 9); // 9 wide: the whole rectangle is searched
    r.NewRegion(narrow);
    CPoint seed;
    EXPECT_TRUE(r.GetRegionPoint(data.data(), seed));
    EXPECT_TRUE(seed == CPoint(2, 2)); // (1, 1) has border pixels around it
    EXPECT_TRUE(r.GetClickPoint() == CPoint(2, 2));

    data.at(2, 2) = 0;
    EXPECT_TRUE(r.GetRegionPoint(data.data(), seed));
    EXPECT_TRUE(seed == CPoint(4, 2)); // no neighbour of a seed is outside the data

    // 29 wide: a 5 x 5 grid of cells of 5, centred by 2; the first inner cell wins when all
    // are alike.
    data = Art(40, 40, 255);
    CRect wide(0, 0, 29, 29);
    r.NewRegion(wide);
    EXPECT_TRUE(r.GetRegionPoint(data.data(), seed));
    EXPECT_TRUE(seed == CPoint(8, 8));

    // Selected pixels only in the grid's outer ring: no seed.
    CRect inner(5, 5, 24, 24);
    ASSERT_TRUE(r.SubRegion(inner));
    EXPECT_FALSE(r.GetRegionPoint(data.data(), seed));
    EXPECT_TRUE(seed == CPoint(-1, -1));
    EXPECT_TRUE(r.GetClickPoint() == CPoint(-1, -1));
}

TEST(MCRegionZoom, ScaleRegionReplacesTheFactor)
{
    MCRegion r(100, 80);
    CRect rect(10, 10, 29, 19);
    r.NewRegion(rect);
    r.ScaleRegion(2.0);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.GetXDim(), 200);
    EXPECT_EQ(r.GetYDim(), 160);
    EXPECT_EQ(r.GetScaleFactor(), 2.0);
    EXPECT_TRUE(r.GetRegionRect() == CRect(19, 19, 58, 38));
    EXPECT_EQ(r.GetPixels(), 40 * 20);

    r.ScaleRegion(2.0); // the same factor does nothing
    EXPECT_EQ(r.GetXDim(), 200);
    r.ScaleRegion(3.0); // the factor is not multiplied in
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.GetXDim(), 600);
    EXPECT_EQ(r.GetYDim(), 480);

    r.ScaleRegion(0.0);
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.GetXDim(), 0);
    EXPECT_EQ(r.m_lpImage, nullptr);
}

TEST(MCRegionZoom, ZoomedCopiesLeaveTheSourceAlone)
{
    MCRegion r(10, 10);
    CRect rect(2, 2, 5, 5);
    r.NewRegion(rect);
    const std::string before = MaskText(r);
    MCRegion* zoomed = nullptr;
    ASSERT_TRUE(r.GetRegion(&zoomed, 0.5));
    std::unique_ptr<MCRegion> owned(zoomed);
    EXPECT_TRUE(MaskRulesHold(*zoomed));
    EXPECT_EQ(zoomed->GetXDim(), 5);
    EXPECT_EQ(SelectionText(*zoomed), ArtText({".....", ".##..", ".##..", ".....", "....."}));
    EXPECT_EQ(MaskText(r), before);

    std::unique_ptr<MCRegion> fromNothing(MCRegion::ZoomRegion(nullptr, 2.0));
    EXPECT_EQ(fromNothing->m_lpImage, nullptr);

    // A mask that selects every pixel is all selected although it has points.
    CRect whole(0, 0, 9, 9);
    r.NewRegion(whole);
    EXPECT_TRUE(r.Exists());
    EXPECT_TRUE(r.IsAllSelected());
    EXPECT_FALSE(r.GetRegion(&zoomed, 2.0));
    EXPECT_EQ(zoomed, nullptr);
}

TEST(MCRegionInvert, InvertsAndRecords)
{
    MCRegion r(6, 5);
    CRect rect(1, 1, 3, 3);
    r.NewRegion(rect);
    r.InvertSelection();
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(SelectionText(r), ArtText({"######", "#...##", "#...##", "#...##", "######"}));
    EXPECT_EQ(r.m_nUndoLevels, 2);

    // Inverting everything leaves nothing, and that state is recorded.
    CRect whole(0, 0, 5, 4);
    r.NewRegion(whole);
    EXPECT_TRUE(r.CanInvertSelection()); // the inclusive rectangle never equals (0, 0, 6, 5)
    r.InvertSelection();
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(r.m_lpImage, nullptr);
    EXPECT_EQ(r.m_nUndoLevels, 4);
    ASSERT_TRUE(r.Undo());
    EXPECT_EQ(r.GetPixels(), 30);

    MCRegion empty(6, 5);
    empty.InvertSelection(); // nothing to invert
    EXPECT_EQ(empty.m_lpImage, nullptr);
    EXPECT_FALSE(empty.CanUndo());
}

TEST(MCRegionUndo, UndoAndRedoMoveBetweenRecordedStates)
{
    MCRegion r(20, 20);
    CRect first(1, 1, 4, 4), second(5, 5, 9, 9), third(10, 10, 15, 15);
    r.NewRegion(first);
    const std::string firstMask = MaskText(r);
    r.NewRegion(second);
    r.NewRegion(third);
    r.SetColor(3);
    ASSERT_EQ(r.m_nUndoLevels, 3);

    struct Step
    {
        bool undo;
        bool acts;
        const char* expected; // the state the step returns to
    };
    const Step steps[] = {{true, true, "second"},
                          {true, true, "first"},
                          {true, true, "empty"},
                          {true, false, "empty"},
                          {false, true, "first"}};
    for (const Step& step : steps)
    {
        SCOPED_TRACE(step.expected);
        EXPECT_EQ(step.undo ? r.Undo() : r.Redo(), step.acts);
        EXPECT_TRUE(MaskRulesHold(r));
        EXPECT_EQ(r.GetColor(), 0);
        EXPECT_TRUE(r.GetClickPoint() == CPoint(-1, -1));
        if (std::string(step.expected) == "empty")
        {
            EXPECT_EQ(r.m_lpImage, nullptr);
        }
        else if (std::string(step.expected) == "first")
        {
            EXPECT_EQ(MaskText(r), firstMask);
        }
    }
    EXPECT_TRUE(r.CanRedo());

    // A new state drops the redo entries.
    CRect fourth(0, 0, 2, 2);
    r.NewRegion(fourth);
    EXPECT_EQ(r.m_nUndoLevels, 2);
    EXPECT_FALSE(r.CanRedo());

    r.DeleteRegionWithUndo();
    EXPECT_EQ(r.m_lpImage, nullptr);
    ASSERT_TRUE(r.Undo());
    EXPECT_EQ(r.GetPixels(), 9);
    EXPECT_TRUE(MaskRulesHold(r));

    r.FreeExtraUndo();
    EXPECT_EQ(r.m_nUndoLevels, 2);
    r.RemovePreviousUndo();
    EXPECT_EQ(r.m_nUndoLevels, 1);
    r.RemovePreviousUndo(); // one entry stays
    EXPECT_EQ(r.m_nUndoLevels, 1);
    r.ClearUndoBuffer();
    EXPECT_EQ(r.m_nUndoIndex, -1);
    EXPECT_EQ(r.m_lpRegion, nullptr);
}

// An undo entry keeps the dimensions its mask was made with: undoing past a zoom must
// not read a mask of the zoomed size from an entry of the image's size.
TEST(MCRegionUndo, UndoAfterScaleRestoresTheEntrysDimensions)
{
    MCRegion r(10, 8);
    CRect first(1, 1, 4, 4), second(2, 2, 6, 6);
    r.NewRegion(first);
    const std::string firstMask = MaskText(r);
    r.NewRegion(second);
    r.ScaleRegion(2.0);
    ASSERT_EQ(r.GetXDim(), 20);
    ASSERT_TRUE(r.Undo());
    EXPECT_EQ(r.GetXDim(), 10);
    EXPECT_EQ(r.GetYDim(), 8);
    EXPECT_EQ(MaskText(r), firstMask);
    EXPECT_TRUE(MaskRulesHold(r));
}

TEST(MCRegionUndo, CountersPassTheOld16BitLimit)
{
    MCRegion r(2, 2);
    CRect a(0, 0, 1, 1);
    r.NewRegion(a);
    for (int i = 0; i < 33000; ++i)
        r.DeleteRegionWithUndo();
    EXPECT_EQ(r.m_nUndoLevels, 33001);
    EXPECT_EQ(r.m_nUndoIndex, 33000);
    EXPECT_TRUE(r.Undo());
    EXPECT_EQ(r.m_nUndoIndex, 32999);
}

} // namespace
