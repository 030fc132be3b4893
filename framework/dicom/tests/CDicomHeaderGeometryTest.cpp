/*
 * Builds small headers in memory and checks the geometry and display values that CDicomHeader
 * works out from them. Helpers assemble nested sequences from the inside out: each InsertTag hands
 * a heap tag to its parent, and ReplaceTag finally hands the whole tree to the header. The tests
 * then query by frame, covering the choice between per-frame and shared groups, edge labels,
 * padding, spacing and lookup tables. No file is read or written.
 */
#include "dicom/CDicomHeader.h"
#include "dicom/CDicomTag.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

void AddText(CDicomHeader& h, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag t(g, e, text);
    h.AddTag(&t);
}

CDicomTag* Seq(unsigned short g, unsigned short e)
{
    CDicomTag* s = new CDicomTag(g, e);
    s->SetVR(CStringA("SQ"));
    s->SetData(0, 0xFFFFFFFF, nullptr);
    return s;
}

CDicomTag* Item()
{
    CDicomTag* i = new CDicomTag(0xFFFE, 0xE000);
    i->SetData(0, 0xFFFFFFFF, nullptr);
    return i;
}

// A functional group item holding one sequence with one item holding one element.
CDicomTag* Group(unsigned short sg, unsigned short se, unsigned short g, unsigned short e, const char* text)
{
    CDicomTag* lpItem = Item();
    CDicomTag* lpSeq = Seq(sg, se);
    CDicomTag* lpInner = Item();
    lpInner->InsertTag(new CDicomTag(g, e, text));
    lpSeq->InsertTag(lpInner);
    lpItem->InsertTag(lpSeq);
    return lpItem;
}

// Joins the labels in the order left, right, top, bottom edge, with "none" standing for a header
// that yields no orientation.
std::string Labels(CDicomHeader& h)
{
    CStringA l[4];
    if (!h.GetImageOrientation(0, l))
        return "none";
    return std::string(l[0]) + "," + std::string(l[1]) + "," + std::string(l[2]) + "," + std::string(l[3]);
}

} // namespace

TEST(CDicomHeaderGeometry, FunctionalGroupsSearchOrder)
{
    CDicomHeader h;
    CDicomTag* lpPerFrame = Seq(0x5200, 0x9230);
    for (int i = 0; i < 30; i++)
        lpPerFrame->InsertTag(Group(0x0020, 0x9113, 0x0020, 0x0032, (std::to_string(i) + "\\0\\0").c_str()));
    CDicomTag* lpShared = Seq(0x5200, 0x9229);
    // The shared position of 99 is a decoy: a frame with a position of its own must never report
    // it.
    CDicomTag* lpSharedItem = Group(0x0020, 0x9113, 0x0020, 0x0032, "99\\0\\0");
    CDicomTag* lpVOI = Seq(0x0028, 0x9132);
    CDicomTag* lpVOIItem = Item();
    lpVOIItem->InsertTag(new CDicomTag(0x0028, 0x1050, "40"));
    lpVOI->InsertTag(lpVOIItem);
    lpSharedItem->InsertTag(lpVOI);
    CDicomTag* lpOrient = Seq(0x0020, 0x9116);
    CDicomTag* lpOrientItem = Item();
    lpOrientItem->InsertTag(new CDicomTag(0x0020, 0x0037, "1\\0\\0\\0\\1\\0"));
    lpOrient->InsertTag(lpOrientItem);
    lpSharedItem->InsertTag(lpOrient);
    lpShared->InsertTag(lpSharedItem);
    h.ReplaceTag(lpShared);
    h.ReplaceTag(lpPerFrame);
    double x = 0, y = 0, z = 0;
    EXPECT_TRUE(h.GetImagePosition(29, x, y, z));
    EXPECT_DOUBLE_EQ(x, 29.0);
    // Items run from 0 to 29, so frame 30 has none. Its position does not fall back to the shared
    // 99, yet the window centre, which only the shared item holds, is still found.
    EXPECT_EQ(h.GetImagePositionTag(30), nullptr);
    EXPECT_NE(h.GetWindowCenterTag(30), nullptr);
    double r[6];
    // The orientation is stored only in the shared item, so any frame gets it from there; r[4] is
    // the y part of the column direction.
    EXPECT_TRUE(h.GetImageOrientation(12, r[0], r[1], r[2], r[3], r[4], r[5]));
    EXPECT_DOUBLE_EQ(r[4], 1.0);
}

