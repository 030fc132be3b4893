// Magic wand, colour picker, morphology and separation.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "MCRegionRules.h"
#include "image/MCImage.h"
#include "image/MCRegion.h"

using region_test::Art;
using region_test::ArtText;
using region_test::MaskRulesHold;
using region_test::SelectionText;

namespace
{

// The independent judge of the wand: the pixels connected to the seed through their
// eight neighbours, found by a plain flood fill.
std::string ConnectedArea(const Art& art, int seedX, int seedY)
{
    // One mark per pixel in row order, indexed as y * width + x like the art's own bytes.
    std::vector<char> reached(art.bytes.size(), 0);
    std::vector<std::pair<int, int>> stack;
    // The bounds are tested first, so the byte is read only for a pixel inside the image. Any
    // non-zero byte counts as selectable.
    auto selectable = [&](int x, int y) {
        return x >= 0 && y >= 0 && x < art.width && y < art.height && art.bytes[static_cast<size_t>(y) * art.width + x];
    };
    // A seed off the image or on a zero byte leaves the stack empty, and the function ends with
    // the no-mask text.
    if (selectable(seedX, seedY))
        stack.push_back({seedX, seedY});
    bool any = false;
    while (!stack.empty())
    {
        // The pair is copied out, so it stays valid after pop_back and while the loop pushes more
        // entries.
        auto [x, y] = stack.back();
        stack.pop_back();
        char& mark = reached[static_cast<size_t>(y) * art.width + x];
        // A pixel can be pushed by several neighbours before it is first popped. The mark is
        // checked again here, so duplicates cost a pop and nothing more.
        if (mark)
            continue;
        mark = 1;
        any = true;
        // The offset (0, 0) needs no special case: the pixel itself is already marked, so it is
        // not pushed again.
        for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
                if (selectable(x + dx, y + dy) && !reached[static_cast<size_t>(y + dy) * art.width + x + dx])
                    stack.push_back({x + dx, y + dy});
    }
    // This has to match the text SelectionText gives for a region without a mask, because the two
    // strings are compared directly. A grid of dots would not be equal to it.
    if (!any)
        return "(no mask)\n";
    std::string text;
    for (int y = 0; y < art.height; ++y)
    {
        for (int x = 0; x < art.width; ++x)
            text += reached[static_cast<size_t>(y) * art.width + x] ? '#' : '.';
        text += '\n';
    }
    return text;
}

// Text of a selection made of whole rectangles (inclusive), less others.
std::string Boxes(int width, int height, std::initializer_list<CRect> in, std::initializer_list<CRect> out = {})
{
    // Writes one row of '#' and '.' per image row. It never yields the no-mask text, so a case
    // that ends without a selection has to spell that text out.
    std::string text;
    for (int y = 0; y < height; ++y)
    {
        for (int x = 0; x < width; ++x)
        {
            bool selected = false;
            for (const CRect& r : in)
                selected |= CRect(r).PtInRect(CPoint(x, y));
            // Runs after the union is complete, so a pixel in both lists ends up unselected. For
            // example (5, 5, 14, 14) less (6, 6, 13, 13) leaves 100 - 64 = 36 pixels, a ring one
            // pixel wide.
            for (const CRect& r : out)
                selected &= !CRect(r).PtInRect(CPoint(x, y));
            text += selected ? '#' : '.';
        }
        text += '\n';
    }
    return text;
}

// Compares the wand with the flood fill on 40 generated images. The trace carries the round, the
// seed and the drawing, so a failing image can be rebuilt from the message alone.
TEST(MCRegionWand, SelectsTheEightConnectedAreaOfTheSeed)
{
    // The standard fixes this engine's output for a given seed, and the values are reduced with a
    // plain remainder, so each run draws the same images. Adding or moving a draw changes the ones
    // that follow.
    std::mt19937 random(20261215);
    for (int round = 0; round < 40; ++round)
    {
        // Widths run from 8 to 27 and heights from 3 to 18.
        const int width = 8 + static_cast<int>(random() % 20), height = 3 + static_cast<int>(random() % 16);
        Art art(width, height, 0);
        // Between 40 and 74 percent of the pixels are selectable on average, which mixes separate
        // blobs with large winding areas.
        const unsigned density = 40 + random() % 35;
        for (auto& byte : art.bytes)
            byte = random() % 100 < density ? 255 : 0;
        // The seed is always inside the image but may fall on a zero byte. Both sides must then
        // report no mask.
        const int x = static_cast<int>(random() % width), y = static_cast<int>(random() % height);
        SCOPED_TRACE("round " + std::to_string(round) + " seed " + std::to_string(x) + "," + std::to_string(y) + "\n" +
                     art.Text());
        MCRegion r(width, height);
        r.NewMagicWand(art.data(), x, y);
        ASSERT_TRUE(MaskRulesHold(r));
        EXPECT_EQ(SelectionText(r), ConnectedArea(art, x, y));
        // Without a mask the wand selected nothing, and the click point is left unchecked.
        if (r.m_lpImage)
        {
            EXPECT_TRUE(r.GetClickPoint() == CPoint(x, y));
        }
    }
}

TEST(MCRegionWand, KnownAreas)
{
    struct Case
    {
        const char* name;
        Art data;
        int x, y;
    };
    // The first case joins two blobs only through the diagonal from (1, 1) to (2, 2), so
    // four-neighbour growth would stop at 4 of the 8 pixels. The spiral is one connected line from
    // its centre out to the corner (0, 0). The single row is seeded at column 4 and must yield
    // columns 3 to 6 only.
    const Case cases[] = {
        {"CornerTouchingBlobs", {"##....", "##....", "..##..", "..##..", "......"}, 0, 0},
        // Reached along the top row only in the last sweep: the edge column must follow.
        {"CorridorDownTheLeftEdge", {"###...", "#.#...", "#.#...", "#.#...", "#.#...", "#.#..."}, 2, 5},
        {"Spiral",
         {"#########", "........#", "#######.#", "#.....#.#", "#.###.#.#", "#.#...#.#", "#.#####.#", "#.......#",
          "#########"},
         4,
         4},
        {"SingleRow", {"##.####.#"}, 4, 0},
        {"SingleColumnAtTheEdge", {"#", "#", ".", "#"}, 0, 0},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Works on its own copy, so the const table stays as written.
        Art data = c.data;
        MCRegion r(data.width, data.height);
        r.NewMagicWand(data.data(), c.x, c.y);
        EXPECT_TRUE(MaskRulesHold(r));
        EXPECT_EQ(SelectionText(r), ConnectedArea(data, c.x, c.y));
    }

    Art all(7, 5, 255);
    MCRegion r(7, 5);
    r.NewMagicWand(all.data(), 3, 2);
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_TRUE(r.IsAllSelected());
    // 2 * 7 for the top and bottom rows plus 2 * 3 for the side columns between them: each corner
    // is counted once.
    EXPECT_EQ(r.m_nPointsNum, 20); // the outermost rows and columns
}

// A seed the tool cannot use selects nothing: on an unselectable pixel, or off the image.
TEST(MCRegionWand, SeedsThatSelectNothing)
{
    // Clamping the seeds off the image into it would reach the blobs on the right edge.
    Art data{"..........", "..####....", "..####....", ".......###", ".......###", "..........", ".........#"};
    struct Seed
    {
        int x, y;
    };
    // (0, 0) is inside the image on a zero byte, the others are outside it. Clamped, (12, 3) would
    // become (9, 3) and (20, 20) would become (9, 6), both selectable.
    for (Seed seed : {Seed{0, 0}, Seed{12, 3}, Seed{20, 20}, Seed{-1, 3}})
    {
        SCOPED_TRACE(std::to_string(seed.x) + "," + std::to_string(seed.y));
        MCRegion r(10, 7);
        CRect base(1, 1, 6, 4);
        r.NewRegion(base);
        const std::string before = SelectionText(r);
        r.AddMagicWand(data.data(), seed.x, seed.y);
        EXPECT_EQ(SelectionText(r), before);
        EXPECT_TRUE(r.SubMagicWand(data.data(), seed.x, seed.y));
        EXPECT_EQ(SelectionText(r), before);
        // Intersecting with an empty wand area succeeds and removes the selection, whereas adding
        // or subtracting it leaves the selection as it was.
        EXPECT_TRUE(r.IntersectMagicWand(data.data(), seed.x, seed.y));
        EXPECT_EQ(r.m_lpImage, nullptr);
        EXPECT_TRUE(MaskRulesHold(r));
        // The intersection left no mask, so the base is selected again to show that a new wand
        // without an area drops an existing selection.
        r.NewRegion(base);
        r.NewMagicWand(data.data(), seed.x, seed.y);
        EXPECT_EQ(r.m_lpImage, nullptr);
        // Two base rectangles and four wand calls: each records an entry, even where the selection
        // did not change or became empty.
        EXPECT_EQ(r.m_nUndoLevels, 6);
    }

    // This region has no selection at all. Null data and operations that need a selection leave
    // its undo stack empty, unlike the calls above.
    MCRegion r(10, 7);
    r.NewMagicWand(nullptr, 3, 2);
    r.AddColorPicker(nullptr);
    EXPECT_FALSE(r.IntersectMagicWand(data.data(), 3, 2)); // nothing selected to intersect
    EXPECT_FALSE(r.SubColorPicker(data.data()));
    EXPECT_EQ(r.m_nUndoLevels, 0);
}

// One row of the tool table: an operation on the base selection and the drawing it must produce.
struct ToolCase
{
    const char* name;
    // Returns the tool's own result where it has one. Wrappers around the tools called without a
    // result return true, so the test can assert on every case alike.
    std::function<bool(MCRegion&, unsigned char*)> apply;
    std::vector<const char*> expected;
};

// GoogleTest finds this by argument-dependent lookup and prints the name in messages instead of
// the object's raw bytes. It must stay in the namespace of the type.
void PrintTo(const ToolCase& c, std::ostream* os)
{
    *os << c.name;
}

class ToolOperation : public ::testing::TestWithParam<ToolCase>
{
};

// The data holds three blobs that do not touch. The base rectangle, 6 x 4 pixels, covers the upper
// one and lies clear of the other two, so a wand sees one blob while the picker sees all three.
TEST_P(ToolOperation, CombinesWithTheSelection)
{
    Art data{"..........", "..####....", "..####....", ".......###", ".......###", "##........", "##........"};
    MCRegion r(10, 7);
    CRect base(1, 1, 6, 4);
    r.NewRegion(base);
    ASSERT_TRUE(GetParam().apply(r, data.data()));
    EXPECT_TRUE(MaskRulesHold(r));
    std::string expected;
    for (const char* row : GetParam().expected)
        expected += std::string(row) + "\n";
    EXPECT_EQ(SelectionText(r), expected);
    // One entry for the base rectangle and one for the tool.
    EXPECT_EQ(r.m_nUndoLevels, 2);
}

// Subtracting gives 24 - 8 = 16 pixels with the wand and with the picker alike, since the picker's
// other two blobs lie outside the base. Only the new and add cases tell the two tools apart.
const ToolCase kToolCases[] = {
    {"WandNew",
     [](MCRegion& r, unsigned char* d)
     {
         r.NewMagicWand(d, 8, 4);
         return true;
     },
     {"..........", "..........", "..........", ".......###", ".......###", "..........", ".........."}},
    {"WandAdd",
     [](MCRegion& r, unsigned char* d)
     {
         r.AddMagicWand(d, 8, 3);
         return true;
     },
     {"..........", ".######...", ".######...", ".#########", ".#########", "..........", ".........."}},
    {"WandIntersect",
     [](MCRegion& r, unsigned char* d) { return r.IntersectMagicWand(d, 3, 2); },
     {"..........", "..####....", "..####....", "..........", "..........", "..........", ".........."}},
    {"WandSubtract",
     [](MCRegion& r, unsigned char* d) { return r.SubMagicWand(d, 3, 2); },
     {"..........", ".#....#...", ".#....#...", ".######...", ".######...", "..........", ".........."}},
    {"PickerNew",
     [](MCRegion& r, unsigned char* d)
     {
         r.NewColorPicker(d);
         return true;
     },
     {"..........", "..####....", "..####....", ".......###", ".......###", "##........", "##........"}},
    {"PickerAdd",
     [](MCRegion& r, unsigned char* d)
     {
         r.AddColorPicker(d);
         return true;
     },
     {"..........", ".######...", ".######...", ".#########", ".#########", "##........", "##........"}},
    {"PickerIntersect",
     [](MCRegion& r, unsigned char* d) { return r.IntersectColorPicker(d); },
     {"..........", "..####....", "..####....", "..........", "..........", "..........", ".........."}},
    {"PickerSubtract",
     [](MCRegion& r, unsigned char* d) { return r.SubColorPicker(d); },
     {"..........", ".#....#...", ".#....#...", ".######...", ".######...", "..........", ".........."}},
};

// The case name becomes the end of the test's name, as in
// Table/ToolOperation.CombinesWithTheSelection/WandNew, so names must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Table, ToolOperation, ::testing::ValuesIn(kToolCases),
                         [](const ::testing::TestParamInfo<ToolCase>& info) { return std::string(info.param.name); });

