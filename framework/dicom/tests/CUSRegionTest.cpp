/*
 * Checks that ultrasound regions read from a DICOM item follow the edits made to the image:
 * aspect-ratio scaling, turns, flips, crops and canvas changes. RegionItem builds the item in
 * memory, CUSRegion reads its bounds, units and deltas, and Of gathers the bounds for one
 * comparison. The last test reads a whole sequence of items through CUSRegions.
 */
#include "dicom/CUSRegions.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{

// An item with 4-byte bounds, units and 8-byte deltas.
CDicomTag* RegionItem(uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1, uint16_t unitsX = 3, uint16_t unitsY = 3)
{
    // The caller owns the returned item: the tests hold it in a unique_ptr or insert it into a
    // sequence.
    CDicomTag* lpItem = new CDicomTag(0xFFFE, 0xE000);
    auto add = [lpItem](unsigned short e, const void* v, unsigned int n, const char* vr)
    {
        // The length has to match the VR given below: 4 bytes for UL, 2 for US and 8 for FD.
        CDicomTag* t = new CDicomTag(0x0018, e, n, static_cast<const unsigned char*>(v));
        t->SetVR(CStringA(vr));
        lpItem->InsertTag(t);
    };
    add(0x6018, &x0, 4, "UL");
    add(0x601A, &y0, 4, "UL");
    add(0x601C, &x1, 4, "UL");
    add(0x601E, &y1, 4, "UL");
    add(0x6024, &unitsX, 2, "US");
    add(0x6026, &unitsY, 2, "US");
    double dx = 0.1, dy = 0.2;
    add(0x602C, &dx, 8, "FD");
    add(0x602E, &dy, 8, "FD");
    return lpItem;
}

struct Bounds
{
    uint32_t x0, y0, x1, y1;
    bool operator==(const Bounds&) const = default;
};

Bounds Of(const CUSRegion& r)
{
    return {r.m_nRegionMinX0, r.m_nRegionMinY0, r.m_nRegionMaxX1, r.m_nRegionMaxY1};
}

} // namespace

TEST(CUSRegion, AspectRatioView)
{
    std::unique_ptr<CDicomTag> item(RegionItem(10, 20, 110, 220));
    // Ratio 2 stretches Y, so 20 becomes 40 and 220 becomes 440, while the Y delta halves from 0.2
    // to 0.1 to keep physical distances. Ratio 0.5 stretches X by 1 / 0.5 instead.
    CUSRegion tall(item.get(), 2.0);
    EXPECT_EQ(Of(tall), (Bounds{10, 40, 110, 440}));
    EXPECT_DOUBLE_EQ(tall.m_dPhysicalDeltaY, 0.1);
    CUSRegion wide(item.get(), 0.5);
    EXPECT_EQ(Of(wide), (Bounds{20, 20, 220, 220}));
    EXPECT_DOUBLE_EQ(wide.m_dPhysicalDeltaX, 0.05);
}

TEST(CUSRegion, EditsWriteTheItem)
{
    // With width 512, a left turn takes x from the old y and y from 511 - x, so 110 gives 401 and
    // 10 gives 501. A centred canvas adds half the growth, (600 - 512) / 2 = 44 and (500 - 400) /
    // 2 = 50; position 8 adds all of it. A smaller canvas does not shift the region but limits it
    // to 99, and a zero width changes nothing.
    struct Case
    {
        const char* name;
        void (*edit)(CUSRegion&);
        Bounds expected;
    } cases[] = {
        // Turns and flips map inclusive coordinates: x becomes W - 1 - x.
        {"left", [](CUSRegion& r) { r.RotateLeft(512); }, {20, 401, 220, 501}},
        {"right", [](CUSRegion& r) { r.RotateRight(400); }, {179, 10, 379, 110}},
        {"flip", [](CUSRegion& r) { r.FlipHorizontal(512); }, {401, 20, 501, 220}},
        {"canvas centre", [](CUSRegion& r) { r.ResizeCanvas(512, 400, 600, 500, 4); }, {54, 70, 154, 270}},
        {"canvas corner", [](CUSRegion& r) { r.ResizeCanvas(512, 400, 600, 500, 8); }, {98, 120, 198, 320}},
        {"canvas smaller", [](CUSRegion& r) { r.ResizeCanvas(512, 400, 100, 100, 4); }, {10, 20, 99, 99}},
        {"zero width", [](CUSRegion& r) { r.RotateLeft(0); }, {10, 20, 110, 220}},
    };
    for (const Case& c : cases)
    {
        std::unique_ptr<CDicomTag> item(RegionItem(10, 20, 110, 220));
        // A ratio of 0 leaves the stored bounds unscaled.
        CUSRegion r(item.get(), 0);
        c.edit(r);
        EXPECT_EQ(Of(r), c.expected) << c.name;
    }
    std::unique_ptr<CDicomTag> item(RegionItem(50, 150, 400, 250, 3, 4));
    CUSRegion r(item.get(), 0);
    CRect rc(100, 100, 300, 300);
    r.Crop(rc);
    // The bounds move by the crop corner and are then limited to the crop: x 50 - 100 becomes 0
    // and 400 - 100 becomes 200.
    EXPECT_EQ(Of(r), (Bounds{0, 50, 200, 150}));
    r.RotateLeft(512);
    // A quarter turn swaps the axes, so X takes over the units 4 and the delta 0.2 of Y.
    EXPECT_EQ(r.GetUnitsX(), 4);
    EXPECT_DOUBLE_EQ(r.m_dPhysicalDeltaX, 0.2);
}

TEST(CUSRegions, SetCopiesAndTissue)
{
    std::unique_ptr<CDicomTag> seq(new CDicomTag(0x0018, 0x6011));
    seq->SetVR(CStringA("SQ"));
    seq->InsertTag(RegionItem(0, 0, 10, 10, 0, 0));
    seq->InsertTag(RegionItem(0, 0, 20, 20, 3, 4));
    CUSRegions set;
    set.Create(seq.get(), 0);
    EXPECT_EQ(set.GetUSRegionCount(), 2u);
    EXPECT_EQ(set.GetUSRegionTissue(), nullptr);
    CUSRegions copy(set);
    ASSERT_EQ(copy.GetUSRegionCount(), 2u);
    EXPECT_TRUE(*copy.GetUSRegion(1) == *set.GetUSRegion(1));
    EXPECT_FALSE(*copy.GetUSRegion(0) == *set.GetUSRegion(1));
    CRect rc;
    EXPECT_TRUE(set.GetUSRegionRect(1, rc));
    // The width is 20 - 0, with no extra column for the last coordinate.
    EXPECT_EQ(rc.Width(), 20);
    EXPECT_EQ(set.GetUSRegion(5), nullptr);
}
