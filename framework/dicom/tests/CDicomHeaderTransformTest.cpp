/*
 * Checks how CDicomHeader turns, flips, crops and resizes orientation values and overlay planes.
 * The tests build small data sets in memory, run a transform and read the elements back. The
 * orientation calls hand their results back through two pointers, while the overlay calls change
 * the header itself.
 */
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

void AddText(CDicomHeader& h, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag t(g, e, text);
    h.AddTag(&t);
}

void AddOverlay(CDicomHeader& h, unsigned short g, uint16_t rows, uint16_t columns, const char* type)
{
    AddText(h, g, 0x0040, type);
    for (auto [e, v] : {std::pair<unsigned short, uint16_t>{0x0010, rows}, {0x0011, columns}})
    {
        CDicomTag t(g, e, 2, reinterpret_cast<unsigned char*>(&v));
        t.SetVR(CStringA("US"));
        h.AddTag(&t);
    }
    // One bit per pixel, rounded up to whole bytes: 16 x 16 gives 32. Rows and columns must not be
    // zero, as bits[0] is written next.
    std::vector<unsigned char> bits((rows * columns + 7) / 8, 0);
    bits[0] = 0x01; // the first pixel set
    CDicomTag data(g, 0x3000, static_cast<unsigned int>(bits.size()), bits.data());
    data.SetVR(CStringA("OW"));
    h.AddTag(&data);
}

int Count(CDicomHeader& h, unsigned short g, unsigned short e)
{
    return h.GetTag(g, e)->GetIntegerValue();
}

// Goes by the stored size, not a terminator, so the space that pads a value to even length stays
// visible to the tests.
std::string Text(CDicomTag* t)
{
    return std::string(reinterpret_cast<const char*>(t->GetData()), t->GetDataSize());
}

} // namespace

TEST(CDicomHeaderTransform, Orientation)
{
    CDicomHeader h;
    AddText(h, 0x0020, 0x0020, "L\\P");
    AddText(h, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0");
    CDicomTag* lpOrientation = nullptr;
    CDicomTag* lpPatient = nullptr;
    h.RotateOrientationLeft(0, lpOrientation, lpPatient);
    ASSERT_NE(lpOrientation, nullptr);
    // The new row is the old column and the new column is the old row negated, hence the -0.000000
    // parts.
    EXPECT_EQ(Text(lpOrientation), "0.000000\\1.000000\\0.000000\\-1.000000\\-0.000000\\-0.000000");
    EXPECT_EQ(Text(lpPatient), "P\\R ");

    CDicomHeader half;
    AddText(half, 0x0020, 0x0037, "1\\0\\0\\0\\1\\0");
    half.RotateOrientationSemicircle(0, lpOrientation, lpPatient);
    EXPECT_EQ(Text(lpOrientation), "-1.000000\\-0.000000\\-0.000000\\-0.000000\\-1.000000\\-0.000000 ");
    // This header has no patient orientation, so the pointer left from the first call must come
    // back null.
    EXPECT_EQ(lpPatient, nullptr);

    // Turning right makes the row the reverse of P, which is A, and the column L. A lone direction
    // is the row, so the horizontal flip changes AL to PR and the vertical flip leaves it.
    struct Case
    {
        const char* before;
        int op;
        const char* after;
    } cases[] = {{"L\\P", 1, "A\\L "}, {"A\\FR", 0, "FR\\P"}, {"AL", 4, "AL"}, {"AL", 3, "PR"}};
    for (const Case& c : cases)
    {
        CDicomHeader p;
        AddText(p, 0x0020, 0x0020, c.before);
        CDicomTag* a = nullptr;
        CDicomTag* b = nullptr;
        if (c.op == 0)
            p.RotateOrientationLeft(0, a, b);
        else if (c.op == 1)
            p.RotateOrientationRight(0, a, b);
        else if (c.op == 3)
            p.FlipOrientationHorizontal(0, a, b);
        else
            p.FlipOrientationVertical(0, a, b);
        EXPECT_EQ(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(Text(b), c.after) << c.before;
    }
}

TEST(CDicomHeaderTransform, Overlays)
{
    CDicomHeader h;
    AddOverlay(h, 0x6000, 512, 256, "G");
    AddOverlay(h, 0x6004, 16, 16, "G");
    h.RotateOverlaysLeft();
    EXPECT_EQ(Count(h, 0x6000, 0x0010), 256);
    EXPECT_EQ(Count(h, 0x6000, 0x0011), 512);
    EXPECT_EQ(h.GetTag(static_cast<unsigned short>(0x6000), static_cast<unsigned short>(0x3000))->GetDataSize(),
              512u * 256 / 8);
    // The first pixel of 256 columns x 512 rows, turned left, lands at the bottom left.
    const unsigned char* bits =
        h.GetTag(static_cast<unsigned short>(0x6000), static_cast<unsigned short>(0x3000))->GetData();
    // Row 255, column 0 at 512 columns per row is bit 130560, the lowest bit of byte 16320.
    size_t bottomLeft = (256 - 1) * 512;
    EXPECT_TRUE(bits[bottomLeft / 8] & (1 << (bottomLeft % 8)));
    // No 6002: 6004 is never reached.
    EXPECT_EQ(Count(h, 0x6004, 0x0010), 16);

    CDicomHeader roi;
    AddOverlay(roi, 0x6000, 8, 16, "R");
    roi.RotateOverlaysLeft();
    EXPECT_EQ(Count(roi, 0x6000, 0x0010), 8);

    CDicomHeader crop;
    AddOverlay(crop, 0x6000, 120, 120, "G");
    CRect rc(10, 10, 109, 59);
    crop.CropOverlays(rc);
    // Both edges count: 109 - 10 + 1 = 100 columns and 59 - 10 + 1 = 50 rows. Those 5000 bits fill
    // 625 bytes, padded to 626.
    EXPECT_EQ(Count(crop, 0x6000, 0x0011), 100);
    EXPECT_EQ(Count(crop, 0x6000, 0x0010), 50);
    EXPECT_EQ(crop.GetTag(static_cast<unsigned short>(0x6000), static_cast<unsigned short>(0x3000))->GetDataSize(),
              626u);

    CDicomHeader resized;
    AddText(resized, 0x0028, 0x0030, "0.5\\0.25");
    AddOverlay(resized, 0x6000, 64, 64, "G");
    resized.ResizeOverlays(300, 200);
    EXPECT_EQ(Count(resized, 0x6000, 0x0011), 300);
    // The expected height is 200 x 0.25 / 0.5 = 100, the column spacing over the row spacing.
    EXPECT_EQ(Count(resized, 0x6000, 0x0010), 100);

    // Overlay Data shorter than its rows and columns is left alone.
    CDicomHeader broken;
    AddOverlay(broken, 0x6000, 8, 8, "G");
    uint16_t big = 4000;
    CDicomTag rows(0x6000, 0x0010, 2, reinterpret_cast<unsigned char*>(&big));
    rows.SetVR(CStringA("US"));
    broken.AddTag(&rows);
    broken.RotateOverlaysLeft();
    EXPECT_EQ(Count(broken, 0x6000, 0x0010), 4000);
}
