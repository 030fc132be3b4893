// Selections on a frame: shapes, magic wand and colour picker in the four set operations, the
// region modifiers, kept selections with their colours, the zoomed copy and undo.
#include "image/MCImage.h"
#include "image/MCRegion.h"
#include "series/CDicomFrame.h"
#include "series/SelectionColors.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace
{

// Exercises the selection of a frame on a small synthetic image whose blocks have known sizes, so
// that many expected results are pixel counts that can be worked out by hand. Table-driven tests
// build a new frame with MakeFrame for each case, which keeps the current selection, the kept
// selections and the undo history of one case out of the next. Rectangles include their right and
// bottom edges, so 2 to 11 is 10 pixels. Where a count could not tell two results apart, a chosen
// pixel is tested as well. Regions made by hand use the same side length as the image.
constexpr int kSize = 20;

// The shape operations normalise their rectangle in place, so they take it by reference.
struct Box
{
    CRect r;
    Box(int left, int top, int right, int bottom) : r(left, top, right, bottom) {}
    // Lets a temporary Box be passed where a CRect& is wanted, which a temporary CRect could not.
    // The reference is valid only until the end of the full expression, so it must not be stored.
    operator CRect&() { return r; }
};

// A 20 x 20 grey frame: 0 background, two blocks of 200 (top left and bottom right) and one
// block of 100 (top right), each 5 x 5.
std::unique_ptr<CDicomFrame> MakeFrame()
{
    MCImage* image = MCImage::CreateEmptyImage(kSize, kSize, 8, 0);
    // The index y * kSize + x relies on one byte per pixel and rows without padding. A side of 20
    // is a multiple of four, so rounding rows up to four bytes would add nothing either.
    unsigned char* bits = image->GetImageBits();
    auto block = [&](int x0, int y0, unsigned char value)
    {
        for (int y = y0; y < y0 + 5; ++y)
            for (int x = x0; x < x0 + 5; ++x)
                bits[y * kSize + x] = value;
    };
    // A block starting at 2 covers 2 to 6, and one starting at 12 covers 12 to 16. The blocks do
    // not touch, so a connected search from one cannot reach another, while a search by value
    // finds both blocks of 200.
    block(2, 2, 200);
    block(12, 12, 200);
    block(12, 2, 100);
    return std::make_unique<CDicomFrame>(image);
}

// The values serve as indexes into the four counts of the shape test and are stored as int in the
// seed table, so they must stay 0 to 3.
enum Op
{
    kNew,
    kAdd,
    kIntersect,
    kSub
};

using Shape = std::function<void(CDicomFrame&, Op)>;

struct ShapeCase
{
    std::string name;
    Shape apply;
    CPoint overlap; // a pixel of both the start rectangle and the shape
};

// The rectangle is taken by value, so normalising it in place changes only this copy.
void ApplyRect(CDicomFrame& f, Op op, CRect r)
{
    switch (op)
    {
        case kNew: f.NewRegion(r); break;
        case kAdd: f.AddRegion(r); break;
        case kIntersect: f.IntersectRegion(r); break;
        case kSub: f.SubRegion(r); break;
    }
}

// Each overlap pixel lies well inside its shape, so a rim that is one pixel smaller does not
// matter: for the circle (10, 10) is about 2.8 from the centre with a radius of 5, and for the
// ellipse (9, 10) is half way to the edge.
std::vector<ShapeCase> ShapeCases()
{
    return {
        {"rectangle", [](CDicomFrame& f, Op op) { ApplyRect(f, op, CRect(7, 7, 16, 16)); }, CPoint(9, 9)},
        {"circle",
         [](CDicomFrame& f, Op op)
         {
             switch (op)
             {
                 case kNew: f.NewRegion(12, 12, 5); break;
                 case kAdd: f.AddRegion(12, 12, 5); break;
                 case kIntersect: f.IntersectRegion(12, 12, 5); break;
                 case kSub: f.SubRegion(12, 12, 5); break;
             }
         },
         CPoint(10, 10)},
        {"ellipse",
         [](CDicomFrame& f, Op op)
         {
             switch (op)
             {
                 case kNew: f.NewRegion(12, 10, 6, 3); break;
                 case kAdd: f.AddRegion(12, 10, 6, 3); break;
                 case kIntersect: f.IntersectRegion(12, 10, 6, 3); break;
                 case kSub: f.SubRegion(12, 10, 6, 3); break;
             }
         },
         CPoint(9, 10)},
        {"given region",
         [](CDicomFrame& f, Op op)
         {
             // Built again at each call, so an operation that alters the region it is given cannot
             // influence the next one.
             MCRegion given(kSize, kSize);
             CRect r(7, 7, 16, 16);
             given.NewRegion(r);
             switch (op)
             {
                 case kNew: f.NewRegion(&given); break;
                 case kAdd: f.AddRegion(&given); break;
                 case kIntersect: f.IntersectRegion(&given); break;
                 case kSub: f.SubRegion(&given); break;
             }
         },
         CPoint(9, 9)},
    };
}

TEST(CDicomFrameSelection, ShapesCombineInTheFourOperations)
{
    const CPoint onlyStart(3, 3); // inside the start rectangle, outside every shape
    for (const ShapeCase& c : ShapeCases())
    {
        SCOPED_TRACE(c.name);
        auto frame = MakeFrame();
        c.apply(*frame, kNew);
        ASSERT_GT(frame->GetRegion()->GetPixels(), 0);
        EXPECT_FALSE(frame->GetRegion()->IsInsideRegion(onlyStart.x, onlyStart.y));
        // The combining tools draw round shapes one pixel smaller than a new selection, so the
        // counts below are checked against the shape as added to an empty selection.
        frame->GetRegion()->DeleteRegion();
        c.apply(*frame, kAdd);
        const int shape = frame->GetRegion()->GetPixels();
        ASSERT_GT(shape, 0);

        // Indexed by Op; the entry of kNew stays zero because the loop leaves it out.
        int counts[4] = {};
        for (Op op : {kAdd, kIntersect, kSub})
        {
            // The start rectangle is selected again for each operation, so no result builds on the
            // one before. It has 10 x 10 = 100 pixels.
            frame->NewRegion(Box(2, 2, 11, 11));
            ASSERT_EQ(frame->GetRegion()->GetPixels(), 100);
            c.apply(*frame, op);
            counts[op] = frame->GetRegion()->GetPixels();
            MCRegion* r = frame->GetRegion();
            // The common pixel is lost only by subtracting, and the pixel that only the start
            // rectangle has is lost only by intersecting.
            EXPECT_EQ(r->IsInsideRegion(c.overlap.x, c.overlap.y), op != kSub) << op;
            EXPECT_EQ(r->IsInsideRegion(onlyStart.x, onlyStart.y), op != kIntersect) << op;
        }
        EXPECT_GT(counts[kAdd], 100);
        EXPECT_GT(counts[kIntersect], 0);
        // Union and intersection together count each pixel as often as the two shapes do. For the
        // rectangle from 7 to 16 the overlap is 5 x 5 = 25, so 175 + 25 = 100 + 100.
        EXPECT_EQ(counts[kAdd] + counts[kIntersect], 100 + shape);
        // Subtracting removes exactly the overlap: 75 + 25 = 100 in the rectangle case.
        EXPECT_EQ(counts[kSub] + counts[kIntersect], 100);
    }
}

TEST(CDicomFrameSelection, MagicWandAndColourPickerCombine)
{
    struct Case
    {
        const char* name;
        std::function<void(CDicomFrame&)> step;
        int pixels;
    };
    // Each case starts from the colour picker on the two 200 blocks (50 pixels).
    const std::vector<Case> cases = {
        {"new wand", [](CDicomFrame& f) { f.NewMagicWand(3, 3, 10); }, 25},
        {"add wand", [](CDicomFrame& f) { f.AddMagicWand(13, 3, 10); }, 75},
        {"intersect wand", [](CDicomFrame& f) { f.IntersectMagicWand(13, 13, 10); }, 25},
        {"sub wand", [](CDicomFrame& f) { f.SubMagicWand(3, 3, 10); }, 25},
        {"new picker", [](CDicomFrame& f) { f.NewColorPicker(13, 3, 10); }, 25},
        {"add picker", [](CDicomFrame& f) { f.AddColorPicker(13, 3, 10); }, 75},
        {"intersect picker", [](CDicomFrame& f) { f.IntersectColorPicker(0, 0, 150); }, 0},
        {"sub picker", [](CDicomFrame& f) { f.SubColorPicker(4, 4, 10); }, 0},
        {"new picker of value", [](CDicomFrame& f) { f.NewColorPicker(100, 100, 100, 100, 5); }, 25},
        {"add picker of value", [](CDicomFrame& f) { f.AddColorPicker(100, 100, 100, 100, 5); }, 75},
        {"intersect picker of value", [](CDicomFrame& f) { f.IntersectColorPicker(200, 200, 200, 200, 5); }, 50},
        {"sub picker of value", [](CDicomFrame& f) { f.SubColorPicker(200, 200, 200, 200, 5); }, 0},
    };
    // The wand takes only connected pixels and the picker takes matching pixels anywhere.
    // Subtracting the wand at (3, 3) therefore leaves the other block of 200 with 25 pixels, while
    // subtracting the picker at (4, 4) leaves nothing. Intersecting with the picker at (0, 0) and
    // a tolerance of 150 covers the background and the block of 100 but no pixel of 200, hence 0.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto frame = MakeFrame();
        frame->NewColorPicker(3, 3, 10);
        ASSERT_EQ(frame->GetRegion()->GetPixels(), 50);
        c.step(*frame);
        EXPECT_EQ(frame->GetRegion()->GetPixels(), c.pixels);
    }
}

