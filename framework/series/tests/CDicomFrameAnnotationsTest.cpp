// Annotations stored in a file are read back by a series opened on it, each on its frame.

#include "../../file/tests/CDicomFileTestUtil.h"

#include "dicom/CDicomTag.h"
#include "series/CAnnotationStorage.h"
#include "series/CDicomFrame.h"
#include "series/CDicomSeries.h"

#include <gtest/gtest.h>

#include <memory>

using namespace dicomfile_test;

namespace
{

std::string Frames(const TempDir& dir, const char* name, int frames)
{
    return MakeDicom(dir, name, GreyLines(16, 16, 8, 8, 0, "MONOCHROME2", frames),
                     std::vector<unsigned char>(16 * 16 * frames, 9), "OB");
}

} // namespace

TEST(CDicomFrameAnnotations, StoredShapesComeBackOnTheirFrames)
{
    TempDir dir;
    CDicomFile file;
    ASSERT_TRUE(file.ReadFile(CStringA(Frames(dir, "three", 3).c_str()), false));
    // Frame 0: an arrow and a text; frame 1: nothing; frame 2: a ROI and a polyline.
    CAnnotations first, none, last;
    for (CAnnotations* list : {&first, &none, &last})
        list->SetImageSizes(16, 16);
    first.CreateArrowAnnotation(CPoint(1, 2), CPoint(10, 12));
    first.CreateTextAnnotation("note");
    std::vector<CRoi> noRois, rois(1);
    rois[0].SetROIRect(CRect(2, 2, 5, 5));
    rois[0].SetIsRectangle(true);
    CPolylines noPolylines, polylines;
    CPolyline polyline;
    polyline.CreatePolyline(_POINT{0, 0}, _POINT{3, 4});
    polylines.AddPolyline(&polyline);
    CCobbAngles noCobb;
    std::vector<std::unique_ptr<CDicomTag>> items;
    items.emplace_back(CAnnotationStorage::CreateFrameItem(0, first, noRois, noPolylines, noCobb, "ISO_IR 100"));
    items.emplace_back(CAnnotationStorage::CreateFrameItem(1, none, noRois, noPolylines, noCobb, "ISO_IR 100"));
    items.emplace_back(CAnnotationStorage::CreateFrameItem(2, last, rois, polylines, noCobb, "ISO_IR 100"));
    ASSERT_TRUE(CAnnotationStorage::SetAnnotationSequence(file, {items[0].get(), items[1].get(), items[2].get()}));
    const std::string out = dir.File("annotated.dcm");
    ASSERT_TRUE(file.WriteFile(CStringA(out.c_str())));

    CStringA path(out.c_str());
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
    EXPECT_EQ(series.GetAnnotation(0UL, 1)->GetType(), _MANNOTATION::ARROW);
    EXPECT_EQ(series.GetAnnotation(0UL, 1)->GetPoint(1), CPoint(10, 12));
    // The stored ROI is measured again on its frame: 4 x 4 pixels of value 9.
    const CRoi* roi = series.GetRoi(2UL, 0UL);
    ASSERT_NE(roi, nullptr);
    EXPECT_EQ(roi->GetROIRect(), CRect(2, 2, 5, 5));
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