// The masks come from the image's thresholding in the viewer.
TEST(MCRegionWand, SelectsFromAnImagesThresholdedData)
{
    const Art bright{"............", ".###......#.", ".###.....##.", "....#.......", "..........#.", "............"};
    unsigned char* block = MCImage::Create8BitEmptyImage(bright.width, bright.height);
    ASSERT_NE(block, nullptr);
    unsigned char* bits = MCImage::GetImageBits(block);
    // The running index treats the rows as packed. The width of 12 is a multiple of four, so rows
    // padded to four bytes have the same layout; another width would need a stride here.
    for (size_t i = 0; i < bright.bytes.size(); ++i)
        bits[i] = bright.bytes[i] ? 200 : 10;
    MCImage image(reinterpret_cast<_MIMAGEHEADER*>(block));
    // The threshold range 100 to 255 takes in the value 200 and leaves out 10. The buffer is
    // released with free, not delete.
    std::unique_ptr<unsigned char, decltype(&std::free)> data(image.GetThresholdedRawData(100, 255), &std::free);
    ASSERT_NE(data, nullptr);

    MCRegion r(bright.width, bright.height);
    // The wand reaches (4, 3) through the diagonal from (3, 2), which makes 7 pixels. The picker
    // below adds the 4 on the right.
    r.NewMagicWand(data.get(), 2, 1);
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(SelectionText(r), ArtText({"............", ".###........", ".###........", "....#.......", "............",
                                         "............"}));
    r.AddColorPicker(data.get());
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(SelectionText(r), bright.Text());
}