TEST(CDicomFrameSelection, WandFromASeedRegion)
{
    struct Case
    {
        const char* name;
        CRect seed;
        bool start; // begin with the 100 block selected
        int op;
        // In this table the answer is true just where pixels are left selected. Intersecting the
        // block of 100 with a block of 200, or subtracting it from itself, empties the selection
        // and so expects false.
        bool answer;
        int pixels;
    };
    // The seed's point is searched inside its rectangle's edges, with its 3 x 3 neighbourhood
    // in the mask.
    const std::vector<Case> cases = {
        {"new inside a block", CRect(12, 12, 16, 16), false, kNew, true, 25},
        {"new on background", CRect(7, 7, 11, 11), false, kNew, false, 0},
        {"add", CRect(2, 2, 6, 6), true, kAdd, true, 50},
        {"intersect", CRect(2, 2, 6, 6), true, kIntersect, false, 0},
        {"sub", CRect(12, 2, 16, 6), true, kSub, false, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        auto frame = MakeFrame();
        if (c.start)
            frame->NewColorPicker(100, 100, 100, 100, 5);
        MCRegion seed(kSize, kSize);
        CRect r = c.seed;
        seed.NewRegion(r);
        // The wand floods the 200 blocks for the first cases and the 100 block for "sub".
        const int value = c.op == kSub ? 100 : 200;
        const auto v = static_cast<unsigned char>(value);
        bool answer = false;
        switch (c.op)
        {
            case kNew: answer = frame->NewMagicWand(&seed, value, v, v, v, 5); break;
            case kAdd: answer = frame->AddMagicWand(&seed, value, v, v, v, 5); break;
            case kIntersect: answer = frame->IntersectMagicWand(&seed, value, v, v, v, 5); break;
            case kSub: answer = frame->SubMagicWand(&seed, value, v, v, v, 5); break;
        }
        EXPECT_EQ(answer, c.answer);
        EXPECT_EQ(frame->GetRegion()->GetPixels(), c.pixels);
    }

    auto frame = MakeFrame();
    // A null seed must be refused with false, and so must a valid seed on a frame without an
    // image, as checked below.
    EXPECT_FALSE(frame->NewMagicWand(static_cast<MCRegion*>(nullptr), 200, 200, 200, 200, 5));
    CDicomFrame empty(static_cast<MCImage*>(nullptr));
    MCRegion seed(kSize, kSize);
    CRect r(2, 2, 3, 3);
    seed.NewRegion(r);
    EXPECT_FALSE(empty.NewMagicWand(&seed, 200, 200, 200, 200, 5));
}

TEST(CDicomFrameSelection, ModifiersWorkFromTheSelection)
{
    auto frame = MakeFrame();
    // A corner of one 200 block grows to every 200 pixel connected to it.
    frame->NewRegion(Box(2, 2, 3, 3));
    // The steps build on each other: 4 pixels grow to their block of 25, and the search for
    // similar values adds the second block to make 50.
    frame->ModifySelectionGrow();
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 25);
    frame->ModifySelectionSimilar();
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 50);
    // With an explicit range the values of the current selection do not count: 90 to 110 matches
    // only the block of 100, which replaces both blocks of 200.
    frame->ModifySelectionSimilar(90, 110);
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 25);

    MCRegion seed(kSize, kSize);
    CRect r(12, 12, 16, 16);
    seed.NewRegion(r);
    EXPECT_TRUE(frame->ModifySelectionGrow(&seed, 150, 255));
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 25);
    // The count was 25 before this step as well, so the pixel proves the change: the block of 100
    // spans rows 2 to 6 and cannot contain (12, 12).
    EXPECT_TRUE(frame->GetRegion()->IsInsideRegion(12, 12));
    EXPECT_FALSE(frame->ModifySelectionGrow(nullptr, 150, 255));

    // The refused call with a null seed must have left the selection alone, since this step starts
    // from its 5 x 5 pixels. One pixel on each side gives 7 x 7 = 49, corners included, and
    // contracting by one returns to 25.
    frame->ExpandRegion(1);
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 49);
    frame->ContractRegion(1);
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 25);
}