// A row direction gives the label of the right edge and its opposite the left; a column direction
// gives bottom and top. In the second case the row (0.7071, 0.7071, 0) points to LP, so the left
// edge is RA, and the column (0, 0, -1) points to F, so the top is H. In the first case the small
// 0.035 parts add no second letter.
TEST(CDicomHeaderGeometry, EdgeLabels)
{
    struct Case
    {
        unsigned short e;
        const char* value;
        const char* labels;
    } cases[] = {
        {0x0037, "0.999\\0.035\\0\\-0.035\\0.999\\0", "R,L,A,P"},
        {0x0037, "0.7071\\0.7071\\0\\0\\0\\-1", "RA,LP,H,F"},
        {0x0020, "L\\P", "R,L,A,P"},
        {0x0020, "A/F", "P,A,H,F"},
    };
    for (const Case& c : cases)
    {
        CDicomHeader h;
        AddText(h, 0x0020, c.e, c.value);
        EXPECT_EQ(Labels(h), c.labels) << c.value;
    }
    // Five numbers are not a usable orientation, which needs six, so the labels must come from
    // (0020,0020) instead.
    CDicomHeader five;
    AddText(five, 0x0020, 0x0020, "L\\P");
    AddText(five, 0x0020, 0x0037, "1\\0\\0\\0\\1");
    EXPECT_EQ(Labels(five), "R,L,A,P");
    CDicomHeader none;
    EXPECT_EQ(Labels(none), "none");
}

TEST(CDicomHeaderGeometry, PaddingThicknessAndSpacingWrites)
{
    struct Case
    {
        const char* modality;
        int expected;
    } cases[] = {{"CT", -2000}, {"MR", 63536}};
    // The same 16 bits are read in two ways although the VR is US both times. For CT with signed
    // pixels 0xF830 becomes 63536 - 65536 = -2000; for MR it stays 63536.
    for (const Case& c : cases)
    {
        CDicomHeader h;
        AddText(h, 0x0008, 0x0060, c.modality);
        uint16_t v = 0xF830;
        CDicomTag pad(0x0028, 0x0120, 2, reinterpret_cast<unsigned char*>(&v));
        pad.SetVR(CStringA("US"));
        h.AddTag(&pad);
        h.m_nPixelRepresentation = 1;
        int n = 0;
        EXPECT_TRUE(h.GetPaddingValue(n));
        EXPECT_EQ(n, c.expected);
    }
    CDicomHeader h;
    h.SetSliceThickness(0, 2.5);
    EXPECT_STREQ(h.GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0050))->GetAsciiString(),
                 "2.500000");
    h.SetSliceThickness(0, 3.0);
    // A whole number is written without decimals, and "3" is padded to an even length, so the
    // blank is trimmed before comparing.
    CStringA three =
        h.GetTag(static_cast<unsigned short>(0x0018), static_cast<unsigned short>(0x0050))->GetAsciiString();
    three.Trim();
    EXPECT_STREQ(three, "3");
    // The arguments are stored in reverse order: the second, 0.25, comes first in the element. The
    // text has 17 characters, hence the trailing blank.
    h.SetPixelSpacing(0, 0.5, 0.25);
    EXPECT_STREQ(h.GetTag(static_cast<unsigned short>(0x0028), static_cast<unsigned short>(0x0030))->GetAsciiString(),
                 "0.250000\\0.500000 ");
    EXPECT_FALSE(h.SetPlanarConfiguration(2));
    EXPECT_TRUE(h.SetPlanarConfiguration(1));
    EXPECT_EQ(h.m_nPlanarConfiguration, 1);
}

TEST(CDicomHeaderGeometry, VOILUT)
{
    CDicomHeader h;
    CDicomTag* lpSeq = Seq(0x0028, 0x3010);
    CDicomTag* lpItem = Item();
    // The three words are the number of entries, the first input value mapped and the bits per
    // entry. 2048 entries of two bytes each make the 4096 bytes of data below.
    uint16_t desc[3] = {2048, 100, 12};
    CDicomTag* lpDesc = new CDicomTag(0x0028, 0x3002, 6, reinterpret_cast<unsigned char*>(desc));
    lpDesc->SetVR(CStringA("US"));
    std::vector<unsigned char> data(4096, 0);
    // Byte 2 is the low byte of the second 16-bit word, so entry 1 must read as 7.
    data[2] = 7;
    CDicomTag* lpData = new CDicomTag(0x0028, 0x3006, 4096, data.data());
    lpData->SetVR(CStringA("OW"));
    lpItem->InsertTag(lpDesc);
    lpItem->InsertTag(lpData);
    lpSeq->InsertTag(lpItem);
    h.ReplaceTag(lpSeq);
    ASSERT_TRUE(h.HasVOILUT());
    EXPECT_EQ(h.GetVOILUTCount(), 1u);
    std::vector<int> entries;
    int first = 0;
    ASSERT_TRUE(h.GetVOILUT(0, entries, first));
    EXPECT_EQ(entries.size(), 2048u);
    EXPECT_EQ(entries[1], 7);
    EXPECT_EQ(first, 100);
}