TEST(MCRegionPicker, SeparatesIntoAreasInTheOrderOfTheirFirstPixel)
{
    Art data{"........#.", "###.....##", "###.......", "......###.", ".##...###.", ".##.......", "#........."};
    MCRegion r(10, 7);
    r.NewColorPicker(data.data());
    ASSERT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(SelectionText(r), data.Text());
    EXPECT_TRUE(r.GetClickPoint() == CPoint(-1, -1));

    // Separation runs on a copy, which starts with an empty undo stack. That makes the check for
    // zero entries at the end meaningful.
    std::unique_ptr<MCRegion> work(r.CopyRegion());
    work->StartRegionSeperation();
    // The order follows the first pixel met row by row: (8, 0), (0, 1), (6, 3), (1, 4). The last
    // area includes (0, 6), joined to it only by a diagonal.
    const char* expected[][7] = {
        {"........#.", "........##", "..........", "..........", "..........", "..........", ".........."},
        {"..........", "###.......", "###.......", "..........", "..........", "..........", ".........."},
        {"..........", "..........", "..........", "......###.", "......###.", "..........", ".........."},
        {"..........", "..........", "..........", "..........", ".##.......", ".##.......", "#........."},
    };
    std::unique_ptr<MCRegion> area(work->SeparateAreas(nullptr));
    for (const auto& rows : expected)
    {
        ASSERT_NE(area, nullptr);
        EXPECT_TRUE(MaskRulesHold(*area));
        EXPECT_EQ(SelectionText(*area), ArtText({rows[0], rows[1], rows[2], rows[3], rows[4], rows[5], rows[6]}));
        EXPECT_EQ(area->m_nUndoLevels, 1);
        // The previous area is handed in to get the next one. The argument is evaluated before
        // reset deletes the old object, so that area is still alive during the call.
        area.reset(work->SeparateAreas(area.get()));
    }
    EXPECT_EQ(area, nullptr);
    EXPECT_EQ(work->m_nUndoLevels, 0);

    MCRegion empty(10, 7);
    EXPECT_EQ(empty.SeparateAreas(nullptr), nullptr);
}