TEST(CDicomFrameSelection, InvertSelection)
{
    auto frame = MakeFrame();
    EXPECT_FALSE(frame->CanInvertSelection());
    // Without a selection this must do nothing; it must not select the whole image of 400 pixels.
    frame->InvertSelection();
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 0);
    frame->NewRegion(Box(2, 2, 11, 11));
    ASSERT_TRUE(frame->CanInvertSelection());
    frame->InvertSelection();
    EXPECT_EQ(frame->GetRegion()->GetPixels(), kSize * kSize - 100);
    EXPECT_TRUE(frame->GetRegion()->IsInsideRegion(0, 0));
    EXPECT_FALSE(frame->GetRegion()->IsInsideRegion(5, 5));
}

TEST(CDicomFrameSelection, KeptSelectionsTakeTheColourCycle)
{
    auto frame = MakeFrame();
    // With nothing selected there is nothing to keep, so the call fails and adds no entry.
    EXPECT_FALSE(frame->KeepSelection(nullptr));
    EXPECT_EQ(frame->GetSelectionCount(), 0UL);

    frame->NewRegion(Box(2, 2, 5, 5));
    // One more than the 27 colours of the table, so that the last entry, number 27, has to wrap
    // round to colour 0.
    for (int k = 0; k < 28; ++k)
        ASSERT_TRUE(frame->KeepSelection(nullptr));
    ASSERT_EQ(frame->GetSelectionCount(), 28UL);
    for (unsigned long k = 0; k < 28; ++k)
    {
        MCRegion* kept = nullptr;
        ASSERT_TRUE(frame->GetSelection(k, &kept));
        EXPECT_EQ(kept->GetColor(), SelectionColors[k % 27]) << k;
        EXPECT_EQ(frame->GetSelectionPixelNum(k), 16);
    }
    EXPECT_EQ(SelectionColors[0], 0xFF00FF);
    EXPECT_EQ(SelectionColors[26], 0xC080C0);

    // A colour passed in by pointer takes the place of the one from the cycle.
    unsigned colour = 0x123456;
    ASSERT_TRUE(frame->KeepSelection(&colour));
    MCRegion* kept = nullptr;
    ASSERT_TRUE(frame->GetSelection(28, &kept));
    EXPECT_EQ(kept->GetColor(), 0x123456);
    // The pointer fetched before shows the new colour without another GetSelection, so it refers
    // to the frame's own region and not to a copy.
    frame->SetSelectionColor(28, 0xABCDEF);
    EXPECT_EQ(kept->GetColor(), 0xABCDEF);
    frame->SetSelectionColor(99, 1); // out of range: nothing

    EXPECT_FALSE(frame->GetSelection(29, &kept));
    EXPECT_EQ(frame->GetSelectionPixelNum(29UL), 0);
    EXPECT_EQ(CDicomFrame::GetSelectionPixelNum(static_cast<MCRegion*>(nullptr)), 0);
    // Brings the 29 entries down to 28; the index 99 that follows is out of range and must remove
    // nothing.
    frame->DeleteSelection(0);
    frame->DeleteSelection(99);
    EXPECT_EQ(frame->GetSelectionCount(), 28UL);
    frame->RemoveROIs();
    EXPECT_EQ(frame->GetSelectionCount(), 0UL);
}

