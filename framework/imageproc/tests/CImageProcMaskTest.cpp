// User convolution masks.

#include "ImageProcTestUtil.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

// A mask list that owns its arrays.
struct Masks
{
    std::unique_ptr<int[][7][7]> cells;
    std::vector<int> dividers, offsets;
    tagMASKLIST list{};

    Masks(int radius, int count, int mode)
        : cells(new int[std::max(count, 1)][7][7]()), dividers(std::max(count, 1), 1), offsets(std::max(count, 1), 0)
    {
        list.nMaskSize = radius;
        list.nMaskNum = count;
        list.nApplyMode = mode;
        Sync();
    }
    void Sync()
    {
        list.Mask = cells.get();
        list.nDivider = dividers.data();
        list.nOffset = offsets.data();
    }
    // Weight at column offset dx, row offset dy from the centre cell of radius 1 to 3.
    void Set(int m, int dx, int dy, int w) { cells[m][3 + dx][3 + dy] = w; }
};

} // namespace

TEST(ImageProcMask, SharpenMaskInsideAndAtACorner)
{
    Masks ms(1, 1, 0);
    ms.Set(0, 0, 0, 7);
    ms.Set(0, -1, 0, -1);
    ms.Set(0, 1, 0, -1);
    ms.Set(0, 0, -1, -1);
    ms.Set(0, 0, 1, -1);
    ms.dividers[0] = 3;
    ImagePtr img = Gray8(3, 3, {10, 20, 30, 40, 50, 60, 70, 80, 90});
    CImageProc proc(img.get());
    ImagePtr out(proc.CustomMask(ms.list));
    // Centre: (350 - 20 - 80 - 40 - 60) / 3 = 50.
    EXPECT_EQ(Px(out.get(), 1, 1), 50);
    // Corner (0, 0): window weights 7 - 1 - 1 = 5, so D = 5 x 3 / 3 = 5: (70 - 20 - 40) / 5 = 2.
    EXPECT_EQ(Px(out.get(), 0, 0), 2);
}

TEST(ImageProcMask, ZeroSumMaskIsNotDivided)
{
    Masks ms(1, 1, 1);
    ms.Set(0, -1, 0, 1);
    ms.Set(0, 1, 0, -1);
    ms.dividers[0] = 4;
    ms.offsets[0] = 100;
    ImagePtr img = Gray8(3, 1, {10, 0, 50});
    CImageProc proc(img.get());
    ImagePtr out(proc.CustomMask(ms.list));
    EXPECT_EQ(Px(out.get(), 1, 0), 60); // 10 - 50 + 100
}

// Size 0 is the 2 x 2 mask: the cells 2 and 3 of each column and row, the pixel itself at cell
// 2; the cells outside it count for nothing, and at the edges the divider shrinks with the window.
TEST(ImageProcMask, TwoByTwoCoversThePixelAndItsNextNeighbours)
{
    Masks ms(0, 1, 0);
    for (int i = 0; i < 7; ++i)
        for (int j = 0; j < 7; ++j)
            ms.cells[0][i][j] = 9;
    ms.cells[0][2][2] = 1;
    ms.cells[0][3][2] = 2; // right
    ms.cells[0][2][3] = 3; // below
    ms.cells[0][3][3] = 4;
    ms.dividers[0] = 10;
    ImagePtr img = Gray8(3, 2, {1, 2, 3, 4, 5, 6});
    CImageProc proc(img.get());
    ImagePtr out(proc.CustomMaskBatchMode(ms.list));
    // (0, 0): (1 + 4 + 12 + 20) / 10; (2, 0): (3 + 18) / 4; (0, 1): (4 + 10) / 3; (2, 1): itself.
    const std::vector<int> expected{4, 5, 5, 5, 6, 6};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(Px(out.get(), x, y), expected[static_cast<size_t>(y * 3 + x)]) << x << "," << y;
}

// A box of ones divided by its cell count keeps a flat image flat at every size, edges included.
TEST(ImageProcMask, ABoxOfOnesKeepsAFlatImageFlatAtEverySize)
{
    const struct
    {
        int size, first, last;
    } sizes[] = {{0, 2, 3}, {1, 2, 4}, {2, 1, 5}, {3, 0, 6}};
    for (const auto& c : sizes)
    {
        Masks ms(c.size, 1, 0);
        for (int i = c.first; i <= c.last; ++i)
            for (int j = c.first; j <= c.last; ++j)
                ms.cells[0][i][j] = 1;
        ms.dividers[0] = (c.last - c.first + 1) * (c.last - c.first + 1);
        ImagePtr img = Gray8(5, 4, std::vector<int>(20, 200));
        CImageProc proc(img.get());
        ImagePtr out(proc.CustomMask(ms.list));
        ASSERT_NE(out, nullptr) << c.size;
        EXPECT_EQ(PixelBytes(out.get()), PixelBytes(img.get())) << "size " << c.size;
    }
}