// The morphology starts from a 10 x 10 square in a 20 x 20 image.
struct MorphologyCase
{
    const char* name;
    std::function<void(MCRegion&)> apply;
    // The full drawing, or the no-mask text when the operation leaves nothing.
    std::string expected;
};

void PrintTo(const MorphologyCase& c, std::ostream* os)
{
    *os << c.name;
}

class Morphology : public ::testing::TestWithParam<MorphologyCase>
{
};

// Compound operations must also end with two entries, the square and the result, so that a single
// undo leads straight back to the square.
TEST_P(Morphology, ReshapesTheSquareAndRecordsOneStep)
{
    MCRegion r(20, 20);
    CRect square(5, 5, 14, 14);
    r.NewRegion(square);
    GetParam().apply(r);
    EXPECT_TRUE(MaskRulesHold(r));
    EXPECT_EQ(SelectionText(r), GetParam().expected);
    EXPECT_EQ(r.m_nUndoLevels, 2);
    ASSERT_TRUE(r.Undo());
    EXPECT_EQ(SelectionText(r), Boxes(20, 20, {square}));
}

// Contract5 takes five pixels from each side of a 10-pixel square, so nothing remains.
// TraceContour3 keeps a band three wide, one pixel outside the old edge and two inside. The
// feathered rows grow 2, 4, 6, 8, 10 and shrink again, 60 pixels in total.
const MorphologyCase kMorphologyCases[] = {
    {"Expand1", [](MCRegion& r) { r.Expand(1); }, Boxes(20, 20, {CRect(4, 4, 15, 15)})},
    {"Expand3", [](MCRegion& r) { r.Expand(3); }, Boxes(20, 20, {CRect(2, 2, 17, 17)})},
    {"Contract1", [](MCRegion& r) { r.Contract(1); }, Boxes(20, 20, {CRect(6, 6, 13, 13)})},
    {"Contract5", [](MCRegion& r) { r.Contract(5); }, "(no mask)\n"},
    {"TraceContour1", [](MCRegion& r) { r.TraceContour(1); },
     Boxes(20, 20, {CRect(5, 5, 14, 14)}, {CRect(6, 6, 13, 13)})},
    {"TraceContour3", [](MCRegion& r) { r.TraceContour(3); },
     Boxes(20, 20, {CRect(4, 4, 15, 15)}, {CRect(7, 7, 12, 12)})},
    {"Surround2", [](MCRegion& r) { r.Surround(2); }, Boxes(20, 20, {CRect(3, 3, 16, 16)}, {CRect(5, 5, 14, 14)})},
    {"SubtractedRingGetsItsInterior",
     [](MCRegion& r)
     {
         CRect hole(7, 7, 12, 12);
         r.SubRegion(hole);
         // SubRegion has recorded the ring as a second entry. It has to go before AddInterior
         // records its own, or the test would count three entries and undo to the ring instead of
         // the square.
         r.RemovePreviousUndo();
         r.AddInterior();
     },
     Boxes(20, 20, {CRect(5, 5, 14, 14)})},
    {"FeatherRoundsTheCorners", [](MCRegion& r) { r.Feather(4); },
     Boxes(20, 20,
           {CRect(9, 5, 10, 14), CRect(5, 9, 14, 10), CRect(6, 8, 13, 11), CRect(7, 7, 12, 12), CRect(8, 6, 11, 13)})},
};