TEST(CDicomFrameSelection, RestoreKeptSelectionCombinesAndRemoves)
{
    struct Case
    {
        unsigned char mode;
        int pixels;
    };
    // Selection 2..11 (100 pixels), kept 7..16 (100 pixels), overlap 25.
    const std::vector<Case> cases = {{1, 175}, {2, 75}, {3, 25}, {0, 100}, {7, 100}};
    // Mode 1 adds (100 + 100 - 25 = 175), mode 2 subtracts (100 - 25 = 75) and mode 3 intersects
    // (25). The other two values in the table, 0 and 7, replace the selection by the kept one.
    for (const Case& c : cases)
    {
        SCOPED_TRACE(static_cast<int>(c.mode));
        auto frame = MakeFrame();
        frame->NewRegion(Box(7, 7, 16, 16));
        ASSERT_TRUE(frame->KeepSelection(nullptr));
        // Kept twice, so that one entry is left after the restore; this shows that only the
        // restored one is removed.
        ASSERT_TRUE(frame->KeepSelection(nullptr));
        frame->NewRegion(Box(2, 2, 11, 11));
        frame->RestoreKeptSelection(0, c.mode);
        EXPECT_EQ(frame->GetSelectionCount(), 1UL);
        EXPECT_EQ(frame->GetRegion()->GetPixels(), c.pixels);
        if (c.mode == 0 || c.mode == 7)
        {
            // Old and kept selections both have 100 pixels, so the count cannot show the
            // replacement. Pixel (3, 3) belongs only to the old one.
            EXPECT_FALSE(frame->GetRegion()->IsInsideRegion(3, 3));
        }
        frame->RestoreKeptSelection(5, 1); // out of range: nothing
        EXPECT_EQ(frame->GetSelectionCount(), 1UL);
    }
}