TEST(ImageProcMask, FirstIndexIsTheColumn)
{
    Masks ms(1, 1, 0);
    ms.cells[0][4][3] = 1; // dx = +1
    ImagePtr img = Gray8(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
    CImageProc proc(img.get());
    ImagePtr out(proc.CustomMask(ms.list));
    EXPECT_EQ(Px(out.get(), 1, 1), 6);
}

TEST(ImageProcMask, Combinations)
{
    struct Case
    {
        int mode, expected;
    } cases[] = {{1, 15}, {4, 10}, {5, 20}, {6, 20}, {7, 22}, {9, 0}};
    // Two radius-0 masks picking 10 and 20 from a pixel of 10 through their offsets.
    for (auto c : cases)
    {
        Masks ms(0, 2, c.mode);
        ms.cells[0][2][2] = 1;
        ms.cells[1][2][2] = 1;
        ms.offsets[1] = 10;
        ImagePtr img = Gray8(1, 1, {10}, 0, 255);
        CImageProc proc(img.get());
        ImagePtr out(proc.CustomMask(ms.list));
        EXPECT_EQ(Px(out.get(), 0, 0), c.expected) << "mode " << c.mode;
    }
}

TEST(ImageProcMask, ThresholdModes)
{
    // Identity mask plus an offset gives the new value directly.
    struct Case
    {
        int mode, offset, expected;
    } cases[] = {{1, 26, 100}, {1, 27, 127}, {1, -10, 100}, {2, -10, 90}, {2, 25, 125}, {2, 26, 100}};
    for (auto c : cases)
    {
        Masks ms(0, 1, 1);
        ms.cells[0][2][2] = 1;
        ms.offsets[0] = c.offset;
        ms.list.nUseThreshold = c.mode;
        ms.list.nThreshold = 10; // T = 26
        ImagePtr img = Gray8(1, 1, {100});
        CImageProc proc(img.get());
        ImagePtr out(proc.CustomMask(ms.list));
        EXPECT_EQ(Px(out.get(), 0, 0), c.expected) << c.mode << " " << c.offset;
    }
}

TEST(ImageProcMask, UnsignedThirtyTwoBitFallIsNegative)
{
    Masks ms(0, 1, 1);
    ms.cells[0][2][2] = 1;
    ms.offsets[0] = -100;
    ms.list.nUseThreshold = 2;
    ms.list.nThreshold = 1; // T = 10 over a range of 1000
    ImagePtr img = Gray32(1, 1, {1000}, false, 0, 1000);
    CImageProc proc(img.get());
    ImagePtr out(proc.CustomMask(ms.list));
    EXPECT_EQ(Px(out.get(), 0, 0), 900);
}

TEST(ImageProcMask, SequenceFeedsEachMaskThePreviousResult)
{
    Masks ms(1, 2, 0);
    ms.cells[0][4][3] = 1; // take the right-hand neighbour
    ms.cells[1][4][3] = 1;
    ImagePtr img = Gray8(4, 1, {1, 2, 3, 4});
    CImageProc proc(img.get());
    ImagePtr out(proc.CustomMask(ms.list));
    EXPECT_EQ(Px(out.get(), 0, 0), 3);
}

TEST(ImageProcMask, RefusedLists)
{
    ImagePtr img = Gray8(3, 3, {});
    CImageProc proc(img.get());
    Masks big(4, 1, 1);
    EXPECT_EQ(proc.CustomMask(big.list), nullptr);
    Masks negative(-1, 1, 0);
    EXPECT_EQ(proc.CustomMaskBatchMode(negative.list), nullptr);
    Masks none(1, 1, 1);
    none.list.Mask = nullptr;
    EXPECT_EQ(proc.CustomMask(none.list), nullptr);
    Masks empty(1, 0, 0);
    ImagePtr out(proc.CustomMask(empty.list));
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(PixelBytes(out.get()), PixelBytes(img.get()));
}
