/*
 * Checks which parts of a CRoi travel with a copy and which count in a comparison, on records
 * built in memory without a series or frame.
 */
#include "series/CRoi.h"

#include <gtest/gtest.h>

#include <vector>

TEST(CRoi, IdsCopiesAndEquality)
{
    const CRoi first;
    const CRoi second;
    EXPECT_EQ(second.GetID(), first.GetID() + 1);
    EXPECT_GE(first.GetID(), 1000);

    CRoi roi;
    roi.SetROIRect(CRect(40, 45, 60, 55));
    roi.SetROIMeanValue(12.5);
    roi.SetOffsets(1, 2);
    roi.SetTextRect(CRect(1, 1, 9, 9));
    CRoi copy(roi);
    EXPECT_EQ(copy.GetID(), roi.GetID());
    // Copy construction starts with an empty text rectangle, whereas assignment keeps the one the
    // target already had, as checked further down.
    EXPECT_EQ(copy.GetTextRect(), CRect());
    EXPECT_TRUE(copy == roi);
    copy.SetTextRect(CRect(5, 5, 6, 6));
    EXPECT_TRUE(copy == roi); // the text rectangle is drawing state
    copy.SetROIMeanValue(12.5000001);
    EXPECT_TRUE(copy != roi);

    CRoi target;
    target.SetTextRect(CRect(7, 7, 8, 8));
    target = roi;
    EXPECT_EQ(target.GetTextRect(), CRect(7, 7, 8, 8));
    EXPECT_EQ(target.GetID(), roi.GetID());

    std::vector<CRoi> list = {roi, roi};
    EXPECT_EQ(list[1].GetOffsetY(), 2);
}