TEST(CDicomFrameSelection, SeparateAndKeepKeepsTheLargeAreas)
{
    auto frame = MakeFrame();
    frame->NewRegion(Box(1, 1, 2, 2));     // 4 pixels
    frame->AddRegion(Box(5, 0, 7, 3));     // 12 pixels
    frame->AddRegion(Box(10, 10, 14, 17)); // 40 pixels
    ASSERT_EQ(frame->GetRegion()->GetPixels(), 56);
    // The areas have 2 x 2, 3 x 4 and 5 x 8 pixels and do not touch. A minimum of 10 drops the
    // first and keeps the other two as separate entries.
    frame->SeparateAndKeepSelection(10);
    ASSERT_EQ(frame->GetSelectionCount(), 2UL);
    // A multiset, so that the test does not fix the order in which the areas are found.
    std::multiset<int> sizes = {frame->GetSelectionPixelNum(0UL), frame->GetSelectionPixelNum(1UL)};
    EXPECT_EQ(sizes, (std::multiset<int>{12, 40}));
    MCRegion* kept = nullptr;
    ASSERT_TRUE(frame->GetSelection(1, &kept));
    EXPECT_EQ(kept->GetColor(), SelectionColors[1]);
    // Separating only adds kept entries; the current selection still has its 4 + 12 + 40 pixels.
    EXPECT_EQ(frame->GetRegion()->GetPixels(), 56);
}

