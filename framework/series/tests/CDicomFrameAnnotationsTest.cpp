// Annotations stored in a file are read by a series opened on it, each on its frame. The file
// is made by DCMTK's dump2dcm from the stored form written out by hand, so that a reader that
// only agrees with our own writer cannot pass.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace dicomfile_test;

namespace
{

std::string Frames(const TempDir& dir, const char* name, int frames, const std::string& lines = "")
{
    return MakeDicom(dir, name, GreyLines(16, 16, 8, 8, 0, "MONOCHROME2", frames) + lines,
                     std::vector<unsigned char>(16 * 16 * frames, 9), "OB");
}

const std::string kCreator = "[KORVALINT ANNOTATIONS]";

std::string Sequence(const char* tag, const std::vector<std::string>& items)
{
    std::string out = std::string(tag) + " SQ (Sequence with undefined length)\n";
    for (const std::string& item : items)
        out += "(fffe,e000) na (Item with undefined length)\n" + item + "(fffe,e00d) na\n";
    return out + "(fffe,e0dd) na\n";
}

// A shape item: its block of group 3713 reserved, then its values.
std::string Shape(const std::string& values)
{
    return "(3713,0010) LO " + kCreator + "\n" + values;
}

// A frame item: its number, its block of group 3715 reserved, then its shape sequences.
std::string FrameItem(unsigned number, const std::string& sequences)
{
    return "(0008,1160) IS [" + std::to_string(number) + "]\n(3715,0010) LO " + kCreator + "\n" + sequences;
}

} // namespace

TEST(CDicomFrameAnnotations, StoredShapesComeBackOnTheirFrames)
{
    TempDir dir;
    // Frame 0: a text and an arrow; frame 1: nothing; frame 2: a rectangular ROI and a polyline.
    const std::string first =
        FrameItem(0, Sequence("(3715,1010)", {Shape("(3713,1010) US 4\\4\n(3713,1020) US 0\\0\n"
                                                    "(3713,1030) UL 255\n(3713,1060) LT [note]\n")}) +
                         Sequence("(3715,1020)", {Shape("(3713,1010) US 1\\2\\10\\12\n(3713,1030) UL 255\n")}));
    const std::string last =
        FrameItem(2, Sequence("(3715,1050)", {Shape("(3713,1010) US 2\\2\\5\\5\\1\n(3713,1020) US 0\\0\n")}) +
                         Sequence("(3715,1060)", {Shape("(3713,1010) US 0\\0\\3\\4\n(3713,1020) US 0\\0\n")}));
    const std::string marker = "(0008,0070) LO [KORVALINT]\n(3713,0010) LO " + kCreator + "\n" +
                               Sequence("(3713,1010)", {first, FrameItem(1, ""), last});
    const std::string lines = "(3711,0010) LO " + kCreator + "\n" + Sequence("(3711,1010)", {marker});

    CStringA path(Frames(dir, "three", 3, lines).c_str());
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFile(path)) << series.GetLastMessage();
    ASSERT_EQ(series.GetFrameCount(), 3u);
    EXPECT_TRUE(series.HadAnnotations());
    const struct
    {
        unsigned long frame, annotations, rois, polylines;
    } expected[] = {{0, 2, 0, 0}, {1, 0, 0, 0}, {2, 0, 1, 1}};
    for (const auto& e : expected)
    {
        EXPECT_EQ(series.GetAnnotationCount(e.frame), e.annotations) << e.frame;
        EXPECT_EQ(series.GetRoiCount(e.frame), e.rois) << e.frame;
        EXPECT_EQ(series.GetPolylineCount(e.frame), e.polylines) << e.frame;
    }
    // Texts are stored before arrows.
    ASSERT_NE(series.GetAnnotation(0UL, 1), nullptr);
    EXPECT_EQ(series.GetAnnotation(0UL, 0)->GetType(), _MANNOTATION::TEXT);
    EXPECT_STREQ(series.GetAnnotation(0UL, 0)->GetText(), "note");
    EXPECT_EQ(series.GetAnnotation(0UL, 1)->GetType(), _MANNOTATION::ARROW);
    EXPECT_EQ(series.GetAnnotation(0UL, 1)->GetPoint(0), CPoint(1, 2));
    EXPECT_EQ(series.GetAnnotation(0UL, 1)->GetPoint(1), CPoint(10, 12));
    // The stored ROI is measured again on its frame: 4 x 4 pixels of value 9.
    const CRoi* roi = series.GetRoi(2UL, 0UL);
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(roi->GetROIRect(), CRect(2, 2, 5, 5));
    EXPECT_TRUE(roi->IsRectangle());
    EXPECT_EQ(roi->GetROIVoxelCount(), 16u);
    EXPECT_DOUBLE_EQ(roi->GetROIMeanValue(), 9.0);
    EXPECT_EQ(std::string(series.CalculatePolylineLength(2, series.GetFrame(2)->GetPolyline(0))), " 5px ");

    // The frame's own writers give back what it read.
    std::unique_ptr<CDicomTag> arrows(series.GetFrame(0)->GetArrowSequence());
    std::unique_ptr<CDicomTag> noArrows(series.GetFrame(1)->GetArrowSequence());
    ASSERT_NE(arrows, nullptr);
    ASSERT_NE(noArrows, nullptr);
    EXPECT_EQ(arrows->GetSQTagCount(), 1u);
    EXPECT_EQ(noArrows->GetSQTagCount(), 0u);

    series.DeleteAllPolylines(2UL);
    EXPECT_EQ(series.GetPolylineCount(2UL), 0u);
}

TEST(CDicomFrameAnnotations, FileWithoutStoredShapes)
{
    TempDir dir;
    CStringA path(Frames(dir, "plain", 2).c_str());
    CDicomSeries series;
    ASSERT_TRUE(series.OpenFile(path));
    EXPECT_FALSE(series.HadAnnotations());
    EXPECT_EQ(series.GetAnnotationCount(1UL), 0u);
    EXPECT_EQ(series.GetAnnotationCount(7UL), 0u);
    EXPECT_EQ(series.GetAnnotation(7UL, 0), nullptr);
    EXPECT_EQ(series.GetAnnotation(-1), nullptr);
    EXPECT_EQ(series.IsInsideAnnotation(CPoint(1, 1)), 0);
}
