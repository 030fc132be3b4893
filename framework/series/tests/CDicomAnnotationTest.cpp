// Annotation commands over the frames of a series: the active frame, or the frame range when
// the option asks for it.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"
#include "ui/common/NSUserOptions.h"
#include "UserDefaults.h"

#include <gtest/gtest.h>

using namespace dicomfile_test;

namespace
{

// Opens a series of eight 32 x 32 frames with the range 3 to 7, both ends included, and frame 5
// active. The active frame lies inside the range, so a test can tell one frame from the whole
// range.
class CDicomAnnotationTest : public testing::Test
{
protected:
    void SetUp() override
    {
        UserDefaults::SetFilePath(m_dir.File("Vistrel.json"));
        CStringA path(MakeDicom(m_dir, "eight", GreyLines(32, 32, 8, 8, 0, "MONOCHROME2", 8),
                                std::vector<unsigned char>(32 * 32 * 8, 1), "OB")
                          .c_str());
        // A fatal failure in SetUp keeps the test body from running on a series that did not open.
        ASSERT_TRUE(m_series.OpenFile(path)) << m_series.GetLastMessage();
        ASSERT_EQ(m_series.GetFrameCount(), 8u);
        m_series.SetFrameRangeFrom(3);
        m_series.SetFrameRangeTo(7);
        m_series.SetActiveFrame(5);
    }
    void TearDown() override
    {
        // The option lives outside the fixture's series, so it has to be turned off again for the
        // next test.
        SetApplyAnnotationsToRange(false);
        UserDefaults::SetFilePath("");
    }

    std::vector<unsigned long> Counts()
    {
        std::vector<unsigned long> counts;
        for (unsigned long i = 0; i < 8; ++i)
            counts.push_back(m_series.GetAnnotationCount(i));
        return counts;
    }

    // Members are destroyed in reverse order, so the series goes before the directory that its
    // file was written to. Keep this order.
    TempDir m_dir;
    CDicomSeries m_series;
};

} // namespace

TEST_F(CDicomAnnotationTest, InsertsFollowTheOption)
{
    // With the option off only the active frame 5 gets a copy; with it on frames 3 to 7 do. Both
    // rows share one series, so the deletion at the end of the loop is what lets the second row
    // start from zero.
    const struct
    {
        bool range;
        std::vector<unsigned long> counts;
    } cases[] = {{false, {0, 0, 0, 0, 0, 1, 0, 0}}, {true, {0, 0, 0, 1, 1, 1, 1, 1}}};
    for (const auto& c : cases)
    {
        SetApplyAnnotationsToRange(c.range);
        CAnnotation arrow(_MANNOTATION::ARROW);
        arrow.SetPoint(0, 2, 3);
        arrow.SetPoint(1, 20, 25);
        arrow.SetID(4711);
        m_series.InsertArrowAnnotation(arrow);
        EXPECT_EQ(Counts(), c.counts) << c.range;
        for (unsigned long i = 0; i < 8; ++i)
        {
            // Frames without a copy return null and are skipped, as the counts above already cover
            // them.
            if (CAnnotation* copy = m_series.GetAnnotation(i, 0))
            {
                EXPECT_EQ(copy->GetID(), 4711u);
                EXPECT_EQ(copy->GetPoint(1), CPoint(20, 25));
                EXPECT_NE(copy, &arrow);
                EXPECT_TRUE(copy->IsSelected());
            }
        }
        // Deleting the ID takes every copy.
        m_series.DeleteAnnotation(4711u);
        EXPECT_EQ(Counts(), std::vector<unsigned long>(8, 0)) << c.range;
        EXPECT_EQ(m_series.GetSelectedAnnotation(), nullptr);
    }
}

TEST_F(CDicomAnnotationTest, SelectionAndMovesMirrorOverTheRange)
{
    SetApplyAnnotationsToRange(true);
    CAnnotation a(_MANNOTATION::ARROW), b(_MANNOTATION::ARROW);
    a.SetPoint(1, 10, 10);
    b.SetPoint(1, 12, 14);
    a.SetID(1);
    b.SetID(2);
    m_series.InsertArrowAnnotation(a);
    m_series.InsertArrowAnnotation(b);
    // Selecting the first copy on frame 5 selects the copies with its ID elsewhere.
    CAnnotation* onFive = m_series.GetAnnotationByID(5UL, 1);
    ASSERT_NE(onFive, nullptr);
    m_series.SelectAnnotation(m_series.GetFrame(5), onFive);
    EXPECT_EQ(m_series.GetSelectedAnnotation(), onFive);
    for (unsigned long i = 3; i <= 7; ++i)
    {
        EXPECT_TRUE(m_series.GetAnnotationByID(i, 1)->IsSelected()) << i;
        EXPECT_FALSE(m_series.GetAnnotationByID(i, 2)->IsSelected()) << i;
    }
    // The offset is taken as given: 40 is kept although the frames are only 32 pixels wide. Copies
    // with the other ID stay where they are.
    m_series.MoveAnnotation(40, 50);
    for (unsigned long i = 3; i <= 7; ++i)
    {
        EXPECT_EQ(m_series.GetAnnotationByID(i, 1)->GetOffsetX(), 40) << i;
        EXPECT_EQ(m_series.GetAnnotationByID(i, 2)->GetOffsetX(), 0) << i;
    }
    // Off: selecting on one frame clears the selection of the others.
    SetApplyAnnotationsToRange(false);
    m_series.SelectAnnotation(m_series.GetFrame(5), m_series.GetAnnotationByID(5UL, 2));
    EXPECT_FALSE(m_series.GetAnnotationByID(3UL, 1)->IsSelected());
    EXPECT_FALSE(m_series.GetAnnotationByID(3UL, 2)->IsSelected());

    // By type: the active frame outside the range leaves nothing selected in the field.
    m_series.SetActiveFrame(0);
    // Frame 0 holds no annotation, so there is none to report as selected. The first arrow on
    // frame 4 is selected all the same, although the option is off by now.
    m_series.SetAnnotationType(_MANNOTATION::ARROW);
    EXPECT_EQ(m_series.GetSelectedAnnotation(), nullptr);
    EXPECT_TRUE(m_series.GetAnnotation(4UL, 0)->IsSelected());
}

TEST_F(CDicomAnnotationTest, TextWithExplicitRangeLeavesTheLastSelected)
{
    CAnnotation text(_MANNOTATION::TEXT);
    text.SetText("label");
    text.SetID(99);
    // The second argument asks for the range by itself; this test never turns the option on.
    m_series.InsertTextAnnotation(text, true);
    EXPECT_EQ(Counts(), (std::vector<unsigned long>{0, 0, 0, 1, 1, 1, 1, 1}));
    // Unlike the arrows inserted above, which end up selected on all five frames, only the copy on
    // frame 7 keeps the selection here.
    for (unsigned long i = 3; i <= 7; ++i)
        EXPECT_EQ(m_series.GetAnnotation(i, 0)->IsSelected(), i == 7) << i;
    EXPECT_STREQ(m_series.GetAnnotation(7UL, 0)->GetText(), "label");
    // A negative index yields null instead of reading before the first entry.
    EXPECT_EQ(m_series.GetAnnotation(7UL, -1), nullptr);
}