TEST(CDicomFrameSelection, ZoomedCopyIsCachedPerScale)
{
    auto frame = MakeFrame();
    frame->NewRegion(Box(2, 2, 11, 11));
    MCRegion* zoomed = frame->GetZoomedRegion(2.0);
    ASSERT_NE(zoomed, nullptr);
    EXPECT_EQ(zoomed->GetScaleFactor(), 2.0);
    EXPECT_EQ(zoomed->GetXDim(), 2 * kSize);
    // The same scale must give back the same object, which shows that the copy was not made again.
    EXPECT_EQ(frame->GetZoomedRegion(2.0), zoomed);
    // Read now, because the calls below with another scale may replace this copy.
    const int before = zoomed->GetPixels();

    MCRegion* other = frame->GetZoomedRegion(0.5);
    ASSERT_NE(other, nullptr);
    EXPECT_EQ(other->GetScaleFactor(), 0.5);
    EXPECT_EQ(other->GetXDim(), kSize / 2);

    // A change of the selection makes the next copy from the new selection.
    frame->GetZoomedRegion(2.0);
    // The copy at 2.0 was requested just before, so a cache that checked only the scale would
    // return it without this new rectangle.
    frame->AddRegion(Box(12, 12, 17, 17));
    MCRegion* after = frame->GetZoomedRegion(2.0);
    ASSERT_NE(after, nullptr);
    EXPECT_GT(after->GetPixels(), before);
    // Pixel (30, 30) at scale 2 comes from (15, 15), which lies only in the rectangle just added.
    EXPECT_TRUE(after->IsInsideRegion(30, 30));
}

TEST(CDicomFrameSelection, UndoGoesBackToTheStartAndRedoForward)
{
    auto frame = MakeFrame();
    const std::vector<std::function<void(CDicomFrame&)>> steps = {
        [](CDicomFrame& f) { f.NewRegion(Box(2, 2, 11, 11)); },
        [](CDicomFrame& f) { f.AddRegion(12, 12, 4); },
        [](CDicomFrame& f) { f.SubRegion(6, 6, 3, 2); },
        [](CDicomFrame& f) { f.IntersectRegion(Box(0, 0, 14, 14)); },
        [](CDicomFrame& f) { f.AddMagicWand(13, 3, 10); },
        [](CDicomFrame& f) { f.SubColorPicker(200, 200, 200, 200, 5); },
        [](CDicomFrame& f) { f.InvertSelection(); },
    };
    // Entry 0 is the empty start and entry k the count after k steps, so undoing step k must lead
    // to entry k - 1.
    std::vector<int> counts = {frame->GetRegion()->GetPixels()};
    for (const auto& step : steps)
    {
        step(*frame);
        counts.push_back(frame->GetRegion()->GetPixels());
    }
    // Every step changes the selection, so that a wrong undo cannot pass unseen.
    for (size_t k = 1; k < counts.size(); ++k)
        ASSERT_NE(counts[k], counts[k - 1]) << k;

    for (size_t k = counts.size() - 1; k > 0; --k)
    {
        // Makes a zoomed copy of the state that is about to be undone. The check after UndoRegion
        // then fails if that old copy is still handed out.
        frame->GetZoomedRegion(1.0);
        ASSERT_TRUE(frame->RegionCanUndo()) << k;
        ASSERT_TRUE(frame->UndoRegion());
        EXPECT_EQ(frame->GetRegion()->GetPixels(), counts[k - 1]) << k;
        EXPECT_EQ(frame->GetZoomedRegion(1.0)->GetPixels(), counts[k - 1]) << k;
    }
    // After the last undo the region must be gone, and a further undo has to report false.
    EXPECT_FALSE(frame->GetRegion()->Exists());
    EXPECT_FALSE(frame->UndoRegion());
    for (size_t k = 1; k < counts.size(); ++k)
    {
        ASSERT_TRUE(frame->RedoRegion()) << k;
        EXPECT_EQ(frame->GetRegion()->GetPixels(), counts[k]) << k;
    }
    EXPECT_FALSE(frame->RegionCanRedo());
    EXPECT_FALSE(frame->RedoRegion());

    // Clears the history while the redone selection is current, so there is no longer a step to go
    // back to.
    frame->RemovePreviousSelections();
    EXPECT_FALSE(frame->RegionCanUndo());
}