INSTANTIATE_TEST_SUITE_P(Table, Morphology, ::testing::ValuesIn(kMorphologyCases),
                         [](const ::testing::TestParamInfo<MorphologyCase>& info)
                         { return std::string(info.param.name); });

TEST(MCRegionMorphology, EdgeCasesOfTheCompoundOperations)
{
    // Without an earlier entry the expansion's entry stays: two entries.
    MCRegion r(20, 20);
    CRect square(5, 5, 14, 14);
    r.NewRegion(square);
    // Drops the square's entry but keeps the selection, so the expansion inside Surround becomes
    // the oldest entry.
    r.ClearUndoBuffer();
    r.Surround(2);
    EXPECT_EQ(r.m_nUndoLevels, 2);
    EXPECT_TRUE(MaskRulesHold(r));

    // Feathering more than the bounding rectangle's size removes the selection.
    CRect thin(2, 0, 4, 19);
    // Inclusive, so 3 pixels wide and 20 high: the feather of 4 exceeds the width.
    r.NewRegion(thin);
    r.Feather(4);
    EXPECT_EQ(r.m_lpImage, nullptr);
    EXPECT_TRUE(MaskRulesHold(r));

    MCRegion empty(20, 20);
    empty.AddInterior();
    empty.Expand(2);
    EXPECT_EQ(empty.m_lpImage, nullptr);
    EXPECT_EQ(empty.m_nUndoLevels, 0);

    // Growth stops at the image's edge however far it is asked to go.
    r.NewRegion(square);
    // Five steps already carry the square from 5..14 to 0..19 in both directions; the rest must
    // change nothing.
    r.Expand(1000000);
    EXPECT_TRUE(r.IsAllSelected());
    EXPECT_TRUE(MaskRulesHold(r));

    // One growth step on a copy records nothing in either region.
    r.NewRegion(square);
    const int levels = r.m_nUndoLevels;
    std::unique_ptr<MCRegion> copy(r.CopyRegion());
    CRect whole(0, 0, 19, 19);
    // Called on one region but writing the mask and the border points of the other. One step turns
    // 10 x 10 into 12 x 12, the 144 pixels checked below.
    r.FindExpandedBorder(copy->m_lpImage, copy.get(), whole);
    EXPECT_TRUE(MaskRulesHold(*copy));
    EXPECT_EQ(copy->GetPixels(), 144);
    EXPECT_EQ(r.m_nUndoLevels, levels);
    EXPECT_EQ(copy->m_nUndoLevels, 0);
}

} // namespace