TEST(CDicomFrameSelection, SingleImageModeKeepsNoHistoryAcrossNewSelections)
{
    for (bool single : {false, true})
    {
        SCOPED_TRACE(single);
        auto frame = MakeFrame();
        frame->SetCreateSingleImage(single);
        frame->NewRegion(Box(2, 2, 5, 5));
        frame->NewRegion(Box(8, 8, 10, 10));
        EXPECT_EQ(frame->GetRegion()->GetPixels(), 9);
        // One step back reaches the first selection only outside single-image mode; in it the
        // history starts again at the second selection.
        ASSERT_TRUE(frame->UndoRegion());
        // The selections have 4 x 4 = 16 and 3 x 3 = 9 pixels. Outside single-image mode one undo
        // gives 16 with another step left; in it the undo goes straight to the empty start and no
        // step remains.
        EXPECT_EQ(frame->GetRegion()->GetPixels(), single ? 0 : 16);
        EXPECT_EQ(frame->RegionCanUndo(), !single);

        // Adding never clears.
        frame->RedoRegion();
        frame->AddRegion(Box(2, 2, 5, 5));
        ASSERT_TRUE(frame->UndoRegion());
        EXPECT_EQ(frame->GetRegion()->GetPixels(), 9);
    }
}

} // namespace

TEST(CDicomFrameSelection, SmartModifiersWidenThePlainResultByTwoPixels)
{
    // A seed region is read as it is used, so each step gets its own. The range forms get a
    // deviation wide enough to keep every pixel of the range.
    auto growFromSeed = [](CDicomFrame& f, bool smart)
    {
        MCRegion seed(kSize, kSize);
        CRect r(12, 12, 16, 16);
        seed.NewRegion(r);
        // Both forms must report success. The range 150 to 255 limits the growth to the block of
        // 200 around the seed.
        EXPECT_TRUE(smart ? f.ModifySelectionSmartGrow(&seed, 150, 255, 1000) : f.ModifySelectionGrow(&seed, 150, 255));
    };
    struct Case
    {
        const char* name;
        std::function<void(CDicomFrame&)> smart, plain;
        // Similar expects 4, the 2 x 2 start box, so it leaves one undo step. Grow expects 25, the
        // block before widening, so its growth and its widening are separate steps.
        int undoneToPixels; // after one undo of the smart step
    };
    const std::vector<Case> cases = {
        {"similar",
         [](CDicomFrame& f)
         {
             double sd = 0;
             f.ModifySelectionSmartSimilar(sd);
         },
         [](CDicomFrame& f) { f.ModifySelectionSimilar(); }, 4},
        {"similar in a range", [](CDicomFrame& f) { f.ModifySelectionSmartSimilar(150, 255, 1000); },
         [](CDicomFrame& f) { f.ModifySelectionSimilar(150, 255); }, 4},
        {"grow",
         [](CDicomFrame& f)
         {
             double sd = 0;
             f.ModifySelectionSmartGrow(sd);
         },
         [](CDicomFrame& f) { f.ModifySelectionGrow(); }, 25},
        {"grow from a seed", [&](CDicomFrame& f) { growFromSeed(f, true); },
         [&](CDicomFrame& f) { growFromSeed(f, false); }, 25},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // The smart call runs on one frame, and the plain call followed by ExpandRegion(2) on a
        // second one with the same start box; the two must end with the same selection.
        auto smart = MakeFrame();
        smart->NewRegion(Box(2, 2, 3, 3));
        c.smart(*smart);
        auto plain = MakeFrame();
        plain->NewRegion(Box(2, 2, 3, 3));
        c.plain(*plain);
        const int plainPixels = plain->GetRegion()->GetPixels();
        plain->ExpandRegion(2);
        // Makes sure that the widening really added pixels; otherwise a smart form that widened
        // nothing could pass the comparison.
        ASSERT_GT(plain->GetRegion()->GetPixels(), plainPixels);
        EXPECT_EQ(smart->GetRegion()->GetPixels(), plain->GetRegion()->GetPixels());
        // Equal counts could hide a shifted selection, so each pixel is compared. Widened by two,
        // the blocks reach at most 0 to 8 and 10 to 18, so the image edge cuts nothing off.
        for (int y = 0; y < kSize; ++y)
            for (int x = 0; x < kSize; ++x)
                ASSERT_EQ(smart->GetRegion()->IsInsideRegion(x, y), plain->GetRegion()->IsInsideRegion(x, y))
                    << x << "," << y;
        // Smart similar undoes to the selection it started from, smart grow to the raw growth.
        ASSERT_TRUE(smart->UndoRegion());
        EXPECT_EQ(smart->GetRegion()->GetPixels(), c.undoneToPixels);
    }
}
